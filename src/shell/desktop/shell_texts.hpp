// The desktop shell's own texts: its dialog buttons and the answer of a call that failed in it.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kBridgeFailed = "调用失败: {}";
inline constexpr const char* kDialogOk = "确定";
inline constexpr const char* kDialogCancel = "取消";

}  // namespace lumivex::texts
