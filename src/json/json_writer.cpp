#include "json/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace lumivex {

namespace {

// Per byte: 0 copied as it is, 1 escaped, 2 the start of a multi-byte sequence to check.
constexpr std::array<unsigned char, 256> make_byte_classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
    return t;
}
constexpr std::array<unsigned char, 256> kByteClass = make_byte_classes();

bool plain_word(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
    return ((x & highs) | below_space | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\'))) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char* data = s.data();
    const std::size_t n = s.size();
    std::size_t run = 0;  // start of the pending run of bytes copied as they are
    std::size_t pos = 0;
    while (pos < n) {
        // Skip eight plain bytes at a time: no control character, quote, backslash or non-ASCII.
        while (pos + 8 <= n && plain_word(data + pos)) pos += 8;
        if (pos >= n) break;
        const unsigned char c = static_cast<unsigned char>(data[pos]);
        const unsigned char cls = kByteClass[c];
        if (cls == 0) {
            ++pos;
            continue;
        }
        if (cls == 2) {
            const std::size_t before = pos;
            if (next_code_point(s, pos) == 0xFFFD && pos - before == 1) {
                out.append(data + run, before - run);
                out += "\xEF\xBF\xBD";
                run = pos;
            }
            continue;
        }
        out.append(data + run, pos - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        run = ++pos;
    }
    out.append(data + run, n - run);
    out += '"';
}

void append_json_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_json_string(out, s);
    return out;
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (level.count++ > 0) out_ += ',';
    if (pretty_) newline_indent(stack_.size());
}

JsonWriter& JsonWriter::key(std::string_view k) {
    Level& level = stack_.back();
    if (level.count++ > 0) out_ += ',';
    if (pretty_) newline_indent(stack_.size());
    // Keys are the program's own names; only an unusual one needs the escaping path.
    const bool plain = std::all_of(k.begin(), k.end(),
                                   [](char c) { return kByteClass[static_cast<unsigned char>(c)] == 0; });
    if (plain) {
        out_ += '"';
        out_.append(k);
        out_ += '"';
    } else {
        append_json_string(out_, k);
    }
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    stack_.push_back({true, 0});
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    const Level level = stack_.back();
    stack_.pop_back();
    if (pretty_ && level.count > 0) newline_indent(stack_.size());
    out_ += '}';
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back({false, 0});
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    const Level level = stack_.back();
    stack_.pop_back();
    if (pretty_ && level.count > 0) newline_indent(stack_.size());
    out_ += ']';
    return *this;
}

JsonWriter& JsonWriter::str(std::string_view s) {
    before_value();
    append_json_string(out_, s);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t n) {
    before_value();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, res.ptr);
    return *this;
}

JsonWriter& JsonWriter::f64(double d) {
    before_value();
    append_json_double(out_, d);
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
    before_value();
    out_ += json_text;
    return *this;
}

}  // namespace lumivex
