/*
 * Turns start_record options into a running recording. It checks for ffmpeg, resolves the room
 * and, when no stream address is given, fetches the room and picks a live line. It then settles
 * the folder, segment length, container and file name from the options or the config snapshot. It
 * inserts a task record, registers it as running, opens the product scan window when splitting by
 * product, and hands a filled RecordJob to record_loop on the runtime. If that spawn fails, the
 * registration and window are undone and the task comes back as failed.
 */
#include "recorder/record_start.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "douyin/room_entry.hpp"
#include "douyin/room_id.hpp"
#include "douyin/site.hpp"
#include "douyin/stream_choice.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "product/scan_window.hpp"
#include "recorder/record_loop.hpp"
#include "recorder/record_texts.hpp"
#include "recorder/segment_naming.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

// Whitespace-only text counts as unset, so such options fall back to the config.
bool blank(std::string_view s) { return trim(s).empty(); }

Json task_value(const TaskRecord& t) {
    return Json{{"id", t.id},
                {"kind", t.kind},
                {"title", t.title},
                {"sub", t.sub},
                {"status", t.status},
                {"progress", t.progress},
                {"elapsed", t.elapsed},
                {"total", t.total},
                {"size", t.size},
                {"speed", t.speed},
                {"output", t.output},
                {"message", t.message},
                {"createdAt", t.createdAt},
                {"room", t.room}};
}

}  // namespace

Result<StartedRecording> start_recording(const std::shared_ptr<AppState>& state, const RecordOptions& o) {
    const Config cfg = config_snapshot(*state);
    const auto ffmpeg = find_tool(cfg.ffmpegPath, "ffmpeg");
    if (!ffmpeg) return err(texts::kRecordNoFfmpeg);

    std::string web_rid;
    // Room input is optional when a stream address is given; web_rid then stays empty, which later
    // rules out product splitting and naming by room number.
    if (!blank(o.input)) {
        auto resolved = resolve_room_id(*state, o.input);
        if (!resolved) return err(resolved.error());
        web_rid = std::move(*resolved);
    }
    const std::string quality(blank(o.quality) ? cfg.quality : o.quality);
    std::string stream_url(trim(o.streamUrl));
    RoomInfo room;
    // A given stream address skips the room fetch, so room keeps its default, empty fields for
    // naming and for the reply.
    if (stream_url.empty()) {
        if (web_rid.empty()) return err(texts::kNoRoomNoStream);
        auto fetched = fetch_room_info(*state, web_rid);
        if (!fetched) return err(fetched.error());
        room = std::move(*fetched);
        if (!room.isLive) {
            return err(fmt::format(fmt::runtime(texts::kRoomNotLive),
                                   room.nickname.empty() ? texts::kThisRoom : room.nickname,
                                   room.statusText));
        }
        // The line is chosen by quality and the optional kind; a room with no matching line fails
        // the start.
        const auto picked = pick_stream(room.qualities, quality, o.kind);
        if (!picked) return err(texts::kNoStreamForRoom);
        stream_url = picked->url;
    }

    const std::string out_dir_text(blank(o.outDir) ? cfg.outDir : o.outDir);
    const std::filesystem::path out_dir = path_from_utf8(out_dir_text);
    if (const std::error_code ec = platform::make_folders(out_dir))
        return err(fmt::format(fmt::runtime(texts::kOutDirFailed), platform::os_error_text(ec)));

    // A zero segmentMinutes in the options falls back to the config value.
    const std::uint64_t minutes = o.segmentMinutes != 0 ? o.segmentMinutes : cfg.segmentMinutes;
    // ffmpeg keeps durations in signed 64-bit microseconds: longer segments are as good as endless.
    constexpr std::uint64_t kMaxSegmentSeconds = 9'223'372'036'854;
    // Clamping minutes before multiplying keeps the product in range without overflow: minutes of
    // 2^64-1 become 153,722,867,280, giving 9,223,372,036,800 seconds.
    const std::uint64_t segment_seconds = std::min(minutes, kMaxSegmentSeconds / 60) * 60;
    std::string container = blank(o.container) ? cfg.container : o.container;
    // Any other value, including a blank config setting, becomes ts.
    if (container != "ts" && container != "mp4" && container != "flv") container = "ts";

    // The base name prefers the nickname, then the title, then live_ with the room number, then
    // live, and is passed through clean_file_name with a limit of 40.
    std::string name;
    if (!room.nickname.empty()) {
        name = room.nickname;
    } else if (!room.title.empty()) {
        name = room.title;
    } else if (!web_rid.empty()) {
        name = fmt::format("live_{}", web_rid);
    } else {
        name = "live";
    }
    name = clean_file_name(name, 40);

    // Product splitting needs a room number for its scan window, so with only a stream address it
    // is dropped with a warning.
    const bool wants_product = o.splitByProduct && !web_rid.empty();
    if (o.splitByProduct && web_rid.empty()) emit_log(*state, "warn", texts::kProductNeedsRoom);
    // Containers other than MP4 follow the autoRemuxMp4 setting.
    bool remux = cfg.autoRemuxMp4;
    if (container == "mp4") {
        // Product segments are written as TS and made MP4 afterwards; other MP4 recordings
        // need no remux.
        if (wants_product) container = "ts";
        remux = wants_product;
    }

    TaskRecord t = new_task("record", fmt::format(fmt::runtime(texts::kRecordTitle),
                                                  room.nickname.empty() ? name : room.nickname));
    t.sub = wants_product ? std::string(texts::kSubByProduct) : std::string(first_chars(room.title, 40));
    t.status = "running";
    t.room = web_rid;
    t.total = static_cast<double>(segment_seconds);
    t.message = texts::kConnecting;
    TaskRecord task = insert_task(*state, std::move(t));
    // Registration yields the stop and wake handles the loop watches; it is undone below if the
    // loop cannot be started.
    const TaskControl control = register_running_task(*state, task.id);

    std::shared_ptr<Latch> scan_stop;
    if (wants_product) {
        if (blank(cfg.cookie)) emit_log(*state, "warn", texts::kGuestProductMode);
        scan_stop = open_scan_window(state, web_rid);
    }

    RecordJob job;
    job.task_id = task.id;
    job.web_rid = web_rid;
    job.stream_url = stream_url;
    job.quality = quality;
    job.kind = o.kind;
    job.container = container;
    job.out_dir = out_dir;
    job.name = name;
    job.referer = live_site().root;
    job.user_agent = cfg.userAgent;
    job.segment_seconds = segment_seconds;
    job.rotate = o.rotate;
    // Reconnecting needs both the option and the setting.
    job.reconnect = o.reconnect && cfg.reconnect;
    job.remux = remux;
    job.delete_source = cfg.deleteSrc;
    // Without its window the recording names its files as an ordinary one; product-only is
    // left for the loop to drop with its own warning.
    job.product_mode = scan_stop != nullptr;
    job.product_only = o.productOnly && wants_product;
    job.ffmpeg_path = *ffmpeg;
    job.stop = control.stop;
    job.wake = control.wake;
    job.scan_stop = scan_stop;
    // The lambda captures job and state by value, so the spawned loop holds its own copy of the
    // job.
    if (const Status s = state->runtime.spawn([state, job] { record_loop(state, job); }); !s) {
        // No loop to own the entry: undo what it would have undone and say why.
        unregister_running_task(*state, task.id);
        if (scan_stop) scan_stop->set();
        update_task(*state, task.id, [&](TaskRecord& r) {
            r.status = "failed";
            r.message = s.error();
        });
        // The local task is what the caller receives, so it is patched as well to report the
        // failure.
        task.status = "failed";
        task.message = s.error();
    }
    return StartedRecording{std::move(task), std::move(room)};
}

std::string started_recording_json(const StartedRecording& started) {
    // For a direct stream address the room part carries the default, empty room fields.
    return dump_json(Json{{"room", room_info_value(started.room)}, {"task", task_value(started.task)}});
}

}  // namespace lumivex
