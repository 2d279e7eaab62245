#include "ffmpeg/mp4_check.hpp"

#include <fstream>

#include "ffmpeg/ffmpeg_run.hpp"
#include "ffmpeg/mp4_boxes.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

bool mp4_family(const std::filesystem::path& file) {
    const std::string ext = lower_for_ascii_match(platform::path_text(file.extension()));
    return ext == ".mp4" || ext == ".m4a" || ext == ".m4v" || ext == ".mov";
}

}  // namespace

bool mp4_is_whole(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(file, ec);
    if (ec) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<Mp4Box> boxes = read_boxes(in, 0, length);
    return !boxes.empty() && boxes.back().whole && find_box(boxes, "moov").has_value();
}

bool output_is_finished(const std::filesystem::path& output, const ErrorTail& errors) {
    std::error_code ec;
    if (mp4_family(output) && !std::filesystem::is_directory(output, ec)) return mp4_is_whole(output);
    const std::string text = errors.joined();
    return text.find("Error writing trailer") == std::string::npos &&
           text.find("Error closing file") == std::string::npos;
}

}  // namespace lumivex
