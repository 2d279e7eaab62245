#include "ffmpeg/archive_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

// An entry's name as UTF-8.
std::string entry_name(archive_entry* entry) {
#ifdef _WIN32
    // The narrow forms go through the ANSI code page on Windows; the wide one does not.
    if (const wchar_t* wide = archive_entry_pathname_w(entry))
        return platform::path_text(std::filesystem::path(wide));
#endif
    const char* raw = archive_entry_pathname_utf8(entry);
    if (raw == nullptr) raw = archive_entry_pathname(entry);
    return raw ? raw : "";
}

// libarchive skips an encrypted entry without complaint; the archive is refused all the same.
constexpr const char* kEncryptedEntry = "unsupported Zip archive: Password required to decrypt file";

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

struct Descriptor {
    int fd;
    ~Descriptor() { platform::close_descriptor(fd); }
};

std::string reader_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? std::string(text) : std::string("archive read error");
}

// Where executables have no suffix the name has lost its anchor: "ffmpeg" must then be the
// whole last component, not the end of "libffmpeg".
bool names_tool(std::string_view entry, std::string_view tool, bool anchored) {
    if (!entry.ends_with(tool)) return false;
    if (anchored) return true;
    const std::size_t before = entry.size() - tool.size();
    return before == 0 || entry[before - 1] == '/' || entry[before - 1] == '\\';
}

Status copy_to(archive* a, const fs::path& path) {
    auto file = platform::FileWriter::create(path, true);
    if (!file) return err(file.error());
    std::array<char, 8192> buf;
    while (true) {
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n == 0) break;
        // The entry's CRC-32 is compared once its last byte is read; a mismatch shows here.
        if (n < 0) return err(reader_text(a));
        if (Status w = (*file)->write_all(std::string_view(buf.data(), static_cast<std::size_t>(n))); !w)
            return w;
    }
    return (*file)->close();
}

// The entry goes to a file beside the target, which replaces the target only once it is whole: a
// program that is running (a job's ffmpeg) is not written into, and a failed copy leaves the old
// program as it was.
Status copy_entry(archive* a, const fs::path& target) {
    fs::path part = target;
    part += ".part";
    Status copied = copy_to(a, part);
    std::error_code ec;
    if (copied) {
        fs::rename(part, target, ec);
        if (!ec) return {};
        copied = err(platform::os_error_text(ec));
    }
    fs::remove(part, ec);
    return copied;
}

}  // namespace

Result<bool> extract_ffmpeg_zip(const fs::path& archive_path, const fs::path& dest) {
    const auto fd = platform::open_for_reading(archive_path);
    if (!fd) return err(fd.error());
    const Descriptor closer{*fd};

    Reader reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_format_zip_seekable(a);
    archive_read_support_format_tar(a);
    archive_read_support_filter_xz(a);
    if (archive_read_open_fd(a, *fd, 64 * 1024) != ARCHIVE_OK) return err(reader_text(a));

    const std::string suffix(platform::executable_suffix());
    const std::string ffmpeg = "ffmpeg" + suffix;
    const std::string ffprobe = "ffprobe" + suffix;
    const bool anchored = !suffix.empty();
    bool wrote_ffmpeg = false;
    while (true) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return err(reader_text(a));
        if (archive_entry_is_encrypted(entry)) return err(kEncryptedEntry);

        const std::string name = lower_for_ascii_match(entry_name(entry));
        std::optional<std::string> target;
        if (names_tool(name, ffprobe, anchored)) {
            target = ffprobe;
        } else if (names_tool(name, ffmpeg, anchored)) {
            target = ffmpeg;
        }
        // Only plain files are unpacked: a folder or link of that name is no program.
        if (!target || archive_entry_filetype(entry) != AE_IFREG) {
            if (archive_read_data_skip(a) < ARCHIVE_WARN) return err(reader_text(a));
            continue;
        }
        if (Status s = copy_entry(a, dest / *target); !s) return err(s.error());
        if (*target == ffmpeg) wrote_ffmpeg = true;
    }
    return wrote_ffmpeg;
}

}  // namespace lumivex
