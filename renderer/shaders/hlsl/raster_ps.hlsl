// The raster pixel library: RasterPS, the RDP's texture sampling, colour combiner, alpha compare,
// coverage and blender, called by the ubershader's entry and by each key's generated entry with
// the key's RenderParams. False: the pixel is discarded. pixelColor carries the blended colour
// and the coverage, pixelAlpha the weight with which dual-source blending mixes it into the
// target.
//
// `frontFacing` culls front faces when the flags ask for culling: the ubershader passes the
// face, a key's entry false, since its pipeline culls. Define MULTISAMPLED for targets of two
// samples or more (the background depth has several samples).
#include "raster_interface.hlsl"
#include "raster_texture.hlsl"
#include "raster_color.hlsl"

#ifdef MULTISAMPLED
Texture2DMS<float> gBackgroundDepth : register(t2, space3);
#else
Texture2D<float> gBackgroundDepth : register(t2, space3);
#endif

// The target's depth copy at the pixel; multisampled, the average of the first 2^(flags bits
// 30-31) samples.
float backgroundDepth(RenderParams rp, int2 pixel) {
#ifdef MULTISAMPLED
    const uint sampleCount = 1u << bitsOf(rp.flags, 30u, 2u);
    precise float sum = 0.0;
    for (uint s = 0u; s < 8u; s++) {
        if (s < sampleCount) {
            sum += gBackgroundDepth.Load(pixel, int(s));
        }
    }
    precise float average = sum / float(sampleCount);
    return average;
#else
    return gBackgroundDepth.Load(int3(pixel, 0));
#endif
}

// The next value of the shaders' linear congruential noise.
uint nextNoise(uint value) {
    return 1664525u * value + 1013904223u;
}

float noiseFraction(uint value) {
    return float(value & 0xFFFFFFu) * (1.0 / 16777216.0);
}

bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
    float4 vertexFlatColor, bool frontFacing, out float4 pixelColor, out float4 pixelAlpha) {
    pixelColor = float4(0.0, 0.0, 0.0, 0.0);
    pixelAlpha = float4(0.0, 0.0, 0.0, 0.0);
    const RenderIndices indices = instanceRenderIndices[renderIndex];
    const RDPParams rdp = instanceRDPParams[indices.instanceIndex];
    const uint cycleType = cycleTypeOf(rp);
    // Every derivative is taken before the first discard.
    const float2 uvDx = ddx(vertexUV);
    const float2 uvDy = ddy(vertexUV);
    const float z = vertexPosition.z;
    const float zDx = ddx(z);
    const float zDy = ddy(z);

    if (cycleType != CYCLE_COPY && (rp.flags & FLAG_CULLING) != 0u && frontFacing) {
        return false;
    }

    const float4 shade = (rp.flags & FLAG_SMOOTH_SHADING) != 0u ? vertexSmoothColor
                                                                 : float4(vertexFlatColor.rgb, vertexSmoothColor.a);

    const float2 pixel = floor(vertexPosition.xy);
    // The seed takes sixteen mixing rounds a pixel: only a draw whose combiner (its A input of
    // either cycle) or alpha compare reads the noise pays them.
    const uint alphaCompare = bitsOf(rp.omL, 0u, 2u);
    float noise = 0.0;
    float alphaDither = 0.0;
    if (bitsOf(rp.ccL, 5u, 4u) == 7u || bitsOf(rp.ccL, 20u, 4u) == 7u || alphaCompare == 3u) {
        const uint2 pixelIndex = uint2(pixel);
        const uint seed = initRand(frameCount, indices.instanceIndex * pixelIndex.y * pixelIndex.x, 16u);
        const uint noiseValue = nextNoise(seed);
        noise = noiseFraction(noiseValue);
        alphaDither = noiseFraction(nextNoise(noiseValue));
    }

    if ((rp.flags & FLAG_NO_DEPTH_CLIP) != 0u) {
        if (z > 1.0) {
            return false;
        }
    } else if (z < 0.0 || z > 1.0) {
        return false;
    }

    // Decal depth: only pixels on (or near) the depth already in the target.
    if (bitsOf(rp.omL, 10u, 2u) == 3u) {
        const float background = backgroundDepth(rp, int2(pixel));
        const float delta = bitOf(rp.omL, 2u) ? rdp.primDepth.y : (abs(zDx) + abs(zDy)) * resolutionScale.y;
        const uint exponent = min(Depth18Exponent(uint(round(clamp(background, 0.0, 1.0) * 262143.0))), 3u);
        const float depth = (rp.flags & FLAG_NO_DEPTH_CLIP) != 0u ? max(z, 0.0) : z;
        if (abs(depth - background) > max(0.0005 / exp2(float(exponent)), delta)) {
            return false;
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
    float4 texels[2] = {float4(0.0, 0.0, 0.0, 1.0), float4(0.0, 0.0, 0.0, 1.0)};
    [loop] for (uint t = 0u; t < 2u; t++) {
        if ((rp.flags & (t == 0u ? FLAG_TEXEL0 : FLAG_TEXEL1)) != 0u) {
            const bool own = t == 1u && !oneCycle;
            const uint modes = own ? bitsOf(rp.flags, 13u, 4u) | (bitsOf(rp.flags, 23u, 4u) << 4)
                                   : bitsOf(rp.flags, 9u, 4u) | (bitsOf(rp.flags, 19u, 4u) << 4);
            const bool nextTexel = t == 1u && oneCycle && (rp.flags & FLAG_RECTANGLE) != 0u;
            texels[t] = sampleTexel(rp, indices.rdpTileIndex + (own ? tile1 : tile0), modes, nextTexel, vertexUV,
                uvDx, uvDy, pixel);
        }
    }
    const float4 texel0 = texels[0];
    const float4 texel1 = texels[1];

    CombinerInputs inputs;
    inputs.combined = float4(0.0, 0.0, 0.0, 0.0);
    inputs.texel0 = texel0;
    inputs.texel1 = texel1;
    inputs.prim = rdp.primColor;
    inputs.shade = shade;
    inputs.env = rdp.envColor;
    inputs.keyCenter = float3(rdp.keyCenter[0], rdp.keyCenter[1], rdp.keyCenter[2]);
    inputs.keyScale = float3(rdp.keyScale[0], rdp.keyScale[1], rdp.keyScale[2]);
    inputs.lodFraction = lodFraction;
    inputs.primLODFraction = rdp.primLOD.x;
    inputs.noise = noise;
    inputs.k4 = float(rdp.convertK[4]) / 255.0;
    inputs.k5 = float(rdp.convertK[5]) / 255.0;
    const CombinerResult combined = combine(rp, inputs);

    // Alpha compare: 1 against the blend colour's alpha, 3 against the dither noise.
    if (alphaCompare == 1u && combined.compareAlpha < rdp.blendColor.a) {
        return false;
    } else if (alphaCompare == 3u && combined.compareAlpha < alphaDither) {
        return false;
    }

    // Coverage: eight units for a fully covered pixel, times alpha on request.
    const float scale = (rp.flags & FLAG_HIGH_PRECISION) != 0u ? 65535.0 : 255.0;
    precise const float coverage = (8.0 / scale) * (bitOf(rp.omL, 12u) ? combined.color.a : 1.0);
    if (coverage < 1.0 / scale) {
        return false;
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
    float4 color = float4(blended.color, alpha);
    pixelAlpha = cycleType != CYCLE_COPY && blenderReadsMemory(rp) ? float4(1.0, 1.0, 1.0, blended.weight)
                                                                   : float4(1.0, 1.0, 1.0, 1.0);

    if (indices.highlightColor != 0u) {
        const uint h = indices.highlightColor;
        const float4 highlight = float4(UINT8ToFloat(h >> 24), UINT8ToFloat((h >> 16) & 0xFFu),
            UINT8ToFloat((h >> 8) & 0xFFu), UINT8ToFloat(h & 0xFFu));
        precise float4 highlighted = lerp(color, highlight, highlight.a);
        color = highlighted;
    }
    pixelColor = color;
    return true;
}
