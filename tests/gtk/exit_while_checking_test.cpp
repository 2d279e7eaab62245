// The desktop program's exit while the room monitor waits on a site that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/desktop_driver.hpp"
#include "support/fake_live_site.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

TEST(DesktopExit, ClosingTheMainWindowDoesNotWaitForASiteThatNeverAnswers) {
    FakeLiveSite site;
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root()});
    app.wait_main_page();
    // Added while the site still answers, so the guest cookie is known; from then on nothing is.
    const nlohmann::json added = app.invoke("add_monitor", {{"input", "920000"}});
    ASSERT_TRUE(added.contains("ok")) << added;
    site.hang("/");
    const std::string entry(FakeLiveSite::kEntryPath);
    site.hang(entry);
    const std::size_t asked = site.requests_to(entry).size();
    app.eval("window.__LUMIVEX__.invoke('check_all_monitors'); return true;");
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (site.requests_to(entry).size() == asked && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(site.requests_to(entry).size(), asked);

    const auto closing = std::chrono::steady_clock::now();
    app.request({{"close", "main"}});
    EXPECT_EQ(app.wait_exit(30s), 0);
    // Well under the site request's own 25 s time-out, with room for a loaded or sanitized build.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 20s);
}

}  // namespace
}  // namespace lumivex::test
