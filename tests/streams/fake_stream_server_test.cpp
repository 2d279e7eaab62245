/*
 * Runs the test stream server against the real ffmpeg, reading its streams the way the recorder
 * does, and also fetches HLS playlists and segments over plain HTTP. run_ffmpeg starts ffmpeg,
 * collects its standard error and kills it after a time limit. record builds the recorder's
 * arguments on top of it and writes MPEG-TS files into a temporary directory, and the tests probe
 * their length. The server takes a speed that paces its streams, with 0 for unpaced. Each room is
 * added as an FLV or HLS address, and calls such as break_after, refuse, serve_garbage or stall
 * change a room until restore.
 */
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ffmpeg/media_helpers.hpp"
#include "platform/child_process.hpp"
#include "runtime/waitable.hpp"
#include "support/fake_stream_server.hpp"
#include "support/real_ffmpeg.hpp"
#include "support/temp_dir.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeStreamServer;
using test::StreamClip;

struct FfmpegRun {
    // -1 when ffmpeg could not be started; -1000 when waiting for its status failed.
    int code = -1;
    // Tests use this wall time to tell a paced read from an unpaced one.
    double seconds = 0;  // real time
    std::string err;
};

// Runs the real ffmpeg, killing it when it outlives `limit`.
FfmpegRun run_ffmpeg(const std::vector<std::string>& args, std::chrono::seconds limit = 40s) {
    // Standard output is not piped. The fixed leading options stop ffmpeg reading standard input
    // and limit its log to warnings, and the caller's args come after them.
    SpawnOptions o;
    o.program = test::real_tool("ffmpeg");
    o.pipe_stdout = false;
    o.args = {"-hide_banner", "-nostdin", "-loglevel", "warning"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    // Timing starts before the spawn, so run.seconds includes start-up.
    const auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(o);
    if (!child.ok()) {
        ADD_FAILURE() << child.error();
        return {};
    }
    FfmpegRun run;
    auto err = (*child)->take_stderr();
    // Standard error is drained on its own thread while this thread waits for the exit, so ffmpeg
    // does not block on a full pipe. The loop appends until read returns 0 or less.
    std::thread reader([&] {
        char buf[4096];
        for (long n; (n = err->read(buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<std::size_t>(n));
    });
    // Past the limit the test fails and ffmpeg is killed. wait() below reaps it either way.
    if (!wait_any({&(*child)->exited()}, limit)) {
        ADD_FAILURE() << "ffmpeg still running after " << limit.count() << " s";
        (*child)->kill();
    }
    const auto status = (*child)->wait();
    reader.join();
    run.code = status.ok() ? status->code : -1000;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// A live HLS playlist as a client reads it.
struct Playlist {
    // -1 until an #EXT-X-MEDIA-SEQUENCE line is seen. The tests expect it to be the number of the
    // first listed segment.
    long sequence = -1;
    std::vector<std::string> segments;
    bool ended = false;
};

// substr(22) skips the 22-character tag, so "#EXT-X-MEDIA-SEQUENCE:12" gives 12. Other lines that
// start with '#' are skipped, and each remaining line that is not empty is a segment URI, in
// listed order.
Playlist parse_playlist(const std::string& text) {
    Playlist p;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#EXT-X-MEDIA-SEQUENCE:")) p.sequence = std::stol(line.substr(22));
        if (line == "#EXT-X-ENDLIST") p.ended = true;
        if (!line.empty() && line[0] != '#') p.segments.push_back(line);
    }
    return p;
}

// "http://127.0.0.1:<port>" and the path of an address.
std::pair<std::string, std::string> split_address(const std::string& address) {
    const auto path = address.find('/', 7);
    return {address.substr(0, path), address.substr(path)};
}

httplib::Result get(const std::string& address) {
    const auto [origin, path] = split_address(address);
    httplib::Client client(origin);
    return client.Get(path);
}

class FakeStreams : public ::testing::Test {
protected:
    void SetUp() override { LUMIVEX_NEEDS_REAL_FFMPEG(); }
    // A process still running with the temporary directory among its arguments is an ffmpeg this
    // fixture started and never ended.
    void TearDown() override { EXPECT_TRUE(test::processes_with_arg(dir_.path().string()).empty()); }

    fs::path out(const std::string& name) const { return dir_ / name; }

    // ffmpeg as the recorder runs it: stream copy into a file, the same reconnect options for
    // HLS (unless `reconnect` is off), and a read time-out of `timeout_ms` in place of 15 s.
    FfmpegRun record(const std::string& address, const std::string& file, std::optional<double> seconds,
                     int timeout_ms = 3000, bool reconnect = true) {
        // Example: an .m3u8 address with the defaults gives -reconnect 1 -reconnect_streamed 1
        // -reconnect_delay_max 5 -rw_timeout 3000000 -i address -c copy, then the output. ffmpeg
        // takes -rw_timeout in microseconds, hence the factor of 1000.
        std::vector<std::string> args;
        if (reconnect && address.find(".m3u8") != std::string::npos) {
            args = {"-reconnect", "1", "-reconnect_streamed", "1", "-reconnect_delay_max", "5"};
        }
        args.insert(args.end(),
                    {"-rw_timeout", std::to_string(timeout_ms * 1000), "-i", address, "-c", "copy"});
        // Without seconds there is no -t, so ffmpeg reads until the stream ends or fails.
        if (seconds) args.insert(args.end(), {"-t", std::to_string(*seconds)});
        args.insert(args.end(), {"-f", "mpegts", "-y", out(file).string()});
        return run_ffmpeg(args);
    }

    test::TempDir dir_;
};

// Speed 10, and 20 media seconds asked for. The time bounds below show that the server, not the
// network, sets the pace of the read.
TEST_F(FakeStreams, FlvAndHlsRecordAtTheServersSpeedWithContinuousTimestamps) {
    FakeStreamServer server(10);
    const std::string flv = server.add_flv("room");
    const std::string hls = server.add_hls("room_hls");
    EXPECT_TRUE(flv.ends_with("/live/room.flv")) << flv;
    EXPECT_TRUE(hls.ends_with("/live/room_hls.m3u8")) << hls;

    // 20 media seconds cross two seams of the looped clip.
    for (const auto& [kind, address] : {std::pair{"flv", flv}, std::pair{"hls", hls}}) {
        SCOPED_TRACE(kind);
        const FfmpegRun run = record(address, std::string(kind) + ".ts", 20);
        std::printf("[ %s ] 20 media seconds at speed 10 recorded in %.2f s\n", kind, run.seconds);
        EXPECT_EQ(run.code, 0) << run.err;
        // Within 0.6 s of the 20 asked for, across the points where the clip loops.
        EXPECT_NEAR(test::probe_duration(out(std::string(kind) + ".ts")), 20, 0.6);
        // Paced (unpaced it takes a fraction of a second), and not hanging.
        EXPECT_GT(run.seconds, 1.0);
        EXPECT_LT(run.seconds, 15.0);
        EXPECT_EQ(run.err.find("Non-monotonous"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("expired from playlists"), std::string::npos) << run.err;
    }
    // One recording made one fetch, so ffmpeg never reconnected to the FLV room.
    EXPECT_EQ(server.fetch_count("room"), 1);

    // The playlist is live and its window slides (once the clock passes the window's length).
    Playlist p1;
    // Polls for up to 5 s until the sequence is above 0, that is, until the window has slid at
    // least once. An answer without the tag keeps -1 and the loop goes round again.
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        auto answer = get(hls);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        p1 = parse_playlist(answer->body);
        if (p1.sequence > 0) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(p1.ended);
    ASSERT_GT(p1.sequence, 0);
    ASSERT_FALSE(p1.segments.empty());
    // Segment URIs are relative, as "<room>/<number>.ts", and numbered from the media sequence:
    // sequence 7 lists room_hls/7.ts first.
    EXPECT_EQ(p1.segments.front(), "room_hls/" + std::to_string(p1.sequence) + ".ts");
    std::this_thread::sleep_for(500ms);
    const Playlist p2 = parse_playlist(get(hls)->body);
    // 500 ms later, both the start and the end of the window have moved forward.
    EXPECT_GT(p2.sequence, p1.sequence);
    EXPECT_GT(p2.sequence + p2.segments.size(), p1.sequence + p1.segments.size());

    // A listed segment is TS; one a few seconds ahead of the live point does not exist yet.
    const std::string base = hls.substr(0, hls.rfind('/') + 1);
    auto segment = get(base + p2.segments.back());
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->status, 200);
    ASSERT_FALSE(segment->body.empty());
    EXPECT_EQ(segment->body[0], '\x47');
    const long ahead = p2.sequence + static_cast<long>(p2.segments.size()) + 30;
    EXPECT_EQ(get(base + "room_hls/" + std::to_string(ahead) + ".ts")->status, 404);
}

// The clip is 8 s long. A reader with no length limit stops where the broadcast ends, and each
// later client starts a new broadcast, so there are two fetches for two runs.
TEST_F(FakeStreams, AClipThatEndsEndsTheBroadcastAndTheNextClientStartsItAgain) {
    FakeStreamServer server(10);
    const std::string flv = server.add_flv("short", StreamClip{.seconds = 8});
    const std::string hls = server.add_hls("short_hls", StreamClip{.seconds = 8});

    // Joined at the key frame before 5 s and read to the end without a length limit; the
    // second client comes after the end and gets the broadcast again.
    for (const std::string file : {"flv1.ts", "flv2.ts"}) {
        const FfmpegRun run = record(flv, file, std::nullopt);
        EXPECT_EQ(run.code, 0) << run.err;
        const double seconds = test::probe_duration(out(file));
        // 2.5 to 4.5 s: the rest of the clip from the key frame joined at, not all 8 s.
        EXPECT_GT(seconds, 2.5) << file;
        EXPECT_LT(seconds, 4.5) << file;
    }
    EXPECT_EQ(server.fetch_count("short"), 2);

    // The HLS broadcast is still live just after the FLV runs. 500 ms later it has ended, listing
    // all 8 segments from sequence 0.
    EXPECT_FALSE(parse_playlist(get(hls)->body).ended);
    std::this_thread::sleep_for(500ms);
    const Playlist finished = parse_playlist(get(hls)->body);
    EXPECT_TRUE(finished.ended);
    EXPECT_EQ(finished.sequence, 0);
    EXPECT_EQ(finished.segments.size(), 8u);
    // Recording an ended playlist still exits with 0 and gives part or all of the clip, up to 8.6
    // s.
    const FfmpegRun hls_run = record(hls, "hls.ts", std::nullopt);
    EXPECT_EQ(hls_run.code, 0) << hls_run.err;
    EXPECT_GT(test::probe_duration(out("hls.ts")), 2.5);
    EXPECT_LT(test::probe_duration(out("hls.ts")), 8.6);
    // A window's time after the end (2.6 s here) the playlist is live again from the start.
    std::this_thread::sleep_for(3s);
    const Playlist again = parse_playlist(get(hls)->body);
    EXPECT_FALSE(again.ended);
    EXPECT_EQ(again.sequence, 0);
    // After the restart it lists 5 segments from sequence 0, not the 8 of the ended list.
    EXPECT_EQ(again.segments.size(), 5u);
}

// At speed 0, 30 media seconds arrive in under 10 s. The HLS recording reads to the end, so the
// playlist afterwards carries ENDLIST.
TEST_F(FakeStreams, AtSpeedZeroTheWholeClipComesAsFastAsTheClientReads) {
    FakeStreamServer server(0);
    const std::string flv = server.add_flv("fast", StreamClip{.seconds = 30});
    const std::string hls = server.add_hls("fast_hls", StreamClip{.seconds = 30});
    for (const auto& [kind, address] : {std::pair{"flv", flv}, std::pair{"hls", hls}}) {
        SCOPED_TRACE(kind);
        const FfmpegRun run = record(address, std::string(kind) + ".ts", std::nullopt);
        std::printf("[ %s ] 30 media seconds at speed 0 recorded in %.2f s\n", kind, run.seconds);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NEAR(test::probe_duration(out(std::string(kind) + ".ts")), 30, 0.6);
        EXPECT_LT(run.seconds, 10.0);
    }
    EXPECT_TRUE(parse_playlist(get(hls)->body).ended);
}

TEST_F(FakeStreams, BreakAfterEndsTheReadEarly) {
    FakeStreamServer server(10);
    const std::string flv = server.add_flv("cut");
    const std::string hls = server.add_hls("cut_hls");

    // FLV: every connection is cut after 4 media seconds, so a reconnect gets 4 more.
    server.break_after("cut", 4);
    for (int i = 0; i < 2; ++i) {
        const FfmpegRun run = record(flv, "flv" + std::to_string(i) + ".ts", 30);
        const double seconds = test::probe_duration(out("flv" + std::to_string(i) + ".ts"));
        EXPECT_GT(seconds, 3.4) << run.err;
        EXPECT_LT(seconds, 4.6) << run.err;
    }
    // FLV runs get no reconnect options, so each cut ends its run: two runs, two fetches.
    EXPECT_EQ(server.fetch_count("cut"), 2);
    // restore lifts the cut, and a 6 s recording then gets its full length.
    server.restore("cut");
    EXPECT_EQ(record(flv, "flv-restored.ts", 6).code, 0);
    EXPECT_NEAR(test::probe_duration(out("flv-restored.ts")), 6, 0.6);

    // HLS: the stream goes away; the reader ends with what it had, and a new one is refused.
    server.break_after("cut_hls", 4);
    // The bounds are wide: anything from 3 s up to 12 s passes for a stream broken after 4 media
    // seconds.
    const FfmpegRun broken = record(hls, "hls.ts", 30);
    std::printf("[ hls ] broken after 4 media seconds: %.2f s recorded in %.2f s\n",
                test::probe_duration(out("hls.ts")), broken.seconds);
    EXPECT_GT(test::probe_duration(out("hls.ts")), 3.0) << broken.err;
    EXPECT_LT(test::probe_duration(out("hls.ts")), 12.0) << broken.err;
    const FfmpegRun gone = record(hls, "hls-gone.ts", 5);
    EXPECT_NE(gone.code, 0);
    EXPECT_NE(gone.err.find("404"), std::string::npos) << gone.err;
    server.restore("cut_hls");
    EXPECT_EQ(record(hls, "hls-restored.ts", 5).code, 0);
    EXPECT_NEAR(test::probe_duration(out("hls-restored.ts")), 5, 0.6);
}

TEST_F(FakeStreams, RefusedGarbledAndStalledStreamsGiveNoRecording) {
    FakeStreamServer server(10);
    // Each case breaks one room and records 5 s with a 1 s read time-out, then expects a failed
    // run whose message contains error. status is what a plain GET then returns.
    const struct {
        const char* name;
        void (*make)(FakeStreamServer&, const std::string&);
        const char* error;  // in ffmpeg's message
        int status;         // of a plain request; 0: none is made (it would hang)
        // With the recorder's reconnect options ffmpeg retries a stalled HLS playlist after 1,
        // 2 and 4 s before it gives up; the case is the same without them, and 7 s shorter.
        bool reconnect;
    } cases[] = {
        {"refuse", [](FakeStreamServer& s, const std::string& n) { s.refuse(n, 403); }, "403", 403, true},
        {"garbage", [](FakeStreamServer& s, const std::string& n) { s.serve_garbage(n); }, "Invalid data",
         200, true},
        {"stall", [](FakeStreamServer& s, const std::string& n) { s.stall(n); }, "", 0, false},
    };
    // Six rooms in all: each case once as FLV and once as HLS, with an "_hls" suffix on HLS names.
    for (const bool hls : {false, true}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (hls ? "_hls" : "");
            SCOPED_TRACE(name);
            const std::string address = hls ? server.add_hls(name) : server.add_flv(name);
            c.make(server, name);
            const FfmpegRun run = record(address, name + ".ts", 5, 1000, c.reconnect);
            EXPECT_NE(run.code, 0) << run.err;
            // find("") returns 0, so for the stall case this check always passes, and the case
            // rests on the exit code, the time and the empty output.
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            // A 1 s read time-out, with no reconnect retries for a stall, keeps each failure well
            // under 10 s.
            EXPECT_LT(run.seconds, 10.0);
            // No media reached the file, so its probed length must be 0 or less.
            EXPECT_LE(test::probe_duration(out(name + ".ts")), 0.0);
            EXPECT_GE(server.fetch_count(name), 1);
            if (c.status != 0) {
                auto answer = get(address);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, c.status);
                // A refused or garbled answer must not begin the way a real FLV or HLS body does.
                EXPECT_FALSE(answer->body.starts_with("FLV") || answer->body.starts_with("#EXTM3U"));
            }
            // After restore, a 2 s recording must succeed again, so the breakage stays in that
            // room and can be undone.
            server.restore(name);
            EXPECT_EQ(record(address, name + "-restored.ts", 2).code, 0);
        }
    }
}

// Speed 1, with one client on a stalled room and one on a paced room, each with a 60 s read
// time-out. Destroying the server must still take under 3 s and end both reads: the stalled client
// saw status 200 and no bytes, and the paced one saw some bytes.
TEST_F(FakeStreams, TheServerStopsPromptlyWhileClientsAreStalledOrMidStream) {
    auto server = std::make_unique<FakeStreamServer>(1);
    const std::string stalled = server->add_flv("stalled");
    const std::string paced = server->add_flv("paced");
    server->stall("stalled");

    struct Client {
        int status = 0;
        std::size_t bytes = 0;
        std::thread thread;
    } clients[2];
    const std::string addresses[2] = {stalled, paced};
    for (int i = 0; i < 2; ++i) {
        // Each thread holds its own Client by reference and its address by copy. The Client array
        // outlives the threads, which are joined only after the server is gone.
        clients[i].thread = std::thread([&c = clients[i], address = addresses[i]] {
            const auto [origin, path] = split_address(address);
            httplib::Client client(origin);
            client.set_read_timeout(60, 0);
            client.Get(
                path,
                [&](const httplib::Response& r) {
                    c.status = r.status;
                    return true;
                },
                [&](const char*, std::size_t n) {
                    c.bytes += n;
                    return true;
                });
        });
    }
    // Both requests arrive (later on a slow build, such as one under ThreadSanitizer).
    const auto arrived = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 s for both requests to reach the server, then 500 ms more before checking
    // that each room was fetched exactly once.
    while ((server->fetch_count("stalled") < 1 || server->fetch_count("paced") < 1) &&
           std::chrono::steady_clock::now() < arrived) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(server->fetch_count("stalled"), 1);
    EXPECT_EQ(server->fetch_count("paced"), 1);

    const auto start = std::chrono::steady_clock::now();
    // reset destroys the server, so the measured time covers its whole shutdown.
    server.reset();
    const double stop_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ stop ] the server stopped in %.3f s\n", stop_seconds);
    EXPECT_LT(stop_seconds, 3.0);
    for (auto& c : clients) c.thread.join();
    EXPECT_EQ(clients[0].status, 200);
    EXPECT_EQ(clients[0].bytes, 0u);
    EXPECT_EQ(clients[1].status, 200);
    EXPECT_GT(clients[1].bytes, 0u);
}

}  // namespace
}  // namespace lumivex
