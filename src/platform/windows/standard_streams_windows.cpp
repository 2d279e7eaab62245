// Standard streams on Windows: binary mode, so that "\n" stays one byte, and WriteConsoleW for a
// console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/standard_streams.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

void use_binary_standard_streams() {
    for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

void write_text(std::FILE* stream, std::string_view utf8) {
    const int fd = _fileno(stream);
    const HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    // Only a console handle passes GetConsoleMode; the stream is flushed first so bytes it already
    // buffered come out before this text.
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        std::fflush(stream);
        const std::wstring wide = to_wide(utf8);
        std::size_t done = 0;
        while (done < wide.size()) {
            DWORD n = 0;
            // At most 8192 UTF-16 units a call; a failed or zero-length write stops the loop,
            // leaving the rest unwritten.
            const auto want = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(h, wide.data() + done, want, &n, nullptr) || n == 0) return;
            done += n;
        }
        return;
    }
    // A file or pipe gets the UTF-8 bytes unchanged.
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace lumivex::platform
