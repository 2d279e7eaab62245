// Numbers as ffmpeg and ffprobe write them in text, read without allocating.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumivex {

// One optional leading '+', then decimal digits only; none when empty, malformed or beyond 64 bits.
std::optional<std::uint64_t> parse_u64_text(std::string_view s);

// A decimal floating-point number: sign, fraction and exponent allowed, and inf, infinity and
// nan in any case; the whole text must be the number.
std::optional<double> parse_f64_text(std::string_view s);

// The whole part of a non-negative number; negative values and NaN give 0, values beyond the
// range the largest one.
std::uint64_t saturating_u64(double d);

}  // namespace lumivex
