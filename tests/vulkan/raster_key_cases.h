// The raster keys the pixel tests draw: a textured quad over a 16x16 target and a table of keys,
// each a change to that draw (combiner, blender, compare, depth, texture memory, filters, level of
// detail, shading, culling, highlight), with the helpers that build combiner and blender words.
#pragma once

#include "support/raster_draw_kit.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vesmer::rasterkeys {

constexpr uint32_t Size = 16;

// Combiner selectors of one cycle, colour a, b, c, d then alpha a, b, c, d.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// Colour selectors.
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, LodFraction = 13, K5 = 15,
                   ZeroAB = 8, ZeroC = 16, ZeroD = 7;
// Alpha selectors (a, b and d; c has no one).
constexpr uint32_t AZero = 7;

constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t CopyMode = 2u << 20;
constexpr uint32_t FlagSmooth = 1u << 3;
constexpr uint32_t FlagTexel0 = 1u << 17;
constexpr uint32_t FlagTexel1 = 1u << 18;
constexpr uint32_t FlagUpscale = 1u << 27;

void setCombiner(ShaderDescription &key, const Cycle &c0, const Cycle &c1);
// One-cycle mode reads the second cycle's selectors.
void setOneCycleCombiner(ShaderDescription &key, const Cycle &c);
// Blender selectors P, A, M, B of both cycles into the other mode's high half.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0,
    uint32_t m1 = 0, uint32_t b1 = 0);

inline float unorm(uint32_t byte) {
    return float(byte) / 255.0f;
}

// A textured quad over the whole target, shade colours differing per corner, texture coordinates
// 0 to 16 (8 texels once halved), two 8x8 textures on tiles 0 and 1.
RasterDraw texturedDraw();

// The textured quad with decal depth over a depth copy of 0.5 at four samples, its depth crossing
// the copy's, with a triangle edge through the pixels so that samples are partly covered.
RasterDraw fourSampleDecalDraw();

struct RasterKeyCase {
    const char *name;
    std::function<void(RasterDraw &)> make; // applied to texturedDraw()
};

const std::vector<RasterKeyCase> &rasterKeyCases();

} // namespace Vesmer::rasterkeys
