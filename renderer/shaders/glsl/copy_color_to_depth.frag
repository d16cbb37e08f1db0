#version 450
// Copies a colour target into a depth target as the console would read a colour image as depth:
// each colour is packed into its 5-5-5-1 bits, which are decoded as a console depth word. With
// SAMPLE_COUNT every sample is decoded and the nearest wins.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

layout(location = 0) out vec4 SV_TARGET;

layout(push_constant) uniform RenderTargetCopyCB {
    uint usesHDR;
};

#ifdef SAMPLE_COUNT
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

float colorToDepth(vec4 color) {
    return Depth16ToFloat(Float4ToRGBA16(color, 0u, usesHDR != 0u));
}

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#ifdef SAMPLE_COUNT
    float depth = 1.0;
    for (int s = 0; s < SAMPLE_COUNT; s++) {
        depth = min(depth, colorToDepth(texelFetch(gInput, texel, s)));
    }
#else
    float depth = colorToDepth(texelFetch(gInput, texel, 0));
#endif
    gl_FragDepth = depth;
    SV_TARGET = vec4(0.0);
}
