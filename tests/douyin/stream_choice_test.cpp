#include <gtest/gtest.h>

#include "douyin/stream_choice.hpp"

namespace lumivex {
namespace {

std::vector<StreamQuality> list_of(const std::vector<std::string>& keys) {
    std::vector<StreamQuality> list;
    for (const auto& k : keys)
        list.push_back(StreamQuality{k, "", "flv", "http://pull.example/" + k + ".flv"});
    return list;
}

TEST(PickStream, OwnKeyThenPreferencesExactlyThenByContainingThenTheFirst) {
    const struct {
        std::vector<std::string> keys;
        std::string request;
        std::string picked;
    } cases[] = {
        // The preference order decides, not the list order.
        {{"FULL_HD1", "uhd", "hd"}, "origin", "uhd"},
        // An entry's own key, in any letter case.
        {{"origin", "FULL_HD1", "hd"}, "FULL_HD1", "FULL_HD1"},
        {{"origin", "FULL_HD1", "hd"}, "full_hd1", "FULL_HD1"},
        {{"SD1", "ld"}, "hd", "SD1"},
        {{"origin", "smooth"}, "smooth", "smooth"},
        {{"hd", "SD1", "ld"}, "smooth", "ld"},
        {{"hd", "SD1"}, "smooth", "SD1"},
        {{"origin", "hd", "md"}, "sd", "md"},
        // Containing, by the preference order.
        {{"origin_x", "SD1_backup"}, "sd", "SD1_backup"},
        {{"main_hd_x", "stream_full_hd1_x"}, "origin", "stream_full_hd1_x"},
        // " HD " matches "HD" by its own key, but takes the default preferences.
        {{"origin", "HD"}, " HD ", "HD"},
        {{"origin", "HD1"}, " HD ", "origin"},
        {{"ld", "uhd"}, "", "uhd"},
        {{"ld", "uhd"}, "  ", "uhd"},
        {{"ld", "SD2"}, "other", "ld"},
        {{"ORIGIN", "hd"}, "origin", "ORIGIN"},
    };
    for (const auto& c : cases) {
        const auto picked = pick_stream(list_of(c.keys), c.request);
        ASSERT_TRUE(picked.has_value()) << c.request;
        EXPECT_EQ(picked->key, c.picked)
            << "request '" << c.request << "' from " << ::testing::PrintToString(c.keys);
    }
    EXPECT_FALSE(pick_stream({}, "origin").has_value());
}

// A room lists FLV and HLS lines under one key: the kind asked for picks among them, and where
// no line of that kind has the quality, the quality wins.
TEST(PickStream, TheKindAskedForComesFirstAmongTheEntriesTheRulesPick) {
    const std::vector<StreamQuality> list = {
        {"origin", "原画", "flv", "http://pull.example/o.flv"},
        {"origin", "原画 · HLS", "hls", "http://pull.example/o.m3u8"},
        {"FULL_HD1", "超清/蓝光", "flv", "http://pull.example/f.flv"},
        {"FULL_HD1", "超清/蓝光 · HLS", "hls", "http://pull.example/f.m3u8"},
        {"hd", "高清", "flv", "http://pull.example/h.flv"},
        {"SD1", "标清 · HLS", "hls", "http://pull.example/s.m3u8"},
    };
    const struct {
        const char* quality;
        const char* kind;
        const char* url;
    } cases[] = {
        {"FULL_HD1", "hls", "f.m3u8"}, {"FULL_HD1", " HLS ", "f.m3u8"}, {"FULL_HD1", "flv", "f.flv"},
        {"FULL_HD1", "", "f.flv"},     {"origin", "hls", "o.m3u8"},     {"", "hls", "o.m3u8"},
        {"hd", "hls", "h.flv"},        {"sd", "hls", "s.m3u8"},         {"sd", "flv", "s.m3u8"},
        {"other", "dash", "o.flv"},
    };
    for (const auto& c : cases) {
        const auto picked = pick_stream(list, c.quality, c.kind);
        ASSERT_TRUE(picked.has_value());
        EXPECT_EQ(picked->url, std::string("http://pull.example/") + c.url) << c.quality << " " << c.kind;
    }
}

}  // namespace
}  // namespace lumivex
