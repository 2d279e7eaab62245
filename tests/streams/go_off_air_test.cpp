/*
 * Checks go_off_air_after on the fake site. A room keeps answering live for the given number of
 * checks, and then fetch_room_info reports it ended, with the ended status text and the same title
 * and nickname. Other rooms are not affected.
 */
#include <gtest/gtest.h>

#include "douyin/room_entry.hpp"
#include "support/fake_site_fixture.hpp"

namespace lumivex {
namespace {

using test::FakeAnswer;
using test::live_entry_json;

class GoOffAir : public test::FakeSiteFixture {
protected:
    void set_live(const std::string& rid) {
        site_.set_entry(rid, FakeAnswer::json(live_entry_json("今晚上新", "小店",
                                                              {{"origin", "http://127.0.0.1:9/o.flv"}})));
    }
    RoomInfo check(const std::string& rid) {
        auto room = fetch_room_info(state(), rid);
        EXPECT_TRUE(room.ok()) << room.error();
        return room.ok() ? *room : RoomInfo{};
    }
};

TEST_F(GoOffAir, TheRoomAnswersAsEndedAfterTheGivenNumberOfChecks) {
    set_live("111");
    set_live("222");
    site_.go_off_air_after("111", 2);

    EXPECT_TRUE(check("111").isLive);
    EXPECT_TRUE(check("222").isLive);
    // The second and last live check of 111. Checks of 222 between them do not count.
    EXPECT_TRUE(check("111").isLive);
    for (int i = 0; i < 2; ++i) {
        const RoomInfo ended = check("111");
        EXPECT_FALSE(ended.isLive);
        EXPECT_EQ(ended.statusText, "已结束");
        EXPECT_EQ(ended.title, "今晚上新");
        EXPECT_EQ(ended.nickname, "小店");
    }
    EXPECT_TRUE(check("222").isLive);

    // Zero: the very next check; a new entry brings the room back.
    site_.go_off_air_after("222", 0);
    EXPECT_FALSE(check("222").isLive);
    // A fresh entry clears the off-air state.
    set_live("111");
    EXPECT_TRUE(check("111").isLive);
}

}  // namespace
}  // namespace lumivex
