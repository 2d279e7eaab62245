// The command layer's own messages for the user, kept together.
#pragma once

namespace lumivex::texts {

// A handler that ended by an exception: the command's name and the exception's text.
inline constexpr const char* kCommandFailed = "命令 {} 执行失败: {}";

}  // namespace lumivex::texts
