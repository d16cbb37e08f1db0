#version 450
// Resamples gInput to OutputResolution with four point samples per texel, weighted as a cheap
// bicubic filter.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 sampleAt(vec2 texel) {
    return textureLod(sampler2D(gInput, gSampler), texel / vec2(OutputResolution), 0.0);
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, OutputResolution))) {
        return;
    }
    const float a = -0.5 + 0.3863636;
    const float b = 1.5 - 0.25;
    const float w = 0.9166667;
    vec2 p = vec2(texel);
    vec4 sbb = sampleAt(p + vec2(b, b));
    vec4 sab = sampleAt(p + vec2(a, b));
    vec4 sba = sampleAt(p + vec2(b, a));
    vec4 saa = sampleAt(p + vec2(a, a));
    imageStore(gOutput, ivec2(texel), mix(mix(sbb, sab, w), mix(sba, saa, w), w));
}
