#version 450
// Smooths a texture with three point samples and one load around each texel, weighted by where
// the texel lies: inner texels, corners and edges each have their own weights.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 weightsAt(uvec2 p) {
    uvec2 last = max(TextureSize, uvec2(1u)) - 1u;
    bool left = p.x == 0u;
    bool right = p.x == last.x;
    bool top = p.y == 0u;
    bool bottom = p.y == last.y;
    if (!left && !right && !top && !bottom) {
        return vec4(0.519827, 0.201164, 0.201164, 0.077847);
    } else if (left && top) {
        return vec4(0.375790, 0.237227, 0.237227, 0.149756);
    } else if (right && top) {
        return vec4(0.613017, 0.0, 0.386983, 0.0);
    } else if (left && bottom) {
        return vec4(0.613017, 0.386983, 0.0, 0.0);
    } else if (right && bottom) {
        return vec4(1.0, 0.0, 0.0, 0.0);
    } else if (left) {
        return vec4(0.441979, 0.279010, 0.171038, 0.107972);
    } else if (right) {
        return vec4(0.720990, 0.0, 0.279010, 0.0);
    } else if (top) {
        return vec4(0.441979, 0.171038, 0.279010, 0.107972);
    }
    return vec4(0.720990, 0.279010, 0.0, 0.0);
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, TextureSize))) {
        return;
    }
    const float a = 0.1130175;
    vec2 p = vec2(texel);
    vec4 s1 = textureLod(sampler2D(gInput, gSampler), (p + vec2(a, a)) * TexelSize, 0.0);
    vec4 s2 = textureLod(sampler2D(gInput, gSampler), (p + vec2(1.5, a)) * TexelSize, 0.0);
    vec4 s3 = textureLod(sampler2D(gInput, gSampler), (p + vec2(a, 1.5)) * TexelSize, 0.0);
    // Past the last row or column the weight of this texel is 0; the load stays inside.
    ivec2 diagonal = min(ivec2(texel) + 1, textureSize(gInput, 0) - 1);
    vec4 s4 = texelFetch(gInput, diagonal, 0);
    vec4 w = weightsAt(texel);
    vec4 result;
    for (int c = 0; c < 4; c++) {
        result[c] = dot(vec4(s1[c], s2[c], s3[c], s4[c]), w);
    }
    imageStore(gOutput, ivec2(texel), result);
}
