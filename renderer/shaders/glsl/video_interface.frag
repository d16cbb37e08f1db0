#version 450
// Scales the video interface's visible image to the window with gamma, leaving black where the
// image ends. With PIXEL_SCALING the sample point snaps to texel centres inside a one-pixel
// band, so upscaled pixels stay sharp without shimmering at their edges.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

void main() {
#ifdef PIXEL_SCALING
    vec2 p = TEXCOORD0 * videoResolution;
    vec2 c = floor(p + 0.5);
    vec2 snapped = clamp((p - c) / fwidth(p) + c, c - 0.5, c + 0.5);
    vec2 q = snapped / textureResolution;
#else
    vec2 q = TEXCOORD0 * videoResolution / textureResolution;
#endif
    vec2 h = 0.5 / textureResolution;
    vec2 m = videoResolution / textureResolution - h;
    // The image has one level, and snapped sample points jump between pixels: derivatives of q
    // would pick a level from those jumps, so the level is given.
    vec4 color = textureLod(sampler2D(gInput, gSampler), clamp(q, h, m), 0.0);
    color = pow(color, vec4(gamma));
    float inside = max(1.0 - step(m.x, q.x) - step(m.y, q.y), 0.0);
    SV_TARGET = vec4(color.rgb * inside, 1.0);
}
