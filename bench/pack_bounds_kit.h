// The pack bounds benchmark's helpers that its row files share (bench/pack_bounds/*.cpp, built into
// pack_bounds_bench): the CPU driver a texture cache runs on, scratch folders, and a pack load that
// reports its time and peak as every pack row does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "texture_device.h"
#include "textures/texture_cache.h"

namespace pack_bounds {

// One device for the whole run.
TextureDevice &device();
// A folder of this process for the row `name`, made where missing; the row removes it.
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
// ("peak_above_start_kib"). The load includes its wait for the pack's preloaded files.
TimedLoad timedLoad(benchmark::State &state, Vesmer::TextureCache &cache, const std::filesystem::path &source,
    bool processClock = false);

} // namespace pack_bounds
