/*
 * Builds the draws that exercise the raster shaders, one renderer feature per named case. A common
 * textured quad supplies vertices, two texture tiles and colours, and small functions then change
 * its shader key and parameters. The quad carries no combiner, so whoever edits it has to set one
 * unless the mode does without. The packing helpers at the top turn readable combiner and blender
 * inputs into the bit fields of the key. The case table is built once and shared by reference.
 */
#include "raster_key_cases.h"

#include <utility>

namespace Vesmer::rasterkeys {

// Packs two cycles into the two combiner words, the colour inputs in fields of three to five bits
// and the alpha inputs in three. Nothing is masked, so an input too wide for its field would spill
// into its neighbour.
void setCombiner(ShaderDescription &key, const Cycle &c0, const Cycle &c1) {
    key.ccL = 0xFC000000u | (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    key.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) |
        (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// Both halves get the same inputs, so a one-cycle draw finds them whichever half is read.
void setOneCycleCombiner(ShaderDescription &key, const Cycle &c) {
    setCombiner(key, c, c);
}

// Each input takes two bits, with the cycles interleaved pair by pair from the top. (3, 2, 0, 0)
// with a second cycle of zeros gives 3 << 30 | 2 << 26 = 0xC8000000. The low 16 bits stay clear
// for the other mode bits that callers add.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1,
    uint32_t b1) {
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

namespace {

// An 8x8 texture whose texels all differ.
RasterDrawTexture patternTexture(uint32_t seed) {
    RasterDrawTexture texture;
    texture.width = 8;
    texture.height = 8;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Red follows x and green follows y, which alone makes the texels differ; seed 0 at x
            // = 1, y = 0 gives 32, 0, 29, 238. The remainder keeps alpha in range: seed 3 at x = y
            // = 7 reaches 262, which wraps to 6 and gives 249.
            texture.texels.push_back(
                rgba8((x * 32 + seed * 16) & 0xFF, (y * 32 + seed * 48) & 0xFF, ((x ^ y) * 29 + seed) & 0xFF,
                    255 - ((x + y) * 17 + seed * 8) % 256));
        }
    }
    return texture;
}

// Tile `index` reading texture `index` (8 by 8 texels) from gTextures.
void addTextureTile(RasterDraw &draw, uint32_t textureIndex) {
    RDPTile rdp;
    // The last texel's index in quarter texels: 7 * 4 = 28.
    rdp.lrs = 7 * 4.0f;
    rdp.lrt = 7 * 4.0f;
    rdp.masks = 8;
    rdp.maskt = 8;
    GPUTile gpu;
    gpu.textureIndex = textureIndex;
    gpu.textureDimensions[0] = 8;
    gpu.textureDimensions[1] = 8;
    gpu.textureDimensions[2] = 1;
    // The two lists run in parallel, and one index names the same tile in both, so they must grow
    // together.
    draw.rdpTiles.push_back(rdp);
    draw.gpuTiles.push_back(gpu);
}

} // namespace

RasterDraw texturedDraw() {
    RasterDraw draw;
    const float colors[4][4] = {{1.0f, 0.2f, 0.4f, 1.0f}, {0.2f, 1.0f, 0.6f, 0.8f}, {0.4f, 0.6f, 1.0f, 0.6f},
        {0.8f, 0.8f, 0.2f, 0.4f}};
    // Without the perspective bit the coordinates are halved, so 16 comes to 8 texels, just one
    // tile across.
    const float uvs[4][2] = {{0.0f, 0.0f}, {16.0f, 0.0f}, {0.0f, 16.0f}, {16.0f, 16.0f}};
    addRasterQuad(draw, 0, 0, Size, Size, 0.5f, colors, uvs);
    draw.textures.push_back(patternTexture(0));
    draw.textures.push_back(patternTexture(3));
    addTextureTile(draw, 0);
    addTextureTile(draw, 1);
    draw.key.flags = FlagSmooth | FlagTexel0 | FlagUpscale;
    draw.rdp.primColor[0] = unorm(200);
    draw.rdp.primColor[1] = unorm(100);
    draw.rdp.primColor[2] = unorm(50);
    draw.rdp.primColor[3] = unorm(128);
    draw.rdp.envColor[0] = unorm(20);
    draw.rdp.envColor[1] = unorm(40);
    draw.rdp.envColor[2] = unorm(60);
    draw.rdp.envColor[3] = unorm(80);
    // Read by the combiners that multiply by K5, as in the dither and coverage cases.
    draw.rdp.convertK[5] = 255;
    return draw;
}

namespace {

// A CI4 8x8 texture in the texture-memory image with a 16-entry palette, in `tlut`'s format.
void addTMEMTile(RasterDraw &draw, uint32_t tlut) {
    draw.tmem.assign(4096, 0);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x += 2) {
            const uint32_t hi = (x + y) & 15, lo = (x * 3 + y * 5) & 15;
            uint32_t byte = y * 4 + x / 2;
            if (y & 1) {
                byte ^= 4; // odd rows swap the halves of each 64-bit word
            }
            draw.tmem[byte] = uint8_t((hi << 4) | lo);
        }
    }
    for (uint32_t i = 0; i < 16; i++) {
        // 0x8000 entries are 5-5-5-1 colours, the others intensity over alpha. Entry 1 is 0x178F
        // in the first form (red 2, green 30, blue 7, alpha 1) and 0x18F3 in the second (24, 243).
        const uint32_t entry = tlut == 0x8000 ? ((i * 2) << 11) | ((31 - i) << 6) | ((i * 7 % 32) << 1) | (i & 1)
                                              : ((i * 16 + 8) << 8) | (255 - i * 12);
        // The palette starts at the upper half of texture memory, one entry every eight bytes,
        // high byte first.
        draw.tmem[2048 + i * 8] = uint8_t(entry >> 8);
        draw.tmem[2048 + i * 8 + 1] = uint8_t(entry);
    }
    RDPTile rdp;
    rdp.fmt = 2; // CI
    rdp.siz = 0; // 4-bit
    rdp.stride = 4;
    rdp.lrs = 7 * 4.0f;
    rdp.lrt = 7 * 4.0f;
    rdp.masks = 8;
    rdp.maskt = 8;
    GPUTile gpu;
    gpu.flags = GPUTile::TMEMImage;
    gpu.textureDimensions[0] = 8;
    gpu.textureDimensions[1] = 8;
    gpu.textureDimensions[2] = 1;
    // Replaces the tiles the draw had instead of adding to them, so only one tile is left and the
    // combiner should read texel 0 alone.
    draw.rdpTiles.assign(1, rdp);
    draw.gpuTiles.assign(1, gpu);
    draw.key.omH |= tlut;
    draw.key.flags |= 1u << 8;
}

// Two texels from two tiles chosen by the level of detail, mixed by its fraction.
void twoTileLevelOfDetail(RasterDraw &d) {
    d.key.omH |= TwoCycle | (1u << 16) | (1u << 19);
    d.key.flags |= FlagTexel1 | (1u << 28);
    // First cycle: (Texel1 - Texel0) * LodFraction + Texel0, so texels 0.2 and 0.6 at fraction 0.5
    // give 0.4. The second cycle multiplies that by the shade.
    setCombiner(d.key, {Texel1, Texel0, LodFraction, Texel0, 2, 1, 0, 1},
        {Combined, ZeroAB, Shade, ZeroD, Combined, AZero, 4, AZero});
    // Texture coordinates step 1.5 texels per pixel.
    for (RasterVertex &v : d.vertices) {
        v.uv[0] = v.position[0] * 1.5f;
        v.uv[1] = v.position[1] * 1.5f;
    }
}

} // namespace

RasterDraw fourSampleDecalDraw() {
    RasterDraw draw = texturedDraw();
    setOneCycleCombiner(draw.key, {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, 4, AZero});
    draw.key.omL = 3u << 10; // decal depth
    draw.key.flags |= 2u << 30;
    draw.backgroundDepth = 0.5f;
    for (RasterVertex &v : draw.vertices) {
        // Depth is 0.49 at x = 0, meets the background's 0.5 at half of Size and ends at 0.51, so
        // decal pixels are kept only around the middle.
        v.position[2] = 0.49f + 0.02f * v.position[0] / Size;
    }
    // Moved after the loop, so this vertex keeps the depth of its old x. At 3.3 it lies off the
    // pixel grid, and its edges cut through pixels.
    draw.vertices[2].position[0] = 3.3f;
    return draw;
}

const std::vector<RasterKeyCase> &rasterKeyCases() {
    // Static storage lets the lambdas below use it without a capture.
    static constexpr Cycle texelTimesShade = {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, Shade, AZero};
    static const std::vector<RasterKeyCase> cases = {
        {"one-cycle texel times shade", [](RasterDraw &d) { setOneCycleCombiner(d.key, texelTimesShade); }},
        {"two-cycle texel swap and wrap",
            [](RasterDraw &d) {
                d.key.omH |= TwoCycle;
                d.key.flags |= FlagTexel1 | (1u << 13); // texel 1 mirrors in S
                // The second cycle computes Texel0 * Combined + Combined, which can pass 1: 0.5 *
                // 0.8 + 0.8 = 1.2.
                setCombiner(d.key, {Texel1, Texel0, Shade, Texel0, 1, AZero, 4, 2},
                    {Texel0, ZeroAB, Combined, Combined, Combined, 2, 1, AZero});
            }},
        {"force-blend fog",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                // Blends fog colour times shade alpha with the pixel times the rest: at alpha 0.6,
                // fog red 10 over pixel red 110 gives 6 + 44 = 50.
                d.key.omL = ForceBlend | blender(3, 2, 0, 0);
                d.rdp.fogColor[0] = unorm(10);
                d.rdp.fogColor[1] = unorm(200);
                d.rdp.fogColor[2] = unorm(90);
            }},
        {"transparency over a known target",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                // Pixel times its alpha plus the target times the rest, so the clear colour below
                // decides the result: a green of 0 at alpha 0.5 over 140 gives 70.
                d.key.omL = ForceBlend | blender(0, 0, 1, 0);
                d.clearColor = rgba8(30, 140, 250, 255);
            }},
        {"threshold alpha compare",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, {Texel0, ZeroAB, Shade, ZeroD, AZero, AZero, AZero, 1});
                d.key.omL = 1;
                // Alpha comes from texel 0 alone, which is 255 - 17 * (x + y) in the first
                // texture. The sum 7 gives 136 and passes, 8 gives 119 and fails, so both outcomes
                // appear.
                d.rdp.blendColor[3] = 0.5f;
            }},
        {"dither alpha compare",
            [](RasterDraw &d) {
                // Alpha is the shade's, which runs from 1 to 0.4 between the corners, so the
                // dither meets a range of values.
                setOneCycleCombiner(d.key, {Shade, ZeroAB, K5, ZeroD, AZero, AZero, AZero, 4});
                d.key.omL = 3;
                d.instanceIndex = 3;
                d.frame.frameCount = 77;
            }},
        {"coverage discard",
            [](RasterDraw &d) {
                // Alpha is shade times texel, so it falls low where both do: 0.4 * 17 / 255 is
                // about 0.027.
                setOneCycleCombiner(d.key, {Texel0, ZeroAB, K5, ZeroD, 4, AZero, 1, AZero});
                d.key.omL = 1u << 12; // coverage times alpha
            }},
        {"decal depth",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omL = 3u << 10;
                d.backgroundDepth = 0.5f;
                // Depth from 0.49 on the left to 0.51 on the right: the middle lies on the background.
                for (RasterVertex &v : d.vertices) {
                    v.position[2] = 0.49f + 0.02f * v.position[0] / Size;
                }
            }},
        {"decal depth at the primitive's depth",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omL = (3u << 10) | (1u << 2); // decal depth, the primitive's depth and delta
                d.backgroundDepth = 0.5f;
                // Off the background by less than the delta alone, which keeps every pixel.
                d.rdp.primDepth[0] = 0.502f;
                // The distance is 0.502 - 0.5 = 0.002, half of this delta.
                d.rdp.primDepth[1] = 0.004f;
            }},
        {"copy mode", [](RasterDraw &d) {
             // No combiner is set, because copy mode passes texels straight through; the blender
             // bits are there although that mode does not blend.
             d.key.omH |= CopyMode;
             d.key.omL = ForceBlend | blender(0, 0, 1, 0) | (1u << 4) | (1u << 5);
         }},
        {"TLUT 0x8000 from texture memory",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                addTMEMTile(d, 0x8000);
            }},
        {"TLUT 0xC000 from texture memory",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                addTMEMTile(d, 0xC000);
            }},
        {"mirror and clamp masks",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= (1u << 9) | (2u << 11); // S mirrors, T clamps
                // S turns back every 4 texels (0 1 2 3 3 2 1 0), while T holds at texel 5 from the
                // next line on.
                d.rdpTiles[0].masks = 4;
                d.rdpTiles[0].lrt = 5 * 4.0f;
                d.key.omH |= 1u << 19; // perspective: coordinates are not halved, so they pass the tile
            }},
        {"three-point filter",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omH |= 2u << 12;
            }},
        {"bilinear filter",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= 1u << 4;
            }},
        {"average filter",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omH |= 3u << 12;
                d.halfPixelOffset[0] = 1.0f / Size; // samples between texels
            }},
        {"two-tile level of detail", twoTileLevelOfDetail},
        {"sharpened level of detail with a minimum",
            [](RasterDraw &d) {
                twoTileLevelOfDetail(d);
                d.key.omH |= 1u << 17; // sharpen
                // 1.5 texels per pixel, raised to the minimum of 3: both texels read the second tile.
                d.rdp.primLOD[1] = 3.0f;
            }},
        {"flat shading",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                // The base draw sets this flag and gives each corner its own colour, so dropping
                // it visibly changes the shade.
                d.key.flags &= ~FlagSmooth;
            }},
        {"culling",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= 1u << 2;
                // The second triangle turned round: one of the two faces the other way.
                std::swap(d.vertices[4], d.vertices[5]);
            }},
        {"highlight",
            [](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.highlightColor = 0xFF208080u;
            }},
    };
    return cases;
}

} // namespace Vesmer::rasterkeys
