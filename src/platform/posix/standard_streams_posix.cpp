#include "platform/standard_streams.hpp"

namespace lumivex::platform {

void use_binary_standard_streams() {}

void write_text(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace lumivex::platform
