#version 450
// Turns the luminance histogram into the average log2 luminance, adapted over time towards the
// new value.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};

layout(set = 0, binding = 1) readonly buffer Histogram {
    uint LuminanceHistogram[];
};
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

shared uint weighted[64];

void main() {
    uint bin = gl_LocalInvocationIndex;
    uint count = bin < uint(LuminanceHistogram.length()) ? LuminanceHistogram[bin] : 0u;
    weighted[bin] = count * bin;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (bin < stride) {
            weighted[bin] += weighted[bin + stride];
        }
        barrier();
    }
    if (bin == 0u) {
        // Black pixels (bin 0) take no part in the average.
        float lit = max(float(pixelCount) - float(count), 1.0);
        float target = ((float(weighted[0]) / lit) - 1.0) / 62.0 * luminanceRange + minLuminance;
        float previous = imageLoad(LuminanceOutput, ivec2(0, 0)).r;
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        float adapted = previous + (target - previous) * (1.0 - exp(-timeDelta * tau));
        imageStore(LuminanceOutput, ivec2(0, 0), vec4(max(adapted, 1e-6)));
    }
}
