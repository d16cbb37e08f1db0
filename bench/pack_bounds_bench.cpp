// What large and hostile texture packs cost, one scenario per run (each reports the process's
// peak memory above what it held before the scenario, so run one at a time with
// --benchmark_filter). This file's rows follow; those of bench/pack_bounds/ are described in theirs:
// - BM_PackFilters/N/S: loading a zip pack of N files whose database names each file and holds N
//   operation filters and N shift filters of shape S, on the CPU driver; the time is the load's.
//   Shapes (paths are "textures/tNNNNNN.png"): 0 keyed, half match a path's start and half its
//   end; 1 unkeyed, "*NNNNNN*" and "*NNNNNN.*" with neither; 2 one shared key, "textures/*NNNNNN*"
//   and "*NNNNNN*.png" all starting or ending alike; 3 shared pieces, "*N*N*N*N*N*N*", every
//   literal piece a digit that most paths hold; 4 the same with a last piece "q" no path holds, so
//   no filter matches; 5 made to defeat the index: "?" pieces only, parted by '*' after the bits of
//   the filter's number, then "*q", so every piece but the last fits every path and the work bound
//   ends the search; 6 one filter in each list, MaxWildcardBytes long: a run of '*' then "png";
//   7 (loads only) one operation filter of 48 MiB, a run of '*' then "png", refused by its length.
// - BM_FilterResolve/N/S: the resolution alone: N automatic entries against N filters of shape S,
//   as the tools' default changes run it (resolveOperations, then resolveShifts). "checksum"
//   sums what every entry resolves to, so that two builds can be compared.
// - BM_DefaultChange/N/S: a folder pack of N files and N filters of shape S loaded alone, then
//   its default operation changed from the tools while another thread takes the texture map's
//   lock every half millisecond: "longest_lock_wait_ms" is the longest that thread waited.
// - BM_PngBomb/kind: decoding a PNG made to exhaust memory: kind 0 states 1 x 1 texels but its
//   data inflates to 2 GiB (2 MB on disk), kind 1 is 16384 x 16384 texels of zeros (1 MB).
// - BM_PreloadedPack/N/B: loading a folder pack of N preloaded 1024 x 1024 images (4 MiB each on
//   the GPU, a few KiB on disk) on the CPU driver with a preload budget of B MiB; reports the
//   replacement pool's counters, the peak during the load and what the preloaded replacements
//   hold once loaded.
// - BM_DottedPaths/kind/N/D: loading a pack (kind 0 a folder, 1 a zip of the same files) whose
//   database holds N entries that each name its one image through D "./" components
//   ("./" x D + "a"), on the CPU driver; reports how many entries resolved.
// - BM_DeepPaths/kind/N/D: the same for a pack whose N images lie 63 folders deep and whose N
//   entries name them through D components ("d/" x (D - 1) + the image): at D = 64 every entry
//   is as deep as a pack path may be, at D = 1000 the paths go on below the folders that exist.
// - BM_DeepFolder/D/L: listing a folder pack D folders deep (an image in every 10th folder and
//   in the deepest) under an open-file limit of L (0: the limit as it is); reports the files
//   listed, whether the deepest was, the most descriptors the listing held open above those
//   held before it, and the opens of another file that failed meanwhile.
// - BM_WideDatabase/M/where: loading a zip pack whose "vesmer.json" is M MiB, nearly all of it one
//   flat array of 0: where 0 the array is the whole document, where 1 it sits under a key the
//   reader does not know, beside a database of four entries (one with its file); on the CPU
//   driver.
// - BM_LargeDatabase/N: loading a zip pack whose database holds N entries as the tools write
//   them (a quarter with explicit paths, no image files); on the CPU driver.
// - BM_CountedDatabase/kind: loading a pack whose "vesmer.json" is exactly 64 MiB (the size
//   bound) of one list of the shortest entries, each far past the list's count bound: kind 0 a
//   folder of {"textures": [{},{},...]}, 1 the same text in a zip (about 64 KiB), 2 a folder of
//   {"extraFiles": ["","",...]}, 3 a folder of {"operationFilters": [{},{},...]}; on the CPU
//   driver. "archive_kib" is the file the pack is (the text for a folder).
// - BM_DatabaseAtBound/list: loading a zip pack whose database holds exactly the count bound of
//   one list, the most it may hold, each entry as long as still fits the size bound: list 0
//   MaxDatabaseTextures textures, each with a path and a hash of 16 characters (neither kept
//   inline in its string), 1 and 2 100,000 operation or shift filters of about 640 characters, 3
//   100,000 extra files of about 640 characters; beside them one texture entry with its file. On
//   the CPU driver.
// - BM_PresetLibraryLoad/kind: loading a light preset library file: kind 0 as the tools write
//   1,000 presets of 50 lights each, kind 1 and 2 "presets" as one flat array of 0, the whole file
//   64 and 200 MiB.
// - BM_PresetLibraryBound/kind/shape: loading a preset library of one kind (0 scenes, 1 draw calls,
//   2 materials, 3 light presets, 4 the lights of one light preset): shape 0 a file of exactly
//   64 MiB of the smallest elements of the kind, each with its own name (refused by count), shape
//   1 as many of them as the count bound lets load (MaxLibraryPresets presets, kind 3 each with
//   one light, MaxLibraryLights lights). "held" counts the presets (kind 4: the lights) held after the load.
// - BM_ZipAtBounds/kind: a zip pack at the archive bounds, loaded through loadReplacementPacks
//   on the CPU driver, then every file of it loaded once from four threads at once: kind 0
//   MaxPackArchiveEntries entries (the database one of them), ordinary nested names such as
//   "chars/hero/level5/tex000123_n.png", half stored and half deflate, a database naming the first
//   MaxDatabaseTextures files with 1,000 operation and 1,000 shift filters of the shapes packs use ("*_n.png",
//   "ui/menu/level5/*", "*/hero/level5/*", exact paths); kind 1 as many entries as
//   MaxPackArchiveDirectoryBytes holds whose names are MaxPackPathBytes long, a database naming
//   as many of them as fit below its size bound. The counters are loadArchivePack's: the load's
//   time, the loading thread's processor time (for a machine that runs other work) and peak, then
//   the loads of every file from four threads.
// - BM_ZipPastEntryBound/zip64: making the file system of an archive of ten times
//   MaxPackArchiveEntries entries (one byte each, names of 9 bytes): with zip64 1 its end records
//   state the count, with 0 a plain end record states it modulo 65,536 (its directory, 110 MB, is
//   past the directory bound too). "directory_reads" counts the central directories read.
// - BM_StepCost/shape: what one counted step of the filter index costs, shape by shape: one list
//   of filters, its index built, then every text searched within MaxFilterWork, as a pass over a
//   pack's entries does; "ns_per_step" divides the thread's processor time by the steps counted,
//   build included. Shapes: 0 shared digits (BM_FilterResolve's 3), 1 never matching (4), 2 made
//   to defeat the index (5), 3 one filter of a run of '*' as long as a wildcard may be, then "png"
//   (6); 4 8,000 filters of a 13-byte head of 'x' and '?', 4,080 '*' and a letter, against 1,150
//   paths; 5 5,000 filters whose 4 KiB middle piece almost occurs in one text of 65,535 'a'; 6
//   100,000 filters of 140 one-letter pieces of which the first 123 are shared, one text; 7
//   100,000 filters of about 640 bytes, 44 shared pieces then shape 2, against 100,000 paths
//   through those folders; 8 and 9 1,000 and 100,000 "*K*" filters (K 16 random letters)
//   against 2,000 texts of 4,040 letters made of their keys' starts, so that the automaton walks
//   deep for every byte; 10 100,000 such filters against 99,999 paths of 571 bytes made so; 11
//   100,000 "*K*" filters whose keys share one value of the standard library's text hash; 12
//   100,000 filters that share one value of it whole (see hostileStepShape); 13 100,000 "*K*"
//   filters whose keys are every 14-, 15- and 16-letter piece of one random string, against
//   2,000 texts of 4,040 letters cut from it, so that the automaton reports three keys a byte
//   (see bench/pack_bounds_piece_keys.cpp for its default change).
// - BM_HostileFilters/kind: a zip pack of 100,000 + 100,000 filters of those shapes; see the
//   function.
// - BM_PackAtBound/form/pack: a pack at the declared bounds, through a folder (form 0) or an
//   archive (1), loaded and (a folder) its default operation changed; see the function.
// - BM_FolderPack/kind/N/F: a folder pack of N files in about 800 nested folders of descriptive
//   names (100 to 1,000 files each, every eighth a normal map "_n"), whose database names the files
//   by their paths without extension (every file, or as many spread over the pack as the texture
//   bound lets it: every other of 200,000) and holds F operation and F shift filters of the shapes packs
//   use ("ui/*", "*/hero/*", "*_n.png", each also narrowed to one folder, and files' exact paths):
//   kind 0 loads it on the CPU driver, kind 1 reads the database and ties it to the files
//   (readPackDatabase, then resolvePaths) without a device. Run kind 1 under
//   `strace -f -o trace` to count the system calls of the walk and the resolution: the load's are
//   those from its first read of the database until the set-up's folder is removed.
// - BM_FloodedKeys/form/table: a pack whose chosen keys flood one table that a load fills
//   (the preload set, the automatic-path map, the database's texture hashes), through a folder
//   or an archive, and for a folder a default change; see the function.
// - BM_FolderShapes/shape/N: hostile folder packs, each loaded on the CPU driver and its default
//   operation changed, then its walk and resolution run again alone (a FileSystemDirectory and
//   resolvePaths) for the work they count. Shapes: 0 N files whose paths are MaxPackPathBytes long
//   (17 components of 240 bytes, 256 files a folder) and a database naming as many of them as its
//   size bound holds, spread over the pack: 16,383 fill the folder's path bytes with the database,
//   one more passes them; 1 N links whose targets are padded with "./" to about 4 KB, each the head
//   of a chain of 40 such links that ends at one file, and a database naming every link; 2 N links
//   that each lead to themselves, a database naming as many as it may (spread over them); 3 N
//   files each in a folder of its own, as many as the folder's entry bound holds with their
//   folders, a database naming as many as it may; 4 one file whose path is MaxPackPathBytes long
//   and whose name holds a key of the Rice convention, and a database of N textures found by that
//   convention, all by that one key.
//   "lines" counts what the load wrote on standard error, "link_steps" the steps the second walk
//   and resolution counted, "ns_per_link_step" their thread's processor time over those steps.
// Before each pack load and library load, the memory the set-up freed is handed back to the
// system (malloc_trim), so that the peak counts what the load itself touches. Pack rows report
// "resolved", the entries that resolved, and "resolved_last", whether the row's chosen entry did.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "process_memory.h"
#include "texture_device.h"
#include "support/hash_floods.h"
#include "support/texture_pack_files.h"
#include "support/wildcard_patterns.h"
#include "common/json_records.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"
#include "textures/replacement_texture.h"
#include "textures/texture_cache.h"
#include "textures/wildcard_index.h"
#include "tools/presets.h"
#include "pack_bounds/kit.h"

namespace pack_bounds {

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

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

TimedLoad timedLoad(benchmark::State &state, TextureCache &cache, const fs::path &source, bool processClock) {
    // What the set-up freed goes back to the system, so that the peak counts the load alone.
    malloc_trim(0);
    const uint64_t start = reset_peak();
    const std::clock_t processBegin = std::clock();
    const double threadBegin = threadSeconds();
    const auto begin = std::chrono::steady_clock::now();
    const bool loaded = cache.loadReplacementPacks(ReplacementPackSource{source, ""});
    state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["cpu_seconds"] =
        processClock ? double(std::clock() - processBegin) / CLOCKS_PER_SEC : threadSeconds() - threadBegin;
    state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    state.counters["loaded"] = loaded;
    return {loaded, start};
}

double resolvedCount(TextureCache &cache) {
    std::lock_guard<std::mutex> lock(cache.textureMapMutex);
    const auto &resolved = cache.textureMap.replacementMap.resolvedMaps;
    return resolved.empty() ? 0.0 : double(resolved[0].size());
}

void timedDefaultChange(benchmark::State &state, TextureCache &cache) {
    LockProbe probe(cache);
    const uint64_t start = reset_peak();
    const double cpuBegin = threadSeconds();
    const auto begin = std::chrono::steady_clock::now();
    cache.setReplacementDefaultOperation(ReplacementOperation::Stall);
    state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["cpu_seconds"] = threadSeconds() - cpuBegin;
    state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    state.counters["longest_lock_wait_ms"] = probe.stop();
    uint32_t stalls = 0;
    {
        std::lock_guard<std::mutex> lock(cache.textureMapMutex);
        for (const auto &[hash, entry] : cache.textureMap.replacementMap.resolvedMaps[0]) {
            stalls += entry.operation == ReplacementOperation::Stall;
        }
    }
    state.counters["stall_entries"] = stalls;
}

LockProbe::LockProbe(TextureCache &cache)
    : m_thread([this, &cache] {
          while (m_running.load()) {
              const auto asked = std::chrono::steady_clock::now();
              { std::lock_guard<std::mutex> lock(cache.textureMapMutex); }
              m_longestWait = std::max(m_longestWait,
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
              std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
      }) {}

double LockProbe::stop() {
    m_running = false;
    m_thread.join();
    return m_longestWait;
}

} // namespace pack_bounds

namespace {

using namespace Vesmer;
using namespace pack_bounds;
namespace fs = std::filesystem;

// Loads the pack at `source` into a new cache and reports the time, the peak, how many of its
// database's entries resolved and, when `lastHash` is given, whether that hash has a replacement.
void loadAndReport(benchmark::State &state, const fs::path &source, size_t databaseBytes, uint64_t lastHash = 0) {
    TextureDevice &d = device();
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        timedLoad(state, cache, source);
        state.counters["database_kib"] = double(databaseBytes >> 10);
        if (lastHash != 0) {
            state.counters["resolved_last"] = cache.hasReplacement(lastHash);
        }
        state.counters["resolved"] = resolvedCount(cache);
    }
}

// The filters of shape `shape` (see the list above) for the file numbered `i`.
std::string operationPattern(int64_t shape, uint32_t i) {
    switch (shape) {
    case 0: return i % 2 ? "*/t" + number(i) + ".png" : "textures/t" + number(i) + ".*";
    case 1: return "*" + number(i) + "*";
    case 2: return "textures/*" + number(i) + "*";
    case 3:
    case 4: {
        std::string pattern = "*";
        for (char digit : number(i)) {
            pattern += std::string(1, digit) + "*";
        }
        return shape == 4 ? pattern + "q*" : pattern;
    }
    case 5: {
        std::string pattern;
        for (uint32_t bit = 0; bit < 17; bit++) {
            pattern += (i >> bit) & 1 ? "?*" : "?";
        }
        return pattern + "*q";
    }
    default: return std::string(MaxWildcardBytes - 3, '*') + "png";
    }
}

// How many filters of each kind shape `shape` has for `count` files.
uint32_t filterCount(int64_t shape, uint32_t count) {
    return shape >= 6 ? 1 : count;
}

std::string shiftPattern(int64_t shape, uint32_t i) {
    switch (shape) {
    case 0: return i % 2 ? "textures/t" + number(i) + "*" : "*t" + number(i) + ".png";
    case 1: return "*" + number(i) + ".*";
    case 2: return "*" + number(i) + "*.png";
    case 6: return operationPattern(shape, i);
    default: return operationPattern(shape, i) + "?";
    }
}

// A database naming the files "textures/tNNNNNN.png" with `count` filters of each kind.
std::string filterDatabase(uint32_t count, int64_t shape) {
    std::string text = R"({"textures": [)";
    for (uint32_t i = 0; i < count; i++) {
        text += std::string(i ? "," : "") + R"({"path": "textures/t)" + number(i) + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x1000000000000000ull + i) + R"("}})";
    }
    text += R"(], "operationFilters": [)";
    if (shape == 7) {
        text += R"({"wildcard": ")" + std::string(48u << 20, '*') + R"(png", "operation": "stall"})";
    }
    for (uint32_t i = 0; shape != 7 && i < filterCount(shape, count); i++) {
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + operationPattern(shape, i) +
            R"(", "operation": ")" + (i % 3 ? "stall" : "stream") + R"("})";
    }
    text += R"(], "shiftFilters": [)";
    for (uint32_t i = 0; shape != 7 && i < filterCount(shape, count); i++) {
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + shiftPattern(shape, i) + R"(", "shift": ")" +
            (i % 3 ? "none" : "half") + R"("})";
    }
    text += "]}";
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
    const std::string text = filterDatabase(count, state.range(1));
    std::vector<ZipEntrySpec> entries;
    for (uint32_t i = 0; i < count; i++) {
        entries.push_back({"textures/t" + number(i) + ".png", {'n', 'o', 't', 'p', 'n', 'g'}, 0});
    }
    entries.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    const fs::path archive = folder / "filters.vsz";
    writeZipWithLibrary(archive, entries);
    loadAndReport(state, archive, text.size(), 0x1000000000000000ull + count - 1);
    fs::remove_all(folder);
}
BENCHMARK(BM_PackFilters)
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 3})
    ->Args({100000, 4})
    ->Args({100000, 5})
    ->Args({100000, 6})
    ->Args({100000, 7})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FilterResolve(benchmark::State &state) {
    const uint32_t count = uint32_t(state.range(0));
    ReplacementDatabase database;
    ResolvedMap entries;
    for (uint32_t i = 0; i < filterCount(state.range(1), count); i++) {
        database.operationFilters.push_back(
            {operationPattern(state.range(1), i), i % 3 ? ReplacementOperation::Stall : ReplacementOperation::Stream});
        database.shiftFilters.push_back(
            {shiftPattern(state.range(1), i), i % 3 ? ReplacementShift::None : ReplacementShift::Half});
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t hash = 0x1000000000000000ull + i;
        entries[hash] = {0, hash, SharedPath("textures/t" + number(i) + ".png"), ReplacementOperation::Auto,
            ReplacementOperation::Auto, ReplacementShift::Auto, ReplacementShift::Auto};
    }
    database.configuration.defaultOperation = ReplacementOperation::Preload;
    database.configuration.defaultShift = ReplacementShift::Half;
    for (auto _ : state) {
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        database.resolveOperations(entries);
        database.resolveShifts(entries);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        uint64_t checksum = 0;
        for (const auto &[hash, entry] : entries) {
            checksum += (hash & 0xFFFFF) * (entry.operation * 3 + entry.shift + 1);
        }
        state.counters["checksum"] = double(checksum);
    }
}
BENCHMARK(BM_FilterResolve)
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({20000, 2})
    ->Args({100000, 2})
    ->Args({20000, 3})
    ->Args({100000, 3})
    ->Args({100000, 4})
    ->Args({100000, 5})
    ->Args({100000, 6})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DefaultChange(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    const fs::path folder = scratch("default-change");
    fs::create_directories(folder / "textures");
    for (uint32_t i = 0; i < count; i++) {
        std::ofstream(folder / "textures" / ("t" + number(i) + ".png")) << "notpng";
    }
    std::ofstream(folder / "vesmer.json") << filterDatabase(count, state.range(1));
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        if (!cache.loadReplacementPacks(ReplacementPackSource{folder, ""})) {
            state.SkipWithError("the pack did not load");
            break;
        }
        timedDefaultChange(state, cache);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_DefaultChange)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 3})
    ->Args({100000, 4})
    ->Args({100000, 5})
    ->Args({100000, 6})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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

// The folder `files` names written below `folder`, or as a zip `folder`.vsz; returns the pack.
fs::path writePack(const fs::path &folder, bool zip, const std::vector<ZipEntrySpec> &files) {
    if (!zip) {
        for (const ZipEntrySpec &file : files) {
            fs::create_directories((folder / file.name).parent_path());
            std::ofstream(folder / file.name, std::ios::binary)
                .write(reinterpret_cast<const char *>(file.content.data()), std::streamsize(file.content.size()));
        }
        return folder;
    }
    const fs::path archive = folder.string() + ".vsz";
    writeZipWithLibrary(archive, files);
    return archive;
}

// Loads a pack of `files` (a folder for kind 0, else a zip) whose database names `paths`, one
// entry each, and reports it.
void loadPathsPack(benchmark::State &state, const std::string &name, const std::vector<std::string> &paths,
    std::vector<ZipEntrySpec> files) {
    if (!device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::string text = R"({"textures": [)";
    for (size_t i = 0; i < paths.size(); i++) {
        text += std::string(i ? "," : "") + R"({"path": ")" + paths[i] + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x3000000000000000ull + i) + R"("}})";
    }
    text += "]}";
    files.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    const fs::path folder = scratch(name);
    const fs::path pack = writePack(folder / "pack", state.range(0) != 0, files);
    loadAndReport(state, pack, text.size());
    fs::remove_all(folder);
}

const Bytes NotAPNG = {'n', 'o', 't', 'p', 'n', 'g'};

void BM_DottedPaths(benchmark::State &state) {
    std::string dotted;
    for (int64_t i = 0; i < state.range(2); i++) {
        dotted += "./";
    }
    loadPathsPack(state, "dotted", std::vector<std::string>(size_t(state.range(1)), dotted + "a"),
        {{"a.png", NotAPNG, 0}});
}
BENCHMARK(BM_DottedPaths)
    ->Args({0, 400, 1000})->Args({1, 400, 1000})->Args({0, 10000, 1000})->Args({1, 10000, 1000})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeepPaths(benchmark::State &state) {
    std::string folders, prefix;
    for (int i = 0; i < 63; i++) {
        folders += "d/";
    }
    for (int64_t i = 0; i + 1 < state.range(2); i++) {
        prefix += "d/";
    }
    std::vector<std::string> paths;
    std::vector<ZipEntrySpec> files;
    for (uint32_t i = 0; i < uint32_t(state.range(1)); i++) {
        paths.push_back(prefix + "t" + number(i));
        files.push_back({folders + "t" + number(i) + ".png", NotAPNG, 0});
    }
    loadPathsPack(state, "deep", paths, std::move(files));
}
BENCHMARK(BM_DeepPaths)
    ->Args({0, 10000, 64})->Args({1, 10000, 64})->Args({0, 10000, 1000})->Args({1, 10000, 1000})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeepFolder(benchmark::State &state) {
    const uint32_t depth = uint32_t(state.range(0));
    const fs::path folder = scratch("deep-folder");
    if (!makeFolderChain(folder, depth, "d", "0123456789abcdef.png", NotAPNG, 10)) {
        state.SkipWithError("cannot make the folders");
        removeDeepFolder(folder);
        return;
    }
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    for (auto _ : state) {
        rlimit limited = saved;
        if (state.range(1) != 0) {
            limited.rlim_cur = rlim_t(state.range(1));
        }
        ::setrlimit(RLIMIT_NOFILE, &limited);
        const uint32_t before = openDescriptorCount();
        uint32_t most = before, listed = 0, failedOpens = 0;
        bool deepest = false;
        const auto begin = std::chrono::steady_clock::now();
        try {
            const FileSystemDirectory pack(folder);
            const FileSystemIterator end = pack.end();
            for (FileSystemIterator it = pack.begin(); !it->equals(*end); it->increment()) {
                listed++;
                deepest = deepest || it->current().size() == depth * 2 + 20;
                most = std::max(most, openDescriptorCount());
                const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                failedOpens += other < 0 ? 1 : 0;
                if (other >= 0) {
                    ::close(other);
                }
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "listing failed: %s\n", error.what());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        state.counters["seconds"] = seconds;
        state.counters["listed"] = listed;
        state.counters["deepest_listed"] = deepest;
        state.counters["descriptors_held"] = double(most - before);
        state.counters["failed_opens"] = failedOpens;
    }
    removeDeepFolder(folder);
}
BENCHMARK(BM_DeepFolder)->Args({1500, 0})->Args({1500, 1024})->Args({1500, 256})->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
    loadAndReport(state, archive, textBytes, 0x3000);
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
    loadAndReport(state, archive, textBytes, 0x4000000000000001ull);
    fs::remove_all(folder);
}
BENCHMARK(BM_LargeDatabase)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// `head`, then `element` repeated (comma-separated) and `tail`, padded with spaces to exactly
// `bytes`.
std::string repeatedList(const std::string &head, const std::string &element, const std::string &tail,
    size_t bytes) {
    std::string text = head;
    text.reserve(bytes);
    while (text.size() + element.size() + 1 + tail.size() <= bytes) {
        text += element;
        text += ',';
    }
    text.back() = ' ';
    text += tail;
    text.append(bytes - text.size(), ' ');
    return text;
}

void BM_CountedDatabase(benchmark::State &state) {
    if (!device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t kind = state.range(0);
    const fs::path folder = scratch("counted");
    fs::path pack = folder / "pack";
    size_t textBytes = 0;
    {
        const std::string text = kind == 2 ? repeatedList(R"({"extraFiles": [)", R"("")", "]}", MaxRecordFileBytes)
            : kind == 3 ? repeatedList(R"({"operationFilters": [)", "{}", "]}", MaxRecordFileBytes)
                        : repeatedList(R"({"textures": [)", "{}", "]}", MaxRecordFileBytes);
        textBytes = text.size();
        const std::vector<ZipEntrySpec> files = {{"vesmer.json", Bytes(text.begin(), text.end()), 8},
            {hashToText(0x5000) + ".png", NotAPNG, 0}};
        pack = writePack(pack, kind == 1, files);
    }
    state.counters["archive_kib"] =
        double((kind == 1 ? fs::file_size(pack) : fs::file_size(pack / "vesmer.json")) >> 10);
    loadAndReport(state, pack, textBytes);
    fs::remove_all(folder);
}
BENCHMARK(BM_CountedDatabase)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

// A string of `length` characters that names `i`: its digits, then filler.
std::string namedFiller(const std::string &prefix, uint32_t i, size_t length) {
    std::string text = prefix + number(i) + "/";
    text.resize(length, 'x');
    return text;
}

void BM_DatabaseAtBound(benchmark::State &state) {
    if (!device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t list = state.range(0);
    const uint64_t namedHash = 0x6000000000000000ull;
    const std::string named = R"({"hashes": {"vesmer": ")" + hashToText(namedHash) + R"("}})";
    // The room each entry has within the size bound, its comma and the rest of the text aside.
    const size_t count = list == 0 ? MaxDatabaseTextures
        : list == 1               ? MaxDatabaseOperationFilters
        : list == 2               ? MaxDatabaseShiftFilters
                                  : MaxDatabaseExtraFiles;
    const size_t room = (MaxRecordFileBytes - 256) / count - 1;
    std::string text = R"({"textures": [)" + named;
    if (list == 0) {
        // {"path":"t/NNNNNN/xxxxxxx","hashes":{"vesmer":"HHHHHHHHHHHHHHHH"}}: 67 bytes.
        for (uint32_t i = 1; i < count; i++) {
            text += R"(,{"path":")" + namedFiller("t/", i, 16) + R"(","hashes":{"vesmer":")" +
                hashToText(0x7000000000000000ull + i) + R"("}})";
        }
        text += "]}";
    } else {
        const char *key = list == 1 ? "operationFilters" : list == 2 ? "shiftFilters" : "extraFiles";
        text += R"(], ")" + std::string(key) + R"(": [)";
        for (uint32_t i = 0; i < count; i++) {
            text += i ? "," : "";
            if (list == 3) {
                text += "\"" + namedFiller("notes/", i, room - 2) + "\"";
            } else if (list == 1) {
                const std::string head = R"({"wildcard":")", tail = R"(*","operation":"stall"})";
                text += head + namedFiller("textures/", i, room - head.size() - tail.size()) + tail;
            } else {
                const std::string head = R"({"wildcard":")", tail = R"(*","shift":"none"})";
                text += head + namedFiller("textures/", i, room - head.size() - tail.size()) + tail;
            }
        }
        text += "]}";
    }
    const fs::path folder = scratch("at-bound");
    const fs::path archive = writePack(folder / "pack", true,
        {{"vesmer.json", Bytes(text.begin(), text.end()), 8}, {hashToText(namedHash) + ".png", NotAPNG, 0}});
    const size_t textBytes = text.size();
    text = std::string();
    state.counters["entries"] = double(count);
    state.counters["archive_kib"] = double(fs::file_size(archive) >> 10);
    loadAndReport(state, archive, textBytes, namedHash);
    fs::remove_all(folder);
}
BENCHMARK(BM_DatabaseAtBound)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// The smallest element of a list of kind `kind` (see BM_PresetLibraryBound) named by `i`.
std::string smallestPresetElement(int64_t kind, uint32_t i) {
    const std::string name = "\"name\":\"p" + std::to_string(10000000 + i) + "\"";
    switch (kind) {
    case 2: return "{" + name + ",\"description\":{}}";
    case 3: return "{" + name + ",\"lights\":[]}";
    case 4: return "{" + name + ",\"description\":{},\"enabled\":true}";
    default: return "{" + name + "}";
    }
}

template <typename Library>
void loadLibraryRow(benchmark::State &state, const fs::path &path, size_t textBytes) {
    for (auto _ : state) {
        Library library;
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        const bool loaded = library.load(path);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        state.counters["loaded"] = loaded;
        size_t held = library.presets.size();
        if constexpr (std::is_same_v<Library, PresetLightsLibrary>) {
            if (state.range(0) == 4) {
                held = 0;
                for (const auto &[name, preset] : library.presets) {
                    held += preset.lights.size();
                }
            }
        }
        state.counters["held"] = double(held);
        state.counters["file_kib"] = double(textBytes >> 10);
    }
}

void BM_PresetLibraryBound(benchmark::State &state) {
    const int64_t kind = state.range(0);
    const fs::path folder = scratch("preset-bound");
    const fs::path path = folder / "library.json";
    size_t textBytes = 0;
    {
        // Shape 0 fills 64 MiB; shape 1 stops at the count bound (100,000 presets as the tools
        // write them, indented with every key, are already past the size bound).
        const size_t bytes = size_t(64) << 20;
        const size_t count = state.range(1) == 0 ? SIZE_MAX : kind == 4 ? MaxLibraryLights : MaxLibraryPresets;
        const std::string tail = kind == 4 ? "]}]}" : "]}";
        std::string text = kind == 4 ? R"({"presets":[{"name":"one","lights":[)" : R"({"presets":[)";
        for (uint32_t i = 0; i < count; i++) {
            std::string element = smallestPresetElement(kind, i);
            if (kind == 3 && state.range(1) == 1) { // one light each: both bounds at once
                element.insert(element.size() - 2, smallestPresetElement(4, i));
            }
            element.insert(0, i == 0 ? "" : ",");
            if (text.size() + element.size() + tail.size() > bytes) {
                break;
            }
            text += element;
        }
        text += tail;
        if (state.range(1) == 0) {
            text.append(bytes - text.size(), ' ');
        }
        textBytes = text.size();
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    }
    switch (kind) {
    case 0: loadLibraryRow<PresetSceneLibrary>(state, path, textBytes); break;
    case 1: loadLibraryRow<PresetDrawCallLibrary>(state, path, textBytes); break;
    case 2: loadLibraryRow<PresetMaterialLibrary>(state, path, textBytes); break;
    default: loadLibraryRow<PresetLightsLibrary>(state, path, textBytes); break;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PresetLibraryBound)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The filters and texts of BM_StepCost's shape `shape`.
struct StepShape {
    std::vector<std::string> patterns;
    std::vector<std::string> texts;
};

StepShape hostileStepShape(int64_t shape);

StepShape stepShape(int64_t shape) {
    StepShape made;
    if (shape == 13) { // every 14- to 16-letter piece of one string, and texts cut from it
        for (uint32_t i = 0; i < 100000; i++) {
            made.patterns.push_back("*" + fh_test::pieceKey(i) + "*");
        }
        for (uint32_t i = 0; i < 2000; i++) {
            made.texts.push_back(fh_test::pieceText(i, 4040));
        }
        return made;
    }
    if (shape >= 8) {
        return hostileStepShape(shape);
    }
    switch (shape) {
    case 0: // shared digits
    case 1: // never matching
    case 2: // made to defeat the index
    case 3: // one filter: a run of '*' as long as a wildcard may be, then "png"
        for (uint32_t i = 0; i < filterCount(shape + 3, 100000); i++) {
            made.patterns.push_back(operationPattern(shape + 3, i));
        }
        for (uint32_t i = 0; i < 100000; i++) {
            made.texts.push_back("textures/t" + number(i) + ".png");
        }
        break;
    case 4: // a head of 'x' and '?', a run of '*' after it, then a letter
        for (uint32_t i = 0; i < 8000; i++) {
            std::string pattern;
            for (uint32_t bit = 0; bit < 13; bit++) {
                pattern += (i >> bit) & 1 ? '?' : 'x';
            }
            pattern += std::string(4080, '*');
            pattern += char('a' + i % 26);
            made.patterns.push_back(pattern);
        }
        for (uint32_t i = 0; i < 1150; i++) {
            made.texts.push_back("xxxxxxxxxxxxx/t" + number(i) + ".png");
        }
        break;
    case 5: // middle pieces of 4 KiB that almost occur in a text of 64 KiB
        // Every key such a piece may take is a run of 'a' the text holds, so each is searched.
        for (uint32_t i = 0; i < 5000; i++) {
            made.patterns.push_back("*" + std::string(16 + i % 4064, 'a') + "b" + std::string(16 + i / 4064, 'a') + "*");
        }
        made.texts.push_back(std::string(65535, 'a'));
        break;
    case 6: // 140 pieces, all but the last 17 shared
        for (uint32_t i = 0; i < 100000; i++) {
            std::string pattern;
            for (uint32_t piece = 0; piece < 140; piece++) {
                pattern += piece < 123 || ((i >> (piece - 123)) & 1) == 0 ? "*a" : "*b";
            }
            made.patterns.push_back(pattern + "*");
        }
        made.texts.push_back("textures/t000001.png");
        break;
    default: { // a long shared run of pieces, then the shape made to defeat the index
        std::string prefix, path = "textures/";
        for (uint32_t piece = 0; piece < 44; piece++) {
            prefix += "*directory_" + std::to_string(10 + piece);
            path += "directory_" + std::to_string(10 + piece) + "/";
        }
        for (uint32_t i = 0; i < 100000; i++) {
            made.patterns.push_back(prefix + "*" + operationPattern(5, i));
        }
        for (uint32_t i = 0; i < 100000; i++) {
            made.texts.push_back(path + "t" + number(i) + ".png");
        }
        break;
    }
    }
    return made;
}

void BM_StepCost(benchmark::State &state) {
    const StepShape shape = stepShape(state.range(0));
    std::vector<const std::string *> patterns;
    size_t bytes = 0;
    for (const std::string &pattern : shape.patterns) {
        patterns.push_back(&pattern);
        bytes += pattern.size();
    }
    for (auto _ : state) {
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const double cpuBegin = threadSeconds();
        const auto begin = std::chrono::steady_clock::now();
        WildcardWork work{MaxFilterWork};
        WildcardIndex index(patterns, &work);
        const auto built = std::chrono::steady_clock::now();
        size_t unfinished = 0, matched = 0;
        for (const std::string &text : shape.texts) {
            const size_t answer = index.lastMatch(text, &work);
            unfinished += answer == WildcardIndex::Unfinished ? 1 : 0;
            matched += answer != WildcardIndex::Unfinished && answer != std::string::npos ? 1 : 0;
        }
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        const double cpuSeconds = threadSeconds() - cpuBegin;
        state.counters["seconds"] = seconds;
        state.counters["cpu_seconds"] = cpuSeconds;
        state.counters["build_seconds"] = std::chrono::duration<double>(built - begin).count();
        state.counters["steps"] = double(work.used);
        // By the thread's own time, so that a busy machine does not change it.
        state.counters["ns_per_step"] = cpuSeconds * 1e9 / double(std::max<uint64_t>(work.used, 1));
        state.counters["unfinished"] = double(unfinished);
        state.counters["matched"] = double(matched);
        state.counters["filter_kib"] = double(bytes >> 10);
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
    }
}
BENCHMARK(BM_StepCost)->DenseRange(0, 13)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Zip archives at their bounds ---------------------------------------------------------------

// A pack path of `length` bytes naming `i`: nested folders, then filler, then the name.
std::string longPackPath(uint32_t i, size_t length) {
    std::string path = "textures/long/" + number(i) + "/";
    const std::string name = "t" + number(i) + ".png";
    while (path.size() + name.size() < length) {
        path += std::string(std::min<size_t>(200, length - path.size() - name.size()), 'x');
        if (path.size() + name.size() + 1 < length) {
            path += '/';
        }
    }
    path.resize(length - name.size(), 'x');
    return path + name;
}

// An ordinary texture path of an archive pack: a few folders, a descriptive name.
std::string ordinaryPackPath(uint32_t i) {
    static const char *const folders[] = {"ui/menu", "ui/hud", "chars/hero", "chars/npc", "world/forest",
        "world/cave", "world/town", "fx"};
    static const char *const suffixes[] = {"", "_n", "_s", "_e"};
    return std::string(folders[i % 8]) + "/level" + std::to_string(i % 37) + "/tex" + number(i) + suffixes[(i / 8) % 4] +
        ".png";
}

// The filters of that pack, `count` of each kind, in the shapes packs use: suffixes, folders,
// folders named anywhere, exact paths.
std::string ordinaryFilters(uint32_t count, uint32_t files) {
    std::string text = R"("operationFilters": [)";
    for (uint32_t i = 0; i < count; i++) {
        std::string wildcard;
        switch (i % 4) {
        case 0: wildcard = i % 8 ? "*_n.png" : "*_s" + std::to_string(i) + ".png"; break;
        case 1: wildcard = "ui/menu/level" + std::to_string(i % 37) + "/*"; break;
        case 2: wildcard = "*/hero/level" + std::to_string(i % 37) + "/*"; break;
        default: wildcard = ordinaryPackPath((i * 7919u) % files); break;
        }
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + wildcard + R"(", "operation": ")" +
            (i % 3 ? "stall" : "stream") + R"("})";
    }
    text += R"(], "shiftFilters": [)";
    for (uint32_t i = 0; i < count; i++) {
        std::string wildcard;
        switch (i % 4) {
        case 0: wildcard = i % 8 ? "*_e.png" : "*tex" + number(i) + "*"; break;
        case 1: wildcard = "ui/hud/level" + std::to_string(i % 37) + "/*"; break;
        case 2: wildcard = "*/npc/*" + std::to_string(i) + "*"; break;
        default: wildcard = ordinaryPackPath((i * 104729u) % files); break;
        }
        text += std::string(i ? "," : "") + R"({"wildcard": ")" + wildcard + R"(", "shift": ")" +
            (i % 3 ? "none" : "half") + R"("})";
    }
    return text + "]";
}

// Loads every listed file of a pack once, `threads` threads at once, each taking the next path
// of one iteration (so that the paths are not all held at once); returns how many loaded with the
// size listed.
uint64_t loadEveryFile(const FileSystem &pack, uint32_t threads) {
    std::mutex positionMutex;
    const FileSystemIterator end = pack.end();
    const FileSystemIterator position = pack.begin();
    std::atomic<uint64_t> loaded{0};
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            std::vector<uint8_t> bytes;
            std::string path;
            while (true) {
                {
                    std::lock_guard<std::mutex> lock(positionMutex);
                    if (position->equals(*end)) {
                        break;
                    }
                    path = position->current();
                    position->increment();
                }
                bytes.resize(pack.getSize(path));
                loaded += !bytes.empty() && pack.load(path, bytes.data(), bytes.size()) ? 1 : 0;
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    return loaded;
}

// Loads the archive pack `archive` into a new cache on the CPU driver, then every file of it once
// from `threads` threads at once, as the stream and upload threads read, and reports: "seconds",
// "cpu_seconds" (the loading thread's processor time) and "peak_above_start_kib" are the pack
// load's, "resolved" its database entries that resolved; "load_all_*" are the loads of every file
// ("load_all_cpu_seconds" the process's processor time, "load_all_peak_total_above_start_kib" the
// peak of both steps) and "directory_reads_of_loads" counts the readings of a central directory
// during them. The load's figures are also written to standard error under `row` as soon as they
// are known, so that a run stopped by a time limit still shows them.
void loadArchivePack(benchmark::State &state, TextureDevice &d, const fs::path &archive, const std::string &row,
    uint32_t threads) {
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        const TimedLoad load = timedLoad(state, cache, archive);
        std::fprintf(stderr, "%s: loaded %d in %.2f s (%.2f s of the thread), peak %.0f KiB above the start\n",
            row.c_str(), int(load.loaded), double(state.counters["seconds"]), double(state.counters["cpu_seconds"]),
            double(state.counters["peak_above_start_kib"]));
        std::shared_ptr<FileSystem> pack;
        {
            std::lock_guard<std::mutex> lock(cache.textureMapMutex);
            const ReplacementMap &map = cache.textureMap.replacementMap;
            state.counters["resolved"] = map.resolvedMaps.empty() ? 0.0 : double(map.resolvedMaps[0].size());
            pack = map.fileSystems.empty() ? nullptr : map.fileSystems[0];
        }
        if (pack == nullptr) {
            continue;
        }
        const uint64_t held = status_kib("VmRSS:");
        reset_peak();
        const uint64_t readsBefore = FileSystemZip::directoryReads();
        const auto loadBegin = std::chrono::steady_clock::now();
        const std::clock_t loadCpuBegin = std::clock();
        state.counters["files_loaded"] = double(loadEveryFile(*pack, threads));
        state.counters["load_all_cpu_seconds"] = double(std::clock() - loadCpuBegin) / CLOCKS_PER_SEC;
        state.counters["directory_reads_of_loads"] = double(FileSystemZip::directoryReads() - readsBefore);
        state.counters["load_all_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - loadBegin).count();
        state.counters["load_all_peak_above_kib"] = double(status_kib("VmHWM:") - held);
        state.counters["load_all_peak_total_above_start_kib"] = double(status_kib("VmHWM:") - load.startKib);
    }
}

void BM_ZipAtBounds(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t kind = state.range(0);
    const fs::path folder = scratch("zip-bounds");
    const fs::path archive = folder / "pack.vsz";
    uint64_t files = 0;
    {
        std::vector<ZipEntrySpec> entries;
        std::string text = R"({"textures": [)";
        uint32_t named = 0;
        auto name = [&](const std::string &path, uint32_t i) {
            text += std::string(named++ ? "," : "") + R"({"path": ")" + path + R"(", "hashes": {"vesmer": ")" +
                hashToText(0x8000000000000000ull + i) + R"("}})";
        };
        if (kind == 0) {
            files = MaxPackArchiveEntries - 1; // the database is an entry too
            for (uint32_t i = 0; i < files; i++) {
                const std::string path = ordinaryPackPath(i);
                entries.push_back({path, noiseBytes(24 + i % 40, i), uint16_t(i % 2 ? 8 : 0)});
                if (named < MaxDatabaseTextures) {
                    name(path, i);
                }
            }
            text += "], " + ordinaryFilters(1000, uint32_t(files)) + "}";
        } else {
            // As many entries as the directory bound holds, each central record 46 bytes and
            // its name.
            files = MaxPackArchiveDirectoryBytes / (46 + MaxPackPathBytes) - 1;
            for (uint32_t i = 0; i < files; i++) {
                const std::string path = longPackPath(i, MaxPackPathBytes);
                entries.push_back({path, noiseBytes(16, i), 0});
                if (text.size() + path.size() + 64 < MaxRecordFileBytes - 4096) {
                    name(path, i);
                }
            }
            text += "]}";
        }
        state.counters["named"] = named;
        state.counters["database_kib"] = double(text.size() >> 10);
        entries.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
        writeZipWithLibrary(archive, entries);
    }
    state.counters["entries"] = double(files + 1);
    state.counters["archive_kib"] = double(fs::file_size(archive) >> 10);
    loadArchivePack(state, d, archive, "BM_ZipAtBounds/" + std::to_string(kind), 4);
    fs::remove_all(folder);
}
BENCHMARK(BM_ZipAtBounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Appends `value` as `bytes` little-endian bytes.
void putLittle(std::string &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out += char(uint8_t(value >> (8 * i)));
    }
}

// An archive of `count` one-byte stored entries named "t/NNNNNNN", written straight to `path`;
// with `zip64` its end records state the count whole, else the plain end record states it
// modulo 65536, as some writers do past 65,535 entries.
void writeManyEntries(const fs::path &path, uint64_t count, bool zip64) {
    std::ofstream out(path, std::ios::binary);
    std::string central;
    std::string local;
    uint64_t offset = 0;
    for (uint64_t i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "t/%07llu", static_cast<unsigned long long>(i));
        const uint32_t crc = 0xE8B7BE43; // the CRC-32 of "a"
        local.clear();
        putLittle(local, 0x04034B50, 4);
        putLittle(local, 20, 2);
        putLittle(local, 0, 2);
        putLittle(local, 0, 2);
        putLittle(local, 0, 2);
        putLittle(local, 0x21, 2);
        putLittle(local, crc, 4);
        putLittle(local, 1, 4);
        putLittle(local, 1, 4);
        putLittle(local, 9, 2);
        putLittle(local, 0, 2);
        local += name;
        local += 'a';
        out.write(local.data(), std::streamsize(local.size()));
        putLittle(central, 0x02014B50, 4);
        putLittle(central, 0x031E, 2);
        putLittle(central, 20, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0x21, 2);
        putLittle(central, crc, 4);
        putLittle(central, 1, 4);
        putLittle(central, 1, 4);
        putLittle(central, 9, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0, 2);
        putLittle(central, 0x81A40000, 4);
        putLittle(central, offset, 4);
        central += name;
        offset += local.size();
    }
    out.write(central.data(), std::streamsize(central.size()));
    std::string end;
    if (zip64) {
        const uint64_t endAt = offset + central.size();
        putLittle(end, 0x06064B50, 4);
        putLittle(end, 44, 8);
        putLittle(end, 45, 2);
        putLittle(end, 45, 2);
        putLittle(end, 0, 4);
        putLittle(end, 0, 4);
        putLittle(end, count, 8);
        putLittle(end, count, 8);
        putLittle(end, central.size(), 8);
        putLittle(end, offset, 8);
        putLittle(end, 0x07064B50, 4);
        putLittle(end, 0, 4);
        putLittle(end, endAt, 8);
        putLittle(end, 1, 4);
    }
    putLittle(end, 0x06054B50, 4);
    putLittle(end, 0, 4);
    putLittle(end, zip64 ? 0xFFFF : count & 0xFFFF, 2);
    putLittle(end, zip64 ? 0xFFFF : count & 0xFFFF, 2);
    putLittle(end, zip64 ? 0xFFFFFFFF : central.size(), 4);
    putLittle(end, zip64 ? 0xFFFFFFFF : offset, 4);
    putLittle(end, 0, 2);
    out.write(end.data(), std::streamsize(end.size()));
}

void BM_ZipPastEntryBound(benchmark::State &state) {
    const bool zip64 = state.range(0) != 0;
    const fs::path folder = scratch("zip-past");
    const fs::path archive = folder / "pack.vsz";
    writeManyEntries(archive, MaxPackArchiveEntries * 10, zip64);
    state.counters["entries"] = double(MaxPackArchiveEntries * 10);
    state.counters["archive_kib"] = double(fs::file_size(archive) >> 10);
    for (auto _ : state) {
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const auto begin = std::chrono::steady_clock::now();
        const uint64_t readsBefore = FileSystemZip::directoryReads();
        const std::clock_t cpuBegin = std::clock();
        const bool opened = FileSystemZip::create(archive, "") != nullptr;
        state.counters["cpu_seconds"] = double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
        state.counters["directory_reads"] = double(FileSystemZip::directoryReads() - readsBefore);
        state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        state.counters["opened"] = opened;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ZipPastEntryBound)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Packs at the declared bounds ------------------------------------------------------------

// A texture's path in a pack of the shape packs have: nested folders, some normal maps.
std::string boundTexturePath(uint32_t i) {
    char folder[32];
    std::snprintf(folder, sizeof(folder), "textures/level%02u/", i % 50);
    return folder + std::string(i % 3 == 0 ? "hero/" : "props/") + "t" + number(i) + (i % 4 == 0 ? "_n" : "") + ".png";
}

// A filter of 4,096 bytes: a 13-byte head of 'x' and '?', a run of '*' and a letter.
std::string longRunFilter(uint32_t i) {
    std::string pattern;
    for (uint32_t bit = 0; bit < 13; bit++) {
        pattern += (i >> bit) & 1 ? '?' : 'x';
    }
    pattern += std::string(MaxWildcardBytes - 14, '*');
    return pattern + char('a' + i % 26);
}

// The database and the files of BM_PackAtBound's pack `what`, in a folder (`zip` false) or an
// archive.
std::vector<ZipEntrySpec> boundPack(int64_t what, bool zip, size_t &textBytes) {
    std::vector<ZipEntrySpec> files;
    std::string text = "{";
    auto textures = [&](uint32_t count, auto pathOf) {
        text += R"("textures": [)";
        for (uint32_t i = 0; i < count; i++) {
            const std::string path = pathOf(i);
            text += std::string(i ? "," : "") + R"({"path":")" + path + R"(","hashes":{"vesmer":")" +
                hashToText(0x6000000000000000ull + i) + R"("}})";
            files.push_back({path, NotAPNG, 0});
        }
        text += "]";
    };
    auto filters = [&](uint32_t count, auto patternOf) {
        for (const char *list : {"operationFilters", "shiftFilters"}) {
            const bool operation = list[0] == 'o';
            text += std::string(R"(, ")") + list + R"(": [)";
            for (uint32_t i = 0; i < count; i++) {
                text += std::string(i ? "," : "") + R"({"wildcard":")" + patternOf(i, operation) + R"(",")" +
                    (operation ? R"(operation":"stall"})" : R"(shift":"none"})");
            }
            text += "]";
        }
    };
    auto extraFiles = [&](uint32_t count, size_t length, bool withFiles) {
        text += R"(, "extraFiles": [)";
        for (uint32_t i = 0; i < count; i++) {
            const std::string name = namedFiller("notes/", i, length);
            text += std::string(i ? "," : "") + "\"" + name + "\"";
            if (withFiles) {
                files.push_back({name, NotAPNG, 0});
            }
        }
        text += "]";
    };
    // Room each filter or extra file has when a list at its bound fills the size bound.
    const size_t room = (MaxRecordFileBytes - (1u << 20)) / MaxDatabaseOperationFilters;
    switch (what) {
    case 0: textures(MaxDatabaseTextures, boundTexturePath); break;
    case 1: // one list of filters at its bound, each as long as the size bound lets it be
    case 2:
        textures(1000, boundTexturePath);
        text += what == 1 ? R"(, "operationFilters": [)" : R"(, "shiftFilters": [)";
        for (uint32_t i = 0; i < MaxDatabaseOperationFilters; i++) {
            const std::string head = R"({"wildcard":")", tail = what == 1 ? R"(*","operation":"stall"})"
                                                                          : R"(*","shift":"none"})";
            text += std::string(i ? "," : "") + head + namedFiller("textures/", i, room - head.size() - tail.size() - 1) +
                tail;
        }
        text += "]";
        break;
    case 3:
        textures(1000, boundTexturePath);
        extraFiles(MaxDatabaseExtraFiles, room - 3, false);
        break;
    case 4: // wildcards at their length bound, as many as the size bound holds
        textures(2000, [](uint32_t i) { return "xxxxxxxxxxxxx/t" + number(i) + ".png"; });
        filters(7800, [](uint32_t i, bool) { return longRunFilter(i); });
        break;
    default: // every list at its bound at once, within the size bound, and as many files as an
             // archive may hold; the filters made to defeat the index, four of them as long as a
             // wildcard may be
        textures(MaxDatabaseTextures - 1, boundTexturePath);
        if (zip) {
            // One path as long as a pack path may be.
            std::string longPath = "textures/long/";
            longPath += std::string(MaxPackPathBytes - longPath.size() - 4, 'l') + ".png";
            text.pop_back();
            text += R"(,{"path":")" + longPath + R"(","hashes":{"vesmer":"6fffffffffffffff"}}])";
            files.push_back({longPath, NotAPNG, 0});
        }
        filters(MaxDatabaseOperationFilters, [](uint32_t i, bool operation) {
            return i < 2 ? longRunFilter(i) : operation ? operationPattern(5, i) : shiftPattern(5, i);
        });
        // The extra files are files of the pack too, all but one: with the textures and the
        // database, as many as an archive may hold.
        extraFiles(MaxDatabaseExtraFiles, 20, true);
        files.pop_back();
        break;
    }
    text += "}";
    textBytes = text.size();
    files.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    return files;
}

// Loads the pack at `pack` on the CPU driver and reports the load ("seconds", "cpu_seconds" of the
// thread, "peak"), then, with `change`, changes its default operation from the tools and reports
// that ("change_seconds", "change_peak").
void loadAndChangeDefault(benchmark::State &state, const fs::path &pack, size_t textBytes, bool change) {
    TextureDevice &d = device();
    TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
    timedLoad(state, cache, pack);
    state.counters["database_kib"] = double(textBytes >> 10);
    state.counters["resolved"] = resolvedCount(cache);
    if (change) {
        malloc_trim(0);
        const uint64_t changeStart = reset_peak();
        const auto changeBegin = std::chrono::steady_clock::now();
        cache.setReplacementDefaultOperation(ReplacementOperation::Stall);
        state.counters["change_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - changeBegin).count();
        state.counters["change_peak_above_start_kib"] = double(status_kib("VmHWM:") - changeStart);
    }
}

// A pack at the declared bounds loaded on the CPU driver, through a folder (form 0) or an archive
// (form 1), then, for a folder, its default operation changed from the tools. Packs: 0
// MaxDatabaseTextures textures, each with its file in nested folders; 1 and 2 1,000 textures and
// MaxDatabaseOperationFilters operation (or shift) filters as long as the size bound lets them be
// (about 660 bytes); 3 1,000 textures and MaxDatabaseExtraFiles extra files as long; 4 2,000
// textures and 7,800 + 7,800 filters of MaxWildcardBytes (a head, a run of '*', a letter); 5 all
// of them at once: MaxDatabaseTextures textures with their files (in an archive one path of
// MaxPackPathBytes), both filter lists at their bound made to defeat the index (two filters of
// each of MaxWildcardBytes), MaxDatabaseExtraFiles extra files, and with the database
// MaxPackArchiveEntries files in all. "seconds" and "peak" are the
// load's, "change_seconds" and "change_peak" the default change's.
void BM_PackAtBound(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const bool zip = state.range(0) == 1;
    const fs::path folder = scratch("pack-at-bound");
    size_t textBytes = 0;
    const fs::path pack = writePack(folder / "pack", zip, boundPack(state.range(1), zip, textBytes));
    for (auto _ : state) {
        loadAndChangeDefault(state, pack, textBytes, !zip);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_PackAtBound)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMillisecond)->Iterations(1);

// --- A large folder pack: its walk and the resolution of its database --------------------------

// File `i` of BM_FolderPack's pack, without its ".png": nested folders of descriptive names, 100 to
// 1,000 files each (about 800 folders for 200,000 files); every eighth file a normal map ("_n").
std::string folderPackPath(uint32_t i) {
    const std::string n = number(i), normalMap = i % 8 == 7 ? "_n" : "";
    const uint32_t k = i / 4;
    auto two = [](uint32_t value) { return number(value).substr(4); };
    switch (i % 4) {
    case 0: return "ui/menu" + two(k % 50) + "/icon_" + n + normalMap;
    case 1: return "world/area" + two(k % 20) + "/room" + two(k / 20 % 25) + "/wall_" + n + normalMap;
    case 2: return "characters/c" + two(k % 40) + (k / 40 % 2 ? "/hero" : "/crowd") + "/body_" + n + normalMap;
    default: return "effects/fx" + two(k % 100) + "/spark_" + n + normalMap;
    }
}

// Filter `j` of a list of the shapes packs use: a file's exact path, "ui/*", "*/hero/*" and
// "*_n.png", each also narrowed to one folder; `salt` makes the shift list differ.
std::string folderPackFilter(uint32_t j, uint32_t salt, uint32_t files) {
    auto two = [](uint32_t value) { return number(value).substr(4); };
    const uint32_t k = (j + salt) / 4;
    switch ((j + salt) % 4) {
    case 0: return folderPackPath((j * 331 + salt * 7919) % files) + ".png";
    case 1: return k == 0 ? "ui/*" : "ui/menu" + two(k % 50) + "/*";
    case 2: return k == 0 ? "*/hero/*" : "*/c" + two(k % 40) + "/hero/*";
    default: return k == 0 ? "*_n.png" : "*/room" + two(k % 25) + "/*_n.png";
    }
}

// The pack, its rows and how to count their system calls: see the list at the top.
void BM_FolderPack(benchmark::State &state) {
    const int64_t kind = state.range(0);
    const uint32_t count = uint32_t(state.range(1)), filters = uint32_t(state.range(2));
    if (kind == 0 && !device().ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const fs::path folder = scratch("folder-pack");
    const fs::path pack = folder / "pack";
    std::string text = R"({"textures": [)";
    // As many files named as a database may name, spread over the pack.
    const uint32_t every = uint32_t((count + MaxDatabaseTextures - 1) / MaxDatabaseTextures);
    uint32_t lastNamed = 0;
    for (uint32_t i = 0; i < count; i++) {
        const std::string path = folderPackPath(i);
        const fs::path file = pack / (path + ".png");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(NotAPNG.data()), std::streamsize(NotAPNG.size()));
        if (i % every == 0) {
            text += std::string(i ? "," : "") + R"({"path": ")" + path + R"(", "hashes": {"vesmer": ")" +
                hashToText(0x7100000000000000ull + i) + R"("}})";
            lastNamed = i;
        }
    }
    text += R"(], "operationFilters": [)";
    for (uint32_t j = 0; j < filters; j++) {
        text += std::string(j ? "," : "") + R"({"wildcard": ")" + folderPackFilter(j, 0, count) +
            R"(", "operation": ")" + (j % 3 ? "stall" : "stream") + R"("})";
    }
    text += R"(], "shiftFilters": [)";
    for (uint32_t j = 0; j < filters; j++) {
        text += std::string(j ? "," : "") + R"({"wildcard": ")" + folderPackFilter(j, 1, count) + R"(", "shift": ")" +
            (j % 3 ? "none" : "half") + R"("})";
    }
    text += "]}";
    std::ofstream(pack / "vesmer.json", std::ios::binary).write(text.data(), std::streamsize(text.size()));
    const size_t textBytes = text.size();
    text = std::string();
    const uint64_t lastHash = 0x7100000000000000ull + lastNamed;
    if (kind == 0) {
        loadAndReport(state, pack, textBytes, lastHash);
    } else {
        for (auto _ : state) {
            malloc_trim(0);
            const uint64_t start = reset_peak();
            const auto begin = std::chrono::steady_clock::now();
            const FileSystemDirectory fileSystem(pack);
            ReplacementDatabase database;
            ResolvedMap resolved;
            const bool read = readPackDatabase(fileSystem, ReplacementPackSource{pack, ""}, {}, database);
            if (read) {
                database.resolvePaths(fileSystem, 0, resolved, false, nullptr, nullptr);
            }
            state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            state.counters["peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
            state.counters["loaded"] = read;
            state.counters["database_kib"] = double(textBytes >> 10);
            state.counters["resolved"] = double(resolved.size());
            state.counters["resolved_last"] = resolved.count(lastHash) != 0;
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_FolderPack)->Args({0, 200000, 600})->Args({1, 200000, 600})->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// --- Keys chosen to flood the tables a pack fills ----------------------------------------------

// The bytes a chosen key may not hold: none that a path reads specially, and no control byte
// (an archive's names flagged as UTF-8 may hold none); in a path written into a database
// (`json`), none that a JSON string as written reads specially and nothing past ASCII; in a
// file's name that the automatic convention reads, no capitals (it lower-cases names).
std::string floodForbidden(bool json) {
    std::string forbidden = json ? "\"\\/." : "\\/.";
    for (int c = 1; c < 0x20; c++) {
        forbidden += char(c);
    }
    for (int c = 0x7f; json && c < 0x100; c++) {
        forbidden += char(c);
    }
    for (char c = 'A'; !json && c <= 'Z'; c++) {
        forbidden += c;
    }
    return forbidden;
}

// `count` texture hashes that share a bucket of a standard table of 64-bit keys at its last two
// bucket counts as it grows to `count` entries: multiples of both.
std::vector<uint64_t> bucketMultiples(size_t count) {
    const fh_test::BucketCounts buckets = fh_test::growth_bucket_counts(count);
    return fh_test::identity_hash_collisions(count, buckets.before * buckets.last);
}

// A pack whose chosen keys flood one table, through a folder (form 0) or an archive (1), loaded
// on the CPU driver with one stream thread; for a folder, its default operation then changed from
// the tools while another thread takes the texture map's lock every half millisecond. Tables:
// 0 (folder only) the preload set: 100,000 textures marked "preload", their paths
// "preload/" + 16 chosen bytes + ".png" sharing one std::hash value; 1 the automatic-path map:
// 199,998 files whose names before the '.' share one std::hash value lower-cased, beside one
// ordinary file, and a database of 100,000 textures found by their hash (the last names the
// ordinary file); 2 the database's texture hashes: 100,000 textures found by their hash, the
// hashes multiples of a standard table's last two bucket counts; 3 the same pack with ordinary
// hashes, one after another. "seconds", "cpu_seconds" (the loading thread's clock) and "peak" are
// the load's, "change_*" the default change's: "change_locked_cpu_seconds" the clock of its two
// steps that hold the texture map's lock (its start and its finish), "change_resolve_cpu_seconds"
// that of the step between, and "change_longest_lock_wait_ms" the longest the other thread
// waited for the lock meanwhile.
void BM_FloodedKeys(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const bool zip = state.range(0) == 1;
    const int64_t table = state.range(1);
    const fs::path folder = scratch("flooded-keys");
    std::vector<ZipEntrySpec> files;
    std::string text = R"({"textures": [)";
    uint64_t lastHash = 0;
    auto name = [&](const std::string &path, uint64_t hash, const char *operation) {
        text += std::string(text.back() == '[' ? "" : ",") + "{" + (path.empty() ? "" : R"("path": ")" + path + "\", ") +
            R"("hashes": {"vesmer": ")" + hashToText(hash) + "\"}" + operation + "}";
        lastHash = hash;
    };
    if (table == 0) {
        const std::vector<std::string> paths =
            fh_test::std_hash_collisions(MaxDatabaseTextures, "preload/", ".png", floodForbidden(true));
        for (size_t i = 0; i < paths.size(); i++) {
            files.push_back({paths[i], NotAPNG, 0});
            name(paths[i], 0x7300000000000000ull + i, R"(, "operation": "preload")");
        }
    } else if (table == 1) {
        for (const std::string &stem :
            fh_test::lower_case_collisions(MaxPackArchiveEntries - 2, "", "", floodForbidden(false))) {
            files.push_back({stem + ".png", NotAPNG, 0});
        }
        for (uint64_t i = 0; i < MaxDatabaseTextures; i++) {
            name("", 0x7400000000000000ull + i, "");
        }
        files.push_back({hashToText(lastHash) + ".png", NotAPNG, 0});
    } else {
        std::vector<uint64_t> hashes = bucketMultiples(MaxDatabaseTextures);
        if (table == 3) {
            for (uint64_t i = 0; i < hashes.size(); i++) {
                hashes[i] = 0x7500000000000000ull + i;
            }
        }
        for (uint64_t hash : hashes) {
            files.push_back({hashToText(hash) + ".png", NotAPNG, 0});
            name("", hash, "");
        }
    }
    text += "]}";
    files.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    state.counters["database_kib"] = double(text.size() >> 10);
    state.counters["files"] = double(files.size());
    text = std::string();
    fs::path pack = folder / "pack";
    if (zip) {
        pack = folder / "pack.vsz";
        const Bytes archive = buildZip(files);
        std::ofstream(pack, std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
    } else {
        writePack(pack, false, files);
    }
    files = {};
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        timedLoad(state, cache, pack);
        state.counters["resolved_last"] = cache.hasReplacement(lastHash);
        {
            std::lock_guard<std::mutex> lock(cache.textureMapMutex);
            const ReplacementMap &map = cache.textureMap.replacementMap;
            state.counters["resolved"] = map.resolvedMaps.empty() ? 0.0 : double(map.resolvedMaps[0].size());
            state.counters["preload_paths"] = map.requestedPaths.empty() ? 0.0 : double(map.requestedPaths[0].size());
        }
        if (zip) {
            continue;
        }
        malloc_trim(0);
        LockProbe probe(cache);
        const uint64_t changeStart = reset_peak();
        const double changeCpuBegin = threadSeconds();
        const auto changeBegin = std::chrono::steady_clock::now();
        {
            // The steps of setReplacementDefaultOperation, each timed.
            ReplacementDefaultChange change = cache.startReplacementDefaultChange(false, ReplacementOperation::Stall);
            const double started = threadSeconds();
            change.resolve();
            const double resolved = threadSeconds();
            cache.finishReplacementDefaultChange(change);
            state.counters["change_locked_cpu_seconds"] = (started - changeCpuBegin) + (threadSeconds() - resolved);
            state.counters["change_resolve_cpu_seconds"] = resolved - started;
        }
        state.counters["change_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - changeBegin).count();
        state.counters["change_cpu_seconds"] = threadSeconds() - changeCpuBegin;
        state.counters["change_peak_above_start_kib"] = double(status_kib("VmHWM:") - changeStart);
        state.counters["change_longest_lock_wait_ms"] = probe.stop();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_FloodedKeys)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

// --- Zip archives made to cost their reader ---------------------------------------------------
//
// Archives whose names, extra fields or end records are chosen against the reader of a zip pack
// and the tables it fills, one row each, pinned to one core by the caller. Each writes its archive
// by hand (the zip library's own writer hashes names as its reader does), loads it through
// loadReplacementPacks on the CPU driver, then loads every listed file once from one thread, and
// reports as loadArchivePack does.
// - BM_ZipChosenNames/shape/N: N entries of 16 stored bytes, and the database naming every other
//   one, at most MaxDatabaseTextures: shape 0 names sharing one std::hash value
//   ("texture/", 16 chosen printable bytes, ".png"); shape 1 names whose std::hash values all fall in the
//   first 4,096 of 2^19 slots, so that a table of linear probing sized for 200,000 entries holds
//   them in one run; shape 2 names of 12 blocks "az", "bY" or "c8" ("t/", the blocks, ".png"),
//   which share one value of the hash h * 33 + byte.
// - BM_ZipExtraFields: 1,024 entries of 16 stored bytes, each with 16,368 extra fields of 4 bytes
//   (no two alike) in its central record and in its local header: the most that keep the central
//   directory (67.1 MB) within MaxPackArchiveDirectoryBytes; the database names every file.
// - BM_ZipEndRecords/N: two entries of 16 stored bytes, each with 16,383 extra fields of 4 bytes
//   (no two alike) in its local header and one in its central record, and the database naming
//   both; then the end record repeated until the archive has N of them, each naming the same
//   central directory.
namespace {

using namespace Vesmer;
namespace fs = std::filesystem;

// `text` as a JSON string, control bytes, '"' and '\' escaped.
std::string jsonQuoted(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (uint8_t(c) < 0x20 || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", unsigned(uint8_t(c)));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The names of BM_ZipChosenNames's shape `shape`.
std::vector<std::string> chosenZipNames(int64_t shape, uint32_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    if (shape == 0) {
        // Printable, so that the zip library, which refuses some control bytes in names, reads
        // them too; no byte that a pack path reads otherwise.
        std::string forbidden = "/\\.";
        for (int byte = 1; byte <= 0xFF; byte++) {
            forbidden += byte < 0x20 || byte >= 0x7F ? std::string(1, char(byte)) : "";
        }
        return fh_test::std_hash_collisions(count, "texture/", ".png", forbidden);
    }
    if (shape == 1) {
        constexpr size_t Slots = size_t(1) << 19, Cluster = 4096;
        for (uint64_t n = 0; names.size() < count; n++) {
            std::string name = "cluster/c" + std::to_string(n) + ".png";
            if ((std::hash<std::string_view>()(name) & (Slots - 1)) < Cluster) {
                names.push_back(std::move(name));
            }
        }
        return names;
    }
    names = fh_test::times33_hash_collisions(12, "t/", ".png");
    names.resize(count);
    return names;
}

// The database naming `named` of `entries` (their hashes from 0x9000000000000000).
ZipEntrySpec chosenDatabase(const std::vector<ZipEntrySpec> &entries, const std::vector<size_t> &named) {
    std::string text = R"({"textures": [)";
    for (size_t i = 0; i < named.size(); i++) {
        text += std::string(i ? "," : "") + R"({"path": )" + jsonQuoted(entries[named[i]].name) +
            R"(, "hashes": {"vesmer": ")" + hashToText(0x9000000000000000ull + named[i]) + R"("}})";
    }
    text += "]}";
    return {"vesmer.json", Bytes(text.begin(), text.end()), 8};
}

// Writes `entries` as a pack, loads it and every file of it, and reports; `endRecords` > 1 repeats
// the end record.
void loadChosenArchive(benchmark::State &state, const std::string &row, std::vector<ZipEntrySpec> entries,
    uint32_t endRecords = 1) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const fs::path folder = scratch("zip-chosen");
    const fs::path archive = folder / "pack.vsz";
    {
        Bytes bytes = buildZip(entries);
        const Bytes end(bytes.end() - 22, bytes.end());
        for (uint32_t i = 1; i < endRecords; i++) {
            bytes.insert(bytes.end(), end.begin(), end.end());
        }
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    state.counters["entries"] = double(entries.size());
    state.counters["archive_kib"] = double(fs::file_size(archive) >> 10);
    entries = {};
    loadArchivePack(state, d, archive, row, 1);
    fs::remove_all(folder);
}

void BM_ZipChosenNames(benchmark::State &state) {
    const int64_t shape = state.range(0);
    const uint32_t count = uint32_t(state.range(1));
    std::vector<ZipEntrySpec> entries;
    std::vector<size_t> named;
    entries.reserve(count + 1);
    for (std::string &name : chosenZipNames(shape, count)) {
        if (entries.size() % 2 == 0 && named.size() < MaxDatabaseTextures) {
            named.push_back(entries.size());
        }
        entries.push_back({std::move(name), noiseBytes(16, uint32_t(entries.size())), 0});
    }
    entries.push_back(chosenDatabase(entries, named));
    const std::string row = "BM_ZipChosenNames/" + std::to_string(shape) + "/" + std::to_string(count);
    loadChosenArchive(state, row, std::move(entries));
}
BENCHMARK(BM_ZipChosenNames)
    ->Args({0, 199999})
    ->Args({1, 199999})
    ->Args({2, 25000})
    ->Args({2, 50000})
    ->Args({2, 199999})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ZipExtraFields(benchmark::State &state) {
    constexpr uint32_t Entries = 1024, Fields = 16368;
    const Bytes fields = extraFields(Fields);
    std::vector<ZipEntrySpec> entries;
    std::vector<size_t> named;
    for (uint32_t i = 0; i < Entries; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "x/%04u.png", i);
        named.push_back(entries.size());
        entries.push_back({name, noiseBytes(16, i), 0});
        entries.back().localExtra = fields;
        entries.back().centralExtra = fields;
    }
    entries.push_back(chosenDatabase(entries, named));
    loadChosenArchive(state, "BM_ZipExtraFields", std::move(entries));
}
BENCHMARK(BM_ZipExtraFields)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ZipEndRecords(benchmark::State &state) {
    const Bytes fields = extraFields(16383);
    std::vector<ZipEntrySpec> entries = {{"a.png", noiseBytes(16, 1), 0}, {"b.png", noiseBytes(16, 2), 0}};
    for (ZipEntrySpec &entry : entries) {
        entry.localExtra = fields;
        entry.centralExtra = {0x00, 0x9F, 0, 0}; // one field of another id: a reader merging the
                                                 // local fields into the central ones compares each
                                                 // with all merged before it
    }
    entries.push_back(chosenDatabase(entries, {0, 1}));
    const std::string row = "BM_ZipEndRecords/" + std::to_string(state.range(0));
    loadChosenArchive(state, row, std::move(entries), uint32_t(state.range(0)));
}
BENCHMARK(BM_ZipEndRecords)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Filters whose automaton is large, and filters whose keys flood a fixed hash -----------------

using fh_test::keyStarts;
using fh_test::randomKey;

// The filters of BM_HostileFilters' and BM_StepCost's hostile shapes, one list.
// Kind 0: "*K*", K 16 random letters. Kind 1: "*K*", the 16 bytes of K chosen so that every K
// has one value of the standard library's text hash (printable, none of "*?/.\\\""). Kind 2:
// "textures" + 16 chosen bytes + "*", the whole filter one value of that hash.
std::vector<std::string> hostileFilters(int64_t kind, uint32_t count) {
    std::vector<std::string> filters;
    if (kind == 0) {
        for (uint32_t i = 0; i < count; i++) {
            filters.push_back("*" + randomKey(i) + "*");
        }
        return filters;
    }
    std::string forbidden = "*?/.\\\"";
    for (int c = 1; c < 256; c++) {
        if (c < 0x20 || c > 0x7E) {
            forbidden += char(c);
        }
    }
    const std::vector<std::string> keys = kind == 1 ? fh_test::std_hash_collisions(count, "", "", forbidden)
                                                    : fh_test::std_hash_collisions(count, "textures", "*", forbidden);
    for (const std::string &key : keys) {
        filters.push_back(kind == 1 ? "*" + key + "*" : key);
    }
    return filters;
}

// BM_StepCost's shapes from 8 on: 8 and 9 1,000 and 100,000 "*K*" filters against 2,000 texts of
// 4,040 letters made of the starts of their keys; 10 100,000 "*K*" filters
// against 99,999 paths of 571 letters made of their starts; 11 100,000 "*K*" filters whose keys
// share one value of the standard library's hash, against 100,000 ordinary paths; 12 100,000
// filters that share one value of it whole, against the same paths.
StepShape hostileStepShape(int64_t shape) {
    StepShape made;
    switch (shape) {
    case 8:
    case 9:
        made.patterns = hostileFilters(0, shape == 8 ? 1000 : 100000);
        for (uint32_t i = 0; i < 2000; i++) {
            made.texts.push_back(keyStarts(uint32_t(made.patterns.size()), i, 4040, false));
        }
        break;
    case 10:
        made.patterns = hostileFilters(0, 100000);
        for (uint32_t i = 0; i < 99999; i++) {
            made.texts.push_back(keyStarts(100000, i, 571, true));
        }
        break;
    default:
        made.patterns = hostileFilters(shape - 10, 100000);
        for (uint32_t i = 0; i < 100000; i++) {
            made.texts.push_back("textures/t" + number(i) + ".png");
        }
        break;
    }
    return made;
}

// BM_HostileFilters/kind: a zip pack whose database holds 100,000 operation and 100,000 shift
// filters made to be costly, loaded through loadReplacementPacks on the CPU driver; then
// "change_*" is the resolution a change of its default operation runs (the tools change the
// default of a folder pack only, with these entries and filters the same): the pack's automatic
// entries through its operation filters, as ReplacementDefaultChange::resolve does. "cpu_seconds"
// is the process's processor time, for a machine that runs other work. Kind 0: "*K*" filters
// (hostileFilters' kind 0), 15,000 files whose paths are 4,040 bytes of their keys' starts (63
// folders, then the file), each named by its texture's hash so that the automatic convention
// finds it; kind 1 the same with 99,999 paths of 571 bytes; kind 2 the filters whose keys share
// one value of the standard library's hash, with 15,000 short paths; kind 3 the filters that
// share one value of it whole, with the same.
void BM_HostileFilters(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t kind = state.range(0);
    const uint32_t files = kind == 1 ? 99999 : 15000;
    const std::vector<std::string> filters = hostileFilters(kind == 0 || kind == 1 ? 0 : kind - 1, 100000);
    std::string text = R"({"textures": [)";
    std::vector<ZipEntrySpec> entries;
    for (uint32_t i = 0; i < files; i++) {
        const std::string hash = hashToText(0x7200000000000000ull + i);
        text += std::string(i ? "," : "") + R"({"hashes": {"vesmer": ")" + hash + R"("}})";
        const std::string name = hash + ".png";
        const std::string path = kind <= 1
            ? keyStarts(100000, i, (kind == 0 ? 4040 : 571) - name.size() - 1, true) + "/" + name
            : "textures/" + name;
        entries.push_back({path, {'n', 'o', 't', 'p', 'n', 'g'}, 0});
    }
    for (const char *list : {"operationFilters", "shiftFilters"}) {
        text += std::string(R"(], ")") + list + R"(": [)";
        for (size_t i = 0; i < filters.size(); i++) {
            text += std::string(i ? "," : "") + R"({"wildcard": ")" + filters[i] + "\", \"" +
                (list[0] == 'o' ? R"(operation": "stall"})" : R"(shift": "none"})");
        }
    }
    text += "]}";
    entries.push_back({"vesmer.json", Bytes(text.begin(), text.end()), 8});
    const fs::path folder = scratch("hostile-filters");
    const fs::path archive = folder / "hostile.vsz";
    writeZipWithLibrary(archive, entries);
    entries = {};
    state.counters["archive_mb"] = double(fs::file_size(archive)) / 1e6;
    state.counters["database_mb"] = double(text.size()) / 1e6;
    // The filters a change of the default resolves with, read as a load reads them.
    ReplacementDatabase rules;
    std::string error;
    if (!ReplacementDatabase::fromText(text, rules, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    rules.textures = {};
    rules.shiftFilters = {};
    text = std::string();
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        timedLoad(state, cache, archive, true);
        ResolvedMap automatic;
        {
            std::lock_guard<std::mutex> lock(cache.textureMapMutex);
            const ReplacementMap &map = cache.textureMap.replacementMap;
            state.counters["resolved"] = map.resolvedMaps.empty() ? 0.0 : double(map.resolvedMaps[0].size());
            for (const auto &[hash, entry] : map.resolvedMaps.empty() ? ResolvedMap() : map.resolvedMaps[0]) {
                if (entry.declaredOperation == ReplacementOperation::Auto) {
                    automatic.emplace(hash, entry);
                }
            }
        }
        rules.configuration.defaultOperation = ReplacementOperation::Stall;
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const std::clock_t cpuBegin = std::clock();
        const auto begin = std::chrono::steady_clock::now();
        rules.resolveOperations(automatic);
        state.counters["change_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["change_cpu_seconds"] = double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
        state.counters["change_peak_above_start_kib"] = double(status_kib("VmHWM:") - start);
        uint32_t stalls = 0;
        for (const auto &[hash, entry] : automatic) {
            stalls += entry.operation == ReplacementOperation::Stall;
        }
        state.counters["change_stall_entries"] = stalls;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_HostileFilters)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Hostile folder packs: paths at the length bound, link chains, link loops --------------------

// `text` padded with `fill` to `length` bytes, or cut to it.
std::string padded(std::string text, size_t length, char fill) {
    text.resize(length, fill);
    return text;
}

constexpr size_t LongComponent = 240; // 17 of them and 16 slashes make MaxPackPathBytes

// The folders of file `i` of shape 0 (15 shared, then one of 256 files) and its name.
std::vector<std::string> longFolders(uint32_t i) {
    std::vector<std::string> names;
    for (uint32_t level = 0; level < 15; level++) {
        names.push_back(padded("s" + std::to_string(level) + "_", LongComponent, 's'));
    }
    names.push_back(padded("f" + number(i / 256) + "_", LongComponent, 'f'));
    return names;
}

std::string longName(uint32_t i) {
    return padded("t" + number(i) + "_", LongComponent - 4, 't') + ".png";
}

std::string joined(const std::vector<std::string> &names, const std::string &last) {
    std::string path;
    for (const std::string &name : names) {
        path += name + "/";
    }
    return path + last;
}

// A link target padded with "./" to about 4 KB (the system takes targets shorter than a page).
std::string paddedTarget(const std::string &name) {
    std::string target;
    while (target.size() + name.size() + 2 < 4000) {
        target += "./";
    }
    return target + name;
}

// Writes shape `shape`'s pack of `count` entries into `pack`, a database naming the entries in
// `text`; false when a step fails.
bool writeFolderShape(int64_t shape, uint32_t count, const fs::path &pack, std::string &text) {
    fs::create_directories(pack);
    const int base = ::open(pack.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        return false;
    }
    bool made = true;
    std::vector<std::string> named;
    // Whether entry `i` is one of `most` named, spread over the pack.
    auto names = [count](uint32_t i, uint64_t most) {
        return most >= count || uint64_t(i) * most / count != (uint64_t(i) + 1) * most / count;
    };
    switch (shape) {
    case 0: {
        // As many named as the database's size bound holds.
        const uint64_t fit = (MaxRecordFileBytes - 4096) / (MaxPackPathBytes + 64);
        int folder = -1;
        for (uint32_t i = 0; i < count && made; i++) {
            if (i % 256 == 0) {
                if (folder >= 0) {
                    ::close(folder);
                }
                folder = makeFoldersBelow(base, longFolders(i));
                made = folder >= 0;
            }
            made = made && writeFileBelow(folder, longName(i), NotAPNG);
            if (names(i, fit)) {
                named.push_back(joined(longFolders(i), longName(i).substr(0, LongComponent - 4)));
            }
        }
        if (folder >= 0) {
            ::close(folder);
        }
        break;
    }
    case 1: {
        made = writeFileBelow(base, "file.png", NotAPNG);
        for (uint32_t link = 1; link < 40 && made; link++) {
            const std::string next = link + 1 < 40 ? "c" + number(link + 1) + ".png" : "file.png";
            made = ::symlinkat(paddedTarget(next).c_str(), base, ("c" + number(link) + ".png").c_str()) == 0;
        }
        for (uint32_t i = 0; i < count && made; i++) {
            made = ::symlinkat(paddedTarget("c" + number(1) + ".png").c_str(), base, ("e" + number(i) + ".png").c_str()) == 0;
            named.push_back("e" + number(i));
        }
        break;
    }
    case 2:
        for (uint32_t i = 0; i < count && made; i++) {
            const std::string name = "e" + number(i) + ".png";
            made = ::symlinkat(name.c_str(), base, name.c_str()) == 0;
            if (names(i, MaxDatabaseTextures)) {
                named.push_back("e" + number(i));
            }
        }
        break;
    case 4: {
        // One file whose name holds the key "0123abcd" between '#' and its last '_'.
        const std::string key = "0123abcd";
        const std::string name = std::string(LongComponent - 1 - key.size() - 8, 'r') + "#" + key + "_all.png";
        const int folder = makeFoldersBelow(base, longFolders(0));
        made = folder >= 0 && writeFileBelow(folder, name, NotAPNG);
        if (folder >= 0) {
            ::close(folder);
        }
        text = R"({"configuration": {"autoPath": "rice"}, "textures": [)";
        for (uint32_t i = 0; i < count; i++) {
            text += std::string(i ? "," : "") + R"({"hashes":{"vesmer":")" + hashToText(0x7200000000000000ull + i) +
                R"(","rice":")" + key + R"("}})";
        }
        text += "]}";
        made = made && writeFileBelow(base, "vesmer.json", Bytes(text.begin(), text.end()));
        ::close(base);
        return made;
    }
    default:
        for (uint32_t i = 0; i < count && made; i++) {
            const int folder = makeFoldersBelow(base, {"d" + number(i)});
            made = folder >= 0 && writeFileBelow(folder, "t" + number(i) + ".png", NotAPNG);
            if (folder >= 0) {
                ::close(folder);
            }
            if (names(i, MaxDatabaseTextures)) {
                named.push_back("d" + number(i) + "/t" + number(i));
            }
        }
        break;
    }
    text = R"({"textures": [)";
    for (size_t i = 0; i < named.size(); i++) {
        text += std::string(i ? "," : "") + R"({"path":")" + named[i] + R"(","hashes":{"vesmer":")" +
            hashToText(0x7200000000000000ull + i) + R"("}})";
    }
    text += "]}";
    made = made && writeFileBelow(base, "vesmer.json", Bytes(text.begin(), text.end()));
    ::close(base);
    return made;
}

// Lines written on standard error while it runs: standard error goes to a file meanwhile.
class CountedLines {
public:
    CountedLines() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(2);
        if (m_file != nullptr) {
            ::dup2(::fileno(m_file), 2);
        }
    }
    uint64_t stop() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        uint64_t lines = 0;
        if (m_file != nullptr) {
            std::rewind(m_file);
            for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file)) {
                lines += c == '\n' ? 1 : 0;
            }
            std::fclose(m_file);
        }
        return lines;
    }

private:
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

void BM_FolderShapes(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t shape = state.range(0);
    const uint32_t count = uint32_t(state.range(1));
    const fs::path folder = scratch("folder-shapes");
    const fs::path pack = folder / "pack";
    std::string text;
    if (!writeFolderShape(shape, count, pack, text)) {
        state.SkipWithError("cannot make the pack");
        removeDeepFolder(folder);
        return;
    }
    const size_t textBytes = text.size();
    text = std::string();
    for (auto _ : state) {
        CountedLines lines;
        loadAndChangeDefault(state, pack, textBytes, true);
        state.counters["lines"] = double(lines.stop());
        // The walk and the resolution again, alone, for the steps they count.
        CountedLines quiet;
        const double cpuBegin = threadSeconds();
        const FileSystemDirectory fileSystem(pack);
        ReplacementDatabase database;
        ResolvedMap resolved;
        if (readPackDatabase(fileSystem, ReplacementPackSource{pack, ""}, {}, database)) {
            database.resolvePaths(fileSystem, 0, resolved, false, nullptr, nullptr);
        }
        const double cpuSeconds = threadSeconds() - cpuBegin;
        quiet.stop();
        state.counters["resolve_cpu_seconds"] = cpuSeconds;
        state.counters["link_steps"] = double(fileSystem.linkSteps());
        state.counters["ns_per_link_step"] =
            fileSystem.linkSteps() == 0 ? 0.0 : cpuSeconds * 1e9 / double(fileSystem.linkSteps());
    }
    removeDeepFolder(folder);
}
BENCHMARK(BM_FolderShapes)
    ->Args({0, 16383})->Args({0, 16384})->Args({0, 199999})
    ->Args({1, 1000})->Args({1, 5000})->Args({1, 100000})
    ->Args({2, int64_t(MaxPackFolderEntries - 1)})
    ->Args({3, int64_t(MaxPackFolderEntries - 1) / 2})
    ->Args({4, int64_t(MaxDatabaseTextures)})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

