#include "ffmpeg/decimal_text.hpp"

#include <charconv>
#include <limits>

namespace lumivex {

namespace {

// from_chars takes no '+' of its own.
std::string_view without_plus(std::string_view s) {
    if (s.size() > 1 && s.front() == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
    return s;
}

}  // namespace

std::optional<std::uint64_t> parse_u64_text(std::string_view s) {
    s = without_plus(s);
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parse_f64_text(std::string_view s) {
    s = without_plus(s);
    // from_chars would also take "nan(payload)", which is no decimal number.
    if (s.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number beyond the range is still a number: too large is infinite, too small is zero.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        const double sign = s.front() == '-' ? -1.0 : 1.0;
        return sign * (tiny ? 0.0 : std::numeric_limits<double>::infinity());
    }
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::uint64_t saturating_u64(double d) {
    if (!(d > 0)) return 0;
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

}  // namespace lumivex
