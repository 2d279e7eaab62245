#include "douyin/pattern.hpp"

#include <cstdint>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace lumivex {

struct Pattern::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) return std::nullopt;
    auto holder = std::make_shared<Code>();
    holder->code = code;
    return Pattern(std::move(holder));
}

std::optional<Pattern::Match> Pattern::find(std::string_view subject, std::size_t from) const {
    if (from > subject.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), pcre2_match_data_free);
    if (!data) return std::nullopt;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               from, 0, data.get(), nullptr);
    if (rc <= 0) return std::nullopt;  // no match, or an error such as the match limit
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match m;
    m.begin = ovector[0];
    m.end = ovector[1];
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    for (std::uint32_t i = 1; i <= groups; ++i) {
        if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
            m.groups.emplace_back(std::make_pair(ovector[2 * i], ovector[2 * i + 1]));
        } else {
            m.groups.emplace_back(std::nullopt);
        }
    }
    return m;
}

std::string escape_pattern(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain =
            u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace lumivex
