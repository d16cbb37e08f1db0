// The per-draw cost of keying a texture. One side: the current TMEM hash of a 64x32 16-bit
// RGBA tile, which walks the tile's rows (here one 4096-byte span), appends the 12 parameter
// bytes and digests the lot as XXH3-64. The other side: XXH3-64 of the same 4096 bytes alone,
// inlined into this program as the TMEM hash inlines it, with the library's AVX2 stripe
// functions where the CPU has them (checked once, as the hash checks it) and its baseline ones
// elsewhere. Both are compiled in the same build for the same instruction sets. The goal is at
// most 1.2 times the plain hash.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BENCH_XXH3_AVX2 1
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((__target__("avx2")))
#include <immintrin.h>
#else
#define BENCH_XXH3_AVX2 0
#endif
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "display_list/rdp_records.h"
#include "textures/tmem_hash.h"

namespace {

using namespace Vesmer;

// One TMEM image for both sides, on a cache line's boundary as the renderer's is, so that both
// read their stripes with the same alignment.
const std::array<uint8_t, 4096> &tmemImage() {
    alignas(64) static const std::array<uint8_t, 4096> tmem = [] {
        std::array<uint8_t, 4096> bytes{};
        for (uint32_t i = 0; i < bytes.size(); i++) {
            bytes[i] = uint8_t(i * 31 + 7);
        }
        return bytes;
    }();
    return tmem;
}

#if BENCH_XXH3_AVX2
XXH_TARGET_AVX2 uint64_t xxh3LongAVX2(const uint8_t *data, size_t size) {
    const uint64_t hash = XXH3_hashLong_64b_internal(data, size, XXH3_kSecret, sizeof(XXH3_kSecret),
        XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
    _mm256_zeroupper();
    return hash;
}
#endif

// XXH3-64 (seed 0), the long inputs through the AVX2 loop where the CPU has it.
[[gnu::noinline]] uint64_t xxh3Inlined(const uint8_t *data, size_t size) {
#if BENCH_XXH3_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && size > XXH3_MIDSIZE_MAX) {
        return xxh3LongAVX2(data, size);
    }
#endif
    return XXH3_64bits(data, size);
}

void BM_TMEMHashRGBA16Tile(benchmark::State &state) {
    const auto &tmem = tmemImage();
    TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 16;
    tile.tmem = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hashTMEMTile(tmem.data(), tile, 64, 32, 0, CurrentTMEMHashVersion));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_TMEMHashRGBA16Tile);

void BM_XXH3InlinedOf4096Bytes(benchmark::State &state) {
    const auto &tmem = tmemImage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(xxh3Inlined(tmem.data(), tmem.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_XXH3InlinedOf4096Bytes);

} // namespace
