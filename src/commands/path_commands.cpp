// reveal_path, open_path and report_product.
#include <fmt/format.h>

#include "commands/all_commands.hpp"
#include "platform/platform.hpp"
#include "product/product_state.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace lumivex {

namespace {

namespace texts {
// Nothing could be started to open or show the path: why.
constexpr const char* kPathOpenFailed = "打开失败: {}";
constexpr const char* kPathRevealFailed = "定位文件失败: {}";
}  // namespace texts

Result<std::string> reveal_path(const std::shared_ptr<AppState>&, const Args& args) {
    if (const Status shown = platform::reveal_path(args.text("path")); !shown)
        return err(fmt::format(fmt::runtime(texts::kPathRevealFailed), shown.error()));
    return std::string("null");
}

Result<std::string> open_path(const std::shared_ptr<AppState>&, const Args& args) {
    if (const Status opened = platform::open_with_shell(args.text("path")); !opened)
        return err(fmt::format(fmt::runtime(texts::kPathOpenFailed), opened.error()));
    return std::string("null");
}

// The member's text when the document is an object holding it as a string, else empty.
std::string string_member(const Json& doc, const char* key) {
    if (!doc.is_object()) return {};
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::string> report_product(const std::shared_ptr<AppState>& state, const Args& args) {
    const auto doc = parse_json_doc(args.text("payload"));
    if (!doc) return err(doc.error());
    const std::string rid = string_member(doc->value, "rid");
    const std::string id = string_member(doc->value, "id");
    const std::string title = string_member(doc->value, "title");
    const std::string raw = string_member(doc->value, "raw");
    // A scan window speaks for its own room only: its page (or whatever got into it) may name
    // another one, whose recording would then be cut by this page's products.
    if (const auto room = args.caller().scan_room(); room && *room != rid) {
        write_agent_log(fmt::format("ipc product ignored: rid={} from window {}", rid, args.caller().window));
        return std::string("null");
    }
    // The line is in agent.log before the report counts.
    write_agent_log(fmt::format("ipc product id={} title={} raw={}B", id, title, raw.size()));
    set_product_state(*state, rid, id, title, raw);
    return std::string("null");
}

}  // namespace

void register_path_commands(CommandTable& table) {
    // These wait for the program they start to have started (a file manager's answer, the
    // lookup of a default program), which may take a few seconds.
    table.add("reveal_path", CommandMode::Async, kTouchesNothing, reveal_path);
    table.add("open_path", CommandMode::Async, kTouchesNothing, open_path);
    // Its agent.log line is written off the calling thread; the reports keep their order.
    table.add("report_product", CommandMode::Ordered, writes(stored::kProducts), report_product);
}

}  // namespace lumivex
