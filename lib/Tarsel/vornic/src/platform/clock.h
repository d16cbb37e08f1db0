// The host's monotonic clock in nanoseconds. Every time point of the emulation
// layer (the console clock's start, timer expiries, VI ticks) is a value of it.
#pragma once

#include <cstdint>

namespace vornic::platform {

// Nanoseconds on the monotonic clock (not affected by changes of the wall clock).
int64_t monotonic_ns();

// Sleeps for at least `ns` nanoseconds; returns at once for 0 or less.
void sleep_for_ns(int64_t ns);

}  // namespace vornic::platform
