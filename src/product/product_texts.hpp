// The product detection's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kScanWindowTitle = "商品识别（后台）";
inline constexpr const char* kScanWindowFailed = "商品识别页面启动失败，将使用普通命名";
inline constexpr const char* kFakeProductTitle = "模拟商品";
inline constexpr const char* kFakeProductInjected = "调试：已注入讲解商品 {} {}";

}  // namespace lumivex::texts
