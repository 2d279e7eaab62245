// What the recording tests share: a state on the fake live site with recordings going to a
// folder of the test's own, the clock sped up, rooms whose entry answers can change with every
// request, and clips for the streams.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ffmpeg/media_helpers.hpp"
#include "product/product_state.hpp"
#include "runtime/clock.hpp"
#include "support/fake_site_fixture.hpp"
#include "support/fake_stream_server.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex::test {

using nlohmann::json;

// A clip file with a key frame every second, as FLV.
inline fs::path flv_file(int seconds) {
    return media_clip("clip" + std::to_string(seconds) + ".flv", test_source_args(seconds));
}

// Where consecutive files of one recording meet on the stream's own timeline: for each pair, the
// media seconds between the end of one and the start of the next, lost when positive and recorded
// twice when negative. `joins` are where the files' connections began (FakeStreamServer::flv_joins).
inline std::vector<double> seams(const std::vector<double>& joins, const std::vector<fs::path>& files) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < files.size() && i + 1 < joins.size(); ++i)
        out.push_back(joins[i + 1] - (joins[i] + probe_duration(files[i])));
    return out;
}

// The middle value, the greater of the two middle ones for an even count; 0 for none.
inline double upper_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The files of a folder with this extension (".ts"), by name: a recording's files in their order.
inline std::vector<fs::path> files_with_extension(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ext) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reports a room's product again and again, as the page scan keeps it fresh, until the feed is
// dropped; show() changes it (blank id and title: none).
class ProductFeed {
public:
    ProductFeed(AppState& state, std::string rid) : state_(state), rid_(std::move(rid)) {
        thread_ = std::thread([this] {
            while (!done_.load()) {
                {
                    std::lock_guard lock(mu_);
                    if (!id_.empty() || !title_.empty()) set_product_state(state_, rid_, id_, title_, raw_);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ProductFeed() {
        done_.store(true);
        thread_.join();
    }
    void show(std::string id, std::string title, std::string raw = "") {
        std::lock_guard lock(mu_);
        id_ = std::move(id);
        title_ = std::move(title);
        raw_ = std::move(raw);
        set_product_state(state_, rid_, id_, title_, raw_);
    }

private:
    AppState& state_;
    std::string rid_;
    std::mutex mu_;
    std::string id_, title_, raw_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class RecordFixture : public FakeSiteFixture {
protected:
    explicit RecordFixture(double scale = 50) : scale_(scale) {}
    void SetUp() override {
        set_time_scale(scale_);
        configure([&](Config& c) {
            c.outDir = out_.path().string();
            c.autoRemuxMp4 = false;
            c.segmentMinutes = 1;
        });
    }
    void TearDown() override {
        runtime_.join_all();
        set_time_scale(1);
    }

    void configure(const std::function<void(Config&)>& change) {
        std::lock_guard lock(state().config_mu);
        change(state().config);
    }

    CommandAnswer start(const json& opts) { return call("start_record", {{"opts", opts}}); }
    // Starts a recording that must start; its task id.
    std::string started(const json& opts) {
        const CommandAnswer a = start(opts);
        EXPECT_TRUE(a.ok) << a.value;
        return a.ok ? json::parse(a.value)["task"]["id"].get<std::string>() : std::string();
    }

    // Serves a file's bytes as a stream of the fake site; its address.
    std::string serve(const std::string& name, const fs::path& file) {
        return site_.set_stream(name, read_text(file));
    }

    // The room answers live with this stream for `live_checks` room checks (all of them when
    // negative), then as ended.
    void room(const std::string& rid, const std::string& nickname, const std::string& stream,
              int live_checks = -1) {
        site_.set_entry(rid, FakeAnswer::json(live_entry_json("标题", nickname, {{"origin", stream}})));
        if (live_checks >= 0) site_.go_off_air_after(rid, live_checks);
    }
    // Room-entry requests for the room so far.
    int entry_requests(const std::string& rid) {
        int n = 0;
        for (const auto& r : site_.requests_to(FakeLiveSite::kEntryPath)) {
            const std::string q = "&" + r.query + "&";
            n += q.find("&web_rid=" + rid + "&") != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Every "log" line's message, in order.
    std::vector<std::string> log_lines(const std::string& level = "") {
        std::vector<std::string> out;
        for (const auto& p : shell_->payloads("log")) {
            const json j = json::parse(p);
            if (level.empty() || j["level"] == level) out.push_back(j["msg"]);
        }
        return out;
    }

    // The files in the output folder, by name.
    std::vector<std::string> out_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir out_;
    double scale_;
};

// Recordings of live streams served at ten times real time.
class LiveStreamFixture : public RecordFixture {
protected:
    // A stopped ffmpeg that no longer writes its file is ended after 5 s of program time: 1 s here.
    LiveStreamFixture() : RecordFixture(5) {}
    void SetUp() override {
        RecordFixture::SetUp();
        LUMIVEX_NEEDS_REAL_FFMPEG();
    }

    // Waits until the record shows at least that much media, or fails.
    void wait_media(const std::string& id, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (const auto t = find_record(state(), id); t && t->elapsed >= seconds) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no " << seconds << " s of media in " << id;
    }
    // Waits until the record shows that sub-title, or fails.
    void wait_sub(const std::string& id, const std::string& sub,
                  std::chrono::seconds most = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + most;
        while (std::chrono::steady_clock::now() < until) {
            if (const auto t = find_record(state(), id); t && t->sub == sub) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the record never showed " << sub;
    }
    bool ffmpeg_left() { return !processes_with_arg(out_.path().string()).empty(); }

    FakeStreamServer streams_{10};
};

}  // namespace lumivex::test
