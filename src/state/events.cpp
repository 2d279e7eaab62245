#include "state/events.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "json/json_writer.hpp"
#include "shell/shell.hpp"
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

void write_agent_log(std::string_view msg) {
    std::string line = "[" + now_text() + "] ";
    line.append(msg);
    line += '\n';
    const int fd = ::open(agent_log_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write call, so that lines from different tasks never interleave.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace lumivex
