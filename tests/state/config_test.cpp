#include <sys/stat.h>

#include <gtest/gtest.h>

#include "state/config.hpp"
#include "state/paths.hpp"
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
    EXPECT_TRUE(state().monitors.empty());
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

}  // namespace
}  // namespace lumivex
