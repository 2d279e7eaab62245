#include <gtest/gtest.h>

#include "douyin/cookie.hpp"
#include "product/product_state.hpp"
#include "runtime/clock.hpp"
#include "state/login_state.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

TEST(NormalizeCookie, CleansPastedText) {
    const struct {
        std::string in;
        std::string ttwid;
        std::string out;
    } cases[] = {
        {"  Cookie: sessionid=abc", "", "sessionid=abc"},
        {"Cookie: a=1\r\nb=2;;", "", "a=1 ; b=2"},
        {"Cookie: a=1\r\nb=2;;", "G", "a=1 ; b=2; ttwid=G"},
        {"a=1; ;", "", "a=1;"},
        {"a=1;;;b=2", "", "a=1;;b=2"},
        {"a=1;    b=2", "", "a=1; b=2"},
        {"Cookie: cookie: x=1", "", "x=1"},
        {"cookie: Cookie: x=1", "", "Cookie: x=1"},
        {"a=1; ttwid=old", "G", "a=1; ttwid=old"},
        {"", "G", "ttwid=G"},
        {"   ", "", ""},
        {"Cookie:", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_cookie(c.in, c.ttwid), c.out) << c.in;
}

TEST(LoginStateText, MarkersAnywhereIgnoringCase) {
    const struct {
        std::string cookie;
        bool logged;
        std::string message;
    } cases[] = {
        {"sessionid=1", true, "已导入登录态 Cookie"},
        {"a=1; SID_TT=2", true, "已导入登录态 Cookie"},
        {"a=x_sid_tt=y", true, "已导入登录态 Cookie"},
        {"passport_csrf_to\xE2\x84\xAA"
         "en=1",
         true, "已导入登录态 Cookie"},
        {"a=1", false, "已导入 Cookie，但未检测到登录态"},
        {"\xE3\x80\x80", false, "未登录（游客态）"},
        {"", false, "未登录（游客态）"},
    };
    for (const auto& c : cases) {
        const LoginJudgement j = login_state_text(c.cookie);
        EXPECT_EQ(j.logged, c.logged) << c.cookie;
        EXPECT_EQ(j.message, c.message) << c.cookie;
    }
    EXPECT_EQ(login_state_json("直播间", "t"),
              R"({"length":3,"logged":false,"message":"已导入 Cookie，但未检测到登录态","savedAt":"t"})");
}

class ProductStateTest : public test::StateFixture {};

TEST_F(ProductStateTest, KeepsTheLongerRawForTheSameIdAndGoesStaleAfter19Seconds) {
    set_product_state(state(), "", "p1", "x", "");
    EXPECT_TRUE(state().products.empty());

    set_product_state(state(), "r", " p1 ", "A", R"({"a":1})");
    set_product_state(state(), "r", "p1", "B", "");
    EXPECT_EQ(state().products["r"].raw, R"({"a":1})");
    EXPECT_EQ(state().products["r"].title, "B");
    set_product_state(state(), "r", "p2", "C", "");
    EXPECT_EQ(state().products["r"].raw, "");
    ASSERT_TRUE(current_product(state(), "r").has_value());
    EXPECT_EQ(current_product(state(), "r")->id, "p2");

    using namespace std::chrono_literals;
    state().products["r"].at = steady_now() - 19900ms;
    EXPECT_TRUE(current_product(state(), "r").has_value());
    state().products["r"].at = steady_now() - 20s;
    EXPECT_FALSE(current_product(state(), "r").has_value());

    set_product_state(state(), "r", " ", "", "");
    EXPECT_TRUE(state().products.empty());
}

}  // namespace
}  // namespace lumivex
