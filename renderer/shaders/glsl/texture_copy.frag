#version 450
// Copies texels by position: TEXCOORD0 scaled and scrolled names the texel. With SAMPLE_COUNT
// the input is multisampled and its samples are averaged (a resolve by drawing).
#extension GL_EXT_samplerless_texture_functions : require

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
};

#ifdef SAMPLE_COUNT
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

void main() {
    ivec2 texel = ivec2(TEXCOORD0 * uvScale + uvScroll);
#ifdef SAMPLE_COUNT
    vec4 sum = vec4(0.0);
    for (int s = 0; s < SAMPLE_COUNT; s++) {
        sum += texelFetch(gInput, texel, s);
    }
    SV_TARGET = sum / float(SAMPLE_COUNT);
#else
    SV_TARGET = texelFetch(gInput, texel, 0);
#endif
}
