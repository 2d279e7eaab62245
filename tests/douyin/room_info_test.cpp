#include <gtest/gtest.h>

#include "douyin/room_info.hpp"
#include "support/fake_live_site.hpp"
#include "util/text.hpp"

namespace lumivex {
namespace {

RoomInfo parse_text(const std::string& body, const std::string& rid = "123456") {
    return parse_room_info(Json::parse(body), rid, body);
}

StreamQuality q(std::string key, std::string label, std::string kind, std::string url) {
    return StreamQuality{std::move(key), std::move(label), std::move(kind), std::move(url)};
}

TEST(ParseRoomInfo, LiveRoomCollectsTheFourSourcesDeduplicatedAndSortedStably) {
    const std::string body = test::fixture_text("room_entry_live.json");
    const RoomInfo room = parse_text(body, "7777777");
    EXPECT_EQ(room.webRid, "7777777");
    EXPECT_EQ(room.roomId, "7312345678901234567");
    EXPECT_TRUE(room.isLive);
    EXPECT_EQ(room.statusText, "直播中");
    EXPECT_EQ(room.title, "晚上好，今天上新");
    EXPECT_EQ(room.nickname, "小店主播");
    EXPECT_EQ(room.avatar, "https://img.example/avatar_100.jpg");
    EXPECT_EQ(room.cover, room.avatar);  // no cover picture
    EXPECT_EQ(room.userCount, "12345 人观看");
    EXPECT_TRUE(room.hasStream);
    EXPECT_EQ(char_count(room.debug), 1200u);
    EXPECT_TRUE(body.starts_with(room.debug));

    const std::string p = "https://pull.example/live/s_";
    const std::vector<StreamQuality> want = {
        q("origin", "原画", "flv", p + "origin.flv"),
        q("origin", "原画 · HLS", "hls", p + "origin.m3u8"),
        q("FULL_HD1", "超清/蓝光", "flv", p + "FULL_HD1.flv"),
        q("FULL_HD1", "超清/蓝光 · HLS", "hls", p + "FULL_HD1.m3u8"),
        q("uhd", "超清", "flv", p + "uhd.flv"),
        q("uhd", "超清 · HLS", "hls", p + "uhd.m3u8"),
        q("HD1", "高清", "flv", p + "HD1.flv"),
        q("HD1", "高清 · HLS", "hls", p + "HD1.m3u8"),
        q("hd", "高清", "flv", p + "hd.flv"),
        q("hd", "高清 · HLS", "hls", p + "hd.m3u8"),
        q("SD1", "标清", "flv", p + "SD1.flv"),  // stored trimmed
        q("sd", "标清 · HLS", "hls", p + "sd.m3u8"),
        q("ORIGIN", "其他", "flv", p + "caps.flv"),
        q("hls", "HLS", "hls", p + "single.m3u8"),
    };
    EXPECT_EQ(room.qualities, want);
}

TEST(ParseRoomInfo, StatusTexts) {
    const struct {
        std::string body;
        bool live;
        std::string status;
    } cases[] = {
        {R"({"data":{"data":[{"status":2}]}})", true, "直播中"},
        {R"({"data":{"data":[{"status":3}]}})", false, "已结束"},
        {R"({"data":{"data":[{"status":4}],"prompts":"p"}})", false, "已结束"},
        {R"({"data":{"data":[{"status":"2"}],"prompts":"主播暂时离开"}})", false, "主播暂时离开"},
        {R"({"data":{"data":[{"status":"2"}]}})", false, "未开播"},
        {R"({"data":{"data":[{"status":2.0}]}})", false, "未开播"},
        {R"({"data":{"data":[{"status":18446744073709551614}]}})", false, "未开播"},
        {R"({"data":{"data":[{"status":-2}]}})", false, "未开播"},
        {R"({"data":{"data":[{}]}})", false, "未开播"},
        // No room object.
        {R"({"status_code":4001038,"data":{"data":[]}})", false, "直播间未开播或内容不可见"},
        {R"({"status_code":4001038,"data":{"data":[],"prompts":"请登录"}})", false, "请登录"},
        {R"({"status_code":4001039,"data":{}})", false, "未开播"},
        {R"({"status_code":"4001038"})", false, "未开播"},
        {R"({"data":{"data":[2]}})", false, "未开播"},
        {R"({"data":"x"})", false, "未开播"},
        {R"([1,2])", false, "未开播"},
        {R"({"data":{"data":[{"status":2}],"prompts":12}})", true, "直播中"},
        {R"({"data":{"data":[{"status":1}],"prompts":12}})", false, "12"},
    };
    for (const auto& c : cases) {
        const RoomInfo room = parse_text(c.body);
        EXPECT_EQ(room.isLive, c.live) << c.body;
        EXPECT_EQ(room.statusText, c.status) << c.body;
        EXPECT_TRUE(room.qualities.empty()) << c.body;
        EXPECT_FALSE(room.hasStream) << c.body;
    }
}

TEST(ParseRoomInfo, RoomsThatAreNotLive) {
    const RoomInfo ended = parse_text(test::fixture_text("room_entry_ended.json"));
    EXPECT_FALSE(ended.isLive);
    EXPECT_EQ(ended.statusText, "已结束");
    EXPECT_EQ(ended.cover, "https://img.example/cover.jpg");
    EXPECT_EQ(ended.userCount, "3.2万");
    EXPECT_TRUE(ended.qualities.empty());  // streams are read only for a live room

    const RoomInfo hidden = parse_text(test::fixture_text("room_entry_hidden.json"));
    EXPECT_EQ(hidden.statusText, "直播间未开播或内容不可见");
    EXPECT_EQ(hidden.title, "私密直播");
    EXPECT_EQ(hidden.nickname, "隐身的人");
    EXPECT_EQ(hidden.roomId, "7300000000000000003");
    EXPECT_EQ(hidden.avatar, "");

    const RoomInfo bare = parse_text(test::fixture_text("room_entry_live_no_streams.json"));
    EXPECT_TRUE(bare.isLive);
    EXPECT_TRUE(bare.qualities.empty());
    EXPECT_FALSE(bare.hasStream);
}

TEST(ParseRoomInfo, ViewerCountsAndMembersOfOtherKinds) {
    const struct {
        std::string room;
        std::string users;
    } cases[] = {
        {R"({"stats":{"total_user":12345}})", "12345 人观看"},
        {R"({"stats":{"total_user_str":"1.2万","total_user":12345}})", "1.2万"},
        {R"({"stats":{"total_user_str":"","total_user":"7"}})", "7 人观看"},
        {R"({"stats":{"total_user":1.5}})", "1.5 人观看"},
        {R"({"stats":{"total_user":null}})", ""},
        {R"({"stats":{}})", ""},
        {R"({"stats":[1]})", ""},
    };
    for (const auto& c : cases) {
        const RoomInfo room = parse_text(R"({"data":{"data":[)" + c.room + "]}}");
        EXPECT_EQ(room.userCount, c.users) << c.room;
    }

    // Numbers where texts are expected are written out; objects and arrays give empty texts.
    const RoomInfo odd = parse_text(
        R"({"data":{"data":[{"status":2,"id_str":7300,"title":true,"owner":{"nickname":["x"]},)"
        R"("cover":{"url_list":[{"u":1}]},"stream_url":{"flv_pull_url":["http://a/x.flv"],)"
        R"("hls_pull_url":{"x":"http://a/y.m3u8"},"live_core_sdk_data":{"pull_data":{"stream_data":"{not json"}}}}]}})");
    EXPECT_EQ(odd.roomId, "7300");
    EXPECT_EQ(odd.title, "true");
    EXPECT_EQ(odd.nickname, "");
    EXPECT_EQ(odd.cover, "");
    EXPECT_TRUE(odd.isLive);
    EXPECT_TRUE(odd.qualities.empty());
}

TEST(ParseRoomInfo, DebugKeepsTheFirst1200CharactersNotBytes) {
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "直";
    EXPECT_EQ(parse_room_info(Json::object(), "1", body).debug, body.substr(0, 1200 * 3));
    EXPECT_EQ(parse_room_info(Json::object(), "1", "short").debug, "short");
}

TEST(JsonTextAt, ScalarsAsTextEverythingElseEmpty) {
    const Json v = Json::parse(R"({"s":"文本","t":true,"f":false,"i":-7,"u":18446744073709551615,
        "x":1.5,"w":2.0,"e":1e300,"n":null,"a":["first"],"o":{},"k/e~y":"escaped"})");
    const struct {
        std::string pointer, text;
    } cases[] = {
        {"/s", "文本"},
        {"/t", "true"},
        {"/f", "false"},
        {"/i", "-7"},
        {"/u", "18446744073709551615"},
        {"/x", "1.5"},
        {"/w", "2.0"},
        {"/e", "1e+300"},
        {"/n", ""},
        {"/a", ""},
        {"/a/0", "first"},
        {"/a/1", ""},
        {"/a/x", ""},
        {"/o", ""},
        {"/missing", ""},
        {"/s/deeper", ""},
        {"/k~1e~0y", "escaped"},
        {"s", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text_at(v, c.pointer), c.text) << c.pointer;
}

TEST(QualityTable, LabelsAndRanksByExactKey) {
    const struct {
        std::string key, label;
        int rank;
    } cases[] = {
        {"origin", "原画", 0}, {"FULL_HD1", "超清/蓝光", 1}, {"uhd", "超清", 1},
        {"hd", "高清", 2},     {"HD1", "高清", 2},           {"md", "标清", 3},
        {"sd", "标清", 4},     {"SD1", "标清", 4},           {"ld", "流畅", 5},
        {"SD2", "流畅", 5},    {"ao", "仅音频", 9},          {"ORIGIN", "其他", 6},
        {"Hd", "其他", 6},     {"hls", "其他", 6},           {"", "其他", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quality_label(c.key), c.label) << c.key;
        EXPECT_EQ(quality_rank(c.key), c.rank) << c.key;
    }
}

TEST(PushStream, KeepsTrimmedHttpAddressesOnce) {
    std::vector<StreamQuality> list;
    std::set<std::string> taken;
    for (const char* url : {" \thttps://a.example/x.flv\n", "https://a.example/x.flv", "rtmp://a.example/x",
                            "/x.flv", "htt", "", "http://b.example/y.m3u8"}) {
        push_stream(list, taken, "hd", "高清", "flv", url);
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].url, "https://a.example/x.flv");
    EXPECT_EQ(list[1].url, "http://b.example/y.m3u8");
}

TEST(RoomInfoJson, DeclarationOrderAsAResultSortedInsideAValue) {
    RoomInfo room;
    room.webRid = "123456";
    room.isLive = true;
    room.statusText = "直播中";
    room.title = "标题 \"引号\"";
    room.qualities = {q("origin", "原画", "flv", "https://a/x.flv")};
    room.hasStream = true;
    room.debug = "{\n}";
    EXPECT_EQ(
        room_info_json(room),
        R"({"webRid":"123456","roomId":"","isLive":true,"statusText":"直播中","title":"标题 \"引号\"",)"
        R"("nickname":"","avatar":"","cover":"","userCount":"","qualities":[{"key":"origin","label":"原画",)"
        R"("kind":"flv","url":"https://a/x.flv"}],"hasStream":true,"debug":"{\n}"})");
    EXPECT_EQ(
        dump_json(Json{{"room", room_info_value(room)}}),
        R"({"room":{"avatar":"","cover":"","debug":"{\n}","hasStream":true,"isLive":true,"nickname":"",)"
        R"("qualities":[{"key":"origin","kind":"flv","label":"原画","url":"https://a/x.flv"}],"roomId":"",)"
        R"("statusText":"直播中","title":"标题 \"引号\"","userCount":"","webRid":"123456"}})");
}

}  // namespace
}  // namespace lumivex
