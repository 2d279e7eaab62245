#include "shell/headless/headless_shell.hpp"

#include "json/json_writer.hpp"
#include "platform/standard_streams.hpp"

namespace lumivex {

namespace {

// The id to echo: a number or a text as given, anything else null. Echoing only flat values keeps
// the answer's size and the writer's depth bounded whatever the line held.
std::string id_of(const Json& line) {
    const auto it = line.find("id");
    if (it == line.end() || !(it->is_number() || it->is_string())) return "null";
    return dump_json(*it);
}

}  // namespace

void HeadlessShell::write_line(const std::string& line) {
    std::lock_guard lock(mu_);
    platform::write_text(out_, line + '\n');
}

bool HeadlessShell::emit(std::string_view event, std::string_view payload_json) {
    std::string line = "{\"event\":";
    append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += '}';
    write_line(line);
    return true;
}

void HeadlessShell::answer(std::string_view id_json, const CommandAnswer& answer) {
    std::string line = "{\"id\":";
    line += id_json;
    if (answer.ok) {
        line += ",\"ok\":";
        line += answer.value;
    } else {
        line += ",\"err\":";
        append_json_string(line, answer.value);
    }
    line += '}';
    write_line(line);
}

void HeadlessShell::handle_line(std::string_view line, const CommandTable& table) {
    // Every line gets exactly one answer, a blank one included.
    auto doc = parse_json_doc(line);
    if (!doc) {
        answer("null", CommandAnswer::failure(invalid_request_text(doc.error())));
        return;
    }
    auto call = CommandTable::read_request(*doc);
    if (!call) {
        answer("null", CommandAnswer::failure(call.error()));
        return;
    }
    call->caller = Caller::main_page();  // whoever writes the input is the program's own user
    call->answer = [this, id = id_of(doc->value)](CommandAnswer a) { answer(id, a); };
    table.invoke(std::move(*call));
}

}  // namespace lumivex
