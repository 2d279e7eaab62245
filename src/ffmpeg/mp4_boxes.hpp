// Reading the boxes an MP4 file is made of: the top-level ones of a file from their headers
// alone, and the boxes inside one that is held in memory.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

struct Mp4Box {
    std::string type;          // four characters
    std::uint64_t offset = 0;  // where the box starts
    std::uint64_t size = 0;    // as its header says, header included (0 in the header: to the end)
    std::uint32_t header = 0;  // 8, or 16 with a 64-bit size
    bool whole = false;        // the file (or buffer) holds all of it
    std::uint64_t end() const { return offset + size; }
};

// The boxes that follow one another from `offset` up to `length`: the whole ones, then the one
// that runs past `length` when there is one (its header cut too: `header` 0), and nothing after.
std::vector<Mp4Box> read_boxes(std::istream& in, std::uint64_t offset, std::uint64_t length);

// The same over bytes in memory, for the boxes inside a box.
std::vector<Mp4Box> read_boxes(std::string_view bytes, std::uint64_t offset, std::uint64_t length);

// The first whole box of that type among `boxes`.
std::optional<Mp4Box> find_box(const std::vector<Mp4Box>& boxes, std::string_view type);

// Big-endian numbers of `n` bytes, read and written at `at`.
std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t n);
void write_be(std::string& bytes, std::size_t at, std::size_t n, std::uint64_t value);

}  // namespace lumivex
