#include "ffmpeg/mp4_boxes.hpp"

#include <array>

namespace lumivex {

namespace {

// One box header from its first bytes (at most 16, `room` of them there); the box runs to
// `room` when its size says 0.
Mp4Box box_at(const unsigned char* head, std::size_t got, std::uint64_t offset, std::uint64_t room) {
    Mp4Box box;
    box.offset = offset;
    if (got < 8) return box;
    const std::string_view h(reinterpret_cast<const char*>(head), got);
    box.type.assign(h.substr(4, 4));
    box.size = read_be(h, 0, 4);
    box.header = 8;
    if (box.size == 1) {
        if (got < 16) {
            box.header = 0;
            return box;
        }
        box.size = read_be(h, 8, 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = room;
    }
    // A size smaller than its own header is no box: nothing from here on can be read.
    if (box.size < box.header) {
        box.header = 0;
        return box;
    }
    box.whole = box.size <= room;
    return box;
}

template <class Read>
std::vector<Mp4Box> walk(std::uint64_t offset, std::uint64_t length, Read read) {
    std::vector<Mp4Box> boxes;
    std::uint64_t pos = offset;
    while (pos < length) {
        std::array<unsigned char, 16> head{};
        const std::uint64_t room = length - pos;
        const std::size_t got = read(pos, head.data(), room < 16 ? static_cast<std::size_t>(room) : 16);
        boxes.push_back(box_at(head.data(), got, pos, room));
        if (!boxes.back().whole) break;
        pos = boxes.back().end();
    }
    return boxes;
}

}  // namespace

std::vector<Mp4Box> read_boxes(std::istream& in, std::uint64_t offset, std::uint64_t length) {
    return walk(offset, length, [&in](std::uint64_t pos, unsigned char* out, std::size_t n) -> std::size_t {
        in.clear();
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in.gcount());
    });
}

std::vector<Mp4Box> read_boxes(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
    if (length > bytes.size()) length = bytes.size();
    return walk(offset, length, [bytes](std::uint64_t pos, unsigned char* out, std::size_t n) {
        const std::string_view part = bytes.substr(static_cast<std::size_t>(pos), n);
        for (std::size_t i = 0; i < part.size(); ++i) out[i] = static_cast<unsigned char>(part[i]);
        return part.size();
    });
}

std::optional<Mp4Box> find_box(const std::vector<Mp4Box>& boxes, std::string_view type) {
    for (const Mp4Box& b : boxes) {
        if (b.whole && b.type == type) return b;
    }
    return std::nullopt;
}

std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

void write_be(std::string& bytes, std::size_t at, std::size_t n, std::uint64_t value) {
    for (std::size_t i = n; i-- > 0;) {
        bytes[at + i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

}  // namespace lumivex
