// How the web processes paint: on the CPU when the machine has no GPU. WebKit paints through GL,
// and on a software GL every kind of drawing a page uses (shadows, rounded corners, blur) costs
// compiled shaders and textures in the web process's own memory; the CPU painter draws the same
// pixels in far less. Header-only, so that the desktop benchmark's floor makes the same choice.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lumivex {

inline constexpr const char* kCpuPaintingVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether the folder of DRM devices holds a render node (renderD*), the device GL draws on; a
// display-only card or no folder at all leaves GL to the software renderer.
inline bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Before any other thread and any web process starts: each web process reads the environment it
// was given once. A value already set, by the user or a test, stays.
inline void paint_on_cpu_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri") {
    if (!has_render_node(dri_dir)) ::setenv(kCpuPaintingVar, "1", 0);
}

}  // namespace lumivex
