#include "support/fake_stream_server.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace lumivex::test {
namespace {

constexpr std::size_t kChunk = 256 * 1024;  // bounds one write, so that a stop is noticed soon
constexpr double kEpsilon = 1e-6;
constexpr std::size_t kGarbleChunk = 8 * 1024;

bool valid_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// What a misconfigured origin or a captive portal answers with 200.
const std::string& garbage_page() {
    static const std::string page = [] {
        std::string p =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Service unavailable</title>"
            "</head><body>\n";
        while (p.size() < 64 * 1024)
            p += "<p>The stream you asked for is not here. Please try again later.</p>\n";
        return p + "</body></html>\n";
    }();
    return page;
}

double checked_speed(double speed) {
    if (!(speed >= 0) || !std::isfinite(speed)) throw std::invalid_argument("speed must be 0 or more");
    return speed;
}

void not_found(httplib::Response& response, const char* why) {
    response.status = 404;
    response.set_content(why, "text/plain");
}

}  // namespace

struct FakeStreamServer::Stream {
    std::string name;
    std::shared_ptr<const FlvClip> flv;  // one of the two
    std::shared_ptr<const HlsClip> hls;
    std::size_t window = 0;  // HLS: segments per playlist

    // Guarded by the server's mutex.
    Mode mode = Mode::normal;
    int status = 404;
    std::optional<double> break_after;
    std::optional<double> garble_after;  // FLV
    std::optional<double> stall_after;   // FLV
    std::optional<double> break_point;   // HLS: the live point at which the stream goes away
    bool gone = false;                   // HLS: the playlist reaching the break point was served
    std::optional<Clock::time_point> started;
    int fetches = 0;
    std::vector<double> joins;  // FLV
};

FakeStreamServer::FakeStreamServer(double speed)
    : speed_(checked_speed(speed)), server_([this](httplib::Server& s) {
          // Every stream client holds a thread for as long as it reads; HLS clients hold two.
          s.new_task_queue = [] { return new httplib::ThreadPool(32); };
          s.set_keep_alive_max_count(1000);
          s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
              handle(request, response);
          });
      }) {}

FakeStreamServer::~FakeStreamServer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    changed_.notify_all();
}

std::string FakeStreamServer::add_flv(const std::string& name, StreamClip clip) {
    auto s = std::make_shared<Stream>();
    s->flv = flv_clip(clip);
    if (s->flv->media.empty()) throw std::runtime_error("the FLV clip has no media");
    return add(name, std::move(s), ".flv");
}

std::string FakeStreamServer::add_hls(const std::string& name, StreamClip clip) {
    auto s = std::make_shared<Stream>();
    s->hls = hls_clip(clip);
    // ffmpeg reloads a live playlist about once per segment duration of real time, whatever
    // the speed, so the window holds two real seconds of segments and a margin.
    s->window = speed_ > 0 ? 6 + static_cast<std::size_t>(std::ceil(2 * speed_ / s->hls->target_duration))
                           : s->hls->segments.size();
    return add(name, std::move(s), ".m3u8");
}

std::string FakeStreamServer::add(const std::string& name, std::shared_ptr<Stream> stream,
                                  const std::string& ext) {
    if (!valid_name(name)) throw std::invalid_argument("bad stream name: " + name);
    stream->name = name;
    std::lock_guard lock(mu_);
    if (!streams_.emplace(name, std::move(stream)).second)
        throw std::invalid_argument("stream exists: " + name);
    return server_.url("/live/" + name + ext);
}

std::shared_ptr<FakeStreamServer::Stream> FakeStreamServer::find(const std::string& name) const {
    const auto it = streams_.find(name);
    if (it == streams_.end()) throw std::out_of_range("no stream named " + name);
    return it->second;
}

void FakeStreamServer::break_after(const std::string& name, double media_seconds) {
    {
        std::lock_guard lock(mu_);
        auto s = find(name);
        s->break_after = media_seconds;
        s->break_point.reset();
        s->gone = false;
    }
    changed_.notify_all();
}

void FakeStreamServer::garble_after(const std::string& name, double media_seconds) {
    {
        std::lock_guard lock(mu_);
        find(name)->garble_after = media_seconds;
    }
    changed_.notify_all();
}

void FakeStreamServer::stall_after(const std::string& name, double media_seconds) {
    {
        std::lock_guard lock(mu_);
        find(name)->stall_after = media_seconds;
    }
    changed_.notify_all();
}

void FakeStreamServer::refuse(const std::string& name, int status) {
    std::lock_guard lock(mu_);
    auto s = find(name);
    s->mode = Mode::refuse;
    s->status = status;
}

void FakeStreamServer::serve_garbage(const std::string& name) {
    std::lock_guard lock(mu_);
    find(name)->mode = Mode::garbage;
}

void FakeStreamServer::stall(const std::string& name) {
    std::lock_guard lock(mu_);
    find(name)->mode = Mode::stall;
}

void FakeStreamServer::restore(const std::string& name) {
    {
        std::lock_guard lock(mu_);
        auto s = find(name);
        s->mode = Mode::normal;
        s->break_after.reset();
        s->garble_after.reset();
        s->stall_after.reset();
        s->break_point.reset();
        s->gone = false;
    }
    changed_.notify_all();
}

int FakeStreamServer::fetch_count(const std::string& name) const {
    std::lock_guard lock(mu_);
    return find(name)->fetches;
}

std::vector<double> FakeStreamServer::flv_joins(const std::string& name) const {
    std::lock_guard lock(mu_);
    return find(name)->joins;
}

double FakeStreamServer::live_point(const Stream& s, Clock::time_point now) const {
    if (speed_ == 0) return std::numeric_limits<double>::infinity();
    if (!s.started) return kLeadSeconds;
    return kLeadSeconds + speed_ * std::chrono::duration<double>(now - *s.started).count();
}

FakeStreamServer::Clock::time_point FakeStreamServer::due(Clock::time_point started,
                                                          double media_seconds) const {
    return started + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>((media_seconds - kLeadSeconds) / speed_));
}

void FakeStreamServer::restart(Stream& s, Clock::time_point now) {
    s.started = now;
    s.break_point.reset();
    s.gone = false;
}

void FakeStreamServer::handle(const httplib::Request& request, httplib::Response& response) {
    // /live/<name>.flv, /live/<name>.m3u8 and /live/<name>/<sequence>.ts
    const std::string& path = request.path;
    if (!path.starts_with("/live/")) return not_found(response, "no such path\n");
    std::string name = path.substr(6);
    enum { flv, playlist, segment } kind;
    std::size_t index = 0;
    if (name.ends_with(".flv")) {
        kind = flv;
        name.resize(name.size() - 4);
    } else if (name.ends_with(".m3u8")) {
        kind = playlist;
        name.resize(name.size() - 5);
    } else {
        const auto slash = name.find('/');
        const std::string file = slash == std::string::npos ? "" : name.substr(slash + 1);
        if (file.size() < 4 || file.size() > 12 || !file.ends_with(".ts") ||
            file.find_first_not_of("0123456789") != file.size() - 3)
            return not_found(response, "no such path\n");
        kind = segment;
        index = std::stoul(file.substr(0, file.size() - 3));
        name.resize(slash);
    }

    std::unique_lock lock(mu_);
    const auto it = streams_.find(name);
    if (it == streams_.end() || (kind == flv) != (it->second->flv != nullptr))
        return not_found(response, "no such stream\n");
    const std::shared_ptr<Stream> s = it->second;
    if (kind != segment) ++s->fetches;
    const char* type = kind == flv        ? "video/x-flv"
                       : kind == playlist ? "application/vnd.apple.mpegurl"
                                          : "video/mp2t";
    switch (s->mode) {
        case Mode::refuse:
            response.status = s->status;
            response.set_content("refused\n", "text/plain");
            return;
        case Mode::garbage:
            response.set_content(garbage_page(), type);
            return;
        case Mode::stall:
            response.set_chunked_content_provider(type, [this](std::size_t, httplib::DataSink&) {
                std::unique_lock wait(mu_);
                changed_.wait(wait, [this] { return stopping_; });
                return false;
            });
            return;
        case Mode::normal:
            break;
    }
    if (!s->started) s->started = Clock::now();
    if (kind == flv) return serve_flv(s, response);
    if (kind == playlist) return serve_playlist(s, response);
    serve_segment(s, index, response);
}

void FakeStreamServer::serve_flv(const std::shared_ptr<Stream>& s, httplib::Response& response) {
    const FlvClip& clip = *s->flv;
    std::size_t first = 0;
    const auto now = Clock::now();
    if (speed_ > 0) {
        if (live_point(*s, now) >= clip.seconds) restart(*s, now);
        const double live = live_point(*s, now);
        // A live server starts a client at the last key frame, so its picture begins whole.
        for (std::size_t i = 0; i < clip.media.size() && clip.media[i].ms <= live * 1000; ++i) {
            if (clip.media[i].key) first = i;
        }
    }
    s->joins.push_back(clip.media[first].ms / 1000.0);
    // The connection keeps the clock it joined, whatever later clients start.
    const Clock::time_point started = *s->started;
    response.set_chunked_content_provider("video/x-flv",
                                          [this, s, first, started](std::size_t, httplib::DataSink& sink) {
                                              return send_flv(*s, first, started, sink);
                                          });
}

bool FakeStreamServer::send_flv(Stream& s, std::size_t first, Clock::time_point started,
                                httplib::DataSink& sink) {
    const FlvClip& clip = *s.flv;
    const std::int64_t origin = clip.media[first].ms;
    // The set-up tags carry the join time, as a live server sends them.
    std::string head = clip.bytes.substr(0, clip.header_size);
    for (const FlvTag& t : clip.config) {
        head += with_timestamp(clip.bytes.substr(t.offset, t.size), static_cast<std::uint32_t>(origin));
    }
    if (!sink.write(head.data(), head.size())) return false;

    std::unique_lock lock(mu_);
    const auto past = [&](const std::optional<double>& point, const FlvTag& t) {
        return point && static_cast<std::int64_t>(t.ms) - origin >= *point * 1000;
    };
    const auto past_break = [&](const FlvTag& t) { return past(s.break_after, t); };
    const auto past_garble = [&](const FlvTag& t) { return past(s.garble_after, t); };
    const auto past_stall = [&](const FlvTag& t) { return past(s.stall_after, t); };
    std::size_t next = first;
    while (next < clip.media.size()) {
        if (stopping_) return false;
        const FlvTag& tag = clip.media[next];
        if (speed_ > 0) {
            const auto when = due(started, tag.ms / 1000.0);
            if (Clock::now() < when) {
                changed_.wait_until(lock, when);
                continue;
            }
        }
        // Cut without the closing chunk, as a dropped connection looks.
        if (past_break(tag)) return false;
        if (past_stall(tag)) {
            changed_.wait(lock, [&] { return stopping_ || !past_stall(tag); });
            continue;
        }
        if (past_garble(tag)) {
            // Bytes keep coming, so no read time-out ends the client's wait for media.
            const std::string& page = garbage_page();
            for (std::size_t at = 0; s.garble_after && !stopping_; at = (at + kGarbleChunk) % page.size()) {
                const std::size_t n = std::min(kGarbleChunk, page.size() - at);
                lock.unlock();
                const bool sent = sink.write(page.data() + at, n);
                lock.lock();
                if (!sent) return false;
                changed_.wait_for(lock, std::chrono::milliseconds(20));
            }
            return false;
        }
        // Every tag that is due goes in one write; the tags lie back to back in the file.
        std::size_t end = next + 1;
        std::size_t bytes = tag.size;
        const auto now = Clock::now();
        while (end < clip.media.size() && bytes < kChunk) {
            const FlvTag& t = clip.media[end];
            if (past_break(t) || past_garble(t) || past_stall(t) ||
                (speed_ > 0 && due(started, t.ms / 1000.0) > now))
                break;
            bytes += t.size;
            ++end;
        }
        lock.unlock();
        const bool sent = sink.write(clip.bytes.data() + tag.offset, bytes);
        lock.lock();
        if (!sent) return false;
        next = end;
    }
    lock.unlock();
    sink.done();
    return true;
}

void FakeStreamServer::serve_playlist(const std::shared_ptr<Stream>& s, httplib::Response& response) {
    const HlsClip& clip = *s->hls;
    if (s->gone) return not_found(response, "the stream is gone\n");
    const auto now = Clock::now();
    // Readers of the finished playlist get a window's time to take its last segments.
    if (speed_ > 0 && live_point(*s, now) >= clip.seconds + s->window * clip.target_duration)
        restart(*s, now);
    const double live = live_point(*s, now);
    if (s->break_after && !s->break_point) s->break_point = (speed_ > 0 ? live : 0.0) + *s->break_after;
    const double cap = s->break_point ? std::min(live, *s->break_point) : live;
    std::size_t published = 0;
    while (published < clip.segments.size() &&
           clip.segments[published].start + clip.segments[published].duration <= cap + kEpsilon)
        ++published;
    if (s->break_point && live >= *s->break_point) s->gone = true;
    const std::size_t first = published > s->window ? published - s->window : 0;

    std::string body =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(clip.target_duration) +
        "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (std::size_t i = first; i < published; ++i) {
        char extinf[64];
        std::snprintf(extinf, sizeof extinf, "#EXTINF:%.6f,\n", clip.segments[i].duration);
        body += extinf;
        body += s->name + "/" + std::to_string(i) + ".ts\n";
    }
    if (published == clip.segments.size()) body += "#EXT-X-ENDLIST\n";
    response.set_content(body, "application/vnd.apple.mpegurl");
}

void FakeStreamServer::serve_segment(const std::shared_ptr<Stream>& s, std::size_t index,
                                     httplib::Response& response) {
    const std::shared_ptr<const HlsClip> clip = s->hls;
    const double live = live_point(*s, Clock::now());
    const double cap = s->break_point ? std::min(live, *s->break_point) : live;
    if (index >= clip->segments.size() ||
        clip->segments[index].start + clip->segments[index].duration > cap + kEpsilon)
        return not_found(response, "no such segment\n");
    response.set_content_provider(
        clip->segments[index].bytes.size(), "video/mp2t",
        [clip, index](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string& b = clip->segments[index].bytes;
            return sink.write(b.data() + offset, std::min(length, kChunk));
        });
}

}  // namespace lumivex::test
