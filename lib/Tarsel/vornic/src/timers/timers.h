// The console clock and timers. The console's count runs at 46.875 million counts
// per second from the clock start (taken once before main), derived from the
// host's monotonic clock, so game time keeps the console's rate whatever the host
// does. Timers are run by the "Timer Thread", which sends their messages as
// external messages (source timer).
#pragma once

#include <cstdint>

namespace vornic {

// OSTimer fields the runtime uses (offsets from the record's console address).
// interval and value are written as host 64-bit values: low word at the offset,
// high word 4 bytes after it (the console keeps the other order; only the
// runtime reads them back).
namespace os_timer {
constexpr uint32_t interval = 0x08;  // u64 counts; 0 for a one-shot timer
constexpr uint32_t value = 0x10;     // u64 absolute count of the expiry
constexpr uint32_t queue = 0x18;     // u32 OSMesgQueue to notify
constexpr uint32_t message = 0x1C;   // u32 OSMesg to send
}  // namespace os_timer

constexpr uint64_t counts_per_second = 46875000;

// ---- timers/clock.cpp ---------------------------------------------------------------
// The clock start on the monotonic clock (platform/clock.h), in nanoseconds.
int64_t clock_start_ns();
// Counts for a time since the clock start: whole microseconds first, then scaled,
// so consecutive counts advance in steps of 46 or 47.
uint64_t counts_for_ns(int64_t ns_since_start);
// Counts since the clock start.
uint64_t clock_count();
// Monotonic-clock time of a count: clock start + count x 1000 / 46875 microseconds.
int64_t count_to_time_point(uint64_t count);
// First monotonic-clock time at which clock_count() has reached `count`.
int64_t count_reached_time(uint64_t count);

// osGetCount core: the low 32 bits of the count.
uint32_t console_count();
// osGetTime core: the count minus the time offset.
uint64_t console_time();
// osSetTime core: the offset becomes the count minus `time`.
void set_console_time(uint64_t time);

// ---- timers/timer_thread.cpp --------------------------------------------------------
// osSetTimer core, on a console thread: the expiry is now + countdown, or now +
// interval when the countdown is 0. Returns 0.
int32_t set_console_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                          uint32_t message);
// Arms the timer to expire at an absolute count. A timer that is already armed
// is moved to its new expiry.
void arm_console_timer(uint8_t* rdram, uint32_t timer, uint64_t value, uint64_t interval, uint32_t queue,
                       uint32_t message);
// osStopTimer core: disarms the timer (nothing happens when it is not armed). Returns 0.
int32_t stop_console_timer(uint8_t* rdram, uint32_t timer);
// Starts the detached "Timer Thread" once (a second call does nothing). It never
// ends: it runs until the process does.
void start_timer_thread(uint8_t* rdram);

}  // namespace vornic
