#include "runtime/clock.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/platform.hpp"

namespace lumivex {

namespace {

std::atomic<double> g_scale{1.0};
const SteadyTime g_epoch = std::chrono::steady_clock::now();

}  // namespace

void set_time_scale(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }

double time_scale() { return g_scale.load(); }

void set_time_scale_from_env() {
    const auto text = platform::env_text("LUMIVEX_TIME_SCALE");
    if (!text) return;
    const char* v = text->c_str();
    char* end = nullptr;
    const double scale = std::strtod(v, &end);
    if (end != v && *end == '\0' && scale >= 1.0) set_time_scale(scale);
}

SteadyTime steady_now() {
    const auto real = std::chrono::steady_clock::now() - g_epoch;
    const auto scaled = std::chrono::duration<double, std::nano>(real) * g_scale.load();
    return g_epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(scaled);
}

std::chrono::nanoseconds to_real(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::nano>(d) /
                                                                g_scale.load());
}

void sleep_for(std::chrono::nanoseconds d) {
    // To a deadline: a single sleep may end early (Windows rounds one below a millisecond to none).
    const auto until = std::chrono::steady_clock::now() + to_real(d);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(until - now);
    }
}

}  // namespace lumivex
