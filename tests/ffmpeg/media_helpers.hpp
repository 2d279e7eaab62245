// Helpers of the media toolchain's tests: clips made by the real ffmpeg from its test sources,
// fake ffmpeg programs, waiting for a job's final record, and looking for processes left behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg/ffmpeg_args.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "recorder/record_job.hpp"
#include "state/app_state.hpp"
#include "state/paths.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

namespace fs = std::filesystem;

// What a file job's arguments start with: every run's own, then the overwrite.
inline const std::vector<std::string> kPlanHead = [] {
    std::vector<std::string> a = ffmpeg_run_args();
    a.push_back("-y");
    return a;
}();

inline std::vector<std::string> with_plan_head(const std::vector<std::string>& rest) {
    std::vector<std::string> a = kPlanHead;
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

// A clip made from lavfi sources once per build folder and shared by every test. It is written
// under a temporary name and renamed, so parallel test processes never see half a file.
inline fs::path media_clip(const std::string& name, const std::vector<std::string>& make_args) {
    const fs::path dir = *exe_dir() / "media";
    const fs::path clip = dir / name;
    if (fs::exists(clip)) return clip;
    fs::create_directories(dir);
    const fs::path tmp = dir / (std::to_string(::getpid()) + "-" + name);
    SpawnOptions o;
    o.program = test::real_tool("ffmpeg");
    o.args = {"-hide_banner", "-loglevel", "error", "-y"};
    o.args.insert(o.args.end(), make_args.begin(), make_args.end());
    o.args.push_back(platform::path_text(tmp));
    auto run = run_captured(o);
    EXPECT_TRUE(run.ok() && run->status.success()) << (run.ok() ? run->err : run.error());
    // Another test may have made the same clip meanwhile; Windows then refuses to replace it
    // while that test has it open, and the one already there serves as well.
    std::error_code ec;
    fs::rename(tmp, clip, ec);
    if (ec) {
        if (!fs::exists(clip)) throw fs::filesystem_error("cannot keep the clip", tmp, clip, ec);
        fs::remove(tmp, ec);
    }
    return clip;
}

// lavfi video (a key frame every second) and a sine tone, as H.264 and AAC.
inline std::vector<std::string> test_source_args(int seconds, const std::string& size = "160x120") {
    return {"-f",       "lavfi",
            "-i",       "testsrc=size=" + size + ":rate=25",
            "-f",       "lavfi",
            "-i",       "sine=frequency=440:sample_rate=44100",
            "-t",       std::to_string(seconds),
            "-c:v",     "libx264",
            "-preset",  "ultrafast",
            "-g",       "25",
            "-pix_fmt", "yuv420p",
            "-c:a",     "aac",
            "-shortest"};
}

// The 4-second clip most tests work on.
inline fs::path short_clip() { return media_clip("short.mp4", test_source_args(4)); }

// Six seconds of MP4 fragmented as the recordings write it, with video and audio or audio alone.
inline fs::path fragmented_mp4(bool video) {
    std::vector<std::string> args;
    if (video) {
        args = test_source_args(6);
    } else {
        args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:a", "aac"};
    }
    args.insert(args.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                             std::to_string(kMp4FragmentMicroseconds), "-f", "mp4"});
    return media_clip(video ? "fragmented-av.mp4" : "fragmented-a.mp4", args);
}

// The real ffmpeg in `dir` under the name the lookup takes there (a link here; a copy on Windows,
// where Wine has no symbolic links, and a hard link could not be removed while another test runs
// the tool it shares its file with); its path.
inline fs::path place_real_ffmpeg(const fs::path& dir) {
    const fs::path real = platform::path_from_utf8(real_tool("ffmpeg"));
    const fs::path placed = dir / real.filename();
#ifdef _WIN32
    fs::copy_file(real, placed, fs::copy_options::overwrite_existing);
#else
    fs::create_symlink(real, placed);
#endif
    return placed;
}

// A copy of a clip in a test's own folder, for jobs that change or delete their input.
inline fs::path copy_clip(const fs::path& clip, const fs::path& to) {
    fs::copy_file(clip, to, fs::copy_options::overwrite_existing);
    return to;
}

// A file name in a folder as the program joins them (with the system's separator).
inline std::string in_dir(const fs::path& dir, const std::string& name) {
    return platform::path_text(dir / name);
}

// A shell script standing in for a program.
inline void write_program(const fs::path& path, const std::string& body) {
    write_text(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A file's duration as the real ffprobe reports it.
inline double probe_duration(const fs::path& file) {
    SpawnOptions o;
    o.program = test::real_tool("ffprobe");
    o.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path_utf8(file)};
    auto run = run_captured(o);
    if (!run.ok() || !run->status.success()) return -1;
    // "N/A" for a file whose length nothing in it tells.
    try {
        return std::stod(run->out);
    } catch (const std::exception&) {
        return -1;
    }
}

// The same for a path as the program reports it (UTF-8 text).
inline double probe_duration(const std::string& file) {
    return probe_duration(platform::path_from_utf8(file));
}

inline std::optional<TaskRecord> find_record(AppState& state, const std::string& id) {
    return state.tasks.find(id);
}

// Waits until the job has written its final status.
inline TaskRecord wait_for_end(AppState& state, const std::string& id,
                               std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (auto t = find_record(state, id); t && t->status != "running" && t->status != "pending") return *t;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "job " << id << " did not end";
    return find_record(state, id).value_or(TaskRecord{});
}

// Process ids whose command line holds an argument containing `marker`.
inline std::vector<int> processes_with_arg(const std::string& marker) {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = platform::path_text(entry.path().filename());
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str().find(marker) != std::string::npos && std::stoi(name) != ::getpid())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace lumivex::test
