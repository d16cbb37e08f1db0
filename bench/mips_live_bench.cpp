// MIPS live translation against native code and qemu, on two kernels: one
// table-driven CRC-32 pass over 64 KiB, and one quicksort of 4096 words (with
// its filling and checksum). Each runs as the live generator's translation of
// the kernel cross-compiled for the console's CPU, as the same C compiled
// natively at -O2, and as a reference program under qemu-mips user mode (its
// start-up, measured by a run of zero passes, taken out). All three must agree
// on the result.
//
// qemu's figure is its CPU time (user and system, from the children's
// resource usage), comparable to the CPU time the other two report, so that
// other work on a loaded machine counts in none of them.
// Counters show the translated kernel's size against the MIPS code; the CRC
// run with every register in the context (argument 0) shows what keeping the
// hot registers in host registers gains.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "N64Kalvo/live_generator.h"
#include "crc32_kernel.h"
#include "fh_paths.h"
#include "kalvo/runtime.h"
#include "sort_kernel.h"
#include "support/mips_elf.h"

namespace {

constexpr uint32_t kLength = 65536;
constexpr int kCrcQemuPasses = 400;
constexpr uint32_t kSortCount = 4096;
constexpr int kSortQemuPasses = 200;
constexpr uint32_t kTable = 0x80600000;
constexpr uint32_t kData = 0x80610000;
constexpr uint32_t kStackTop = 0x807FFF00;
constexpr size_t kMemorySize = 8u << 20;

struct LiveKernel {
    uint8_t* rdram = nullptr;
    N64Kalvo::NativeCodeBlock block;
    N64Kalvo::LiveFunction entry = nullptr;
    size_t mipsInstructions = 0;
    std::string error;
};

// Console memory (KSEG0 addresses at their offsets) with the image placed and
// translated by one live generator; `entryName` is the function to run.
// `cached` keeps the most used general registers in host registers (as
// translateFunctionLive plans them), otherwise every register lives in the
// context's slots.
LiveKernel makeLiveKernel(const char* image, const char* entryName, bool cached) {
    LiveKernel k;
    void* memory = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        k.error = "no memory";
        return k;
    }
    k.rdram = static_cast<uint8_t*>(memory);
    fh_test::MipsElfImage elf;
    if (!fh_test::read_mips_elf(image, elf, k.error)) return k;
    for (const fh_test::MipsElfSegment& segment : elf.segments) {
        for (uint32_t i = 0; i < segment.fileSize; ++i) {
            kalvo::write_u8(k.rdram, segment.vram + i, elf.image[segment.imageOffset + i]);
        }
    }
    const N64Kalvo::TranslationContext context = fh_test::context_at_link_address(elf);
    static uint32_t sections[8] = {};
    N64Kalvo::LiveSetup setup;
    setup.getFunction = &kalvo::get_function;
    setup.switchError = &kalvo::switch_error;
    setup.localSectionAddresses = sections;
    setup.referenceSectionAddresses = sections;
    N64Kalvo::LiveGenerator generator(context.functions.size(), setup);
    size_t entryIndex = context.functions.size();
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        const bool translated = cached ? N64Kalvo::translateFunctionLive(generator, context, i, text, {}, true)
                                       : N64Kalvo::translateFunction(generator, context, i, text, {}, true);
        if (!translated) {
            k.error = "translation failed: " + context.functions[i].name;
            return k;
        }
        k.mipsInstructions += context.functions[i].words.size();
        if (context.functions[i].name == entryName) entryIndex = i;
    }
    generator.finalize(k.block);
    if (!k.block.good || entryIndex == context.functions.size()) {
        k.error = "no code block";
        return k;
    }
    k.entry = k.block.functionEntries[entryIndex];
    return k;
}

uint64_t word(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Calls the kernel with up to four word arguments; its word result.
uint32_t liveCall(LiveKernel& k, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    kalvo_context ctx{};
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + 260);
    ctx.r29 = word(kStackTop);
    ctx.r4 = word(a0);
    ctx.r5 = word(a1);
    ctx.r6 = word(a2);
    ctx.r7 = word(a3);
    k.entry(k.rdram, &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

// ---- CRC-32 ----------------------------------------------------------------------------------

const std::vector<uint8_t>& crcData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kLength);
        crc32_fill(d.data(), kLength, 1);
        return d;
    }();
    return data;
}

const uint32_t* crcTable() {
    static uint32_t table[256];
    static const bool built = (crc32_table(table), true);
    (void)built;
    return table;
}

LiveKernel& crcKernel(bool cached) {
    static auto make = [](bool withCache) {
        LiveKernel k = makeLiveKernel(FH_CRC32_IMAGE, "crc32_update", withCache);
        if (!k.error.empty()) return k;
        // The table and the data through the native kernel: the same bytes the MIPS code would write.
        for (uint32_t i = 0; i < 256; ++i) kalvo::write_u32(k.rdram, kTable + 4 * i, crcTable()[i]);
        for (uint32_t i = 0; i < kLength; ++i) kalvo::write_u8(k.rdram, kData + i, crcData()[i]);
        return k;
    };
    static LiveKernel withCache = make(true);
    static LiveKernel withoutCache = make(false);
    return cached ? withCache : withoutCache;
}

// What `passes` checksums give, natively.
uint32_t expectedCrc(int passes) {
    uint32_t crc = 0;
    for (int i = 0; i < passes; ++i) crc = crc32_update(crc, crcData().data(), kLength, crcTable());
    return crc;
}

void BM_CrcLive(benchmark::State& state) {
    LiveKernel& k = crcKernel(state.range(0) != 0);
    if (!k.error.empty()) {
        state.SkipWithError(k.error.c_str());
        return;
    }
    if (liveCall(k, 0, kData, kLength, kTable) != expectedCrc(1)) {
        state.SkipWithError("the live checksum differs from the native one");
        return;
    }
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = liveCall(k, crc, kData, kLength, kTable);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
    state.counters["mips_instructions"] = static_cast<double>(k.mipsInstructions);
    state.counters["code_bytes"] = static_cast<double>(k.block.codeSize);
}
// Argument 1: hot registers in host registers; 0: every register through the context.
BENCHMARK(BM_CrcLive)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CrcNative(benchmark::State& state) {
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = crc32_update(crc, crcData().data(), kLength, crcTable());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(BM_CrcNative)->Unit(benchmark::kMicrosecond);

// ---- qemu ------------------------------------------------------------------------------------

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The CPU time of one run of a reference program and what it printed.
double runProgram(const char* program, std::string& output) {
    const std::string command = std::string(FH_QEMU_MIPS) + " " + program;
    const double before = childrenCpuSeconds();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[64] = {};
    output.clear();
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    const int status = pclose(pipe);
    if (status != 0) return -1;
    return childrenCpuSeconds() - before;
}

// One pass's share of a qemu run of `passes` passes, less the start-up.
void qemuPasses(benchmark::State& state, const char* empty, const char* full, int passes, const std::string& expected) {
    for (auto _ : state) {
        std::string output;
        const double start = runProgram(empty, output);
        const double all = runProgram(full, output);
        if (start < 0 || all < 0 || output != expected) {
            state.SkipWithError("the reference program failed or printed another result");
            return;
        }
        state.SetIterationTime((all - start) / passes);
    }
}

std::string hexLine(uint32_t v) {
    char line[16];
    std::snprintf(line, sizeof(line), "%08x\n", v);
    return line;
}

void BM_CrcQemu(benchmark::State& state) {
    qemuPasses(state, FH_CRC32_PROGRAM_EMPTY, FH_CRC32_PROGRAM, kCrcQemuPasses, hexLine(expectedCrc(kCrcQemuPasses)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(BM_CrcQemu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// ---- sort ------------------------------------------------------------------------------------

LiveKernel& sortKernel() {
    static LiveKernel k = makeLiveKernel(FH_SORT_IMAGE, "sort_pass", true);
    return k;
}

uint32_t expectedSort(uint32_t seed) {
    static std::vector<uint32_t> words(kSortCount);
    return sort_pass(words.data(), kSortCount, seed);
}

void BM_SortLive(benchmark::State& state) {
    LiveKernel& k = sortKernel();
    if (!k.error.empty()) {
        state.SkipWithError(k.error.c_str());
        return;
    }
    if (liveCall(k, kData, kSortCount, 7, 0) != expectedSort(7)) {
        state.SkipWithError("the live checksum differs from the native one");
        return;
    }
    uint32_t seed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(liveCall(k, kData, kSortCount, ++seed, 0));
    }
    state.counters["mips_instructions"] = static_cast<double>(k.mipsInstructions);
    state.counters["code_bytes"] = static_cast<double>(k.block.codeSize);
}
BENCHMARK(BM_SortLive)->Unit(benchmark::kMicrosecond);

void BM_SortNative(benchmark::State& state) {
    std::vector<uint32_t> words(kSortCount);
    uint32_t seed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sort_pass(words.data(), kSortCount, ++seed));
    }
}
BENCHMARK(BM_SortNative)->Unit(benchmark::kMicrosecond);

void BM_SortQemu(benchmark::State& state) {
    uint32_t folded = 0;
    for (int i = 0; i < kSortQemuPasses; ++i) folded = folded * 3 + expectedSort(static_cast<uint32_t>(i) + 1);
    qemuPasses(state, FH_SORT_PROGRAM_EMPTY, FH_SORT_PROGRAM, kSortQemuPasses, hexLine(folded));
}
BENCHMARK(BM_SortQemu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
