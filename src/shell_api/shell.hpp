// All the core knows of the desktop shell: events to the program's pages, windows by label and
// their web views, and exit control. Every window operation is carried out on the shell's UI
// thread; called from a task it waits for the answer (bounded by window_timeout; a web view that
// the engine makes in its own time is waited for until it exists or has failed). A call made on
// the UI thread itself that would have to wait for an answer coming later (script results,
// cookies) is refused with an error instead of dead-locking.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_api/window_role.hpp"
#include "util/result.hpp"

namespace lumivex {

// The label of the program's main window, whose role is the main page: closing it ends the
// program.
inline constexpr std::string_view kMainWindowLabel = "main";

// How long a task waits for the UI thread's answer to one window operation.
inline constexpr std::chrono::seconds window_timeout{15};

// A window the core asks the shell to build.
struct WindowSpec {
    std::string label;  // unique among the open windows
    WindowRole role;
    // An external address (https://…, http://…); for the main page a path among the program's own
    // pages ("index.html").
    std::string url;
    std::string title;
    int width = 800;  // inner size, logical pixels
    int height = 600;
    int min_width = 0;  // minimum inner size; 0 for none
    int min_height = 0;
    struct Position {
        int x = 0;
        int y = 0;
    };
    std::optional<Position> position;  // none: centred on the screen
    bool visible = true;
    // Run in the main frame only, before the page's own scripts, on every load; empty for none.
    std::string init_script;

    // Whether it shows the program's own page, which only the main page does.
    bool app_page() const { return role.kind == WindowRole::Kind::MainPage; }
};

// What became of a window, as the shell tells the program.
enum class WindowEvent {
    CloseRequested,  // the user (or close_window) asks it to close; it then closes
    Destroyed,
};

// One exit request of the shell's event loop: the last window has closed (no code), or
// request_exit asked for an exit with a code. The program may hold it back.
struct ExitRequest {
    std::optional<int> code;
    bool prevented = false;

    void prevent_exit() { prevented = true; }
};

// What a window shows now: its page's address, fragment included, and who that page speaks for,
// as the shell names the caller of a call from it: a product-scan window speaks for its room only
// while it shows the live site itself.
struct PageAddress {
    std::string url;
    Caller caller;
};

struct WebCookie {
    std::string name;
    std::string value;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Delivers an event with its JSON payload to the program's own open pages and native
    // listeners, never to a page on an external address. Returns false when it could not be sent;
    // callers ignore that and go on. Never blocks on a page.
    virtual bool emit(std::string_view event, std::string_view payload_json) = 0;

    // Windows. The defaults are those of a shell that has none: a build fails, nothing is found.

    // Builds a window; fails when the label is taken or the shell cannot build it.
    virtual Status build_window(const WindowSpec& spec);
    virtual bool has_window(std::string_view label);
    virtual std::vector<std::string> window_labels();
    // Asks the window to close (as its close button would, for a window of the core's making).
    virtual Status close_window(std::string_view label);
    virtual Status show_window(std::string_view label);
    virtual Status unminimize_window(std::string_view label);
    virtual Status focus_window(std::string_view label);
    // Runs a script in the window's main frame and waits until it has run; the script's value is
    // dropped. Fails when the window is gone or the script threw.
    virtual Status eval_script(std::string_view label, std::string_view script);
    virtual Result<PageAddress> window_address(std::string_view label);
    // Every cookie the window's web view would send to the address, HTTP-only ones included, in
    // the web view's order.
    virtual Result<std::vector<WebCookie>> window_cookies(std::string_view label, std::string_view url);

    // Asks the program to end through its exit path with that exit code. A shell whose exit is
    // driven otherwise (the headless one ends with its input) ignores it.
    virtual void request_exit(int code);
};

// The error text of a shell without windows.
std::string no_windows_text();

}  // namespace lumivex
