#include "ffmpeg/installer.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "ffmpeg/archive_extract.hpp"
#include "ffmpeg/checksum.hpp"
#include "ffmpeg/ffmpeg_status.hpp"
#include "ffmpeg/ffmpeg_texts.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "json/json_writer.hpp"
#include "platform/file_io.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinArchiveBytes = 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

void send_progress(AppState& state, std::string_view phase, std::uint64_t downloaded, std::uint64_t total,
                   double percent, std::string_view message) {
    // Built on the fly, so written with its keys sorted.
    JsonWriter w;
    w.begin_object()
        .field("downloaded", downloaded)
        .field("message", message)
        .field("percent", percent)
        .field("phase", phase)
        .field("total", total)
        .end_object();
    emit_event(state, "ffmpeg:download", w.text());
}

std::string format_text(const char* pattern, std::string_view arg) {
    return fmt::format(fmt::runtime(pattern), arg);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The archive keeps the kind of the source's file in its name.
fs::path archive_path(const FfmpegSource& source) {
    const bool tar_xz = url_file_name(source.archive_url).ends_with(".tar.xz");
    return temp_dir() / (tar_xz ? "ffmpeg_dl.tar.xz" : "ffmpeg_dl.zip");
}

// One source's download, streamed to the archive file and hashed on the way.
struct Download {
    bool fatal = false;                // the archive file could not be created: stop here
    std::optional<std::string> error;  // this source failed with that text
    bool intact = true;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    std::string sha256;
};

Download download_archive(AppState& state, const FfmpegSource& source, const fs::path& archive) {
    Download d;
    std::unique_ptr<platform::FileWriter> file;
    std::optional<std::string> create_error;
    std::optional<std::string> write_error;
    Sha256 hash;
    SteadyTime timer{};

    // The program's end ends the download too.
    const HttpRequest request{source.archive_url, {}, source.https_only, &state.shutting_down};
    const auto result = state.http_download.get_stream(
        request,
        [&](const HttpResponseHead& head) {
            if (!is_success(head.status)) return false;
            d.total = head.content_length.value_or(0);
            auto created = platform::FileWriter::create(archive, false);
            if (!created) {
                create_error = created.error();
                return false;
            }
            file = std::move(*created);
            timer = steady_now();
            return true;
        },
        [&](std::string_view chunk) {
            if (Status w = file->write_all(chunk); !w) {
                write_error = w.error();
                return false;
            }
            hash.update(chunk);
            d.downloaded += chunk.size();
            const SteadyTime now = steady_now();
            if (std::chrono::duration_cast<std::chrono::milliseconds>(now - timer) > kProgressEvery) {
                emit_download_progress(state, "downloading", d.downloaded, d.total, texts::kDownloading);
                timer = now;
            }
            return true;
        });

    if (const auto* failure = std::get_if<HttpFailure>(&result)) {
        if (failure->head && !is_success(failure->head->status)) {
            d.error = format_text(texts::kHttpStatus, failure->head->status_text());
        } else if (!failure->in_body) {
            d.error = format_text(texts::kConnectFailed, failure->text);
        } else if (write_error) {
            d.error = *write_error;
        } else {
            d.error = format_text(texts::kInterrupted, failure->text);
        }
        d.intact = false;
    } else if (const auto& head = std::get<HttpResponseHead>(result); !is_success(head.status)) {
        d.error = format_text(texts::kHttpStatus, head.status_text());
    } else if (create_error) {
        d.fatal = true;
        d.error = format_text(texts::kTempFileFailed, *create_error);
    }
    if (file) (void)file->close();
    d.sha256 = hash.hex_digest();
    return d;
}

// The publisher's checksum against the one computed while downloading.
Status verify_checksum(AppState& state, const FfmpegSource& source, const std::string& actual) {
    const auto result = state.http_download.get(
        HttpRequest{source.checksum_url, {}, source.https_only, &state.shutting_down});
    if (const auto* failure = std::get_if<HttpFailure>(&result)) {
        return err(format_text(texts::kChecksumFetchFailed, failure->text));
    }
    const auto& response = std::get<HttpResponse>(result);
    if (!is_success(response.head.status)) {
        return err(format_text(texts::kChecksumFetchFailed, response.head.status_text()));
    }
    const std::string name = url_file_name(source.archive_url);
    const auto expected = find_checksum(response.body, name);
    if (!expected) return err(format_text(texts::kChecksumMissing, name));
    if (*expected != actual) return err(texts::kChecksumMismatch);
    return {};
}

Status run_install(AppState& state, const std::vector<FfmpegSource>& sources) {
    const fs::path dest = app_bin_dir();
    std::string last_error = texts::kDownloadFailed;
    std::vector<fs::path> archives;

    for (const FfmpegSource& source : sources) {
        emit_download_progress(state, "connect", 0, 0, texts::kDownloadConnecting);
        const fs::path archive = archive_path(source);
        if (std::find(archives.begin(), archives.end(), archive) == archives.end()) {
            archives.push_back(archive);
        }

        const Download d = download_archive(state, source, archive);
        if (d.fatal) return err(*d.error);
        if (d.error) last_error = *d.error;
        // At the program's end no further source is tried.
        if (state.shutting_down.is_set()) break;
        // A broken or too short download moves on with the last error as it stands.
        if (d.error || !d.intact || d.downloaded < kMinArchiveBytes) continue;

        if (Status checked = verify_checksum(state, source, d.sha256); !checked) {
            last_error = checked.error();
            continue;
        }

        emit_download_progress(state, "extract", d.downloaded, d.total, texts::kExtracting);
        Result<bool> extracted = err("");
        try {
            extracted = extract_ffmpeg_zip(archive, dest);
        } catch (const std::exception& e) {
            extracted = err(e.what());
        }
        if (!extracted) return err(extracted.error());
        std::error_code ec;
        fs::remove(archive, ec);
        if (!*extracted) {
            last_error = texts::kNoFfmpegInArchive;
            continue;
        }

        emit_download_progress(state, "done", d.downloaded, d.total, texts::kInstalled);
        const Config cfg = config_snapshot(state);
        if (const auto ffmpeg = find_tool(cfg.ffmpegPath, "ffmpeg")) {
            send_progress(state, "done", d.downloaded, d.total, 100.0,
                          format_text(texts::kInstalledVersion, ffmpeg_version(*ffmpeg)));
        }
        return {};
    }

    for (const fs::path& archive : archives) {
        std::error_code ec;
        fs::remove(archive, ec);
    }
    return err(std::move(last_error));
}

}  // namespace

void emit_download_progress(AppState& state, std::string_view phase, std::uint64_t downloaded,
                            std::uint64_t total, std::string_view message) {
    const double percent =
        total == 0 ? 0.0
                   : std::min(100.0, static_cast<double>(downloaded) / static_cast<double>(total) * 100.0);
    send_progress(state, phase, downloaded, total, percent, message);
}

void install_from_sources(const std::shared_ptr<AppState>& state, const std::vector<FfmpegSource>& sources) {
    if (state->downloading.exchange(true)) {
        emit_download_progress(*state, "error", 0, 0, texts::kInstallBusy);
        return;
    }
    Status outcome;
    try {
        outcome = run_install(*state, sources);
    } catch (const std::exception& e) {
        outcome = err(e.what());
    }
    state->downloading.store(false);
    if (!outcome) emit_download_progress(*state, "error", 0, 0, outcome.error());
}

void install_task(const std::shared_ptr<AppState>& state) { install_from_sources(state, ffmpeg_sources()); }

}  // namespace lumivex
