#version 450
// Motion blur along the flow vectors, then tone mapping by the adapted average luminance.
#extension GL_GOOGLE_include_directive : require
#include "raytracing_params.glsl"

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

layout(set = 0, binding = 0, std140) uniform RaytracingParams {
    RAYTRACING_PARAMS_MEMBERS
} RtParams;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

vec4 sampleInput(vec2 uv) {
    return texture(sampler2D(gInput, gSampler), uv);
}

void main() {
    float strength = RtParams.motionBlurStrength;
    uint samples = RtParams.motionBlurSamples;
    vec4 color = sampleInput(TEXCOORD0);
    if (strength > 0.0 && samples > 0u) {
        vec2 flow = texture(sampler2D(gFlow, gSampler), TEXCOORD0).xy / RtParams.resolution.xy;
        if (length(flow) > 1e-6) {
            vec4 sum = vec4(0.0);
            for (uint i = 0u; i < samples; i++) {
                vec2 uv = TEXCOORD0 - flow * strength * 0.5 + flow * float(i) * strength / float(samples);
                sum += sampleInput(clamp(uv, 0.0, 1.0));
            }
            color = sum / float(samples);
        }
    }
    vec4 c = max(color, vec4(0.0));
    float luminance = texture(sampler2D(gLumaAvg, gSampler), vec2(0.0)).r;
    vec3 rgb = (c.rgb * RtParams.tonemapExposure / luminance - RtParams.tonemapBlack) /
        (RtParams.tonemapWhite - RtParams.tonemapBlack);
    SV_TARGET = clamp(vec4(rgb, 1.0), 0.0, 1.0);
}
