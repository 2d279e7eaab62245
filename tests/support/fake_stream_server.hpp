// A live stream server on 127.0.0.1 for tests: real FLV as progressive HTTP and HLS as a live
// playlist with a sliding window of TS segments, served at a multiple of real time, with ways
// to break, refuse, garble or stall a stream.
//
// Each stream has a live clock that starts at its first request served with media, five media
// seconds into the clip (so a first HLS client finds a window of segments), and runs at `speed`
// media seconds per real second. An FLV client joins at the key frame before the live point and
// gets tags as the clock reaches their timestamps; an HLS playlist lists the last few segments
// completed by the live point, and gains "#EXT-X-ENDLIST" only when the clip is published in full.
// At the clip's end the broadcast ends (FLV responses end; the playlist keeps "#EXT-X-ENDLIST"
// for a window's time) and the next client starts it again on a new clock, so a test slowed down
// by a busy machine never finds its stream used up. At speed 0 every client gets the clip from its
// start as fast as it reads (HLS then lists every segment with "#EXT-X-ENDLIST"). A clip longer
// than ten seconds loops one encode with continuous timestamps (stream_clips.hpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/stream_clips.hpp"
#include "support/test_http_server.hpp"

namespace lumivex::test {

class FakeStreamServer {
public:
    // Media seconds per real second; 0 = as fast as the client reads.
    explicit FakeStreamServer(double speed = 10.0);
    // Ends every response still running (stalled ones too) and stops the server's threads.
    ~FakeStreamServer();
    FakeStreamServer(const FakeStreamServer&) = delete;
    FakeStreamServer& operator=(const FakeStreamServer&) = delete;

    // `name` is letters, digits, '-' and '_', one namespace for both kinds. Encodes the clip
    // unless this process has it already. Returns the address (ends ".flv").
    std::string add_flv(const std::string& name, StreamClip clip = {});
    // Returns the playlist address (ends ".m3u8"); segments are "<name>/<sequence>.ts" beside it.
    std::string add_hls(const std::string& name, StreamClip clip = {});

    // FLV: every connection, open ones included, is cut (no closing chunk) once it has carried
    // that much media from where it joined, so each reconnect gets as much again.
    // HLS: the stream goes away that many media seconds after the next playlist request (at
    // speed 0: after the clip's start). The playlist that reaches the point lists the segments
    // up to it, without "#EXT-X-ENDLIST"; every later playlist request gets 404, which ffmpeg
    // answers by ending its read (a playlist that merely stops advancing keeps it reloading for
    // tens of seconds). Published segments stay available. ffmpeg starts three segments back
    // from the live edge, so it records about three seconds more than that.
    void break_after(const std::string& name, double media_seconds);
    // FLV: every connection, open ones included, sends bytes that are no media in place of the
    // rest once it has carried that much media from where it joined, and goes on sending them
    // (a few hundred KB a second) until the server stops or the stream is restored.
    void garble_after(const std::string& name, double media_seconds);
    // FLV: every connection, open ones included, sends nothing more once it has carried that much
    // media from where it joined, until the stream is restored; then what fell due meanwhile
    // follows at once.
    void stall_after(const std::string& name, double media_seconds);
    // Every new request of the stream gets that status and a short text, no media.
    void refuse(const std::string& name, int status = 404);
    // Every new request gets 200 with an HTML page in place of media.
    void serve_garbage(const std::string& name);
    // Every new request gets 200 and its headers, then no byte ever (until the server stops).
    void stall(const std::string& name);
    // Serves the stream normally again; the live clock keeps running.
    void restore(const std::string& name);
    // Requests of the stream's address so far, whatever they were answered (for HLS the
    // playlist's, which a client reloads about once per segment of real time).
    int fetch_count(const std::string& name) const;
    // FLV: where each connection served with media began, in media seconds of the clip's own
    // timeline (its first tag's time), in the order they came. A file recorded from one ends at
    // that point plus its duration, so consecutive files show what a recorder lost or doubled.
    std::vector<double> flv_joins(const std::string& name) const;

    double speed() const { return speed_; }
    static constexpr double kLeadSeconds = 5;

private:
    using Clock = std::chrono::steady_clock;
    enum class Mode { normal, refuse, garbage, stall };
    struct Stream;

    std::string add(const std::string& name, std::shared_ptr<Stream> stream, const std::string& ext);
    std::shared_ptr<Stream> find(const std::string& name) const;  // needs the lock; throws
    void handle(const httplib::Request& request, httplib::Response& response);
    // These three answer with the lock held.
    void serve_flv(const std::shared_ptr<Stream>& s, httplib::Response& response);
    void serve_playlist(const std::shared_ptr<Stream>& s, httplib::Response& response);
    void serve_segment(const std::shared_ptr<Stream>& s, std::size_t index, httplib::Response& response);
    bool send_flv(Stream& s, std::size_t first, Clock::time_point started, httplib::DataSink& sink);
    // Media seconds of the live point; infinite at speed 0. Needs the lock.
    double live_point(const Stream& s, Clock::time_point now) const;
    // When a tag or segment of that media time is due, on a clock started then.
    Clock::time_point due(Clock::time_point started, double media_seconds) const;
    // A new broadcast of the clip from the lead, for the clients that come after its end.
    static void restart(Stream& s, Clock::time_point now);

    const double speed_;
    mutable std::mutex mu_;
    std::condition_variable changed_;  // the server stops, or a break is set
    bool stopping_ = false;
    std::map<std::string, std::shared_ptr<Stream>> streams_;
    // Last, so that it stops before what its handlers use goes away.
    TestHttpServer server_;
};

}  // namespace lumivex::test
