#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "state/monitor.hpp"
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

const char* kGood =
    R"({"id":"m1","webRid":"123456","note":"n","enabled":true,"status":"live","lastCheck":"",)"
    R"("title":"t","nickname":"k","cover":"c","taskId":"","quality":"","segmentMinutes":0,"error":""})";

std::string list_of(std::initializer_list<std::string> elements) {
    std::string s = "[";
    for (const auto& e : elements) s += (s.size() > 1 ? "," : "") + e;
    return s + "]";
}

TEST(MonitorReader, OneBadElementRejectsTheWholeList) {
    std::string good = kGood;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string rejected[] = {
        list_of({good, with(",\"error\":\"\"", "")}),  // a key missing
        list_of({with("\"segmentMinutes\":0", "\"segmentMinutes\":-1")}),
        list_of({with("\"segmentMinutes\":0", "\"segmentMinutes\":30.5")}),
        list_of({with("\"note\":\"n\"", "\"note\":null")}),
        list_of({with("\"enabled\":true", "\"enabled\":\"true\"")}),
        list_of({with("\"id\":\"m1\"", "\"id\":\"m1\",\"id\":\"m2\"")}),
        list_of({R"(["m1","1","n",true,"s","l","t","k","c","","",0])"}),  // twelve elements
        good,                                                             // an object, not a list
        "\xEF\xBB\xBF[]",
    };
    for (const auto& text : rejected) EXPECT_FALSE(parse_monitors_text(text).ok()) << text;
}

TEST(MonitorReader, ObjectAndArrayFormsAndExtraKeys) {
    std::string extra = kGood;
    extra.insert(1, "\"extra\":{\"x\":1},");
    auto list = parse_monitors_text(
        list_of({extra, R"(["m2","654321","",false,"recording","x","","","","task",  "hd",30,"e"])"}));
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].webRid, "123456");
    EXPECT_EQ((*list)[1].status, "recording");
    EXPECT_EQ((*list)[1].segmentMinutes, 30u);
    EXPECT_EQ(serialize_monitor((*list)[0]), kGood);  // the extra key is gone
    EXPECT_TRUE(parse_monitors_text(" [] ")->empty());
}

TEST(MonitorWriter, PrettyFileForm) {
    EXPECT_EQ(monitors_to_pretty_json({}), "[]");
    Monitor a;
    a.id = "a";
    a.webRid = "1";
    a.status = "unknown";
    Monitor b = a;
    b.id = "b";
    b.enabled = false;
    b.segmentMinutes = 5;
    const std::string text = monitors_to_pretty_json({a, b});
    EXPECT_TRUE(
        text.starts_with("[\n  {\n    \"id\": \"a\",\n    \"webRid\": \"1\",\n    \"note\": \"\",\n    \""))
        << text;
    EXPECT_NE(text.find("\"error\": \"\"\n  },\n  {\n    \"id\": \"b\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"segmentMinutes\": 5,\n    \"error\": \"\"\n  }\n]"));
    auto back = parse_monitors_text(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, (std::vector<Monitor>{a, b}));
}

class MonitorFile : public test::StateFixture {};

TEST_F(MonitorFile, ARejectedListStartsEmptyAndTheFirstSaveKeepsTheOldFile) {
    const std::string bad = list_of({kGood, "{}"});
    test::write_text(data_dir() / "monitors.json", bad);
    EXPECT_TRUE(state().monitors.snapshot().empty());
    EXPECT_EQ(test::read_text(data_dir() / "monitors.json"), bad);
    ASSERT_TRUE(state().monitors.save().ok());
    EXPECT_EQ(test::read_text(data_dir() / "monitors.json"), "[]");
    bool kept = false;
    for (const auto& e : std::filesystem::directory_iterator(data_dir())) {
        if (e.path().filename().string().starts_with("monitors.json.bad-"))
            kept = test::read_text(e.path()) == bad;
    }
    EXPECT_TRUE(kept);
}

TEST_F(MonitorFile, ChangesFromManyThreadsLeaveTheNewestListOnDisk) {
    std::vector<Monitor> list(8);
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = "m" + std::to_string(i);
    test::write_text(data_dir() / "monitors.json", monitors_to_pretty_json(list));
    (void)table();
    int behind = 0;
    for (int round = 0; round < 10 && behind == 0; ++round) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < list.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int n = 0; n < 5; ++n) {
                    call("toggle_monitor",
                         {{"id", "m" + std::to_string(i)}, {"enabled", (round + n) % 2 == 0}});
                }
            });
        }
        for (std::thread& t : threads) t.join();
        const auto on_disk = parse_monitors_text(test::read_text(data_dir() / "monitors.json"));
        if (!on_disk.ok() || *on_disk != state().monitors.snapshot()) ++behind;
    }
    EXPECT_EQ(behind, 0);
}

// A check changes entries in memory and writes them when it is done, while commands write their
// own changes: once either has returned, the file holds what it changed, and nothing is lost.
TEST_F(MonitorFile, ChecksAndCommandsAtOnceNeverLeaveTheFileBehindEither) {
    std::vector<Monitor> list(5);
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = "m" + std::to_string(i);
    test::write_text(data_dir() / "monitors.json", monitors_to_pretty_json(list));
    (void)table();
    const auto on_disk = [&](const std::string& id) {
        // Under Wine a reader that opens the file while a write moves the next one over it is
        // refused now and then, and reads nothing: it looks again.
        auto read = parse_monitors_text(test::read_text(data_dir() / "monitors.json"));
        for (int tries = 0; !read && tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            read = parse_monitors_text(test::read_text(data_dir() / "monitors.json"));
        }
        const std::vector<Monitor> file = read.value();
        for (const Monitor& m : file) {
            if (m.id == id) return m;
        }
        return Monitor{};
    };
    std::atomic<int> behind{0};
    std::thread check([&] {
        for (int n = 1; n <= 40; ++n) {
            const std::string stamp = std::to_string(1000 + n);
            state().monitors.update("m0", [&](Monitor& m) { m.lastCheck = stamp; });
            ASSERT_TRUE(state().monitors.save_changes().ok());
            if (on_disk("m0").lastCheck < stamp) ++behind;
        }
    });
    std::vector<std::thread> commands;
    for (std::size_t i = 1; i < list.size(); ++i) {
        commands.emplace_back([&, i] {
            const std::string id = "m" + std::to_string(i);
            for (int n = 0; n < 10; ++n) {
                EXPECT_TRUE(call("toggle_monitor", {{"id", id}, {"enabled", n % 2 == 1}}).ok);
                if (on_disk(id).enabled != (n % 2 == 1)) ++behind;
            }
        });
    }
    check.join();
    for (std::thread& t : commands) t.join();
    EXPECT_EQ(behind.load(), 0);
    EXPECT_TRUE(state().monitors.save_changes().ok());
    EXPECT_EQ(parse_monitors_text(test::read_text(data_dir() / "monitors.json")).value(),
              state().monitors.snapshot());
    EXPECT_EQ(state().monitors.snapshot().front().lastCheck, "1040");
}

}  // namespace
}  // namespace lumivex
