// The program's one clock for fixed pauses and time-outs. Tests can make it run faster, so that a
// 5 s pause takes milliseconds while the code keeps its real constants.
#pragma once

#include <chrono>

namespace lumivex {

using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

// How many times faster than real time the clock runs (1 by default). Set once, before any task.
void set_time_scale(double scale);
double time_scale();

// Reads LUMIVEX_TIME_SCALE from the environment when it holds a number of 1 or more.
void set_time_scale_from_env();

// Monotonic time in program seconds: real elapsed time multiplied by the scale.
SteadyTime steady_now();

// Sleeps for `d` program time.
void sleep_for(std::chrono::nanoseconds d);

// The real duration that `d` of program time lasts.
std::chrono::nanoseconds to_real(std::chrono::nanoseconds d);

}  // namespace lumivex
