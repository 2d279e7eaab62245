// Build archives for the installer's tests, made in memory with libarchive's writer.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <random>
#include <string>
#include <vector>

#include "ffmpeg/checksum.hpp"

namespace lumivex::test {

struct ArchiveEntry {
    std::string name;
    std::string data;
};

enum class ArchiveKind { zip, tar_xz };

inline std::string make_archive(const std::vector<ArchiveEntry>& entries, ArchiveKind kind = ArchiveKind::zip,
                                bool encrypted = false) {
    std::string out;
    archive* a = archive_write_new();
    if (kind == ArchiveKind::zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_xz(a);
    }
    if (encrypted) {
        archive_write_set_options(a, "zip:encryption=zipcrypt");
        archive_write_set_passphrase(a, "secret");
    }
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open2(
        a, &out, nullptr,
        [](archive*, void* sink, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(sink)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr, nullptr);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(a, entry);
        archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Bytes that do not compress, so that an archive is as large as asked.
inline std::string noise(std::size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// A stand-in for an ffmpeg build: the two programs in a folder, and a read-me that makes the
// archive large enough to count as a download.
inline std::vector<ArchiveEntry> fake_build(bool with_ffmpeg = true) {
    std::vector<ArchiveEntry> e = {
        {"ffmpeg-build/README.txt", noise(4000)},
        {"ffmpeg-build/bin/ffprobe", "#!/bin/sh\necho 'ffprobe version test-build'\n"}};
    if (with_ffmpeg)
        e.push_back({"ffmpeg-build/bin/ffmpeg", "#!/bin/sh\necho 'ffmpeg version test-build'\n"});
    return e;
}

inline std::string sha256_hex(const std::string& data) {
    Sha256 h;
    h.update(data);
    return h.hex_digest();
}

}  // namespace lumivex::test
