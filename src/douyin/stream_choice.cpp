#include "douyin/stream_choice.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::array<std::string_view, 5> kOrigin = {"origin", "uhd", "FULL_HD1", "hd", "HD1"};
constexpr std::array<std::string_view, 4> kHd = {"hd", "HD1", "uhd", "origin"};
constexpr std::array<std::string_view, 4> kSd = {"sd", "SD1", "md", "hd"};
constexpr std::array<std::string_view, 4> kSmooth = {"ld", "SD2", "sd", "SD1"};
constexpr std::array<std::string_view, 4> kDefault = {"origin", "uhd", "FULL_HD1", "hd"};

// The keys to look for, best first, for a request compared exactly.
std::span<const std::string_view> preferences(std::string_view request) {
    if (request == "origin") return kOrigin;
    if (request == "hd") return kHd;
    if (request == "sd") return kSd;
    if (request == "smooth") return kSmooth;
    return kDefault;
}

}  // namespace

std::optional<StreamQuality> pick_stream(const std::vector<StreamQuality>& all, std::string_view quality,
                                         std::string_view kind) {
    // The entries of the requested kind first, each part in list order.
    std::vector<StreamQuality> list = all;
    if (const std::string_view wanted_kind = trim(kind); !wanted_kind.empty()) {
        std::stable_partition(list.begin(), list.end(), [&](const StreamQuality& q) {
            return equals_ignoring_ascii_case(q.kind, wanted_kind);
        });
    }
    const auto first = [&list](auto&& matches) -> std::optional<StreamQuality> {
        const auto it = std::find_if(list.begin(), list.end(), matches);
        if (it == list.end()) return std::nullopt;
        return *it;
    };
    const std::string_view wanted = trim(quality);
    if (!wanted.empty()) {
        if (auto hit =
                first([&](const StreamQuality& q) { return equals_ignoring_ascii_case(q.key, wanted); })) {
            return hit;
        }
    }
    const auto prefs = preferences(wanted);
    for (std::string_view pref : prefs) {
        if (auto hit =
                first([&](const StreamQuality& q) { return equals_ignoring_ascii_case(q.key, pref); })) {
            return hit;
        }
    }
    for (std::string_view pref : prefs) {
        const std::string needle = lower_for_ascii_match(pref);
        if (auto hit = first([&](const StreamQuality& q) {
                return lower_for_ascii_match(q.key).find(needle) != std::string::npos;
            })) {
            return hit;
        }
    }
    if (list.empty()) return std::nullopt;
    return list.front();
}

}  // namespace lumivex
