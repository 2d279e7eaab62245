#include "shell_api/shell.hpp"

#include <fmt/format.h>

namespace lumivex {

std::string no_windows_text() { return "this shell has no windows"; }

namespace {

Error no_window(std::string_view label) { return err(fmt::format("no window labelled {}", label)); }

}  // namespace

Status Shell::build_window(const WindowSpec&) { return err(no_windows_text()); }
bool Shell::has_window(std::string_view) { return false; }
std::vector<std::string> Shell::window_labels() { return {}; }
Status Shell::close_window(std::string_view label) { return no_window(label); }
Status Shell::show_window(std::string_view label) { return no_window(label); }
Status Shell::unminimize_window(std::string_view label) { return no_window(label); }
Status Shell::focus_window(std::string_view label) { return no_window(label); }
Status Shell::eval_script(std::string_view label, std::string_view) { return no_window(label); }
Result<PageAddress> Shell::window_address(std::string_view label) { return no_window(label); }
Result<std::vector<WebCookie>> Shell::window_cookies(std::string_view label, std::string_view) {
    return no_window(label);
}
void Shell::request_exit(int) {}

}  // namespace lumivex
