// The dialog facility through its scripted double, and the account login window on the fake live
// site, in the real program.
#include <gtest/gtest.h>

#include <sstream>

#include "desktop_helpers.hpp"
#include "support/fake_live_site.hpp"

namespace lumivex::test {
namespace {

using namespace std::chrono_literals;

// Parses each line of the file as its own JSON document, in file order; a blank line makes
// nlohmann::json::parse throw, so the file must hold exactly one value per line.
std::vector<nlohmann::json> lines_of(const std::filesystem::path& file) {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_text(file));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

// The double answers dialogs in the order they are asked, taking one JSON value per line from the
// answers file; once those run out, it answers "Cancel".
TEST(DesktopDialogs, TheScriptedDoubleAnswersConfirmAlertAndTheFileDialogs) {
    TempDir dir;
    const auto answers = dir / "answers";
    // Five answers for seven dialogs: Ok and Cancel go to the two confirms, then the open path,
    // null for the folder and the save path; alert and the message dialog come after the list has
    // run out.
    write_text(answers, "\"Ok\"\n\"Cancel\"\n\"/home/u/视频/a.mp4\"\nnull\n\"/tmp/out.mkv\"\n");
    DesktopDriver app({"LUMIVEX_TEST_DIALOGS=" + answers.string()});
    app.wait_main_page();
    const nlohmann::json r = app.eval(R"(
        const b = window.__LUMIVEX__;
        const failure = (p) => p.then((v) => ({resolved: v}), (e) => e);
        const out = {};
        out.yes = await confirm('确定删除这个任务吗？');
        out.no = await confirm('再确认一次');
        out.open = await b.invoke('plugin:dialog|open', {options: {title: '选择视频文件', multiple: false,
            filters: [{name: '视频', extensions: ['mp4', 'flv', 'ts']}]}});
        out.folder = await b.invoke('plugin:dialog|open', {options: {title: '选择输出目录', directory: true,
            defaultPath: '/tmp'}});
        out.save = await b.invoke('plugin:dialog|save', {options: {title: '保存为', defaultPath: '/tmp/a.mkv',
            filters: [{name: 'MKV', extensions: ['mkv']}]}});
        out.alert = alert('完成') === undefined;
        out.ranOut = await b.invoke('plugin:dialog|message', {message: '出错了', title: '提示', kind: 'error'});
        out.noMessage = await failure(b.invoke('plugin:dialog|message', {}));
        out.badOption = await failure(b.invoke('plugin:dialog|open', {options: {multiple: 'no'}}));
        return out;
    )");
    EXPECT_EQ(r["yes"], true);
    EXPECT_EQ(r["no"], false);
    EXPECT_EQ(r["open"], "/home/u/视频/a.mp4");
    // A null answer is a cancelled dialog, so the folder dialog resolves to null rather than a
    // path.
    EXPECT_EQ(r["folder"], nullptr);
    EXPECT_EQ(r["save"], "/tmp/out.mkv");
    EXPECT_EQ(r["alert"], true);
    // The five answers are spent by now, so the message dialog gets the double's fallback
    // "Cancel".
    EXPECT_EQ(r["ranOut"], "Cancel");
    // Argument checks fail before any dialog is shown, so these two calls take no answer and leave
    // no line in the .asked file.
    EXPECT_EQ(r["noMessage"],
              "invalid args `message` for command `plugin:dialog|message`: command "
              "plugin:dialog|message missing required key message");
    EXPECT_EQ(r["badOption"],
              "invalid args `options` for command `plugin:dialog|open`: multiple: invalid type: "
              "string \"no\", expected a boolean");

    // The double appends one JSON line per dialog it shows to the answers path plus ".asked".
    // Seven means two confirms, open, folder, save, alert and the message; the two rejected calls
    // are not counted.
    const auto asked = lines_of(answers.string() + ".asked");
    ASSERT_EQ(asked.size(), 7u);
    // confirm becomes a message dialog with an empty title, kind info and OkCancel buttons,
    // whereas alert gets Ok alone.
    EXPECT_EQ(asked[0], (nlohmann::json{{"dialog", "message"},
                                        {"options",
                                         {{"message", "确定删除这个任务吗？"},
                                          {"title", ""},
                                          {"kind", "info"},
                                          {"buttons", "OkCancel"}}}}));
    EXPECT_EQ(asked[2]["dialog"], "open");
    EXPECT_EQ(asked[2]["options"]["filters"],
              nlohmann::json::parse(R"([{"name":"视频","extensions":["mp4","flv","ts"]}])"));
    EXPECT_EQ(asked[3]["options"]["directory"], true);
    EXPECT_EQ(asked[3]["options"]["defaultPath"], "/tmp");
    EXPECT_EQ(asked[4]["dialog"], "save");
    EXPECT_EQ(asked[5]["options"]["message"], "完成");
    EXPECT_EQ(asked[5]["options"]["buttons"], "Ok");
    EXPECT_EQ(asked[6]["options"]["kind"], "error");
    EXPECT_EQ(asked[6]["options"]["title"], "提示");
}

// The login window shows the site, whose cookies (HTTP-only ones too) become the account cookie;
// closing the main window closes it too.
TEST(DesktopLogin, TheLoginWindowsCookiesBecomeTheAccountCookie) {
    FakeLiveSite site;
    // Two of the three cookies are HTTP-only, so the page's script cannot see them, yet the
    // account cookie must still receive all three.
    site.set_home_cookies(
        {"ttwid=guest-123; Path=/; HttpOnly", "sessionid=abcdef; Path=/; HttpOnly", "odin_tt=plain; Path=/"});
    DesktopDriver app({"LUMIVEX_SITE_ROOT=" + site.root()});
    app.wait_main_page();
    // With no login window open, there is no cookie store to read from, and the command fails with
    // this text.
    EXPECT_EQ(app.invoke("read_login_cookie"), (nlohmann::json{{"err", "请先打开登录窗口"}}));

    ASSERT_EQ(app.invoke("open_login_window"), (nlohmann::json{{"ok", nullptr}}));
    ASSERT_TRUE(app.wait_event("load", "login", site.root()));
    const nlohmann::json login = app.request({{"info", "login"}})["ok"];
    EXPECT_EQ(login["title"], "抖音登录 · 扫码后回到主界面点“读取登录状态”");
    EXPECT_EQ(login["width"], 560);
    EXPECT_EQ(login["height"], 820);
    EXPECT_EQ(login["minWidth"], 400);
    EXPECT_EQ(login["minHeight"], 600);
    // Opening again while the window is open still answers ok but adds no window: the labels
    // remain login and main.
    EXPECT_EQ(app.invoke("open_login_window"), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(app.request({{"labels", nullptr}})["ok"], nlohmann::json::array({"login", "main"}));
    // Only the plain cookie is visible to the page, yet read_login_cookie counts three, so it
    // reads the window's cookie store rather than document.cookie.
    EXPECT_EQ(app.eval("return document.cookie;", "login"), "odin_tt=plain");  // the others are HTTP-only

    const nlohmann::json read = app.invoke("read_login_cookie");
    ASSERT_TRUE(read.contains("ok")) << read.dump();
    EXPECT_EQ(read["ok"]["count"], 3);
    EXPECT_EQ(read["ok"]["logged"], true);
    EXPECT_EQ(read["ok"]["message"], "已导入登录态 Cookie");
    const std::string cookie = app.invoke("get_config")["ok"]["cookie"];
    for (const char* pair : {"ttwid=guest-123", "sessionid=abcdef", "odin_tt=plain"}) {
        EXPECT_NE(cookie.find(pair), std::string::npos) << cookie;
    }
    // length is the size of the stored cookie string, which for std::string is its byte count.
    EXPECT_EQ(read["ok"]["length"], cookie.size());
    EXPECT_NE(read_text(app.data_dir() / "config.json").find("sessionid=abcdef"), std::string::npos);

    EXPECT_EQ(app.invoke("close_login_window"), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_TRUE(app.wait_event("closed", "login"));
    // Closing when no login window is open still answers ok.
    EXPECT_EQ(app.invoke("close_login_window"), (nlohmann::json{{"ok", nullptr}}));

    ASSERT_EQ(app.invoke("open_login_window"), (nlohmann::json{{"ok", nullptr}}));
    // Closing the main window also closes the login window, and the program then exits with status
    // 0.
    app.request({{"close", "main"}});
    EXPECT_TRUE(app.wait_event("closed", "login"));
    EXPECT_TRUE(app.wait_event("closed", "main"));
    EXPECT_EQ(app.wait_exit(10s), 0);
}

}  // namespace
}  // namespace lumivex::test
