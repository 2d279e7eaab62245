#include "state/events.hpp"

#include <fmt/format.h>

#include "json/json_writer.hpp"
#include "platform/file_io.hpp"
#include "shell_api/shell.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "util/time_text.hpp"

namespace lumivex {

bool emit_event(AppState& state, std::string_view name, std::string_view payload_json) {
    return state.app->emit(name, payload_json);
}

void emit_log(AppState& state, std::string_view level, std::string_view msg) {
    JsonWriter w;
    w.begin_object().field("level", level).field("msg", msg).field("time", now_text()).end_object();
    emit_event(state, "log", w.text());
}

namespace {

// Control characters written as escapes, so that a logged value holding a line feed (a product
// title from a page) cannot start a line of its own.
void append_escaped(std::string& out, std::string_view msg) {
    for (std::size_t i = 0; i < msg.size(); ++i) {
        const auto c = static_cast<unsigned char>(msg[i]);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < msg.size() && static_cast<unsigned char>(msg[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(msg[i + 1]) <= 0x9F;
        if (c1) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(msg[++i]));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

void write_agent_log(std::string_view msg) {
    std::string line = "[" + now_text() + "] ";
    append_escaped(line, msg);
    line += '\n';
    platform::append_to_file(agent_log_path(), line);
}

}  // namespace lumivex
