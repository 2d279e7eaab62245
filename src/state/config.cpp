#include "state/config.hpp"

#include <array>

#include "json/json_writer.hpp"
#include "json/record_reader.hpp"
#include "state/paths.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

const std::array<FieldRule<Config>, 15> kConfigFields = {{
    {"cookie", &Config::cookie},
    {"cookieSavedAt", &Config::cookieSavedAt},
    {"outDir", &Config::outDir},
    {"ffmpegPath", &Config::ffmpegPath},
    {"segmentMinutes", &Config::segmentMinutes},
    {"container", &Config::container},
    {"autoRemuxMp4", &Config::autoRemuxMp4},
    {"deleteSrc", &Config::deleteSrc},
    {"quality", &Config::quality},
    {"monitorInterval", &Config::monitorInterval},
    {"autoRecord", &Config::autoRecord},
    {"reconnect", &Config::reconnect},
    {"splitByProduct", &Config::splitByProduct},
    {"productOnly", &Config::productOnly},
    {"userAgent", &Config::userAgent},
}};

void write_config(JsonWriter& w, const Config& c) {
    w.begin_object()
        .field("cookie", c.cookie)
        .field("cookieSavedAt", c.cookieSavedAt)
        .field("outDir", c.outDir)
        .field("ffmpegPath", c.ffmpegPath)
        .field("segmentMinutes", c.segmentMinutes)
        .field("container", c.container)
        .field("autoRemuxMp4", c.autoRemuxMp4)
        .field("deleteSrc", c.deleteSrc)
        .field("quality", c.quality)
        .field("monitorInterval", c.monitorInterval)
        .field("autoRecord", c.autoRecord)
        .field("reconnect", c.reconnect)
        .field("splitByProduct", c.splitByProduct)
        .field("productOnly", c.productOnly)
        .field("userAgent", c.userAgent)
        .end_object();
}

// Whether the trimmed output folder, less its trailing separators, ends in the old folder name.
bool names_old_folder(std::string_view trimmed) {
    std::string_view t = trimmed;
    while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.remove_suffix(1);
    return t.ends_with("Lumivex");
}

}  // namespace

Result<Config> read_config(const JsonRef& ref) {
    return read_record<Config>(ref, kConfigFields, "Config", Config{});
}

Result<Config> parse_config_text(std::string_view text) {
    auto doc = parse_json_doc(text);
    if (!doc) return err(doc.error());
    return read_config(JsonRef{doc->value, &*doc, ""});
}

void repair_loaded_config(Config& c) {
    const std::string_view out = trim(c.outDir);
    if (out.empty() || names_old_folder(out)) c.outDir = default_out_dir();
    if (trim(c.userAgent).empty()) c.userAgent = std::string(kDefaultUserAgent);
    if (trim(c.container).empty()) c.container = "ts";
}

std::string config_to_pretty_json(const Config& config) {
    JsonWriter w(true);
    write_config(w, config);
    return w.take();
}

std::string serialize_config(const Config& config) {
    JsonWriter w;
    write_config(w, config);
    return w.take();
}

}  // namespace lumivex
