// open_login_window, read_login_cookie and close_login_window: the account login window on the
// live site, whose cookies become the account cookie.
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/all_commands.hpp"
#include "douyin/site.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"
#include "state/login_state.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

constexpr const char* kLoginLabel = "login";

namespace texts {
constexpr const char* kWindowTitle = "抖音登录 · 扫码后回到主界面点“读取登录状态”";
constexpr const char* kOpenFailed = "打开登录窗口失败: {}";
constexpr const char* kOpenFirst = "请先打开登录窗口";
constexpr const char* kReadFailed = "读取 Cookie 失败: {}";
constexpr const char* kNoCookie = "没有读取到 Cookie，请先在登录窗口完成扫码登录";
}  // namespace texts

Result<std::string> open_login_window(const std::shared_ptr<AppState>& state, const Args&) {
    Shell& shell = *state->app;
    if (shell.has_window(kLoginLabel)) {
        // A minimised window is not restored.
        (void)shell.show_window(kLoginLabel);
        (void)shell.focus_window(kLoginLabel);
        return std::string("null");
    }
    WindowSpec spec;
    spec.label = kLoginLabel;
    spec.role = WindowRole::login();
    spec.url = live_site().root;
    spec.title = texts::kWindowTitle;
    spec.width = 560;
    spec.height = 820;
    spec.min_width = 400;
    spec.min_height = 600;
    if (Status built = shell.build_window(spec); !built) {
        return err(fmt::format(fmt::runtime(texts::kOpenFailed), built.error()));
    }
    return std::string("null");
}

// The window's cookies as name=value pairs, each name once: a name seen again keeps its place and
// takes the new value only when that is longer.
std::vector<std::pair<std::string, std::string>> cookie_pairs(const std::vector<WebCookie>& cookies) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const WebCookie& c : cookies) {
        if (c.name.empty()) continue;
        auto same =
            std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == c.name; });
        if (same == pairs.end()) {
            pairs.emplace_back(c.name, c.value);
        } else if (c.value.size() > same->second.size()) {
            same->second = c.value;
        }
    }
    return pairs;
}

Result<std::string> read_login_cookie(const std::shared_ptr<AppState>& state, const Args&) {
    Shell& shell = *state->app;
    if (!shell.has_window(kLoginLabel)) return err(texts::kOpenFirst);
    auto cookies = shell.window_cookies(kLoginLabel, live_site().root);
    if (!cookies) return err(fmt::format(fmt::runtime(texts::kReadFailed), cookies.error()));
    const auto pairs = cookie_pairs(*cookies);
    if (pairs.empty()) return err(texts::kNoCookie);
    std::string cookie;
    for (const auto& [name, value] : pairs) {
        if (!cookie.empty()) cookie += "; ";
        cookie += name + "=" + value;
    }
    const std::string saved_at = now_text();
    // A failed write keeps the new cookie in memory, and the cached guest cookie as it was.
    const auto saved = update_config(*state, [&](Config& c) {
        c.cookie = cookie;
        c.cookieSavedAt = saved_at;
    });
    if (!saved) return err(saved.error());
    reset_ttwid(*state);
    Json answer = login_state_object(cookie, saved_at);
    answer["count"] = pairs.size();
    return dump_json(answer);
}

Result<std::string> close_login_window(const std::shared_ptr<AppState>& state, const Args&) {
    Shell& shell = *state->app;
    if (shell.has_window(kLoginLabel)) (void)shell.close_window(kLoginLabel);
    return std::string("null");
}

}  // namespace

void register_login_commands(CommandTable& table) {
    table.add("open_login_window", CommandMode::Async, kTouchesNothing, open_login_window);
    // Its cookie goes into config.json.
    table.add("read_login_cookie", CommandMode::Ordered, writes(stored::kSettings), read_login_cookie);
    table.add("close_login_window", CommandMode::Async, kTouchesNothing, close_login_window);
}

}  // namespace lumivex
