// Rows of pack_bounds_bench for the low-mip cache, one scenario per run like the rest (run one at
// a time with --benchmark_filter: each reports the process's peak above what it held before):
// - BM_LowMipCache/kind: loading a zip pack whose only file is its low-mip cache
//   "vesmer-low-mip-cache.bin" (deflated), through loadReplacementPacks on the CPU driver, the
//   load's wait for preloaded files included (timedLoad's counters). Kind 0: one RGBA8 record of
//   8192 x 8190 texels, one level of zeros at a 32 KiB pitch, the whole file 256 MiB (the most a
//   pack's file may be) in a pack of about 261 KB; it is past the low-mip bounds and refused with
//   one line. Kind 1: as many RGBA8 records at the low-mip bounds as fit in 256 MiB, each 1024 x
//   1024 texels with all 11 levels at 256-byte pitches (5.3 MiB), all of them loaded.
//   "low_mips" counts the low-mip textures the load kept, "held_above_start_kib" what the process
//   holds once the load returned (on the CPU driver the kept textures are the process's memory),
//   "file_mib" is the cache file's size, "pack_kib" the archive's.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "pack_bounds/kit.h"
#include "process_memory.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_texture.h"

namespace {

using namespace Vesmer;
using namespace pack_bounds;
namespace fs = std::filesystem;

// RGBA8 levels of `width` x `height` texels, each halving, at the least pitch the copies take.
LowMipRecordSpec rgbaChain(const std::string &path, uint32_t width, uint32_t height, uint32_t levels) {
    LowMipRecordSpec record;
    record.width = width;
    record.height = height;
    record.path = path;
    for (uint32_t i = 0; i < levels; i++) {
        const uint32_t pitch = (std::max(1u, width >> i) * 4 + 255) / 256 * 256;
        record.levels.push_back({std::max(1u, height >> i) * pitch, pitch, {}});
    }
    return record;
}

// The cache file of `kind` (see the list above).
Bytes lowMipCache(int64_t kind) {
    Bytes file;
    if (kind == 0) {
        appendLowMipRecord(file, rgbaChain("big.png", 8192, 8190, 1));
        return file;
    }
    const LowMipRecordSpec record = rgbaChain("", MaxLowMipDimension, MaxLowMipDimension, 11);
    uint64_t recordBytes = 0;
    for (const LowMipLevelSpec &level : record.levels) {
        recordBytes += level.size + 512;
    }
    for (uint32_t i = 0; file.size() + recordBytes <= MaxReplacementFileBytes; i++) {
        LowMipRecordSpec named = record;
        named.path = "textures/t" + number(i) + ".png";
        appendLowMipRecord(file, named);
    }
    return file;
}

void BM_LowMipCache(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const fs::path folder = scratch("low-mip-" + std::to_string(state.range(0)));
    const fs::path archive = folder / "pack.vsz";
    uint64_t fileBytes = 0;
    {
        std::vector<ZipEntrySpec> entries(1);
        entries[0].name = "vesmer-low-mip-cache.bin";
        entries[0].content = lowMipCache(state.range(0));
        entries[0].method = 8;
        fileBytes = entries[0].content.size();
        writeZipWithLibrary(archive, entries);
    }
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        const TimedLoad load = timedLoad(state, cache, archive);
        state.counters["held_above_start_kib"] = double(int64_t(status_kib("VmRSS:")) - int64_t(load.startKib));
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        state.counters["low_mips"] = double(cache.textureMap.replacementMap.lowMipTextures.size());
    }
    state.counters["file_mib"] = double(fileBytes) / double(1 << 20);
    state.counters["pack_kib"] = double(fs::file_size(archive) >> 10);
    fs::remove_all(folder);
}
BENCHMARK(BM_LowMipCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
