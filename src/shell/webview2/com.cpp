#include "shell/webview2/com.hpp"

#include "platform/windows/wide_text.hpp"

namespace lumivex {

std::string take_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string out = platform::from_wide(text);
    CoTaskMemFree(text);
    return out;
}

}  // namespace lumivex
