#pragma once

#include <cstdint>

namespace Vesmer {

struct TileDescriptor;

// TMEM holds 4096 bytes; palettes and the blue-alpha halves of 32-bit RGBA texels live in its
// upper 2048.
constexpr uint32_t TMEMBytes = 4096;

// The hash version that new uploads, dumps and pack databases use. Versions 1 to 4 stay
// computable because packs made with them name their textures by those hashes.
constexpr uint32_t CurrentTMEMHashVersion = 5;

// The 64-bit key of a draw tile's texture: XXH3-64 (seed 0) over exactly the TMEM bytes the tile
// can sample, the palette entries it uses (version 5: only the entries its texels name) and the
// parameters that change how those bytes are read. Width and height count modulo 65536. Pure; reads
// only inside the 4096 bytes whatever the tile says.
uint64_t hashTMEMTile(const uint8_t *tmem, const TileDescriptor &tile, uint32_t width, uint32_t height,
    uint32_t tlut, uint32_t version);

// Whether long inputs may use the CPU's wider vector instructions (AVX2, where it has them; on by
// default) or only the build's baseline. The digests are the same either way; the switch is there
// to check that they are.
void allowTMEMHashWideVectors(bool allowed);

// Index of the lowest set bit; 64 for 0.
uint32_t countTrailingZeros(uint64_t value);

} // namespace Vesmer
