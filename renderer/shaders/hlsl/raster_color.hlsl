// The colour half of the raster pixel stage: the RDP's two-cycle colour combiner and the blender,
// whose result the pipeline mixes into the target with dual-source blending
// (target = colour * weight + target * (1 - weight)). Every selection here depends only on
// RenderParams, so a key's entry, whose RenderParams are literals, keeps only its own paths.
#ifndef RASTER_COLOR_HLSL
#define RASTER_COLOR_HLSL

#include "raster_interface.hlsl"

struct CombinerInputs {
    float4 combined;
    float4 texel0;
    float4 texel1;
    float4 prim;
    float4 shade;
    float4 env;
    float3 keyCenter;
    float3 keyScale;
    float lodFraction;
    float primLODFraction;
    float noise;
    float k4;
    float k5;
};

float3 combinerColorA(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return ((float3)(1.0));
    case 7u: return ((float3)(v.noise));
    default: return ((float3)(0.0));
    }
}

float3 combinerColorB(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return v.keyCenter;
    case 7u: return ((float3)(v.k4));
    default: return ((float3)(0.0));
    }
}

float3 combinerColorC(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return v.keyScale;
    case 7u: return ((float3)(v.combined.a));
    case 8u: return ((float3)(v.texel0.a));
    case 9u: return ((float3)(v.texel1.a));
    case 10u: return ((float3)(v.prim.a));
    case 11u: return ((float3)(v.shade.a));
    case 12u: return ((float3)(v.env.a));
    case 13u: return ((float3)(v.lodFraction));
    case 14u: return ((float3)(v.primLODFraction));
    case 15u: return ((float3)(v.k5));
    default: return ((float3)(0.0));
    }
}

float3 combinerColorD(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return ((float3)(1.0));
    default: return ((float3)(0.0));
    }
}

// Alpha a, b and d.
float combinerAlphaABD(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.a;
    case 1u: return v.texel0.a;
    case 2u: return v.texel1.a;
    case 3u: return v.prim.a;
    case 4u: return v.shade.a;
    case 5u: return v.env.a;
    case 6u: return 1.0;
    default: return 0.0;
    }
}

float combinerAlphaC(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.lodFraction;
    case 1u: return v.texel0.a;
    case 2u: return v.texel1.a;
    case 3u: return v.prim.a;
    case 4u: return v.shade.a;
    case 5u: return v.env.a;
    case 6u: return v.primLODFraction;
    default: return 0.0;
    }
}

// The selectors of one combiner cycle.
struct CombinerCycle {
    uint colorA;
    uint colorB;
    uint colorC;
    uint colorD;
    uint alphaA;
    uint alphaB;
    uint alphaC;
    uint alphaD;
};

CombinerCycle combinerCycle(RenderParams rp, bool second) {
    CombinerCycle c;
    if (second) {
        c.colorA = bitsOf(rp.ccL, 5u, 4u);
        c.colorB = bitsOf(rp.ccH, 24u, 4u);
        c.colorC = bitsOf(rp.ccL, 0u, 5u);
        c.colorD = bitsOf(rp.ccH, 6u, 3u);
        c.alphaA = bitsOf(rp.ccH, 21u, 3u);
        c.alphaB = bitsOf(rp.ccH, 3u, 3u);
        c.alphaC = bitsOf(rp.ccH, 18u, 3u);
        c.alphaD = bitsOf(rp.ccH, 0u, 3u);
    } else {
        c.colorA = bitsOf(rp.ccL, 20u, 4u);
        c.colorB = bitsOf(rp.ccH, 28u, 4u);
        c.colorC = bitsOf(rp.ccL, 15u, 5u);
        c.colorD = bitsOf(rp.ccH, 15u, 3u);
        c.alphaA = bitsOf(rp.ccL, 12u, 3u);
        c.alphaB = bitsOf(rp.ccH, 12u, 3u);
        c.alphaC = bitsOf(rp.ccL, 9u, 3u);
        c.alphaD = bitsOf(rp.ccH, 9u, 3u);
    }
    return c;
}

// (a - b) * c + d for colour and alpha. Kept unfused, so that every build rounds it alike.
float4 combinerPass(CombinerCycle cycle, CombinerInputs v) {
    precise float3 rgb = (combinerColorA(cycle.colorA, v) - combinerColorB(cycle.colorB, v)) *
            combinerColorC(cycle.colorC, v) + combinerColorD(cycle.colorD, v);
    precise float alpha = (combinerAlphaABD(cycle.alphaA, v) - combinerAlphaABD(cycle.alphaB, v)) *
            combinerAlphaC(cycle.alphaC, v) + combinerAlphaABD(cycle.alphaD, v);
    return float4(rgb, alpha);
}

// The console's 9-bit signed combiner range: values past the thresholds wrap around by 512/255.
float wrapCombined(float x, float low, float high) {
    precise float wrapped = x;
    if (wrapped <= -low) {
        wrapped += 512.0 / 255.0;
    }
    if (wrapped >= high) {
        wrapped -= 512.0 / 255.0;
    }
    return wrapped;
}

static const float WrapLow = 128.5 / 255.0;
static const float WrapHigh = 383.5 / 255.0;

float4 wrapAndClamp(float4 value) {
    return clamp(float4(wrapCombined(value.r, WrapLow, WrapHigh), wrapCombined(value.g, WrapLow, WrapHigh),
                     wrapCombined(value.b, WrapLow, WrapHigh), wrapCombined(value.a, WrapLow, WrapHigh)),
        0.0, 1.0);
}

struct CombinerResult {
    float4 color;        // the combiner colour c and alpha
    float compareAlpha; // the first pass's alpha, for alpha compare
};

CombinerResult combine(RenderParams rp, CombinerInputs v) {
    CombinerResult result;
    const uint cycleType = cycleTypeOf(rp);
    if (cycleType == CYCLE_COPY) {
        result.color = v.texel0;
        result.compareAlpha = v.texel0.a;
        return result;
    }
    v.combined = ((float4)(0.0));
    if (cycleType == CYCLE_TWO) {
        const float4 first = combinerPass(combinerCycle(rp, false), v);
        result.compareAlpha = wrapAndClamp(first).a;
        const CombinerCycle second = combinerCycle(rp, true);
        // A second pass that multiplies by the first result sees it wrapped at other thresholds.
        const float low = second.colorC == 0u ? 256.0 / 255.0 : WrapLow;
        const float high = second.colorC == 0u ? 256.0 / 255.0 : WrapHigh;
        v.combined = float4(wrapCombined(first.r, low, high), wrapCombined(first.g, low, high),
            wrapCombined(first.b, low, high), wrapCombined(first.a, WrapLow, WrapHigh));
        // The second cycle reads the texels the other way round.
        const float4 texel0 = v.texel0;
        v.texel0 = v.texel1;
        v.texel1 = texel0;
        result.color = wrapAndClamp(combinerPass(second, v));
    } else {
        result.color = wrapAndClamp(combinerPass(combinerCycle(rp, true), v));
        result.compareAlpha = result.color.a;
    }
    return result;
}

// --- Blender ------------------------------------------------------------------------------

// The selectors of one blender cycle: P and M pick colours, A an alpha, B its complement.
struct BlenderCycle {
    uint p;
    uint a;
    uint m;
    uint b;
};

BlenderCycle blenderCycle(RenderParams rp, bool second) {
    BlenderCycle c;
    c.p = bitsOf(rp.omL, second ? 28u : 30u, 2u);
    c.a = bitsOf(rp.omL, second ? 24u : 26u, 2u);
    c.m = bitsOf(rp.omL, second ? 20u : 22u, 2u);
    c.b = bitsOf(rp.omL, second ? 16u : 18u, 2u);
    return c;
}

// Whether a cycle reads the target: the full rule, and the simple one used without force blend.
bool blenderCycleReadsMemory(BlenderCycle c) {
    return (c.p == 1u && c.a != 3u) || (c.m == 1u && c.b != 3u);
}

// The rule that also turns dual-source blending on in the specialised pipelines.
bool blenderReadsMemory(RenderParams rp) {
    const uint cycleType = cycleTypeOf(rp);
    const bool forceBlend = bitOf(rp.omL, 14u);
    const BlenderCycle first = blenderCycle(rp, false);
    if (cycleType == CYCLE_TWO) {
        const BlenderCycle second = blenderCycle(rp, true);
        const bool secondReads = forceBlend ? blenderCycleReadsMemory(second) : second.p == 1u;
        return secondReads || blenderCycleReadsMemory(first);
    } else if (cycleType == CYCLE_ONE) {
        return forceBlend ? blenderCycleReadsMemory(first) : first.p == 1u;
    }
    return false;
}

struct BlenderInputs {
    float3 combinedColor;
    float combinedAlpha;
    float shadeAlpha;
    float3 blendColor;
    float3 fogColor;
    float fogAlpha;
};

// A colour selector; `base` is what selector 0 reads. The target's colour reads as white where
// it has to be evaluated.
float3 blenderColor(uint s, float3 base, BlenderInputs v) {
    switch (s) {
    case 0u: return base;
    case 1u: return ((float3)(1.0));
    case 2u: return v.blendColor;
    default: return v.fogColor;
    }
}

float blenderAlpha(uint s, BlenderInputs v) {
    switch (s) {
    case 0u: return v.combinedAlpha;
    case 1u: return v.fogAlpha;
    case 2u: return v.shadeAlpha;
    default: return 0.0;
    }
}

// B: 1 - A, the target's alpha (taken as 1), 1 or 0.
float blenderComplement(uint s, float a) {
    switch (s) {
    case 0u: return 1.0 - a;
    case 1u: return 1.0;
    case 2u: return 1.0;
    default: return 0.0;
    }
}

// P * A + M * B in the blender's range, normalised by A + B.
float3 blenderMix(BlenderCycle c, float3 base, BlenderInputs v) {
    const float a = blenderAlpha(c.a, v);
    const float b = blenderComplement(c.b, a);
    precise float3 sum = blenderColor(c.p, base, v) * a + blenderColor(c.m, base, v) * b;
    precise float3 mixed = floorMod(sum, 263.0 / 255.0) / max(a + b, 1.0 / 255.0);
    return mixed;
}

struct BlenderResult {
    float3 color;   // k
    float weight; // w
};

BlenderResult blenderResult(float3 color, float weight) {
    BlenderResult r;
    r.color = color;
    r.weight = weight;
    return r;
}

BlenderResult blend(RenderParams rp, BlenderInputs v) {
    const uint cycleType = cycleTypeOf(rp);
    const bool forceBlend = bitOf(rp.omL, 14u);
    const uint approximation = bitsOf(rp.flags, 5u, 2u);
    const float3 c = v.combinedColor;
    const BlenderCycle first = blenderCycle(rp, false);
    const BlenderCycle second = blenderCycle(rp, true);
    if (cycleType == CYCLE_COPY) {
        return blenderResult(c, 1.0);
    }
    if (approximation == 1u) {
        precise float weight = v.combinedAlpha * v.combinedAlpha;
        return blenderResult(c, weight);
    } else if (approximation == 2u) {
        precise float weight = blenderAlpha(first.a, v) * blenderAlpha(second.a, v);
        return blenderResult(blenderColor(first.p, c, v), weight);
    } else if (approximation == 3u) {
        return blenderResult(((float3)(0.0)), 0.0);
    }
    if (cycleType != CYCLE_ONE && cycleType != CYCLE_TWO) {
        return blenderResult(c, 1.0);
    }

    // First cycle.
    BlenderResult r0;
    bool deferred = false;
    uint deferredSelector = 0u;
    if (cycleType == CYCLE_ONE && !forceBlend) {
        r0 = first.p == 1u ? blenderResult(((float3)(0.0)), 0.0) : blenderResult(blenderColor(first.p, c, v), 1.0);
    } else {
        const bool single = first.a == 3u || first.b == 3u || (first.p == first.m && first.b == 0u);
        const bool reads = first.p == 1u || first.m == 1u;
        const uint selector = first.a == 3u ? first.m : first.p;
        if (single && cycleType == CYCLE_TWO) {
            // Left to the second cycle, which blends with this selector.
            deferred = true;
            deferredSelector = selector;
            r0 = blenderResult(((float3)(0.0)), 0.0);
        } else if (single) {
            r0 = reads ? blenderResult(((float3)(0.0)), 0.0) : blenderResult(blenderColor(selector, c, v), 1.0);
        } else if (reads) {
            const float a = blenderAlpha(first.a, v);
            r0 = first.p == 1u ? blenderResult(blenderColor(first.m, c, v), 1.0 - a)
                               : blenderResult(blenderColor(first.p, c, v), a);
        } else {
            r0 = blenderResult(blenderMix(first, c, v), 1.0);
        }
    }
    if (cycleType == CYCLE_ONE) {
        return r0;
    }

    // Second cycle.
    const float3 base = deferred ? c : r0.color;
    if (!forceBlend) {
        return second.p == 1u ? blenderResult(r0.color, 0.0) : blenderResult(blenderColor(second.p, base, v), 1.0);
    }
    BlenderCycle s = second;
    bool replaced = false;
    if (deferred) {
        if (s.p == 0u) {
            s.p = deferredSelector;
            replaced = true;
        } else if (s.m == 0u) {
            s.m = deferredSelector;
            replaced = true;
        }
    }
    const bool single = s.a == 3u || s.b == 3u || (s.p == s.m && s.b == 0u);
    const bool reads = s.p == 1u || s.m == 1u || (replaced && deferredSelector == 1u);
    if (single) {
        const uint selector = s.a == 3u ? s.m : s.p;
        return reads ? blenderResult(r0.color, 0.0) : blenderResult(blenderColor(selector, base, v), 1.0);
    } else if (reads) {
        const float a = blenderAlpha(s.a, v);
        if (s.p == 1u) {
            return blenderResult(blenderColor(s.m, base, v), 1.0 - a);
        } else if (s.m == 1u) {
            return blenderResult(blenderColor(s.p, base, v), a);
        }
        return r0;
    }
    return blenderResult(blenderMix(s, base, v), 1.0);
}

#endif
