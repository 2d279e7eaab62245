#include "ffmpeg/flv_mend.hpp"

#include <array>
#include <cstdint>
#include <fstream>

#include "ffmpeg/mp4_boxes.hpp"

namespace lumivex {

namespace fs = std::filesystem;

FlvMend mend_cut_flv(const fs::path& file) {
    std::error_code ec;
    const std::uint64_t length = fs::file_size(file, ec);
    if (ec) return FlvMend::unplayable;
    std::ifstream in(file, std::ios::binary);
    std::array<char, 11> head{};
    // "FLV", version, flags, the header's length; then each tag's previous-tag size, its 11-byte
    // header (type, data length, time) and its data.
    if (!in.read(head.data(), 9) || std::string_view(head.data(), 3) != "FLV") return FlvMend::unplayable;
    std::uint64_t pos = read_be(std::string_view(head.data(), 9), 5, 4) + 4;
    std::uint64_t tags = 0;
    while (pos + 11 <= length) {
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(head.data(), 11)) break;
        const std::uint64_t end = pos + 11 + read_be(std::string_view(head.data(), 11), 1, 3) + 4;
        if (end > length) break;
        pos = end;
        ++tags;
    }
    if (tags == 0) return FlvMend::unplayable;
    if (pos == length) return FlvMend::whole;
    in.close();
    fs::resize_file(file, pos, ec);
    return ec ? FlvMend::unplayable : FlvMend::mended;
}

}  // namespace lumivex
