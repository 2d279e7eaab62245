// The desktop program on Windows, lumivex.exe, against the tests' stand-in for the WebView2
// runtime's loader (Microsoft's runtime does not run under Wine): the shell's windows, its bridge
// and its page serving as the stand-in sees them, the exit path with a real recording, the end of
// the session, and the program without a runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ffmpeg/media_helpers.hpp"
#include "support/desktop_driver.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"
#include "support/headless_driver.hpp"
#include "support/process_env.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

// windows.h after winsock2.h (the fake site's).
#include "standin_channel.hpp"

namespace lumivex::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kAppOrigin = "https://lumivex.invalid";

// lumivex.exe in a folder of its own, with the stand-in as its WebView2Loader.dll (or none).
fs::path install(const TempDir& dir, bool with_loader) {
    const fs::path exe = dir / "lumivex.exe";
    std::error_code ec;
    fs::create_hard_link(LUMIVEX_DESKTOP_BIN, exe, ec);
    if (ec) fs::copy_file(LUMIVEX_DESKTOP_BIN, exe);
    if (with_loader) fs::copy_file(LUMIVEX_STANDIN_DLL, dir / "WebView2Loader.dll");
    return exe;
}

// One program on the stand-in.
struct Program {
    explicit Program(std::vector<std::string> env = {}, bool with_loader = true) {
        env.insert(env.end(), {channel.env_entry(), "LOCALAPPDATA=" + (home / "local").string(),
                               "LUMIVEX_TEST_DIALOGS=" + dialogs().string()});
        app = std::make_unique<DesktopDriver>(env, install(folder, with_loader));
    }
    fs::path dialogs() const { return home / "dialogs.txt"; }

    // The view whose first page the shell asked for at that address.
    int view_at(const std::string& uri) {
        const Json r = channel.wait(
            [&](const Json& r) { return r.value("did", "") == "navigate" && r.value("uri", "") == uri; });
        EXPECT_FALSE(r.is_null()) << "no view was led to " << uri;
        return r.is_null() ? 0 : r.value("view", 0);
    }
    // A page's call through the bridge as its message arrives from `source`: the answer posted back.
    Json call(int view, const std::string& source, const std::string& cmd,
              const Json& args = Json::object()) {
        const int n = ++next_call;
        const std::size_t from = channel.count();
        channel.send({{"do", "message"},
                      {"view", view},
                      {"source", source},
                      {"text", Json{{"n", n}, {"cmd", cmd}, {"args", args}}.dump()}});
        const Json posted = channel.wait(
            [&](const Json& r) { return r.value("did", "") == "post" && r["json"].value("n", 0) == n; },
            from);
        EXPECT_FALSE(posted.is_null()) << cmd << " was not answered";
        return posted.is_null() ? Json() : posted["json"];
    }

    TempDir folder;
    TempDir home;
    StandInChannel channel;
    std::unique_ptr<DesktopDriver> app;
    int next_call = 0;
};

// Waits until a recording in the folder has grown past a few seconds of media.
bool recording_grows(const fs::path& dir) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && it->file_size(ec) > 200'000) return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

Json refused(const std::string& cmd) { return "Command " + cmd + " is not allowed from this page"; }

TEST(WebView2Shell, WindowsBridgePagesAndTheExitPath) {
    FakeLiveSite site;
    Program p({"LUMIVEX_SITE_ROOT=" + site.root()});
    StandInChannel& standin = p.channel;

    // One environment, its profile under the local application data, the runtime's throttling off.
    const Json env = standin.wait_did("environment");
    ASSERT_FALSE(env.is_null());
    EXPECT_EQ(fs::path(env.value("folder", "")), p.home / "local" / "com.orvath.lumivex" / "WebView2");
    EXPECT_NE(env.value("arguments", "").find("--disable-background-timer-throttling"), std::string::npos);

    // The main window: its view, its settings, the bridge before the page, the page from the
    // program's own files.
    const int main = p.view_at(std::string(kAppOrigin) + "/index.html");
    ASSERT_NE(main, 0);
    const Json controller = standin.wait_did("controller", main);
    EXPECT_EQ(controller["title"], "Lumivex v7.3");
    EXPECT_TRUE(controller["parentVisible"]);
    const Json script = standin.wait_did("script", main);
    EXPECT_NE(script.value("script", "").find("window.__lumivexSiteRoot = " + Json(site.root()).dump()),
              std::string::npos);
    EXPECT_NE(script.value("script", "").find("chrome.webview"), std::string::npos);
    EXPECT_TRUE(standin
                    .wait([&](const Json& r) {
                        return r.value("did", "") == "settings" && r.value("webMessages", false);
                    })
                    .is_object());
    const Json index = standin.wait_did("served", main);
    EXPECT_EQ(index["status"], 200);
    EXPECT_NE(index.value("headers", "").find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(index.value("headers", "").find("Content-Security-Policy: frame-src 'none'"),
              std::string::npos);
    EXPECT_NE(index.value("body", "").find("<html"), std::string::npos);
    const Json info = p.app->request({{"info", "main"}})["ok"];
    // Its inner size as far as the screen allows (Wine's screen without a display is 1024 x 768),
    // centred, or with its title bar on the screen when it is larger.
    EXPECT_TRUE(info["width"] == 1240 || info["outerWidth"] >= info["workWidth"]) << info.dump();
    EXPECT_TRUE(info["height"] == 800 || info["outerHeight"] >= info["workHeight"]) << info.dump();
    EXPECT_EQ(info["minWidth"], 1040);
    EXPECT_EQ(info["minHeight"], 660);
    EXPECT_EQ(info["x"], std::max(info["workLeft"].get<int>(),
                                  info["workLeft"].get<int>() +
                                      (info["workWidth"].get<int>() - info["outerWidth"].get<int>()) / 2));
    EXPECT_EQ(info["y"], std::max(info["workTop"].get<int>(),
                                  info["workTop"].get<int>() +
                                      (info["workHeight"].get<int>() - info["outerHeight"].get<int>()) / 2));
    EXPECT_TRUE(info["visible"]);
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"/assets/app.js", "text/javascript"}, {"/assets/app.css", "text/css"}, {"/no/such.js", ""}}) {
        const std::size_t from = standin.count();
        standin.send({{"do", "request"}, {"view", main}, {"uri", kAppOrigin + path}});
        const Json served = standin.wait_did("served", main, from);
        if (type.empty()) {
            EXPECT_EQ(served["status"], 404) << path;
        } else {
            EXPECT_EQ(served["status"], 200) << path;
            EXPECT_NE(served.value("headers", "").find("Content-Type: " + type), std::string::npos) << path;
        }
    }

    // Calls of the main page are answered; the same message from another document is refused.
    const std::string page = std::string(kAppOrigin) + "/index.html";
    EXPECT_EQ(p.call(main, page, "list_tasks"), (Json{{"n", 1}, {"ok", Json::array()}}));
    EXPECT_EQ(p.call(main, page, "no_such_command")["err"], "Command no_such_command not found");
    EXPECT_EQ(p.call(main, "https://evil.test/", "get_config")["err"], refused("get_config"));
    EXPECT_EQ(p.call(main, site.root(), "save_cookie", {{"cookie", "sessionid=x"}})["err"],
              refused("save_cookie"));

    // Events reach the main page's listeners, as messages of their own.
    const Json listen = p.call(main, page, "plugin:event|listen",
                               {{"event", "monitor:list"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
    ASSERT_TRUE(listen.contains("ok")) << listen.dump();
    const std::size_t before_event = standin.count();
    EXPECT_TRUE(p.call(main, page, "remove_monitor", {{"id", "none"}}).contains("ok"));
    const Json event = standin.wait(
        [&](const Json& r) { return r.value("did", "") == "post" && r["json"].contains("event"); },
        before_event);
    EXPECT_EQ(
        event["json"],
        (Json{{"event", "monitor:list"}, {"listeners", {{42, listen["ok"]}}}, {"payload", Json::array()}}));

    // The main window stays on its page: the shell's own pages go on, others are cancelled, and
    // the web link the user followed goes to the system's browser (the test hook notes it).
    const auto navigation = [&](const std::string& uri, bool user) {
        const std::size_t from = standin.count();
        standin.send({{"do", "navigate"}, {"view", main}, {"uri", uri}, {"user", user}});
        return standin.wait_did("navigation", main, from)["cancelled"];
    };
    EXPECT_EQ(navigation(site.url("/away"), false), true);
    EXPECT_EQ(navigation("file:///C:/windows/win.ini", true), true);
    EXPECT_EQ(navigation(site.url("/clicked"), true), true);
    EXPECT_TRUE(p.app->wait_event("open", "main", site.url("/clicked")));
    EXPECT_FALSE(p.app->wait_event("open", "main", site.url("/away"), 200ms));
    const std::size_t before_window = standin.count();
    standin.send({{"do", "newwindow"}, {"view", main}, {"uri", site.url("/popup")}, {"user", true}});
    EXPECT_EQ(standin.wait_did("newwindow", main, before_window)["handled"], true);
    EXPECT_TRUE(p.app->wait_event("open", "main", site.url("/popup")));
    EXPECT_EQ(navigation(page, false), false);  // the page itself, again: a new document
    EXPECT_EQ(p.call(main, page, "list_tasks")["ok"], Json::array());

    // Dialogs come from the scripted double.
    { std::ofstream(p.dialogs()) << "\"Ok\"\n\"C:\\\\videos\\\\in.mp4\"\n"; }
    EXPECT_EQ(p.call(main, page, "plugin:dialog|message", {{"message", "hi"}, {"buttons", "OkCancel"}})["ok"],
              "Ok");
    EXPECT_EQ(p.call(main, page, "plugin:dialog|open", {{"options", {{"title", "t"}}}})["ok"],
              "C:\\videos\\in.mp4");

    // A product-scan window: built not visible, its view kept "visible" so its page runs, the
    // bridge and the main-frame-only agent script in its page; reports count only from the site's
    // own page and only for its room.
    const std::string room = site.url("/123456");
    ASSERT_TRUE(p.app
                    ->request({{"task",
                                {{"build",
                                  {{"label", "prod_123456"},
                                   {"room", "123456"},
                                   {"url", room},
                                   {"visible", false},
                                   {"init_script", "window.__agent = 1;"}}}}}})
                    .contains("ok"));
    const int scan = p.view_at(room);
    EXPECT_FALSE(standin.wait_did("controller", scan)["parentVisible"]);
    EXPECT_EQ(standin.wait_did("visible", scan)["visible"], true);
    EXPECT_FALSE(p.app->request({{"info", "prod_123456"}})["ok"]["visible"]);
    EXPECT_TRUE(standin
                    .wait([&](const Json& r) {
                        return r.value("did", "") == "script" && r.value("view", 0) == scan &&
                               r.value("script", "") ==
                                   "if (window === window.top) {\nwindow.__agent = 1;\n}";
                    })
                    .is_object());
    ASSERT_TRUE(standin.wait_did("committed", scan).is_object());
    const auto report = [](const std::string& rid) {
        return Json{
            {"payload", Json{{"rid", rid}, {"id", "9876543"}, {"title", "scan"}, {"raw", ""}}.dump()}};
    };
    EXPECT_EQ(p.call(scan, room, "report_product", report("123456"))["ok"], nullptr);
    EXPECT_EQ(p.call(scan, room, "get_config")["err"], refused("get_config"));
    EXPECT_EQ(p.call(scan, "https://evil.test/123456", "report_product", report("123456"))["err"],
              refused("report_product"));
    EXPECT_EQ(p.call(scan, room, "report_product", report("999999"))["ok"], nullptr);
    // Each line is written before its call's answer.
    const std::string log = read_text(p.app->data_dir() / "agent.log");
    EXPECT_NE(log.find("ipc product id=9876543 title=scan raw=0B"), std::string::npos) << log;
    EXPECT_NE(log.find("ipc product ignored: rid=999999 from window prod_123456"), std::string::npos) << log;

    // Scripts of a task: answered, thrown, and cut off by a new document (whose late answer is
    // dropped).
    const auto eval = [&](std::function<void(int n)> answer) {
        const std::size_t from = standin.count();
        const int id = p.app->send(
            {{"task", {{"eval", "window.__dyScan && window.__dyScan()"}, {"window", "prod_123456"}}}});
        const Json run = standin.wait_did("execute", scan, from);
        EXPECT_NE(run.value("script", "").find("window.__dyScan && window.__dyScan()"), std::string::npos);
        answer(run.value("n", 0));
        return p.app->answer(id);
    };
    EXPECT_TRUE(eval([&](int n) {
                    standin.send({{"do", "answer"}, {"view", scan}, {"n", n}, {"json", "true"}});
                }).contains("ok"));
    EXPECT_EQ(eval([&](int n) {
                  standin.send({{"do", "answer"}, {"view", scan}, {"n", n}, {"json", "\"boom\""}});
              })["err"],
              "boom");
    EXPECT_EQ(eval([&](int n) {
                  standin.send({{"do", "fail"}, {"view", scan}, {"n", n}});
              })["err"],
              "the script failed (0x80004005)");
    EXPECT_EQ(eval([&](int n) {
                  standin.send({{"do", "navigate"}, {"view", scan}, {"uri", room + "#dy=x"}});
                  standin.send({{"do", "answer"}, {"view", scan}, {"n", n}, {"json", "true"}});
              })["err"],
              "the page was replaced before the script's answer");

    // The login window and its cookies for the site, HTTP-only ones among them.
    standin.send({{"do", "cookies"},
                  {"cookies",
                   {{{"name", "ttwid"}, {"value", "1"}},
                    {{"name", "sessionid"}, {"value", "abc"}, {"httpOnly", true}}}}});
    EXPECT_EQ(p.call(main, page, "open_login_window")["ok"], nullptr);
    const int login = p.view_at(site.root());
    ASSERT_NE(login, 0);
    // The site's page in it reaches nothing, events included.
    EXPECT_EQ(p.call(login, site.root(), "plugin:event|listen",
                     {{"event", "monitor:list"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["err"],
              refused("plugin:event|listen"));
    const Json cookie = p.call(main, page, "read_login_cookie")["ok"];
    EXPECT_EQ(cookie["count"], 2);
    EXPECT_EQ(cookie["logged"], true);
    EXPECT_EQ(standin.wait_did("cookies", login)["uri"], site.root());

    // Closing the main window during a recording (the real ffmpeg.exe) closes every window,
    // stops the recording through the exit path and leaves a file that plays.
    if (real_ffmpeg_missing()) return;
    FakeStreamServer streams(10);
    const Json started = p.call(main, page, "start_record",
                                {{"opts",
                                  {{"streamUrl", streams.add_flv("closing")},
                                   {"container", "mp4"},
                                   {"outDir", (p.home / "out").string()}}}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(recording_grows(p.home / "out"));
    ASSERT_TRUE(p.app->request({{"close", "main"}}).contains("ok"));
    EXPECT_EQ(p.app->wait_exit(60s), 0);
    for (int view : {main, scan, login})
        EXPECT_TRUE(standin.wait_did("close", view, 0, 1s).is_object()) << view;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(p.home / "out")) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(probe_duration(files[0].string()), 1.0);
    for (const Json& r : standin.records()) EXPECT_NE(r.value("did", ""), "wrong-thread") << r.dump();
}

// A top-level window of a program, of that class (and title, when given), once it is there.
HWND window_of(int pid, const std::wstring& cls, const std::wstring& title = {}) {
    struct Search {
        DWORD pid;
        const std::wstring& cls;
        const std::wstring& title;
        HWND found = nullptr;
    } search{static_cast<DWORD>(pid), cls, title};
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (search.found == nullptr && std::chrono::steady_clock::now() < until) {
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                wchar_t name[64] = L"";
                GetClassNameW(hwnd, name, 64);
                wchar_t text[128] = L"";
                GetWindowTextW(hwnd, text, 128);
                if (owner != s->pid || name != s->cls || (!s->title.empty() && text != s->title)) return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) std::this_thread::sleep_for(100ms);
    }
    return search.found;
}

// The session window of a program: its hidden top-level window of the class LumivexSession.
HWND session_window(int pid) { return window_of(pid, L"LumivexSession"); }

// A log-off or shutdown as Windows tells it: may the session end, then it ends.
void end_session(int pid) {
    HWND hwnd = session_window(pid);
    ASSERT_NE(hwnd, nullptr) << "no session window";
    DWORD_PTR may_end = 0;
    ASSERT_NE(
        SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &may_end), 0);
    EXPECT_EQ(may_end, TRUE);
    // Answered only when the program ends: posted, not sent.
    ASSERT_TRUE(PostMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
}

// The one recording of the folder, once the program has ended: how long it plays.
double recorded_seconds(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? 0 : probe_duration(files[0].string());
}

// Both programs take a log-off during a recording as a request to end: the exit path stops the
// recording and its file plays.
TEST(WebView2Shell, TheSessionsEndStopsARecordingThroughTheExitPath) {
    LUMIVEX_NEEDS_REAL_FFMPEG();
    FakeStreamServer streams(10);
    {
        Program p;
        const int main = p.view_at(std::string(kAppOrigin) + "/index.html");
        const Json started = p.call(main, std::string(kAppOrigin) + "/index.html", "start_record",
                                    {{"opts",
                                      {{"streamUrl", streams.add_flv("desktop")},
                                       {"container", "mp4"},
                                       {"outDir", (p.home / "out").string()}}}});
        ASSERT_TRUE(started.contains("ok")) << started.dump();
        ASSERT_TRUE(recording_grows(p.home / "out"));
        end_session(p.app->pid());
        EXPECT_EQ(p.app->wait_exit(60s), 0);
        EXPECT_GT(recorded_seconds(p.home / "out"), 1.0);
    }
    TempDir home;
    HeadlessDriver app({data_home_entry(home.path())});
    const Json started = app.call("start_record", {{"opts",
                                                    {{"streamUrl", streams.add_flv("headless")},
                                                     {"container", "mp4"},
                                                     {"outDir", (home / "out").string()}}}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_TRUE(recording_grows(home / "out"));
    end_session(app.pid());
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_GT(recorded_seconds(home / "out"), 1.0);
}

// The main window's view as the runtime's documentation asks a host to keep it: the keys go to its
// page from the start and again once the window is active, its popups follow the window, a
// minimised window's page is not rendered, and the browser's own keys and zoom are not the page's.
TEST(WebView2Shell, TheMainViewFollowsItsWindow) {
    FakeLiveSite site;
    Program p({"LUMIVEX_SITE_ROOT=" + site.root()});
    StandInChannel& standin = p.channel;
    const int main = p.view_at(std::string(kAppOrigin) + "/index.html");
    ASSERT_NE(main, 0);
    const auto setting = [&](int view, const char* name) {
        return standin.wait(
            [&](const Json& r) {
                return r.value("did", "") == "settings" && r.value("view", 0) == view && r.contains(name);
            },
            0, 2s);
    };
    EXPECT_EQ(setting(main, "acceleratorKeys")["acceleratorKeys"], false);
    EXPECT_EQ(setting(main, "zoomControl")["zoomControl"], false);
    EXPECT_TRUE(standin.wait_did("focus", main).is_object()) << "no focus when the view was made";

    const HWND window = window_of(p.app->pid(), L"LumivexWindow", L"Lumivex v7.3");
    ASSERT_NE(window, nullptr);
    std::size_t from = standin.count();
    ASSERT_TRUE(SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_TRUE(standin.wait_did("parent-moved", main, from).is_object());

    const auto visible = [&](std::size_t after) { return standin.wait_did("visible", main, after); };
    from = standin.count();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(visible(from)["visible"], false);
    from = standin.count();
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(visible(from)["visible"], true);
    EXPECT_TRUE(standin.wait_did("focus", main, from).is_object()) << "no focus when it was active again";

    // The login window takes the keys as it opens; the site's own page in it keeps the runtime's.
    EXPECT_EQ(p.call(main, std::string(kAppOrigin) + "/index.html", "open_login_window")["ok"], nullptr);
    const int login = p.view_at(site.root());
    ASSERT_NE(login, 0);
    EXPECT_TRUE(standin.wait_did("focus", login).is_object()) << "no focus when the login view was made";
    EXPECT_TRUE(setting(login, "acceleratorKeys").is_null());
    for (const Json& r : standin.records()) EXPECT_NE(r.value("did", ""), "wrong-thread") << r.dump();
}

// A page whose render process ended is loaded again; when the browser process ended, every window
// gets a new view on its own page, the hidden product-scan window with its agent and still running
// as a shown one, and the program, its windows and a recording go on as they were.
TEST(WebView2Shell, AViewWhoseProcessEndedComesBack) {
    Program p;
    StandInChannel& standin = p.channel;
    const std::string page = std::string(kAppOrigin) + "/index.html";
    const int main = p.view_at(page);
    ASSERT_NE(main, 0);
    const std::string room = "https://live.douyin.com/123456";
    const Json build = {{"task",
                         {{"build",
                           {{"label", "prod_123456"},
                            {"room", "123456"},
                            {"url", room},
                            {"visible", false},
                            {"init_script", "window.__agent = 1;"}}}}}};
    ASSERT_TRUE(p.app->request(build).contains("ok"));
    const int scan = p.view_at(room);
    ASSERT_TRUE(standin.wait_did("committed", scan).is_object());

    const bool recording = !real_ffmpeg_missing();
    std::optional<FakeStreamServer> streams;
    if (recording) {
        streams.emplace(10);
        const Json started = p.call(main, page, "start_record",
                                    {{"opts",
                                      {{"streamUrl", streams->add_flv("crash")},
                                       {"container", "ts"},
                                       {"outDir", (p.home / "out").string()}}}});
        ASSERT_TRUE(started.contains("ok")) << started.dump();
        ASSERT_TRUE(recording_grows(p.home / "out"));
    }

    // A render process: the page is loaded again, from the program's files.
    for (const int view : {main, scan}) {
        const std::size_t from = standin.count();
        standin.send({{"do", "crash"}, {"view", view}, {"process", "renderer"}});
        EXPECT_TRUE(standin.wait_did("reload", view, from).is_object()) << view;
        EXPECT_TRUE(standin.wait_did("committed", view, from).is_object()) << view;
    }

    // The browser process: new views, the windows and the recording untouched.
    const std::size_t from = standin.count();
    standin.send({{"do", "crash"}, {"process", "browser"}});
    const auto led_to = [&](const std::string& uri) {
        const Json r = standin.wait(
            [&](const Json& r) { return r.value("did", "") == "navigate" && r.value("uri", "") == uri; },
            from);
        return r.is_null() ? 0 : r.value("view", 0);
    };
    const int main2 = led_to(page);
    const int scan2 = led_to(room);
    ASSERT_NE(main2, 0);
    ASSERT_NE(scan2, 0);
    const auto script_in = [&](int view, const std::string& part) {
        return standin
            .wait(
                [&](const Json& r) {
                    return r.value("did", "") == "script" && r.value("view", 0) == view &&
                           r.value("script", "").find(part) != std::string::npos;
                },
                from)
            .is_object();
    };
    EXPECT_TRUE(script_in(main2, "chrome.webview"));
    EXPECT_TRUE(script_in(scan2, "window.__agent = 1;"));
    EXPECT_FALSE(standin.wait_did("controller", scan2, from)["parentVisible"]);
    EXPECT_EQ(standin.wait_did("visible", scan2, from)["visible"], true);
    EXPECT_EQ(p.app->request({{"labels", nullptr}})["ok"], (Json{"main", "prod_123456"}));
    EXPECT_FALSE(p.app->wait_event("closed", "prod_123456", "", 100ms));
    // The new main page asks the program, which answers as before; a scan's script reaches the new
    // view of its window.
    ASSERT_TRUE(standin.wait_did("committed", main2, from).is_object());
    const Json tasks = p.call(main2, page, "list_tasks")["ok"];
    const std::size_t before_eval = standin.count();
    const int eval = p.app->send(
        {{"task", {{"eval", "window.__dyScan && window.__dyScan()"}, {"window", "prod_123456"}}}});
    const Json run = standin.wait_did("execute", scan2, before_eval);
    ASSERT_TRUE(run.is_object());
    standin.send({{"do", "answer"}, {"view", scan2}, {"n", run.value("n", 0)}, {"json", "true"}});
    EXPECT_TRUE(p.app->answer(eval).contains("ok"));
    if (recording) {
        ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
        EXPECT_EQ(tasks[0]["status"], "running");
        // Its file keeps growing.
        const auto size_now = [&] {
            std::uintmax_t total = 0;
            for (const auto& e : fs::recursive_directory_iterator(p.home / "out"))
                if (e.is_regular_file()) total += e.file_size();
            return total;
        };
        const std::uintmax_t before = size_now();
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (size_now() <= before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
        EXPECT_GT(size_now(), before);
    }
    for (const Json& r : standin.records()) EXPECT_NE(r.value("did", ""), "wrong-thread") << r.dump();
}

// A web view the runtime is slow to make (a cold first start) is waited for: the program neither
// gives up on its main window nor ends.
TEST(WebView2Shell, ASlowWebViewIsWaitedFor) {
    Program p({"LUMIVEX_STANDIN_CONTROLLER_DELAY=17000"});
    const Json led = p.channel.wait_did("navigate", 0, 0, 60s);
    ASSERT_TRUE(led.is_object()) << "the main window's view never came";
    ASSERT_EQ(led.value("uri", ""), std::string(kAppOrigin) + "/index.html") << led.dump();
    const int main = led.value("view", 0);
    EXPECT_EQ(p.call(main, std::string(kAppOrigin) + "/index.html", "list_tasks")["ok"], Json::array());
    EXPECT_FALSE(p.app->wait_exit(0ms));
}

// Without a runtime (no loader, a loader that finds none, an environment that cannot be made), or
// with one older than the program needs, the program says so and where to get one and ends with
// code 1 before anything else: no data folder is made; so it does when the main window's web view
// cannot be made.
TEST(WebView2Shell, WithoutARuntimeTheProgramSaysSoAndEnds) {
    const struct {
        const char* name;
        bool loader;
        const char* fail;
        const char* version;
        const char* says;
    } cases[] = {{"no loader", false, "", "", "没有找到可用的运行时"},
                 {"no runtime", true, "runtime", "", "没有找到可用的运行时"},
                 {"no environment", true, "environment", "", "没有找到可用的运行时"},
                 {"no web view", true, "controller", "", "没有找到可用的运行时"},
                 {"a runtime older than the SDK's", true, "", "130.0.2849.80",
                  "需要 131.0.2903.40 或更新版本的 Microsoft Edge WebView2 Runtime，这台电脑上的版本是 "
                  "130.0.2849.80"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env{std::string("LUMIVEX_STANDIN_FAIL=") + c.fail};
        if (*c.version != '\0') env.push_back(std::string("LUMIVEX_STANDIN_VERSION=") + c.version);
        Program p(env, c.loader);
        EXPECT_EQ(p.app->wait_exit(60s), 1);
        const std::string asked = read_text(fs::path(p.dialogs().string() + ".asked"));
        EXPECT_NE(asked.find(c.says), std::string::npos) << asked;
        EXPECT_NE(asked.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
        // A web view that cannot be made is found only once the program has started.
        if (std::string(c.fail) != "controller") {
            EXPECT_FALSE(fs::exists(p.app->data_dir()));
        }
    }
}

}  // namespace
}  // namespace lumivex::test
