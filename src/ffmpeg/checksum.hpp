// SHA-256 of a download, computed as it arrives, and the look-up of the published value in a
// checksum file ("<hex>  <name>" lines as sha256sum writes them, or a bare hex value).
// The digest itself is the system's (platform/posix/, platform/windows/).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    // Lower-case hexadecimal digest; ends the computation.
    std::string hex_digest();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// The value published for `file_name`: the line naming it, else a line naming no file (a file
// that holds one value for one archive); lower-cased. None when there is neither.
std::optional<std::string> find_checksum(std::string_view checksum_file, std::string_view file_name);

}  // namespace lumivex
