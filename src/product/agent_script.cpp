#include "product/agent_script.hpp"

#include <cstddef>

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace lumivex {
namespace embedded {
extern const unsigned char agent_script_js[];
extern const std::size_t agent_script_js_size;
}  // namespace embedded

namespace {
constexpr std::string_view kPlaceholder = "\"__RID__\"";
}

std::string_view agent_script_source() {
    return {reinterpret_cast<const char*>(embedded::agent_script_js), embedded::agent_script_js_size};
}

std::string agent_script_for(std::string_view web_rid) {
    // ASCII-only escapes: nothing in the literal can end it or the line it stands on.
    const std::string literal =
        nlohmann::json(std::string(web_rid)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return replace_all(agent_script_source(), kPlaceholder, literal);
}

}  // namespace lumivex
