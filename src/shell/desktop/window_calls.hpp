// The Shell interface's window calls as every desktop backend carries them out: on its UI thread,
// waited for by the task that asks (bounded by window_timeout), given the backend's core with its
// `ui`, its `windows` by label and `find`.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop/ui_thread.hpp"
#include "util/result.hpp"

namespace lumivex {

inline Error no_window(std::string_view label) { return err(fmt::format("no window labelled {}", label)); }

template <class Core>
bool has_window_on_ui(Core* c, std::string_view label) {
    const Result<bool> r = c->ui.template call<bool>(
        [c, label = std::string(label)]() -> Result<bool> { return c->find(label) != nullptr; });
    return r && *r;
}

template <class Core>
std::vector<std::string> window_labels_on_ui(Core* c) {
    auto r = c->ui.template call<std::vector<std::string>>([c]() -> Result<std::vector<std::string>> {
        std::vector<std::string> labels;
        for (const auto& [label, w] : c->windows) labels.push_back(label);
        return labels;
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

// One operation on a window that answers at once: `op(core, window)`.
template <class Core, class Op>
Status window_op(Core* c, std::string_view label, Op op) {
    const Result<bool> r =
        c->ui.template call<bool>([c, label = std::string(label), op = std::move(op)]() -> Result<bool> {
            auto* w = c->find(label);
            if (w == nullptr) return no_window(label);
            if (Status s = op(c, *w); !s) return err(s.error());
            return true;
        });
    if (!r) return err(r.error());
    return {};
}

// Asks a window to close; a close whose answer timed out still happens once the UI thread is free:
// the caller has let go of the window, and nobody else would close it.
template <class Core>
Status close_on_ui(Core* c, std::string_view label) {
    Status closed = window_op(c, label, [](Core* c, auto& w) { return c->close(w.label); });
    if (!closed) {
        c->ui.post([c, label = std::string(label)] {
            if (c->find(label) != nullptr) (void)c->close(label);
        });
    }
    return closed;
}

// Posts an event for the pages; false once the shell has stopped.
template <class Core>
bool emit_on_ui(Core* c, std::string_view event, std::string_view payload_json) {
    if (c->ui.stopped()) return false;
    if (c->ui.is_current()) {
        c->deliver(event, payload_json);
    } else {
        c->ui.post([c, event = std::string(event), payload = std::string(payload_json)] {
            c->deliver(event, payload);
        });
    }
    return true;
}

}  // namespace lumivex
