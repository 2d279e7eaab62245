// A page's call as every desktop shell takes it, whatever carried it: the caller named from the
// window and the address its page really shows, the command table's access rule, the shell's own
// "plugin:" commands (event listeners, dialogs), every other name to the command table; and the
// events to the pages that listen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "json/json_doc.hpp"
#include "shell/desktop/dialog_options.hpp"

namespace lumivex {

// A listener of one event that a page registered with "plugin:event|listen".
struct PageListener {
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;  // the page's callback id
};

// Who a window's page speaks for, as refused_call takes it: the main window while it shows the
// program's own page, a product-scan window while it shows the live site itself (not a page it was
// led to), anybody else nobody. `page_origin` is the origin of the document the window shows now,
// as it was committed; `app_origin` that of the program's own pages.
std::string page_caller(std::string_view label, bool app_page, std::string_view page_origin,
                        std::string_view app_origin);

// What a call may change of the window it came from, and where it goes on.
struct PageCallContext {
    std::vector<PageListener>* listeners;  // the window's, for the document shown now
    std::uint64_t* next_event_id;          // shared by every window of the shell
    Dialogs* dialogs;
    std::shared_ptr<const CommandTable> commands;  // null until setup has built it
};

// Handles one request {"cmd": name, "args": {...}} from a page whose caller is given. `answer` is
// called exactly once, maybe later and from another thread; nothing is thrown.
void dispatch_page_call(JsonDoc& request, const std::string& caller, const PageCallContext& context,
                        const std::function<void(CommandAnswer)>& answer);

// The answer's envelope as the bridge script unpacks it: {"ok": value} or {"err": "text"}.
std::string answer_envelope(const CommandAnswer& answer);

// "[handler,id],..." of the listeners of that event; empty when none listens.
std::string event_targets(const std::vector<PageListener>& listeners, std::string_view event);

}  // namespace lumivex
