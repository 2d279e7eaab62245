// Build-time tool: writes a C++ source defining one EmbeddedSet (shell/desktop/embedded_files.hpp)
// made of the given files, brotli-compressed on request.
//
//   embed_files <output.cpp> <symbol> [--brotli] <base-dir> <file>...
//
// Each file is named by its path relative to the base folder, with "/" separators.
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compress(const std::string& data) {
    // The buffer is sized to Brotli's worst-case output plus slack, and size is passed in as the
    // capacity; the encoder overwrites it with the bytes actually produced.
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed");
    }
    // Trims the buffer to the real encoded length reported through size.
    out.resize(size);
    return out;
}

// Emits each byte as a hex literal followed by a comma, breaking the line after every 16th byte;
// for example, "AB" becomes "0x41,0x42,0x00". The trailing zero is not counted in the stored size
// recorded for the entry.
void write_bytes(std::ostream& out, const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // High nibble first, so byte 0xAF prints as 'a' then 'f'.
        out << "0x" << hex[b >> 4] << hex[b & 15] << ',';
        if (i % 16 == 15) out << '\n';
    }
    out << "0x00";  // never an empty array
}

}  // namespace

int main(int argc, char** argv) try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3) {
        std::cerr << "usage: embed_files <output.cpp> <symbol> [--brotli] <base-dir> <file>...\n";
        return 2;
    }
    const fs::path output = args[0];
    const std::string symbol = args[1];
    std::size_t next = 2;
    // The flag is recognised only as the third argument, before the base folder; with exactly
    // three arguments and the flag, args.at throws and the tool exits with 1.
    const bool brotli = args[next] == "--brotli";
    if (brotli) ++next;
    const fs::path base = fs::absolute(args.at(next++));

    std::ostringstream out;
    out << "// Generated at build time by embed_files.\n#include \"shell/desktop/embedded_files.hpp\"\n\n"
        << "namespace lumivex::embedded {\nnamespace {\n";
    std::vector<std::string> entries;
    for (std::size_t i = next; i < args.size(); ++i) {
        const fs::path file = fs::absolute(args[i]);
        // The path is made relative purely lexically, so a file outside the base gets ".."
        // components.
        const std::string name = file.lexically_relative(base).generic_string();
        const std::string data = read_file(file);
        const std::string stored = brotli ? compress(data) : data;
        // Arrays are numbered f0, f1 and so on by entry index, which the matching table row
        // reuses.
        out << "const unsigned char f" << entries.size() << "[] = {\n";
        write_bytes(out, stored);
        out << "};\n";
        std::ostringstream entry;
        // The row holds the name, the array, the stored length, the original length and whether
        // the data is compressed.
        entry << "    {\"" << name << "\", f" << entries.size() << ", " << stored.size() << ", "
              << data.size() << ", " << (brotli ? "true" : "false") << "},\n";
        entries.push_back(entry.str());
    }
    out << "const EmbeddedFile files[] = {\n";
    for (const std::string& e : entries) out << e;
    // A placeholder row keeps the array non-empty, while the set's count stays 0.
    if (entries.empty()) out << "    {\"\", nullptr, 0, 0, false},\n";
    out << "};\n}  // namespace\n\nconst EmbeddedSet " << symbol << "{files, " << entries.size() << "};\n\n"
        << "}  // namespace lumivex::embedded\n";

    // Written through a temporary, so an interrupted build never leaves half a source.
    const fs::path tmp = output.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << out.str();
        if (!f) throw std::runtime_error("cannot write " + tmp.string());
    }
    // Moving the finished temporary replaces the output in one step.
    fs::rename(tmp, output);
    return 0;
} catch (const std::exception& e) {
    // Any failure exits with 1, distinct from the usage error's 2.
    std::cerr << "embed_files: " << e.what() << '\n';
    return 1;
}
