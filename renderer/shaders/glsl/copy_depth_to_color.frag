#version 450
// Copies a depth target into a colour target as the console sees its depth buffer: each depth
// becomes a console 16-bit depth word, shown as a 5-5-5-1 colour. With SAMPLE_COUNT the input is
// multisampled and the nearest sample wins.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

layout(location = 0) out vec4 SV_TARGET;

#ifdef SAMPLE_COUNT
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#ifdef SAMPLE_COUNT
    float depth = 1.0;
    for (int s = 0; s < SAMPLE_COUNT; s++) {
        depth = min(depth, texelFetch(gInput, texel, s).r);
    }
#else
    float depth = texelFetch(gInput, texel, 0).r;
#endif
    SV_TARGET = RGBA16ToFloat4(FloatToDepth16(depth));
}
