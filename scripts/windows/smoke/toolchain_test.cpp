// Proves the Windows toolchain: every cross-built library links statically into one .exe and
// works under Wine, and UTF-8 file names survive the trip to wide Windows names and back.

// Sockets first: windows.h alone would bring the old winsock.h, which clashes with curl and httplib.
#include <winsock2.h>
// Before the other system headers, which use its types.
#include <windows.h>

#include <archive.h>
#include <archive_entry.h>
#include <bcrypt.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

// Must be defined before pcre2.h is included, so that the unsuffixed names such as pcre2_compile
// map to the 8-bit library, which reads the UTF-8 strings used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Sizes in two passes: the first call, with no buffer, returns how many wide characters are
// needed, and the second fills them. The size is passed explicitly, so no terminating null is
// counted or written. An empty input or invalid UTF-8 makes the sizing call return 0, which gives
// an empty result.
std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
    return w;
}

// Mirrors widen: one call to size the UTF-8 output, then one to fill it.
std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// PCRE2_UTF reads the pattern and subject as UTF-8, and PCRE2_UCP lets \d match any Unicode
// decimal digit, not only ASCII 0-9.
TEST(Toolchain, Pcre2MatchesUnicodeDigitsAndLetters) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    auto pattern = reinterpret_cast<PCRE2_SPTR>(R"(房间(\d+))");
    pcre2_code* re =
        pcre2_compile(pattern, PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err, &offset, nullptr);
    ASSERT_NE(re, nullptr);
    const std::string subject = "直播房间１２３号";  // full-width digits are digits with UCP
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
    // 2 means the whole match plus the single capture group.
    ASSERT_EQ(rc, 2);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    // ov[2] and ov[3] are the byte offsets of group 1. Each full-width digit takes 3 bytes in
    // UTF-8, so the substring spans 9 bytes.
    EXPECT_EQ(subject.substr(ov[2], ov[3] - ov[2]), "１２３");
    pcre2_match_data_free(md);
    pcre2_code_free(re);
}

// Writes an archive to memory with libarchive and reads it back.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes one regular entry with a fixed UTF-8 body into a 64 KiB buffer. It then reopens the bytes
// written with every format and filter enabled, so the reader has to detect the format and filter
// from the data, and returns each entry's name and content.
Entries round_trip(int format, int filter, const std::string& name) {
    std::vector<char> buf(1 << 16);
    size_t used = 0;
    archive* w = archive_write_new();
    archive_write_set_format(w, format);
    if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(w, filter);
    // libarchive advances `used` as it writes; its value is final only once the writer is freed.
    EXPECT_EQ(archive_write_open_memory(w, buf.data(), buf.size(), &used), ARCHIVE_OK);
    const std::string body = "录像内容";
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_size(e, la_int64_t(body.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    EXPECT_EQ(archive_write_header(w, e), ARCHIVE_OK) << archive_error_string(w);
    archive_write_data(w, body.data(), body.size());
    archive_entry_free(e);
    // Freeing the writer closes it, which flushes the trailer and any compressed tail into buf.
    // Reading before this would see an incomplete archive.
    archive_write_free(w);

    Entries entries;
    archive* r = archive_read_new();
    archive_read_support_format_all(r);
    archive_read_support_filter_all(r);
    EXPECT_EQ(archive_read_open_memory(r, buf.data(), used), ARCHIVE_OK) << archive_error_string(r);
    while (archive_read_next_header(r, &e) == ARCHIVE_OK) {
        std::string data(size_t(archive_entry_size(e)), '\0');
        archive_read_data(r, data.data(), data.size());
        // Reading the name as wide and narrowing it back also exercises the UTF-16 conversion. A
        // null name becomes an empty string.
        const wchar_t* name = archive_entry_pathname_w(e);
        entries.emplace_back(name ? narrow(name) : "", data);
    }
    archive_read_free(r);
    return entries;
}

TEST(Toolchain, LibarchiveReadsZipAndTarXzFromMemory) {
    // Non-null versions show that zlib and liblzma were linked in.
    EXPECT_NE(archive_zlib_version(), nullptr);
    EXPECT_NE(archive_liblzma_version(), nullptr);
    // ASCII names only: libarchive 3.6's writers on Windows need a name the ANSI code page can
    // hold (its zip writer crashes otherwise). The program only reads archives.
    EXPECT_EQ(round_trip(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "bin/ffmpeg.exe"),
              (Entries{{"bin/ffmpeg.exe", "录像内容"}}));
    EXPECT_EQ(round_trip(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_XZ, "ffmpeg/bin/ffprobe.exe"),
              (Entries{{"ffmpeg/bin/ffprobe.exe", "录像内容"}}));
}

// curl write callback: appends each chunk to the std::string given through CURLOPT_WRITEDATA.
// Returning fewer than size * n bytes would make curl abort the transfer.
size_t collect(char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
}

TEST(Toolchain, CurlUsesSchannelAndTalksToALoopbackServer) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_THAT(std::string(info->ssl_version), testing::HasSubstr("Schannel"));
    EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
    std::vector<std::string> protocols;
    for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
    // The match must be exact, so the build may carry no protocol but these two.
    EXPECT_THAT(protocols, testing::UnorderedElementsAre("http", "https"));

    httplib::Server server;
    server.Get("/room", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json{{"title", "测试直播间"}}.dump(), "application/json");
    });
    // Binds a free loopback port and returns it; a value that is not positive means binding
    // failed.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop(), so it runs on its own thread.
    std::thread serving([&] { server.listen_after_bind(); });

    CURL* curl = curl_easy_init();
    std::string body;
    std::string url = fmt::format("http://127.0.0.1:{}/room", port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps any proxy set in the environment from intercepting the loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // The server is stopped and the thread joined before any ASSERT can return early, since
    // destroying a joinable std::thread terminates the program.
    server.stop();
    serving.join();
    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(nlohmann::json::parse(body).at("title"), "测试直播间");
}

TEST(Toolchain, BcryptHashesSha256) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    // 0 is the success status.
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
    unsigned char digest[32];
    std::string abc = "abc";
    // Passing no secret (nullptr, 0) makes this a plain hash rather than an HMAC.
    ASSERT_EQ(BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(abc.data()), ULONG(abc.size()), digest,
                         sizeof digest),
              0);
    BCryptCloseAlgorithmProvider(alg, 0);
    std::string hex;
    for (unsigned char c : digest) hex += fmt::format("{:02x}", c);
    // The expected SHA-256 digest of "abc", as 64 lower-case hex digits, two per byte.
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Toolchain, Utf8FileNamesRoundTripThroughWideCalls) {
    wchar_t tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, tmp), 0u);
    const std::string name = "直播录制_测试.txt";
    // GetTempPathW's result ends in a backslash, so the directory name is appended directly. The
    // process id keeps parallel runs apart.
    const std::wstring dir = std::wstring(tmp) + L"lumivex-smoke-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring path = dir + L"\\" + widen(name);

    // A wide path goes straight to the file system. A narrow fopen would pass through the ANSI
    // code page. "wb" keeps the bytes untranslated.
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("内容", f);
    std::fclose(f);

    WIN32_FIND_DATAW found;
    // The directory holds only this file, so the first match is it.
    HANDLE h = FindFirstFileW((dir + L"\\*.txt").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(narrow(found.cFileName), name);

    // A path made from UTF-8 (char8_t) names the same file; from a narrow string it would not.
    std::u8string u8name(name.begin(), name.end());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / u8name));
    // Binary mode wrote the literal's bytes unchanged, so the size equals their count.
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(dir) / u8name), std::string("内容").size());

    // The file goes first, because RemoveDirectoryW fails on a non-empty directory.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
}

}  // namespace
