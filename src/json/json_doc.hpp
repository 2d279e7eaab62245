// Parsing JSON text into a value while remembering every object key that stood twice, so that
// record readers can reject a duplicated field even when the record sits deep inside a call's
// arguments. Objects keep their members sorted by key, the order in which they are visited.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace lumivex {

using Json = nlohmann::json;

struct JsonDoc {
    Json value;
    // JSON pointers ("/cfg/outDir") of the keys that were given more than once; the last value won.
    std::vector<std::string> duplicates;

    bool is_duplicate(std::string_view pointer) const;
};

// Parses one whole JSON text: only space, tab, CR and LF around the value; a byte-order mark,
// an empty text or trailing characters are rejected with the reader's description.
Result<JsonDoc> parse_json_doc(std::string_view text);

// A view of one value inside a parsed document, with its JSON pointer.
struct JsonRef {
    const Json& value;
    const JsonDoc* doc;  // may be null: then no duplicate information is known
    std::string pointer;

    JsonRef child(std::string_view key) const;
    JsonRef element(std::size_t index) const;
    bool key_is_duplicate(std::string_view key) const;
};

// "/" + the key with '~' and '/' escaped, as a JSON pointer component.
std::string pointer_component(std::string_view key);

// The reader's description of a value in mismatch texts: string "x", integer `5`, null, map...
std::string describe_json(const Json& v);

// The text of a parse failure without the library's bracketed prefix.
std::string json_error_text(const std::exception& e);

}  // namespace lumivex

namespace lumivex {

// Compact JSON text of a value (objects with sorted keys), non-ASCII as UTF-8; invalid UTF-8 in
// a string becomes U+FFFD.
std::string dump_json(const Json& v);

}  // namespace lumivex
