// Rows of pack_bounds_bench for filters whose keys are every 14-, 15- and 16-letter piece of one
// random string (fh_test::pieceKey), against paths cut from that string, so that the filter
// index's automaton reports three keys at nearly every byte of a path (BM_StepCost/13 is the
// step cost of the same filters):
// - BM_DefaultChange/piece_keys: a folder pack of 100,000 files in 1,000 folders, each folder and
//   each file named by 120 letters cut from the string, whose database names every file (by its
//   path, as BM_DefaultChange's do) and holds 100,000 operation and 100,000 shift filters "*K*",
//   K every piece; both of the load's filter passes and the change's one stop at MaxFilterWork.
//   The pack is loaded on the CPU driver ("load_seconds", "load_cpu_seconds" of the loading
//   thread, "load_peak_above_start_kib"), then its default operation is changed from the tools
//   while another thread takes the texture map's lock every half millisecond, as BM_DefaultChange
//   does: "seconds", "cpu_seconds" (the changing thread's processor time), "peak_above_start_kib"
//   (above what the process held before the change), "longest_lock_wait_ms" (the longest that
//   thread waited), "stall_entries" (the entries the new default reached).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../process_memory.h"
#include "pack_bounds/kit.h"
#include "support/wildcard_patterns.h"
#include "textures/replacement_database.h"
#include "textures/texture_cache.h"

namespace {

using namespace Vesmer;
using namespace pack_bounds;
namespace fs = std::filesystem;

constexpr uint32_t Files = 100000, Folders = 1000, Filters = 100000;
constexpr size_t NameLetters = 120;

// Writes the pack below `folder`: the files (not images: no texture decodes) and the database.
void writePieceKeyPack(const fs::path &folder) {
    std::string text = R"({"textures": [)";
    for (uint32_t i = 0; i < Files; i++) {
        const uint32_t inFolder = i % Folders, number = i / Folders;
        // Seeds apart for folders and files, so that no two names in one folder are one.
        const std::string folderName = fh_test::pieceText(inFolder, NameLetters);
        const std::string fileName = fh_test::pieceText(Folders + number, NameLetters);
        if (number == 0) {
            fs::create_directories(folder / folderName);
        }
        std::ofstream(folder / folderName / (fileName + ".png")) << "notpng";
        text += std::string(i ? "," : "") + R"({"path": ")" + folderName + "/" + fileName +
            R"(", "hashes": {"vesmer": ")" + hashToText(0x5100000000000000ull + i) + R"("}})";
    }
    for (const char *list : {"operationFilters", "shiftFilters"}) {
        text += std::string(R"(], ")") + list + R"(": [)";
        for (uint32_t i = 0; i < Filters; i++) {
            text += std::string(i ? "," : "") + R"({"wildcard": "*)" + fh_test::pieceKey(i) + "*\", \"" +
                (list[0] == 'o' ? R"(operation": "stall"})" : R"(shift": "none"})");
        }
    }
    text += "]}";
    std::ofstream(folder / "vesmer.json") << text;
}

void BM_PieceKeysDefaultChange(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("fh-pack-bounds-piece-keys-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    writePieceKeyPack(folder);
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        malloc_trim(0);
        const uint64_t start = reset_peak();
        const double cpuBegin = threadSeconds();
        const auto begin = std::chrono::steady_clock::now();
        if (!cache.loadReplacementPacks(ReplacementPackSource{folder, ""})) {
            state.SkipWithError("the pack did not load");
            break;
        }
        state.counters["load_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.counters["load_cpu_seconds"] = threadSeconds() - cpuBegin;
        state.counters["load_peak_above_start_kib"] = double(status_kib("VmHWM:") - start);

        timedDefaultChange(state, cache);
    }
    fs::remove_all(folder);
}

const benchmark::internal::Benchmark *const registered =
    benchmark::RegisterBenchmark("BM_DefaultChange/piece_keys", BM_PieceKeysDefaultChange)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);

} // namespace
