/*
 * Builds a product's info record (id, title, capture time and, when given, its raw data) as
 * indented JSON and writes it as "<stem>.json" in an output folder, answering the written path.
 * Raw text is embedded as parsed JSON when it parses and is shallow enough for the recursive
 * writer, else kept whole as a "rawText" string. The folder is made before the file is replaced,
 * and either failure becomes the error text.
 */
#include "detail/product_info.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ffmpeg/tool_lookup.hpp"
#include "json/json_doc.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "recorder/record_texts.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

// The writer recurses once per level; data nested deeper than this is kept as text.
constexpr std::size_t kMaxRawDepth = 256;

// An explicit stack rather than recursion, so measuring cannot overflow on deep input; it stops
// once the depth passes the limit, as the exact value no longer matters. Example: {"a":[1]} has
// depth 3 (object 1, array 2, number 3).
std::size_t json_depth(const Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> todo{{&root, 1}};
    while (!todo.empty()) {
        const auto [v, depth] = todo.back();
        todo.pop_back();
        if (depth > deepest) deepest = depth;
        if (deepest > kMaxRawDepth) break;
        if (v->is_structured()) {
            for (const Json& child : *v) todo.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

Json raw_value(std::string_view raw) {
    // A parse failure and a depth over 256 both take the text fallback.
    if (auto doc = parse_json_doc(raw); doc && json_depth(doc->value) <= kMaxRawDepth) {
        return std::move(doc->value);
    }
    // Example: raw "not json" becomes {"rawText":"not json"}.
    return Json{{"rawText", std::string(raw)}};
}

}  // namespace

std::string product_info_text(std::string_view id, std::string_view title, std::string_view captured_at,
                              const std::optional<std::string>& raw) {
    Json info = Json::object();
    info["id"] = std::string(id);
    info["title"] = std::string(title);
    info["capturedAt"] = std::string(captured_at);
    // A missing or whitespace-only raw leaves out the "raw" key entirely.
    if (raw && !trim(*raw).empty()) info["raw"] = raw_value(*raw);
    // Two-space indent; the replace handler substitutes invalid UTF-8 in strings instead of
    // throwing.
    return info.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> write_product_info(const std::filesystem::path& out_dir, std::string_view stem,
                                       std::string_view id, std::string_view title,
                                       const std::optional<std::string>& raw) {
    if (const std::error_code ec = platform::make_folders(out_dir))
        return err(fmt::format(fmt::runtime(texts::kInfoDirFailed), platform::os_error_text(ec)));
    // The stem is taken as UTF-8 and converted to a path, with ".json" added.
    const std::filesystem::path path = out_dir / path_from_utf8(fmt::format("{}.json", stem));
    const Status written =
        replace_file(path, product_info_text(id, title, now_text(), raw), file_modes::kReadableByAll);
    if (!written) return err(fmt::format(fmt::runtime(texts::kInfoWriteFailed), written.error()));
    // On success the answer is the file's path as text.
    return platform::path_text(path);
}

}  // namespace lumivex
