/*
 * Looks up a file in an embedded set by name, scanning in order. It returns the bytes as a string,
 * or decodes brotli data into a buffer of the recorded original size.
 */
#include "shell/desktop/embedded_files.hpp"

#include <brotli/decode.h>

namespace lumivex {

std::optional<std::string> embedded_contents(const EmbeddedSet& set, std::string_view name) {
    for (std::size_t i = 0; i < set.count; ++i) {
        const EmbeddedFile& f = set.files[i];
        if (f.name != name) continue;
        if (!f.brotli) return std::string(reinterpret_cast<const char*>(f.data), f.size);
        std::string out(f.original_size, '\0');
        std::size_t out_size = out.size();
        const BrotliDecoderResult r =
            BrotliDecoderDecompress(f.size, f.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
        // A decode that fails, or that yields a length other than original_size, is reported as no
        // file at all.
        if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != f.original_size) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

}  // namespace lumivex
