// Choosing the one stream address to record from a room's list (best first) for a requested
// quality: one of the page's choices "origin", "hd", "sd", "smooth", a list entry's own key, or
// anything else (the default preference).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "douyin/room_info.hpp"

namespace lumivex {

// An entry of the list; none only when the list is empty.
std::optional<StreamQuality> pick_stream(const std::vector<StreamQuality>& list, std::string_view quality);

}  // namespace lumivex
