/*
 * Drives the start_record command through the record fixture and checks three things: how strictly
 * its `opts` argument is parsed in object and array form, that each refusal comes before any task
 * record exists, and the shape of a successful answer. Refusals covered are an ended room, no
 * stream, a bad site answer, unreadable input, an output folder that cannot be made and a missing
 * ffmpeg. Tests go through `start` or `call_raw`, then read the shared state or wait for the
 * task's end. SetUp skips every test here when no real ffmpeg is available.
 */
#include "recorder/record_fixture.hpp"
#include "support/real_ffmpeg.hpp"

namespace lumivex {
namespace {

using test::json;
namespace fs = std::filesystem;

class RecordStart : public test::RecordFixture {
protected:
    // Nothing is started, or even refused, before ffmpeg is found.
    void SetUp() override {
        RecordFixture::SetUp();
        LUMIVEX_NEEDS_REAL_FFMPEG();
    }
    std::string prefix() const { return "invalid args `opts` for command `start_record`: "; }
    // True only when no task record was added and none runs; the refusal tests end on it to show
    // that a refused start leaves nothing behind.
    bool nothing_left() { return state().tasks.size() == 0 && !any_task_running(state()); }
};

TEST_F(RecordStart, OptionsAreReadStrictlyInEitherForm) {
    // Each case pairs raw command arguments with the parser's error, which the answer carries
    // after `prefix()`.
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"opts":{"input":"1","input":"2"}})", "duplicate field `input`"},
        {R"({"opts":{"segmentMinutes":"5"}})", "invalid type: string \"5\", expected u64"},
        {R"({"opts":{"segmentMinutes":1.5}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"opts":{"rotate":null}})", "invalid type: null, expected a boolean"},
        {R"({"opts":5})", "invalid type: integer `5`, expected struct RecordOptions"},
        {R"({"opts":["","","origin",0,"","",true,true,false,false,"hls",1]})",
         "invalid length 12, expected fewer elements in array"},
        {R"({"opts":[1]})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        const CommandAnswer a = call_raw("start_record", c.args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, prefix() + c.error) << c.args;
    }
    // With no `opts` key at all the message still carries the prefix, ending in the missing-key
    // text.
    EXPECT_EQ(
        call_raw("start_record", "{}").value,
        "invalid args `opts` for command `start_record`: command start_record missing required key opts");
    // Both forms with defaults for what is missing reach the body; unknown keys are skipped.
    for (const char* args :
         {R"({"opts":[]})", R"({"opts":["", " ", "hd"]})", R"({"opts":{"x":1,"input":" "}})"}) {
        // Each of these parses, so the refusal comes from the command body: no usable room or
        // stream address is given.
        EXPECT_EQ(call_raw("start_record", args).value, "请填写直播间链接，或直接填写 flv/m3u8 拉流地址")
            << args;
    }
    EXPECT_TRUE(nothing_left());
}

TEST_F(RecordStart, EveryRefusalComesBeforeATaskExists) {
    // Four fake room answers: an ended show, a live show with no stream lines, a 503 HTML page and
    // truncated JSON.
    site_.set_entry("200001", test::FakeAnswer::json(test::ended_entry_json("t", "")));
    site_.set_entry("200002", test::FakeAnswer::json(test::live_entry_json("t", "主播", {})));
    site_.set_entry("200003", test::FakeAnswer::html("<html>busy</html>", 503));
    site_.set_entry("200004", test::FakeAnswer::json("{\"data\": [1, 2"));
    const auto message = [&](const json& opts) {
        const CommandAnswer a = start(opts);
        EXPECT_FALSE(a.ok) << a.value;
        return a.value;
    };
    EXPECT_TRUE(message({{"input", "200001"}}).starts_with("该直播间 ")) << message({{"input", "200001"}});
    EXPECT_EQ(message({{"input", "200002"}}), "没有解析到可用的拉流地址（可能需要登录 Cookie 才能拿到原画）");
    EXPECT_FALSE(message({{"input", "200003"}}).empty());
    EXPECT_FALSE(message({{"input", "200004"}}).empty());
    // `find(...) == 0` is a prefix check: the refusal begins with the text that no room number was
    // recognised.
    EXPECT_EQ(message({{"input", "no room here"}}).find("没能识别出直播间号"), 0u);
    // The input is resolved even when a stream address is given too.
    EXPECT_EQ(message({{"input", "no room here"}, {"streamUrl", "http://127.0.0.1:9/x.flv"}})
                  .find("没能识别出直播间号"),
              0u);
    // A plain file named `file` makes `file/sub` impossible to create, so the folder step fails
    // before ffmpeg is looked for.
    test::write_text(out_ / "file", "");
    EXPECT_TRUE(
        message({{"streamUrl", "http://127.0.0.1:9/x.flv"}, {"outDir", (out_ / "file" / "sub").string()}})
            .starts_with("创建输出目录失败: "));
    {
        configure([](Config& c) { c.ffmpegPath = "/nowhere/ffmpeg"; });
        // PATH names an empty location, so neither the configured path nor a search finds ffmpeg.
        test::ScopedEnv path("PATH", (out_ / "nothing").string());
        EXPECT_EQ(message({{"streamUrl", "http://127.0.0.1:9/x.flv"}}),
                  "未找到 FFmpeg，请先到【设置】里一键安装");
    }
    EXPECT_TRUE(nothing_left());
}

TEST_F(RecordStart, AnswersWithTheTaskAndTheRoomInSortedKeys) {
    // segmentMinutes 7 gives the task's `total` of 7 × 60 = 420 seconds.
    room("300001", "小明", serve("a.flv", test::flv_file(4)), 1);
    configure([](Config& c) { c.segmentMinutes = 7; });
    const CommandAnswer a = start({{"input", "300001"}, {"container", " mp4"}});
    ASSERT_TRUE(a.ok) << a.value;
    // The answer is JSON text with sorted keys: `room` before `task`, `avatar` first in the room,
    // `createdAt` first in the task, `key`, `kind`, `label` in each quality.
    EXPECT_TRUE(a.value.starts_with(R"({"room":{"avatar":)")) << a.value;
    EXPECT_NE(a.value.find(R"(,"task":{"createdAt":)"), std::string::npos);
    EXPECT_NE(a.value.find(R"("qualities":[{"key":"origin","kind":"flv","label":)"), std::string::npos);
    const json r = json::parse(a.value);
    EXPECT_EQ(r["room"]["nickname"], "小明");
    EXPECT_EQ(r["task"]["title"], "小明 的直播");
    EXPECT_EQ(r["task"]["sub"], "标题");
    EXPECT_EQ(r["task"]["total"], 420.0);
    EXPECT_EQ(r["task"]["status"], "running");
    EXPECT_EQ(r["task"]["room"], "300001");
    EXPECT_EQ(r["task"]["message"], "正在连接直播流…");
    const TaskRecord done = test::wait_for_end(state(), r["task"]["id"]);
    // " mp4" is not a container name: TS.
    EXPECT_TRUE(done.output.ends_with(".ts")) << done.output;
}

TEST_F(RecordStart, AStreamAddressWithARoomSkipsTheRoomRequest) {
    const std::string url = serve("b.flv", test::flv_file(4));
    // The padded stream address is still used, and no room request is made, so the room's `webRid`
    // is empty and the title falls back to `live_` plus the input.
    const CommandAnswer a =
        start({{"input", "400001"}, {"streamUrl", " " + url + " "}, {"container", "flv"}});
    ASSERT_TRUE(a.ok) << a.value;
    const json r = json::parse(a.value);
    EXPECT_EQ(r["room"]["webRid"], "");
    EXPECT_EQ(r["task"]["title"], "live_400001 的直播");
    const TaskRecord done = test::wait_for_end(state(), r["task"]["id"]);
    // The file name carries the same `live_400001_` fallback name.
    EXPECT_TRUE(platform::path_from_utf8(done.output).filename().string().starts_with("live_400001_")) << done.output;
    EXPECT_TRUE(done.output.ends_with(".flv"));
}

}  // namespace
}  // namespace lumivex
