#include "douyin/room_info.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "json/json_writer.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

constexpr std::size_t kDebugChars = 1200;

// Status texts for display.
constexpr std::string_view kLive = "直播中";
constexpr std::string_view kEnded = "已结束";
constexpr std::string_view kNotLive = "未开播";
constexpr std::string_view kHiddenRoom = "直播间未开播或内容不可见";
constexpr std::string_view kViewers = "{} 人观看";
constexpr std::string_view kHlsLabel = "{} · HLS";
constexpr std::int64_t kHiddenRoomCode = 4001038;

struct QualityRow {
    std::string_view key;
    std::string_view label;
    int rank;
};

// Keys are compared exactly: "ORIGIN" is not "origin".
constexpr std::array<QualityRow, 11> kQualities = {{
    {"origin", "原画", 0},
    {"FULL_HD1", "超清/蓝光", 1},
    {"uhd", "超清", 1},
    {"hd", "高清", 2},
    {"HD1", "高清", 2},
    {"md", "标清", 3},
    {"sd", "标清", 4},
    {"SD1", "标清", 4},
    {"ld", "流畅", 5},
    {"SD2", "流畅", 5},
    {"ao", "仅音频", 9},
}};
constexpr QualityRow kOtherQuality = {"", "其他", 6};

const QualityRow& quality_row(std::string_view key) {
    for (const auto& row : kQualities) {
        if (row.key == key) return row;
    }
    return kOtherQuality;
}

// The value a pointer leads to, or null when it leads nowhere (or is not a valid pointer).
const Json* value_at(const Json& value, std::string_view pointer) {
    try {
        const Json::json_pointer p{std::string(pointer)};
        return value.contains(p) ? &value.at(p) : nullptr;
    } catch (const Json::exception&) {
        return nullptr;
    }
}

// "status" as a signed 64-bit integer; anything else counts as 0.
std::int64_t room_status(const Json& room) {
    const Json* status = value_at(room, "/status");
    if (!status) return 0;
    if (status->is_number_integer() && !status->is_number_unsigned()) return status->get<std::int64_t>();
    if (status->is_number_unsigned()) {
        const auto u = status->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(u)
                   : 0;
    }
    return 0;
}

std::string hls_label(std::string_view label) { return fmt::format(fmt::runtime(kHlsLabel), label); }

std::vector<StreamQuality> collect_streams(const Json& room) {
    std::vector<StreamQuality> list;
    std::set<std::string> taken;

    if (const Json* data = value_at(room, "/stream_url/live_core_sdk_data/pull_data/stream_data");
        data && data->is_string()) {
        const Json parsed = Json::parse(data->get_ref<const std::string&>(), nullptr, false);
        const Json* qualities = parsed.is_object() ? value_at(parsed, "/data") : nullptr;
        if (qualities && qualities->is_object()) {
            for (const auto& [key, entry] : qualities->items()) {
                const std::string label = quality_label(key);
                if (const Json* flv = value_at(entry, "/main/flv"); flv && flv->is_string()) {
                    push_stream(list, taken, key, label, "flv", flv->get_ref<const std::string&>());
                }
                if (const Json* hls = value_at(entry, "/main/hls"); hls && hls->is_string()) {
                    push_stream(list, taken, key, hls_label(label), "hls",
                                hls->get_ref<const std::string&>());
                }
            }
        }
    }
    if (const Json* flv = value_at(room, "/stream_url/flv_pull_url"); flv && flv->is_object()) {
        for (const auto& [key, url] : flv->items()) {
            if (url.is_string())
                push_stream(list, taken, key, quality_label(key), "flv", url.get_ref<const std::string&>());
        }
    }
    if (const Json* hls = value_at(room, "/stream_url/hls_pull_url_map"); hls && hls->is_object()) {
        for (const auto& [key, url] : hls->items()) {
            if (url.is_string()) {
                push_stream(list, taken, key, hls_label(quality_label(key)), "hls",
                            url.get_ref<const std::string&>());
            }
        }
    }
    if (const Json* hls = value_at(room, "/stream_url/hls_pull_url"); hls && hls->is_string()) {
        push_stream(list, taken, "hls", "HLS", "hls", hls->get_ref<const std::string&>());
    }
    std::stable_sort(list.begin(), list.end(), [](const StreamQuality& a, const StreamQuality& b) {
        return quality_rank(a.key) < quality_rank(b.key);
    });
    return list;
}

}  // namespace

std::string json_text_at(const Json& value, std::string_view pointer) {
    const Json* v = value_at(value, pointer);
    if (!v) return {};
    switch (v->type()) {
        case Json::value_t::string:
            return v->get<std::string>();
        case Json::value_t::boolean:
            return v->get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return std::to_string(v->get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(v->get<std::uint64_t>());
        case Json::value_t::number_float: {
            std::string out;
            append_json_double(out, v->get<double>());
            return out;
        }
        default:
            return {};
    }
}

std::string quality_label(std::string_view key) { return std::string(quality_row(key).label); }

int quality_rank(std::string_view key) { return quality_row(key).rank; }

void push_stream(std::vector<StreamQuality>& list, std::set<std::string>& taken, std::string_view key,
                 std::string_view label, std::string_view kind, std::string_view url) {
    const std::string_view address = trim(url);
    if (address.size() < 4 || !address.starts_with("http")) return;
    if (!taken.emplace(address).second) return;
    list.push_back(
        StreamQuality{std::string(key), std::string(label), std::string(kind), std::string(address)});
}

RoomInfo parse_room_info(const Json& answer, std::string_view web_rid, std::string_view body) {
    RoomInfo info;
    info.webRid = std::string(web_rid);
    info.debug = std::string(first_chars(body, kDebugChars));

    const Json* code = value_at(answer, "/status_code");
    const bool hidden_room =
        code && code->is_number_integer() && code->get<std::int64_t>() == kHiddenRoomCode;
    const std::string prompts = json_text_at(answer, "/data/prompts");

    const Json* room = value_at(answer, "/data/data/0");
    if (room && room->is_object()) {
        const std::int64_t status = room_status(*room);
        info.roomId = json_text_at(*room, "/id_str");
        info.title = json_text_at(*room, "/title");
        info.nickname = json_text_at(*room, "/owner/nickname");
        info.avatar = json_text_at(*room, "/owner/avatar_thumb/url_list/0");
        info.cover = json_text_at(*room, "/cover/url_list/0");
        if (info.cover.empty()) info.cover = info.avatar;
        if (std::string count = json_text_at(*room, "/stats/total_user_str"); !count.empty()) {
            info.userCount = std::move(count);
        } else if (std::string total = json_text_at(*room, "/stats/total_user"); !total.empty()) {
            info.userCount = fmt::format(fmt::runtime(kViewers), total);
        }
        if (status == 2) {
            info.isLive = true;
            info.statusText = kLive;
            info.qualities = collect_streams(*room);
        } else if (status == 3 || status == 4) {
            info.statusText = kEnded;
        } else {
            info.statusText = prompts.empty() ? std::string(kNotLive) : prompts;
        }
    } else {
        info.statusText = !prompts.empty() ? prompts : std::string(hidden_room ? kHiddenRoom : kNotLive);
        if (const Json* other = value_at(answer, "/data/room")) {
            info.title = json_text_at(*other, "/title");
            info.nickname = json_text_at(*other, "/owner/nickname");
            info.roomId = json_text_at(*other, "/id_str");
        }
    }
    info.hasStream = !info.qualities.empty();
    return info;
}

std::string room_info_json(const RoomInfo& room) {
    JsonWriter w;
    w.reserve(512 + room.debug.size() + room.qualities.size() * 256);
    w.begin_object()
        .field("webRid", room.webRid)
        .field("roomId", room.roomId)
        .field("isLive", room.isLive)
        .field("statusText", room.statusText)
        .field("title", room.title)
        .field("nickname", room.nickname)
        .field("avatar", room.avatar)
        .field("cover", room.cover)
        .field("userCount", room.userCount);
    w.key("qualities").begin_array();
    for (const auto& q : room.qualities) {
        w.begin_object()
            .field("key", q.key)
            .field("label", q.label)
            .field("kind", q.kind)
            .field("url", q.url)
            .end_object();
    }
    w.end_array().field("hasStream", room.hasStream).field("debug", room.debug).end_object();
    return w.take();
}

Json room_info_value(const RoomInfo& room) {
    Json qualities = Json::array();
    for (const auto& q : room.qualities) {
        qualities.push_back(Json{{"key", q.key}, {"label", q.label}, {"kind", q.kind}, {"url", q.url}});
    }
    return Json{{"webRid", room.webRid},       {"roomId", room.roomId},
                {"isLive", room.isLive},       {"statusText", room.statusText},
                {"title", room.title},         {"nickname", room.nickname},
                {"avatar", room.avatar},       {"cover", room.cover},
                {"userCount", room.userCount}, {"qualities", std::move(qualities)},
                {"hasStream", room.hasStream}, {"debug", room.debug}};
}

}  // namespace lumivex
