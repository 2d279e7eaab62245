#include "state/stored_file.hpp"

#include <filesystem>

#include "platform/platform.hpp"
#include "state/paths.hpp"
#include "util/atomic_file.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

void StoredFile::remove_stale_temporaries() {
    // "<name>.tmp-XXXXXX", as replace_file names them.
    const std::string prefix = name_ + std::string(kTempInfix);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_data_dir(), ec)) {
        const std::string file = platform::path_text(entry.path().filename());
        if (file.size() == prefix.size() + 6 && file.starts_with(prefix)) fs::remove(entry.path(), ec);
    }
}

std::optional<std::string> StoredFile::load() {
    const fs::path path = app_data_dir() / name_;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    auto text = read_file(path, kMaxBytes);
    if (!text) mark_rejected();
    return text;
}

Result<PreparedFile> StoredFile::prepare(std::string_view text) {
    auto prepared = prepare_file(app_data_dir() / name_, text, mode_);
    if (prepared) bytes_written_.fetch_add(text.size());
    return prepared;
}

Status StoredFile::commit(PreparedFile& prepared) {
    const fs::path path = app_data_dir() / name_;
    std::lock_guard lock(write_mu_);
    if (keep_old_.load()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            fs::path stem = path;
            stem += platform::path_from_utf8(".bad-" + file_timestamp());
            fs::path backup = stem;
            for (int n = 2; fs::exists(fs::symlink_status(backup, ec)) && n < 100; ++n) {
                backup = stem;
                backup += platform::path_from_utf8("-" + std::to_string(n));
            }
            fs::rename(path, backup, ec);
            // Without its copy the old file must not be replaced.
            if (ec) return err(platform::os_error_text(ec));
            // The copy may hold what the file holds (the account cookie): it gets the file's
            // own permissions, whatever the rejected file had.
            if (fs::is_regular_file(fs::symlink_status(backup, ec))) fs::permissions(backup, mode_, ec);
        }
        keep_old_.store(false);
    }
    Status moved = prepared.commit();
    if (moved) replacements_.fetch_add(1);
    return moved;
}

Status StoredFile::replace(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared) return err(prepared.error());
    return commit(*prepared);
}

}  // namespace lumivex
