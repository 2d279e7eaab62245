// Sets of files built into the program: the page's assets and the icons, generated at build time
// (brotli-compressed where that was asked for).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

struct EmbeddedFile {
    std::string_view name;  // its path inside the set: "index.html", "assets/app.js"
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
    bool brotli;
};

struct EmbeddedSet {
    const EmbeddedFile* files;
    std::size_t count;
};

namespace embedded {
extern const EmbeddedSet page_files;  // index.html and assets/: dist/ when built, else the placeholder
extern const EmbeddedSet icon_files;  // 32x32.png, 128x128.png, 128x128@2x.png
}  // namespace embedded

// The file's contents, decompressed; none when the set has no such file or it does not decode.
std::optional<std::string> embedded_contents(const EmbeddedSet& set, std::string_view name);

}  // namespace lumivex
