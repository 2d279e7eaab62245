// What every desktop shell decides the same way: the origin of an address, who a window's page
// speaks for, and how a page's call is dispatched.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "http/http_client.hpp"
#include "shell/desktop/page_calls.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {
namespace {

TEST(UrlOrigin, IsSchemeHostAndTheGivenPort) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://Live.Douyin.COM/123?x=1#dy=%7B%7D", "https://live.douyin.com"},
        {"http://127.0.0.1:8080/room", "http://127.0.0.1:8080"},
        {"http://user:pass@live.douyin.com@evil.test/", ""},  // two at-signs: no address at all
        {"https://live.douyin.com.evil.test/", "https://live.douyin.com.evil.test"},
        {"lumivex://app/index.html", "lumivex://app"},
        {"https://lumivex.invalid/assets/app.js", "https://lumivex.invalid"},
        {"file:///etc/hostname", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(PageCaller, OnlyTheMainPageAndAScanWindowOnTheSiteSpeakForAnybody) {
    const std::string app = "https://lumivex.invalid";
    const std::string site = "https://live.douyin.com";
    const struct {
        const char* label;
        bool app_page;
        std::string origin;
        std::string caller;
    } cases[] = {
        {"main", true, app, "main"},
        {"main", true, site, ""},  // led away from its page
        {"main", false, app, ""},  // a main window that never was the app page
        {"prod_123456", false, site, "prod_123456"},
        {"prod_123456_2", false, site, "prod_123456_2"},
        {"prod_123456", false, "https://evil.test", ""},
        {"prod_123456", false, "", ""},  // nothing committed yet
        {"prod_123456", true, app, ""},
        {"login", false, site, ""},
        {"prod_", false, site, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_caller(c.label, c.app_page, c.origin, app), c.caller) << c.label << " " << c.origin;
}

// Dialogs that answer at once with what they were asked.
class EchoDialogs : public Dialogs {
public:
    void message(const MessageDialogOptions& o, DialogAnswer answer) override { answer(describe(o)); }
    void open(const FileDialogOptions& o, DialogAnswer answer) override { answer(describe(o)); }
    void save(const FileDialogOptions&, DialogAnswer answer) override { answer(nullptr); }
};

TEST(PageCalls, ListenersDialogsAndTheAccessRule) {
    std::vector<PageListener> listeners;
    std::uint64_t next_id = 7;
    EchoDialogs dialogs;
    const PageCallContext context{&listeners, &next_id, &dialogs, nullptr};
    auto call = [&](const std::string& text, const std::string& caller = "main") {
        auto doc = parse_json_doc(text);
        EXPECT_TRUE(doc) << text;
        std::vector<CommandAnswer> answers;
        dispatch_page_call(*doc, caller, context, [&](CommandAnswer a) { answers.push_back(a); });
        EXPECT_EQ(answers.size(), 1u) << text;
        return answers.empty() ? std::string() : answer_envelope(answers[0]);
    };
    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"task:update","handler":3}})"),
              R"({"ok":7})");
    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"log","handler":4}})"), R"({"ok":8})");
    EXPECT_EQ(event_targets(listeners, "task:update"), "[3,7]");
    EXPECT_EQ(call(R"({"cmd":"plugin:event|unlisten","args":{"event":"task:update","eventId":7}})"),
              R"({"ok":null})");
    EXPECT_EQ(event_targets(listeners, "task:update"), "");
    EXPECT_EQ(call(R"({"cmd":"plugin:dialog|message","args":{"message":"hi","buttons":"OkCancel"}})"),
              R"({"ok":{"buttons":"OkCancel","kind":"info","message":"hi","title":""}})");
    EXPECT_EQ(
        call(R"({"cmd":"plugin:dialog|open","args":{}})"),
        R"({"err":"invalid args `options` for command `plugin:dialog|open`: command plugin:dialog|open missing required key options"})");
    // Before setup there is no table; a page elsewhere reaches nothing, listeners included.
    EXPECT_EQ(call(R"({"cmd":"list_tasks"})"), R"({"err":"Command list_tasks not found"})");
    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"log","handler":5}})", ""),
              R"({"err":"Command plugin:event|listen is not allowed from this page"})");
    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"log","handler":5}})", "prod_1"),
              R"({"err":"Command plugin:event|listen is not allowed from this page"})");
    EXPECT_EQ(call(R"({"args":{}})"), R"({"err":"invalid request: expected an object with a text \"cmd\""})");
    EXPECT_EQ(listeners.size(), 1u);
}

}  // namespace
}  // namespace lumivex
