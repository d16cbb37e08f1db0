#version 450
// A pixel shader shaped like the renderer's raster shader: every choice of the colour combiner,
// the alpha compare, the blender, texture filtering and coordinate wrapping is read from five
// specialisation constants (other mode low and high, combiner low and high, render flags), so a
// key's specialised module keeps one path of each.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;

layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vShade;
layout(location = 2) flat in vec4 vFlat;
layout(location = 0) out vec4 oColor;

layout(set = 0, binding = 0) uniform texture2D tex0;
layout(set = 0, binding = 1) uniform texture2D tex1;
layout(set = 0, binding = 3) uniform sampler pointSampler;
layout(set = 0, binding = 2) uniform Params {
    vec4 prim;
    vec4 env;
    vec4 fogColor;
    vec4 blendColor;
    vec4 keyCenter;
    vec4 keyScale;
    vec4 tileSize0;
    vec4 tileSize1;
    float primLod;
    float lodFraction;
    float k4;
    float k5;
} p;

uint field(uint word, uint shift, uint width) {
    return (word >> shift) & ((1u << width) - 1u);
}

float wrapAxis(float x, float size, uint mode) {
    float y;
    switch (mode) {
    case 0u:
        y = fract(x / size) * size;
        break;
    case 1u: {
        float period = floor(x / size);
        float f = x - period * size;
        y = (mod(period, 2.0) >= 1.0) ? size - f : f;
        break;
    }
    case 2u:
        y = clamp(x, 0.0, size - 1.0);
        break;
    default: {
        float period = floor(clamp(x, -size * 4.0, size * 4.0) / size);
        y = clamp(abs(x - period * size), 0.0, size - 1.0);
        break;
    }
    }
    return y;
}

// Texels arrive as raw bytes and are decoded by the tile's format and pixel size, which the draw's
// tile record gives (not the key): every tap carries every decoder.
vec4 decodeTexel(vec4 raw, uint format) {
    uvec4 b = uvec4(raw * 255.0 + 0.5);
    vec4 r;
    switch (format) {
    case 0u: { // RGBA 5551
        uint v = (b.x << 8) | b.y;
        r = vec4(float(v >> 11) / 31.0, float((v >> 6) & 31u) / 31.0, float((v >> 1) & 31u) / 31.0, float(v & 1u));
        break;
    }
    case 1u: r = raw; break; // RGBA 8888
    case 2u: { // YUV
        float y = raw.x - 16.0 / 255.0;
        float u = raw.y - 0.5;
        float v = raw.z - 0.5;
        r = vec4(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u, 1.0);
        break;
    }
    case 3u: { // colour index 4, palette row from the second byte
        uint index = b.x >> 4;
        r = texelFetch(sampler2D(tex1, pointSampler), ivec2(int(index), int(b.y & 15u)), 0);
        break;
    }
    case 4u: r = texelFetch(sampler2D(tex1, pointSampler), ivec2(int(b.x), 0), 0); break; // colour index 8
    case 5u: { // intensity-alpha 4 (3+1)
        float i = float(b.x >> 5) / 7.0;
        r = vec4(i, i, i, float((b.x >> 4) & 1u));
        break;
    }
    case 6u: { // intensity-alpha 8 (4+4)
        float i = float(b.x >> 4) / 15.0;
        r = vec4(i, i, i, float(b.x & 15u) / 15.0);
        break;
    }
    case 7u: r = vec4(raw.xxx, raw.y); break; // intensity-alpha 16
    case 8u: { // intensity 4
        float i = float(b.x >> 4) / 15.0;
        r = vec4(i);
        break;
    }
    case 9u: r = raw.xxxx; break; // intensity 8
    default: r = vec4(1.0, 0.0, 1.0, 1.0); break;
    }
    return r;
}

// One texel at a texel-space position, decoded.
vec4 tap(texture2D image, vec2 texel, vec4 size) {
    return decodeTexel(textureLod(sampler2D(image, pointSampler), texel / size.xy, 0.0), uint(size.z));
}

vec4 sampleTile(texture2D image, vec2 uv, vec4 size, uint cms, uint cmt, bool linearFilter, bool mask) {
    vec2 texel = uv * size.xy;
    texel.x = wrapAxis(texel.x, size.x, cms);
    texel.y = wrapAxis(texel.y, size.y, cmt);
    if (mask) {
        texel = floor(texel);
    }
    vec4 result;
    if (linearFilter) {
        result = tap(image, texel, size);
    } else {
        // Three-point filtering: the nearest texel and its two neighbours along the fraction.
        vec2 base = floor(texel - 0.5);
        vec2 f = texel - 0.5 - base;
        vec4 t0 = tap(image, base + 0.5, size);
        vec4 t1 = tap(image, base + vec2(1.5, 0.5), size);
        vec4 t2 = tap(image, base + vec2(0.5, 1.5), size);
        vec4 t3 = tap(image, base + 1.5, size);
        if (f.x + f.y < 1.0) {
            result = t0 + f.x * (t1 - t0) + f.y * (t2 - t0);
        } else {
            result = t3 + (1.0 - f.x) * (t2 - t3) + (1.0 - f.y) * (t1 - t3);
        }
    }
    return result;
}

vec3 colorA(uint sel, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    vec3 r;
    switch (sel) {
    case 0u: r = combined.rgb; break;
    case 1u: r = t0.rgb; break;
    case 2u: r = t1.rgb; break;
    case 3u: r = p.prim.rgb; break;
    case 4u: r = shade.rgb; break;
    case 5u: r = p.env.rgb; break;
    case 6u: r = vec3(1.0); break;
    case 7u: r = vec3(fract(dot(gl_FragCoord.xy, vec2(12.9898, 78.233)) * 43758.5453)); break;
    default: r = vec3(0.0); break;
    }
    return r;
}

vec3 colorB(uint sel, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    vec3 r;
    switch (sel) {
    case 0u: r = combined.rgb; break;
    case 1u: r = t0.rgb; break;
    case 2u: r = t1.rgb; break;
    case 3u: r = p.prim.rgb; break;
    case 4u: r = shade.rgb; break;
    case 5u: r = p.env.rgb; break;
    case 6u: r = p.keyCenter.rgb; break;
    case 7u: r = vec3(p.k4 / 255.0); break;
    default: r = vec3(0.0); break;
    }
    return r;
}

vec3 colorC(uint sel, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    vec3 r;
    switch (sel) {
    case 0u: r = combined.rgb; break;
    case 1u: r = t0.rgb; break;
    case 2u: r = t1.rgb; break;
    case 3u: r = p.prim.rgb; break;
    case 4u: r = shade.rgb; break;
    case 5u: r = p.env.rgb; break;
    case 6u: r = p.keyScale.rgb; break;
    case 7u: r = vec3(combined.a); break;
    case 8u: r = vec3(t0.a); break;
    case 9u: r = vec3(t1.a); break;
    case 10u: r = vec3(p.prim.a); break;
    case 11u: r = vec3(shade.a); break;
    case 12u: r = vec3(p.env.a); break;
    case 13u: r = vec3(p.lodFraction); break;
    case 14u: r = vec3(p.primLod); break;
    case 15u: r = vec3(p.k5 / 255.0); break;
    default: r = vec3(0.0); break;
    }
    return r;
}

vec3 colorD(uint sel, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    vec3 r;
    switch (sel) {
    case 0u: r = combined.rgb; break;
    case 1u: r = t0.rgb; break;
    case 2u: r = t1.rgb; break;
    case 3u: r = p.prim.rgb; break;
    case 4u: r = shade.rgb; break;
    case 5u: r = p.env.rgb; break;
    case 6u: r = vec3(1.0); break;
    default: r = vec3(0.0); break;
    }
    return r;
}

float alphaABD(uint sel, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    float r;
    switch (sel) {
    case 0u: r = combined.a; break;
    case 1u: r = t0.a; break;
    case 2u: r = t1.a; break;
    case 3u: r = p.prim.a; break;
    case 4u: r = shade.a; break;
    case 5u: r = p.env.a; break;
    case 6u: r = 1.0; break;
    default: r = 0.0; break;
    }
    return r;
}

float alphaC(uint sel, vec4 t0, vec4 t1, vec4 shade) {
    float r;
    switch (sel) {
    case 0u: r = p.lodFraction; break;
    case 1u: r = t0.a; break;
    case 2u: r = t1.a; break;
    case 3u: r = p.prim.a; break;
    case 4u: r = shade.a; break;
    case 5u: r = p.env.a; break;
    case 6u: r = p.primLod; break;
    default: r = 0.0; break;
    }
    return r;
}

vec4 combineCycle(uint cc0, uint cc1, uint cycle, vec4 combined, vec4 t0, vec4 t1, vec4 shade) {
    // The combiner's field layout: a, c of colour and alpha in the first word; b, d in the second.
    uint aRGB = cycle == 0u ? field(cc0, 20, 4) : field(cc0, 5, 4);
    uint cRGB = cycle == 0u ? field(cc0, 15, 5) : field(cc0, 0, 5);
    uint aA = cycle == 0u ? field(cc0, 12, 3) : field(cc1, 21, 3);
    uint cA = cycle == 0u ? field(cc0, 9, 3) : field(cc1, 18, 3);
    uint bRGB = cycle == 0u ? field(cc1, 28, 4) : field(cc1, 24, 4);
    uint dRGB = cycle == 0u ? field(cc1, 15, 3) : field(cc1, 6, 3);
    uint bA = cycle == 0u ? field(cc1, 12, 3) : field(cc1, 3, 3);
    uint dA = cycle == 0u ? field(cc1, 9, 3) : field(cc1, 0, 3);
    vec3 rgb = (colorA(aRGB, combined, t0, t1, shade) - colorB(bRGB, combined, t0, t1, shade)) *
            colorC(cRGB, combined, t0, t1, shade) + colorD(dRGB, combined, t0, t1, shade);
    float a = (alphaABD(aA, combined, t0, t1, shade) - alphaABD(bA, combined, t0, t1, shade)) *
            alphaC(cA, t0, t1, shade) + alphaABD(dA, combined, t0, t1, shade);
    return clamp(vec4(rgb, a), -1.0, 2.0);
}

vec3 blendInput(uint sel, vec4 pixel, vec3 memory) {
    vec3 r;
    switch (sel) {
    case 0u: r = pixel.rgb; break;
    case 1u: r = memory; break;
    case 2u: r = p.blendColor.rgb; break;
    default: r = p.fogColor.rgb; break;
    }
    return r;
}

float blendFactorA(uint sel, vec4 pixel, vec4 shade) {
    float r;
    switch (sel) {
    case 0u: r = pixel.a; break;
    case 1u: r = p.fogColor.a; break;
    case 2u: r = shade.a; break;
    default: r = 0.0; break;
    }
    return r;
}

float blendFactorB(uint sel, float a, float coverage) {
    float r;
    switch (sel) {
    case 0u: r = 1.0 - a; break;
    case 1u: r = coverage; break;
    case 2u: r = 1.0; break;
    default: r = 0.0; break;
    }
    return r;
}

void main() {
    // Copied into variables so the compiler keeps them as selectors, not constant expressions.
    uint omL = rpOtherModeL;
    uint omH = rpOtherModeH;
    uint ccL = rpColorCombinerL;
    uint ccH = rpColorCombinerH;
    uint flags = rpFlagsValue;

    vec4 shade = ((flags & 8u) != 0u) ? vShade : vFlat;
    bool linearFilter = (flags & (1u << 4)) != 0u;
    bool readsTexel0 = (flags & (1u << 17)) != 0u;
    bool readsTexel1 = (flags & (1u << 18)) != 0u;
    bool mask = (flags & (1u << 8)) != 0u;

    vec4 t0 = vec4(0.0);
    vec4 t1 = vec4(0.0);
    // With texture LOD on, each tile blends its level with the next smaller one.
    bool textureLod = (omH & (1u << 16)) != 0u;
    if (readsTexel0) {
        t0 = sampleTile(tex0, vUV, p.tileSize0, field(flags, 9, 2), field(flags, 11, 2), linearFilter, mask);
        if (textureLod) {
            vec4 next = sampleTile(tex0, vUV, vec4(p.tileSize0.xy * 0.5, p.tileSize0.zw), field(flags, 9, 2),
                field(flags, 11, 2), linearFilter, mask);
            t0 = mix(t0, next, p.lodFraction);
        }
    }
    if (readsTexel1) {
        t1 = sampleTile(tex1, vUV * 0.5, p.tileSize1, field(flags, 13, 2), field(flags, 15, 2), linearFilter, mask);
        if (textureLod) {
            vec4 next = sampleTile(tex1, vUV * 0.5, vec4(p.tileSize1.xy * 0.5, p.tileSize1.zw), field(flags, 13, 2),
                field(flags, 15, 2), linearFilter, mask);
            t1 = mix(t1, next, p.lodFraction);
        }
    }

    uint cycleType = field(omH, 20, 2);
    vec4 combined;
    if (cycleType == 3u) {
        combined = p.blendColor;
    } else if (cycleType == 2u) {
        combined = t0;
    } else {
        combined = combineCycle(ccL, ccH, 0u, vec4(0.0), t0, t1, shade);
        if (cycleType == 1u) {
            combined = combineCycle(ccL, ccH, 1u, combined, t0, t1, shade);
        }
    }

    // Alpha compare: off, against the blend colour's alpha, or against dither noise.
    switch (field(omL, 0, 2)) {
    case 1u:
        if (combined.a < p.blendColor.a) {
            discard;
        }
        break;
    case 3u:
        if (combined.a < fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453)) {
            discard;
        }
        break;
    default:
        break;
    }

    // Chroma key.
    if ((omH & (1u << 8)) != 0u) {
        vec3 distance = abs(combined.rgb - p.keyCenter.rgb) * p.keyScale.rgb;
        if (max(distance.r, max(distance.g, distance.b)) < 1.0) {
            discard;
        }
    }

    // Blender, first cycle selectors in bits 30-31, 26-27, 22-23, 18-19; second cycle below each.
    vec3 memory = vec3(0.25);
    float coverage = 1.0;
    vec3 blended = combined.rgb;
    if ((omL & (1u << 14)) != 0u) {
        uint shift = cycleType == 1u ? 28u : 30u;
        float a = blendFactorA(field(omL, shift - 4u, 2), combined, shade);
        float b = blendFactorB(field(omL, shift - 12u, 2), a, coverage);
        blended = (blendInput(field(omL, shift, 2), combined, memory) * a +
                      blendInput(field(omL, shift - 8u, 2), combined, memory) * b) /
            max(a + b, 1.0 / 255.0);
    }

    // Colour dithering.
    switch (field(omH, 6, 2)) {
    case 0u:
        blended += (fract(gl_FragCoord.x * 0.5 + gl_FragCoord.y * 0.25) - 0.5) / 32.0;
        break;
    case 1u:
        blended += (mod(floor(gl_FragCoord.x) + 2.0 * floor(gl_FragCoord.y), 4.0) - 1.5) / 64.0;
        break;
    case 2u:
        blended += (fract(sin(dot(gl_FragCoord.xy, vec2(4.898, 7.23))) * 23421.631) - 0.5) / 32.0;
        break;
    default:
        break;
    }

    // Output precision: high-precision colour keeps the value, else it is quantised to 5 bits.
    if ((flags & (1u << 29)) == 0u) {
        blended = floor(clamp(blended, 0.0, 1.0) * 31.0 + 0.5) / 31.0;
    }
    oColor = vec4(blended, combined.a);
}
