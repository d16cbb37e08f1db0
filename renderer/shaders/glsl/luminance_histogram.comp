#version 450
// Counts the pixels of an HDR image into 64 bins of log2 luminance. Black pixels have bin 0 of
// their own; the others spread over bins 1 to 63 between minLuminance and its range.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2) buffer Histogram {
    uint LuminanceHistogram[];
};

shared uint groupBins[64];

void main() {
    uint local = gl_LocalInvocationIndex;
    groupBins[local] = 0u;
    barrier();

    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x < inputWidth && pixel.y < inputHeight) {
        vec3 rgb = texelFetch(HDRTexture, ivec2(pixel), 0).rgb;
        float luminance = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
        uint bin = 0u;
        if (luminance >= 1e-6) {
            float position = clamp((log2(luminance) - minLuminance) * oneOverLuminanceRange, 0.0, 1.0);
            bin = 1u + uint(position * 62.0);
        }
        atomicAdd(groupBins[bin], 1u);
    }
    barrier();

    if (groupBins[local] != 0u && local < uint(LuminanceHistogram.length())) {
        atomicAdd(LuminanceHistogram[local], groupBins[local]);
    }
}
