// The interface every Direct3D 12 raster shader shares: the root constants, the per-frame,
// per-framebuffer and per-draw records (byte for byte as renderer/shaders/shader_interfaces.h lays
// them out), their registers and the render flags. Register = binding, space = descriptor set,
// as the pipeline layouts place them; the vk attributes let the same text build for SPIR-V.
//
// The buffer records hold only 4-byte members (three-element vectors as arrays): structured
// buffers pack them tightly on Direct3D 12, and a SPIR-V build of this text lays them out alike.
#ifndef RASTER_INTERFACE_HLSL
#define RASTER_INTERFACE_HLSL

#include "render_params.hlsl"

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor; // RGBA8, red in the top byte
};

struct RDPParams {
    float4 primColor;
    float2 primLOD;   // x: primitive LOD fraction, y: minimum level of detail
    float2 primDepth; // x: depth, y: delta depth
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float keyCenter[3];
    float keyScale[3];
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

struct GPUTileRecord {
    float ulScale[2];
    float tcScale[2];
    uint texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3]; // width, height, mip level count
    uint flags;
};

// A GPU tile as the sampling code reads it.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint textureIndex;
    float3 textureDimensions;
    uint flags;
};

// Root constants; push constants in a SPIR-V build, where they take no register.
#if defined(__spirv__) || defined(VULKAN)
[[vk::push_constant]] cbuffer RasterParams {
#else
cbuffer RasterParams : register(b0, space0) {
#endif
    uint renderIndex;
    // Two scalars, so that every packing rule puts them at bytes 4 and 8 of the 12.
    float halfPixelOffsetX;
    float halfPixelOffsetY;
};

cbuffer FrParams : register(b1, space0) {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

StructuredBuffer<RDPParams> instanceRDPParams : register(t2, space0);
StructuredBuffer<RDPTile> RDPTiles : register(t3, space0);
StructuredBuffer<GPUTileRecord> GPUTiles : register(t4, space0);
StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0);

cbuffer FbParams : register(b0, space3) {
    float2 resolution;      // target size in pixels
    float2 resolutionScale; // output pixels per native pixel
    float horizontalMisalignment;
};

GPUTile loadGPUTile(uint index) {
    const GPUTileRecord record = GPUTiles[index];
    GPUTile tile;
    tile.ulScale = float2(record.ulScale[0], record.ulScale[1]);
    tile.tcScale = float2(record.tcScale[0], record.tcScale[1]);
    tile.texelShift = uint2(record.texelShift[0], record.texelShift[1]);
    tile.texelMask = uint2(record.texelMask[0], record.texelMask[1]);
    tile.textureIndex = record.textureIndex;
    tile.textureDimensions =
        float3(record.textureDimensions[0], record.textureDimensions[1], record.textureDimensions[2]);
    tile.flags = record.flags;
    return tile;
}

// Render flags.
static const uint FLAG_RECTANGLE = 1u << 0;
static const uint FLAG_NO_DEPTH_CLIP = 1u << 1;
static const uint FLAG_CULLING = 1u << 2;
static const uint FLAG_SMOOTH_SHADING = 1u << 3;
static const uint FLAG_LINEAR_FILTERING = 1u << 4;
static const uint FLAG_PER_TILE_SAMPLING = 1u << 7;
static const uint FLAG_TMEM_SAMPLING = 1u << 8;
static const uint FLAG_TEXEL0 = 1u << 17;
static const uint FLAG_TEXEL1 = 1u << 18;
static const uint FLAG_UPSCALE = 1u << 27;
static const uint FLAG_OUTPUT_LOD = 1u << 28;
static const uint FLAG_HIGH_PRECISION = 1u << 29;

// Cycle types (other mode high, bits 20-21).
static const uint CYCLE_ONE = 0u;
static const uint CYCLE_TWO = 1u;
static const uint CYCLE_COPY = 2u;
static const uint CYCLE_FILL = 3u;

// Bits `first` and up of `word`, `width` of them.
uint bitsOf(uint word, uint first, uint width) {
    return (word >> first) & ((1u << width) - 1u);
}

bool bitOf(uint word, uint bit) {
    return ((word >> bit) & 1u) != 0u;
}

uint cycleTypeOf(RenderParams rp) {
    return bitsOf(rp.omH, 20u, 2u);
}

// GLSL's mod: x - y * floor(x / y), rounding the quotient down where fmod truncates it.
// Kept unfused, as the single modulo instruction it stands for.
float floorMod(float x, float y) {
    precise float r = x - y * floor(x / y);
    return r;
}

float2 floorMod(float2 x, float y) {
    precise float2 r = x - y * floor(x / y);
    return r;
}

float3 floorMod(float3 x, float y) {
    precise float3 r = x - y * floor(x / y);
    return r;
}

#endif
