// Texture sampling of the raster pixel stage: the tile's coordinates, the console's clamp, wrap
// and mirror, texel fetches from decoded or replacement textures or straight from the draw's
// texture-memory image, and the point, three-point, average and bilinear filters.
#ifndef RASTER_TEXTURE_GLSL
#define RASTER_TEXTURE_GLSL

#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
#include "raster_interface.glsl"
#include "tmem_decode.glsl"

layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

const uint TextureArraySize = 8192u;
layout(set = 1, binding = 0) uniform texture2D gTextures[TextureArraySize];
// One 4096-byte texture-memory image per draw, one byte per element.
layout(set = 2, binding = 0) uniform utexture1D gTMEM[TextureArraySize];

// GPUTile flags.
const uint TILE_ALPHA_BIT = 1u;
const uint TILE_HIGH_RESOLUTION = 2u;
const uint TILE_TMEM_IMAGE = 8u;
const uint TILE_MIPMAPPED = 16u;
const uint TILE_HALF_TEXEL = 32u;

// Native sampler index: 1 to 9 pick wrap/wrap, wrap/mirror, wrap/clamp, mirror/wrap, ...,
// clamp/clamp (S then T); any other value but 0 clamp/clamp.
vec4 sampleLinear(uint nativeSampler, uint textureIndex, vec2 uv, vec2 gradientX, vec2 gradientY) {
    switch (nativeSampler) {
    case 1u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearWrapWrapSampler), uv, gradientX, gradientY);
    case 2u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearWrapMirrorSampler), uv, gradientX, gradientY);
    case 3u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearWrapClampSampler), uv, gradientX, gradientY);
    case 4u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearMirrorWrapSampler), uv, gradientX, gradientY);
    case 5u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearMirrorMirrorSampler), uv, gradientX, gradientY);
    case 6u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearMirrorClampSampler), uv, gradientX, gradientY);
    case 7u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearClampWrapSampler), uv, gradientX, gradientY);
    case 8u: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearClampMirrorSampler), uv, gradientX, gradientY);
    default: return textureGrad(sampler2D(gTextures[nonuniformEXT(textureIndex)], gLinearClampClampSampler), uv, gradientX, gradientY);
    }
}

vec4 sampleNearest(uint nativeSampler, uint textureIndex, vec2 uv) {
    switch (nativeSampler) {
    case 1u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestWrapWrapSampler), uv, 0.0);
    case 2u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestWrapMirrorSampler), uv, 0.0);
    case 3u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestWrapClampSampler), uv, 0.0);
    case 4u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestMirrorWrapSampler), uv, 0.0);
    case 5u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestMirrorMirrorSampler), uv, 0.0);
    case 6u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestMirrorClampSampler), uv, 0.0);
    case 7u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestClampWrapSampler), uv, 0.0);
    case 8u: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestClampMirrorSampler), uv, 0.0);
    default: return textureLod(sampler2D(gTextures[nonuniformEXT(textureIndex)], gNearestClampClampSampler), uv, 0.0);
    }
}

// a modulo b rounded towards minus infinity, for b != 0. The quotient that does not fit (a the
// most negative value, b -1) is never formed: a hostile tile must not fault the driver.
int floorModulo(int a, int b) {
    if (b == -1) {
        return 0;
    }
    int r = a - (a / b) * b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// One texel coordinate through the tile's clamp (modes bit 1), wrap and mirror (bit 0).
// `tap` is a whole texel, `k` the texture's scale at this level.
int wrapTexelCoordinate(float tap, float k, uint modes, float ul, float lr, int mask) {
    if ((modes & 2u) != 0u) {
        float last = roundEven(k * lr) / 4.0 - roundEven(k * ul) / 4.0 + roundEven(k - 1.0);
        tap = min(max(tap, 0.0), last);
    }
    int i = int(tap);
    int w = int(roundEven(float(mask) * k));
    int wrapped = i;
    if (w != 0) {
        wrapped = floorModulo(i, w);
        if ((modes & 1u) != 0u && w > 0 && w <= 0x3FFFFFFF && floorModulo(i, 2 * w) >= w) {
            wrapped = w - 1 - wrapped;
        }
    }
    return wrapped;
}

// What the sampling of one texel needs besides the coordinates.
struct TileSampling {
    RDPTile rdp;
    GPUTile gpu;
    uint cms;           // S clamp/mirror modes
    uint cmt;           // T clamp/mirror modes
    uint nativeSampler; // 0: none
    bool filtering;     // four taps
    bool bilinear;
    bool average;
    bool fromTMEM;
    uint tlut;
    uint textureIndex;
};

vec4 fetchTap(TileSampling s, vec2 tap, vec2 k, int level) {
    if (s.nativeSampler != 0u && !s.fromTMEM) {
        return sampleNearest(s.nativeSampler, s.textureIndex, (tap + 0.5) / s.gpu.textureDimensions.xy);
    }
    const int i = wrapTexelCoordinate(tap.x, k.x, s.cms, s.rdp.uls, s.rdp.lrs, s.rdp.masks);
    const int j = wrapTexelCoordinate(tap.y, k.y, s.cmt, s.rdp.ult, s.rdp.lrt, s.rdp.maskt);
    const uvec2 address = (uvec2(i, j) & s.gpu.texelMask) + s.gpu.texelShift;
    if (s.fromTMEM) {
        const TMEMTexture t = TMEMTexture(uint(s.rdp.fmt), uint(s.rdp.siz), uint(s.rdp.address), uint(s.rdp.stride),
            s.tlut, uint(s.rdp.palette));
        return TMEMTexelToFloat4(gTMEM[nonuniformEXT(s.textureIndex)], t, address);
    }
    return texelFetch(gTextures[nonuniformEXT(s.textureIndex)], ivec2(address), level);
}

// The filtered texel of one level. The taps and levels are loops so that the ubershader carries
// one copy of the fetch; the specialisable modules unroll them (UNROLL).
vec4 sampleLevel(TileSampling s, vec2 c, int level) {
    const float size = exp2(float(level));
    const vec2 p = c / size;
    const vec2 k = s.gpu.tcScale / size;
    const vec2 base = floor(p);
    const vec2 offsets[4] = vec2[4](vec2(0.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
    vec4 taps[4] = vec4[4](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0));
    UNROLL for (int tap = 0; tap < 4; tap++) {
        if (tap == 0 || s.filtering) {
            taps[tap] = fetchTap(s, base + offsets[tap], k, level);
        }
    }
    const vec4 t00 = taps[0];
    if (!s.filtering) {
        return t00;
    }
    const vec4 t01 = taps[1];
    const vec4 t10 = taps[2];
    const vec4 t11 = taps[3];
    precise const vec2 f = p - base;
    if (s.bilinear) {
        precise vec4 filtered = mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
        return filtered;
    }
    if (s.average && abs(f.x - 0.5) <= 1.0 / 128.0 && abs(f.y - 0.5) <= 1.0 / 128.0) {
        precise vec4 averaged = (t00 + t01 + t10 + t11) / 4.0;
        return averaged;
    }
    // The console's three-point filter: the triangle of the three nearest texels.
    precise vec4 filtered;
    if (f.x + f.y < 1.0) {
        filtered = t00 + (t10 - t00) * f.x + (t01 - t00) * f.y;
    } else {
        filtered = t11 + (t01 - t11) * (1.0 - f.x) + (t10 - t11) * (1.0 - f.y);
    }
    return filtered;
}

// One texel of the draw from tile `tileIndex`. `modes` holds the S clamp/mirror modes in bits
// 0-1, the T ones in bits 2-3 and the native sampler in bits 4-7, unless the draw reads them per
// tile. `uv` is the interpolated texture coordinate, `uvDx` and `uvDy` its screen derivatives,
// `pixel` the whole pixel position; `nextTexel` moves the coordinate one texel right (texel 1 of
// a one-cycle rectangle).
vec4 sampleTexel(RenderParams rp, uint tileIndex, uint modes, bool nextTexel, vec2 uv, vec2 uvDx, vec2 uvDy,
    vec2 pixel) {
    TileSampling s;
    s.rdp = RDPTiles[tileIndex];
    s.gpu = GPUTiles[tileIndex];
    if ((rp.flags & FLAG_PER_TILE_SAMPLING) != 0u) {
        s.cms = uint(s.rdp.cms) & 3u;
        s.cmt = uint(s.rdp.cmt) & 3u;
        s.nativeSampler = s.rdp.nativeSampler;
    } else {
        s.cms = bitsOf(modes, 0u, 2u);
        s.cmt = bitsOf(modes, 2u, 2u);
        s.nativeSampler = bitsOf(modes, 4u, 4u);
    }
    const uint cycleType = cycleTypeOf(rp);
    const uint textureFilter = bitsOf(rp.omH, 12u, 2u);
    s.bilinear = (rp.flags & FLAG_LINEAR_FILTERING) != 0u;
    s.filtering = (textureFilter != 0u && cycleType != CYCLE_COPY) || s.bilinear;
    s.average = textureFilter == 3u;
#ifdef COARSE
    // No coarse variant draws a key that samples texture memory itself (the decoder of every
    // format, in each of the eight unrolled fetches, would make its pipelines several times
    // larger): such keys keep the ubershader until their general variant is built.
    s.fromTMEM = false;
#else
    s.fromTMEM = (rp.flags & FLAG_TMEM_SAMPLING) != 0u && (s.gpu.flags & TILE_TMEM_IMAGE) != 0u;
#endif
    s.tlut = rp.omH & 0xC000u;
    s.textureIndex = min(s.gpu.textureIndex, TextureArraySize - 1u);
    const bool highResolution = (s.gpu.flags & TILE_HIGH_RESOLUTION) != 0u;

    precise vec2 c = uv;
    if (!highResolution && (rp.flags & FLAG_UPSCALE) == 0u) {
        // Snapped to the native pixel the output pixel lies in.
        c = uv - mod(vec2(pixel.x + horizontalMisalignment, pixel.y), resolutionScale.y) * vec2(uvDx.x, uvDy.y);
    }
    if (!bitOf(rp.omH, 19u) && (rp.flags & FLAG_RECTANGLE) == 0u) {
        c *= 0.5;
    }
    c *= vec2(s.rdp.shifts, s.rdp.shiftt);
    if (!highResolution) {
        c = roundEven(c * 128.0) / 128.0;
    }
    if (nextTexel) {
        c.x += 1.0;
    }
    // The console's filter weighs texel i fully at the coordinate i, so a filtered
    // texture lies half a texel up and left of a point-sampled one: the half-texel
    // shift follows that for a replacement that is filtered (by the draw, or by the
    // hardware's sampler for a mipmapped one). Point sampling shows texel i over
    // [i, i + 1) with or without a replacement; shifted, a 2x replacement would
    // sit a whole texel of its own up and left.
    if ((s.gpu.flags & TILE_HALF_TEXEL) != 0u &&
        (s.filtering || ((s.gpu.flags & TILE_MIPMAPPED) != 0u && s.nativeSampler != 0u))) {
        c += 0.5;
    }
    c = c * s.gpu.tcScale - vec2(s.rdp.uls, s.rdp.ult) * s.gpu.ulScale * 0.25;
    if (highResolution && !s.filtering) {
        c = roundEven(c * 8.0) / 8.0;
    }

    // Mipmapped textures mix two levels; the others read level 0.
    const bool mipmapped = (s.gpu.flags & TILE_MIPMAPPED) != 0u;
    int level0 = 0;
    int level1 = 0;
    float levelFraction = 0.0;
    if (mipmapped) {
        const vec2 dimensions = s.gpu.textureDimensions.xy;
        if (s.nativeSampler != 0u) {
            const vec2 texelsPerUnit = dimensions / s.gpu.tcScale;
            return sampleLinear(s.nativeSampler, s.textureIndex, c / dimensions, uvDx / texelsPerUnit,
                uvDy / texelsPerUnit);
        }
        const vec2 footprintX = uvDx * s.gpu.tcScale;
        const vec2 footprintY = uvDy * s.gpu.tcScale;
        const float lambda = 0.5 * log2(max(dot(footprintX, footprintX), dot(footprintY, footprintY))) - 0.25;
        // Magnified texels come from level 0: there is no level below it.
        const float lastLevel = max(s.gpu.textureDimensions.z - 1.0, 0.0);
        level0 = int(clamp(floor(lambda), 0.0, lastLevel));
        level1 = int(clamp(floor(lambda) + 1.0, 0.0, lastLevel));
        levelFraction = fract(lambda);
    }
    vec4 levels[2] = vec4[2](vec4(0.0), vec4(0.0));
    UNROLL for (int l = 0; l < 2; l++) {
        if (l == 0 || mipmapped) {
            levels[l] = sampleLevel(s, c, l == 0 ? level0 : level1);
        }
    }
    vec4 texel = levels[0];
    if (mipmapped) {
        precise vec4 mixed = mix(levels[0], levels[1], levelFraction);
        texel = mixed;
    }
    if ((s.gpu.flags & TILE_ALPHA_BIT) != 0u) {
        const float scale = (rp.flags & FLAG_HIGH_PRECISION) != 0u ? 65535.0 : 255.0;
        texel.a = bitOf(uint(roundEven(clamp(texel.a, 0.0, 1.0) * scale)), 2u) ? 1.0 : 0.0;
    }
    return texel;
}

#endif
