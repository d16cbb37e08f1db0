// The interface every raster shader shares: the push constants, the per-frame, per-framebuffer
// and per-draw records (byte for byte as renderer/shaders/shader_interfaces.h lays them out, so
// the buffers use the scalar layout), their bindings, and where a draw's RenderParams come from.
//
// Defines chosen by the build:
//   SPECIALIZED  RenderParams are the specialisation constants rpOtherModeL (0), rpOtherModeH (1),
//                rpColorCombinerL (2), rpColorCombinerH (3) and rpFlagsValue (4); the vertex stage
//                (RASTER_VERTEX) declares only 0, 1 and 4. Without it RenderParams are read per
//                draw from DynamicRenderParams (the ubershader).
//   GENERAL      the pixel stage of the ubershader's general variants: the ubershader's, with the
//                other-mode words and flags as the constants 0, 1 and 4; the combiner words are
//                read per draw.
//   COARSE       the pixel stage of the ubershader's coarse variants: the ubershader's, with the
//                cycle type, which texels the draw samples and whether it is plain as the
//                constants 6, 7 and 8; every other word is read per draw.
//   RASTER_VERTEX, RASTER_PIXEL  the stage being built.
#ifndef RASTER_INTERFACE_GLSL
#define RASTER_INTERFACE_GLSL

#extension GL_EXT_scalar_block_layout : require

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor; // RGBA8, red in the top byte
};

struct RDPParams {
    vec4 primColor;
    vec2 primLOD;   // x: primitive LOD fraction, y: minimum level of detail
    vec2 primDepth; // x: depth, y: delta depth
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    vec3 keyCenter;
    vec3 keyScale;
    int convertK[6];
};

struct RDPTile {
    int fmt;
    int siz;
    int stride;  // TMEM bytes per row
    int address; // TMEM byte address
    int palette;
    int masks;   // wrap periods in texels, 0 for none
    int maskt;
    float shifts;
    float shiftt;
    float uls;   // tile bounds in quarter texels
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

struct GPUTile {
    vec2 ulScale;
    vec2 tcScale;
    uvec2 texelShift;
    uvec2 texelMask;
    uint textureIndex;
    vec3 textureDimensions; // width, height, mip level count
    uint flags;
};

// The draw's RenderIndices fields follow renderIndex: the specialised stages take them from here.
// A CPU driver knows a push constant is the same for every pixel of the draw, so the records they
// index are fetched once per block of pixels; an index loaded from the RenderIndices buffer is a
// per-pixel value to it, and every record it reaches is fetched pixel by pixel.
layout(push_constant, scalar) uniform RasterParams {
    uint renderIndex;
    vec2 halfPixelOffset;
    uint pushedInstanceIndex;
    uint pushedRdpTileIndex;
    uint pushedRdpTileCount;
    uint pushedHighlightColor;
};

layout(set = 0, binding = 1) uniform FrParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

layout(set = 0, binding = 2, scalar) readonly buffer RDPParamsBuffer {
    RDPParams instanceRDPParams[];
};

layout(set = 0, binding = 3, scalar) readonly buffer RDPTilesBuffer {
    RDPTile RDPTiles[];
};

layout(set = 0, binding = 4, scalar) readonly buffer GPUTilesBuffer {
    GPUTile GPUTiles[];
};

layout(set = 0, binding = 5, scalar) readonly buffer RenderIndicesBuffer {
    RenderIndices instanceRenderIndices[];
};

#ifndef SPECIALIZED
layout(set = 0, binding = 6, scalar) readonly buffer RenderParamsBuffer {
    RenderParams DynamicRenderParams[];
};
#endif

layout(set = 3, binding = 0) uniform FbParams {
    vec2 resolution;      // target size in pixels
    vec2 resolutionScale; // output pixels per native pixel
    float horizontalMisalignment;
};

#if defined(SPECIALIZED) || defined(GENERAL)
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
#endif
#ifdef COARSE
// What a coarse variant knows of every key it draws: the cycle type (CYCLE_*), which texels the
// keys sample (COARSE_TEXELS_*), and whether they are plain (1: neither alpha compare, nor decal
// depth, nor coverage times alpha, nor force blend, nor a blend approximation, and depth clipped,
// with a pipeline that culls and clips as the key's own; 0: as each draw's other modes and flags
// say).
layout(constant_id = 6) const uint rpCoarseCycleType = 0u;
layout(constant_id = 7) const uint rpCoarseTexels = 2u;
layout(constant_id = 8) const uint rpCoarsePlain = 0u;
#endif
#if defined(SPECIALIZED) && defined(RASTER_PIXEL)
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
#endif

// The draw's RenderParams. The specialised build copies its constants into an ordinary value, so
// that everything computed from them is an ordinary instruction on a constant, which the
// renderer's specializer folds, rather than a specialisation-constant operation, which it cannot.
// A general variant's pixel stage (GENERAL) has the other-mode words and flags as constants and
// leaves the combiner words 0 for its caller to fill in.
RenderParams loadRenderParams(uint instanceIndex) {
    RenderParams rp;
#if defined(SPECIALIZED) || defined(GENERAL)
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
#if defined(SPECIALIZED) && defined(RASTER_PIXEL)
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
#else
    rp.ccL = 0u;
    rp.ccH = 0u;
#endif
#else
    rp = DynamicRenderParams[instanceIndex];
#endif
    return rp;
}

// The draw's RenderIndices: the specialised stages read the pushed copy (faceIndicesStart, which
// neither stage reads, is not pushed).
RenderIndices drawRenderIndices() {
#ifdef SPECIALIZED
    return RenderIndices(pushedInstanceIndex, 0u, pushedRdpTileIndex, pushedRdpTileCount, pushedHighlightColor);
#else
    return instanceRenderIndices[renderIndex];
#endif
}

// In the ubershader, the draw's RenderIndices, RDPParams and RenderParams reach the pixel stage
// as flat values the vertex stage loads. Read in the pixel stage, the RDPParams and RenderParams
// loads take their index from another buffer, and a CPU driver cannot tell that it is the same
// for every pixel of the draw: it then fetches every field pixel by pixel and branches on every
// RenderParams word pixel by pixel. A flat value is passed bit for bit, so every pixel computes
// what it computed from the buffers. The specialised modules' RenderParams are constants; their
// RDPParams travel as flat values too (see below). Locations 0-2 are the texture coordinates and
// colours.
//
// The combiner's inputs come picked: for each pass and each of its four slots a, b, c and d, the
// colour (rgb) and alpha input the slot's selectors pick among the draw's own values (primitive,
// environment, key, conversion and LOD constants, one, zero, and the texels, combined colour,
// LOD fraction and noise where the draw gives them no pixel values). The pixel stage then
// chooses only among the inputs that differ from pixel to pixel; a CPU driver runs every case of
// a choice for every pixel, and the draw's own values make up most of the cases.
#ifdef RASTER_VERTEX
#define RASTER_DRAW_VARYING out
#else
#define RASTER_DRAW_VARYING in
#endif
#ifndef SPECIALIZED
// Slots a, b, c, d of the first pass, then of the second (the one one-cycle mode runs).
layout(location = 3) flat RASTER_DRAW_VARYING vec4 drawCombinerInputs[8];
layout(location = 11) flat RASTER_DRAW_VARYING vec4 drawFogColor;
layout(location = 12) flat RASTER_DRAW_VARYING vec4 drawBlendColor;
layout(location = 13) flat RASTER_DRAW_VARYING vec2 drawMinLODDeltaDepth;
layout(location = 14) flat RASTER_DRAW_VARYING uvec4 drawRenderParams;
layout(location = 15) flat RASTER_DRAW_VARYING uint drawRenderFlags;
// instanceIndex, rdpTileIndex, rdpTileCount, highlightColor.
layout(location = 16) flat RASTER_DRAW_VARYING uvec4 drawIndices;
#endif

// In the specialised modules, the draw's RDPParams reach the pixel stage the same way: the vertex
// stage loads them by the pushed instance index and hands them on as flat values. Loaded in the
// pixel stage, each field a key reads is a buffer load with its bounds check for every block of
// pixels; a flat value costs the CPU driver one copy per triangle and is passed bit for bit, so
// every pixel computes what it computed from the buffer. Only the fields the key's pixel stage
// reads survive its specialisation, and the driver sets up only the inputs a pixel stage reads.
#ifdef SPECIALIZED
layout(location = 3) flat RASTER_DRAW_VARYING vec4 drawPrimColor;
layout(location = 4) flat RASTER_DRAW_VARYING vec4 drawEnvColor;
layout(location = 5) flat RASTER_DRAW_VARYING vec4 drawFogColor;
layout(location = 6) flat RASTER_DRAW_VARYING vec4 drawBlendColor;
layout(location = 7) flat RASTER_DRAW_VARYING vec3 drawKeyCenter;
layout(location = 8) flat RASTER_DRAW_VARYING vec3 drawKeyScale;
// The primitive LOD fraction, the minimum level of detail, and the delta depth.
layout(location = 9) flat RASTER_DRAW_VARYING vec3 drawLODDeltaDepth;
// The conversion values K4 and K5, the only ones the pixel stage reads.
layout(location = 10) flat RASTER_DRAW_VARYING ivec2 drawConvertK45;
#endif

#if defined(SPECIALIZED) && defined(RASTER_PIXEL)
// 1: the pixel stage shows the draw's highlight; 0: it has none to show (a pipeline for the
// framebuffer pairs the frame debugger highlights nothing in).
layout(constant_id = 5) const uint rpHighlight = 1u;
#endif

// Render flags.
const uint FLAG_RECTANGLE = 1u << 0;
const uint FLAG_NO_DEPTH_CLIP = 1u << 1;
const uint FLAG_CULLING = 1u << 2;
const uint FLAG_SMOOTH_SHADING = 1u << 3;
const uint FLAG_LINEAR_FILTERING = 1u << 4;
const uint FLAG_PER_TILE_SAMPLING = 1u << 7;
const uint FLAG_TMEM_SAMPLING = 1u << 8;
const uint FLAG_TEXEL0 = 1u << 17;
const uint FLAG_TEXEL1 = 1u << 18;
const uint FLAG_UPSCALE = 1u << 27;
const uint FLAG_OUTPUT_LOD = 1u << 28;
const uint FLAG_HIGH_PRECISION = 1u << 29;

// Cycle types (other mode high, bits 20-21).
const uint CYCLE_ONE = 0u;
const uint CYCLE_TWO = 1u;
const uint CYCLE_COPY = 2u;
const uint CYCLE_FILL = 3u;

// Bits `first` and up of `word`, `width` of them. Shifts and masks rather than bitfieldExtract:
// the specializer evaluates the first and not the second.
uint bitsOf(uint word, uint first, uint width) {
    return (word >> first) & ((1u << width) - 1u);
}

bool bitOf(uint word, uint bit) {
    return ((word >> bit) & 1u) != 0u;
}

// Which texels the keys of a coarse variant sample: none, texel 0 alone, or as each draw's flags
// say (texel 1, with or without texel 0).
const uint COARSE_TEXELS_NONE = 0u;
const uint COARSE_TEXELS_FIRST = 1u;
const uint COARSE_TEXELS_PER_DRAW = 2u;

// In a coarse variant the constant goes through a variable, so that what is computed from it is
// an ordinary instruction, which the renderer's specializer folds.
uint cycleTypeOf(RenderParams rp) {
#ifdef COARSE
    uint known = rpCoarseCycleType;
    return known;
#else
    return bitsOf(rp.omH, 20u, 2u);
#endif
}

// Whether a coarse variant knows that the draw neither compares alpha, nor tests decal depth,
// nor multiplies coverage by alpha, nor forces the blender (other mode low bits 0-1, 10-11, 12
// and 14), nor approximates the blend (flags bits 5-6), and that its pipeline culls and clips
// depth: such a pixel stage never discards.
bool knownPlain() {
#ifdef COARSE
    uint known = rpCoarsePlain;
    return known != 0u;
#else
    return false;
#endif
}

// Whether the draw samples texel `t` (0 or 1).
bool samplesTexel(RenderParams rp, uint t) {
#ifdef COARSE
    uint known = rpCoarseTexels;
    if (known == COARSE_TEXELS_NONE) {
        return false;
    }
    if (known == COARSE_TEXELS_FIRST) {
        return t == 0u;
    }
#endif
    return (rp.flags & (t == 0u ? FLAG_TEXEL0 : FLAG_TEXEL1)) != 0u;
}

#endif
