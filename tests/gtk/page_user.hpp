// The GTK program's tests' hands on the main page: page_user.js installed in it, steps run through
// it, and pictures of what is on screen when LUMIVEX_SHOTS_DIR names a folder for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/desktop_driver.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

// Installs window.__user in the main page (once it has loaded).
inline void install_page_user(DesktopDriver& app) {
    app.eval(read_text(std::filesystem::path(LUMIVEX_GTK_TESTS_DIR) / "page_user.js") + "\nreturn true;");
}

// Runs `steps`, the body of an async function in which `u` is the page user; their value. A step
// that throws (a missing button, a text that never came) fails the test with what the page read.
inline nlohmann::json act(DesktopDriver& app, const std::string& steps) {
    return app.eval("const u = window.__user;\n" + steps);
}

// A picture of the main window as `name`.png in $LUMIVEX_SHOTS_DIR; nothing when it is unset.
inline void shot(DesktopDriver& app, const std::string& name) {
    const char* dir = std::getenv("LUMIVEX_SHOTS_DIR");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    // Past the notices' slide-in and a frame of layout.
    act(app, "await new Promise((done) => setTimeout(done, 300)); await new Promise(requestAnimationFrame);");
    const auto path = std::filesystem::path(dir) / (name + ".png");
    EXPECT_EQ(app.request({{"snapshot", "main"}, {"path", path.string()}})["ok"], path.string());
}

}  // namespace lumivex::test
