// The per-draw cost of keying a texture: the current TMEM hash of a 64x32 16-bit RGBA tile
// (4096 bytes in one span) against XXH3-64 of the same bytes alone. The goal is at most 1.2
// times the plain hash.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <xxhash.h>

#include "display_list/rdp_records.h"
#include "textures/tmem_hash.h"

namespace {

using namespace Vesmer;

std::array<uint8_t, 4096> tmemImage() {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 31 + 7);
    }
    return tmem;
}

void BM_TMEMHashRGBA16Tile(benchmark::State &state) {
    const auto tmem = tmemImage();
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

void BM_XXH3Of4096Bytes(benchmark::State &state) {
    const auto tmem = tmemImage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), tmem.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_XXH3Of4096Bytes);

} // namespace
