#include "state/stored_file.hpp"

#include <filesystem>

#include "platform/platform.hpp"
#include "state/paths.hpp"
#include "util/atomic_file.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

std::optional<std::string> StoredFile::load() {
    const fs::path path = app_data_dir() / name_;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    auto text = read_file(path);
    if (!text) mark_rejected();
    return text;
}

Status StoredFile::replace(std::string_view text) {
    const fs::path path = app_data_dir() / name_;
    std::lock_guard lock(write_mu_);
    if (keep_old_.load()) {
        std::error_code ec;
        if (fs::exists(path, ec)) {
            const std::string stem = path.native() + ".bad-" + file_timestamp();
            fs::path backup = stem;
            for (int n = 2; fs::exists(backup, ec) && n < 100; ++n) backup = stem + "-" + std::to_string(n);
            fs::rename(path, backup, ec);
            // Without its copy the old file must not be replaced.
            if (ec) return err(platform::os_error_text(ec.value()));
        }
        keep_old_.store(false);
    }
    return replace_file(path, text, mode_);
}

}  // namespace lumivex
