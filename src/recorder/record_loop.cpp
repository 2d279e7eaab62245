#include "recorder/record_loop.hpp"

#include <limits>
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
    std::uint32_t number = 0;                // among the kept segments, once this one is kept
    TakenStem name;
    SegmentPaths paths;
};

// How often a recording looks at its file and its progress.
constexpr seconds kSegmentLook{2};
// How often while a segment hands over to the next one (real time).
constexpr milliseconds kHandOverLook{100};
// A full segment's successor has its room check this long before the segment's end (in media),
// and its ffmpeg starts this long before it: a live FLV server starts a new connection at its
// last key frame, a little before "now", so the two files meet without a gap and overlap by no
// more than that key frame's distance.
constexpr seconds kCheckAhead{10};
constexpr milliseconds kStartAhead{500};
// How long the segment waits for its successor's first media at most (real time): a stream with a
// picture every few seconds takes a minute and more to its first, while the successor keeps
// what it read since its start.
constexpr seconds kHandOverMost{10};
// ffmpeg starts a live playlist three segments back: an HLS successor started shortly after the
// end begins where the last one ended, and no earlier.
constexpr milliseconds kHlsRotationPause{1200};
constexpr milliseconds kHlsProductPause{400};

// How a segment's ffmpeg run ended.
struct SegmentEnd {
    bool has_status = false;  // ffmpeg ended on its own and was waited for
    bool failed = false;      // ... with an exit code other than 0
    bool by_product = false;  // cut by a product change with no successor under way
    bool vanished = false;    // its file was deleted, moved or replaced (or its folder) meanwhile
    bool stalled = false;     // no new media for its stall limit
    std::chrono::seconds stall_limit{0};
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

// What a segment's progress reader shows on the record: nothing until the segment is the one
// the record follows, then the recording's totals before it and its own figures.
struct ShownProgress {
    std::atomic<bool> on{false};
    std::atomic<double> base_seconds{0};
    std::atomic<std::uint64_t> base_bytes{0};
};

// A segment whose ffmpeg runs.
struct LiveSegment {
    explicit LiveSegment(SegmentPlan p) : plan(std::move(p)), watch(plan.paths.out_path, plan.name.made) {}

    SegmentPlan plan;
    SegmentWatch watch;
    std::unique_ptr<FfmpegRun> run;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::shared_ptr<WakeSignal> product_changed = std::make_shared<WakeSignal>();
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ShownProgress> shown = std::make_shared<ShownProgress>();
    // The media ffmpeg last reported, and when that changed (real time): between its reports a
    // live stream goes on at real pace.
    std::uint64_t media_us = 0;
    std::chrono::steady_clock::time_point media_at = started;
};

// The successor of the segment that records, made ready while it does.
struct Ahead {
    std::optional<TaskHandle<RoomCheck>> check;
    std::optional<RoomCheck> answer;  // what the check said, until a successor or the end uses it
    bool settled = false;             // a successor started, or none will before the end
};

// Program time that lasts `d` of real time.
std::chrono::nanoseconds real_time(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d * time_scale());
}

class Recording {
public:
    Recording(std::shared_ptr<AppState> state, RecordJob job)
        : state_(std::move(state)), job_(std::move(job)), product_only_(job_.product_only) {}

    void run() {
        try {
            loop();
            // A successor started ahead ends with the recording.
            close_successor();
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
    bool waits_for_product() const {
        return product_only_ && job_.product_mode && !current_product(*state_, job_.web_rid);
    }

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
            std::unique_ptr<LiveSegment> segment = std::move(next_);
            if (!segment) {
                if (waits_for_product() && !wait_for_product()) return;
                auto started = start_segment();
                if (const Next* next = std::get_if<Next>(&started)) {
                    if (*next == Next::Finish) return;
                    continue;
                }
                segment = std::move(std::get<std::unique_ptr<LiveSegment>>(started));
            }
            show_segment(*segment);
            if (record(*segment) == Next::Finish) return;
        }
    }

    // False when the recording is to end.
    bool wait_for_product() {
        // A stream picked before the wait may be gone after it.
        next_url_.reset();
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

    // The stream a live room's answer offers for the recording's quality; the one place a
    // recording picks one.
    std::optional<std::string> stream_of(const RoomCheck& room) const {
        const auto picked = pick_stream(room.room.qualities, job_.quality, job_.kind);
        if (!picked) return std::nullopt;
        return picked->url;
    }

    // The stream of a live room's answer, or the end when it offers none.
    std::variant<std::string, Next> picked(const RoomCheck& room) {
        if (auto url = stream_of(room)) return std::move(*url);
        last_error_ = texts::kNoStreamAddress;
        reason_ = texts::kStreamUnavailable;
        return Next::Finish;
    }

    // The stream address of the segment about to start; otherwise what comes next: another try
    // after a failed room check, or the end.
    std::variant<std::string, Next> stream_address() {
        const bool first = std::exchange(first_segment_, false);
        if (job_.web_rid.empty() || (first && !job_.stream_url.empty())) return job_.stream_url;
        // Picked from the room check that followed the last segment.
        if (next_url_) return *std::exchange(next_url_, std::nullopt);
        const RoomCheck room = check_room(*state_, job_.web_rid);
        if (room.says == RoomCheck::Says::nothing) return after_failed_check(room.error);
        if (room.says == RoomCheck::Says::offline) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        return picked(room);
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

    std::variant<std::unique_ptr<LiveSegment>, Next> start_segment() {
        auto address = stream_address();
        if (const Next* next = std::get_if<Next>(&address)) return *next;
        auto segment = launch(plan_segment(std::move(std::get<std::string>(address)), nullptr));
        if (!segment) {
            last_error_ = segment.error();
            reason_ = texts::kRecordFailedReason;
            return Next::Finish;
        }
        return std::move(*segment);
    }

    // The segment's names. Its number and its product run count kept segments only; a successor
    // named while `before` still records counts that one as kept once its file holds media.
    SegmentPlan plan_segment(std::string url, const LiveSegment* before) {
        SegmentPlan plan;
        plan.url = std::move(url);
        if (job_.product_mode) plan.product = current_product(*state_, job_.web_rid);
        plan.product_key = product_key(plan.product);
        if (plan.product) plan.product_raw = current_product_raw(*state_, job_.web_rid);
        const bool before_counts = before && before->watch.own_length().value_or(0) >= kMinKeptBytes;
        plan.naming = before_counts ? before->plan.naming : naming_;
        plan.number = static_cast<std::uint32_t>(files_.size() + (before_counts ? 2 : 1));
        const std::string base = segment_base_name(plan.naming, job_.name, job_.product_mode, plan.number,
                                                   plan.product, file_timestamp());
        // The folder may have been deleted since the last segment.
        (void)platform::make_folders(job_.out_dir);
        plan.name = take_stem(job_.out_dir, base, job_.container);
        plan.paths = segment_paths(job_.out_dir, plan.name.stem, job_.container, job_.remux);
        return plan;
    }

    // Starts the segment's ffmpeg and its product watcher; its progress reaches the record once
    // it is shown. The error says why ffmpeg could not be started.
    Result<std::unique_ptr<LiveSegment>> launch(SegmentPlan plan) {
        auto segment = std::make_unique<LiveSegment>(std::move(plan));
        FfmpegRunSpec spec;
        spec.ffmpeg = job_.ffmpeg_path;
        spec.args = segment_args(job_, segment->plan.url, segment->plan.paths.out_path);
        spec.on_progress = [state = state_, id = job_.task_id, shown = segment->shown,
                            expected = static_cast<double>(job_.segment_seconds)](const ProgressParser& p) {
            if (shown->on.load())
                show_record_progress(*state, id, p, shown->base_seconds.load(), shown->base_bytes.load(),
                                     expected);
        };
        auto started = FfmpegRun::start(state_->runtime, std::move(spec));
        if (!started) {
            // The empty file that took the name goes again.
            keep_or_remove_file(segment->plan, segment->watch);
            return err(started.error());
        }
        segment->run = std::move(*started);
        if (job_.product_mode) {
            (void)state_->runtime.spawn([state = state_, rid = job_.web_rid, key = segment->plan.product_key,
                                         changed = segment->product_changed, ended = segment->ended] {
                watch_product_change(*state, rid, key, *changed, *ended);
            });
        }
        return segment;
    }

    // The segment becomes the one the record follows.
    void show_segment(LiveSegment& segment) {
        const SegmentPlan& plan = segment.plan;
        std::string sub;
        if (!job_.product_mode) {
            sub = fmt::format(fmt::runtime(texts::kSegmentSub), plan.number);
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
        segment.shown->base_seconds.store(total_seconds_);
        segment.shown->base_bytes.store(total_bytes_);
        segment.shown->on.store(true);
    }

    // Records the segment until ffmpeg ends, a stop, a lost file or a stall, or its successor
    // takes over; then takes its file in and decides what comes next.
    Next record(LiveSegment& segment) {
        ahead_ = Ahead{};
        product_due_ = false;
        SegmentEnd end;
        std::optional<FfmpegRun::Woken> woken;
        while (!(woken = segment.run->wait(job_.wake.get(), segment.product_changed.get(),
                                           look_interval(segment))) ||
               woken == FfmpegRun::Woken::second) {
            if (woken) product_due_ = true;
            const SegmentWatch::Sign sign = look(segment);
            end.vanished = sign == SegmentWatch::Sign::file_lost;
            end.stalled = sign == SegmentWatch::Sign::stalled;
            if (end.vanished || end.stalled) break;
            if (next_) {
                if (successor_ready()) break;
                // A successor that failed leaves a product change to the start after the end.
                if (!next_ && product_due_) end.by_product = true;
            } else {
                end.by_product = !prepare_successor(segment);
            }
            if (end.by_product) break;
        }
        if (end.stalled) end.stall_limit = segment.watch.stall_limit();
        end_segment(segment, woken == FfmpegRun::Woken::exited, end);
        return after_segment(segment, end);
    }

    std::chrono::nanoseconds look_interval(const LiveSegment& segment) const {
        const bool near_end = job_.segment_seconds != 0 && job_.rotate &&
                              static_cast<double>(job_.segment_seconds) - media_seconds(segment) <=
                                  std::chrono::duration<double>(kStartAhead + seconds(2)).count();
        if (next_ || product_due_ || near_end) return real_time(kHandOverLook);
        return kSegmentLook;
    }

    // Media seconds the segment holds by now: its last report, and the real time since.
    static double media_seconds(const LiveSegment& segment) {
        const auto since = std::min<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::now() - segment.media_at, seconds(1));
        return static_cast<double>(segment.media_us) / 1'000'000 +
               std::chrono::duration<double>(since).count();
    }

    // One look at a segment's file and progress.
    SegmentWatch::Sign look(LiveSegment& segment) {
        const std::uint64_t media = segment.run->out_time_us();
        if (media != segment.media_us) {
            segment.media_us = media;
            segment.media_at = std::chrono::steady_clock::now();
        }
        const SegmentWatch::Sign sign = segment.watch.look(media);
        // A segment that will be kept has its side file at once, so that a sudden end leaves it too.
        if (segment.plan.product && !naming_.info_written.contains(segment.plan.name.stem)) {
            if (const auto length = segment.watch.own_length(); length && *length >= kMinKeptBytes)
                save_product_info(segment.plan);
        }
        return sign;
    }

    // Makes the successor ready while the segment records: for a full segment (its room check
    // ahead, its ffmpeg just before the end), or at once after a product change. False when the
    // segment is to end now, for a product change that leaves the successor to the start after it.
    bool prepare_successor(const LiveSegment& segment) {
        if (job_.web_rid.empty()) return true;
        if (product_due_ && waits_for_product()) return false;
        const double left = job_.segment_seconds != 0 && job_.rotate
                                ? static_cast<double>(job_.segment_seconds) - media_seconds(segment)
                                : std::numeric_limits<double>::infinity();
        const auto due = [&](std::chrono::nanoseconds ahead) {
            return product_due_ || left <= std::chrono::duration<double>(ahead).count();
        };
        if (!due(kCheckAhead)) return true;
        if (ahead_.settled) return !product_due_;
        if (!ahead_.check && !ahead_.answer) {
            auto check = state_->runtime.spawn_with_result<RoomCheck>(
                [state = state_, rid = job_.web_rid] { return check_room(*state, rid); });
            if (!check) {
                ahead_.settled = true;
                return !product_due_;
            }
            ahead_.check = std::move(*check);
        }
        if (ahead_.check) {
            if (!wait_any({&ahead_.check->ended()}, std::chrono::nanoseconds(0))) return true;
            if (auto answer = ahead_.check->join()) ahead_.answer = std::move(*answer);
            ahead_.check.reset();
            if (!ahead_.answer) {
                ahead_.settled = true;
                return !product_due_;
            }
        }
        if (!due(kStartAhead)) return true;
        ahead_.settled = true;
        // Anything but a live room with an FLV stream is left to what follows the segment's end,
        // with this answer.
        const auto url =
            ahead_.answer->says == RoomCheck::Says::live ? stream_of(*ahead_.answer) : std::nullopt;
        if (!url || is_hls_address(*url)) return !product_due_;
        auto successor = launch(plan_segment(*url, &segment));
        if (!successor) return !product_due_;
        ahead_.answer.reset();
        next_ = std::move(*successor);
        return true;
    }

    // The successor while the segment hands over to it: true once it has media, or has run long
    // enough that what it keeps from its start covers the segment's end. One that has ended or lost
    // its file meanwhile is taken in and dropped.
    bool successor_ready() {
        LiveSegment& next = *next_;
        const SegmentWatch::Sign sign = look(next);
        if (next.run->exited() || sign == SegmentWatch::Sign::file_lost) {
            SegmentEnd end;
            end.vanished = sign == SegmentWatch::Sign::file_lost;
            end_segment(next, next.run->exited(), end);
            (void)take_in(next, end);
            next_.reset();
            return false;
        }
        return next.media_us > 0 || next.watch.own_length().value_or(0) >= kMinKeptBytes ||
               std::chrono::steady_clock::now() - next.started >= kHandOverMost;
    }

    // Ends the segment's ffmpeg unless it `exited` by itself, and notes how it went.
    void end_segment(LiveSegment& segment, bool exited, SegmentEnd& end) {
        FfmpegRun& run = *segment.run;
        if (!exited) {
            QuitGrace grace = segment_quit_grace(platform::exit_deadline(), std::chrono::steady_clock::now());
            // What ffmpeg still writes of a file that is no longer at its path is lost anyway.
            if (!end.vanished) grace.finishing_file = segment.plan.paths.out_path;
            run.quit(grace);
        }
        const auto status = run.finish();
        end.has_status = exited && status.ok();
        end.failed = end.has_status && !status->success();
        segment.ended->store(true);
        segment.shown->on.store(false);
        end.seconds = static_cast<double>(run.out_time_us()) / 1'000'000;
        end.bytes = run.size();
        // What ffmpeg says when it is asked to finish ("Immediate exit requested") is no error.
        if (exited) end.last_error_line = run.errors().last_line();
        if (end.failed) end.failure = failure_reason(run.errors());
    }

    // Takes an ended segment's file and figures in; whether it was kept. A kept segment starts
    // the count of failed attempts again.
    bool take_in(const LiveSegment& segment, const SegmentEnd& end) {
        total_seconds_ += end.seconds;
        total_bytes_ += end.bytes;
        const bool kept = keep_or_remove_file(segment.plan, segment.watch);
        if (kept) reconnects_ = 0;
        if (end.seconds < 2.0 && end.last_error_line) last_error_ = *end.last_error_line;
        // Why this segment broke, when ffmpeg said so (a full disk, a folder it may not write).
        if (end.failure) last_failure_ = *end.failure;
        return kept;
    }

    // What the room says after a segment: the answer of the check made ahead, else a new one.
    RoomCheck room_answer() {
        if (ahead_.check) {
            if (auto answer = ahead_.check->join()) ahead_.answer = std::move(*answer);
            ahead_.check.reset();
        }
        if (ahead_.answer) return *std::exchange(ahead_.answer, std::nullopt);
        return check_room(*state_, job_.web_rid);
    }

    // The next segment follows on the live room's stream, after `first` (HLS only).
    Next follow_on(const RoomCheck& room, milliseconds first) {
        auto url = picked(room);
        if (const Next* next = std::get_if<Next>(&url)) return *next;
        next_url_ = std::move(std::get<std::string>(url));
        if (first.count() > 0) pause(first);
        return Next::Segment;
    }

    Next after_segment(const LiveSegment& segment, const SegmentEnd& end) {
        const SegmentPlan& plan = segment.plan;
        const bool kept = take_in(segment, end);
        std::optional<std::string> failure = end.failure;
        if (end.stalled) failure = fmt::format(fmt::runtime(texts::kStalledReason), end.stall_limit.count());
        if (failure) last_failure_ = *failure;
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
                     fmt::format(fmt::runtime(texts::kSegmentStalled), end.stall_limit.count(),
                                 platform::path_text(plan.paths.out_path)));
        }
        // The successor started ahead takes over; a new file goes on from the same stream.
        if (next_ || end.vanished) return Next::Segment;
        // Product-only: the head waits for the next product.
        if (end.by_product && waits_for_product()) return Next::Segment;
        const bool full =
            job_.segment_seconds != 0 && end.seconds >= static_cast<double>(job_.segment_seconds) - 3.0;
        if (job_.web_rid.empty()) {
            // A bare stream address has no room to ask: ffmpeg's own failure is the one sign.
            reason_ = failure ? interrupted_reason() : std::string(texts::kLiveEnded);
            return Next::Finish;
        }
        const RoomCheck room = room_answer();
        if (room.says == RoomCheck::Says::nothing) return after_failed_check(room.error);
        if (room.says != RoomCheck::Says::live) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        const bool hls = is_hls_address(plan.url);
        if (end.by_product) return follow_on(room, hls ? kHlsProductPause : milliseconds(0));
        if (full && job_.rotate) return follow_on(room, hls ? kHlsRotationPause : milliseconds(0));
        if (!job_.reconnect) {
            // The room is still live: the recording gave up, the broadcast did not end.
            reason_ = interrupted_reason();
            return Next::Finish;
        }
        // A drop after media is no failed attempt: the stream goes on in the next segment at once.
        if (kept && !end.stalled && !full) return follow_on(room, milliseconds(0));
        if (reconnects_ >= kMaxReconnects) {
            reason_ = interrupted_reason();
            return Next::Finish;
        }
        ++reconnects_;
        set_message(failure ? fmt::format(fmt::runtime(texts::kReconnectingAfterError), reconnects_, *failure)
                            : fmt::format(fmt::runtime(texts::kReconnecting), reconnects_));
        pause(seconds(5));
        return Next::Segment;
    }

    // A successor still starting when the recording ends is ended with it.
    void close_successor() {
        if (!next_) return;
        const std::unique_ptr<LiveSegment> next = std::move(next_);
        SegmentEnd end;
        end_segment(*next, false, end);
        (void)take_in(*next, end);
    }

    // Lists a segment's file when it holds media, and removes it when it holds none, so that it
    // leaves no debris; only the file the segment made (by identity), never one put under its name.
    // A kept segment counts for the names of the next ones and has its side file; one that is
    // not kept leaves neither a number nor a side file behind. Whether it was kept.
    bool keep_or_remove_file(const SegmentPlan& plan, const SegmentWatch& watch) {
        const fs::path& out = plan.paths.out_path;
        // A file cut short is mended first (in place); one in which nothing plays is no output.
        const bool own = watch.own_length().has_value();
        const bool plays = !own || mend_segment_file(out, job_.container);
        const auto length = own ? watch.own_length() : std::nullopt;
        const bool kept = length && plays && *length >= kMinKeptBytes;
        if (kept) {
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
        return kept;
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
    bool first_segment_ = true;
    std::uint32_t reconnects_ = 0;  // failed attempts since the last kept segment
    bool wait_logged_ = false;
    NamingState naming_;
    std::unique_ptr<LiveSegment> next_;    // the successor started ahead, not yet on the record
    Ahead ahead_;                          // of the segment that records
    std::optional<std::string> next_url_;  // the next start's stream, from the check after a segment
    bool product_due_ = false;             // the recording segment's product has changed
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
