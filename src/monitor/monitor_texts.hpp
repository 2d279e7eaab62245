// The room monitor's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kAlreadyMonitored = "该直播间已经在监控列表中";
inline constexpr const char* kMonitorStartedRecording = "监控触发录制：{}（{}）";
inline constexpr const char* kMonitorPassFailed = "监控检查出错：{}";

}  // namespace lumivex::texts
