// The argument record of start_record, read by the strict record reader (object by key, or an
// array of up to eleven values by position).
#pragma once

#include <cstdint>
#include <string>

#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

struct RecordOptions {
    std::string input;      // room link, short link or room number
    std::string streamUrl;  // an FLV or HLS address to record directly
    std::string quality = "origin";
    std::uint64_t segmentMinutes = 0;  // 0: the setting
    std::string container;             // blank: the setting
    std::string outDir;                // blank: the setting
    bool rotate = true;
    bool reconnect = true;
    bool splitByProduct = false;
    bool productOnly = false;
    std::string kind;  // "flv" or "hls": the line chosen along with `quality`; blank: either
};

Result<RecordOptions> read_record_options(const JsonRef& ref);

}  // namespace lumivex
