// The recording's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

// Starting a recording.
inline constexpr const char* kRecordNoFfmpeg = "未找到 FFmpeg，请先到【设置】里一键安装";
// All of these texts are shown to the user. The ones formatted in the code here go through
// fmt::runtime, which checks placeholders only while formatting and throws fmt::format_error when
// an argument is missing.
inline constexpr const char* kNoRoomNoStream = "请填写直播间链接，或直接填写 flv/m3u8 拉流地址";
// The caller supplies both placeholders, so the whole sentence is built there.
inline constexpr const char* kRoomNotLive = "{} {}";
inline constexpr const char* kThisRoom = "该直播间";
inline constexpr const char* kNoStreamForRoom =
    "没有解析到可用的拉流地址（可能需要登录 Cookie 才能拿到原画）";
inline constexpr const char* kOutDirFailed = "创建输出目录失败: {}";
inline constexpr const char* kProductNeedsRoom = "拉流地址模式无法识别讲解商品，已自动关闭「按商品分段」";
inline constexpr const char* kRecordTitle = "{} 的直播";
inline constexpr const char* kSubByProduct = "按讲解商品分段";
inline constexpr const char* kConnecting = "正在连接直播流…";
inline constexpr const char* kGuestProductMode =
    "按商品分段需要登录抖音账号才能识别讲解商品；当前为游客模式，会以「未识别商品」命名并照常录制";

// The recording loop.
inline constexpr const char* kProductScanUnavailable = "商品识别不可用，已改为普通录制";
inline constexpr const char* kWaitingForProductLog = "等待主播开始讲解商品（闲聊不录）";
inline constexpr const char* kWaitingForProduct = "等待主播开始讲解商品…";
// These are the same opening words as kWaitingForProduct, with one placeholder added.
inline constexpr const char* kWaitingForProductMinutes = "等待主播开始讲解商品…（已等待 {} 分钟）";
inline constexpr const char* kStoppedByUser = "已手动停止";
inline constexpr const char* kLiveEnded = "直播已结束";
inline constexpr const char* kStreamResolveFailed = "解析直播流失败";
inline constexpr const char* kNoStreamAddress = "解析不到可用的流地址";
inline constexpr const char* kStreamUnavailable = "直播流不可用";
// check_room fills this with the answer's status text for any status outside 200-299 and returns
// it as RoomCheck::error.
inline constexpr const char* kRoomCheckStatus = "接口返回 HTTP {}";
inline constexpr const char* kRecordFailedReason = "录制失败";
inline constexpr const char* kRecordInterrupted = "录制中断";
inline constexpr const char* kRecordInterruptedBy = "录制中断：{}";
inline constexpr const char* kFileVanished = "录制文件已不在磁盘上，改用新文件继续录制：{}";
inline constexpr const char* kSegmentStalled = "直播流 {} 秒没有新数据，改用新文件继续录制：{}";
inline constexpr const char* kStalledReason = "直播流 {} 秒没有新数据";
inline constexpr const char* kRecording = "录制中…";
inline constexpr const char* kSegmentSub = "第 {} 段";
// product_label falls back to this when both cleaned parts are empty, and segment_base_name uses
// it for a product-mode segment with no product. Neither one cleans it, so it goes into file names
// exactly as written.
inline constexpr const char* kUnknownProduct = "未识别商品";
inline constexpr const char* kReconnecting = "断流，5 秒后重连（第 {} 次）";
// This is kReconnecting with one more placeholder at the end.
inline constexpr const char* kReconnectingAfterError = "断流，5 秒后重连（第 {} 次）：{}";
// The three placeholders are filled in argument order, so any change to their order must be
// matched at the call.
inline constexpr const char* kFinishedMessage = "{} · 共 {} 个文件 · 时长 {}";
inline constexpr const char* kFailedMessage = "录制失败：{}";
inline constexpr const char* kFinishedLog = "录制结束：{}（{}，{} 个文件）";
inline constexpr const char* kProductInfoSaved = "商品资料已保存：{}";
inline constexpr const char* kProductInfoFailed = "商品资料保存失败：{}";

// The remux to MP4.
inline constexpr const char* kRemuxFailed = "转封装 MP4 失败，已保留原文件：{}（{}）";

// The product side file.
inline constexpr const char* kInfoDirFailed = "创建输出目录失败（{}）";
inline constexpr const char* kInfoWriteFailed = "写入商品 JSON 失败（{}）";

}  // namespace lumivex::texts
