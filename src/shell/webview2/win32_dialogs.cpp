#include "shell/webview2/win32_dialogs.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <filesystem>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/desktop/shell_texts.hpp"
#include "shell/webview2/com.hpp"

namespace lumivex {

namespace {

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only version 6 of the common controls has it (the manifest asks for that one); without it the
// system's message box stands in, with the system's own buttons.
TaskDialogFunction task_dialog() {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    if (controls == nullptr) controls = LoadLibraryW(L"comctl32.dll");
    if (controls == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(controls, "TaskDialogIndirect")));
}

std::string path_of(IShellItem* item) {
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
    const std::string text = platform::path_text(std::filesystem::path(path));
    CoTaskMemFree(path);
    return text;
}

Com<IShellItem> item_at(const std::filesystem::path& p) {
    Com<IShellItem> item;
    SHCreateItemFromParsingName(p.c_str(), nullptr, __uuidof(IShellItem),
                                reinterpret_cast<void**>(item.put()));
    return item;
}

Json show_file_dialog(HWND parent, bool save, const FileDialogOptions& o) {
    Com<IFileDialog> dialog;
    const CLSID clsid = save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
    const IID iid = save ? __uuidof(IFileSaveDialog) : __uuidof(IFileOpenDialog);
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void**>(dialog.put()))))
        return nullptr;
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM;
    if (save) flags |= FOS_OVERWRITEPROMPT;
    if (!save && o.directory) flags |= FOS_PICKFOLDERS;
    if (!save && o.multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    if (!o.title.empty()) dialog->SetTitle(platform::to_wide(o.title).c_str());

    // "*.mp4;*.mkv" per filter; the system matches without regard to case.
    std::vector<std::wstring> names;
    std::vector<std::wstring> specs;
    for (const FileFilter& f : o.filters) {
        std::wstring spec;
        for (const std::string& ext : f.extensions)
            spec += (spec.empty() ? L"*." : L";*.") + platform::to_wide(ext);
        names.push_back(platform::to_wide(f.name));
        specs.push_back(spec.empty() ? L"*.*" : spec);
    }
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < names.size(); ++i) types.push_back({names[i].c_str(), specs[i].c_str()});
    if (!types.empty() && !o.directory) dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());

    if (!o.default_path.empty()) {
        const std::filesystem::path p = platform::path_from_utf8(o.default_path);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            if (auto folder = item_at(p)) dialog->SetFolder(folder.get());
        } else {
            if (auto folder = item_at(p.parent_path())) dialog->SetFolder(folder.get());
            dialog->SetFileName(p.filename().c_str());
        }
    }
    if (FAILED(dialog->Show(parent))) return nullptr;  // cancelled, or it could not be shown
    if (!save && o.multiple) {
        Com<IShellItemArray> items;
        if (FAILED(dialog.as<IFileOpenDialog>()->GetResults(items.put())) || !items) return nullptr;
        DWORD count = 0;
        items->GetCount(&count);
        Json paths = Json::array();
        for (DWORD i = 0; i < count; ++i) {
            Com<IShellItem> item;
            if (SUCCEEDED(items->GetItemAt(i, item.put())) && item) paths.push_back(path_of(item.get()));
        }
        return paths;
    }
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put())) || !item) return nullptr;
    return path_of(item.get());
}

}  // namespace

void Win32Dialogs::message(const MessageDialogOptions& o, DialogAnswer answer) {
    const std::wstring text = platform::to_wide(o.message);
    const std::wstring title = platform::to_wide(o.title.empty() ? app_name_ : o.title);
    int pressed = IDOK;
    if (TaskDialogFunction show = task_dialog()) {
        // The page is Chinese whatever the system's language, and so are its dialogs' buttons.
        const std::wstring ok = platform::to_wide(texts::kDialogOk);
        const std::wstring cancel = platform::to_wide(texts::kDialogCancel);
        TASKDIALOG_BUTTON buttons[] = {{IDOK, ok.c_str()}, {IDCANCEL, cancel.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = parent();
        config.dwFlags = o.ok_cancel ? TDF_ALLOW_DIALOG_CANCELLATION : 0;
        config.pszWindowTitle = title.c_str();
        config.pszContent = text.c_str();
        config.pszMainIcon = o.kind == MessageDialogOptions::Kind::Error     ? TD_ERROR_ICON
                             : o.kind == MessageDialogOptions::Kind::Warning ? TD_WARNING_ICON
                                                                             : TD_INFORMATION_ICON;
        config.pButtons = buttons;
        config.cButtons = o.ok_cancel ? 2 : 1;
        config.nDefaultButton = IDOK;
        if (FAILED(show(&config, &pressed, nullptr, nullptr))) pressed = IDCANCEL;
    } else {
        UINT type = o.ok_cancel ? MB_OKCANCEL : MB_OK;
        type |= o.kind == MessageDialogOptions::Kind::Error     ? MB_ICONERROR
                : o.kind == MessageDialogOptions::Kind::Warning ? MB_ICONWARNING
                                                                : MB_ICONINFORMATION;
        pressed = MessageBoxW(parent(), text.c_str(), title.c_str(), type);
    }
    // A dialog with OK alone has nothing else to answer, however it was closed.
    answer(!o.ok_cancel || pressed == IDOK ? "Ok" : "Cancel");
}

void Win32Dialogs::open(const FileDialogOptions& o, DialogAnswer answer) {
    answer(show_file_dialog(parent(), false, o));
}

void Win32Dialogs::save(const FileDialogOptions& o, DialogAnswer answer) {
    answer(show_file_dialog(parent(), true, o));
}

}  // namespace lumivex
