// The account login window's commands on a fake shell with pretend windows, and on a shell
// without windows (lumivex-headless).
#include <gtest/gtest.h>

#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

constexpr const char* kRoot = "http://127.0.0.1:9/";

class LoginWindow : public test::StateFixture {
protected:
    std::string config_cookie() { return config_snapshot(state()).cookie; }

    test::ScopedEnv site_{"LUMIVEX_SITE_ROOT", kRoot};
};

TEST_F(LoginWindow, OpensOneWindowOnTheSiteAndOnlyRaisesItAfterwards) {
    EXPECT_EQ(ok("open_login_window"), nullptr);
    const std::optional<WindowSpec> spec = shell_->spec("login");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->url, kRoot);
    EXPECT_EQ(spec->role, WindowRole::login());
    EXPECT_EQ(spec->title, "抖音登录 · 扫码后回到主界面点“读取登录状态”");
    EXPECT_EQ(spec->width, 560);
    EXPECT_EQ(spec->height, 820);
    EXPECT_EQ(spec->min_width, 400);
    EXPECT_EQ(spec->min_height, 600);
    EXPECT_TRUE(spec->visible);
    EXPECT_TRUE(spec->init_script.empty());  // no script goes into the site's page

    EXPECT_EQ(ok("open_login_window"), nullptr);
    // Shown and focused, not restored from a minimised state.
    EXPECT_EQ(shell_->calls(), (std::vector<std::string>{"build:login", "show:login", "focus:login"}));

    EXPECT_EQ(ok("close_login_window"), nullptr);
    EXPECT_EQ(ok("close_login_window"), nullptr);
    EXPECT_EQ(shell_->calls().back(), "close:login");
    EXPECT_FALSE(shell_->has_window("login"));
}

TEST_F(LoginWindow, ReadsEachCookieNameOnceWithItsLongestValue) {
    ok("open_login_window");
    {
        std::lock_guard lock(state().ttwid_mu);
        state().ttwid = "cached-guest";
    }
    shell_->set_cookies({{"a", "1"}, {"b", "22"}, {"", "nameless"}, {"a", "333"}, {"b", "xy"}});
    const CommandAnswer a = call("read_login_cookie");
    ASSERT_TRUE(a.ok) << a.value;
    const auto answer = nlohmann::json::parse(a.value);
    EXPECT_EQ(answer["count"], 2);
    EXPECT_EQ(answer["length"], 11);
    EXPECT_EQ(answer["logged"], false);
    EXPECT_EQ(answer["message"], "已导入 Cookie，但未检测到登录态");
    EXPECT_EQ(answer["savedAt"], config_snapshot(state()).cookieSavedAt);
    EXPECT_EQ(a.value.find("{\"count\":"), 0u);  // sorted keys
    EXPECT_EQ(config_cookie(), "a=333; b=22");
    EXPECT_NE(test::read_text(data_dir() / "config.json").find("a=333; b=22"), std::string::npos);
    EXPECT_TRUE(state().ttwid.empty());
    EXPECT_EQ(shell_->calls().back(), std::string("cookies:login ") + kRoot);

    // At equal length the earlier value stays; an account marker counts as logged in.
    shell_->set_cookies({{"sessionid", "aa"}, {"sessionid", "bb"}});
    const auto logged = ok("read_login_cookie");
    EXPECT_EQ(logged["logged"], true);
    EXPECT_EQ(logged["message"], "已导入登录态 Cookie");
    EXPECT_EQ(config_cookie(), "sessionid=aa");
}

TEST_F(LoginWindow, FailuresChangeNothingButAFailedWriteKeepsTheCookieInMemory) {
    EXPECT_EQ(call("read_login_cookie").value, "请先打开登录窗口");
    ok("open_login_window");
    shell_->set_cookies({{"", "x"}});
    EXPECT_EQ(call("read_login_cookie").value, "没有读取到 Cookie，请先在登录窗口完成扫码登录");
    shell_->fail_cookies("web process gone");
    EXPECT_EQ(call("read_login_cookie").value, "读取 Cookie 失败: web process gone");
    EXPECT_EQ(config_cookie(), "");

    shell_->fail_cookies("");
    shell_->set_cookies({{"ttwid", "t1"}});
    {
        std::lock_guard lock(state().ttwid_mu);
        state().ttwid = "cached-guest";
    }
    std::filesystem::create_directories(data_dir() / "config.json");  // the write cannot replace it
    const CommandAnswer failed = call("read_login_cookie");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(config_cookie(), "ttwid=t1");
    EXPECT_EQ(state().ttwid, "cached-guest");
}

TEST_F(LoginWindow, AFailedBuildIsReported) {
    shell_->fail_builds("no display");
    EXPECT_EQ(call("open_login_window").value, "打开登录窗口失败: no display");
}

// lumivex-headless has no windows: its shell answers the login commands so.
class LoginWithoutWindows : public test::StateFixture {
protected:
    LoginWithoutWindows() { state_shell_ = std::make_shared<test::WindowlessShell>(); }
};

TEST_F(LoginWithoutWindows, AnswersAsAShellWithoutWindows) {
    EXPECT_EQ(call("open_login_window").value, "打开登录窗口失败: this shell has no windows");
    EXPECT_EQ(call("read_login_cookie").value, "请先打开登录窗口");
    EXPECT_EQ(ok("close_login_window"), nullptr);
}

}  // namespace
}  // namespace lumivex
