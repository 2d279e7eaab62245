#include "ffmpeg/mp4_check.hpp"

#include <array>
#include <cstdint>
#include <fstream>

namespace lumivex {

namespace {

std::uint64_t big_endian(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

bool mp4_is_whole(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(file, ec);
    if (ec) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::uint64_t pos = 0;
    bool index = false;
    while (pos < length) {
        // A box: a 32-bit size and a four-letter type; size 1 means a 64-bit size follows, 0 that
        // the box runs to the end of the file.
        std::array<unsigned char, 16> head{};
        const std::uint64_t room = length - pos;
        if (room < 8) return false;
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(head.data()), room >= 16 ? 16 : 8)) return false;
        std::uint64_t size = big_endian(head.data(), 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (room < 16) return false;
            size = big_endian(head.data() + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = room;
        }
        if (size < header || size > room) return false;
        if (head[4] == 'm' && head[5] == 'o' && head[6] == 'o' && head[7] == 'v') index = true;
        pos += size;
    }
    return index;
}

}  // namespace lumivex
