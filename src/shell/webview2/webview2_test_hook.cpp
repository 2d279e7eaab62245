/*
 * Answers the test hook's "build" and "info" requests on the core's windows; any other request
 * returns false and is left to the base protocol. "build" answers only once the core's build
 * callback runs, after the web view is made or fails, while "info" answers at once with the
 * window's sizes in logical pixels, its screen position, work area, visibility and page address.
 */
#include "shell/webview2/webview2_test_hook.hpp"

#include <cmath>

#include "platform/windows/wide_text.hpp"
#include "shell/webview2/webview2_core.hpp"

namespace lumivex {

namespace {

// Physical pixels to 96-dpi logical ones, rounded: 300 pixels at 144 dpi give 300 * 96 / 144 =
// 200.
int logical(int pixels, HWND hwnd) {
    return static_cast<int>(std::lround(pixels * 96.0 / static_cast<double>(GetDpiForWindow(hwnd))));
}

Json window_info(const WvWindow& w) {
    RECT client{};
    GetClientRect(w.hwnd, &client);
    RECT outer{};
    GetWindowRect(w.hwnd, &outer);
    MONITORINFO m{};
    m.cbSize = sizeof m;
    GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTOPRIMARY), &m);
    MINMAXINFO limits{};
    // The window procedure fills in a minimum only when the spec sets one, so the zeroed limits
    // report 0 otherwise.
    SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(w.hwnd)) + 1, L'\0');
    title.resize(
        static_cast<std::size_t>(GetWindowTextW(w.hwnd, title.data(), static_cast<int>(title.size()))));
    LPWSTR source = nullptr;
    if (w.view) w.view->get_Source(&source);
    // The frame is taken off the minimum outer size, which is a full window size, so the reported
    // minimum is the inner size.
    const int frame_w = (outer.right - outer.left) - (client.right - client.left);
    const int frame_h = (outer.bottom - outer.top) - (client.bottom - client.top);
    return Json{
        {"title", platform::from_wide(title)},
        {"width", logical(client.right - client.left, w.hwnd)},
        {"height", logical(client.bottom - client.top, w.hwnd)},
        {"minWidth", limits.ptMinTrackSize.x > 0 ? logical(limits.ptMinTrackSize.x - frame_w, w.hwnd) : 0},
        {"minHeight", limits.ptMinTrackSize.y > 0 ? logical(limits.ptMinTrackSize.y - frame_h, w.hwnd) : 0},
        {"x", outer.left},
        {"y", outer.top},
        {"outerWidth", outer.right - outer.left},
        {"outerHeight", outer.bottom - outer.top},
        {"workLeft", m.rcWork.left},
        {"workTop", m.rcWork.top},
        {"workWidth", m.rcWork.right - m.rcWork.left},
        {"workHeight", m.rcWork.bottom - m.rcWork.top},
        {"visible", IsWindowVisible(w.hwnd) != FALSE},
        {"uri", take_text(source)}};
}

}  // namespace

std::unique_ptr<WebView2TestHook> WebView2TestHook::from_env(WebView2Core& core) {
    return started<WebView2TestHook>(core);
}

bool WebView2TestHook::handle_request(const Json& req, const Json& id) {
    if (req.contains("build")) {
        // The answer waits for the build to finish, so it can come well after this returns.
        core_.build(window_spec(req["build"]), [this, id](Status s) {
            answer(id, s ? Result<Json>(Json()) : Result<Json>(err(s.error())));
        });
        return true;
    }
    if (req.contains("info")) {
        WvWindow* w = core_.find(req.value("info", std::string("main")));
        answer(id, w == nullptr ? Result<Json>(err("no such window")) : Result<Json>(window_info(*w)));
        return true;
    }
    return false;
}

}  // namespace lumivex
