// A page's calls and messages as every desktop shell carries them, whatever carries them. A call is
// the text {"n": N, "cmd": name, "args": {...}} the bridge script sends; it goes to the command
// table with the caller named from the window's role and the page it really shows, beside the
// shell's own "plugin:" commands (event listeners, dialogs). Into a page go messages the bridge
// script reads: the answer {"n": N, "ok": value} or {"n": N, "err": "text"} of the call of that
// number, only to the document that asked, and the events
// {"event": name, "listeners": [[handler, id], ...], "payload": value} to the program's own page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "shell/desktop/dialog_options.hpp"
#include "shell/desktop/ui_thread.hpp"
#include "shell_api/window_role.hpp"

namespace lumivex {

// A listener of one event that a page registered with "plugin:event|listen".
struct PageListener {
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;  // the page's callback id
};

// The origins ("scheme://host[:port]") a page's own is told by: the program's pages and the live
// site.
struct PageOrigins {
    std::string app;
    std::string site;
};

// Who a window's page speaks for: the window's role while the document it shows now (`page_origin`,
// taken when it was committed) is the one the role stands for, the program's own page for the main
// page and the live site itself for a product scan (not a page it was led to); nobody otherwise.
Caller page_caller(const WindowRole& role, std::string_view label, std::string_view page_origin,
                   const PageOrigins& origins);

// What a call may change of the window it came from, and where it goes on.
struct PageCallContext {
    std::vector<PageListener>* listeners;  // the window's, for the document shown now
    std::uint64_t* next_event_id;          // shared by every window of the shell
    Dialogs* dialogs;
    std::shared_ptr<const CommandTable> commands;  // null until setup has built it
};

// Takes one message from a page whose caller is given. A message that is no call (no object with a
// whole number "n") gets no answer; every other gets exactly one, maybe later and from another
// thread, which reaches `reply` on the UI thread as the answer's message ("no answer" when the
// call was let go unanswered). Nothing is thrown.
void take_page_call(std::string_view message, const Caller& caller, const PageCallContext& context,
                    UiThread& ui, std::function<void(const std::string&)> reply);

// The event's message for the listeners of that event among `listeners`; empty when none listens.
std::string event_message(const std::vector<PageListener>& listeners, std::string_view event,
                          std::string_view payload_json);

// The way back to the document window `w` shows now: a message given to it reaches that document
// (the backend's put_message), and is dropped once the window shows another one or is gone. The
// backend's core has `find(label)`, and its windows a `label` and a `document` count.
template <class Core, class Window>
std::function<void(const std::string&)> reply_to_document(Core* c, const Window& w) {
    return [c, label = w.label, document = w.document](const std::string& message) {
        auto* now = c->find(label);
        if (now == nullptr || now->document != document) return;
        c->put_message(*now, message);
    };
}

// Delivers an event to the listeners of every window whose page is the program's own (the core's
// caller_of), on the UI thread.
template <class Core>
void deliver_event(Core* c, std::string_view event, std::string_view payload_json) {
    for (auto& [label, w] : c->windows) {
        if (w->listeners.empty() || !c->caller_of(*w).is_main_page()) continue;
        const std::string message = event_message(w->listeners, event, payload_json);
        if (!message.empty()) c->put_message(*w, message);
    }
}

}  // namespace lumivex
