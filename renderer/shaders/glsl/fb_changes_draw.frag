#version 450
// Draws the decoded framebuffer changes into a render target: pixels that did not change are
// discarded. With DEPTH the decoded depth becomes the pixel's depth and the colour is cleared.
#extension GL_EXT_samplerless_texture_functions : require

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

layout(push_constant) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
};

#ifdef DEPTH
layout(set = 0, binding = 2) uniform texture2D gDepth;
#else
layout(set = 0, binding = 1) uniform texture2D gColor;
#endif
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

void main() {
    ivec2 texel = ivec2(TEXCOORD0 * vec2(Resolution));
    if (texelFetch(gBoolean, texel, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    gl_FragDepth = texelFetch(gDepth, texel, 0).r;
    SV_TARGET = vec4(0.0);
#else
    SV_TARGET = texelFetch(gColor, texel, 0);
#endif
}
