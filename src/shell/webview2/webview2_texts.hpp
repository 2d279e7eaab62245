// The Windows shell's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kRuntimeMissing =
    "Lumivex 需要 Microsoft Edge WebView2 Runtime 才能显示界面，但这台电脑上没有找到可用的运行时。\n\n"
    "请从微软官网下载并安装 “Microsoft Edge WebView2 Runtime”（常青版）：\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "安装完成后重新打开 Lumivex。";
inline constexpr const char* kRuntimeMissingDetail = "（{}）";
inline constexpr const char* kRuntimeMissingTitle = "缺少 WebView2 运行时";
// The versions: the one needed at the least, the one installed.
inline constexpr const char* kRuntimeTooOld =
    "Lumivex 需要 {} 或更新版本的 Microsoft Edge WebView2 Runtime，"
    "这台电脑上的版本是 {}，过旧，无法显示界面。\n\n"
    "请从微软官网下载并安装最新的 “Microsoft Edge WebView2 Runtime”（常青版）：\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "安装完成后重新打开 Lumivex。";
inline constexpr const char* kRuntimeTooOldTitle = "WebView2 运行时版本过旧";

}  // namespace lumivex::texts
