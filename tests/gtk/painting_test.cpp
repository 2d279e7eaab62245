// The web processes paint on the CPU where no GPU can draw, and a choice already in the
// environment stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/gtk/painting.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {
namespace {

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(DesktopPainting, OnTheCpuUnlessTheMachineHasARenderNode) {
    const struct {
        std::vector<std::string> devices;  // files in the DRM folder; none: no folder
        bool has_folder;
        std::optional<std::string> before;  // the variable's value before; none: unset
        std::optional<std::string> after;
    } cases[] = {
        {{}, false, std::nullopt, "1"},                               // no DRM at all, as under Xvfb here
        {{}, true, std::nullopt, "1"},                                // an empty folder
        {{"card0"}, true, std::nullopt, "1"},                         // a display-only card
        {{"card0", "renderD128"}, true, std::nullopt, std::nullopt},  // a GPU: WebKit's own choice
        {{}, false, "0", "0"},                                        // the user's choice stays
        {{"renderD128"}, true, "1", "1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path dri = dir / "dri";
        if (c.has_folder) std::filesystem::create_directory(dri);
        for (const std::string& d : c.devices) write_text(dri / d, "");
        const ScopedEnv restore(kCpuPaintingVar, "");
        if (c.before) {
            ::setenv(kCpuPaintingVar, c.before->c_str(), 1);
        } else {
            ::unsetenv(kCpuPaintingVar);
        }
        paint_on_cpu_without_gpu(dri);
        EXPECT_EQ(env_value(kCpuPaintingVar), c.after) << ::testing::PrintToString(c.devices);
    }
}

}  // namespace
}  // namespace lumivex::test
