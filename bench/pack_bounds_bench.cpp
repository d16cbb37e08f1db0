// What large and hostile texture packs cost, one scenario per run (each reports the process's
// peak memory above what it held before the scenario, so run one at a time with
// --benchmark_filter):
// - BM_PackFilters/N: loading a zip pack of N files whose database names each file and holds N
//   operation filters and N shift filters (half match a path's start, half its end), on the CPU
//   driver; the time is the load's.
// - BM_PngBomb/kind: decoding a PNG made to exhaust memory: kind 0 states 1 x 1 texels but its
//   data inflates to 2 GiB (2 MB on disk), kind 1 is 16384 x 16384 texels of zeros (1 MB).
// - BM_PreloadedPack/N/B: loading a folder pack of N preloaded 1024 x 1024 images (4 MiB each on
//   the GPU, a few KiB on disk) on the CPU driver with a preload budget of B MiB; reports the
//   replacement pool's counters, the peak during the load and what the preloaded replacements
//   hold once loaded.
// - BM_WideDatabase/M/where: loading a zip pack whose "vesmer.json" is M MiB, nearly all of it one
//   flat array of 0: where 0 the array is the whole document, where 1 it sits under a key the
//   reader does not know, beside a database of four entries (one with its file); on the CPU
//   driver.
// - BM_LargeDatabase/N: loading a zip pack whose database holds N entries as the tools write
//   them (a quarter with explicit paths, no image files); on the CPU driver.
// - BM_PresetLibraryLoad/kind: loading a light preset library file: kind 0 as the tools write
//   1,000 presets of 50 lights each, kind 1 and 2 "presets" as one flat array of 0, the whole file
//   64 and 200 MiB.
// Before each of these three measures, the memory the set-up freed is handed back to the system
// (malloc_trim), so that the peak counts what the load itself touches.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process_memory.h"
#include "texture_device.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/replacement_texture.h"
#include "textures/texture_cache.h"
#include "tools/presets.h"

namespace {

using namespace Vesmer;
namespace fs = std::filesystem;


TextureDevice &device() {
    static TextureDevice instance;
    return instance;
}

fs::path scratch(const std::string &name) {
    const fs::path folder = fs::temp_directory_path() / ("fh-pack-bounds-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

std::string number(uint32_t i) {
    char text[16];
    std::snprintf(text, sizeof(text), "%06u", i);
    return text;
}

void BM_PackFilters(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const fs::path folder = scratch("filters");
    std::string text = R"({"textures": [)";
    std::vector<ZipEntrySpec> entries;
    for (uint32_t i = 0; i < count; i++) {
        text += std::string(i ? "," : "") + R"({"path": "textures/t)" + number(i) + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x1000000000000000ull + i) + R"("}})";
        entries.push_back({"textures/t" + number(i) + ".png", {'n', 'o', 't', 'p', 'n', 'g'}, 0});
    }
    text += R"(], "operationFilters": [)";
    for (uint32_t i = 0; i < count; i++) {
        const std::string pattern = i % 2 ? "*/t" + number(i) + ".png" : "textures/t" + number(i) + ".*";
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + pattern + R"(", "operation": ")" +
            (i % 3 ? "stall" : "stream") + R"("})";
    }
    text += R"(], "shiftFilters": [)";
    for (uint32_t i = 0; i < count; i++) {
        const std::string pattern = i % 2 ? "textures/t" + number(i) + "*" : "*t" + number(i) + ".png";
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + pattern + R"(", "shift": ")" +
            (i % 3 ? "none" : "half") + R"("})";
    }
    text += "]}";
    entries.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    const fs::path archive = folder / "filters.vsz";
    writeZipWithLibrary(archive, entries);
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        const bool loaded = cache.loadReplacementPacks(ReplacementPackSource{archive, ""});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["loaded"] = loaded;
        state.counters["seconds"] = seconds;
        state.counters["database_kib"] = double(text.size() >> 10);
        state.counters["resolved_last"] = cache.hasReplacement(0x1000000000000000ull + count - 1);
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PackFilters)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PngBomb(benchmark::State &state) {
    const Bytes png = state.range(0) == 0 ? zeroDataPNG(1, 1, uint64_t(2) << 30)
                                          : zeroDataPNG(16384, 16384, uint64_t(16384) * (1 + 16384 * 4));
    for (auto _ : state) {
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        PNGImage image;
        const bool decoded = decodePNG(png.data(), png.size(), image);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["decoded"] = decoded;
        state.counters["file_kib"] = double(png.size() >> 10);
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    }
}
BENCHMARK(BM_PngBomb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreloadedPack(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const fs::path folder = scratch("preload");
    const Bytes png = encodePNG(1024, 1024, Bytes(size_t(1024) * 1024 * 4, 0x80));
    std::string text = R"({"configuration": {"defaultOperation": "preload"}, "textures": [)";
    for (uint32_t i = 0; i < count; i++) {
        const std::string hash = hashToText(0x2000000000000000ull + i);
        text += std::string(i ? "," : "") + R"({"hashes": {"vesmer": ")" + hash + R"("}})";
        std::ofstream(folder / (hash + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    }
    text += "]}";
    std::ofstream(folder / "vesmer.json") << text;
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 2, d.library.get());
        cache.setMemoryBudget(uint64_t(512) << 20);
        cache.setPreloadBudget(uint64_t(state.range(1)) << 20);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        cache.loadReplacementPacks(ReplacementPackSource{folder, ""});
        cache.waitForUploads();
        // One more pass: the results the load waited for are registered by the upload thread.
        TileDescriptor tile;
        cache.queueGPUUploadTMEM(1, 0, nullptr, 0, 1, 1, 0, tile, false);
        cache.waitForUploads();
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        uint64_t used = 0, cached = 0, limit = 0;
        cache.getPoolStats(used, cached, limit);
        state.counters["used_mib"] = double(used >> 20);
        state.counters["cached_mib"] = double(cached >> 20);
        {
            std::lock_guard<std::mutex> lock(cache.textureMapMutex);
            state.counters["preloaded_mib"] = double(cache.textureMap.replacementMap.preloadedBytes >> 20);
        }
        state.counters["held_above_start_kib"] = double(int64_t(status_kib("VmRSS:")) - int64_t(start));
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PreloadedPack)->Args({256, 1024})->Args({256, 256})->Unit(benchmark::kMillisecond)->Iterations(1);

// Text of `bytes` bytes (an odd number) holding one flat array of 0.
std::string flatZeros(size_t bytes) {
    std::string text = "[";
    text.reserve(bytes + 2);
    while (text.size() + 2 < bytes) {
        text += "0,";
    }
    text += "0]";
    return text;
}

// Loads the one pack at `archive` into a new cache, with the counters every pack row reports.
void measurePackLoad(benchmark::State &state, const fs::path &archive, uint64_t hash, size_t textBytes) {
    TextureDevice &d = device();
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        const bool loaded = cache.loadReplacementPacks(ReplacementPackSource{archive, ""});
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        state.counters["loaded"] = loaded;
        state.counters["database_kib"] = double(textBytes >> 10);
        state.counters["resolved"] = cache.hasReplacement(hash);
    }
}

void BM_WideDatabase(benchmark::State &state) {
    if (!device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const size_t bytes = size_t(state.range(0)) << 20;
    const fs::path folder = scratch("wide");
    const fs::path archive = folder / "wide.vsz";
    size_t textBytes = 0;
    {
        const std::string head = R"({"unread": )";
        std::string text = flatZeros(state.range(1) == 1 ? bytes - 4095 : bytes - 1);
        if (state.range(1) == 1) {
            text = head + text + R"(, "textures": [)";
            for (uint32_t i = 0; i < 4; i++) {
                text += std::string(i ? "," : "") + R"({"hashes": {"vesmer": ")" + hashToText(0x3000 + i) + R"("}})";
            }
            text += "]}";
            text.append(bytes - text.size(), ' ');
        }
        textBytes = text.size();
        writeZipWithLibrary(archive, {{"vesmer.json", Bytes(text.begin(), text.end()), 8},
                                         {hashToText(0x3000) + ".png", Bytes{'n', 'o', 't'}, 0}});
    }
    state.counters["archive_kib"] = double(fs::file_size(archive) >> 10);
    measurePackLoad(state, archive, 0x3000, textBytes);
    fs::remove_all(folder);
}
BENCHMARK(BM_WideDatabase)->Args({200, 0})->Args({64, 0})->Args({64, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LargeDatabase(benchmark::State &state) {
    if (!device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const fs::path folder = scratch("large");
    const fs::path archive = folder / "large.vsz";
    size_t textBytes = 0;
    {
        ReplacementDatabase database;
        for (uint32_t i = 0; i < count; i++) {
            ReplacementTexture texture;
            texture.hashes.vesmer = hashToText(0x4000000000000000ull + i);
            texture.hashes.rice = "GAME#" + number(i) + "#0#2";
            if (i % 4 == 0) {
                texture.path = "textures/level" + std::to_string(i % 40) + "/t" + number(i) + ".png";
                texture.operation = ReplacementOperation::Stream;
            }
            database.textures.push_back(texture);
        }
        const std::string text = database.toJson().dump(4) + "\n";
        textBytes = text.size();
        writeZipWithLibrary(archive, {{"vesmer.json", Bytes(text.begin(), text.end()), 8},
                                         {hashToText(0x4000000000000001ull) + ".png", Bytes{'n', 'o', 't'}, 0}});
    }
    measurePackLoad(state, archive, 0x4000000000000001ull, textBytes);
    fs::remove_all(folder);
}
BENCHMARK(BM_LargeDatabase)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PresetLibraryLoad(benchmark::State &state) {
    const fs::path folder = scratch("presets");
    const fs::path path = folder / "lights.json";
    size_t presetCount = 0;
    {
        std::string text;
        if (state.range(0) == 0) {
            PresetLightsLibrary library;
            for (uint32_t p = 0; p < 1000; p++) {
                PresetLights &preset = library.presets["preset_" + number(p)];
                for (uint32_t l = 0; l < 50; l++) {
                    LightEntry &light = preset.lights["light_" + number(l)];
                    light.description.position = {float(p), float(l), 0.25f};
                    light.description.groupBits = l;
                }
            }
            presetCount = library.presets.size();
            text = library.toText();
        } else {
            const size_t bytes = size_t(state.range(0) == 1 ? 64 : 200) << 20;
            text = R"({"presets": )" + flatZeros(bytes - 15) + "}";
            text.append(bytes - text.size(), ' ');
        }
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    }
    for (auto _ : state) {
        PresetLightsLibrary library;
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        const bool loaded = library.load(path);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        state.counters["held_above_start_kib"] = double(int64_t(status_kib("VmRSS:")) - int64_t(start));
        state.counters["loaded"] = loaded && library.presets.size() == presetCount;
        state.counters["file_kib"] = double(fs::file_size(path) >> 10);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PresetLibraryLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
