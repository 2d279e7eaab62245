#include <cerrno>

#include "platform/registry.hpp"

namespace lumivex::platform {

// There is no registry here: the key is never found.
std::variant<std::unique_ptr<RegistryKey>, long> open_maker_key() { return static_cast<long>(ENOENT); }

std::variant<std::string, long> read_reg_string(const RegistryKey&, const std::string&) {
    return static_cast<long>(ENOENT);
}

}  // namespace lumivex::platform
