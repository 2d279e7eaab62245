// The desktop program's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kMainWindowFailed = "打开主界面失败：{}";

}  // namespace lumivex::texts
