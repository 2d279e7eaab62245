// The application state's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kMonitorListNotSaved = "保存监控列表失败: {}";

}  // namespace lumivex::texts
