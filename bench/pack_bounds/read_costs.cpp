// pack_bounds_bench rows: what reading a pack's preloaded files costs when their files hold far
// more than their headers let a texture use, or never decode. Each loads a pack whose database
// preloads every file through TextureCache::loadReplacementPacks on the CPU driver, the wait for
// the preloaded files included, with the default preload budget (1 GiB), and reports timedLoad's
// counters, "read_mib" (the bytes the pack's file systems read or inflated during the load) and
// "left_out" (preloads left for streaming by the budget). Run one at a time with
// --benchmark_filter, pinned to one core (taskset -c N):
// - BM_HonestStreams/N/T: a zip of N distinct deflate entries, each a 1 x 1 PNG header (its
//   signature and header chunk) followed by zeros, that deflate to about 256 KiB and inflate to
//   256 MiB, with T stream threads.
// - BM_SparseFolderFiles/N/S: a folder of N sparse files of 256 MiB each (a few KiB on disk): S 0
//   a 1 x 1 PNG header followed by a hole; S 1 the header of an 8192 x 8192 RGBA PNG (whose file
//   may take 256 MiB and more) followed by a hole, a file within its bound that never decodes, so
//   that only the preload budget's allowance for reads and decodes stops the load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "pack_bounds/kit.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"
#include "textures/texture_cache.h"

namespace {

using namespace Vesmer;
namespace fs = std::filesystem;

constexpr uint64_t FileBytes = uint64_t(256) << 20;

// The signature and header chunk of a PNG image of width x height RGBA texels.
Bytes pngHeader(uint32_t width, uint32_t height) {
    const Bytes png = zeroDataPNG(width, height, 0);
    return Bytes(png.begin(), png.begin() + 33);
}

std::string fileName(uint32_t i) {
    return "tex" + std::to_string(i) + ".png";
}

// A database that preloads the first `count` files of fileName.
std::string preloadingDatabase(uint32_t count) {
    std::string text = R"({"textures": [)";
    for (uint32_t i = 0; i < count; i++) {
        text += std::string(i ? "," : "") + R"({"path": ")" + fileName(i) + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x4000000000000000ull + i) + R"("}, "operation": "preload"})";
    }
    return text + "]}";
}

// Loads `pack` into a new cache of `streamThreads` stream threads and reports it (each file the
// load refuses writes its line on standard error).
void loadPreloads(benchmark::State &state, const fs::path &pack, uint32_t streamThreads) {
    TextureDevice &d = pack_bounds::device();
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), streamThreads, d.library.get());
        const uint64_t before = FileSystem::contentBytesRead();
        pack_bounds::timedLoad(state, cache, pack);
        state.counters["read_mib"] = double((FileSystem::contentBytesRead() - before) >> 20);
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        const auto &left = cache.textureMap.replacementMap.evictedPreloads;
        state.counters["left_out"] = left.empty() ? 0.0 : double(left[0].size());
    }
}

void BM_HonestStreams(benchmark::State &state) {
    if (!pack_bounds::device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const Bytes head = pngHeader(1, 1);
    uint32_t crc = 0;
    const Bytes deflated = deflateHeadThenZeros(head, FileBytes - head.size(), crc);
    const std::string database = preloadingDatabase(count);
    std::vector<ZipEntrySpec> entries = {{"vesmer.json", Bytes(database.begin(), database.end()), 8}};
    for (uint32_t i = 0; i < count; i++) {
        ZipEntrySpec entry{fileName(i), head, 8, deflated, crc};
        entry.uncompressedSize = FileBytes;
        entries.push_back(std::move(entry));
    }
    const fs::path folder = pack_bounds::scratch("honest-streams");
    const fs::path archive = folder / "pack.vsz";
    const Bytes zip = buildZip(entries);
    entries.clear();
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char *>(zip.data()), std::streamsize(zip.size()));
    state.counters["archive_kib"] = double(zip.size() >> 10);
    loadPreloads(state, archive, uint32_t(state.range(1)));
    fs::remove_all(folder);
}
BENCHMARK(BM_HonestStreams)->Args({40, 1})->Args({40, 2})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SparseFolderFiles(benchmark::State &state) {
    if (!pack_bounds::device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const Bytes head = state.range(1) == 0 ? pngHeader(1, 1) : pngHeader(8192, 8192);
    const fs::path folder = pack_bounds::scratch("sparse-files");
    std::ofstream(folder / "vesmer.json") << preloadingDatabase(count);
    for (uint32_t i = 0; i < count; i++) {
        const fs::path file = folder / fileName(i);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
        fs::resize_file(file, FileBytes);
    }
    loadPreloads(state, folder, 1);
    fs::remove_all(folder);
}
BENCHMARK(BM_SparseFolderFiles)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
