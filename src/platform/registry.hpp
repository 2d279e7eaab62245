// The maker's registry key, read by the tool lookup. Only Windows has a registry: elsewhere
// opening the key fails and the lookup passes over that step.
#pragma once

#include <memory>
#include <string>
#include <variant>

namespace lumivex::platform {

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
};

// HKEY_CURRENT_USER\SOFTWARE\Brevanta opened for reading, or the system's error code.
std::variant<std::unique_ptr<RegistryKey>, long> open_maker_key();

// One string value of an open key (REG_SZ, REG_EXPAND_SZ with its variables expanded,
// REG_MULTI_SZ with line feeds between its strings), or the system's error code.
std::variant<std::string, long> read_reg_string(const RegistryKey& key, const std::string& name);

}  // namespace lumivex::platform
