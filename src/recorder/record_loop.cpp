#include "recorder/record_loop.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "detail/product_info.hpp"
#include "douyin/room_entry.hpp"
#include "douyin/stream_choice.hpp"
#include "ffmpeg/decimal_text.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/platform.hpp"
#include "product/product_state.hpp"
#include "recorder/record_texts.hpp"
#include "recorder/remux.hpp"
#include "recorder/segment_naming.hpp"
#include "recorder/segment_readers.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/time_text.hpp"

namespace lumivex {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint32_t kMaxReconnects = 8;
// A segment file this small holds no media worth keeping.
constexpr std::uintmax_t kMinKeptBytes = 1025;
// How long the loop lets the readers take in what an ended ffmpeg left in its pipes.
constexpr seconds kReaderDrain{2};

// What one segment shares with its reader tasks.
struct Segment {
    SegmentCells cells;
    StderrTail tail;
    std::atomic<bool> ended{false};
    WakeSignal product_changed;
    Latch progress_done;
    Latch stderr_done;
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
    enum class Next { Head, Finish };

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
        while (true) {
            if (job_.wake->wait(seconds(2))) {
                if (stopped()) reason_ = texts::kStoppedByUser;
                return false;
            }
            waited += 2;
            if (waited % 20 == 0) {
                set_message(fmt::format(fmt::runtime(texts::kWaitingForProductMinutes), waited / 60));
                const auto room = fetch_room_info(*state_, job_.web_rid);
                if (!room || !room->isLive) {
                    reason_ = stopped() ? texts::kStoppedByUser : texts::kLiveEnded;
                    return false;
                }
            }
            if (current_product(*state_, job_.web_rid)) {
                set_message(texts::kConnecting);
                return true;
            }
        }
    }

    // The stream address of the segment about to start, or none when the recording ends.
    std::optional<std::string> stream_address() {
        if (job_.web_rid.empty() || (segment_number_ == 1 && !job_.stream_url.empty()))
            return job_.stream_url;
        const auto room = fetch_room_info(*state_, job_.web_rid);
        if (!room) {
            last_error_ = room.error();
            reason_ = texts::kStreamResolveFailed;
            return std::nullopt;
        }
        if (!room->isLive) {
            reason_ = texts::kLiveEnded;
            return std::nullopt;
        }
        const auto picked = pick_stream(room->qualities, job_.quality);
        if (!picked) {
            last_error_ = texts::kNoStreamAddress;
            reason_ = texts::kStreamUnavailable;
            return std::nullopt;
        }
        return picked->url;
    }

    Next record_segment() {
        ++segment_number_;
        const auto url = stream_address();
        if (!url) return Next::Finish;

        std::optional<CurrentProduct> product;
        if (job_.product_mode) product = current_product(*state_, job_.web_rid);
        const std::string key = product_key(product);
        const std::string base = segment_base_name(naming_, job_.name, job_.product_mode, segment_number_,
                                                   product, file_timestamp());
        const std::string stem = free_stem(job_.out_dir, base, job_.container);
        const SegmentPaths paths = segment_paths(job_.out_dir, stem, job_.container, job_.remux);
        if (product && naming_.info_written.insert(stem).second) save_product_info(stem, *product);

        std::string sub;
        if (!job_.product_mode) {
            sub = fmt::format(fmt::runtime(texts::kSegmentSub), segment_number_);
        } else if (product) {
            sub = product->title.empty() ? product->id : product->title;
        } else {
            sub = texts::kUnknownProduct;
        }
        const std::string final_text = platform::path_text(paths.final_path);
        edit([&](TaskRecord& t) {
            t.sub = sub;
            t.message = texts::kRecording;
            t.output = final_text;
        });

        SpawnOptions o;
        o.program = path_utf8(job_.ffmpeg_path);
        o.args = segment_args(job_, *url, paths.out_path);
        o.hide_window = true;
        o.kill_on_drop = true;
        auto spawned = ChildProcess::spawn(o);
        if (!spawned) {
            last_error_ = fmt::format(fmt::runtime(texts::kRecordStartFailed), spawned.error());
            reason_ = texts::kRecordFailedReason;
            return Next::Finish;
        }
        const std::unique_ptr<ChildProcess> child = std::move(*spawned);
        const auto seg = std::make_shared<Segment>();
        start_readers(*child, seg, key);

        bool has_status = false;
        bool by_product = false;
        const auto fired = wait_any({&child->exited(), job_.wake.get(), &seg->product_changed});
        if (fired == 0u) {
            has_status = child->wait().ok();
        } else {
            end_child(*child, kSegmentStopGrace);
            by_product = fired == 2u;
        }

        seg->ended.store(true);
        // The readers first take in what ffmpeg left in its pipes, so that the totals and the
        // error line are complete and the last progress update comes before the loop's own.
        (void)seg->progress_done.wait(kReaderDrain);
        (void)seg->stderr_done.wait(kReaderDrain);
        const double segment_seconds = static_cast<double>(seg->cells.out_time_us.load()) / 1'000'000;
        total_seconds_ += segment_seconds;
        total_bytes_ += seg->cells.size.load();

        std::error_code ec;
        const bool kept = fs::is_regular_file(paths.out_path, ec) &&
                          fs::file_size(paths.out_path, ec) >= kMinKeptBytes && !ec;
        if (kept) {
            files_.push_back(platform::path_text(paths.out_path));
            if (job_.remux) start_remux(paths);
        }
        // What ffmpeg says when it is asked to finish ("Immediate exit requested") is no error.
        if (segment_seconds < 2.0 && fired == 0u) {
            if (auto line = seg->tail.last_line()) last_error_ = std::move(*line);
        }
        if (stopped()) {
            reason_ = texts::kStoppedByUser;
            return Next::Finish;
        }
        if (by_product) {
            pause(milliseconds(400));
            return Next::Head;
        }
        const bool full =
            job_.segment_seconds != 0 && segment_seconds >= static_cast<double>(job_.segment_seconds) - 3.0;
        if (job_.web_rid.empty()) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        const auto room = fetch_room_info(*state_, job_.web_rid);
        const bool live = room && room->isLive;
        if (full && job_.rotate && live) {
            pause(milliseconds(1200));
            return Next::Head;
        }
        if (!live) {
            reason_ = texts::kLiveEnded;
            return Next::Finish;
        }
        if (!job_.reconnect || reconnects_ >= kMaxReconnects) {
            if (!has_status && kept) reason_ = texts::kRecordInterrupted;
            return Next::Finish;
        }
        ++reconnects_;
        set_message(fmt::format(fmt::runtime(texts::kReconnecting), reconnects_));
        pause(seconds(5));
        return Next::Head;
    }

    void start_readers(ChildProcess& child, const std::shared_ptr<Segment>& seg, const std::string& key) {
        Runtime& rt = state_->runtime;
        // Each reader owns its pipe end; one that cannot be started drops it at once, so that
        // ffmpeg never blocks on a full pipe, and its latch is set for it.
        std::shared_ptr<PipeReader> out = child.take_stdout();
        std::shared_ptr<PipeReader> err = child.take_stderr();
        const double base_seconds = total_seconds_;
        const std::uint64_t base_bytes = total_bytes_;
        const auto expected = static_cast<double>(job_.segment_seconds);
        if (!rt.spawn([state = state_, id = job_.task_id, out = std::move(out), seg, base_seconds, base_bytes,
                       expected] {
                read_record_progress(*state, id, *out, seg->cells, base_seconds, base_bytes, expected);
                seg->progress_done.set();
            })) {
            seg->progress_done.set();
        }
        if (!rt.spawn([err = std::move(err), seg] {
                collect_stderr_tail(*err, seg->tail);
                seg->stderr_done.set();
            })) {
            seg->stderr_done.set();
        }
        if (job_.product_mode) {
            (void)rt.spawn([state = state_, rid = job_.web_rid, key, seg] {
                watch_product_change(*state, rid, key, seg->product_changed, seg->ended);
            });
        }
    }

    void start_remux(const SegmentPaths& paths) {
        auto handle = state_->runtime.spawn_with_result<std::string>(
            [ffmpeg = job_.ffmpeg_path, src = paths.out_path, dst = paths.final_path,
             del = job_.delete_source] { return remux_to_mp4(ffmpeg, src, dst, del); });
        if (handle) {
            outputs_.push_back(Output{std::move(*handle), {}});
        } else {
            outputs_.push_back(Output{std::nullopt, platform::path_text(paths.out_path)});
        }
    }

    void save_product_info(const std::string& stem, const CurrentProduct& product) {
        const auto written =
            write_product_info(*state_, job_.web_rid, job_.out_dir, stem, product.id, product.title);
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
