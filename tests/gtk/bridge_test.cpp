// The bridge between the pages and the native side in the real program: results and error texts,
// events from the UI thread and from tasks, and the access rule against remote pages.
#include <gtest/gtest.h>

#include "desktop_helpers.hpp"
#include "support/test_http_server.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

// `post(message)`: a raw request as a page can send it, past the bridge script, with a number of
// its own: to the channel when the page sees one, else to a scan window's relay. Its answer comes as
// the program hands every message to a page, an event on the document.
constexpr const char* kRawPost = R"(
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
    const post = (msg) => new Promise((resolve) => {
        const n = 1e6 + Math.floor(Math.random() * 1e6);
        document.addEventListener('lumivex-message', function on(e) {
            const a = JSON.parse(e.detail);
            if (a.n !== n) return;
            document.removeEventListener('lumivex-message', on);
            delete a.n;
            resolve(a);
        });
        const text = JSON.stringify({n, ...msg});
        if (channel) channel.postMessage(text);
        else document.dispatchEvent(new CustomEvent('lumivex-call', {detail: text}));
    });
)";

TEST(DesktopBridge, CommandsAnswerWithTheirResultsOrTheirErrorTexts) {
    DesktopDriver app;
    app.wait_main_page();
    const nlohmann::json r = app.eval(R"(
        const b = window.__LUMIVEX__;
        const failure = (p) => p.then((v) => ({resolved: v}), (e) => ({type: typeof e, text: e}));
        return {
            noArgs: await b.invoke('list_tasks'),
            unknown: await failure(b.invoke('no_such_command')),
            missing: await failure(b.invoke('stop_task', {})),
            wrongKind: await failure(b.invoke('toggle_monitor', {id: 'x', enabled: 'true'})),
            body: await failure(b.invoke('stop_task', {id: 'nope'})),
            asyncBody: await failure(b.invoke('probe_media', {path: '/no/such/file.mp4'})),
            ids: [b.transformCallback(() => {}), b.transformCallback(() => {})],
        };
    )");
    EXPECT_EQ(r["noArgs"], nlohmann::json::array());
    EXPECT_EQ(r["unknown"],
              (nlohmann::json{{"type", "string"}, {"text", "Command no_such_command not found"}}));
    EXPECT_EQ(r["missing"]["text"],
              "invalid args `id` for command `stop_task`: command stop_task missing required key id");
    EXPECT_EQ(r["wrongKind"]["text"],
              "invalid args `enabled` for command `toggle_monitor`: invalid type: string \"true\", expected "
              "a boolean");
    EXPECT_EQ(r["body"]["text"], "任务未在运行");
    EXPECT_EQ(r["asyncBody"]["type"], "string");
    EXPECT_FALSE(r["asyncBody"]["text"].get<std::string>().empty());
    EXPECT_NE(r["ids"][0], r["ids"][1]);
}

// Events reach the page's listeners whether a command on the UI thread or a task sends them, and
// stop after unlisten.
TEST(DesktopBridge, EventsReachListenersUntilTheyUnlisten) {
    TempDir tools;
    write_fake_ffmpeg(tools.path(), "echo 'broken tool' >&2\nexit 3");
    DesktopDriver app;
    app.wait_main_page();
    use_tool_folder(app, tools.path());
    const std::string input = nlohmann::json((tools / "in.mp4").string()).dump();
    const nlohmann::json r = app.eval(R"(
        const b = window.__LUMIVEX__;
        const seen = {lists: [], tasks: []};
        const on = (event, into) => b.invoke('plugin:event|listen', {
            event, target: {kind: 'Any'}, handler: b.transformCallback((e) => into.push(e))});
        const listId = await on('monitor:list', seen.lists);
        await on('task:update', seen.tasks);
        await b.invoke('remove_monitor', {id: 'none'});
        const task = await b.invoke('transcode', {opts: {input: )" +
                                      input + R"(, output: '', mode: 'remux'}});
        for (let i = 0; i < 200 && !seen.tasks.some((e) => e.payload.status === 'failed'); i++) {
            await new Promise((done) => setTimeout(done, 25));
        }
        await b.invoke('plugin:event|unlisten', {event: 'monitor:list', eventId: listId});
        await b.invoke('remove_monitor', {id: 'none'});
        await new Promise((done) => setTimeout(done, 200));
        return {listId, lists: seen.lists, task: task.id,
                statuses: seen.tasks.filter((e) => e.payload.id === task.id).map((e) => e.payload.status),
                taskEvent: seen.tasks[0]};
    )");
    ASSERT_EQ(r["lists"].size(), 1u) << r.dump();  // the second came after unlisten
    EXPECT_EQ(r["lists"][0]["event"], "monitor:list");
    EXPECT_EQ(r["lists"][0]["id"], r["listId"]);
    EXPECT_EQ(r["lists"][0]["payload"], nlohmann::json::array());
    ASSERT_FALSE(r["statuses"].empty()) << r.dump();
    EXPECT_EQ(r["statuses"].back(), "failed");
    EXPECT_EQ(r["taskEvent"]["event"], "task:update");
}

// A page on another address reaches no command, whatever it sends, except report_product from a
// product-scan window; the program's own pages are not served to it; and the main window is
// never led to one.
TEST(DesktopBridge, RemotePagesAreRefused) {
    TestHttpServer site([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>site</body></html>", "text/html");
        });
    });
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.url("/")});
    app.wait_main_page();
    const std::string probe = std::string(kRawPost) + R"(
        const b = window.__LUMIVEX__;
        return {
            bridge: typeof b,
            direct: await post({cmd: 'get_config', args: {}}),
            forged: await post({cmd: 'save_cookie', args: {cookie: 'sessionid=x'}, origin: 'main', window: 'main'}),
            listen: await post({cmd: 'plugin:event|listen', args: {event: 'log', target: {kind: 'Any'}, handler: 1}}),
            report: await post({cmd: 'report_product', args: {payload: JSON.stringify(
                {rid: '123456', id: '9876543', title: 'scan', raw: ''})}}),
            page: await fetch('lumivex://app/index.html').then(() => 'served', () => 'refused'),
        };
    )";
    auto refused = [](const std::string& cmd) {
        return nlohmann::json{{"err", "Command " + cmd + " is not allowed from this page"}};
    };

    // The login window: the site's own page, with no bridge script and no command.
    ASSERT_EQ(app.invoke("open_login_window"), (nlohmann::json{{"ok", nullptr}}));
    ASSERT_TRUE(app.wait_event("load", "login", site.url("/")));
    nlohmann::json r = app.eval(probe, "login");
    EXPECT_EQ(r["bridge"], "undefined");
    EXPECT_EQ(r["direct"], refused("get_config"));
    EXPECT_EQ(r["forged"], refused("save_cookie"));
    EXPECT_EQ(r["listen"], refused("plugin:event|listen"));
    EXPECT_EQ(r["report"], refused("report_product"));
    EXPECT_EQ(r["page"], "refused");

    // A product-scan window: report_product alone.
    ASSERT_TRUE(
        app.request(
               {{"build",
                 {{"label", "prod_123456"}, {"room", "123456"}, {"url", site.url("/")}, {"visible", false}}}})
            .contains("ok"));
    ASSERT_TRUE(app.wait_event("load", "prod_123456", site.url("/")));
    r = app.eval(probe, "prod_123456");
    EXPECT_EQ(r["bridge"], "object");
    EXPECT_EQ(r["direct"], refused("get_config"));
    EXPECT_EQ(r["forged"], refused("save_cookie"));
    EXPECT_EQ(r["listen"], refused("plugin:event|listen"));
    EXPECT_EQ(r["report"], (nlohmann::json{{"ok", nullptr}}));
    // The line is written before the answer.
    EXPECT_NE(read_text(app.data_dir() / "agent.log").find("ipc product id=9876543 title=scan raw=0B"),
              std::string::npos);

    // The main window stays on the program's page: neither a script nor a file address (what a
    // drop loads) leads it away, and a web link the user clicks goes to the system's browser.
    for (const std::string& away : {site.url("/"), std::string("file:///etc/hostname")}) {
        app.eval("location.href = " + nlohmann::json(away).dump() + "; return null;");
    }
    app.eval("document.body.insertAdjacentHTML('beforeend', '<a id=\"out\" href=\"" + site.url("/clicked") +
             "\" style=\"position:fixed;left:0;top:0;width:300px;height:60px;z-index:99999;background:#fff\">"
             "x</a>'); return null;");
    ASSERT_TRUE(app.request({{"click", "main"}, {"x", 20}, {"y", 20}}).contains("ok"));
    EXPECT_TRUE(app.wait_event("open", "main", site.url("/clicked")));
    EXPECT_FALSE(app.wait_event("load", "main", "http", 500ms));
    EXPECT_FALSE(app.wait_event("load", "main", "file", 0ms));
    r = app.eval("return {at: location.href, bridge: typeof window.__LUMIVEX__};");
    EXPECT_EQ(r, (nlohmann::json{{"at", "lumivex://app/index.html"}, {"bridge", "object"}}));
    // None of them changed the settings.
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "config.json"));
}

// A scan window's report counts only from its top frame, while it shows the live site, and only
// for the room its label names: a frame of another site, a page on another host and a report
// naming another room change nothing.
TEST(DesktopBridge, AScanWindowReportsFromItsTopFrameOnTheSiteForItsOwnRoom) {
    std::string other_host;  // the same server under another name: another site
    TestHttpServer site([&](httplib::Server& s) {
        s.Get("/room", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><iframe src=\"" + other_host +
                                "/frame\"></iframe><script>"
                                "window.addEventListener('message', (e) => { window.frameSaid = e.data; });"
                                "</script></body></html>",
                            "text/html");
        });
        s.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<html><body><script>
                const said = (v) => parent.postMessage(JSON.stringify(v), '*');
                const ch = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
                const body = JSON.stringify({cmd: 'report_product', args: {payload: JSON.stringify(
                    {rid: '555001', id: '7000001', title: 'frame', raw: ''})}});
                if (ch) ch.postMessage(body).then((r) => said({channel: true, reply: r}), (e) => said({channel: true, err: String(e)}));
                else said({channel: false, bridge: typeof window.__LUMIVEX__});
            </script></body></html>)",
                            "text/html");
        });
    });
    other_host = "http://localhost:" + std::to_string(site.port());
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.url("/")});
    app.wait_main_page();
    // The record view names the site the program uses.
    const std::string host = "127.0.0.1:" + std::to_string(site.port());
    EXPECT_EQ(app.eval("for (let i = 0; i < 100 && !document.querySelector('input'); i++)"
                       "  await new Promise((d) => setTimeout(d, 20));"
                       "return [document.body.textContent.includes('支持 " +
                       host + "/房间号'), document.querySelector('input').placeholder];"),
              nlohmann::json::array({true, "http://" + host + "/123456789  或  123456789"}));
    const auto report = [](const char* rid, const char* id) {
        return "return await window.__LUMIVEX__.invoke('report_product', {payload: JSON.stringify({rid: '" +
               std::string(rid) + "', id: '" + id + "', title: 't" + id + "', raw: ''})}).then(" +
               "(v) => ({ok: v}), (e) => ({err: e}));";
    };

    const std::string scan = "prod_555001_1";
    ASSERT_TRUE(
        app.request({{"build",
                      {{"label", scan}, {"room", "555001"}, {"url", site.url("/room")}, {"visible", false}}}})
            .contains("ok"));
    ASSERT_TRUE(app.wait_event("load", scan, site.url("/room")));
    const nlohmann::json frame = app.eval(
        "for (let i = 0; i < 200 && !window.frameSaid; i++) await new Promise((d) => setTimeout(d, 25));"
        "return JSON.parse(window.frameSaid || 'null');",
        scan);
    EXPECT_EQ(frame, (nlohmann::json{{"channel", false}, {"bridge", "undefined"}}));
    EXPECT_EQ(app.eval(report("555001", "7000002"), scan), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(app.eval(report("555002", "7000004"), scan), (nlohmann::json{{"ok", nullptr}}));

    const std::string elsewhere = "prod_555003";
    ASSERT_TRUE(app.request({{"build",
                              {{"label", elsewhere},
                               {"room", "555003"},
                               {"url", other_host + "/room"},
                               {"visible", false}}}})
                    .contains("ok"));
    ASSERT_TRUE(app.wait_event("load", elsewhere, other_host));
    EXPECT_EQ(app.eval(report("555003", "7000003"), elsewhere),
              (nlohmann::json{{"err", "Command report_product is not allowed from this page"}}));

    const std::string log = read_text(app.data_dir() / "agent.log");
    EXPECT_NE(log.find("ipc product id=7000002 title=t7000002 raw=0B"), std::string::npos) << log;
    EXPECT_NE(log.find("ipc product ignored: rid=555002 from window prod_555001_1"), std::string::npos)
        << log;
    for (const char* id : {"7000001", "7000003", "7000004"}) EXPECT_EQ(log.find(id), std::string::npos) << id;
}

}  // namespace
}  // namespace lumivex::test
