// Parsing JSON text into a value while remembering every object key that stood twice, so that
// record readers can reject a duplicated field even when the record sits deep inside a call's
// arguments. Objects keep their members sorted by key, the order in which they are visited.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace lumivex {

using Json = nlohmann::json;

// The object keys of a parsed text that were given more than once (the last value won), found by
// the JSON pointer of their place ("/cfg/outDir"). They are kept as a tree of the containers that
// hold them, so that what they cost grows with the text, however deep the duplicates stand.
class DuplicateKeys {
public:
    class Recorder;

    bool contains(std::string_view pointer) const;
    // No key stood twice.
    bool empty() const { return tree_ == nullptr; }
    // The keys as seen from the value at `component` (a pointer component, "/args") of the root.
    DuplicateKeys below(std::string_view component) const;

private:
    struct Tree;
    std::shared_ptr<const Tree> tree_;
    std::size_t root_ = 0;
};

struct JsonDoc {
    Json value;
    DuplicateKeys duplicates;

    bool is_duplicate(std::string_view pointer) const { return duplicates.contains(pointer); }

    // Moves the member `key` of the root object out into a document of its own, which keeps the
    // duplicated keys inside it; none when the root is no object or has no such member.
    std::optional<JsonDoc> take_member(std::string_view key);
};

// Parses one whole JSON text: only space, tab, CR and LF around the value; a byte-order mark,
// an empty text, a NUL byte or trailing characters are rejected with the reader's description.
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
