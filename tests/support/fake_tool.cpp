#include "support/fake_tool.hpp"

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

std::filesystem::path install_fake_tool(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view script) {
    const std::filesystem::path program =
        dir / platform::path_from_utf8(std::string(name) + std::string(platform::executable_suffix()));
    std::filesystem::copy_file(LUMIVEX_FAKE_TOOL_BIN, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::path script_file = program;
    write_text(script_file.replace_extension(".script"), script);
    return program;
}

}  // namespace lumivex::test
