// A driver for tests of the desktop program, chosen by LUMIVEX_TEST_HOOK=1: JSON lines on standard input act
// on the windows, and the answers and window events come back as JSON lines on standard output.
//
// In:  {"id":N,"eval":"<body of an async function>","window":"main"}  runs it in the page's main
//      frame and answers its awaited value ({"id":N,"ok":value} or {"id":N,"err":"text"});
//      {"id":N,"build":{"label","url","title","width","height","visible","init_script","room"}}  a
//      window on an external address, as the core would build one: with "room", that room's
//      product-scan window, else a page on the web as the login window is;
//      {"id":N,"close":"<label>"}  the user's close button;
//      {"id":N,"info":"<label>"}   title, inner size, minimum size, position, visibility, address;
//      {"id":N,"resize":"<label>","width":W,"height":H}  as the user would drag it;
//      {"id":N,"labels":null}      the open windows;
//      {"id":N,"snapshot":"<label>","path":"<file.png>"}  a picture of the page;
//      {"id":N,"hold":MS}          keeps the UI thread busy for MS milliseconds;
//      {"id":N,"dialogs":null}     the open message dialogs, [{"text","buttons":[label..]}];
//      {"id":N,"press":"<label>"}  clicks that button of an open message dialog;
//      {"id":N,"click":"<label>","x":X,"y":Y}  a left click of the mouse at that point of the page;
//      {"id":N,"task":{"build":{..}}} or {"id":N,"task":{"eval":"<script>","window":label}}  the
//      window build or script run of a task of the program, which waits for the UI thread.
// Out, besides the answers: {"event":"load","window":label,"uri":address} when a page has loaded,
//      {"event":"open","window":label,"uri":address} for an address given to the system's browser,
//      {"event":"closed","window":label} when a window is gone, {"event":"exit","code":N}.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"
#include "shell_api/shell.hpp"

namespace lumivex {

class UiThread;

// The protocol's framing, its events and its task requests; each backend answers the other
// requests on its own windows.
class TestHook {
public:
    virtual ~TestHook() = default;

    // Whether LUMIVEX_TEST_HOOK is "1".
    static bool enabled();
    // Starts reading standard input, for as long as the process lives: a task request goes to a
    // thread of its own, any other request to handle() on the UI thread.
    void start(UiThread& ui);

    void page_loaded(std::string_view label, std::string_view uri);
    // In place of the system's browser.
    void opened(std::string_view label, std::string_view uri);
    void window_destroyed(const std::string& label);
    void exiting(int code);

protected:
    // On the UI thread, a request that is neither a task nor one the protocol answers itself
    // ("labels", "hold", "close"); false when the backend does not know it.
    virtual bool handle_request(const Json& req, const Json& id) = 0;
    // The open windows' labels; a user's close of a window, false when there is none.
    virtual std::vector<std::string> labels() = 0;
    virtual bool user_close(const std::string& label) = 0;
    // The window build and the script run of a task of the program, which waits for the UI thread.
    virtual Status build_from_task(const WindowSpec& spec) = 0;
    virtual Status eval_from_task(std::string_view label, std::string_view script) = 0;

    // The window a "build" request describes.
    static WindowSpec window_spec(const Json& build);
    void write(const Json& line);
    void answer(const Json& id, const Result<Json>& r);

private:
    // On the UI thread: one line that is not a task.
    void handle(const std::string& line);
    // Takes a "task" request off the UI thread; false for any other line.
    bool handle_as_task(const std::string& line);

    std::mutex out_mu_;
};

// What a backend's hook hands to its shell core as it is: the core keeps its windows by label
// (`windows`, `find`), closes one as its user would (`user_close`), runs a task's build and
// script on its UI thread (`build_from_task`, `eval_from_task`) and has that thread (`ui`).
template <class Core>
class CoreTestHook : public TestHook {
public:
    explicit CoreTestHook(Core& core) : core_(core) {}

protected:
    // The hook of type Hook when LUMIVEX_TEST_HOOK is "1", else null; it starts reading standard
    // input.
    template <class Hook>
    static std::unique_ptr<Hook> started(Core& core) {
        if (!enabled()) return nullptr;
        auto hook = std::make_unique<Hook>(core);
        hook->start(core.ui);
        return hook;
    }

    std::vector<std::string> labels() override {
        std::vector<std::string> out;
        for (const auto& [label, w] : core_.windows) out.push_back(label);
        return out;
    }
    bool user_close(const std::string& label) override {
        if (core_.find(label) == nullptr) return false;
        core_.user_close(label);
        return true;
    }
    Status build_from_task(const WindowSpec& spec) override { return core_.build_from_task(spec); }
    Status eval_from_task(std::string_view label, std::string_view script) override {
        return core_.eval_from_task(label, script);
    }

    Core& core_;
};

}  // namespace lumivex
