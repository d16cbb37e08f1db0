#version 450
// Pixel stage of every console triangle and rectangle: the RDP's texture sampling, colour
// combiner, alpha compare, coverage and blender. pixelColor carries the blended colour and the
// coverage, pixelAlpha the weight with which dual-source blending mixes it into the target.
//
// Defines: SPECIALIZED (RenderParams are specialisation constants, else the ubershader, which
// also culls and tints), GENERAL (a general variant of the ubershader: the other-mode words and
// flags are specialisation constants, and the pipeline culls and clips depth as the key's own),
// COARSE (a coarse variant of the ubershader: its cycle type, texels and plainness are
// specialisation constants; it tints as the ubershader, and culls and clips as it too unless plain,
// when its pipeline does as the key's own),
// FLAT_COLOR (the flat colour arrives as COLOR1; without it the smooth colour stands in),
// MULTISAMPLED (the background depth has several samples).
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require
// The specialisable modules (the general and coarse ones too) hold no loop; the ubershader keeps
// one copy of the body of each loop inside the texel sampling, but not of the loop over the two
// texels (see there).
#if defined(SPECIALIZED) || defined(GENERAL) || defined(COARSE)
#define UNROLL [[unroll]]
#else
#define UNROLL [[dont_unroll]]
#endif
#define RASTER_PIXEL
#include "raster_interface.glsl"
#include "raster_texture.glsl"
#include "raster_color.glsl"

#ifdef MULTISAMPLED
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat in vec4 vertexFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;

// The target's depth copy at the pixel; multisampled, the average of the first 2^(flags bits
// 30-31) samples.
float backgroundDepth(RenderParams rp, ivec2 pixel) {
#ifdef MULTISAMPLED
    const uint sampleCount = 1u << bitsOf(rp.flags, 30u, 2u);
    precise float sum = 0.0;
    UNROLL for (uint s = 0u; s < 8u; s++) {
        if (s < sampleCount) {
            sum += texelFetch(gBackgroundDepth, pixel, int(s)).r;
        }
    }
    precise float average = sum / float(sampleCount);
    return average;
#else
    return texelFetch(gBackgroundDepth, pixel, 0).r;
#endif
}

// The next value of the shaders' linear congruential noise.
uint nextNoise(uint value) {
    return 1664525u * value + 1013904223u;
}

float noiseFraction(uint value) {
    return float(value & 0xFFFFFFu) * (1.0 / 16777216.0);
}

// Whether the pipeline shows highlights. The constant goes through a variable so that what is
// computed from it is an ordinary instruction, which the renderer's specializer folds.
bool highlightShown() {
#ifdef SPECIALIZED
    uint shown = rpHighlight;
    return shown != 0u;
#else
    return true;
#endif
}

void main() {
#ifdef SPECIALIZED
    const RenderIndices indices = drawRenderIndices();
    const RenderParams rp = loadRenderParams(indices.instanceIndex);
    RDPParams rdp;
    rdp.primColor = drawPrimColor;
    rdp.primLOD = drawLODDeltaDepth.xy;
    rdp.primDepth = vec2(0.0, drawLODDeltaDepth.z); // the depth itself is the vertex stage's
    rdp.envColor = drawEnvColor;
    rdp.fogColor = drawFogColor;
    rdp.blendColor = drawBlendColor;
    rdp.keyCenter = drawKeyCenter;
    rdp.keyScale = drawKeyScale;
    rdp.convertK = int[6](0, 0, 0, 0, drawConvertK45.x, drawConvertK45.y);
#else
    RenderIndices indices;
    indices.instanceIndex = drawIndices.x;
    indices.faceIndicesStart = 0u; // not read by the pixel stage
    indices.rdpTileIndex = drawIndices.y;
    indices.rdpTileCount = drawIndices.z;
    indices.highlightColor = drawIndices.w;
#ifdef GENERAL
    // The variant's other-mode words and flags are its constants; the combiner is the draw's.
    RenderParams rp = loadRenderParams(indices.instanceIndex);
    rp.ccL = drawRenderParams.x;
    rp.ccH = drawRenderParams.y;
#else
    const RenderParams rp = RenderParams(drawRenderParams.x, drawRenderParams.y, drawRenderParams.z,
        drawRenderParams.w, drawRenderFlags);
#endif
    // The combiner's inputs arrive picked (drawCombinerInputs): the pixel stage reads no other
    // primitive, environment, key or conversion value.
    RDPParams rdp;
    rdp.primColor = vec4(0.0);
    rdp.primLOD = vec2(0.0, drawMinLODDeltaDepth.x);
    rdp.primDepth = vec2(0.0, drawMinLODDeltaDepth.y); // the depth itself is the vertex stage's
    rdp.envColor = vec4(0.0);
    rdp.fogColor = drawFogColor;
    rdp.blendColor = drawBlendColor;
    rdp.keyCenter = vec3(0.0);
    rdp.keyScale = vec3(0.0);
    rdp.convertK = int[6](0, 0, 0, 0, 0, 0);
#endif
    const uint cycleType = cycleTypeOf(rp);
    // Every derivative is taken before the first discard.
    const vec2 uvDx = dFdx(vertexUV);
    const vec2 uvDy = dFdy(vertexUV);
    const float z = gl_FragCoord.z;
    const float zDx = dFdx(z);
    const float zDy = dFdy(z);

#if !defined(SPECIALIZED) && !defined(GENERAL)
    // A plain coarse variant's pipeline culls as the key's own.
    if (!knownPlain() && cycleType != CYCLE_COPY && (rp.flags & FLAG_CULLING) != 0u && gl_FrontFacing) {
        discard;
    }
#endif

#ifdef FLAT_COLOR
    const vec4 flatColor = vertexFlatColor;
#else
    const vec4 flatColor = vertexSmoothColor;
#endif
    const vec4 shade = (rp.flags & FLAG_SMOOTH_SHADING) != 0u ? vertexSmoothColor
                                                               : vec4(flatColor.rgb, vertexSmoothColor.a);

    const vec2 pixel = floor(gl_FragCoord.xy);
    // The seed takes sixteen mixing rounds a pixel: only a draw whose combiner (its A input of
    // either cycle) or alpha compare reads the noise pays them.
    const uint alphaCompare = knownPlain() ? 0u : bitsOf(rp.omL, 0u, 2u);
    float noise = 0.0;
    float alphaDither = 0.0;
    if (bitsOf(rp.ccL, 5u, 4u) == 7u || bitsOf(rp.ccL, 20u, 4u) == 7u || alphaCompare == 3u) {
        const uvec2 pixelIndex = uvec2(pixel);
        const uint seed = initRand(frameCount, indices.instanceIndex * pixelIndex.y * pixelIndex.x, 16u);
        const uint noiseValue = nextNoise(seed);
        noise = noiseFraction(noiseValue);
        alphaDither = noiseFraction(nextNoise(noiseValue));
    }

    // The ubershader's pipelines clamp depth instead of clipping it, and so do the specialised
    // ones of a key without depth clipping: there the pixel stage drops what lies past the range.
    // A specialised key that clips has its pipeline do it and needs no test here, and so does a
    // general variant, whose pipeline clips as the key's own; a pixel stage that never discards
    // lets the CPU driver drop the work of whatever a later opaque triangle covers.
#if defined(SPECIALIZED) || defined(GENERAL)
    if ((rp.flags & FLAG_NO_DEPTH_CLIP) != 0u && z > 1.0) {
        discard;
    }
#else
    // A plain coarse variant's pipeline clips depth, and its keys all clip.
    if (!knownPlain()) {
        if ((rp.flags & FLAG_NO_DEPTH_CLIP) != 0u) {
            if (z > 1.0) {
                discard;
            }
        } else if (z < 0.0 || z > 1.0) {
            discard;
        }
    }
#endif

    // Decal depth: only pixels on (or near) the depth already in the target.
    const bool decal = knownPlain() ? false : bitsOf(rp.omL, 10u, 2u) == 3u;
    if (decal) {
        const float background = backgroundDepth(rp, ivec2(pixel));
        const float delta = bitOf(rp.omL, 2u) ? rdp.primDepth.y : (abs(zDx) + abs(zDy)) * resolutionScale.y;
        const uint exponent = min(Depth18Exponent(uint(roundEven(clamp(background, 0.0, 1.0) * 262143.0))), 3u);
        const float depth = (rp.flags & FLAG_NO_DEPTH_CLIP) != 0u ? max(z, 0.0) : z;
        if (abs(depth - background) > max(0.0005 / exp2(float(exponent)), delta)) {
            discard;
        }
    }

    // Level of detail and the tiles of both texels.
    float lodFraction = 1.0;
    uint tile0 = 0u;
    uint tile1 = 1u;
    if (bitOf(rp.omH, 16u)) {
        const bool sharpen = bitOf(rp.omH, 17u);
        const bool detail = bitOf(rp.omH, 18u);
        float l = max(abs(uvDx.x), abs(uvDy.y));
        if ((rp.flags & FLAG_OUTPUT_LOD) == 0u) {
            l *= resolutionScale.y;
        }
        if (sharpen || detail) {
            l = max(l, rdp.primLOD.y);
        }
        float t = floor(log2(l));
        precise float f = l / exp2(max(t, 0.0)) - 1.0;
        if (sharpen && l < 1.0) {
            f = l - 1.0;
        }
        const float tileCount = float(indices.rdpTileCount);
        if (detail) {
            t += 1.0;
            if (f < 0.0) {
                f = l;
            }
        } else if (t >= tileCount - 1.0) {
            f = 1.0;
        }
        if (sharpen || detail) {
            t = max(t, 0.0);
        } else {
            f = max(f, 0.0);
        }
        lodFraction = f;
        const float lastTile = max(tileCount - 1.0, 0.0);
        tile0 = uint(clamp(t, 0.0, lastTile));
        tile1 = uint(clamp(t + 1.0, 0.0, lastTile));
    }

    // Texel 1 reads texel 0's tile in one-cycle mode (one texel to the right in rectangles) and
    // the next tile otherwise, with its own clamp, mirror and sampler bits outside one-cycle mode.
    const bool oneCycle = cycleType == CYCLE_ONE;
    // Unrolled in the ubershader too. As a loop, the CPU driver paid for it on every pixel of
    // every draw, textured or not, even when both texel flags are off and the body is skipped;
    // unrolled, an untextured draw runs past two skipped blocks.
    vec4 texels[2] = vec4[2](vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.0, 0.0, 1.0));
    [[unroll]] for (uint t = 0u; t < 2u; t++) {
        if (samplesTexel(rp, t)) {
            const bool own = t == 1u && !oneCycle;
            const uint modes = own ? bitsOf(rp.flags, 13u, 4u) | (bitsOf(rp.flags, 23u, 4u) << 4)
                                   : bitsOf(rp.flags, 9u, 4u) | (bitsOf(rp.flags, 19u, 4u) << 4);
            const bool nextTexel = t == 1u && oneCycle && (rp.flags & FLAG_RECTANGLE) != 0u;
            texels[t] = sampleTexel(rp, indices.rdpTileIndex + (own ? tile1 : tile0), modes, nextTexel, vertexUV,
                uvDx, uvDy, pixel);
        }
    }
    const vec4 texel0 = texels[0];
    const vec4 texel1 = texels[1];

    CombinerInputs inputs;
    inputs.combined = vec4(0.0);
    inputs.texel0 = texel0;
    inputs.texel1 = texel1;
    inputs.prim = rdp.primColor;
    inputs.shade = shade;
    inputs.env = rdp.envColor;
    inputs.keyCenter = rdp.keyCenter;
    inputs.keyScale = rdp.keyScale;
    inputs.lodFraction = lodFraction;
    inputs.primLODFraction = rdp.primLOD.x;
    inputs.noise = noise;
    inputs.k4 = float(rdp.convertK[4]) / 255.0;
    inputs.k5 = float(rdp.convertK[5]) / 255.0;
    const CombinerResult combined = combine(rp, inputs);

    // Alpha compare: 1 against the blend colour's alpha, 3 against the dither noise.
    if (alphaCompare == 1u && combined.compareAlpha < rdp.blendColor.a) {
        discard;
    } else if (alphaCompare == 3u && combined.compareAlpha < alphaDither) {
        discard;
    }

    // Coverage: eight units for a fully covered pixel, times alpha on request.
    const float scale = (rp.flags & FLAG_HIGH_PRECISION) != 0u ? 65535.0 : 255.0;
    const bool coverageTimesAlpha = knownPlain() ? false : bitOf(rp.omL, 12u);
    precise const float coverage = (8.0 / scale) * (coverageTimesAlpha ? combined.color.a : 1.0);
    // Full coverage never falls below one unit: only coverage times alpha is tested, so that a
    // draw that cannot discard has no discard for the driver to see.
    if (coverageTimesAlpha && coverage < 1.0 / scale) {
        discard;
    }

    BlenderInputs blenderInputs;
    blenderInputs.combinedColor = combined.color.rgb;
    blenderInputs.combinedAlpha = combined.color.a;
    blenderInputs.shadeAlpha = shade.a;
    blenderInputs.blendColor = rdp.blendColor.rgb;
    blenderInputs.fogColor = rdp.fogColor.rgb;
    blenderInputs.fogAlpha = rdp.fogColor.a;
    const BlenderResult blended = blend(rp, blenderInputs);

    float alpha;
    switch (bitsOf(rp.omL, 8u, 2u)) {
    case 0u: alpha = min(coverage, 7.0 / scale); break;
    case 1u: alpha = coverage; break;
    case 2u: alpha = 7.0 / scale; break;
    default: alpha = 0.0; break;
    }
    vec4 color = vec4(blended.color, alpha);
    pixelAlpha = cycleType != CYCLE_COPY && blenderReadsMemory(rp) ? vec4(1.0, 1.0, 1.0, blended.weight) : vec4(1.0);

    if (highlightShown() && indices.highlightColor != 0u) {
        const uint h = indices.highlightColor;
        const vec4 highlight = vec4(UINT8ToFloat(h >> 24), UINT8ToFloat((h >> 16) & 0xFFu),
            UINT8ToFloat((h >> 8) & 0xFFu), UINT8ToFloat(h & 0xFFu));
        precise vec4 highlighted = mix(color, highlight, highlight.a);
        color = highlighted;
    }
#ifndef SPECIALIZED
    if (viewUbershaders != 0u) {
        color.rgb = mix(color.rgb, vec3(1.0, 0.0, 0.0), 0.5);
    }
#endif
    pixelColor = color;
}
