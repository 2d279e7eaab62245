// A compiled regular expression (PCRE2) for the room-id and page-scrape searches: UTF-8 with
// Unicode digit and white-space classes, leftmost-first, and safe on text that is not valid UTF-8
// (such text simply does not match where it is broken).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivex {

class Pattern {
public:
    // None when the pattern does not compile.
    static std::optional<Pattern> compile(std::string_view pattern);

    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        // Capture groups 1..n as (begin, end); none for a group that took no part.
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
    };

    // The leftmost match that starts at or after `from`; none when there is none (or when the
    // engine gives up on the text).
    std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;

private:
    struct Code;
    explicit Pattern(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::shared_ptr<const Code> code_;
};

// `text` with every ASCII character that has a meaning in a pattern escaped, so it matches itself.
std::string escape_pattern(std::string_view text);

}  // namespace lumivex
