// The colour half of the raster pixel stage: the RDP's two-cycle colour combiner and the blender,
// whose result the pipeline mixes into the target with dual-source blending
// (target = colour * weight + target * (1 - weight)). Every selection here depends only on
// RenderParams, so the specialised modules keep only the paths of their key.
#ifndef RASTER_COLOR_GLSL
#define RASTER_COLOR_GLSL

#include "raster_interface.glsl"

struct CombinerInputs {
    vec4 combined;
    vec4 texel0;
    vec4 texel1;
    vec4 prim;
    vec4 shade;
    vec4 env;
    vec3 keyCenter;
    vec3 keyScale;
    float lodFraction;
    float primLODFraction;
    float noise;
    float k4;
    float k5;
};

vec3 combinerColorA(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return vec3(1.0);
    case 7u: return vec3(v.noise);
    default: return vec3(0.0);
    }
}

vec3 combinerColorB(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return v.keyCenter;
    case 7u: return vec3(v.k4);
    default: return vec3(0.0);
    }
}

vec3 combinerColorC(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return v.keyScale;
    case 7u: return vec3(v.combined.a);
    case 8u: return vec3(v.texel0.a);
    case 9u: return vec3(v.texel1.a);
    case 10u: return vec3(v.prim.a);
    case 11u: return vec3(v.shade.a);
    case 12u: return vec3(v.env.a);
    case 13u: return vec3(v.lodFraction);
    case 14u: return vec3(v.primLODFraction);
    case 15u: return vec3(v.k5);
    default: return vec3(0.0);
    }
}

vec3 combinerColorD(uint s, CombinerInputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    case 6u: return vec3(1.0);
    default: return vec3(0.0);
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
vec4 combinerPass(CombinerCycle cycle, CombinerInputs v) {
    precise vec3 rgb = (combinerColorA(cycle.colorA, v) - combinerColorB(cycle.colorB, v)) *
            combinerColorC(cycle.colorC, v) + combinerColorD(cycle.colorD, v);
    precise float alpha = (combinerAlphaABD(cycle.alphaA, v) - combinerAlphaABD(cycle.alphaB, v)) *
            combinerAlphaC(cycle.alphaC, v) + combinerAlphaABD(cycle.alphaD, v);
    return vec4(rgb, alpha);
}

#ifndef SPECIALIZED
// The ubershader's combiner inputs: the vertex stage picks each slot's input among the draw's
// own values (combinerPicks), and the pixel stage takes the pixel's own value instead only for
// a selector that names one the pixel has (pixelColorA and the rest). The draw's values stand
// in for the texels, the combined colour and the LOD fraction where the pixel has none of its
// own: (0, 0, 0, 1), 0 and 1, as the pixel stage sets them.
struct CombinerPixelInputs {
    bool combined;    // the second pass of two-cycle mode reads the first's result
    bool texel0;      // the pass's texel 0 is sampled (texel 1 in the second pass)
    bool texel1;
    bool lodFraction; // the level of detail is computed
};

// The picks of one pass: slots a, b, c and d, each colour input in rgb and alpha input in a.
void combinerPicks(CombinerCycle cycle, CombinerInputs v, out vec4 picks[4]) {
    picks[0] = vec4(combinerColorA(cycle.colorA, v), combinerAlphaABD(cycle.alphaA, v));
    picks[1] = vec4(combinerColorB(cycle.colorB, v), combinerAlphaABD(cycle.alphaB, v));
    picks[2] = vec4(combinerColorC(cycle.colorC, v), combinerAlphaC(cycle.alphaC, v));
    picks[3] = vec4(combinerColorD(cycle.colorD, v), combinerAlphaABD(cycle.alphaD, v));
}

// Colour a: shade, noise, and the combined colour and texels where the pixel has them.
vec3 pixelColorA(uint s, vec3 picked, CombinerInputs v, CombinerPixelInputs p) {
    return s == 4u ? v.shade.rgb
        : s == 7u ? vec3(v.noise)
        : p.combined && s == 0u ? v.combined.rgb
        : p.texel0 && s == 1u ? v.texel0.rgb
        : p.texel1 && s == 2u ? v.texel1.rgb
        : picked;
}

// Colour b and d: shade, and the combined colour and texels where the pixel has them.
vec3 pixelColorBD(uint s, vec3 picked, CombinerInputs v, CombinerPixelInputs p) {
    return s == 4u ? v.shade.rgb
        : p.combined && s == 0u ? v.combined.rgb
        : p.texel0 && s == 1u ? v.texel0.rgb
        : p.texel1 && s == 2u ? v.texel1.rgb
        : picked;
}

// Colour c: shade and its alpha, and the combined colour, the texels, their alphas and the LOD
// fraction where the pixel has them.
vec3 pixelColorC(uint s, vec3 picked, CombinerInputs v, CombinerPixelInputs p) {
    return s == 4u ? v.shade.rgb
        : s == 11u ? vec3(v.shade.a)
        : p.combined && s == 0u ? v.combined.rgb
        : p.combined && s == 7u ? vec3(v.combined.a)
        : p.texel0 && s == 1u ? v.texel0.rgb
        : p.texel0 && s == 8u ? vec3(v.texel0.a)
        : p.texel1 && s == 2u ? v.texel1.rgb
        : p.texel1 && s == 9u ? vec3(v.texel1.a)
        : p.lodFraction && s == 13u ? vec3(v.lodFraction)
        : picked;
}

// Alpha a, b and d.
float pixelAlphaABD(uint s, float picked, CombinerInputs v, CombinerPixelInputs p) {
    return s == 4u ? v.shade.a
        : p.combined && s == 0u ? v.combined.a
        : p.texel0 && s == 1u ? v.texel0.a
        : p.texel1 && s == 2u ? v.texel1.a
        : picked;
}

// Alpha c.
float pixelAlphaC(uint s, float picked, CombinerInputs v, CombinerPixelInputs p) {
    return s == 4u ? v.shade.a
        : p.lodFraction && s == 0u ? v.lodFraction
        : p.texel0 && s == 1u ? v.texel0.a
        : p.texel1 && s == 2u ? v.texel1.a
        : picked;
}

// combinerPass on the picks of one pass (0 the first, 1 the second).
vec4 pickedCombinerPass(CombinerCycle cycle, uint pass, CombinerInputs v, CombinerPixelInputs p) {
    const vec4 a = drawCombinerInputs[pass * 4u];
    const vec4 b = drawCombinerInputs[pass * 4u + 1u];
    const vec4 c = drawCombinerInputs[pass * 4u + 2u];
    const vec4 d = drawCombinerInputs[pass * 4u + 3u];
    precise vec3 rgb = (pixelColorA(cycle.colorA, a.rgb, v, p) - pixelColorBD(cycle.colorB, b.rgb, v, p)) *
            pixelColorC(cycle.colorC, c.rgb, v, p) + pixelColorBD(cycle.colorD, d.rgb, v, p);
    precise float alpha = (pixelAlphaABD(cycle.alphaA, a.a, v, p) - pixelAlphaABD(cycle.alphaB, b.a, v, p)) *
            pixelAlphaC(cycle.alphaC, c.a, v, p) + pixelAlphaABD(cycle.alphaD, d.a, v, p);
    return vec4(rgb, alpha);
}
#endif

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

const float WrapLow = 128.5 / 255.0;
const float WrapHigh = 383.5 / 255.0;

vec4 wrapAndClamp(vec4 value) {
    return clamp(vec4(wrapCombined(value.r, WrapLow, WrapHigh), wrapCombined(value.g, WrapLow, WrapHigh),
                     wrapCombined(value.b, WrapLow, WrapHigh), wrapCombined(value.a, WrapLow, WrapHigh)),
        0.0, 1.0);
}

struct CombinerResult {
    vec4 color;        // the combiner colour c and alpha
    float compareAlpha; // the first pass's alpha, for alpha compare
};

// One pass of the combiner on `v` (0 the first, 1 the second): on the ubershader's picks, or
// on the specialised modules' constant selectors.
vec4 combinerPassOf(RenderParams rp, uint pass, CombinerInputs v) {
#ifdef SPECIALIZED
    return combinerPass(combinerCycle(rp, pass == 1u), v);
#else
    CombinerPixelInputs p;
    p.combined = pass == 1u && cycleTypeOf(rp) == CYCLE_TWO;
    const bool texel0 = samplesTexel(rp, 0u);
    const bool texel1 = samplesTexel(rp, 1u);
    // The second cycle reads the texels the other way round (see combine).
    p.texel0 = p.combined ? texel1 : texel0;
    p.texel1 = p.combined ? texel0 : texel1;
    p.lodFraction = bitOf(rp.omH, 16u);
    return pickedCombinerPass(combinerCycle(rp, pass == 1u), pass, v, p);
#endif
}

CombinerResult combine(RenderParams rp, CombinerInputs v) {
    CombinerResult result;
    const uint cycleType = cycleTypeOf(rp);
    if (cycleType == CYCLE_COPY) {
        result.color = v.texel0;
        result.compareAlpha = v.texel0.a;
        return result;
    }
    v.combined = vec4(0.0);
    if (cycleType == CYCLE_TWO) {
        const vec4 first = combinerPassOf(rp, 0u, v);
        result.compareAlpha = wrapAndClamp(first).a;
        const CombinerCycle second = combinerCycle(rp, true);
        // A second pass that multiplies by the first result sees it wrapped at other thresholds.
        const float low = second.colorC == 0u ? 256.0 / 255.0 : WrapLow;
        const float high = second.colorC == 0u ? 256.0 / 255.0 : WrapHigh;
        v.combined = vec4(wrapCombined(first.r, low, high), wrapCombined(first.g, low, high),
            wrapCombined(first.b, low, high), wrapCombined(first.a, WrapLow, WrapHigh));
        // The second cycle reads the texels the other way round.
        const vec4 texel0 = v.texel0;
        v.texel0 = v.texel1;
        v.texel1 = texel0;
        result.color = wrapAndClamp(combinerPassOf(rp, 1u, v));
    } else {
        result.color = wrapAndClamp(combinerPassOf(rp, 1u, v));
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
    const bool forceBlend = knownPlain() ? false : bitOf(rp.omL, 14u);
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
    vec3 combinedColor;
    float combinedAlpha;
    float shadeAlpha;
    vec3 blendColor;
    vec3 fogColor;
    float fogAlpha;
};

// A colour selector; `base` is what selector 0 reads. The target's colour reads as white where
// it has to be evaluated.
vec3 blenderColor(uint s, vec3 base, BlenderInputs v) {
    switch (s) {
    case 0u: return base;
    case 1u: return vec3(1.0);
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
vec3 blenderMix(BlenderCycle c, vec3 base, BlenderInputs v) {
    const float a = blenderAlpha(c.a, v);
    const float b = blenderComplement(c.b, a);
    precise vec3 sum = blenderColor(c.p, base, v) * a + blenderColor(c.m, base, v) * b;
    precise vec3 mixed = mod(sum, 263.0 / 255.0) / max(a + b, 1.0 / 255.0);
    return mixed;
}

struct BlenderResult {
    vec3 color;   // k
    float weight; // w
};

BlenderResult blenderResult(vec3 color, float weight) {
    BlenderResult r;
    r.color = color;
    r.weight = weight;
    return r;
}

BlenderResult blend(RenderParams rp, BlenderInputs v) {
    const uint cycleType = cycleTypeOf(rp);
    const bool forceBlend = knownPlain() ? false : bitOf(rp.omL, 14u);
    const uint approximation = knownPlain() ? 0u : bitsOf(rp.flags, 5u, 2u);
    const vec3 c = v.combinedColor;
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
        return blenderResult(vec3(0.0), 0.0);
    }
    if (cycleType != CYCLE_ONE && cycleType != CYCLE_TWO) {
        return blenderResult(c, 1.0);
    }

    // First cycle.
    BlenderResult r0;
    bool deferred = false;
    uint deferredSelector = 0u;
    if (cycleType == CYCLE_ONE && !forceBlend) {
        r0 = first.p == 1u ? blenderResult(vec3(0.0), 0.0) : blenderResult(blenderColor(first.p, c, v), 1.0);
    } else {
        const bool single = first.a == 3u || first.b == 3u || (first.p == first.m && first.b == 0u);
        const bool reads = first.p == 1u || first.m == 1u;
        const uint selector = first.a == 3u ? first.m : first.p;
        if (single && cycleType == CYCLE_TWO) {
            // Left to the second cycle, which blends with this selector.
            deferred = true;
            deferredSelector = selector;
            r0 = blenderResult(vec3(0.0), 0.0);
        } else if (single) {
            r0 = reads ? blenderResult(vec3(0.0), 0.0) : blenderResult(blenderColor(selector, c, v), 1.0);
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
    const vec3 base = deferred ? c : r0.color;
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
