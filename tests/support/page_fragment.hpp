// The "#dy=" address fragment in which the agent script leaves the presented product.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumivex::test {

// Every byte but letters, digits and - _ . ! ~ * ' ( ) as %XX, as the page's encodeURIComponent.
inline std::string uri_component(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string dy_fragment(const std::string& id, const std::string& title, const std::string& raw = "") {
    return "#dy=" + uri_component(nlohmann::ordered_json{{"id", id}, {"title", title}, {"raw", raw}}.dump());
}

}  // namespace lumivex::test
