// What split and transcode share: the output names taken from the input file, and the life of
// a file job (its task record, its stop control, its ffmpeg run and its final status).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/task_record.hpp"

namespace lumivex {

struct AppState;

// The input's file name split at its last dot, unless that dot starts the name. A name without
// such a dot is all stem with the extension "mp4"; a path without a file name gives "video" and
// "mp4". Bytes that are not UTF-8 are replaced.
struct NameParts {
    std::string stem;
    std::string ext;
};
NameParts split_file_name(const std::filesystem::path& input);

// The input's file name as a task title; empty when it has none.
std::string file_title(const std::filesystem::path& input);

// The arguments and the record fields of one ffmpeg run.
struct JobPlan {
    std::vector<std::string> args;
    std::string output;
    std::string sub;
    double total = 0;
};

struct FileJob {
    std::string kind;
    std::string title;
    JobPlan plan;
    std::filesystem::path ffmpeg;
    const char* working_message;
    // After a run that succeeded and was not stopped, before the final update: the output's
    // size to report, when the job measures one.
    std::function<std::optional<std::uint64_t>()> on_success;
};

// Inserts the running record ("准备中…"), registers its stop control and starts the job in the
// background; returns the record as inserted. The job ends the record "done", "failed" or
// "stopped" ("已取消").
TaskRecord start_file_job(const std::shared_ptr<AppState>& state, FileJob job);

// Seconds in fixed-point notation with three decimals, as ffmpeg is given trim times.
std::string seconds_arg(double seconds);

}  // namespace lumivex
