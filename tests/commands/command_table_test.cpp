#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_writer.hpp"
#include "runtime/wake_signal.hpp"
#ifndef _WIN32
#include "support/no_new_threads.hpp"
#endif
#include "support/state_fixture.hpp"

namespace lumivex {
namespace {

class Dispatch : public test::StateFixture {};

TEST_F(Dispatch, NamesMatchExactlyAndUnknownOnesAreNotHandled) {
    for (const char* name : {"List_tasks", "listtasks", "list_tasks ", "", "start_record_x"}) {
        const CommandAnswer a = call(name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, std::string("Command ") + name + " not found");
    }
    EXPECT_TRUE(call("list_tasks", {{"ignored", 1}}).ok);
}

TEST_F(Dispatch, ArgumentFailuresComeInTheirFrame) {
    const struct {
        const char* cmd;
        const char* args;
        const char* error;
    } cases[] = {
        {"stop_task", "{}",
         "invalid args `id` for command `stop_task`: command stop_task missing required key id"},
        {"stop_task", R"({"id":null})",
         "invalid args `id` for command `stop_task`: invalid type: null, expected a string"},
        {"toggle_monitor", R"({"id":"x","enabled":"true"})",
         "invalid args `enabled` for command `toggle_monitor`: invalid type: string \"true\", expected a "
         "boolean"},
        {"toggle_monitor", R"({"enabled":true})",
         "invalid args `id` for command `toggle_monitor`: command toggle_monitor missing required key id"},
        {"save_config", R"({"cfg":{"outDir":"a","outDir":"b"}})",
         "invalid args `cfg` for command `save_config`: duplicate field `outDir`"},
        {"save_config", R"({"cfg":{"segmentMinutes":1.5}})",
         "invalid args `cfg` for command `save_config`: invalid type: floating point `1.5`, expected u64"},
        {"save_config", R"({"cfg":"x"})",
         "invalid args `cfg` for command `save_config`: invalid type: string \"x\", expected struct Config"},
    };
    for (const auto& c : cases) {
        const CommandAnswer a = call_raw(c.cmd, c.args);
        EXPECT_FALSE(a.ok) << c.cmd << c.args;
        EXPECT_EQ(a.value, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "config.json"));
    EXPECT_TRUE(state().monitors.snapshot().empty());
    EXPECT_EQ(shell_->count(), 0u);
}

TEST_F(Dispatch, ABytesPayloadFailsAtTheFirstArgumentRead) {
    std::promise<CommandAnswer> answered;
    CommandCall c;
    c.name = "remove_task";
    c.caller = Caller::main_page();
    c.answer = [&](CommandAnswer a) { answered.set_value(a); };
    table().invoke(std::move(c));
    EXPECT_EQ(answered.get_future().get().value,
              "invalid args `id` for command `remove_task`: command remove_task expected a value for key id "
              "but the "
              "IPC call used a bytes payload");
}

TEST_F(Dispatch, SynchronousCommandsAnswerBeforeInvokeReturnsAsynchronousOnesLater) {
    auto gate = std::make_shared<WakeSignal>();
    table().add("test_wait", CommandMode::Async, kTouchesNothing,
                [gate](const std::shared_ptr<AppState>&, const Args& args) {
                    const auto note = args.optional_text("note");
                    gate->wait();
                    return Result<std::string>(note ? json_quote(*note) : std::string("null"));
                });
    std::promise<CommandAnswer> slow;
    std::optional<CommandAnswer> list_answer;
    CommandCall wait_call{"test_wait", std::make_shared<JsonDoc>(JsonDoc{{{"note", nullptr}}, {}}),
                          Caller::main_page(), [&](CommandAnswer a) { slow.set_value(a); }};
    table().invoke(std::move(wait_call));
    CommandCall list_call{"list_tasks", std::make_shared<JsonDoc>(), Caller::main_page(),
                          [&](CommandAnswer a) { list_answer = std::move(a); }};
    table().invoke(std::move(list_call));
    ASSERT_TRUE(list_answer.has_value());  // answered at once, while the asynchronous call still waits
    EXPECT_EQ(list_answer->value, "[]");
    auto later = slow.get_future();
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    gate->wake();
    const CommandAnswer a = later.get();
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "null");  // an optional null is none
}

// A write held on a slow disk: the calls that depend on it wait for it off the caller's thread, in
// their order; the others are answered at once.
TEST_F(Dispatch, EachCallTakesEffectInItsPlaceAmongTheWritesBeforeIt) {
    auto gate = std::make_shared<WakeSignal>();
    std::mutex mu;
    std::vector<std::string> ran;
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(mu);
        ran.push_back(what);
    };
    const auto handler = [&, gate](const std::string& what) {
        return [&, gate, what](const std::shared_ptr<AppState>&, const Args& args) {
            const std::string n = args.optional_text("note").value_or(what);
            note(n);
            if (n == "held") gate->wait();
            return Result<std::string>(json_quote(n));
        };
    };
    table().add("test_write", CommandMode::Ordered, writes(stored::kSettings), handler("write"));
    table().add("test_read", CommandMode::Sync, reads(stored::kSettings), handler("read"));
    table().add("test_other", CommandMode::Sync, reads(stored::kMonitors), handler("other"));
    table().add("test_start", CommandMode::Async, reads(stored::kSettings), handler("start"));
    table().add("test_list_write", CommandMode::Ordered, writes(stored::kMonitors), handler("list write"));

    std::map<std::string, std::promise<CommandAnswer>> answers;
    std::vector<std::string> answered_here;  // on the calling thread, so before invoke returned
    const auto caller = std::this_thread::get_id();
    const auto send = [&](const std::string& cmd, const std::string& key, const Json& args = Json::object()) {
        table().invoke({cmd, std::make_shared<JsonDoc>(JsonDoc{args, {}}), Caller::main_page(),
                        [&, key](CommandAnswer a) {
                            if (std::this_thread::get_id() == caller) answered_here.push_back(key);
                            answers[key].set_value(std::move(a));
                        }});
    };
    for (const char* key : {"held", "read", "other", "list", "start", "write", "list write"})
        answers.try_emplace(key);
    send("test_write", "held", {{"note", "held"}});
    send("test_read", "read");
    send("test_other", "other");
    send("list_tasks", "list");
    send("test_start", "start");
    send("test_write", "write");
    send("test_list_write", "list write");
    EXPECT_EQ(answered_here, (std::vector<std::string>{"other", "list"}));
    EXPECT_EQ(answers["list write"].get_future().get().value, "\"list write\"");  // shares nothing
    auto read = answers["read"].get_future();
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gate->wake();
    EXPECT_EQ(read.get().value, "\"read\"");
    EXPECT_EQ(answers["start"].get_future().get().value, "\"start\"");
    EXPECT_EQ(answers["write"].get_future().get().value, "\"write\"");
    EXPECT_EQ(answers["held"].get_future().get().value, "\"held\"");
    runtime_.join_all();
    // The read and the start waited for the first write, and the second write for the read; the
    // start, once begun, runs alongside the calls after it.
    ASSERT_EQ(ran.size(), 6u);
    const auto at = [&](const std::string& what) {
        return std::find(ran.begin(), ran.end(), what) - ran.begin();
    };
    EXPECT_LT(at("held"), at("read"));
    EXPECT_LT(at("held"), at("start"));
    EXPECT_LT(at("read"), at("write"));
}

// The shell's own commands, as a desktop shell has them: "plugin:echo" answers with its "what".
class EchoCommands : public ShellCommands {
public:
    bool call(const Args& args, const CommandAnswerFn& answer) override {
        if (args.command() != "plugin:echo") return false;
        const std::string what = args.text("what");
        ++calls;
        answer(CommandAnswer::success(json_quote(what)));
        return true;
    }
    int calls = 0;
};

// Who may call: the main page everything, a scan page on the live site report_product alone, any
// other page nothing; a refused call reaches neither a handler of the table nor one of the shell's.
TEST_F(Dispatch, TheCallerDecidesWhatItMayCall) {
    const Caller main = Caller::main_page("main");
    const Caller scan = Caller::product_scan("123456", "prod_123456_1");
    const Caller login = Caller{WindowRole::login(), "login"};
    const Caller nobody = Caller::nobody("main");  // the main window led away from its page
    const struct {
        const Caller& caller;
        const char* cmd;
        bool allowed;
    } cases[] = {
        {main, "list_tasks", true},     {main, "report_product", true},    {main, "plugin:echo", true},
        {scan, "report_product", true}, {scan, "list_tasks", false},       {scan, "save_cookie", false},
        {scan, "plugin:echo", false},   {login, "report_product", false},  {login, "get_config", false},
        {nobody, "list_tasks", false},  {nobody, "report_product", false}, {nobody, "no_such_command", false},
    };
    int handled = 0;
    table().add("report_product", CommandMode::Sync, kTouchesNothing,
                [&](const std::shared_ptr<AppState>&, const Args&) {
                    ++handled;
                    return Result<std::string>(std::string("null"));
                });
    EchoCommands shell;
    for (const auto& c : cases) {
        EXPECT_EQ(!refused_call(c.caller, c.cmd).has_value(), c.allowed) << c.caller.window << " " << c.cmd;
        if (c.allowed) continue;
        std::optional<CommandAnswer> answer;
        table().invoke({c.cmd, std::make_shared<JsonDoc>(JsonDoc{{{"payload", "{}"}, {"what", "x"}}, {}}),
                        c.caller, [&](CommandAnswer a) { answer = std::move(a); }},
                       &shell);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->value, std::string("Command ") + c.cmd + " is not allowed from this page");
    }
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(shell.calls, 0);
}

// A request as the shells hand it on: its shape read in one place, the shell's own commands found
// after the table's, also before the program has built its table, and any other name not found.
TEST_F(Dispatch, ARequestIsReadThenFoundInTheTableOrTheShell) {
    EchoCommands shell;
    const auto request = [&](const CommandTable* t, const std::string& text) {
        auto doc = parse_json_doc(text);
        EXPECT_TRUE(doc.ok()) << text;
        auto call = CommandTable::read_request(*doc);
        if (!call) return CommandAnswer::failure(call.error());
        std::promise<CommandAnswer> answered;
        call->caller = Caller::main_page();
        call->answer = [&](CommandAnswer a) { answered.set_value(std::move(a)); };
        CommandTable::dispatch(t, std::move(*call), &shell);
        return answered.get_future().get();
    };
    const struct {
        bool with_table;
        const char* request;
        bool ok;
        const char* value;
    } cases[] = {
        {true, R"({"cmd":"list_tasks"})", true, "[]"},
        {true, R"({"cmd":"list_tasks","args":{"ignored":1}})", true, "[]"},
        {true, R"({"cmd":"plugin:echo","args":{"what":"hi"}})", true, "\"hi\""},
        {false, R"({"cmd":"plugin:echo","args":{"what":"hi"}})", true, "\"hi\""},
        {false, R"({"cmd":"list_tasks"})", false, "Command list_tasks not found"},
        {true, R"({"cmd":"plugin:nothing"})", false, "Command plugin:nothing not found"},
        {true, R"({"cmd":"plugin:echo"})", false,
         "invalid args `what` for command `plugin:echo`: command plugin:echo missing required key what"},
        {true, R"({"cmd":"remove_task","bytes":[1,2]})", false,
         "invalid args `id` for command `remove_task`: command remove_task expected a value for key id but "
         "the "
         "IPC call used a bytes payload"},
        {true, R"({"cmd":"save_config","args":{"cfg":{"outDir":"a","outDir":"b"}}})", false,
         "invalid args `cfg` for command `save_config`: duplicate field `outDir`"},
        {true, R"({"args":{}})", false, "invalid request: expected an object with a text \"cmd\""},
        {true, R"({"cmd":7})", false, "invalid request: expected an object with a text \"cmd\""},
        {true, R"([1])", false, "invalid request: expected an object with a text \"cmd\""},
    };
    for (const auto& c : cases) {
        const CommandAnswer a = request(c.with_table ? &table() : nullptr, c.request);
        EXPECT_EQ(a.ok, c.ok) << c.request;
        EXPECT_EQ(a.value, c.value) << c.request;
    }
    EXPECT_EQ(shell.calls, 2);
}

TEST_F(Dispatch, AHandlerThatThrowsIsAnsweredOnceWithAFailure) {
    const CommandHandler runtime_error = [](const std::shared_ptr<AppState>&,
                                            const Args&) -> Result<std::string> {
        throw std::runtime_error("boom");
    };
    const CommandHandler other = [](const std::shared_ptr<AppState>&, const Args&) -> Result<std::string> {
        throw 42;
    };
    table().add("test_sync", CommandMode::Sync, kTouchesNothing, runtime_error);
    table().add("test_async", CommandMode::Async, kTouchesNothing, runtime_error);
    table().add("test_sync_other", CommandMode::Sync, kTouchesNothing, other);
    table().add("test_async_other", CommandMode::Async, kTouchesNothing, other);
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"test_sync", "命令 test_sync 执行失败: boom"},
        {"test_async", "命令 test_async 执行失败: boom"},
        {"test_sync_other", "命令 test_sync_other 执行失败: unknown exception"},
        {"test_async_other", "命令 test_async_other 执行失败: unknown exception"},
    };
    for (const auto& c : cases) {
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto first = std::make_shared<std::promise<CommandAnswer>>();
        CommandCall call{c.name, std::make_shared<JsonDoc>(), Caller::main_page(),
                         [answers, first](CommandAnswer a) {
                             if (answers->fetch_add(1) == 0) first->set_value(std::move(a));
                         }};
        table().invoke(std::move(call));
        auto answered = first->get_future();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        const CommandAnswer a = answered.get();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.error);
        runtime_.join_all();
        EXPECT_EQ(answers->load(), 1) << c.name;
    }
}

#ifndef _WIN32
// Threads are made to fail through glibc's default thread attributes.
using DispatchPosix = Dispatch;

TEST_F(DispatchPosix, AnAsynchronousCallWithoutAThreadIsAnsweredAndTheProgramGoesOn) {
    table().add("test_async_ok", CommandMode::Async, kTouchesNothing,
                [](const std::shared_ptr<AppState>&, const Args&) { return Result<std::string>("1"); });
    const auto invoke = [&] {
        std::promise<CommandAnswer> answered;
        CommandCall call{"test_async_ok", std::make_shared<JsonDoc>(), Caller::main_page(),
                         [&](CommandAnswer a) { answered.set_value(std::move(a)); }};
        table().invoke(std::move(call));
        return answered.get_future().get();
    };
    {
        const test::NoNewThreads no_threads;
        const CommandAnswer a = invoke();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "启动后台任务失败: Resource temporarily unavailable");
    }
    EXPECT_EQ(invoke().value, "1");
}
#endif

}  // namespace
}  // namespace lumivex
