// The program's standard streams as UTF-8 bytes: no line-end translation, and a console shown
// its own wide text (a console's code page would garble everything beyond ASCII).
#pragma once

#include <cstdio>
#include <string_view>

namespace lumivex::platform {

// Puts standard input, output and error into binary mode (Windows; nothing to do elsewhere).
void use_binary_standard_streams();

// Writes UTF-8 text to a standard stream: as bytes, or to a console as UTF-16. Flushes.
void write_text(std::FILE* stream, std::string_view utf8);

}  // namespace lumivex::platform
