// A long session of the real program: a product-mode recording whose scan window is led off the
// live site, then hundreds of reloads of the main page while its calls are answered and the
// recording and real transcodes send their events; then the close, which ends it with code 0.
#include <gtest/gtest.h>

#include "desktop_helpers.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "support/fake_live_site.hpp"
#include "support/fake_stream_server.hpp"

namespace lumivex::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A page that keeps a product in its address's fragment, as the agent script writes it, and
// counts the scans it is given.
constexpr const char* kFragmentPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
  const frag = 'dy=' + encodeURIComponent(JSON.stringify({id: '7300001', title: '地址里的商品', raw: ''}));
  const keep = () => { if (location.hash.slice(1) !== frag) location.hash = frag; };
  keep();
  setInterval(keep, 20);
  const scan = window.__dyScan;
  window.scans = 0;
  window.__dyScan = () => { window.scans++; if (scan) scan(); };
</script></body></html>)";

TEST(DesktopSession, AFragmentCountsOnlyOnTheSiteThenHundredsOfReloadsWithEventsFlowing) {
    TempDir out;
    const fs::path clip = media_clip("session-source.mp4", test_source_args(30, "320x240"));
    FakeStreamServer streams(1.0);
    FakeLiveSite site;
    // The same server under another name: another host.
    std::string port = site.root().substr(site.root().rfind(':') + 1);
    port.pop_back();
    const std::string elsewhere = "http://localhost:" + port;
    site.set_entry("900201", FakeAnswer::json(live_entry_json("好物推荐", "小店",
                                                              {{"origin", streams.add_flv("s", {600})}})));
    site.set_page("900201", FakeAnswer::html("<html><body>直播中</body></html>"));
    site.set_path("/away", FakeAnswer::html(kFragmentPage));
    site.set_path("/back", FakeAnswer::html(kFragmentPage));
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root(), "LUMIVEX_TIME_SCALE=10"});
    app.wait_main_page();

    const json started = start_product_recording(app, "900201", out.path());
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    const std::string scan = "prod_900201_1";
    const auto product = [&] { return app.invoke("list_tasks")["ok"][0].value("sub", ""); };
    const auto scans_seen = [&](int at_least) {
        for (int i = 0; i < 400; ++i) {
            const json n = app.eval_answer("return window.scans || 0;", scan);
            if (n.value("ok", 0) >= at_least) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };

    // Led to a page on another host, the window's fragment names no product, however often the
    // scan reads it.
    ASSERT_TRUE(app.wait_event("load", scan, site.root() + "900201"));
    app.eval_answer("location.href = " + json(elsewhere + "/away").dump() + "; return null;", scan);
    ASSERT_TRUE(app.wait_event("load", scan, elsewhere + "/away"));
    ASSERT_TRUE(scans_seen(4));
    EXPECT_NE(product(), "地址里的商品");
    // The same page on the live site's host: its fragment is the room's product.
    app.eval_answer("location.href = " + json(site.url("/back")).dump() + "; return null;", scan);
    ASSERT_TRUE(app.wait_event("load", scan, site.url("/back")));
    std::string named;
    for (int i = 0; i < 400 && named != "地址里的商品"; ++i) {
        named = product();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(named, "地址里的商品");
    const std::string log = read_text(app.data_dir() / "agent.log");
    EXPECT_NE(log.find("product id=7300001 title=地址里的商品 raw=0B"), std::string::npos) << log;

    // Each round reloads the main page a few milliseconds after asking for answers; every
    // twentieth also starts a transcode whose progress reaches the page.
    constexpr int kRounds = 300;
    for (int n = 0; n < kRounds; ++n) {
        std::string body = "setTimeout(() => location.reload(), " + std::to_string((n * 13) % 50) + ");";
        if (n % 20 == 0) {
            body += "window.__LUMIVEX__.invoke('transcode', {opts: {input: " + json(clip.string()).dump() +
                    ", output: " + json((out / ("t" + std::to_string(n) + ".mp4")).string()).dump() +
                    ", mode: 'h264', deleteSource: false}});";
        }
        body += "const b = window.__LUMIVEX__;"
                "return await Promise.all(['list_tasks', 'list_monitors', 'get_config', 'list_tasks']"
                "  .map((c) => b.invoke(c)));";
        // Answered with the values, or with the error of a page replaced first; never not at all.
        ASSERT_NE(app.answer(app.send({{"eval", body}}), 20s).value("err", ""), "no answer") << "round " << n;
    }
    // The page is back once the last reload is done, and answers; the transcodes ran (a call sent
    // just as its page went may be lost with it).
    json tasks;
    for (int i = 0; i < 200 && !tasks.contains("ok"); ++i) {
        tasks = app.eval_answer("return {ok: await window.__LUMIVEX__.invoke('list_tasks')};");
        if (!tasks.contains("ok")) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(tasks.contains("ok")) << tasks.dump();
    EXPECT_GE(tasks["ok"]["ok"].size(), 1u + kRounds / 40) << tasks.dump();

    // The close stops the recording and the transcodes still running, and the program ends.
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", scan));
    EXPECT_EQ(app.wait_exit(40s), 0);
}

}  // namespace
}  // namespace lumivex::test
