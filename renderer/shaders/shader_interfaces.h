// The CPU side of the embedded shaders' interfaces: every push-constant block and every record
// the shaders read from buffers, laid out byte for byte as the shaders declare them. Code that
// fills push constants or uploads these records uses these types, and the asserts below keep
// them in step with the shaders' layouts (4-byte scalars, no padding; float3 members packed).
#pragma once

#include "common/draw_call.h"
#include "common/transform_math.h"
#include "shaders/shader_description.h"

#include <cstddef>
#include <cstdint>

namespace Vesmer {

// --- Push-constant blocks -----------------------------------------------------------------

struct BicubicCB {
    uint32_t InputResolution[2];
    uint32_t OutputResolution[2];
};

struct BoxFilterCB {
    int32_t Resolution[2];
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};

// Shared by the framebuffer decode, change and write passes. fmt and siz are the console's image
// format and pixel size (fmt 5: depth).
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};

struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat; // the TLUT type plus 1; 0 without a palette
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};

struct TextureCB {
    uint32_t TextureSize[2];
    float TexelSize[2];
};

struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};

struct HistogramSetCB {
    float luminanceValue;
};

struct LuminanceHistogramCB {
    uint32_t inputWidth;
    uint32_t inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};

struct RSPModifyCB {
    uint32_t modifyCount;
};

struct RSPProcessCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPSmoothNormalCB {
    uint32_t indexStart;
    uint32_t indexCount;
};

struct RSPWorldCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPVertexTestZCB {
    float resolutionScale[2];
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};

struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address; // TMEM byte address
    uint32_t stride;  // bytes per row
    uint32_t tlut;    // the other mode's TLUT type: 0, 0x8000 RGBA16, 0xC000 IA16
    uint32_t palette;
};

struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};

struct FbChangesDrawCommonCB {
    uint32_t Resolution[2];
};

struct RenderTargetCopyCB {
    uint32_t usesHDR;
};

// --- Structured-buffer records of the vertex pass -------------------------------------------

struct RSPViewport {
    Float3 scale;
    Float3 translate;
};

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};

// A directional light (kc 0, posDir a direction) or a point light (kc > 0, posDir a position).
struct RSPLight {
    Float3 posDir;
    Float3 col;
    Float3 colc;
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};

struct RSPLookAt {
    Float3 x;
    Float3 y;
};

// --- Raster records ---------------------------------------------------------------------------
// What the raster shaders read per frame, framebuffer, draw and tile. The records of the
// structured buffers use the scalar layout (float3 members packed). RDPParams, the per-draw
// colours and depths, is the draw call's own record (common/draw_call.h); the per-draw
// RenderParams record is the ShaderDescription (shaders/shader_description.h).

// Push constants of every raster draw. The draw's RenderIndices fields come again after
// renderIndex, for the specialised shaders, which read them here rather than from the buffer.
struct RasterParams {
    uint32_t renderIndex = 0;
    float halfPixelOffset[2] = {};
    uint32_t instanceIndex = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};

// Uniform buffer FrParams.
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0; // tints ubershader draws
    float ditherNoiseStrength = 0.0f;
};

// Uniform buffer FbParams.
struct FramebufferParams {
    float resolution[2] = {};      // target size in pixels
    float resolutionScale[2] = {}; // output pixels per native pixel
    float horizontalMisalignment = 0.0f;
};

// One raster draw; indexed by RasterParams::renderIndex.
struct RenderIndices {
    uint32_t instanceIndex = 0;    // the draw's RDPParams and RenderParams
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;     // first RDPTile and GPUTile of the draw
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;   // RGBA8, red in the top byte; 0: none
};

// One texture tile as the console describes it.
struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;  // TMEM bytes per row
    int32_t address = 0; // TMEM byte address
    int32_t palette = 0;
    int32_t masks = 0;   // wrap periods in texels, 0 for none
    int32_t maskt = 0;
    float shifts = 1.0f; // coordinate scale factors
    float shiftt = 1.0f;
    float uls = 0.0f;    // tile bounds in quarter texels
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;     // bit 0 mirror, bit 1 clamp
    int32_t cmt = 0;
    uint32_t nativeSampler = 0; // 1-9: the hardware sampler that may stand in for the console's
};

// How one tile's texture is read on the GPU.
struct GPUTile {
    // Bits of flags.
    enum Flag : uint32_t {
        AlphaBit = 1,          // alpha is the coverage bit of the 5-5-5-1 value
        HighResolution = 2,    // coordinates are not snapped to the native grid
        TMEMImage = 8,         // the draw's texture-memory image holds the texels
        Mipmapped = 16,
        HalfTexelOffset = 32,
    };

    float ulScale[2] = {1.0f, 1.0f};
    float tcScale[2] = {1.0f, 1.0f}; // texture texels per console texel
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t textureIndex = 0;       // into gTextures, or gTMEM on the texture-memory path
    float textureDimensions[3] = {}; // width, height, mip level count
    uint32_t flags = 0;
};

// --- Constant buffers -----------------------------------------------------------------------

struct RaytracingParams {
    Matrix4 view;
    Matrix4 viewI;
    Matrix4 projection;
    Matrix4 projectionI;
    Matrix4 viewProj;
    Matrix4 prevViewProj;
    Float4 cameraU;
    Float4 cameraV;
    Float4 cameraW;
    Float4 viewport;
    Float4 resolution;
    Float4 ambientBaseColor;
    Float4 ambientNoGIColor;
    Float4 eyeLightDiffuseColor;
    Float4 eyeLightSpecularColor;
    float pixelJitter[2] = {};
    float fovRadians = 0.0f;
    float nearDist = 0.0f;
    float farDist = 0.0f;
    float giDiffuseStrength = 0.0f;
    float giBackgroundStrength = 0.0f;
    float motionBlurStrength = 0.0f;
    float tonemapExposure = 0.0f;
    float tonemapWhite = 0.0f;
    float tonemapBlack = 0.0f;
    uint32_t diSamples = 0;
    uint32_t giSamples = 0;
    uint32_t diReproject = 0;
    uint32_t giReproject = 0;
    uint32_t binaryLockMask = 0;
    uint32_t maxLights = 0;
    uint32_t motionBlurSamples = 0;
    uint32_t lightsCount = 0;
    uint32_t interleavedRastersCount = 0;
    int32_t visualizationMode = 0;
};

// --- Layout checks --------------------------------------------------------------------------

static_assert(sizeof(BicubicCB) == 16 && offsetof(BicubicCB, OutputResolution) == 8);
static_assert(sizeof(BoxFilterCB) == 24 && offsetof(BoxFilterCB, ResolutionScale) == 8 &&
    offsetof(BoxFilterCB, Misalignment) == 16);
static_assert(sizeof(FbCommonCB) == 36 && offsetof(FbCommonCB, resolution) == 8 && offsetof(FbCommonCB, fmt) == 16 &&
    offsetof(FbCommonCB, siz) == 20 && offsetof(FbCommonCB, ditherPattern) == 24 &&
    offsetof(FbCommonCB, ditherRandomSeed) == 28 && offsetof(FbCommonCB, usesHDR) == 32);
static_assert(sizeof(FbReinterpretCB) == 52 && offsetof(FbReinterpretCB, sampleScale) == 8 &&
    offsetof(FbReinterpretCB, srcSiz) == 12 && offsetof(FbReinterpretCB, srcFmt) == 16 &&
    offsetof(FbReinterpretCB, dstSiz) == 20 && offsetof(FbReinterpretCB, dstFmt) == 24 &&
    offsetof(FbReinterpretCB, tlutFormat) == 28 && offsetof(FbReinterpretCB, ditherPattern) == 32 &&
    offsetof(FbReinterpretCB, ditherRandomSeed) == 36 && offsetof(FbReinterpretCB, ditherOffset) == 40 &&
    offsetof(FbReinterpretCB, usesHDR) == 48);
static_assert(sizeof(TextureCB) == 16 && offsetof(TextureCB, TexelSize) == 8);
static_assert(sizeof(HistogramAverageCB) == 20 && offsetof(HistogramAverageCB, minLuminance) == 4 &&
    offsetof(HistogramAverageCB, luminanceRange) == 8 && offsetof(HistogramAverageCB, timeDelta) == 12 &&
    offsetof(HistogramAverageCB, tau) == 16);
static_assert(sizeof(HistogramSetCB) == 4);
static_assert(sizeof(LuminanceHistogramCB) == 16 && offsetof(LuminanceHistogramCB, inputHeight) == 4 &&
    offsetof(LuminanceHistogramCB, minLuminance) == 8 && offsetof(LuminanceHistogramCB, oneOverLuminanceRange) == 12);
static_assert(sizeof(RSPModifyCB) == 4);
static_assert(sizeof(RSPProcessCB) == 16 && offsetof(RSPProcessCB, vertexCount) == 4 &&
    offsetof(RSPProcessCB, prevFrameWeight) == 8 && offsetof(RSPProcessCB, curFrameWeight) == 12);
static_assert(sizeof(RSPSmoothNormalCB) == 8 && offsetof(RSPSmoothNormalCB, indexCount) == 4);
static_assert(sizeof(RSPWorldCB) == 16 && offsetof(RSPWorldCB, vertexCount) == 4 &&
    offsetof(RSPWorldCB, prevFrameWeight) == 8 && offsetof(RSPWorldCB, curFrameWeight) == 12);
static_assert(sizeof(RSPVertexTestZCB) == 24 && offsetof(RSPVertexTestZCB, vertexIndex) == 8 &&
    offsetof(RSPVertexTestZCB, srcIndexStart) == 12 && offsetof(RSPVertexTestZCB, dstIndexStart) == 16 &&
    offsetof(RSPVertexTestZCB, indexCount) == 20);
static_assert(sizeof(TextureCopyCB) == 16 && offsetof(TextureCopyCB, uvScale) == 8);
static_assert(sizeof(TextureDecodeCB) == 32 && offsetof(TextureDecodeCB, fmt) == 8 && offsetof(TextureDecodeCB, siz) == 12 &&
    offsetof(TextureDecodeCB, address) == 16 && offsetof(TextureDecodeCB, stride) == 20 &&
    offsetof(TextureDecodeCB, tlut) == 24 && offsetof(TextureDecodeCB, palette) == 28);
static_assert(sizeof(VideoInterfaceCB) == 20 && offsetof(VideoInterfaceCB, textureResolution) == 8 &&
    offsetof(VideoInterfaceCB, gamma) == 16);
static_assert(sizeof(FbChangesDrawCommonCB) == 8);
static_assert(sizeof(RenderTargetCopyCB) == 4);

// The ubershader reads each draw's key as its RenderParams record.
static_assert(sizeof(ShaderDescription) == 20 && offsetof(ShaderDescription, ccH) == 4 &&
    offsetof(ShaderDescription, omL) == 8 && offsetof(ShaderDescription, omH) == 12 &&
    offsetof(ShaderDescription, flags) == 16);
static_assert(sizeof(RDPParams) == 128 && offsetof(RDPParams, primLOD) == 16 && offsetof(RDPParams, primDepth) == 24 &&
    offsetof(RDPParams, envColor) == 32 && offsetof(RDPParams, fogColor) == 48 &&
    offsetof(RDPParams, blendColor) == 64 && offsetof(RDPParams, keyCenter) == 80 &&
    offsetof(RDPParams, keyScale) == 92 && offsetof(RDPParams, convertK) == 104);
static_assert(sizeof(RasterParams) == 28 && offsetof(RasterParams, halfPixelOffset) == 4 &&
    offsetof(RasterParams, instanceIndex) == 12 && offsetof(RasterParams, rdpTileIndex) == 16 &&
    offsetof(RasterParams, rdpTileCount) == 20 && offsetof(RasterParams, highlightColor) == 24);
static_assert(sizeof(FrameParams) == 12 && offsetof(FrameParams, viewUbershaders) == 4 &&
    offsetof(FrameParams, ditherNoiseStrength) == 8);
static_assert(sizeof(FramebufferParams) == 20 && offsetof(FramebufferParams, resolutionScale) == 8 &&
    offsetof(FramebufferParams, horizontalMisalignment) == 16);
static_assert(sizeof(RenderIndices) == 20 && offsetof(RenderIndices, faceIndicesStart) == 4 &&
    offsetof(RenderIndices, rdpTileIndex) == 8 && offsetof(RenderIndices, rdpTileCount) == 12 &&
    offsetof(RenderIndices, highlightColor) == 16);
static_assert(sizeof(RDPTile) == 64 && offsetof(RDPTile, siz) == 4 && offsetof(RDPTile, stride) == 8 &&
    offsetof(RDPTile, address) == 12 && offsetof(RDPTile, palette) == 16 && offsetof(RDPTile, masks) == 20 &&
    offsetof(RDPTile, maskt) == 24 && offsetof(RDPTile, shifts) == 28 && offsetof(RDPTile, shiftt) == 32 &&
    offsetof(RDPTile, uls) == 36 && offsetof(RDPTile, ult) == 40 && offsetof(RDPTile, lrs) == 44 &&
    offsetof(RDPTile, lrt) == 48 && offsetof(RDPTile, cms) == 52 && offsetof(RDPTile, cmt) == 56 &&
    offsetof(RDPTile, nativeSampler) == 60);
static_assert(sizeof(GPUTile) == 52 && offsetof(GPUTile, tcScale) == 8 && offsetof(GPUTile, texelShift) == 16 &&
    offsetof(GPUTile, texelMask) == 24 && offsetof(GPUTile, textureIndex) == 32 &&
    offsetof(GPUTile, textureDimensions) == 36 && offsetof(GPUTile, flags) == 48);

static_assert(sizeof(RSPViewport) == 24 && offsetof(RSPViewport, translate) == 12);
static_assert(sizeof(RSPFog) == 8 && offsetof(RSPFog, offset) == 4);
static_assert(sizeof(RSPLight) == 48 && offsetof(RSPLight, col) == 12 && offsetof(RSPLight, colc) == 24 &&
    offsetof(RSPLight, kc) == 36 && offsetof(RSPLight, kl) == 40 && offsetof(RSPLight, kq) == 44);
static_assert(sizeof(RSPLookAt) == 24 && offsetof(RSPLookAt, y) == 12);
static_assert(sizeof(Matrix4) == 64, "matrices are float4x4 with a 64-byte stride");

static_assert(offsetof(RaytracingParams, viewI) == 64 && offsetof(RaytracingParams, projection) == 128 &&
    offsetof(RaytracingParams, projectionI) == 192 && offsetof(RaytracingParams, viewProj) == 256 &&
    offsetof(RaytracingParams, prevViewProj) == 320 && offsetof(RaytracingParams, cameraU) == 384 &&
    offsetof(RaytracingParams, cameraV) == 400 && offsetof(RaytracingParams, cameraW) == 416 &&
    offsetof(RaytracingParams, viewport) == 432 && offsetof(RaytracingParams, resolution) == 448 &&
    offsetof(RaytracingParams, ambientBaseColor) == 464 && offsetof(RaytracingParams, ambientNoGIColor) == 480 &&
    offsetof(RaytracingParams, eyeLightDiffuseColor) == 496 &&
    offsetof(RaytracingParams, eyeLightSpecularColor) == 512 && offsetof(RaytracingParams, pixelJitter) == 528 &&
    offsetof(RaytracingParams, fovRadians) == 536 && offsetof(RaytracingParams, nearDist) == 540 &&
    offsetof(RaytracingParams, farDist) == 544 && offsetof(RaytracingParams, giDiffuseStrength) == 548 &&
    offsetof(RaytracingParams, giBackgroundStrength) == 552 &&
    offsetof(RaytracingParams, motionBlurStrength) == 556 && offsetof(RaytracingParams, tonemapExposure) == 560 &&
    offsetof(RaytracingParams, tonemapWhite) == 564 && offsetof(RaytracingParams, tonemapBlack) == 568 &&
    offsetof(RaytracingParams, diSamples) == 572 && offsetof(RaytracingParams, giSamples) == 576 &&
    offsetof(RaytracingParams, diReproject) == 580 && offsetof(RaytracingParams, giReproject) == 584 &&
    offsetof(RaytracingParams, binaryLockMask) == 588 && offsetof(RaytracingParams, maxLights) == 592 &&
    offsetof(RaytracingParams, motionBlurSamples) == 596 && offsetof(RaytracingParams, lightsCount) == 600 &&
    offsetof(RaytracingParams, interleavedRastersCount) == 604 &&
    offsetof(RaytracingParams, visualizationMode) == 608);
// 612 bytes of members; the record is padded to the matrices' 16-byte alignment.
static_assert(sizeof(RaytracingParams) == 624);

} // namespace Vesmer
