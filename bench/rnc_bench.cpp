// The two RNC decoders on 4 MiB of data shaped like the game's resources,
// unpacked inside console memory as the resource cache does it, beside a plain
// copy of the same size in the same run. Bytes per second count unpacked bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kalvo/memory.h"
#include "kernel/kernel.h"
#include "support/rnc_packer.h"

namespace {

constexpr uint32_t size = 4 * 1024 * 1024;
constexpr uint32_t packed_at = 0x81000000;
constexpr uint32_t output_at = 0x81800000;

struct Prepared {
    uint8_t* rdram = nullptr;
    uint32_t packed[3] = {};  // by method; the header lies at packed_at + 16 MiB * method

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        std::vector<uint8_t> data = fh_test::game_like_data(size, 2026);
        for (int method : {1, 2}) {
            std::vector<uint8_t> stream = fh_test::rnc_pack(data, {method, 0x3000, true, -1});
            const uint32_t at = header(method);
            for (size_t i = 0; i < stream.size(); ++i) kalvo::write_u8(rdram, at + static_cast<uint32_t>(i), stream[i]);
            packed[method] = static_cast<uint32_t>(stream.size() - 18);
        }
    }
    static uint32_t header(int method) { return packed_at + 0x1000000u * static_cast<uint32_t>(method); }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void unpack(benchmark::State& state, int method) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    kalvo_context ctx{};
    const uint32_t header = Prepared::header(method);
    for (auto _ : state) {
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(method == 1 ? header + 18 : header)));
        ctx.r5 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(output_at)));
        ctx.r6 = p.packed[method];
        ctx.r7 = size;
        (method == 1 ? game::rnc_unpack_m1 : game::rnc_unpack_m2)(p.rdram, &ctx);
        if (ctx.r2 != 1) state.SkipWithError("the stream did not decode");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["ratio"] = static_cast<double>(p.packed[method]) / size;
}

void BM_RncMethod1(benchmark::State& state) { unpack(state, 1); }
void BM_RncMethod2(benchmark::State& state) { unpack(state, 2); }

// The same number of bytes copied within console memory by memcpy.
void BM_Memcpy4MiB(benchmark::State& state) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    uint8_t* from = kalvo::host_address(p.rdram, Prepared::header(1));
    uint8_t* to = kalvo::host_address(p.rdram, output_at);
    for (auto _ : state) {
        std::memcpy(to, from, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_RncMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RncMethod2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
