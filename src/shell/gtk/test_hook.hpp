// A driver for tests, chosen by LUMIVEX_TEST_HOOK=1: JSON lines on standard input act on the
// windows, and the answers and window events come back as JSON lines on standard output.
//
// In:  {"id":N,"eval":"<body of an async function>","window":"main"}  runs it in the page's main
//      frame and answers its awaited value ({"id":N,"ok":value} or {"id":N,"err":"text"});
//      {"id":N,"build":{"label","url","title","width","height","visible","init_script"}}  a window
//      on an external address, as the core would build one;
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

#include "json/json_doc.hpp"

namespace lumivex {

struct GtkShellCore;
struct WebWindow;

class TestHook {
public:
    // The hook when LUMIVEX_TEST_HOOK is "1", else null. Starts reading standard input.
    static std::unique_ptr<TestHook> from_env(GtkShellCore& core);
    explicit TestHook(GtkShellCore& core) : core_(core) {}

    void page_loaded(const WebWindow& w);
    // In place of the system's browser.
    void opened(const WebWindow& w, const char* uri);
    void window_destroyed(const std::string& label);
    void exiting(int code);

private:
    void handle(const std::string& line);
    // Takes a "task" request off the UI thread; false for any other line.
    bool handle_as_task(const std::string& line);
    void write(const Json& line);
    void answer(const Json& id, const Result<Json>& r);

    GtkShellCore& core_;
    std::mutex out_mu_;
};

}  // namespace lumivex
