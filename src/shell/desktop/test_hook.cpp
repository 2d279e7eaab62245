/*
 * Drives the program from JSON lines on standard input. A detached reader thread gives each task
 * request a thread of its own and posts every other line to handle() on the UI thread. handle()
 * answers "labels", "hold" and "close" itself and passes the rest to the backend's handle_request.
 * Every answer and event goes through write(), whose mutex keeps lines written from several
 * threads whole.
 */
#include "shell/desktop/test_hook.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "shell/desktop/ui_thread.hpp"

namespace lumivex {

bool TestHook::enabled() {
    const char* on = std::getenv("LUMIVEX_TEST_HOOK");
    return on != nullptr && std::string_view(on) == "1";
}

void TestHook::start(UiThread& ui) {
    // Lives as long as the process: it ends with standard input or with the process.
    std::thread([this, &ui] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // The line is captured by copy, since the reader reuses its buffer for the next line.
            if (!handle_as_task(line)) ui.post([this, line] { handle(line); });
        }
    }).detach();
}

WindowSpec TestHook::window_spec(const Json& b) {
    WindowSpec spec;
    spec.label = b.value("label", std::string());
    spec.url = b.value("url", std::string());
    spec.title = b.value("title", std::string());
    spec.width = b.value("width", 800);
    spec.height = b.value("height", 600);
    spec.visible = b.value("visible", true);
    spec.init_script = b.value("init_script", std::string());
    // A window for a room is a product-scan window; any other, a page on the web as the login is.
    if (const std::string room = b.value("room", std::string()); !room.empty())
        spec.role = WindowRole::product_scan(room);
    return spec;
}

void TestHook::write(const Json& line) {
    std::lock_guard lock(out_mu_);
    // Invalid UTF-8 is written as replacement characters instead of throwing, and endl flushes so
    // the test sees each line at once.
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
}

void TestHook::answer(const Json& id, const Result<Json>& r) {
    if (r) {
        write(Json{{"id", id}, {"ok", *r}});
    } else {
        write(Json{{"id", id}, {"err", r.error()}});
    }
}

void TestHook::page_loaded(std::string_view label, std::string_view uri) {
    write(Json{{"event", "load"}, {"window", label}, {"uri", uri}});
}

void TestHook::opened(std::string_view label, std::string_view uri) {
    write(Json{{"event", "open"}, {"window", label}, {"uri", uri}});
}

void TestHook::window_destroyed(const std::string& label) {
    write(Json{{"event", "closed"}, {"window", label}});
}

void TestHook::exiting(int code) { write(Json{{"event", "exit"}, {"code", code}}); }

void TestHook::handle(const std::string& line) {
    const Json req = Json::parse(line, nullptr, false);
    // A line that is not an object has no id to read, so its error is answered with a null id.
    if (!req.is_object()) return write(Json{{"id", nullptr}, {"err", "not a JSON object"}});
    const Json id = req.value("id", Json());
    if (req.contains("labels")) return answer(id, Json(labels()));
    if (req.contains("hold")) {
        // Sleeps on the UI thread itself, so the whole loop is blocked for that time.
        std::this_thread::sleep_for(std::chrono::milliseconds(req.value("hold", 0)));
        return answer(id, Json());
    }
    if (req.contains("close")) {
        // A close with no label closes "main"; an unknown label gets an error answer instead.
        if (!user_close(req.value("close", std::string("main")))) return answer(id, err("no such window"));
        return answer(id, Json());
    }
    // Every other request goes to the backend; one it does not know still gets an error answer.
    if (!handle_request(req, id)) answer(id, err("unknown request"));
}

bool TestHook::handle_as_task(const std::string& line) {
    const Json req = Json::parse(line, nullptr, false);
    // Only an object whose "task" is itself an object counts as a task; anything else goes on to
    // the UI thread.
    if (!req.is_object() || !req.contains("task") || !req["task"].is_object()) return false;
    // On a thread of its own, as a task of the program waits for the UI thread.
    std::thread([this, id = req.value("id", Json()), task = req["task"]] {
        Status s;
        if (task.contains("build")) {
            s = build_from_task(window_spec(task["build"]));
        } else {
            s = eval_from_task(task.value("window", std::string("main")), task.value("eval", std::string()));
        }
        // Success answers with null as the ok value, and failure with the status's error text.
        answer(id, s ? Result<Json>(Json()) : Result<Json>(err(s.error())));
    }).detach();
    return true;
}

}  // namespace lumivex
