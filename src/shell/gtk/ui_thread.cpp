/*
 * Runs posted work through GLib idle sources on the default main context and sets how long a task
 * waits.
 */
#include "shell/gtk/ui_thread.hpp"

#include <glib.h>

#include "runtime/clock.hpp"
#include "shell/shell.hpp"

namespace lumivex {

namespace {

struct Posted {
    std::function<void()> f;
    const UiThread* ui;
};

gboolean run_posted(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    // A post queued before stop is still dropped if stop comes before it runs.
    if (!p->ui->stopped()) p->f();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is removed, so each Posted is freed whether or not f ran.
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

UiThread::UiThread() : ui_(std::this_thread::get_id()) {}

void UiThread::post(std::function<void()> f) {
    if (stopped()) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(f), this}, free_posted);
}

void UiThread::stop() { stopped_.set(); }

std::string UiThread::blocked_text() { return "cannot wait for a window's answer on the shell's UI thread"; }
std::string UiThread::stopped_text() { return "the shell has stopped"; }
std::string UiThread::timeout_text() { return "the window did not answer in time"; }

// Scales window_timeout by time_scale: 5 s with a scale of 2 gives 10 s.
std::chrono::nanoseconds UiThread::wait_limit() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::nano>(
        std::chrono::nanoseconds(window_timeout).count() * time_scale()));
}

}  // namespace lumivex
