#version 450
// The depth test of one vertex against the background: when the background is at least as near
// as the vertex (equal counts as behind), its faces collapse onto the vertex and vanish;
// otherwise they are copied unchanged. MULTISAMPLED reads sample 0 of the depth.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "bounded_fetch.glsl"

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};

layout(set = 0, binding = 1) readonly buffer ScreenPosBuffer {
    vec4 screenPos[];
};
layout(set = 0, binding = 2) readonly buffer SrcFaceIndexBuffer {
    uint srcFaceIndices[];
};
layout(set = 0, binding = 3) writeonly buffer DstFaceIndexBuffer {
    uint dstFaceIndices[];
};
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    vec4 vertex = screenPos[clampIndex(vertexIndex, screenPos.length())];
#ifdef MULTISAMPLED
    ivec2 size = textureSize(gBackgroundDepth);
#else
    ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    ivec2 texel = clamp(ivec2(vertex.xy * resolutionScale), ivec2(0), size - 1);
    // Level 0 of a plain texture, sample 0 of a multisampled one.
    float background = texelFetch(gBackgroundDepth, texel, 0).r;
    bool behind = background <= vertex.z;
    uint count = min(indexCount, uint(dstFaceIndices.length()));
    for (uint i = 0u; i < count; i++) {
        uint dst = dstIndexStart + i;
        if (dst >= uint(dstFaceIndices.length())) {
            break;
        }
        dstFaceIndices[dst] = behind ? vertexIndex :
            srcFaceIndices[clampIndex(srcIndexStart + i, srcFaceIndices.length())];
    }
}
