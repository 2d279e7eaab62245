#include "ffmpeg/ffmpeg_failure.hpp"

#include <fmt/format.h>

#include "ffmpeg/ffmpeg_texts.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

std::optional<std::string> line_reason(std::string_view line) {
    const auto colon = line.rfind(": ");
    if (colon == std::string_view::npos || trim(line.substr(colon + 2)).empty()) return std::nullopt;
    return std::string(trim(line.substr(colon + 2)));
}

std::string exit_code_text(int exit_code) {
    return fmt::format(fmt::runtime(texts::kFfmpegExitCode), exit_code);
}

}  // namespace

std::string failure_text(const ErrorTail& errors, int exit_code) {
    std::string text = errors.joined();
    if (!trim(text).empty()) return text;
    return exit_code_text(exit_code);
}

std::optional<std::string> failure_reason(const ErrorTail& errors) {
    const std::string text = errors.joined();
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto lf = rest.rfind('\n');
        const std::string_view line = lf == std::string_view::npos ? rest : rest.substr(lf + 1);
        if (auto reason = line_reason(line)) return reason;
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(0, lf);
    }
    return errors.last_line();
}

std::string failure_reason(const ErrorTail& errors, int exit_code) {
    return failure_reason(errors).value_or(exit_code_text(exit_code));
}

}  // namespace lumivex
