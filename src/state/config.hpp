// The settings record, its strict reader, the repairs made when it is loaded, and its two JSON
// forms: pretty for config.json, compact for command answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

struct Config {
    std::string cookie;
    std::string cookieSavedAt;
    std::string outDir;
    std::string ffmpegPath;
    std::uint64_t segmentMinutes = 30;
    std::string container = "ts";
    bool autoRemuxMp4 = true;
    bool deleteSrc = true;
    std::string quality = "origin";
    std::uint64_t monitorInterval = 30;
    bool autoRecord = true;
    bool reconnect = true;
    bool splitByProduct = false;
    bool productOnly = false;
    std::string userAgent{kDefaultUserAgent};

    bool operator==(const Config&) const = default;
};

// Reads a settings record (object by key or array by position) from a parsed value.
Result<Config> read_config(const JsonRef& ref);

// Reads the text of config.json: one JSON value and nothing but blanks around it.
Result<Config> parse_config_text(std::string_view text);

// The repairs made to the loaded record (or the defaults): a blank output folder or one that
// names the old "Lumivex" folder becomes the default one; a blank user agent and a blank
// container get their defaults. Nothing else is touched.
void repair_loaded_config(Config& config);

// config.json's form: two-space indent, declaration order, no line feed at the end.
std::string config_to_pretty_json(const Config& config);

// The compact form that commands answer.
std::string serialize_config(const Config& config);

}  // namespace lumivex
