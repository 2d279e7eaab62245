// A fake of the live site on 127.0.0.1 for tests: the home page with a chosen list of Set-Cookie
// values, the room-entry API and the room page per room, short links that redirect, stream
// addresses, and a record of every request with its headers and query.
//
// Point the program at it with LUMIVEX_SITE_ROOT = root() before the state is built.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_http_server.hpp"

namespace lumivex::test {

// One answer of the fake site.
struct FakeAnswer {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static FakeAnswer json(std::string body, int status = 200);
    static FakeAnswer html(std::string body, int status = 200);
    static FakeAnswer redirect(std::string location, int status = 302);
};

// What the site answers for one web id. An unknown room gets 404 from both.
struct FakeRoom {
    FakeAnswer entry = FakeAnswer::json("{}");  // the room-entry API
    FakeAnswer page = FakeAnswer::html("");     // the room page, root + web id
};

class FakeLiveSite {
public:
    FakeLiveSite();
    ~FakeLiveSite();

    // "http://127.0.0.1:<port>/"
    std::string root() const;
    // root() without its last "/", followed by `path` (which begins with "/").
    std::string url(std::string_view path) const;

    // Set-Cookie values of the home page, sent in this order (the default: one "ttwid").
    void set_home_cookies(std::vector<std::string> values);
    void set_room(const std::string& web_rid, FakeRoom room);
    void set_entry(const std::string& web_rid, FakeAnswer entry);
    void set_page(const std::string& web_rid, FakeAnswer page);
    // After `checks` more room-entry requests for the room, it answers as ended (status 4, with
    // the title and streamer name of its last answer) until its entry is set again.
    void go_off_air_after(const std::string& web_rid, int checks);
    // Any other path: a short link (FakeAnswer::redirect) or a fixed answer.
    void set_path(const std::string& path, FakeAnswer answer);
    // A stream address served by the site: "/stream/<name>" answering `body` as FLV (or HLS when
    // the name ends in ".m3u8"). Returns the address.
    std::string set_stream(const std::string& name, std::string body);

    // Any other path answered by a handler of its own (a stream served as it is made, say).
    // A handler set here wins over the answers above.
    void set_handler(const std::string& path, httplib::Server::Handler handler);
    // Requests to the path (the home page "/" or kEntryPath, say) are taken and never answered,
    // as a site that stopped answering does; they end when the client gives up or the site goes.
    void hang(const std::string& path);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests to one path (without the query).
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t connection_count() const { return server_.connection_count(); }

    static constexpr std::string_view kEntryPath = "/webcast/room/web/enter/";
    static constexpr std::string_view kDefaultTtwid = "fake-guest-1";

private:
    FakeAnswer answer_for(const httplib::Request& request);
    FakeAnswer entry_for(FakeRoom& room, const std::string& web_rid);
    httplib::Server::Handler handler_for(const std::string& path) const;

    // Declared before the server, so that the server stops before these go away.
    mutable std::mutex mu_;
    std::vector<std::string> home_cookies_{"ttwid=" + std::string(kDefaultTtwid) + "; Path=/; HttpOnly"};
    std::map<std::string, FakeRoom> rooms_;
    std::map<std::string, int> checks_left_;  // rooms going off air
    std::map<std::string, FakeAnswer> paths_;
    std::map<std::string, httplib::Server::Handler> handlers_;
    std::atomic<bool> closing_{false};  // lets hanging requests go when the site goes
    TestHttpServer server_;
};

// A room-entry answer for a live room (status 2) with the given FLV addresses under
// "flv_pull_url" and HLS addresses under "hls_pull_url_map", keyed by quality ("origin", "hd", ...).
std::string live_entry_json(std::string_view title, std::string_view nickname,
                            const std::vector<std::pair<std::string, std::string>>& flv,
                            const std::vector<std::pair<std::string, std::string>>& hls = {});
// A room-entry answer for a room whose broadcast has ended (status 4).
std::string ended_entry_json(std::string_view title, std::string_view nickname);

// A request header's value, empty when the request did not carry it.
std::string header_of(const RecordedRequest& request, const std::string& name);

// The text of tests/fixtures/<name>.
std::string fixture_text(std::string_view name);

}  // namespace lumivex::test
