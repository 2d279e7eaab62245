#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/debug_hook.hpp"
#include "platform/platform.hpp"
#include "product/fake_product.hpp"
#include "product/product_scan.hpp"
#include "product/product_state.hpp"
#include "product/scan_window.hpp"
#include "runtime/clock.hpp"
#include "state/events.hpp"
#include "support/page_fragment.hpp"
#include "support/process_env.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

using nlohmann::json;

using test::dy_fragment;
using test::uri_component;

TEST(Fragment, DecodesLikeThePageEncodes) {
    EXPECT_EQ(percent_decode("%41%62%e9%98%bf+%4%zz%"), "Ab\xe9\x98\xbf+%4%zz%");
    const auto p = fragment_product("https://x/1#a=1#dy=" +
                                    uri_component(R"({"id":"1234567","title":"夏季 T恤","raw":"{}"})"));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->id, "1234567");
    EXPECT_EQ(p->title, "夏季 T恤");
    EXPECT_EQ(p->raw, "{}");
    // Members that are not strings count as empty; a blank fragment is an empty product.
    const auto odd = fragment_product("x#dy=" + uri_component(R"({"id":7,"title":["t"],"raw":null})"));
    ASSERT_TRUE(odd.has_value());
    EXPECT_TRUE(odd->id.empty() && odd->title.empty() && odd->raw.empty());
    ASSERT_TRUE(fragment_product("x#dy=%20").has_value());
    // No fragment, bytes that are not UTF-8, text that is not JSON: nothing to take.
    for (const char* bad : {"https://x/1", "x#dy=%FF%FE", "x#dy=not%20json", "x#dy=%7B%22id%22"}) {
        EXPECT_FALSE(fragment_product(bad).has_value()) << bad;
    }
}

class ProductScan : public test::StateFixture {
protected:
    void SetUp() override {
        set_time_scale(20);
        WindowSpec spec;
        spec.label = "prod_700001";
        spec.role = WindowRole::product_scan("700001");
        spec.url = "http://127.0.0.1:9/700001";
        ASSERT_TRUE(shell_->build_window(spec).ok());
        // Plays the page: every scan shows the product the test has set.
        shell_->on_eval([this](const std::string& label, const std::string&) {
            std::lock_guard lock(mu_);
            shell_->set_window_url(label, "http://127.0.0.1:9/700001" + page_fragment_);
            ++scans_;
        });
    }
    void TearDown() override { set_time_scale(1); }

    void page_shows(const std::string& frag) {
        std::lock_guard lock(mu_);
        page_fragment_ = frag;
        scans_ = 0;
    }
    // Waits for two more scans, so the last one saw what the page shows now.
    void wait_scans() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mu_);
                if (scans_ >= 2) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no scan";
    }
    std::string agent_log() { return test::read_text(agent_log_path()); }

    std::mutex mu_;
    std::string page_fragment_;
    int scans_ = 0;
};

TEST_F(ProductScan, TakesTheFragmentIntoTheProductStateUntilStopped) {
    auto stop = std::make_shared<Latch>();
    std::thread scan([&] { product_scan_loop(state_ptr(), "prod_700001", "700001", stop); });

    page_shows(dy_fragment("1234567", "夏季 T恤", R"({"a":1})"));
    wait_scans();
    const auto p = current_product(state(), "700001");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->title, "夏季 T恤");
    EXPECT_EQ(current_product_raw(state(), "700001"), R"({"a":1})");

    // A fragment that cannot be read leaves the state alone; a blank product clears it once.
    page_shows("#dy=%FF");
    wait_scans();
    EXPECT_TRUE(current_product(state(), "700001").has_value());
    page_shows(dy_fragment("", ""));
    wait_scans();
    EXPECT_FALSE(current_product(state(), "700001").has_value());
    set_product_state(state(), "700001", "9999999", "来自命令", "");
    wait_scans();
    EXPECT_TRUE(current_product(state(), "700001").has_value());  // cleared once, then ignored

    stop->set();
    scan.join();
    EXPECT_FALSE(shell_->has_window("prod_700001"));
    const std::string log = agent_log();
    EXPECT_NE(log.find("] report #dy=%7B%22id%22%3A%221234567%22"), std::string::npos) << log;
    EXPECT_NE(log.find("] product id=1234567 title=夏季 T恤 raw=7B\n"), std::string::npos) << log;
    const auto cleared = [&] {
        std::size_t n = 0;
        for (std::size_t at = log.find("] product cleared\n"); at != std::string::npos;
             at = log.find("] product cleared\n", at + 1)) {
            ++n;
        }
        return n;
    }();
    EXPECT_EQ(cleared, 1u);
}

// As for report_product, the fragment counts only while the room's window shows the live site's
// own page: not from a page elsewhere, nor from another room's window.
TEST_F(ProductScan, TheFragmentCountsOnlyFromThePageThatSpeaksForTheRoom) {
    shell_->on_eval(nullptr);
    const std::string url = "http://127.0.0.1:9/700001" + dy_fragment("7000011", "别处的商品");
    for (const Caller& caller : {Caller::nobody("prod_700001"), Caller::product_scan("700002", "prod_700001"),
                                 Caller::main_page("prod_700001")}) {
        ASSERT_TRUE(shell_->set_window_url("prod_700001", url, caller));
        ScanState scan;
        scan_window_address(state(), "prod_700001", "700001", scan);
        EXPECT_FALSE(current_product(state(), "700001").has_value()) << caller.scan_room().value_or("-");
    }
    EXPECT_EQ(agent_log().find("7000011"), std::string::npos) << agent_log();
    ASSERT_TRUE(shell_->set_window_url("prod_700001", url));
    ScanState scan;
    scan_window_address(state(), "prod_700001", "700001", scan);
    EXPECT_TRUE(current_product(state(), "700001").has_value());
}

TEST_F(ProductScan, ReportsThroughTheCommandSurviveBadPayloads) {
    // No scan runs here, and a report stays current for only a second at the fixture's pace: under
    // a sanitizer on a busy machine the 8 MiB report alone can take that long.
    set_time_scale(1);
    const auto report = [&](const std::string& payload) {
        return call("report_product", {{"payload", payload}});
    };
    EXPECT_EQ(report(R"({"rid":"700002","id":"1234567","title":"A","raw":"{}"})").value, "null");
    EXPECT_TRUE(current_product(state(), "700002").has_value());
    EXPECT_FALSE(report("not json").ok);
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    (void)report(deep);
    const std::string huge(8 << 20, 'x');
    EXPECT_EQ(report(json{{"rid", "700002"}, {"id", "1234567"}, {"title", "A"}, {"raw", huge}}.dump()).value,
              "null");
    EXPECT_EQ(current_product_raw(state(), "700002")->size(), huge.size());
    // The fragment channel too: a deep or huge fragment is read or refused, never a crash.
    shell_->on_eval(nullptr);
    ASSERT_TRUE(shell_->set_window_url("prod_700001", "x#dy=" + deep));
    ScanState scan;
    scan_window_address(state(), "prod_700001", "700001", scan);
    EXPECT_FALSE(current_product(state(), "700001").has_value());
}

// A state of its own, since the end of the program cannot be undone.
struct OwnState {
    test::TempDir home;
    test::ScopedEnv xdg{test::kDataHomeVar, platform::path_text(home.path())};
    std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
    Runtime runtime;
    std::shared_ptr<AppState> state = AppState::create(shell, runtime);
    ~OwnState() {
        state->shutting_down.set();
        runtime.join_all();
    }
};

// Waits (real time) until the room has a current product, or gives up.
bool product_appears(AppState& state, const std::string& rid,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(500)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!current_product(state, rid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each state numbers its own scan windows; a window's scan closes it once stopped; a window that
// cannot be built gives no scan, and says so.
TEST_F(ProductScan, ScanWindowsAreNumberedPerStateAndClosedByTheirScan) {
    const auto first = open_scan_window(state_ptr(), "700003");
    const auto second = open_scan_window(state_ptr(), "700003");
    OwnState other;
    const auto elsewhere = open_scan_window(other.state, "700003");
    ASSERT_TRUE(first && second && elsewhere);
    EXPECT_TRUE(shell_->has_window("prod_700003_1"));
    EXPECT_TRUE(shell_->has_window("prod_700003_2"));
    EXPECT_EQ(other.shell->window_labels(), std::vector<std::string>{"prod_700003_1"});
    EXPECT_EQ(shell_->spec("prod_700003_2")->role, WindowRole::product_scan("700003"));

    first->set();
    for (int i = 0; i < 1000 && shell_->has_window("prod_700003_1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(shell_->has_window("prod_700003_1"));
    EXPECT_TRUE(shell_->has_window("prod_700003_2"));

    shell_->fail_builds("no display");
    EXPECT_EQ(open_scan_window(state_ptr(), "700004"), nullptr);
    EXPECT_NE(agent_log().find("] window build failed: no display\n"), std::string::npos) << agent_log();
    EXPECT_EQ(json::parse(shell_->payloads("log").back())["msg"], "商品识别页面启动失败，将使用普通命名");
}

TEST(FakeProductTask, ReportsItsValueUntilTheProgramEnds) {
    set_time_scale(200);
    const struct {
        const char* value;
        const char* id;
        const char* title;
    } cases[] = {{" 1234567 | 夏季 ", "1234567", "夏季"}, {"7654321", "7654321", "模拟商品"}, {"|", "", ""}};
    for (const auto& c : cases) {
        OwnState own;
        std::thread task([&] { fake_product_task(own.state, "800001", c.value); });
        // Its log line comes once the first wait is over, right before its first report.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (own.shell->payloads("log").empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const bool some = product_appears(*own.state, "800001");
        EXPECT_EQ(some, std::string_view(c.id) != "")
            << c.value;  // "|" alone removes the state at every pass
        if (some) {
            EXPECT_EQ(current_product(*own.state, "800001")->id, c.id);
            EXPECT_EQ(current_product(*own.state, "800001")->title, c.title);
        }
        own.state->shutting_down.set();
        task.join();
        EXPECT_EQ(json::parse(own.shell->payloads("log").back())["msg"],
                  std::string("调试：已注入讲解商品 ") + c.id + " " + c.title);
    }
    set_time_scale(1);
}

TEST(DebugHook, StartsOnlyWithBothVariables) {
    set_time_scale(200);
    for (const bool both : {false, true}) {
        test::ScopedEnv rid("DY_FAKE_PRODUCT_RID", "800002");
        std::optional<test::ScopedEnv> value;
        if (both) value.emplace("DY_FAKE_PRODUCT", "");  // present, even empty: id "", title 模拟商品
        OwnState own;
        start_debug_hook(own.state);
        EXPECT_EQ(product_appears(*own.state, "800002"), both);
    }
    set_time_scale(1);
}

}  // namespace
}  // namespace lumivex
