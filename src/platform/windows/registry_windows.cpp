// The maker's registry key and its text values, read as UTF-16.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

namespace {

// "%NAME%" references replaced by the variables' values, as Windows reads such a value itself
// (an unset variable stays as written).
std::wstring expand_variables(const std::wstring& text) {
    std::wstring out(text.size() + 1, L'\0');
    while (true) {
        const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) return text;
        if (n <= out.size()) {
            out.resize(n - 1);  // the count takes in the closing NUL
            return out;
        }
        out.resize(n);
    }
}

class WinKey : public RegistryKey {
public:
    explicit WinKey(HKEY key) : key(key) {}
    ~WinKey() override { RegCloseKey(key); }
    HKEY key;
};

}  // namespace

std::variant<std::unique_ptr<RegistryKey>, long> open_maker_key() {
    HKEY key = nullptr;
    const LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Brevanta", 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return static_cast<long>(rc);
    return std::unique_ptr<RegistryKey>(std::make_unique<WinKey>(key));
}

std::variant<std::string, long> read_reg_string(const RegistryKey& key, const std::string& name) {
    const HKEY hkey = static_cast<const WinKey&>(key).key;
    const std::wstring wname = to_wide(name);
    std::vector<BYTE> data(2048);
    DWORD type = 0;
    while (true) {
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS rc = RegQueryValueExW(hkey, wname.c_str(), nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // The value may grow between the two queries; ask again with what it says now.
            data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS) return static_cast<long>(rc);
        data.resize(size);
        break;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return static_cast<long>(ERROR_BAD_FILE_TYPE);

    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), L'\0', L'\n');
    if (type == REG_EXPAND_SZ) text = expand_variables(text);
    return from_wide(text);
}

}  // namespace lumivex::platform
