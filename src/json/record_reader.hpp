// The one strict reader for records with declared fields (settings, monitors, job options):
// exact keys, unknown keys skipped, a known key given twice rejected, the array form read by
// position, and exact kinds (no null, no strings of digits, no fractions for whole numbers).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "json/json_doc.hpp"
#include "util/result.hpp"

namespace lumivex {

template <class R>
struct FieldRule {
    std::string_view name;
    std::variant<std::string R::*, bool R::*, std::uint64_t R::*, std::uint32_t R::*, double R::*> member;
    bool required = false;
};

// Reads one field value of a declared kind; the texts follow the reader's usual wording.
Status read_json_text(const Json& v, std::string& out);
Status read_json_bool(const Json& v, bool& out);
Status read_json_u64(const Json& v, std::uint64_t& out);
Status read_json_u32(const Json& v, std::uint32_t& out);
Status read_json_f64(const Json& v, double& out);

namespace detail {

template <class R>
Status read_field(const FieldRule<R>& rule, const Json& v, R& out) {
    return std::visit(
        [&](auto member) -> Status {
            auto& target = out.*member;
            using T = std::remove_reference_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return read_json_text(v, target);
            } else if constexpr (std::is_same_v<T, bool>) {
                return read_json_bool(v, target);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                return read_json_u64(v, target);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                return read_json_u32(v, target);
            } else {
                return read_json_f64(v, target);
            }
        },
        rule.member);
}

}  // namespace detail

// Reads `ref` as the record `struct_name`, starting from `record` (its defaults). A required
// field must be present; any other missing one keeps its default.
template <class R>
Result<R> read_record(const JsonRef& ref, std::span<const FieldRule<R>> rules, std::string_view struct_name,
                      R record) {
    const Json& v = ref.value;
    if (v.is_object()) {
        for (const FieldRule<R>& rule : rules) {
            const auto it = v.find(std::string(rule.name));
            if (it == v.end()) {
                if (rule.required) return err(fmt::format("missing field `{}`", rule.name));
                continue;
            }
            if (ref.key_is_duplicate(rule.name)) return err(fmt::format("duplicate field `{}`", rule.name));
            if (Status s = detail::read_field(rule, *it, record); !s) return err(s.error());
        }
        return record;
    }
    if (v.is_array()) {
        if (v.size() > rules.size()) {
            return err(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        }
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (i >= v.size()) {
                if (rules[i].required) {
                    return err(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                           struct_name, rules.size()));
                }
                continue;
            }
            if (Status s = detail::read_field(rules[i], v[i], record); !s) return err(s.error());
        }
        return record;
    }
    return err(fmt::format("invalid type: {}, expected struct {}", describe_json(v), struct_name));
}

}  // namespace lumivex
