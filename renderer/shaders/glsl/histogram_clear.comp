#version 450
// Zeroes the luminance histogram's words.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer Histogram {
    uint LuminanceHistogram[];
};

void main() {
    uint groupIndex = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    uint word = groupIndex * 64u + gl_LocalInvocationIndex;
    if (word < uint(LuminanceHistogram.length())) {
        LuminanceHistogram[word] = 0u;
    }
}
