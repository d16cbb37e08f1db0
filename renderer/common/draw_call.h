#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "common/rdp_records.h"
#include "common/subpixel_rect.h"
#include "common/transform_math.h"

namespace Vesmer {

// The material parameters of one draw, uploaded per draw as they stand (108
// bytes) and also the record that a material preset lays over a draw. A
// default-constructed record is all zero; forDraw gives the renderer's own
// values for a draw.
struct DrawMaterial {
    float rspLightDiffuseMix = 0.0f;
    float reserved = 0.0f;  // always 0: nothing sets it
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    Float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    Float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    Float4 diffuseColorMix;
    uint32_t enabledAttributes = 0;

    // Bits of enabledAttributes: which member a material preset overrides. 0x1000
    // belongs to no member.
    enum Attribute : uint32_t {
        IgnoreNormalFactor = 0x1,
        UVDetailScale = 0x2,
        ReflectionFactor = 0x4,
        ReflectionFresnelFactor = 0x8,
        RoughnessFactor = 0x10,
        RefractionFactor = 0x20,
        ShadowCatcherFactor = 0x40,
        SpecularColor = 0x80,
        SpecularExponent = 0x100,
        SolidAlphaMultiplier = 0x200,
        ShadowAlphaMultiplier = 0x400,
        DepthOrderBias = 0x800,
        ShadowRayBias = 0x2000,
        SelfLight = 0x4000,
        LightGroupMaskBits = 0x8000,
        DiffuseColorMix = 0x10000,
        RSPLightDiffuseMix = 0x20000,
        DepthDecalBias = 0x40000,
    };

    // The renderer's material for a draw with this other-mode low word, before any
    // preset: decal depth (Z mode 3) gets the decal biases; a draw that neither
    // compares nor updates depth lights itself fully and joins no light group.
    static DrawMaterial forDraw(uint32_t otherModeL);
    // Copies every member whose bit is set in source.enabledAttributes, in bit
    // order; enabledAttributes itself is not copied.
    void overrideWith(const DrawMaterial& source);

    bool operator==(const DrawMaterial&) const = default;
};
static_assert(sizeof(DrawMaterial) == 108, "DrawMaterial is uploaded as a 108-byte record");

// The RDP parameters of one draw, in the layout of the raster shaders' record of
// the same name (128 bytes).
struct RDPParams {
    float primColor[4] = {};
    float primLOD[2] = {};    // fraction, minimum
    float primDepth[2] = {};  // z, dz
    float envColor[4] = {};
    float fogColor[4] = {};
    float blendColor[4] = {};
    float keyCenter[3] = {};
    float keyScale[3] = {};
    int32_t convertK[6] = {};

    bool operator==(const RDPParams&) const = default;
};
static_assert(sizeof(RDPParams) == 128, "RDPParams matches the shaders' 128-byte record");

// One draw: a run of geometry that shares one set of render state. The renderer
// state keeps one pending draw whose attributes persist from draw to draw (only
// the changed ones are copied in), and stores a copy into the current projection
// group whenever it closes it. The constructor gives the pending draw's start
// values.
struct DrawCall {
    uint32_t drawIndex = 0;  // among all draws of the workload
    uint16_t minWorldIndex = 0xFFFF;  // modelview-matrix range of the vertices
    uint16_t maxWorldIndex = 0;
    uint32_t triangleCount = 0;  // 0: the draw is empty
    SubpixelRect rect;           // of a rectangle draw
    int16_t rectDsdx = 0;        // texture steps of a texture rectangle, s5.10
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = 0x800;  // 0x800 and above: no origin
    uint16_t rectRightOrigin = 0x800;
    SubpixelRect scissor;
    uint8_t scissorMode = 0;
    uint16_t scissorLeftOrigin = 0x800;
    uint16_t scissorRightOrigin = 0x800;
    uint64_t combine = 0;  // the set-combine command's words, the first in the low half
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    RDPParams rdpParams;
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;  // first DrawCallTile in the workload's tile list
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;  // first load operation in the workload's load list
    uint32_t loadCount = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;       // the microcode's geometry-mode bits for culling
    uint32_t shadingSmoothMask = 0;  // and for smooth shading
    uint8_t noN = 0;                 // the microcode has no near clipping
    uint8_t vertexTestMode = 0;      // 0 none, 1 begin, 2 end
    uint32_t vertexTestIndex = 0;
    // Where the draw's geometry starts: its first face index (perspective and orthographic
    // draws) and its first vertex in the rectangle and raw-triangle lists. Set when it closes.
    uint32_t faceIndicesStart = 0;
    uint32_t firstVertex = 0;
    uint32_t highlightColor = 0;  // RGBA8, red in the high byte, drawn over the draw; 0: none
    uint32_t extendedRDPFlags = 0;
    DrawMaterial material;      // filled at frame submission
    uint32_t changedAttributes = 0;
    bool interpolationEnabled = true;  // from a material preset at submission

    uint32_t combineL() const { return static_cast<uint32_t>(combine); }
    // Both texture-rectangle steps are exactly one texel per pixel, either way.
    bool hasUnitRectStep() const;
    uint32_t combineH() const { return static_cast<uint32_t>(combine >> 32); }
};

// One texture tile used by a draw, in the workload's tile list.
struct DrawCallTile {
    TileDescriptor tile;
    uint64_t hash = 0;  // texture hash, or the tile-copy id; 0 while unknown
    uint16_t sampleWidth = 0;   // texels the tile can address
    uint16_t sampleHeight = 0;
    uint32_t rowTexels = 0;     // texels per TMEM row
    uint32_t tlutMode = 0;      // other-mode-high & 0xC000 at the draw
    int32_t minS = 0;           // texel range the draw's vertices reach
    int32_t minT = 0;
    int32_t maxS = 0;
    int32_t maxT = 0;
    uint8_t fromFramebuffer = 0;  // some TMEM bytes came from a tracked framebuffer
    uint8_t usesTileCopy = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t reinterpret = 0;  // the copy must be reinterpreted for this tile
    uint8_t copySiz = 0;
    uint8_t copyFmt = 0;
    uint8_t tmemOverflow = 0;  // the tile can address more bytes than TMEM holds
    uint8_t used = 0;

    // Nothing drawn yet: the range is inverted so the first texel sets it.
    void resetTexcoordRange() {
        minS = INT_MAX;
        minT = INT_MAX;
        maxS = INT_MIN;
        maxT = INT_MIN;
    }
};

// Consecutive draws of one S2DEX background command.
struct DrawRange {
    uint32_t pairIndex = 0;
    uint32_t groupIndex = 0;
    uint32_t firstDrawIndex = 0;  // within its group
    uint32_t drawCount = 0;
    uint64_t key = 0;  // the background's hash
    bool open = false;
};

// A developer-mode note on something the frame asked for that may not draw as the
// console would; the debugger lists them per workload.
struct DrawWarning {
    enum Type : uint32_t { LoadOperation = 0, TextureTile = 1, Draw = 2 };

    uint32_t type = LoadOperation;
    std::string text;
    uint32_t indices[3] = {};  // a load: its index in the load list
};

} // namespace Vesmer
