#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "product/product_state.hpp"
#include "support/process_env.hpp"
#include "support/slow_disk_posix.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

using namespace std::chrono_literals;

class ProductReportOnASlowDisk : public test::StateFixture {};

// agent.log on a disk that takes seconds for a line: the call returns at once, the report counts
// only once its line is in the file, and the answer comes after both.
TEST_F(ProductReportOnASlowDisk, TheLineIsWrittenBeforeTheReportCountsAndTheAnswerComesLast) {
    test::SlowDisk disk(25);
    if (!disk.mounted()) GTEST_SKIP() << "no FUSE here";
    const test::ScopedEnv data_home(test::kDataHomeVar, disk.path().string());
    const std::filesystem::path log = disk.backing() / "com.orvath.lumivex" / "agent.log";
    std::promise<CommandAnswer> answered;
    CommandCall c{
        "report_product",
        std::make_shared<JsonDoc>(JsonDoc{{{"payload", R"({"rid":"42","id":"7","title":"锅"})"}}, {}}),
        Caller::main_page(), [&](CommandAnswer a) { answered.set_value(std::move(a)); }};
    const auto sent = std::chrono::steady_clock::now();
    table().invoke(std::move(c));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 500ms);
    const auto logged = [&] {
        return std::filesystem::exists(log) &&
               test::read_text(log).find("] ipc product id=7 title=锅 raw=0B\n") != std::string::npos;
    };
    auto answer = answered.get_future();
    bool counted_without_line = false;
    while (answer.wait_for(5ms) == std::future_status::timeout) {
        if (current_product(state(), "42") && !logged()) counted_without_line = true;
    }
    EXPECT_GT(std::chrono::steady_clock::now() - sent, 1s);  // the line's write, on this disk
    EXPECT_FALSE(counted_without_line);
    EXPECT_TRUE(answer.get().ok);
    ASSERT_TRUE(current_product(state(), "42").has_value());
    EXPECT_TRUE(logged());
}

}  // namespace
}  // namespace lumivex
