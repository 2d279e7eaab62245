// Small text helpers shared by every module: Unicode-aware trimming, UTF-8 checks and counts,
// and the plain replacements the cookie and name cleaners are made of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivex {

// True for a code point with the Unicode White_Space property (U+3000 included).
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends (or one end) of UTF-8 text.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Removes only space, tab, CR and LF from both ends (the JSON notion of white space).
std::string_view trim_ascii(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view s);

// The first `max` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t max);

// The end of UTF-8 text within `max_bytes`, from the first character boundary among its first
// bytes (a character cut in two is left out).
std::string_view last_bytes(std::string_view s, std::size_t max_bytes);

// Replaces every non-overlapping occurrence of `from`, scanning once from the left.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Lower-cases text the way Unicode lower-casing treats every character that can become ASCII:
// ASCII letters, the Kelvin sign (to "k") and the dotted capital I (to "i" and U+0307).
// Other characters are kept as they are, which is enough for matching ASCII markers.
std::string lower_for_ascii_match(std::string_view s);

// ASCII letters lowered, every other byte kept; and a comparison of two texts on that basis.
char ascii_lower(char c);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Decodes one code point at `pos` (advancing it); returns U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Appends a code point (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace lumivex
