/*
 * Tests the FFmpeg installer against a local HTTP server whose handler serves each registered file
 * whole, chunked, slowly, cut short, behind a gate or as a redirect. The Installer fixture holds
 * an exclusive file lock for each test's lifetime. Its `publish` registers an archive together
 * with a checksum file beside it, and `run` calls `install_from_sources` and reads back the JSON
 * progress events the shell got on "ffmpeg:download". Gated responses wait on a promise that a
 * test or the fixture's destructor sets. The destructor sets it before joining the runtime's
 * tasks, so no task stays stuck in a download. The built-in and environment source lists and the
 * parsing of checksum files are tested on their own.
 */
#include <sys/file.h>

#include <future>
#include <map>

#include <gtest/gtest.h>

#include "ffmpeg/archive_builder.hpp"
#include "ffmpeg/checksum.hpp"
#include "ffmpeg/ffmpeg_sources.hpp"
#include "ffmpeg/installer.hpp"
#include "ffmpeg/media_helpers.hpp"
#include "ffmpeg/tool_lookup.hpp"
#include "platform/child_process.hpp"
#include "support/state_fixture.hpp"
#include "support/test_http_server.hpp"

namespace lumivex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveKind;

// Exactly two built-in sources are expected, each an HTTPS .tar.xz archive with an HTTPS checksum
// URL and https_only set.
TEST(FfmpegSources, BuiltInSourcesAreHttpsWithTheirChecksums) {
    const auto sources = builtin_ffmpeg_sources();
    ASSERT_EQ(sources.size(), 2u);
    for (const FfmpegSource& s : sources) {
        EXPECT_TRUE(s.archive_url.starts_with("https://")) << s.archive_url;
        EXPECT_TRUE(s.checksum_url.starts_with("https://")) << s.checksum_url;
        EXPECT_TRUE(s.https_only);
        EXPECT_TRUE(s.archive_url.ends_with(".tar.xz")) << s.archive_url;
    }
}

TEST(FfmpegSources, TheEnvironmentListAndChecksumFiles) {
    // The blanks around entries are dropped and "|" joins an archive to its checksum URL. Without
    // one, the checksum URL is the archive's URL plus ".sha256". https_only follows the archive's
    // scheme (http gives false, https gives true), and the trailing "\t|x" adds no third source.
    const auto list = parse_ffmpeg_sources(" http://m/a.zip\n https://m/b.tar.xz|https://m/sums.txt\t|x ");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].archive_url, "http://m/a.zip");
    EXPECT_EQ(list[0].checksum_url, "http://m/a.zip.sha256");
    EXPECT_FALSE(list[0].https_only);
    EXPECT_EQ(list[1].checksum_url, "https://m/sums.txt");
    EXPECT_TRUE(list[1].https_only);
    {
        // A variable holding only blanks falls back to the built-in list.
        test::ScopedEnv blank("LUMIVEX_FFMPEG_SOURCES", "   ");
        EXPECT_EQ(ffmpeg_sources().size(), builtin_ffmpeg_sources().size());
    }
    // The file name is the last path segment, without the query and the fragment.
    EXPECT_EQ(url_file_name("https://h/x/build.tar.xz?dl=1#top"), "build.tar.xz");

    // b has an uppercase first letter, and the first case expects it back in lowercase.
    const std::string a(64, 'a');
    const std::string b = "B" + std::string(63, 'b');
    // Each case is the checksum text, the archive's name and the expected value. The line naming
    // "*build.zip" (a binary-mode marker) matches, a lone value without a name is taken with its
    // CRLF trimmed, and a missing name, a value that isn't 64 hex digits or empty text give
    // nothing.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {a + "  other.zip\n" + b + " *build.zip\n", "build.zip", std::string(64, 'b')},
        {"  " + a + "\r\n", "build.zip", a},  // a bare value
        {a + "  other.zip\n", "build.zip", std::nullopt},
        {"abc  build.zip\n", "build.zip", std::nullopt},  // not a SHA-256
        {"", "build.zip", std::nullopt},
    };
    for (const auto& [text, name, expected] : cases) EXPECT_EQ(find_checksum(text, name), expected) << text;
}

// One served file and how it is served.
struct Served {
    // whole sends a known length. chunked and slow stream without one, and gated streams after
    // waiting for gate_. cut_short announces the full length but sends half, and redirect points
    // the client at the URL in body.
    enum class Way { whole, chunked, slow, cut_short, gated, redirect } way = Way::whole;
    std::string body;  // for a redirect: the target
};

class Installer : public test::StateFixture {
protected:
    // flock blocks until no other test process holds the lock, and the leftover downloads are
    // removed only after that, so one test never deletes a file another is still writing.
    Installer() {
        // The archive goes to the temp folder beside the test program, shared by every test
        // process: one installer test at a time.
        lock_fd_ = ::open((temp_dir() / "installer-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ::flock(lock_fd_, LOCK_EX);
        // This clears files left from an earlier run, so the checks on whether a download stays in
        // the temp folder see only this test's file.
        for (const char* name : {"ffmpeg_dl.zip", "ffmpeg_dl.tar.xz"}) fs::remove(temp_dir() / name);
    }
    // Setting the gate first lets any task waiting in a gated response finish, so join_all can
    // return. A promise can be set only once, which is why the test that opens the gate itself
    // puts a fresh promise in its place.
    ~Installer() override {
        gate_.set_value();
        runtime_.join_all();
        ::flock(lock_fd_, LOCK_UN);
        ::close(lock_fd_);
    }

    // The server's threads read files_ while tests write it, so every access takes mu_.
    void serve(const std::string& path, std::string body, Served::Way way = Served::Way::whole) {
        std::lock_guard lock(mu_);
        files_[path] = Served{way, std::move(body)};
    }
    // An archive and its checksum file beside it.
    std::string publish(const std::string& path, const std::string& archive,
                        Served::Way way = Served::Way::whole) {
        serve(path, archive, way);
        // The checksum line uses the sha256sum layout: hex digest, two spaces, file name.
        serve(path + ".sha256", test::sha256_hex(archive) + "  " + url_file_name(path) + "\n");
        return server_.url(path);
    }
    FfmpegSource source(const std::string& path) {
        // https_only stays false because the test server speaks plain HTTP.
        return FfmpegSource{server_.url(path), server_.url(path) + ".sha256", false};
    }
    // Events accumulate in the shell across runs, so tests that run more than once call
    // shell_->clear() in between.
    std::vector<json> run(const std::vector<FfmpegSource>& sources) {
        install_from_sources(state_ptr(), sources);
        return events();
    }
    std::vector<json> events() {
        std::vector<json> out;
        for (const std::string& p : shell_->payloads("ffmpeg:download")) out.push_back(json::parse(p));
        return out;
    }
    static std::vector<std::string> phases(const std::vector<json>& events) {
        std::vector<std::string> out;
        for (const json& e : events) out.push_back(e["phase"]);
        return out;
    }
    fs::path bin() { return data_dir() / "bin"; }

    std::mutex mu_;
    std::map<std::string, Served> files_;
    std::promise<void> gate_;
    std::shared_future<void> gate_open_ = gate_.get_future().share();
    // The entry is copied under the lock and the lock is released before any streaming, so a slow
    // or gated response never blocks serve().
    test::TestHttpServer server_{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Served f;
            {
                std::lock_guard lock(mu_);
                const auto it = files_.find(req.path);
                if (it == files_.end()) {
                    res.status = 404;
                    return;
                }
                f = it->second;
            }
            // The providers run after the handler returns, so they share ownership of the body to
            // keep it alive.
            auto body = std::make_shared<std::string>(std::move(f.body));
            const auto type = "application/octet-stream";
            // No idle connection left over to hold up the server's end.
            res.set_header("Connection", "close");
            switch (f.way) {
                case Served::Way::redirect:
                    res.set_redirect(*body);
                    break;
                case Served::Way::whole:
                    res.set_content(*body, type);
                    break;
                case Served::Way::chunked:
                case Served::Way::slow:
                case Served::Way::gated: {
                    const auto way = f.way;
                    // The provider is called again with the count of bytes already sent. A
                    // 4500-byte chunked body goes out as 2000, 2000 and 500 bytes, and then done()
                    // ends it. A gated body waits before each piece, and the wait returns at once
                    // after the gate is set.
                    res.set_chunked_content_provider(type, [body, way, this](size_t offset,
                                                                             httplib::DataSink& sink) {
                        if (way == Served::Way::gated) gate_open_.wait();
                        // Slowly: small pieces 20 ms apart.
                        const bool slow = way == Served::Way::slow;
                        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        const std::size_t n = std::min<std::size_t>(slow ? 100 : 2000, body->size() - offset);
                        sink.write(body->data() + offset, n);
                        if (offset + n == body->size()) sink.done();
                        return true;
                    });
                    break;
                }
                case Served::Way::cut_short:
                    // The full length is announced, half of it sent, then the connection closes.
                    res.set_content_provider(body->size(), type,
                                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset > 0) return false;
                                                 sink.write(body->data(), body->size() / 2);
                                                 return true;
                                             });
                    break;
            }
        });
    }};
    int lock_fd_ = -1;
};

TEST_F(Installer, UnpacksTheFirstSourcesArchiveAndReportsEveryPhase) {
    const std::string zip = test::make_archive(test::fake_build());
    publish("/1/ffmpeg.zip", zip);
    const auto e = run({source("/1/ffmpeg.zip")});
    // The installation ends in two "done" events: a plain one, then one carrying the version line
    // the installed ffmpeg prints. Keys come out sorted, so the first payload is compared as exact
    // text.
    ASSERT_EQ(phases(e), (std::vector<std::string>{"connect", "extract", "done", "done"}));
    EXPECT_EQ(shell_->payloads("ffmpeg:download")[0],
              R"({"downloaded":0,"message":"正在连接下载源…","percent":0.0,"phase":"connect","total":0})");
    EXPECT_EQ(e[1], json({{"downloaded", zip.size()},
                          {"message", "正在解压…"},
                          {"percent", 100.0},
                          {"phase", "extract"},
                          {"total", zip.size()}}));
    EXPECT_EQ(e[2]["message"], "FFmpeg 安装完成");
    EXPECT_EQ(e[3]["message"], "FFmpeg 安装完成：ffmpeg version test-build");
    EXPECT_EQ(e[3]["percent"], 100.0);

    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        // The installed tools must be executable, with mode 0755.
        EXPECT_EQ(fs::status(bin() / tool).permissions() & fs::perms::all, static_cast<fs::perms>(0755))
            << tool;
    }
    // With an empty directory, the lookup finds the copy installed under the data folder's bin.
    EXPECT_EQ(find_tool("", "ffmpeg"), bin() / "ffmpeg");
    EXPECT_FALSE(fs::exists(temp_dir() / "ffmpeg_dl.zip"));
    EXPECT_FALSE(state().downloading.load());
}

TEST_F(Installer, ReadsTarXzBuildsAndAFailedFirstSourceStaysUnseen) {
    const std::string tar = test::make_archive(test::fake_build(), ArchiveKind::tar_xz);
    publish("/2/build.tar.xz", tar, Served::Way::chunked);
    // Refused connection, then 404, then the archive sent without a length.
    const FfmpegSource refused{"http://127.0.0.1:1/x.zip", "http://127.0.0.1:1/x.zip.sha256", false};
    const auto e = run({refused, source("/1/missing.zip"), source("/2/build.tar.xz")});
    ASSERT_EQ(phases(e),
              (std::vector<std::string>{"connect", "connect", "connect", "extract", "done", "done"}));
    // The chunked response carries no length, so every event before the last keeps total and
    // percent at 0. Only the final "done" reports 100.
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        EXPECT_EQ(e[i]["total"], 0);
        EXPECT_EQ(e[i]["percent"], 0.0);
    }
    EXPECT_EQ(e[3]["downloaded"], tar.size());
    EXPECT_EQ(e[5]["percent"], 100.0);
    EXPECT_TRUE(fs::exists(bin() / "ffmpeg"));
    EXPECT_FALSE(fs::exists(temp_dir() / "ffmpeg_dl.tar.xz"));
}

// Each case ends in a single "error" event with downloaded reset to 0. Messages are compared by
// prefix because some carry the underlying error text after it.
TEST_F(Installer, TheLastSourcesErrorEndsAFailedInstallation) {
    const std::string zip = test::make_archive(test::fake_build());
    // A 1023-byte file with a matching bare checksum still fails, with the plain download error.
    serve("/short.zip", std::string(1023, 'z'));
    serve("/short.zip.sha256", test::sha256_hex(std::string(1023, 'z')));
    publish("/cut.zip", zip, Served::Way::cut_short);
    publish("/wrong.zip", zip);
    // This replaces the checksum written by publish with one that doesn't match the archive.
    serve("/wrong.zip.sha256", std::string(64, '0') + "  wrong.zip\n");
    publish("/nosum.zip", zip);
    // The checksum file names only another archive.
    serve("/nosum.zip.sha256", test::sha256_hex(zip) + "  another.zip\n");
    // The archive is served, but no checksum file is.
    serve("/gone-sum.zip", zip);

    struct Case {
        std::vector<std::string> paths;
        std::string error;
    };
    // The third case shows that a short file's failure doesn't replace an earlier source's 404
    // error. "下载失败" is the last error only when no source gave another one.
    const std::vector<Case> cases = {
        {{"/none.zip", "/none2.zip"}, "下载源返回 HTTP 404 Not Found"},
        {{"/short.zip", "/short.zip"}, "下载失败"},
        {{"/none.zip", "/short.zip"}, "下载源返回 HTTP 404 Not Found"},
        {{"/cut.zip"}, "下载中断: "},
        {{"/wrong.zip"}, "下载的文件校验失败（SHA-256 不符），已放弃"},
        {{"/nosum.zip"}, "校验文件中没有 nosum.zip 的 SHA-256 值"},
        {{"/gone-sum.zip"}, "获取校验文件失败: 404 Not Found"},
    };
    for (const Case& c : cases) {
        shell_->clear();
        std::vector<FfmpegSource> sources;
        for (const std::string& p : c.paths) sources.push_back(source(p));
        const auto e = run(sources);
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back()["phase"], "error") << c.error;
        EXPECT_TRUE(e.back()["message"].get<std::string>().starts_with(c.error)) << e.back()["message"];
        EXPECT_EQ(e.back()["downloaded"], 0);
        const auto seen = phases(e);
        // One "connect" per listed source shows every source was tried, and none reached
        // extraction.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "connect"), c.paths.size());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "extract"), 0) << c.error;
        EXPECT_FALSE(fs::exists(bin() / "ffmpeg")) << c.error;
        EXPECT_FALSE(fs::exists(temp_dir() / "ffmpeg_dl.zip")) << c.error;
    }
}

// An archive that fails to unpack stops the installation at once: the next source is not tried,
// and the downloaded file stays in the temp folder.
TEST_F(Installer, ArchivesThatCannotBeUnpackedStopTheInstallationAndStayInTheTempFolder) {
    // A bit flipped inside ffmpeg's data (stored as it is, being noise): its CRC-32 no longer matches.
    std::string corrupt = test::make_archive({{"bin/ffmpeg", test::noise(3000)}});
    // A zip entry's header and name take far fewer than 1500 bytes, so offset 1500 falls inside
    // the 3000 bytes of stored data.
    corrupt[1500] ^= 1;
    struct Case {
        std::string archive;
        std::string error;
    };
    const std::vector<Case> cases = {
        {test::make_archive(test::fake_build(), ArchiveKind::zip, true),
         "unsupported Zip archive: Password required to decrypt file"},
        {corrupt, "ZIP bad CRC"},
        {test::noise(5000), "Unrecognized archive format"},
    };
    // An ffmpeg installed before stays whole: nothing is written over it until a copy is complete.
    fs::create_directories(bin());
    test::write_text(bin() / "ffmpeg", "old build");
    // Each pass republishes both paths and replaces the served entries.
    for (const Case& c : cases) {
        shell_->clear();
        publish("/bad.zip", c.archive);
        publish("/good.zip", test::make_archive(test::fake_build()));
        const auto e = run({source("/bad.zip"), source("/good.zip")});
        // The second source is not tried.
        ASSERT_EQ(phases(e), (std::vector<std::string>{"connect", "extract", "error"})) << c.error;
        EXPECT_TRUE(e.back()["message"].get<std::string>().starts_with(c.error)) << e.back()["message"];
        EXPECT_TRUE(fs::exists(temp_dir() / "ffmpeg_dl.zip"));
        EXPECT_EQ(test::read_text(bin() / "ffmpeg"), "old build") << c.error;
        std::vector<std::string> files;
        // Only the old ffmpeg may remain in bin, with no partial copy or other file beside it.
        for (const auto& entry : fs::directory_iterator(bin())) files.push_back(entry.path().filename());
        EXPECT_EQ(files, std::vector<std::string>{"ffmpeg"}) << c.error;
    }
}

// On Linux, writing into the file of a running program fails, so this test passes only if the new
// ffmpeg takes the old one's place without being written into it. The old process must also
// survive the replacement.
TEST_F(Installer, AnFfmpegThatIsRunningIsReplaced) {
    // A real program runs from the install folder, as a job's ffmpeg would.
    fs::create_directories(bin());
    // /bin/sleep is copied in as the old ffmpeg, and running it with "30" keeps it alive for the
    // whole test.
    fs::copy_file("/bin/sleep", bin() / "ffmpeg");
    SpawnOptions running;
    running.program = (bin() / "ffmpeg").string();
    running.args = {"30"};
    auto job = ChildProcess::spawn(running);
    ASSERT_TRUE(job.ok()) << job.error();
    publish("/new.zip", test::make_archive(test::fake_build()));
    const auto e = run({source("/new.zip")});
    EXPECT_EQ(e.back()["message"], "FFmpeg 安装完成：ffmpeg version test-build");
    EXPECT_EQ(test::read_text(bin() / "ffmpeg"), "#!/bin/sh\necho 'ffmpeg version test-build'\n");
    EXPECT_FALSE((*job)->has_exited());
}

// The first source stalls at the gate, and setting shutting_down must end the installation with an
// error without trying the second source.
TEST_F(Installer, TheProgramsEndEndsAStalledDownload) {
    publish("/stalled.zip", test::make_archive(test::fake_build()), Served::Way::gated);
    publish("/good.zip", test::make_archive(test::fake_build()));
    auto task = runtime_.spawn_with_result<bool>([&] {
        install_from_sources(state_ptr(), {source("/stalled.zip"), source("/good.zip")});
        return true;
    });
    ASSERT_TRUE(task.ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop polls for up to 10 s for the first event, so the stop comes while the download
    // waits at the gate.
    while (events().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state().shutting_down.set();
    // Without the stop it would wait for the gate, which only the test's end opens.
    ASSERT_EQ(wait_any({&task->ended()}, std::chrono::seconds(10)), 0u);
    const auto e = events();
    EXPECT_EQ(phases(e), (std::vector<std::string>{"connect", "error"}));
    EXPECT_FALSE(fs::exists(bin() / "ffmpeg"));
    EXPECT_FALSE(state().downloading.load());
    // And a source that stalls while the program runs is given up by the client's speed limit.
    ASSERT_TRUE(state().http_download.options().low_speed.has_value());
    EXPECT_EQ(state().http_download.options().low_speed->bytes_per_second, 1024);
    EXPECT_EQ(state().http_download.options().low_speed->period, std::chrono::seconds(30));
}

TEST_F(Installer, AnArchiveWithoutFfmpegMovesOnToTheNextSource) {
    // The build has ffprobe but no ffmpeg. ffprobe is still installed, the download is removed and
    // the installation fails.
    publish("/probe-only.zip", test::make_archive(test::fake_build(false)));
    auto e = run({source("/probe-only.zip")});
    EXPECT_EQ(phases(e), (std::vector<std::string>{"connect", "extract", "error"}));
    EXPECT_EQ(e.back()["message"], "压缩包里没有找到 ffmpeg.exe");
    EXPECT_TRUE(fs::exists(bin() / "ffprobe"));
    EXPECT_FALSE(fs::exists(bin() / "ffmpeg"));
    EXPECT_FALSE(fs::exists(temp_dir() / "ffmpeg_dl.zip"));

    // Entries are matched on their name's end; a folder or another program is no ffmpeg.
    shell_->clear();
    // A name that merely ends in "ffmpeg" (libffmpeg) and an HTML page both fail to match. The
    // upper-case entry matches whatever its case, and the message "upper" is that script's output,
    // which shows it was the program installed.
    publish("/decoys.zip", test::make_archive({{"libffmpeg", test::noise(3000)},
                                               {"doc/ffmpeg.html", "x"},
                                               {"FFmpeg-6/BIN/FFMPEG", "#!/bin/sh\necho upper\n"}}));
    e = run({source("/decoys.zip")});
    EXPECT_EQ(e.back()["phase"], "done");
    EXPECT_EQ(e.back()["message"], "FFmpeg 安装完成：upper");
}

// At 100 bytes per 20 ms the archive arrives at about 5000 bytes per second. Events are at least
// 250 ms apart, so a run of 1.3 s allows at most 5 of them.
TEST_F(Installer, ProgressWhileBytesArriveAtMostEveryQuarterSecond) {
    const std::string zip = test::make_archive(test::fake_build());
    publish("/slow.zip", zip, Served::Way::slow);
    const auto started = std::chrono::steady_clock::now();
    const auto e = run({source("/slow.zip")});
    const auto took = std::chrono::steady_clock::now() - started;
    std::vector<std::uint64_t> seen;
    for (const json& ev : e) {
        if (ev["phase"] == "downloading") {
            EXPECT_EQ(ev["message"], "正在下载 FFmpeg…");
            EXPECT_EQ(ev["total"], 0);
            seen.push_back(ev["downloaded"]);
        }
    }
    // About a second of small pieces: a few events, each more than 250 ms after the last.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.size(), static_cast<std::size_t>(took / std::chrono::milliseconds(251)));
    EXPECT_EQ(e.back()["phase"], "done");
}

TEST_F(Installer, RedirectsFromAnHttpsSourceMustStayOnHttps) {
    const std::string zip = test::make_archive(test::fake_build());
    const std::string target = publish("/real.zip", zip);
    // The checksum URL comes from the source's own path, not from the redirect's target, so
    // moved.zip gets a checksum file of its own.
    serve("/moved.zip", target, Served::Way::redirect);
    serve("/moved.zip.sha256", test::sha256_hex(zip) + "  moved.zip\n");
    FfmpegSource guarded = source("/moved.zip");
    guarded.https_only = true;
    auto e = run({guarded});
    // With https_only set, a redirect to the plain-HTTP target is refused, and the message names
    // that target.
    EXPECT_EQ(e.back()["message"], "连接失败: refused redirect to a non-https address: " + target);
    EXPECT_FALSE(fs::exists(bin() / "ffmpeg"));

    shell_->clear();
    // The same source without the guard follows the redirect and installs.
    guarded.https_only = false;
    e = run({guarded});
    EXPECT_EQ(e.back()["phase"], "done");
}

TEST_F(Installer, ASecondInstallWhileOneRunsIsTurnedAway) {
    publish("/gated.zip", test::make_archive(test::fake_build()), Served::Way::gated);
    // install_ffmpeg reads its sources from this variable, so it downloads the gated archive.
    test::ScopedEnv sources("LUMIVEX_FFMPEG_SOURCES", server_.url("/gated.zip"));
    auto wait_events = [&](std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (events().size() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // The call returns null at once, and the installation goes on in the background.
    EXPECT_EQ(call("install_ffmpeg").value, "null");
    wait_events(1);  // the first one is connecting, and waits at the gate
    EXPECT_EQ(call("install_ffmpeg").value, "null");
    wait_events(2);
    auto e = events();
    ASSERT_EQ(e.size(), 2u);
    // The second call is turned away with this event while the first still holds the downloading
    // flag.
    EXPECT_EQ(e[1], json({{"downloaded", 0},
                          {"message", "正在下载中，请稍候"},
                          {"percent", 0.0},
                          {"phase", "error"},
                          {"total", 0}}));
    EXPECT_TRUE(state().downloading.load());

    gate_.set_value();
    // gate_open_ still refers to the old promise's future, which is now ready, so any gated
    // response sent later doesn't wait.
    gate_ = std::promise<void>();  // the destructor opens a gate of its own
    runtime_.join_all();
    e = events();
    // The rejected call's "error" falls between the first installation's "connect" and the events
    // that follow it.
    EXPECT_EQ(phases(e), (std::vector<std::string>{"connect", "error", "extract", "done", "done"}));
    EXPECT_FALSE(state().downloading.load());
}

}  // namespace
}  // namespace lumivex
