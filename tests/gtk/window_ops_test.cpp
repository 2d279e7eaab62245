// Window operations in the real program under stress and under a busy UI thread: scripts run in
// pages that navigate away or close while the scripts are in flight, and an operation whose caller
// stopped waiting does not happen later.
#include <gtest/gtest.h>

#include "desktop_helpers.hpp"
#include "support/test_http_server.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

TEST(DesktopWindows, ScriptsRacingNavigationsAndClosesThenABuildThatTimedOut) {
    std::string other_host;  // the same server under another name: navigations change process
    TestHttpServer site([](httplib::Server& s) {
        s.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>" + req.path +
                                "<script>location.hash || setTimeout(() => { location.hash = 'r'; }, 5);"
                                "</script></body></html>",
                            "text/html");
        });
    });
    other_host = "http://localhost:" + std::to_string(site.port());
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.url("/")});
    app.wait_main_page();
    ASSERT_EQ(app.invoke("open_login_window"), (nlohmann::json{{"ok", nullptr}}));

    // Each round: a scan window, scripts from tasks and from the hook that navigate it (and the
    // login window) to another site, scripts still running when that happens, and its close; the
    // main page meanwhile asks for answers that arrive across its own reloads.
    std::vector<int> sent;
    for (int round = 0; round < 40; ++round) {
        const std::string label = "prod_7100_" + std::to_string(round % 3);
        const std::string away =
            nlohmann::json((round % 2 ? other_host : site.url("")) + "/n" + std::to_string(round)).dump();
        sent.push_back(app.send(
            {{"build", {{"label", label}, {"room", "7100"}, {"url", site.url("/r")}, {"visible", false}}}}));
        for (int k = 0; k < 3; ++k) {
            sent.push_back(
                app.send({{"task", {{"window", label}, {"eval", "location.href = " + away + ";"}}}}));
            sent.push_back(
                app.send({{"task", {{"window", label}, {"eval", "({a: [1, {b: document.title}]})"}}}}));
            sent.push_back(app.send({{"eval", "const v = location.href; location.href = " + away +
                                                  "; await new Promise((d) => setTimeout(d, " +
                                                  std::to_string(k * 7) + ")); return v;"},
                                     {"window", k == 1 ? "login" : label}}));
        }
        if (round % 5 == 0) {
            sent.push_back(
                app.send({{"eval", "setTimeout(() => location.reload(), " + std::to_string(round % 4) +
                                       "); return await Promise.all([1, 2, 3].map(() => "
                                       "window.__LUMIVEX__.invoke('list_tasks')));"}}));
        }
        sent.push_back(app.send({{"close", label}}));
    }
    for (int id : sent) app.answer(id, 60s);  // each is answered, with its value or an error
    // The main page is back after its last reload.
    nlohmann::json bridge = nlohmann::json::object();
    for (int i = 0; i < 100 && bridge.value("ok", "") != "function"; ++i) {
        bridge = app.eval_answer("return typeof window.__LUMIVEX__.invoke;");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(bridge.value("ok", ""), "function") << bridge.dump();
    EXPECT_EQ(app.invoke("list_tasks"), (nlohmann::json{{"ok", nlohmann::json::array()}}));

    // A build from a task while the UI thread is held past the wait's limit: the task hears of the
    // time-out, and the window is not built once the thread is free.
    ASSERT_TRUE(app.request({{"close", "login"}}).contains("ok"));
    const int hold = app.send({{"hold", 16000}});
    const nlohmann::json built = app.request(
        {{"task",
          {{"build",
            {{"label", "prod_7200"}, {"room", "7200"}, {"url", site.url("/r")}, {"visible", false}}}}}});
    EXPECT_EQ(built.value("err", ""), "the window did not answer in time") << built.dump();
    EXPECT_TRUE(app.answer(hold).contains("ok"));
    EXPECT_FALSE(app.wait_event("load", "prod_7200", "", 1s));
    EXPECT_EQ(app.request({{"labels", nullptr}})["ok"], nlohmann::json::array({"main"}));
    EXPECT_FALSE(app.wait_exit(0ms));
}

}  // namespace
}  // namespace lumivex::test
