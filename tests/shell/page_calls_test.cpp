// What every desktop shell does the same way: the origin of an address, who a window's page speaks
// for, how a page's call is taken and answered, and the events to the pages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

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
    const PageOrigins origins{"https://lumivex.invalid", "https://live.douyin.com"};
    const std::string app = origins.app;
    const std::string site = origins.site;
    const WindowRole main = WindowRole::main_page();
    const WindowRole scan = WindowRole::product_scan("123456");
    const struct {
        WindowRole role;
        std::string origin;
        bool speaks;
    } cases[] = {
        {main, app, true},
        {main, site, false},  // led away from its page
        {main, "", false},    // nothing committed yet
        {scan, site, true},
        {scan, "https://evil.test", false},
        {scan, "", false},
        {scan, app, false},
        {WindowRole::product_scan(""), site, false},
        {WindowRole::login(), site, false},
        {WindowRole::login(), app, false},
    };
    for (const auto& c : cases) {
        const Caller caller = page_caller(c.role, "w", c.origin, origins);
        const Caller expected = c.speaks ? Caller{c.role, "w"} : Caller::nobody("w");
        EXPECT_EQ(caller, expected) << static_cast<int>(c.role.kind) << " " << c.origin;
    }
}

// Dialogs that answer at once with what they were asked, or keep an open dialog's answer for later;
// a save dialog goes away unanswered.
class EchoDialogs : public Dialogs {
public:
    void message(const MessageDialogOptions& o, DialogAnswer answer) override { answer(describe(o)); }
    void open(const FileDialogOptions& o, DialogAnswer answer) override {
        if (!hold) return answer(describe(o));
        held.push_back(std::move(answer));
    }
    void save(const FileDialogOptions&, DialogAnswer) override {}

    bool hold = false;
    std::vector<DialogAnswer> held;
};

// A backend's core as the page calls see it: windows by label that count their documents, and the
// messages put into them.
struct PageWindow {
    std::string label;
    std::uint64_t document = 1;
    std::vector<PageListener> listeners;
    std::vector<std::string> messages;
};

struct FakeCore {
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows;
    PageWindow* find(std::string_view label) {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }
    void put_message(PageWindow& w, const std::string& message) { w.messages.push_back(message); }
    Caller caller_of(const PageWindow& w) const {
        return w.label == "main" ? Caller::main_page(w.label) : Caller::nobody(w.label);
    }
};

class PageCalls : public ::testing::Test {
protected:
    PageCalls() {
        for (const char* label : {"main", "other"}) {
            core_.windows[label] = std::make_unique<PageWindow>();
            core_.windows[label]->label = label;
        }
    }
    PageWindow& main() { return *core_.windows["main"]; }

    // A message from the main window's page, as its backend hands it on; the messages it got back.
    std::vector<std::string> send(const std::string& message, const Caller& caller = Caller::main_page()) {
        const PageCallContext context{&main().listeners, &next_id_, &dialogs_, nullptr};
        main().messages.clear();
        take_page_call(message, caller, context, ui_, reply_to_document(&core_, main()));
        return main().messages;
    }

    UiThread ui_{[] {}};  // this thread
    FakeCore core_;
    EchoDialogs dialogs_;
    std::uint64_t next_id_ = 7;
};

TEST_F(PageCalls, EachCallIsAnsweredByItsNumberAndTheShellsOwnCommandsWork) {
    using V = std::vector<std::string>;
    EXPECT_EQ(send(R"({"n":1,"cmd":"plugin:event|listen","args":{"event":"task:update","handler":3}})"),
              V{R"({"n":1,"ok":7})"});
    EXPECT_EQ(send(R"({"n":2,"cmd":"plugin:event|listen","args":{"event":"log","handler":4}})"),
              V{R"({"n":2,"ok":8})"});
    EXPECT_EQ(event_message(main().listeners, "task:update", R"({"id":"t"})"),
              R"({"event":"task:update","listeners":[[3,7]],"payload":{"id":"t"}})");
    EXPECT_EQ(send(R"({"n":3,"cmd":"plugin:event|unlisten","args":{"event":"task:update","eventId":7}})"),
              V{R"({"n":3,"ok":null})"});
    EXPECT_EQ(event_message(main().listeners, "task:update", "{}"), "");
    EXPECT_EQ(send(R"({"n":4,"cmd":"plugin:dialog|message","args":{"message":"hi","buttons":"OkCancel"}})"),
              V{R"({"n":4,"ok":{"buttons":"OkCancel","kind":"info","message":"hi","title":""}})"});
    EXPECT_EQ(
        send(R"({"n":5,"cmd":"plugin:dialog|open","args":{}})"),
        V{R"({"n":5,"err":"invalid args `options` for command `plugin:dialog|open`: command plugin:dialog|open missing required key options"})"});
    // Before setup there is no table; the rule of who may call holds for the shell's own commands.
    EXPECT_EQ(send(R"({"n":6,"cmd":"list_tasks"})"), V{R"({"n":6,"err":"Command list_tasks not found"})"});
    EXPECT_EQ(
        send(R"({"n":7,"cmd":"plugin:event|listen","args":{"event":"log","handler":5}})", Caller::nobody()),
        V{R"({"n":7,"err":"Command plugin:event|listen is not allowed from this page"})"});
    EXPECT_EQ(send(R"({"n":8,"args":{}})"),
              V{R"({"n":8,"err":"invalid request: expected an object with a text \"cmd\""})"});
    // A dialog that lets go of its answer: the page is not left waiting.
    EXPECT_EQ(send(R"({"n":9,"cmd":"plugin:dialog|save","args":{"options":{}}})"),
              V{R"({"n":9,"err":"no answer"})"});
    // Without a number there is nothing to answer.
    for (const char* stray : {R"({"cmd":"list_tasks"})", R"({"n":-1,"cmd":"list_tasks"})", R"({"n":"1"})",
                              "[1]", "not json", R"({"n":1.5,"cmd":"list_tasks"})"}) {
        EXPECT_EQ(send(stray), V{}) << stray;
    }
    EXPECT_EQ(main().listeners.size(), 1u);
}

// An answer that comes later from another thread reaches the page on the UI thread; one for a page
// that was replaced since, or for a window that is gone, is dropped.
TEST_F(PageCalls, ALateAnswerGoesOnlyToTheDocumentThatAsked) {
    dialogs_.hold = true;
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(
            send(R"({"n":)" + std::to_string(n) + R"(,"cmd":"plugin:dialog|open","args":{"options":{}}})")
                .empty());
    ASSERT_EQ(dialogs_.held.size(), 3u);
    std::thread([&] { dialogs_.held[0]("/a"); }).join();
    EXPECT_TRUE(main().messages.empty());
    ui_.run_pending();
    EXPECT_EQ(main().messages, std::vector<std::string>{R"({"n":1,"ok":"/a"})"});

    ++main().document;  // the page was replaced
    dialogs_.held[1]("/b");
    ui_.run_pending();
    EXPECT_EQ(main().messages.size(), 1u);
    core_.windows.erase("main");
    dialogs_.held[2]("/c");
    ui_.run_pending();
    EXPECT_TRUE(core_.windows["other"]->messages.empty());
}

// Events go to the listeners of the program's own page only.
TEST_F(PageCalls, EventsReachTheListenersOfTheMainPage) {
    main().listeners = {{"task:update", 1, 10}, {"log", 2, 11}, {"task:update", 3, 12}};
    core_.windows["other"]->listeners = {{"task:update", 4, 13}};
    deliver_event(&core_, "task:update", "{}");
    deliver_event(&core_, "monitor:list", "[]");
    EXPECT_EQ(main().messages, std::vector<std::string>{
                                   R"({"event":"task:update","listeners":[[10,1],[12,3]],"payload":{}})"});
    EXPECT_TRUE(core_.windows["other"]->messages.empty());
}

}  // namespace
}  // namespace lumivex
