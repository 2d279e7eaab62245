// How a recording names its files: safe name parts, the per-segment base name (ordinary or per
// product), the search for a name the folder does not use yet, and the segment's two paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"
#include "product/product_state.hpp"

namespace lumivex {

// Characters Windows forbids and control characters become "_", white space and dots go from
// both ends, runs of spaces shrink to one, and the text is cut to `max` characters. May be empty.
std::string clean_name_part(std::string_view text, std::size_t max);

// clean_name_part, with "live" for an empty result; a Windows device name (CON, NUL, COM1, ...)
// gets "_" after it.
std::string clean_file_name(std::string_view text, std::size_t max);

// `name` with "_" put after its part before the first dot when that part is a Windows device name.
std::string avoid_device_name(std::string name);

// "<id>|<title>" of a product, empty for none.
std::string product_key(const std::optional<CurrentProduct>& product);

// "<id>----<title>" from the cleaned parts (either alone when the other is empty), or "未识别商品".
std::string product_label(std::string_view id, std::string_view title);

// What a recording remembers between segments to name them.
struct NamingState {
    std::string last_product_key;
    std::uint32_t product_run = 0;
    std::set<std::string> info_written;  // stems whose side file has been tried
};

// The base name of a segment, advancing the product run. `timestamp` is file_timestamp().
std::string segment_base_name(NamingState& naming, std::string_view name, bool product_mode,
                              std::uint32_t segment_number, const std::optional<CurrentProduct>& product,
                              std::string_view timestamp);

// A name taken for a segment, and the identity of the file made under it: none when it could not
// be made (a full disk, a missing folder), for ffmpeg to make or to say why not.
struct TakenStem {
    std::string stem;
    std::optional<platform::FileIdentity> made;
};

// Chooses a segment's name and takes it: the first of base, base_2, base_3, ... for which no entry
// "<candidate>.<ext>" exists in the folder for ext in ts, mp4, flv, mkv and the container.
// "<stem>.<container>" is made at once (empty), so that no other recording, of this program or
// another, takes the name before ffmpeg writes it; a name whose file could not be made is held in
// memory instead, until release_stem. An empty file that has not changed for minutes (left by a
// run that ended before its ffmpeg wrote anything) does not take a name: it is removed.
TakenStem take_stem(const std::filesystem::path& dir, std::string_view base, std::string_view container);

// Gives back a name held in memory, so that a later segment may use it again.
void release_stem(const std::filesystem::path& dir, std::string_view stem);

struct SegmentPaths {
    std::filesystem::path out_path;    // what ffmpeg writes: <stem>.<container>
    std::filesystem::path final_path;  // <stem>.mp4 with remux on, else out_path
};
SegmentPaths segment_paths(const std::filesystem::path& dir, std::string_view stem,
                           std::string_view container, bool remux);

}  // namespace lumivex
