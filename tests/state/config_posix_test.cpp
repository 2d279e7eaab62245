#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "state/config.hpp"
#include "state/paths.hpp"
#include "support/file_size_limit_posix.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

TEST(ConfigReader, RejectsTheWholeRecordForOneBadPart) {
    const char* rejected[] = {
        R"({"segmentMinutes":"30"})",  // a string of digits
        R"({"quality":null})",
        R"({"monitorInterval":30.0})",
        R"({"cookie":"a","cookie":"b"})",
        R"([1])",
        R"(["","","","",30,"ts",true,true,"origin",30,true,true,false,false,"ua","extra"])",
        "\xEF\xBB\xBF{}",
        "{} {}",
        "",
        "42",
    };
    for (const char* text : rejected) EXPECT_FALSE(parse_config_text(text).ok()) << text;
}

TEST(ConfigReader, KeysByExactNameAndArraysByPosition) {
    auto c =
        parse_config_text(R"({"OutDir":"x","cookie":"k=v","unknown":[1,{"a":null}],"productOnly":true})");
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->outDir, "");
    EXPECT_EQ(c->cookie, "k=v");
    EXPECT_TRUE(c->productOnly);

    auto a = parse_config_text(R"(["c","at","D:\\rec"])");
    ASSERT_TRUE(a.ok());
    Config expected;
    expected.cookie = "c";
    expected.cookieSavedAt = "at";
    expected.outDir = "D:\\rec";
    EXPECT_EQ(*a, expected);
}

TEST(ConfigRepair, OutputFolderUserAgentAndContainer) {
    const std::string def = default_out_dir();
    const struct {
        std::string out_dir;
        std::string expected;
    } cases[] = {
        {"D:\\rec\\Lumivex\\", def},
        {"D:\\rec\\Lumivex//", def},
        {"D:\\MyLumivex", def},
        {"   ", def},
        {"\xE3\x80\x80", def},
        {"D:\\rec\\Lumivex\\old", "D:\\rec\\Lumivex\\old"},
        {"\\\\", "\\\\"},
        {" /data/rec ", " /data/rec "},
    };
    for (const auto& c : cases) {
        Config cfg;
        cfg.outDir = c.out_dir;
        repair_loaded_config(cfg);
        EXPECT_EQ(cfg.outDir, c.expected) << c.out_dir;
    }
    Config cfg;
    cfg.outDir = "/x";
    cfg.userAgent = "   ";
    cfg.container = "";
    cfg.quality = "";
    cfg.segmentMinutes = 0;
    repair_loaded_config(cfg);
    EXPECT_EQ(cfg.userAgent, kDefaultUserAgent);
    EXPECT_EQ(cfg.container, "ts");
    EXPECT_EQ(cfg.quality, "");
    EXPECT_EQ(cfg.segmentMinutes, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(def));
    EXPECT_TRUE(def.ends_with("down"));
}

TEST(ConfigWriter, PrettyFileFormByteForByteAndBack) {
    Config c;
    c.cookie = "a=\"1\"; b=\\; 直播\t\x01";
    c.outDir = "D:/rec";
    const std::string text = config_to_pretty_json(c);
    EXPECT_EQ(
        text,
        "{\n"
        "  \"cookie\": \"a=\\\"1\\\"; b=\\\\; 直播\\t\\u0001\",\n"
        "  \"cookieSavedAt\": \"\",\n"
        "  \"outDir\": \"D:/rec\",\n"
        "  \"ffmpegPath\": \"\",\n"
        "  \"segmentMinutes\": 30,\n"
        "  \"container\": \"ts\",\n"
        "  \"autoRemuxMp4\": true,\n"
        "  \"deleteSrc\": true,\n"
        "  \"quality\": \"origin\",\n"
        "  \"monitorInterval\": 30,\n"
        "  \"autoRecord\": true,\n"
        "  \"reconnect\": true,\n"
        "  \"splitByProduct\": false,\n"
        "  \"productOnly\": false,\n"
        "  \"userAgent\": \"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/131.0.0.0 Safari/537.36\"\n"
        "}");
    auto back = parse_config_text(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c);
    EXPECT_EQ(serialize_config(c).find('\n'), std::string::npos);
}

class ConfigLoad : public test::StateFixture {};

TEST_F(ConfigLoad, FirstStartTakesTheDefaultsAndWritesNothing) {
    EXPECT_EQ(state().config.outDir, default_out_dir());
    EXPECT_TRUE(state().monitors.snapshot().empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "config.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "monitors.json"));
}

TEST_F(ConfigLoad, ARejectedFileGivesDefaultsAndIsKeptBesideTheNewOneOnTheFirstSave) {
    test::write_text(data_dir() / "config.json", R"({"cookie":"keep me","segmentMinutes":"30"})");
    EXPECT_EQ(state().config.cookie, "");
    EXPECT_EQ(test::read_text(data_dir() / "config.json"), R"({"cookie":"keep me","segmentMinutes":"30"})");

    ASSERT_TRUE(save_config_file(state(), config_snapshot(state())).ok());
    std::vector<std::filesystem::path> backups;
    for (const auto& e : std::filesystem::directory_iterator(data_dir())) {
        if (e.path().filename().string().starts_with("config.json.bad-")) backups.push_back(e.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(test::read_text(backups[0]), R"({"cookie":"keep me","segmentMinutes":"30"})");
    // Later saves replace the file without further copies.
    ASSERT_TRUE(save_config_file(state(), config_snapshot(state())).ok());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data_dir())) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(ConfigLoad, TheSavedFileIsTheOwnersOnlyAndReplacedWhole) {
    ASSERT_TRUE(save_config_file(state(), config_snapshot(state())).ok());
    struct stat st {};
    ASSERT_EQ(::stat((data_dir() / "config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A write that fails part-way (here: the file-size limit) leaves the old file whole and no
    // temporary file behind; the answer is the system's text.
    const std::string before = test::read_text(data_dir() / "config.json");
    Config changed = config_snapshot(state());
    changed.cookie = "x=1";
    const Status s = test::with_file_size_limit(64, [&] { return save_config_file(state(), changed); });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "File too large (os error 27)");
    EXPECT_EQ(test::read_text(data_dir() / "config.json"), before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data_dir())) ++files;
    EXPECT_EQ(files, 1u);
}

// Files written with a given permission set, whatever the umask.
void write_with_mode(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    test::write_text(path, text);
    ::chmod(path.c_str(), mode);
}

std::vector<std::filesystem::path> backups_in(const std::filesystem::path& dir, const std::string& name) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(name + ".bad-")) out.push_back(e.path());
    }
    return out;
}

TEST_F(ConfigLoad, WhatIsNoPlainSettingsFileIsRejectedWithoutWaitingAndKeptPrivately) {
    const auto config = data_dir() / "config.json";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }},
        {"a NUL byte and more after the value",
         [&] { write_with_mode(config, std::string("{\"cookie\":\"a=1\"}\0garbage", 24), 0644); }},
        {"a file beyond the size limit",
         [&] {
             std::string big = "{\"cookie\":\"";
             big.append(StoredFile::kMaxBytes, 'a');
             write_with_mode(config, big + "\"}", 0644);
         }},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", config); }},
    };
    for (const auto& c : cases) {
        c.make();
        // Built on another thread, so that a start-up that blocks fails the test instead of
        // hanging it; opening the FIFO for writing releases such a reader.
        auto built = std::async(std::launch::async, [&] { return AppState::create(shell_, runtime_); });
        if (built.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": start-up blocked";
            ::close(::open(config.c_str(), O_RDWR | O_NONBLOCK));
        }
        const auto s = built.get();
        EXPECT_EQ(s->config.cookie, "") << c.what;
        ASSERT_TRUE(update_config(*s, [](Config& cfg) { cfg.quality = "hd"; }).ok()) << c.what;
        const auto kept = backups_in(data_dir(), "config.json");
        ASSERT_EQ(kept.size(), 1u) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(kept[0].c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
        }
        EXPECT_EQ(parse_config_text(test::read_text(config))->quality, "hd") << c.what;
        for (const auto& p : kept) std::filesystem::remove(p);
        std::filesystem::remove(config);
    }
}

TEST_F(ConfigLoad, StartRemovesTheTemporariesOfCutOffWritesAndNothingElse) {
    const char* stale[] = {"config.json.tmp-a1B2c3", "monitors.json.tmp-zzzzzz"};
    const char* kept[] = {"config.json.tmp-not-ours", "other.json.tmp-a1B2c3", "config.json.bad-x"};
    for (const char* name : stale) test::write_text(data_dir() / name, "{");
    for (const char* name : kept) test::write_text(data_dir() / name, "{");
    (void)state();
    for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(data_dir() / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(data_dir() / name)) << name;
}

TEST_F(ConfigLoad, ChangesMadeAtTheSameTimeAreNeitherLostNorWrittenOutOfOrder) {
    (void)table();
    int lost = 0;
    for (int i = 0; i < 150 && lost == 0; ++i) {
        const std::string path = "/ffmpeg/" + std::to_string(i);
        const std::string cookie = "k=" + std::to_string(i);
        std::atomic<int> ready{0};
        std::thread other([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            EXPECT_TRUE(call("set_ffmpeg_path", {{"path", path}}).ok);
        });
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        EXPECT_TRUE(call("save_cookie", {{"cookie", cookie}}).ok);
        other.join();
        const Config now = config_snapshot(state());
        const auto on_disk = parse_config_text(test::read_text(data_dir() / "config.json"));
        if (now.cookie != cookie || now.ffmpegPath != path || !on_disk.ok() || *on_disk != now) ++lost;
    }
    EXPECT_EQ(lost, 0);
}

TEST_F(ConfigLoad, AFailedWriteIsReportedToTheChangeItCarried) {
    const auto kept = test::with_file_size_limit(
        64, [&] { return update_config(state(), [](Config& c) { c.cookie = "a=1"; }); });
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), "File too large (os error 27)");
    EXPECT_EQ(config_snapshot(state()).cookie, "a=1");  // kept in memory, written later

    const auto dropped = test::with_file_size_limit(64, [&] {
        return update_config(
            state(), [](Config& c) { c.quality = "sd"; }, ConfigChange::only_when_saved);
    });
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(config_snapshot(state()).quality, "origin");

    ASSERT_TRUE(update_config(state(), [](Config& c) { c.quality = "hd"; }).ok());
    const auto on_disk = parse_config_text(test::read_text(data_dir() / "config.json"));
    EXPECT_EQ(on_disk->cookie, "a=1");
    EXPECT_EQ(on_disk->quality, "hd");
}

}  // namespace
}  // namespace lumivex
