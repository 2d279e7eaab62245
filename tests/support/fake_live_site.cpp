#include "support/fake_live_site.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace lumivex::test {

FakeAnswer FakeAnswer::json(std::string body, int status) {
    return FakeAnswer{status, "application/json; charset=utf-8", std::move(body), {}};
}

FakeAnswer FakeAnswer::html(std::string body, int status) {
    return FakeAnswer{status, "text/html; charset=utf-8", std::move(body), {}};
}

FakeAnswer FakeAnswer::redirect(std::string location, int status) {
    return FakeAnswer{
        status, "text/html; charset=utf-8", "<a>moved</a>", {{"Location", std::move(location)}}};
}

FakeLiveSite::FakeLiveSite()
    : server_([this](httplib::Server& s) {
          // A real site keeps a connection for many requests; httplib's default is 5.
          s.set_keep_alive_max_count(1000);
          // A client slowed down (sanitizers, Wine, a loaded machine) may take longer than
          // httplib's 5 s to read a large answer; the server must not cut it off.
          s.set_write_timeout(60);
          // One route for everything, so that answers can change while the server runs.
          s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
              if (const auto handler = handler_for(request.path)) {
                  handler(request, response);
                  return;
              }
              const FakeAnswer a = answer_for(request);
              response.status = a.status;
              for (const auto& [name, value] : a.headers) response.set_header(name, value);
              response.set_content(a.body, a.content_type);
          });
      }) {}

std::string FakeLiveSite::root() const { return server_.url("/"); }

std::string FakeLiveSite::url(std::string_view path) const { return server_.url(path); }

void FakeLiveSite::set_home_cookies(std::vector<std::string> values) {
    std::lock_guard lock(mu_);
    home_cookies_ = std::move(values);
}

void FakeLiveSite::set_room(const std::string& web_rid, FakeRoom room) {
    std::lock_guard lock(mu_);
    rooms_[web_rid] = std::move(room);
}

void FakeLiveSite::set_entry(const std::string& web_rid, FakeAnswer entry) {
    std::lock_guard lock(mu_);
    rooms_[web_rid].entry = std::move(entry);
}

void FakeLiveSite::go_off_air_after(const std::string& web_rid, int checks) {
    std::lock_guard lock(mu_);
    checks_left_[web_rid] = checks;
}

void FakeLiveSite::set_page(const std::string& web_rid, FakeAnswer page) {
    std::lock_guard lock(mu_);
    rooms_[web_rid].page = std::move(page);
}

void FakeLiveSite::set_path(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mu_);
    paths_[path] = std::move(answer);
}

FakeLiveSite::~FakeLiveSite() { closing_.store(true); }

void FakeLiveSite::hang(const std::string& path) {
    set_handler(path, [this](const httplib::Request&, httplib::Response&) {
        while (!closing_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
}

void FakeLiveSite::set_handler(const std::string& path, httplib::Server::Handler handler) {
    std::lock_guard lock(mu_);
    handlers_[path] = std::move(handler);
}

httplib::Server::Handler FakeLiveSite::handler_for(const std::string& path) const {
    std::lock_guard lock(mu_);
    const auto it = handlers_.find(path);
    return it == handlers_.end() ? httplib::Server::Handler() : it->second;
}

std::string FakeLiveSite::set_stream(const std::string& name, std::string body) {
    const std::string path = "/stream/" + name;
    const bool hls = name.ends_with(".m3u8");
    set_path(path,
             FakeAnswer{200, hls ? "application/vnd.apple.mpegurl" : "video/x-flv", std::move(body), {}});
    return url(path);
}

std::vector<RecordedRequest> FakeLiveSite::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests()) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

FakeAnswer FakeLiveSite::entry_for(FakeRoom& room, const std::string& web_rid) {
    const auto left = checks_left_.find(web_rid);
    if (left == checks_left_.end()) return room.entry;
    if (left->second > 0) {
        --left->second;
        return room.entry;
    }
    checks_left_.erase(left);
    const nlohmann::json old = nlohmann::json::parse(room.entry.body, nullptr, false);
    const auto text_at = [&](const char* pointer) {
        const nlohmann::json::json_pointer p(pointer);
        return old.is_object() && old.contains(p) && old.at(p).is_string() ? old.at(p).get<std::string>()
                                                                           : std::string();
    };
    room.entry = FakeAnswer::json(
        ended_entry_json(text_at("/data/data/0/title"), text_at("/data/data/0/owner/nickname")));
    return room.entry;
}

FakeAnswer FakeLiveSite::answer_for(const httplib::Request& request) {
    std::lock_guard lock(mu_);
    if (request.path == "/") {
        FakeAnswer home = FakeAnswer::html("<html><body>home</body></html>");
        for (const auto& c : home_cookies_) home.headers.emplace_back("Set-Cookie", c);
        return home;
    }
    if (request.path == kEntryPath) {
        const std::string web_rid = request.get_param_value("web_rid");
        const auto room = rooms_.find(web_rid);
        if (room != rooms_.end()) return entry_for(room->second, web_rid);
    } else if (const auto room = rooms_.find(request.path.substr(1)); room != rooms_.end()) {
        return room->second.page;
    }
    if (const auto fixed = paths_.find(request.path); fixed != paths_.end()) return fixed->second;
    return FakeAnswer::html("<html><body>not found</body></html>", 404);
}

std::string live_entry_json(std::string_view title, std::string_view nickname,
                            const std::vector<std::pair<std::string, std::string>>& flv,
                            const std::vector<std::pair<std::string, std::string>>& hls) {
    nlohmann::json urls = nlohmann::json::object();
    for (const auto& [key, url] : flv) urls[key] = url;
    nlohmann::json hls_urls = nlohmann::json::object();
    for (const auto& [key, url] : hls) hls_urls[key] = url;
    nlohmann::json room = {
        {"id_str", "7000000000000000001"},
        {"status", 2},
        {"title", title},
        {"owner",
         {{"nickname", nickname}, {"avatar_thumb", {{"url_list", {"http://img.invalid/avatar.jpg"}}}}}},
        {"stats", {{"total_user_str", "1万"}}},
        {"stream_url", {{"flv_pull_url", urls}, {"hls_pull_url_map", hls_urls}}},
    };
    return nlohmann::json{{"status_code", 0}, {"data", {{"data", {room}}}}}.dump();
}

std::string ended_entry_json(std::string_view title, std::string_view nickname) {
    nlohmann::json room = {
        {"id_str", "7000000000000000002"},
        {"status", 4},
        {"title", title},
        {"owner", {{"nickname", nickname}}},
    };
    return nlohmann::json{{"status_code", 0}, {"data", {{"data", {room}}}}}.dump();
}

std::string header_of(const RecordedRequest& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

std::string fixture_text(std::string_view name) {
    return read_text(std::filesystem::path(LUMIVEX_TEST_FIXTURES) / name);
}

}  // namespace lumivex::test
