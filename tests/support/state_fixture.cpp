/*
 * Builds the application state and its command table lazily over a private data folder whose
 * variable is set for the fixture's life. Because the state is made on the first use of state_ptr,
 * state or table, a shell or files a test sets before then take effect. Calls run through the
 * table and block on a promise that the answer callback fulfils.
 */
#include "support/state_fixture.hpp"

#include <future>

#include "platform/platform.hpp"
#include "support/process_env.hpp"

namespace lumivex::test {

StateFixture::StateFixture() : xdg_(kDataHomeVar, platform::path_text(home_.path())) {
    std::filesystem::create_directories(data_dir());
}

StateFixture::~StateFixture() {
    // Background loops (the monitor's, a product scan) end with the shutdown.
    if (state_) state_->shutting_down.set();
    runtime_.join_all();
    // The table is dropped before the state it was built from.
    table_.reset();
    state_.reset();
}

const std::shared_ptr<AppState>& StateFixture::state_ptr() {
    if (!state_) state_ = AppState::create(state_shell_ ? state_shell_ : shell_, runtime_);
    return state_;
}

AppState& StateFixture::state() { return *state_ptr(); }

CommandTable& StateFixture::table() {
    if (!table_) table_ = build_command_table(state_ptr());
    return *table_;
}

CommandAnswer StateFixture::call_raw(const std::string& name, const std::string& args_json,
                                     const Caller& caller) {
    auto doc = parse_json_doc(args_json);
    EXPECT_TRUE(doc.ok()) << doc.error();
    std::promise<CommandAnswer> answered;
    CommandCall c;
    c.name = name;
    c.args = std::make_shared<JsonDoc>(std::move(*doc));
    c.caller = caller;
    // answered is captured by reference; this is valid because get below blocks until the callback
    // has fired.
    c.answer = [&answered](CommandAnswer a) { answered.set_value(std::move(a)); };
    table().invoke(std::move(c));
    return answered.get_future().get();
}

CommandAnswer StateFixture::call(const std::string& name, const nlohmann::json& args, const Caller& caller) {
    return call_raw(name, args.dump(), caller);
}

nlohmann::json StateFixture::ok(const std::string& name, const nlohmann::json& args) {
    const CommandAnswer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.value;
    // Null JSON when the call failed, after the failure has been recorded.
    return a.ok ? nlohmann::json::parse(a.value) : nlohmann::json();
}

}  // namespace lumivex::test
