// Choosing the one stream address to record from a room's list (best first) for a requested
// quality: one of the page's choices "origin", "hd", "sd", "smooth", a list entry's own key, or
// anything else (the default preference); and, when the request names one, the kind of the line
// ("flv" or "hls": a room often has both for one quality).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "douyin/room_info.hpp"

namespace lumivex {

// An entry of the list; none only when the list is empty. Wherever the choice falls among several
// entries, one of the requested kind comes first: the quality is kept before the kind.
std::optional<StreamQuality> pick_stream(const std::vector<StreamQuality>& list, std::string_view quality,
                                         std::string_view kind = {});

}  // namespace lumivex
