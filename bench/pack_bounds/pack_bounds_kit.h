// What the rows of pack_bounds_bench kept in files of their own (this folder) share with those of
// bench/pack_bounds_bench.cpp, which defines these.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "texture_device.h"

namespace Vesmer {
class TextureCache;
}

namespace pack_bounds {

// The CPU driver's device, made once for the process.
TextureDevice &device();
// A new scratch folder of the run, for the row `name`.
std::filesystem::path scratch(const std::string &name);
// Loads the pack at `source` into `cache` through loadReplacementPacks, the wait for its
// preloaded files included, and reports "loaded", "seconds", "cpu_seconds" (the loading thread's,
// or with `processClock` the process's) and "peak_above_start_kib"; true when it loaded.
bool timedLoad(benchmark::State &state, Vesmer::TextureCache &cache, const std::filesystem::path &source,
    bool processClock = false);

} // namespace pack_bounds
