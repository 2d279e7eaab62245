// The Windows answers of platform.hpp: known folders, the module's file name, FormatMessageW
// texts, Explorer and the shell for showing and opening paths, and UTF-16 at every system call.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"

namespace lumivex::platform {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && path != nullptr && path[0] != L'\0') out = std::filesystem::path(path);
    CoTaskMemFree(path);
    return out;
}

}  // namespace

// The user's roaming known folder, as the shell has it: whatever %APPDATA% a launcher hands down,
// the settings and the monitor list stay where the user keeps them. The tests give each program a
// folder of its own instead (an absolute LUMIVEX_TEST_APPDATA).
std::optional<std::filesystem::path> user_data_base_dir() {
    if (auto dir = env_absolute_dir(L"LUMIVEX_TEST_APPDATA")) return dir;
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A cut-off name fills the buffer exactly.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

namespace {

// A system message with its inserts ("%1" ... "%99") replaced by `insert`, or dropped with the
// blank before them when there is none: read with FORMAT_MESSAGE_IGNORE_INSERTS they would stay.
std::wstring fill_inserts(std::wstring_view message, std::wstring_view insert) {
    std::wstring out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool is_insert =
            message[i] == L'%' && i + 1 < message.size() && message[i + 1] >= L'1' && message[i + 1] <= L'9';
        if (!is_insert) {
            out += message[i];
            continue;
        }
        ++i;
        while (i + 1 < message.size() && message[i + 1] >= L'0' && message[i + 1] <= L'9') ++i;
        // A printf-style format after the number ("%1!s!") belongs to the insert.
        if (i + 1 < message.size() && message[i + 1] == L'!') {
            const std::size_t end = message.find(L'!', i + 2);
            if (end != std::wstring_view::npos) i = end;
        }
        if (!insert.empty()) {
            out += insert;
        } else if (!out.empty() && out.back() == L' ') {
            out.pop_back();
        }
    }
    return out;
}

}  // namespace

std::string os_error_text_naming(const std::error_code& code, std::wstring_view insert) {
    std::string text;
    if (code.category() == std::system_category()) {
        LPWSTR buf = nullptr;
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
        if (n != 0 && buf != nullptr) text = from_wide(fill_inserts(std::wstring_view(buf, n), insert));
        LocalFree(buf);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (text.empty()) text = "Unknown error";
    } else {
        text = code.message();
    }
    return fmt::format("{} (os error {})", text, code.value());
}

std::string os_error_text(const std::error_code& code) { return os_error_text_naming(code, {}); }

std::string last_os_error_text() { return os_error_text(os_error(static_cast<int>(GetLastError()))); }

std::string path_text(const std::filesystem::path& p) { return from_wide(p.native()); }

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(to_wide(utf8)); }

std::optional<std::string> env_text(const char* name) {
    const auto value = env_wide(to_wide(name).c_str());
    if (!value) return std::nullopt;
    return from_wide(*value);
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

Status reveal_path(const std::string& path) {
    // The Explorer of the Windows folder, by its full path: no other explorer.exe (one in the
    // current folder, say) is started in its place.
    wchar_t windows_dir[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring program = std::wstring(windows_dir, n) + L"\\explorer.exe";
    const std::wstring given = path_from_utf8(path).native();
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(given), ec)) {
        // The folder is Explorer's one argument, as the page gave it.
        SpawnOptions options;
        options.program = from_wide(program);
        options.args = {path};
        options.pipe_stdout = false;
        options.pipe_stderr = false;
        options.kill_on_drop = false;
        (void)ChildProcess::spawn(options);
        return {};
    }
    // Explorer reads "/select," and a path in quotes itself (a path never holds one); the quotes
    // keep a path with blanks in one piece.
    std::wstring cmd = L"\"" + program + L"\" /select,\"" + given + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return {};
}

Status open_with_shell(const std::string& path) {
    const std::wstring wide = path_from_utf8(path).native();
    // The shell may hand the path to an extension that needs COM on this thread, a runtime worker.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Done before this thread goes on, and without a dialog of the shell's own: the failure is
    // the command's answer.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&info) != FALSE;
    const std::string error = opened ? std::string() : last_os_error_text();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!opened) return err(error);
    return {};
}

}  // namespace lumivex::platform
