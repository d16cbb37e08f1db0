// What the rows of pack_bounds_bench share across its sources (defined in pack_bounds_bench.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "texture_device.h"
#include "textures/texture_cache.h"

namespace pack_bounds {

// The CPU driver's device, made once.
TextureDevice &device();
// A new scratch folder for `name`, under the system's temporary folder.
std::filesystem::path scratch(const std::string &name);
// `i` in six digits.
std::string number(uint32_t i);
// The processor time of the calling thread, in seconds.
double threadSeconds();

// Whether a load succeeded, and the process's memory before it, in KiB.
struct TimedLoad {
    bool loaded = false;
    uint64_t startKib = 0;
};

// Loads the pack at `source` into `cache` and reports whether it loaded ("loaded"), the time
// ("seconds"), the processor time ("cpu_seconds": the loading thread's, or with `processClock`
// the process's, its worker threads included) and the peak above what the process held before
// ("peak_above_start_kib").
TimedLoad timedLoad(benchmark::State &state, Vesmer::TextureCache &cache, const std::filesystem::path &source,
    bool processClock = false);

// How many entries of the cache's first pack resolved.
double resolvedCount(Vesmer::TextureCache &cache);

// Changes the default operation of the cache's first pack to "stall" from the tools while a
// LockProbe takes the texture map's lock, and reports "seconds", "cpu_seconds" (the changing
// thread's), "peak_above_start_kib", "longest_lock_wait_ms" and "stall_entries" (the entries the
// new default reached).
void timedDefaultChange(benchmark::State &state, Vesmer::TextureCache &cache);

// A thread that takes the cache's texture-map lock every half millisecond until stop(), which
// gives the longest it waited for it, in milliseconds.
class LockProbe {
public:
    explicit LockProbe(Vesmer::TextureCache &cache);
    double stop();

private:
    std::atomic<bool> m_running{true};
    double m_longestWait = 0.0;
    std::thread m_thread; // last: it starts once the members it reads are made
};

} // namespace pack_bounds
