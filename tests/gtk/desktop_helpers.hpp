// Helpers of the desktop program's tests: stand-in ffmpeg programs, settings through the page, a
// product-mode recording.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/desktop_driver.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

namespace fs = std::filesystem;

// Writes an executable "ffmpeg" script with that body into `dir`, and a stand-in input file
// "in.mp4" for it; the program runs the script in place of ffmpeg once the settings point there
// (use_tool_folder).
inline void write_fake_ffmpeg(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir);
    write_text(dir / "ffmpeg", "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir / "ffmpeg", fs::perms::owner_all, fs::perm_options::add);
    write_text(dir / "in.mp4", "not really a video");
}

// Points the settings' ffmpegPath at the folder, through the page's save_config.
inline void use_tool_folder(DesktopDriver& app, const fs::path& dir) {
    const nlohmann::json answer = app.eval(
        "const cfg = await window.__LUMIVEX__.invoke('get_config');"
        "cfg.ffmpegPath = " +
        nlohmann::json(dir.string()).dump() +
        ";"
        "return await window.__LUMIVEX__.invoke('save_config', {cfg});");
    ASSERT_EQ(answer.value("ffmpegPath", ""), dir.string());
}

// Waits for a file to appear and returns its first line (empty after the time-out).
inline std::string wait_for_line(const fs::path& file,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(file);
        std::string line;
        if (in && std::getline(in, line) && !line.empty()) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Starts a transcode of the stand-in input with the fake ffmpeg of `tools`, whose script writes a
// process id into "pid" there; returns that line once it is written.
inline std::string start_fake_job(DesktopDriver& app, const fs::path& tools) {
    use_tool_folder(app, tools);
    const nlohmann::json started = app.invoke("transcode", {{"opts",
                                                             {{"input", (tools / "in.mp4").string()},
                                                              {"output", (tools / "out.mp4").string()},
                                                              {"mode", "remux"}}}});
    EXPECT_EQ(started["ok"]["status"], "running") << started.dump();
    return wait_for_line(tools / "pid");
}

// Signs in (product mode without an account records on with a warning), records into `out` and
// starts a product-mode recording of the room: the answer of start_record.
inline nlohmann::json start_product_recording(DesktopDriver& app, const std::string& room, const fs::path& out) {
    EXPECT_EQ(app.invoke("save_cookie", {{"cookie", "sessionid=abc123"}})["ok"]["logged"], true);
    nlohmann::json cfg = app.invoke("get_config")["ok"];
    cfg["outDir"] = out.string();
    EXPECT_EQ(app.invoke("save_config", {{"cfg", cfg}})["ok"]["outDir"], out.string());
    return app.invoke("start_record", {{"opts", {{"input", room}, {"splitByProduct", true}}}});
}

}  // namespace lumivex::test
