#include "util/atomic_file.hpp"

#include <utility>

namespace lumivex {

PreparedFile::PreparedFile(std::filesystem::path target, std::filesystem::path temp)
    : target_(std::move(target)), temp_(std::move(temp)) {}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      pending_(std::exchange(other.pending_, false)) {}

Status replace_file(const std::filesystem::path& path, std::string_view data, std::filesystem::perms mode) {
    auto prepared = prepare_file(path, data, mode);
    if (!prepared) return err(prepared.error());
    return prepared->commit();
}

}  // namespace lumivex
