// What one room check learns about a room, read from the room-entry API's JSON answer: who and
// what it is, whether it is live, and its stream addresses best quality first.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"

namespace lumivex {

// One stream address of a room.
struct StreamQuality {
    // The answer's quality key ("origin", "FULL_HD1", "hd", ...), "hls" for the lone HLS address.
    std::string key;
    std::string label;  // Chinese label for display
    std::string kind;   // "flv" or "hls"
    std::string url;    // begins with "http", no white space around it

    bool operator==(const StreamQuality&) const = default;
};

struct RoomInfo {
    std::string webRid;
    std::string roomId;
    bool isLive = false;
    std::string statusText;
    std::string title;
    std::string nickname;
    std::string avatar;
    std::string cover;
    std::string userCount;
    std::vector<StreamQuality> qualities;
    bool hasStream = false;
    std::string debug;  // the first 1200 characters of the answer's body

    bool operator==(const RoomInfo&) const = default;
};

// Builds the record from the parsed answer; whatever is missing stays empty. Never fails.
RoomInfo parse_room_info(const Json& answer, std::string_view web_rid, std::string_view body);

// The text at a JSON pointer: a string as it is, a boolean as "true"/"false", a number as the
// JSON writer prints it; empty for null, arrays, objects and pointers that lead nowhere.
std::string json_text_at(const Json& value, std::string_view pointer);

std::string quality_label(std::string_view key);
int quality_rank(std::string_view key);

// Appends one entry when the trimmed address begins with "http" and is not taken yet.
void push_stream(std::vector<StreamQuality>& list, std::set<std::string>& taken, std::string_view key,
                 std::string_view label, std::string_view kind, std::string_view url);

// The record as a command's whole result: members in declaration order.
std::string room_info_json(const RoomInfo& room);
// The record as a value inside a JSON value built on the fly (its members end up sorted by key).
Json room_info_value(const RoomInfo& room);

}  // namespace lumivex
