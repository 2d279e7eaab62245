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

}  // namespace
}  // namespace lumivex
