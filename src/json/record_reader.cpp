#include "json/record_reader.hpp"

#include <limits>

namespace lumivex {

namespace {

Error mismatch(const Json& v, std::string_view expected) {
    return err(fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
}

}  // namespace

Status read_json_text(const Json& v, std::string& out) {
    if (!v.is_string()) return mismatch(v, "a string");
    out = v.get<std::string>();
    return {};
}

Status read_json_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return mismatch(v, "a boolean");
    out = v.get<bool>();
    return {};
}

Status read_json_u64(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return {};
    }
    if (v.is_number_integer()) return err(fmt::format("invalid value: {}, expected u64", describe_json(v)));
    return mismatch(v, "u64");
}

Status read_json_u32(const Json& v, std::uint32_t& out) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        return {};
    }
    if (v.is_number_integer()) return err(fmt::format("invalid value: {}, expected u32", describe_json(v)));
    return mismatch(v, "u32");
}

Status read_json_f64(const Json& v, double& out) {
    if (!v.is_number()) return mismatch(v, "f64");
    out = v.get<double>();
    return {};
}

}  // namespace lumivex
