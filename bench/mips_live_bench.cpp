// MIPS live translation against native code and qemu: one table-driven CRC-32
// pass over 64 KiB, run as the live generator's translation of the kernel
// cross-compiled for the console's CPU, as the same C compiled natively at
// -O2, and as the reference program under qemu-mips user mode (its start-up,
// measured by a run of zero passes, taken out). All three must agree on the
// checksum. Counters show the translated kernel's size against the MIPS code;
// the run with every register in the context (argument 0) shows what keeping
// the hot registers in host registers gains.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "N64Kalvo/live_generator.h"
#include "crc32_kernel.h"
#include "fh_paths.h"
#include "kalvo/runtime.h"
#include "support/mips_elf.h"

namespace {

constexpr uint32_t kLength = 65536;
constexpr int kQemuPasses = 400;
constexpr uint32_t kTable = 0x80600000;
constexpr uint32_t kData = 0x80610000;
constexpr uint32_t kStackTop = 0x807FFF00;
constexpr size_t kMemorySize = 8u << 20;

struct LiveKernel {
    uint8_t* rdram = nullptr;
    N64Kalvo::NativeCodeBlock block;
    N64Kalvo::LiveFunction update = nullptr;
    size_t mipsInstructions = 0;
    std::string error;
};

// Console memory (KSEG0 addresses at their offsets) with the image placed and
// the kernel translated by one live generator; `cached` keeps the most used
// general registers in host registers (as translateFunctionLive plans them),
// otherwise every register lives in the context's slots.
LiveKernel makeLiveKernel(bool cached) {
    {
        LiveKernel k;
        void* memory = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            k.error = "no memory";
            return k;
        }
        k.rdram = static_cast<uint8_t*>(memory);
        fh_test::MipsElfImage elf;
        if (!fh_test::read_mips_elf(FH_CRC32_IMAGE, elf, k.error)) return k;
        for (const fh_test::MipsElfSegment& segment : elf.segments) {
            for (uint32_t i = 0; i < segment.fileSize; ++i) {
                kalvo::write_u8(k.rdram, segment.vram + i, elf.image[segment.imageOffset + i]);
            }
        }
        const N64Kalvo::TranslationContext context = fh_test::context_at_link_address(elf);
        static uint32_t sections[8] = {};
        N64Kalvo::LiveSetup setup;
        setup.getFunction = &kalvo::get_function;
        setup.localSectionAddresses = sections;
        setup.referenceSectionAddresses = sections;
        N64Kalvo::LiveGenerator generator(context.functions.size(), setup);
        size_t updateIndex = context.functions.size();
        for (size_t i = 0; i < context.functions.size(); ++i) {
            std::ostringstream text;
            const bool translated = cached ? N64Kalvo::translateFunctionLive(generator, context, i, text, {}, true)
                                           : N64Kalvo::translateFunction(generator, context, i, text, {}, true);
            if (!translated) {
                k.error = "translation failed: " + context.functions[i].name;
                return k;
            }
            if (context.functions[i].name == "crc32_update") {
                updateIndex = i;
                k.mipsInstructions = context.functions[i].words.size();
            }
        }
        generator.finalize(k.block);
        if (!k.block.good || updateIndex == context.functions.size()) {
            k.error = "no code block";
            return k;
        }
        k.update = k.block.functionEntries[updateIndex];
        // The table and the data through the native kernel: the same bytes the MIPS code would write.
        uint32_t table[256];
        crc32_table(table);
        for (uint32_t i = 0; i < 256; ++i) kalvo::write_u32(k.rdram, kTable + 4 * i, table[i]);
        std::vector<uint8_t> data(kLength);
        crc32_fill(data.data(), kLength, 1);
        for (uint32_t i = 0; i < kLength; ++i) kalvo::write_u8(k.rdram, kData + i, data[i]);
        return k;
    }
}

LiveKernel& liveKernel(bool cached) {
    static LiveKernel withCache = makeLiveKernel(true);
    static LiveKernel withoutCache = makeLiveKernel(false);
    return cached ? withCache : withoutCache;
}

uint32_t livePass(LiveKernel& k, uint32_t crc) {
    kalvo_context ctx{};
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + 260);
    ctx.r29 = static_cast<uint64_t>(static_cast<int32_t>(kStackTop));
    ctx.r4 = static_cast<uint64_t>(static_cast<int32_t>(crc));
    ctx.r5 = static_cast<uint64_t>(static_cast<int32_t>(kData));
    ctx.r6 = kLength;
    ctx.r7 = static_cast<uint64_t>(static_cast<int32_t>(kTable));
    k.update(k.rdram, &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

const std::vector<uint8_t>& nativeData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kLength);
        crc32_fill(d.data(), kLength, 1);
        return d;
    }();
    return data;
}

const uint32_t* nativeTable() {
    static uint32_t table[256];
    static const bool built = (crc32_table(table), true);
    (void)built;
    return table;
}

// What `passes` checksums give, natively.
uint32_t expectedChecksum(int passes) {
    uint32_t crc = 0;
    for (int i = 0; i < passes; ++i) crc = crc32_update(crc, nativeData().data(), kLength, nativeTable());
    return crc;
}

void BM_CrcLive(benchmark::State& state) {
    LiveKernel& k = liveKernel(state.range(0) != 0);
    if (!k.error.empty()) {
        state.SkipWithError(k.error.c_str());
        return;
    }
    if (livePass(k, 0) != expectedChecksum(1)) {
        state.SkipWithError("the live checksum differs from the native one");
        return;
    }
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = livePass(k, crc);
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
        crc = crc32_update(crc, nativeData().data(), kLength, nativeTable());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(BM_CrcNative)->Unit(benchmark::kMicrosecond);

// Wall time of one run of a reference program and what it printed.
double runProgram(const char* program, std::string& output) {
    const std::string command = std::string(FH_QEMU_MIPS) + " " + program;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[64] = {};
    output.clear();
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    const int status = pclose(pipe);
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

// One pass's share of a qemu run of kQemuPasses passes, less the start-up.
void BM_CrcQemu(benchmark::State& state) {
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%08x\n", expectedChecksum(kQemuPasses));
    for (auto _ : state) {
        std::string output;
        const double empty = runProgram(FH_CRC32_PROGRAM_EMPTY, output);
        const double full = runProgram(FH_CRC32_PROGRAM, output);
        if (empty < 0 || full < 0 || output != expected) {
            state.SkipWithError("the reference program failed or printed another checksum");
            return;
        }
        state.SetIterationTime((full - empty) / kQemuPasses);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
}
BENCHMARK(BM_CrcQemu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

}  // namespace
