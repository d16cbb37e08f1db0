#version 450
// Noise drawn over a blended draw, as the console's dither would leave it: per pixel and frame,
// at most seven steps of 1/255, scaled by ditherNoiseStrength. The pipelines add it to the target
// (NOISE_ADD) or take it away (the others); the add and subtract pair uses two independent
// values, so that together they average out, and SUBTRACT_NEGATIVE, drawn alone, takes away a
// value centred on zero.
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

layout(set = 0, binding = 1) uniform FrParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

layout(location = 0) out vec4 pixelColor;

void main() {
    const uvec2 pixel = uvec2(floor(gl_FragCoord.xy));
#ifdef NOISE_ADD
    const uint salt = 0x2545F491u;
#else
    const uint salt = 0x9E3779B9u;
#endif
    const uint random = initRand(frameCount ^ salt, pixel.y * 65536u + pixel.x, 16u);
    float steps = float(DitherPatternValue(2u, pixel, random));
#ifdef SUBTRACT_NEGATIVE
    steps -= 3.5;
#endif
    // The target's alpha is kept by the pipelines' blend state.
    pixelColor = vec4(vec3(steps / 255.0 * ditherNoiseStrength), 0.0);
}
