// A streaming JSON writer for records with a declared key order. Compact by default; the pretty
// form (two-space indent, "key": value, no line feed at the end) is the one of the program's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

class JsonWriter {
public:
    explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view k);

    JsonWriter& str(std::string_view s);
    JsonWriter& boolean(bool b);
    JsonWriter& u64(std::uint64_t n);
    JsonWriter& f64(double d);
    JsonWriter& null();
    // Inserts ready-made JSON text as one value.
    JsonWriter& raw(std::string_view json_text);

    // One object entry: the key and its value.
    JsonWriter& field(std::string_view k, std::string_view v) { return key(k).str(v); }
    JsonWriter& field(std::string_view k, const std::string& v) { return key(k).str(v); }
    JsonWriter& field(std::string_view k, const char* v) { return key(k).str(v); }
    JsonWriter& field(std::string_view k, bool v) { return key(k).boolean(v); }
    JsonWriter& field(std::string_view k, std::uint64_t v) { return key(k).u64(v); }
    JsonWriter& field(std::string_view k, std::uint32_t v) { return key(k).u64(v); }
    JsonWriter& field(std::string_view k, double v) { return key(k).f64(v); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    void before_value();
    void newline_indent(std::size_t depth);

    struct Level {
        bool object;
        std::size_t count;
    };
    std::string out_;
    std::vector<Level> stack_;
    bool after_key_ = false;
    bool pretty_;
};

// Appends `s` as a JSON string: quotes and backslashes escaped, control characters as \b \f \n \r \t
// or \u00xx, everything else (non-ASCII included) as UTF-8; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);

// Appends a double with a fraction part (0 as 0.0); a value that is not finite becomes null.
void append_json_double(std::string& out, double d);

// `s` as a quoted JSON string.
std::string json_quote(std::string_view s);

}  // namespace lumivex
