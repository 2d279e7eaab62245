#include "recorder/segment_naming.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "ffmpeg/tool_lookup.hpp"
#include "platform/file_io.hpp"
#include "recorder/record_texts.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

bool forbidden(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' ||
           c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

std::string_view trim_dots(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

bool is_device_name(std::string_view base) {
    // Windows also ignores trailing spaces here.
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view d : plain) {
        if (equals_ignoring_ascii_case(base, d)) return true;
    }
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    return equals_ignoring_ascii_case(base.substr(0, 3), "COM") ||
           equals_ignoring_ascii_case(base.substr(0, 3), "LPT");
}

// The length of a control at `i` that a name must not keep: a terminal escape sequence (CSI,
// OSC, or ESC and one character), a C1 control, a bidirectional mark, embedding, override or
// isolate (U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069), or a code point of
// U+EF80-U+EFFF, which a path's text reads as the byte 0x80-0xFF (a C1 control among them);
// 0 for anything else.
std::size_t control_length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    if (at(i) == 0x1B) {
        std::size_t k = i + 1;
        if (at(k) == '[') {
            ++k;
            while (k < s.size() && at(k) >= 0x20 && at(k) <= 0x3F) ++k;
            while (k < s.size() && at(k) >= 0x20 && at(k) <= 0x2F) ++k;
            return (at(k) >= 0x40 && at(k) <= 0x7E ? k + 1 : k) - i;
        }
        if (at(k) == ']') {
            for (++k; k < s.size(); ++k) {
                if (at(k) == 0x07) return k + 1 - i;
                if (at(k) == 0x1B && at(k + 1) == '\\') return k + 2 - i;
            }
            return k - i;
        }
        return k < s.size() && at(k) >= 0x20 && at(k) < 0x7F ? 2 : 1;
    }
    if (at(i) == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) return 2;
    if (at(i) == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0x8E || at(i + 2) == 0x8F)) return 3;
    if (at(i) == 0xD8 && at(i + 1) == 0x9C) return 2;
    if (at(i) == 0xEE && (at(i + 1) == 0xBE || at(i + 1) == 0xBF) && (at(i + 2) & 0xC0) == 0x80) return 3;
    if (at(i) == 0xE2 && at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE) return 3;
    if (at(i) == 0xE2 && at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9) return 3;
    return 0;
}

// Every control of control_length as one "_".
std::string without_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = control_length(s, i)) {
            out += '_';
            i += n;
        } else {
            out += s[i++];
        }
    }
    return out;
}

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::string clean_name_part(std::string_view text, std::size_t max) {
    std::string s = without_controls(is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text));
    for (char& c : s) {
        if (forbidden(c)) c = '_';
    }
    std::string_view v = trim(trim_dots(trim(s)));
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return std::string(first_chars(out, max));
}

std::string avoid_device_name(std::string name) {
    const std::size_t dot = name.find('.');
    const std::size_t end = dot == std::string::npos ? name.size() : dot;
    if (is_device_name(std::string_view(name).substr(0, end)))
        name.insert(name.begin() + static_cast<std::ptrdiff_t>(end), '_');
    return name;
}

std::string clean_file_name(std::string_view text, std::size_t max) {
    std::string s = clean_name_part(text, max);
    if (s.empty()) return "live";
    return avoid_device_name(std::move(s));
}

std::string product_key(const std::optional<CurrentProduct>& product) {
    return product ? fmt::format("{}|{}", product->id, product->title) : std::string();
}

std::string product_label(std::string_view id, std::string_view title) {
    const std::string id_part = clean_name_part(id, 40);
    const std::string title_part = clean_name_part(title, 50);
    if (!id_part.empty() && !title_part.empty()) return fmt::format("{}----{}", id_part, title_part);
    if (!id_part.empty()) return id_part;
    if (!title_part.empty()) return title_part;
    return texts::kUnknownProduct;
}

std::string segment_base_name(NamingState& naming, std::string_view name, bool product_mode,
                              std::uint32_t segment_number, const std::optional<CurrentProduct>& product,
                              std::string_view timestamp) {
    const std::string key = product_mode ? product_key(product) : std::string();
    if (product_mode) {
        if (key.empty()) {
            naming.product_run = 0;
        } else if (key != naming.last_product_key) {
            naming.product_run = 1;
        } else {
            ++naming.product_run;
        }
    }
    naming.last_product_key = key;

    std::string base;
    if (product_mode && product) {
        base = product_label(product->id, product->title);
        if (naming.product_run >= 2) base = fmt::format("{}_p{}", base, naming.product_run);
    } else if (product_mode) {
        base = fmt::format("{}_{}_{}", name, texts::kUnknownProduct, timestamp);
    } else if (segment_number <= 1) {
        base = fmt::format("{}_{}", name, timestamp);
    } else {
        base = fmt::format("{}_{}_p{}", name, timestamp, segment_number);
    }
    return avoid_device_name(std::move(base));
}

namespace {

// The names of this program's recordings whose files could not be made, as "<folder>/<stem>".
// Only the set is locked, never a look at the disk: a folder that hangs holds up its own
// recording, not every other one's segment start.
std::mutex held_mu;
std::set<std::string> held_stems;

std::string held_key(const fs::path& dir, std::string_view stem) {
    return path_utf8(dir / path_from_utf8(stem));
}

bool hold(const std::string& key) {
    std::lock_guard lock(held_mu);
    return held_stems.insert(key).second;
}

void let_go(const std::string& key) {
    std::lock_guard lock(held_mu);
    held_stems.erase(key);
}

// No recording leaves its own file empty this long: ffmpeg writes it as soon as media comes, and a
// segment without media for half a minute is ended and its empty file removed.
constexpr auto kStaleEmptyFile = std::chrono::minutes(5);

bool stale_empty_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(st) || fs::file_size(p, ec) != 0 || ec) return false;
    const auto written = fs::last_write_time(p, ec);
    return !ec && written < fs::file_time_type::clock::now() - kStaleEmptyFile;
}

}  // namespace

TakenStem take_stem(const fs::path& dir, std::string_view base, std::string_view container) {
    const std::array<std::string_view, 5> exts = {"ts", "mp4", "flv", "mkv", container};
    const auto name = [&](const std::string& candidate, std::string_view ext) {
        return dir / path_from_utf8(fmt::format("{}.{}", candidate, ext));
    };
    std::string candidate(base);
    // No upper bound: ffmpeg overwrites with "-y", so a taken name would destroy a recording.
    for (std::uint64_t i = 2;; ++i) {
        // Held while it is looked at, so that no other recording of this program takes it
        // meanwhile under another extension.
        const std::string key = held_key(dir, candidate);
        if (hold(key)) {
            std::vector<fs::path> stale;
            bool free = true;
            for (std::string_view ext : exts) {
                const fs::path p = name(candidate, ext);
                if (!entry_exists(p)) continue;
                if (!stale_empty_file(p)) {
                    free = false;
                    break;
                }
                stale.push_back(p);
            }
            if (free) {
                for (const fs::path& p : stale) {
                    std::error_code ec;
                    fs::remove(p, ec);
                }
                // Another program may have made it since the look.
                const auto made = platform::create_new_file(name(candidate, container));
                if (!made) return {candidate, std::nullopt};  // held until given back
                if (*made) {
                    let_go(key);
                    return {candidate, **made};
                }
            }
            let_go(key);
        }
        candidate = fmt::format("{}_{}", base, i);
    }
}

void release_stem(const fs::path& dir, std::string_view stem) { let_go(held_key(dir, stem)); }

SegmentPaths segment_paths(const fs::path& dir, std::string_view stem, std::string_view container,
                           bool remux) {
    SegmentPaths p;
    p.out_path = dir / path_from_utf8(fmt::format("{}.{}", stem, container));
    p.final_path = remux ? dir / path_from_utf8(fmt::format("{}.mp4", stem)) : p.out_path;
    return p;
}

}  // namespace lumivex
