#include "recorder/record_loop.hpp"

#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "detail/product_info.hpp"
#include "douyin/stream_choice.hpp"
#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/ffmpeg_failure.hpp"
#include "ffmpeg/ffmpeg_run.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "platform/process_signals.hpp"
#include "product/product_state.hpp"
#include "recorder/record_texts.hpp"
#include "recorder/remux.hpp"
#include "recorder/room_check.hpp"
#include "recorder/segment_mend.hpp"
#include "recorder/segment_naming.hpp"
#include "recorder/segment_readers.hpp"
#include "recorder/segment_watch.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint32_t kMaxReconnects = 8;
// A segment file this small holds no media worth keeping.
constexpr std::uintmax_t kMinKeptBytes = 1025;

// How a recording's ffmpeg is let finish its file when it is stopped: for as long as it keeps
// writing, up to a bound that the program's exit can wait for.
const QuitGrace kSegmentQuitGrace{{}, std::chrono::seconds(5), std::chrono::seconds(25)};

}  // namespace

QuitGrace segment_quit_grace(std::optional<std::chrono::steady_clock::time_point> deadline,
                             std::chrono::steady_clock::time_point now) {
    QuitGrace grace = kSegmentQuitGrace;
    if (!deadline) return grace;
    // The system ends the program at its deadline: ffmpeg is killed in time for the rest of the
    // exit (the segment's end, the running-task map) to happen before it.
    constexpr auto kRestOfTheExit = std::chrono::milliseconds(1500);
    const auto left = std::chrono::duration_cast<milliseconds>(*deadline - now - kRestOfTheExit);
    const auto program_left = milliseconds(static_cast<std::int64_t>(
        static_cast<double>(std::max<std::int64_t>(0, left.count())) * time_scale()));
    grace.most = std::min(grace.most, program_left);
    grace.idle = std::min(grace.idle, grace.most);
    return grace;
}

namespace {

// A segment about to be recorded: where from, what it shows, where it goes.
struct SegmentPlan {
    std::string url;
    std::optional<CurrentProduct> product;
    std::string product_key;
    std::optional<std::string> product_raw;  // the room's raw product data at the start
    NamingState naming;                      // the naming state once this segment is kept
    TakenStem name;
    SegmentPaths paths;
};

// A segment this long was a healthy stretch: the reconnects start counting again after it.
constexpr double kHealthySeconds = 60;
// How often a recording looks at its file and its progress.
constexpr seconds kSegmentLook{2};

// How a segment's ffmpeg run ended.
struct SegmentEnd {
    bool has_status = false;  // ffmpeg ended on its own and was waited for
    bool failed = false;      // ... with an exit code other than 0
    bool by_product = false;  // cut by a product change
    bool vanished = false;    // its file was deleted, moved or replaced (or its folder) meanwhile
    bool stalled = false;     // ffmpeg reported no new media for kStallLimit
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::optional<std::string> last_error_line;
    std::optional<std::string> failure;  // why ffmpeg failed, when it ended with an error
};

// A kept segment's entry in the outputs: its remux, or its path when no remux could be started.
struct Output {
    std::optional<TaskHandle<std::string>> remux;
    std::string path;
};

class Recording {
public:
    Recording(std::shared_ptr<AppState> state, RecordJob job)
        : state_(std::move(state)), job_(std::move(job)), product_only_(job_.product_only) {}

    void run() {
        try {
            loop();
        } catch (const std::exception& e) {
            // Whatever went wrong, the record still gets its final status and the files their outputs.
            last_error_ = e.what();
            reason_ = texts::kRecordFailedReason;
        }
        finish();
    }

private:
    enum class Next { Segment, Finish };

    bool stopped() const { return job_.stop->load(); }
    void edit(const std::function<void(TaskRecord&)>& change) { update_task(*state_, job_.task_id, change); }
    void set_message(const std::string& message) {
        edit([&](TaskRecord& t) { t.message = message; });
    }
    // A pause; the program's end cuts it short, after which the stop flag ends the recording.
    void pause(milliseconds d) { (void)state_->shutting_down.wait(d); }

    void loop() {
        if (product_only_ && !job_.scan_stop) {
            emit_log(*state_, "warn", texts::kProductScanUnavailable);
            product_only_ = false;
        }
        while (true) {
            if (stopped()) {
                reason_ = texts::kStoppedByUser;
                return;
            }
            if (product_only_ && job_.product_mode && !current_product(*state_, job_.web_rid)) {
                if (!wait_for_product()) return;
            }
            if (record_segment() == Next::Finish) return;
        }
    }

    // False when the recording is to end.
    bool wait_for_product() {
        if (!wait_logged_) {
            wait_logged_ = true;
            emit_log(*state_, "info", texts::kWaitingForProductLog);
        }
        edit([](TaskRecord& t) {
            t.message = texts::kWaitingForProduct;
            t.progress = 0;
        });
        std::uint64_t waited = 0;
        std::uint32_t failed_checks = 0;  // in a row
        while (true) {
            if (job_.wake->wait(seconds(2))) {
                if (stopped()) reason_ = texts::kStoppedByUser;
                return false;
            }
            waited += 2;
            if (waited % 20 == 0) {
                set_message(fmt::format(fmt::runtime(texts::kWaitingForProductMinutes), waited / 60));
                const RoomCheck room = check_room(*state_, job_.web_rid);
                if (room.says == RoomCheck::Says::nothing && ++failed_checks < kMaxReconnects) continue;
                if (room.says != RoomCheck::Says::live) {
                    if (stopped()) {
                        reason_ = texts::kStoppedByUser;
                    } else if (room.says == RoomCheck::Says::offline) {
                        reason_ = texts::kLiveEnded;
                    } else {
                        stream_unresolved(room.error);
                    }
                    return false;
                }
                failed_checks = 0;
            }
            if (current_product(*state_, job_.web_rid)) {
                set_message(texts::kConnecting);
                return true;
            }
        }
    }

    // The stream address of the segment about to start; otherwise what comes next: another try
    // after a failed room check, or the end.
    std::variant<std::string, Next> stream_address() {
        if (job_.web_rid.empty() || (segment_number_ == 1 && !job_.stream_url.empty()))
            return job_.stream_url;
        const RoomCheck room = check_room(*state_, job_.web_rid);
        if (room.says == RoomCheck::Says::nothing) return after_failed_check(room.error);
        if (room.says == RoomCheck::Says::offline) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        const auto picked = pick_stream(room.room.qualities, job_.quality, job_.kind);
        if (!picked) {
            last_error_ = texts::kNoStreamAddress;
            reason_ = texts::kStreamUnavailable;
            return Next::Finish;
        }
        return picked->url;
    }

    void stream_unresolved(const std::string& error) {
        last_error_ = error;
        reason_ = texts::kStreamResolveFailed;
    }

    // A room check that gave nothing to go by is a failed attempt, counted and retried as a drop
    // is, with its text on the record; the recording ends on it only when no attempt is left.
    Next after_failed_check(const std::string& error) {
        if (!job_.reconnect || reconnects_ >= kMaxReconnects) {
            stream_unresolved(error);
            return Next::Finish;
        }
        ++reconnects_;
        set_message(fmt::format(fmt::runtime(texts::kReconnectingAfterError), reconnects_, error));
        pause(seconds(5));
        return Next::Segment;
    }

    Next record_segment() {
        ++segment_number_;
        auto address = stream_address();
        if (const Next* next = std::get_if<Next>(&address)) return *next;
        const SegmentPlan plan = plan_segment(std::move(std::get<std::string>(address)));
        SegmentWatch watch(plan.paths.out_path, plan.name.made);
        const auto end = run_segment(plan, watch);
        if (!end) {
            // The empty file that took the name goes again.
            keep_or_remove_file(plan, watch);
            return Next::Finish;
        }
        return after_segment(plan, watch, *end);
    }

    // The segment's names, shown on the record. Its number and its product run count kept
    // segments only.
    SegmentPlan plan_segment(std::string url) {
        SegmentPlan plan;
        plan.url = std::move(url);
        if (job_.product_mode) plan.product = current_product(*state_, job_.web_rid);
        plan.product_key = product_key(plan.product);
        if (plan.product) plan.product_raw = current_product_raw(*state_, job_.web_rid);
        plan.naming = naming_;
        const auto number = static_cast<std::uint32_t>(files_.size() + 1);
        const std::string base = segment_base_name(plan.naming, job_.name, job_.product_mode, number,
                                                   plan.product, file_timestamp());
        // The folder may have been deleted since the last segment.
        (void)platform::make_folders(job_.out_dir);
        plan.name = take_stem(job_.out_dir, base, job_.container);
        plan.paths = segment_paths(job_.out_dir, plan.name.stem, job_.container, job_.remux);

        std::string sub;
        if (!job_.product_mode) {
            sub = fmt::format(fmt::runtime(texts::kSegmentSub), number);
        } else if (plan.product) {
            sub = plan.product->title.empty() ? plan.product->id : plan.product->title;
        } else {
            sub = texts::kUnknownProduct;
        }
        const std::string final_text = platform::path_text(plan.paths.final_path);
        edit([&](TaskRecord& t) {
            t.sub = sub;
            t.message = texts::kRecording;
            t.output = final_text;
        });
        return plan;
    }

    // Records the segment until ffmpeg ends, a stop or a product change; none when ffmpeg could
    // not be started (the recording ends).
    std::optional<SegmentEnd> run_segment(const SegmentPlan& plan, SegmentWatch& watch) {
        FfmpegRunSpec spec;
        spec.ffmpeg = job_.ffmpeg_path;
        spec.args = segment_args(job_, plan.url, plan.paths.out_path);
        spec.on_progress = [state = state_, id = job_.task_id, base_seconds = total_seconds_,
                            base_bytes = total_bytes_,
                            expected = static_cast<double>(job_.segment_seconds)](const ProgressParser& p) {
            show_record_progress(*state, id, p, base_seconds, base_bytes, expected);
        };
        auto started = FfmpegRun::start(state_->runtime, std::move(spec));
        if (!started) {
            last_error_ = started.error();
            reason_ = texts::kRecordFailedReason;
            return std::nullopt;
        }
        FfmpegRun& run = **started;
        auto product_changed = std::make_shared<WakeSignal>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        if (job_.product_mode) {
            (void)state_->runtime.spawn(
                [state = state_, rid = job_.web_rid, key = plan.product_key, product_changed, ended] {
                    watch_product_change(*state, rid, key, *product_changed, *ended);
                });
        }

        SegmentEnd end;
        std::optional<FfmpegRun::Woken> woken;
        while (!(woken = run.wait(job_.wake.get(), product_changed.get(), kSegmentLook))) {
            const SegmentWatch::Sign sign = watch.look(run.out_time_us());
            // A segment that will be kept has its side file at once, so that a sudden end leaves
            // it too.
            if (plan.product && !naming_.info_written.contains(plan.name.stem)) {
                if (const auto length = watch.own_length(); length && *length >= kMinKeptBytes)
                    save_product_info(plan);
            }
            end.vanished = sign == SegmentWatch::Sign::file_lost;
            end.stalled = sign == SegmentWatch::Sign::stalled;
            if (end.vanished || end.stalled) break;
        }
        const bool exited = woken == FfmpegRun::Woken::exited;
        if (!exited) {
            QuitGrace grace = segment_quit_grace(platform::exit_deadline(), std::chrono::steady_clock::now());
            // What ffmpeg still writes of a file that is no longer at its path is lost anyway.
            if (!end.vanished) grace.finishing_file = plan.paths.out_path;
            run.quit(grace);
            end.by_product = woken == FfmpegRun::Woken::second;
        }
        const auto status = run.finish();
        end.has_status = exited && status.ok();
        end.failed = end.has_status && !status->success();
        ended->store(true);
        end.seconds = static_cast<double>(run.out_time_us()) / 1'000'000;
        end.bytes = run.size();
        // What ffmpeg says when it is asked to finish ("Immediate exit requested") is no error.
        if (exited) end.last_error_line = run.errors().last_line();
        if (end.failed) end.failure = failure_reason(run.errors());
        return end;
    }

    // Takes the segment's file and figures in and decides what comes next.
    Next after_segment(const SegmentPlan& plan, const SegmentWatch& watch, const SegmentEnd& end) {
        total_seconds_ += end.seconds;
        total_bytes_ += end.bytes;
        keep_or_remove_file(plan, watch);
        if (end.seconds < 2.0 && end.last_error_line) last_error_ = *end.last_error_line;
        // Why this segment broke, when ffmpeg said so (a full disk, a folder it may not write).
        const std::optional<std::string>& failure = end.failure;
        if (failure) last_failure_ = *failure;
        if (end.seconds >= kHealthySeconds) reconnects_ = 0;
        if (stopped()) {
            reason_ = texts::kStoppedByUser;
            return Next::Finish;
        }
        if (end.vanished) {
            emit_log(
                *state_, "warn",
                fmt::format(fmt::runtime(texts::kFileVanished), platform::path_text(plan.paths.out_path)));
        }
        if (end.stalled) {
            emit_log(*state_, "warn",
                     fmt::format(fmt::runtime(texts::kSegmentStalled), watch.stall_limit().count(),
                                 platform::path_text(plan.paths.out_path)));
        }
        if (end.by_product || end.vanished || end.stalled) {
            pause(milliseconds(400));
            return Next::Segment;
        }
        const bool full =
            job_.segment_seconds != 0 && end.seconds >= static_cast<double>(job_.segment_seconds) - 3.0;
        if (job_.web_rid.empty()) {
            // A bare stream address has no room to ask: ffmpeg's own failure is the one sign.
            reason_ = failure ? interrupted_reason() : std::string(texts::kLiveEnded);
            return Next::Finish;
        }
        const RoomCheck room = check_room(*state_, job_.web_rid);
        if (room.says == RoomCheck::Says::nothing) return after_failed_check(room.error);
        const bool live = room.says == RoomCheck::Says::live;
        if (full && job_.rotate && live) {
            pause(milliseconds(1200));
            return Next::Segment;
        }
        if (!live) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        if (!job_.reconnect || reconnects_ >= kMaxReconnects) {
            // The room is still live: the recording gave up, the broadcast did not end.
            reason_ = interrupted_reason();
            return Next::Finish;
        }
        ++reconnects_;
        set_message(failure ? fmt::format(fmt::runtime(texts::kReconnectingAfterError), reconnects_, *failure)
                            : fmt::format(fmt::runtime(texts::kReconnecting), reconnects_));
        pause(seconds(5));
        return Next::Segment;
    }

    // Lists a segment's file when it holds media, and removes it when it holds none, so that it
    // leaves no debris; only the file the segment made (by identity), never one put under its name.
    // A kept segment counts for the names of the next ones and has its side file; one that is
    // not kept leaves neither a number nor a side file behind.
    void keep_or_remove_file(const SegmentPlan& plan, const SegmentWatch& watch) {
        const fs::path& out = plan.paths.out_path;
        // A file cut short is mended first (in place); one in which nothing plays is no output.
        const bool own = watch.own_length().has_value();
        const bool plays = !own || mend_segment_file(out, job_.container);
        const auto length = own ? watch.own_length() : std::nullopt;
        if (length && plays && *length >= kMinKeptBytes) {
            files_.push_back(platform::path_text(out));
            naming_.last_product_key = plan.naming.last_product_key;
            naming_.product_run = plan.naming.product_run;
            save_product_info(plan);
            if (job_.remux) start_remux(plan.paths);
        } else {
            std::error_code ec;
            if (length) fs::remove(out, ec);
            // A side file written while the segment recorded goes with it.
            if (plan.product && naming_.info_written.erase(plan.name.stem))
                fs::remove(job_.out_dir / path_from_utf8(plan.name.stem + ".json"), ec);
        }
        // A name held in memory goes: a file left under it guards it now.
        release_stem(job_.out_dir, plan.name.stem);
    }

    std::string interrupted_reason() const {
        if (last_failure_.empty()) return texts::kRecordInterrupted;
        return fmt::format(fmt::runtime(texts::kRecordInterruptedBy), last_failure_);
    }

    void start_remux(const SegmentPaths& paths) {
        auto handle = state_->runtime.spawn_with_result<std::string>(
            [ffmpeg = job_.ffmpeg_path, src = paths.out_path, dst = paths.final_path,
             del = job_.delete_source,
             state = state_] { return remux_to_mp4(*state, ffmpeg, src, dst, del); });
        if (handle) {
            outputs_.push_back(Output{std::move(*handle), {}});
        } else {
            outputs_.push_back(Output{std::nullopt, platform::path_text(paths.out_path)});
        }
    }

    // Once per stem, for a segment that shows a product.
    void save_product_info(const SegmentPlan& plan) {
        if (!plan.product || !naming_.info_written.insert(plan.name.stem).second) return;
        const auto written = write_product_info(job_.out_dir, plan.name.stem, plan.product->id,
                                                plan.product->title, plan.product_raw);
        if (written) {
            emit_log(*state_, "info", fmt::format(fmt::runtime(texts::kProductInfoSaved), *written));
        } else {
            emit_log(*state_, "warn", fmt::format(fmt::runtime(texts::kProductInfoFailed), written.error()));
        }
    }

    void finish() {
        unregister_running_task(*state_, job_.task_id);
        if (job_.scan_stop) job_.scan_stop->set();
        std::vector<std::string> outputs;
        if (job_.remux) {
            for (Output& o : outputs_) {
                if (!o.remux) {
                    outputs.push_back(std::move(o.path));
                } else if (auto path = o.remux->join()) {
                    outputs.push_back(std::move(*path));
                }
            }
        } else {
            outputs = files_;
        }
        const std::string duration = duration_text(total_seconds_);
        std::string message;
        if (!outputs.empty()) {
            message = fmt::format(fmt::runtime(texts::kFinishedMessage), reason_, outputs.size(), duration);
        } else if (!last_error_.empty()) {
            message = fmt::format(fmt::runtime(texts::kFailedMessage), last_error_);
        } else {
            message = reason_;
        }
        const char* status = stopped() ? "stopped" : outputs.empty() ? "failed" : "done";
        edit([&](TaskRecord& t) {
            t.status = status;
            t.message = message;
            t.elapsed = total_seconds_;
            t.size = total_bytes_;
            t.output = outputs.empty() ? std::string() : outputs.front();
            if (t.status == "done" && outputs.size() == 1) t.progress = 1.0;
        });
        emit_log(*state_, "info",
                 fmt::format(fmt::runtime(texts::kFinishedLog), reason_, duration, outputs.size()));
    }

    std::shared_ptr<AppState> state_;
    const RecordJob job_;
    bool product_only_;
    std::string reason_ = texts::kLiveEnded;
    std::string last_error_;
    std::string last_failure_;  // why ffmpeg last failed in this recording
    double total_seconds_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::vector<std::string> files_;
    std::vector<Output> outputs_;
    std::uint32_t segment_number_ = 0;
    std::uint32_t reconnects_ = 0;
    bool wait_logged_ = false;
    NamingState naming_;
};

}  // namespace

std::string duration_text(double seconds) {
    const std::uint64_t s = saturating_u64(seconds);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

void record_loop(const std::shared_ptr<AppState>& state, RecordJob job) {
    Recording(state, std::move(job)).run();
}

}  // namespace lumivex
