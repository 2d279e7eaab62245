// The floor of the desktop benchmark: the least a WebKitGTK program does to show a static page in
// a 1240 x 800 window, with the program's fonts and Chinese text and its web context settings
// (sandbox on, document-viewer cache) and its way of painting. Prints one line, the page's clock (ms since
// the epoch) at its first painted frame, and runs until it is killed.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/painting.hpp"

namespace {

constexpr const char* kPage = R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><style>
body{margin:0;font:13px "PingFang SC","Microsoft YaHei","Segoe UI",system-ui,sans-serif;background:#f6f7fb;color:#171a22}
aside{position:fixed;left:0;top:0;bottom:0;width:214px;background:#fff;border-right:1px solid #e9ebf2;padding:16px}
main{margin-left:240px;padding:18px 22px}section{background:#fff;border-radius:12px;padding:16px 18px;margin-bottom:14px}
</style></head><body><aside><b>Lumivex</b><div>Lumivex · v7.3</div><p>直播间录制</p><p>开播监控</p><p>任务与文件</p>
<p>视频转码</p><p>视频分割</p><p>设置</p><p>FFmpeg 就绪</p><p>游客模式</p></aside><main><h2>直播间录制</h2>
<p>粘贴直播间链接，选好画质就能开录，支持原画与分段</p><section><b>直播间</b> 支持 live.douyin.com/房间号、短链、纯数字房间号
<input placeholder="https://live.douyin.com/123456789  或  123456789"> <button>解析</button></section>
<section><b>录制参数</b><p>画质 原画（最高画质） 单段时长（分钟，0 = 不限） 录制容器 TS（最稳，抗中断） 保存目录</p>
<p>达到时长后自动开新文件（推荐） 断流自动重连 按讲解商品分段（换商品就切新文件） 只保存讲解中的商品（闲聊不录）</p>
<button>开始录制</button></section><section><b>录制任务</b> 暂无进行中的录制<p>还没有录制任务，粘贴一个直播间链接试试</p>
</section></main><script>requestAnimationFrame(() => { document.title = String(performance.timeOrigin + performance.now()); });
</script></body></html>)";

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    if (title == nullptr || *title == '\0') return;
    std::printf("%s\n", title);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    lumivex::paint_on_cpu_without_gpu();
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(view, kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return EXIT_SUCCESS;
}
