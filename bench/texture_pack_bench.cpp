// Texture packs on the CPU driver: a folder pack of 1,000 noise PNGs (128 x 128) loaded as
// preload, and the same pack streamed through the upload thread until every replacement is
// assigned. One side: the texture cache with one stream thread per core this process may run on
// (its affinity, as taskset gives it), which reads each file from the pack, decodes it, creates
// its texture, uploads it and registers it. The other side: reading and decoding the same files
// with stb_image alone, plainly (one sized read per file), on as many threads at the stream
// threads' priority, sharing one queue as the stream threads do. The aim is at most 1.3 times
// the decoding, up front and streamed. Reported: "ratio" of the wall times, and "cpu_ratio" of
// the process CPU times, which a busy machine disturbs less; on the CPU driver the uploads (and
// the first writes of each new texture's memory) are CPU work too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "common/threads.h"
#include "texture_device.h"
#include "short_run.h"
#include "common/render_worker.h"
#include "rhi/render_interface.h"
#include "shaders/shader_library.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/texture_cache.h"
#include "vulkan/vulkan_render_interface.h"

namespace {

using namespace Vesmer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const uint32_t FileCount = fh_bench::rounds(1000u, 20u);
constexpr uint32_t Side = 128;

// The cores this process may run on (as taskset or a container gives them), not the machine's:
// both sides use one thread per core.
uint32_t streamThreadCount() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&cores));
}

uint64_t hashOf(uint32_t i) {
    return 0x1000000000000000ull + i;
}

struct Setup : TextureDevice {
    fs::path folder;
    std::vector<fs::path> files;

    Setup() {
        if (!ready) {
            return;
        }
        folder = fs::temp_directory_path() / ("texture_pack_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        for (uint32_t i = 0; i < FileCount; i++) {
            const Bytes png = encodePNG(Side, Side, noiseBytes(size_t(Side) * Side * 4, i + 1));
            files.push_back(folder / (hashToText(hashOf(i)) + ".png"));
            std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char *>(png.data()),
                std::streamsize(png.size()));
        }
    }
    ~Setup() {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Every file named by its hash, loaded with `operation`.
    void writeDatabase(const char *operation) {
        std::string text = std::string(R"({"configuration": {"defaultOperation": ")") + operation + R"("}, "textures": [)";
        for (uint32_t i = 0; i < FileCount; i++) {
            text += std::string(i == 0 ? "" : ",") + R"({"hashes": {"vesmer": ")" + hashToText(hashOf(i)) + R"("}})";
        }
        text += "]}";
        std::ofstream(folder / "vesmer.json") << text;
    }
};

Setup &setup() {
    static Setup instance;
    return instance;
}

// Reads and decodes every file on `threads` threads, as the stream threads share their queue.
double decodeWithStbImage(const std::vector<fs::path> &files, uint32_t threads) {
    const auto start = Clock::now();
    std::atomic<size_t> next{0};
    std::atomic<size_t> decoded{0};
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            // At the stream threads' priority: on a busy machine the priority decides the share
            // of the cores each side gets.
            setCurrentThreadPriority(ThreadPriority::BelowNormal);
            std::vector<char> bytes;
            for (size_t i = next++; i < files.size(); i = next++) {
                std::ifstream stream(files[i], std::ios::binary | std::ios::ate);
                bytes.resize(size_t(std::max<std::streamoff>(stream.tellg(), 0)));
                stream.seekg(0);
                stream.read(bytes.data(), std::streamsize(bytes.size()));
                int w = 0, h = 0, components = 0;
                stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()),
                    int(bytes.size()), &w, &h, &components, 4);
                decoded += pixels != nullptr ? 1 : 0;
                stbi_image_free(pixels);
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pack as preload: the load returns once every stream thread has loaded its share.
double loadPreloaded(Setup &s) {
    TextureCache cache(s.direct.get(), s.copy.get(), streamThreadCount(), s.library.get());
    cache.setMemoryBudget(uint64_t(2) << 30);
    const auto start = Clock::now();
    cache.loadReplacementPacks(ReplacementPackSource{s.folder, ""});
    cache.waitForUploads();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pack streamed: every texture drawn once, until each has its full replacement; a negative
// time when one has not arrived after a long wait (a file whose load failed is never tried again).
double loadStreamed(Setup &s) {
    TextureCache cache(s.direct.get(), s.copy.get(), streamThreadCount(), s.library.get());
    cache.setMemoryBudget(uint64_t(2) << 30);
    cache.loadReplacementPacks(ReplacementPackSource{s.folder, ""});
    const auto start = Clock::now();
    TileDescriptor tile;
    for (uint32_t i = 0; i < FileCount; i++) {
        cache.queueGPUUploadTMEM(hashOf(i), 0, nullptr, 0, Side, Side, 0, tile, false);
    }
    cache.waitForUploads();
    auto progress = Clock::now();
    for (uint32_t i = 0; i < FileCount;) {
        TextureUse use;
        if (cache.useTexture(hashOf(i), 0, use) && use.hasReplacement) {
            i++;
            progress = Clock::now();
        } else if (Clock::now() - progress > std::chrono::seconds(60)) {
            return -1.0;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of every thread of the process.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void runAgainstReference(benchmark::State &state, const char *operation, double (*load)(Setup &)) {
    Setup &s = setup();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    s.writeDatabase(operation);
    double cacheSeconds = 0, referenceSeconds = 0, cacheCpu = 0, referenceCpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const double seconds = load(s);
        if (seconds < 0) {
            state.SkipWithError("a replacement never arrived");
            break;
        }
        const double cpuBetween = processCpuSeconds();
        cacheSeconds += seconds;
        referenceSeconds += decodeWithStbImage(s.files, streamThreadCount());
        cacheCpu += cpuBetween - cpuBefore;
        referenceCpu += processCpuSeconds() - cpuBetween;
        state.SetIterationTime(seconds);
    }
    if (state.error_occurred()) {
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["stream_threads"] = streamThreadCount();
    state.counters["stb_image_ms"] = referenceSeconds * 1000.0 / iterations;
    state.counters["ratio"] = cacheSeconds / referenceSeconds;
    state.counters["cache_cpu_ms"] = cacheCpu * 1000.0 / iterations;
    state.counters["stb_image_cpu_ms"] = referenceCpu * 1000.0 / iterations;
    state.counters["cpu_ratio"] = cacheCpu / referenceCpu;
}

void BM_PreloadPack(benchmark::State &state) {
    runAgainstReference(state, "preload", loadPreloaded);
}
void BM_StreamPack(benchmark::State &state) {
    runAgainstReference(state, "stream", loadStreamed);
}

BENCHMARK(BM_PreloadPack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamPack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
