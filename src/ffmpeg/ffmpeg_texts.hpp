// The media toolchain's messages for the user, kept together.
#pragma once

namespace lumivex::texts {

inline constexpr const char* kNoFfmpeg = "未找到 FFmpeg，请先在【设置】中安装";
inline constexpr const char* kNoFfprobe = "未找到 ffprobe";
inline constexpr const char* kNoFfprobeInstall = "未找到 ffprobe，请先安装 FFmpeg";
inline constexpr const char* kSourceMissing = "源文件不存在";
inline constexpr const char* kOutputIsSource = "输出文件与源文件是同一个文件，请换一个输出路径";

inline constexpr const char* kFfmpegStartFailed = "启动 ffmpeg 失败: {}";
inline constexpr const char* kFfmpegExitCode = "ffmpeg 退出码 {}";
inline constexpr const char* kFfprobeStartFailed = "ffprobe 启动失败: {}";
inline constexpr const char* kFfprobeBadOutput = "解析 ffprobe 输出失败: {}";

inline constexpr const char* kPreparing = "准备中…";
inline constexpr const char* kSplitting = "处理中…";
inline constexpr const char* kTranscoding = "转码中…";
inline constexpr const char* kDone = "完成";
inline constexpr const char* kCancelled = "已取消";
inline constexpr const char* kSubTrim = "截取片段";
inline constexpr const char* kSubPieces = "按 {} 秒分段";
inline constexpr const char* kSubH265 = "H.265 重编码";
inline constexpr const char* kSubRemux = "极速转封装";
inline constexpr const char* kSubH264 = "H.264 重编码";

inline constexpr const char* kInstallBusy = "正在下载中，请稍候";
inline constexpr const char* kDownloadFailed = "下载失败";
inline constexpr const char* kDownloadConnecting = "正在连接下载源…";
inline constexpr const char* kConnectFailed = "连接失败: {}";
inline constexpr const char* kHttpStatus = "下载源返回 HTTP {}";
inline constexpr const char* kTempFileFailed = "无法写入临时文件: {}";
inline constexpr const char* kDownloading = "正在下载 FFmpeg…";
inline constexpr const char* kInterrupted = "下载中断: {}";
inline constexpr const char* kExtracting = "正在解压…";
inline constexpr const char* kNoFfmpegInArchive = "压缩包里没有找到 ffmpeg.exe";
inline constexpr const char* kInstalled = "FFmpeg 安装完成";
inline constexpr const char* kInstalledVersion = "FFmpeg 安装完成：{}";
inline constexpr const char* kChecksumFetchFailed = "获取校验文件失败: {}";
inline constexpr const char* kChecksumMissing = "校验文件中没有 {} 的 SHA-256 值";
inline constexpr const char* kChecksumMismatch = "下载的文件校验失败（SHA-256 不符），已放弃";

}  // namespace lumivex::texts
