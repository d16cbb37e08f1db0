#version 450
// World positions, normals and motion of the frame's vertices for the ray-traced passes.
#extension GL_GOOGLE_include_directive : require
#include "bounded_fetch.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5, row_major) readonly buffer WorldBuffer {
    mat4 worldMats[];
};
layout(set = 0, binding = 6, row_major) readonly buffer InverseTransposeBuffer {
    mat4 invTWorldMats[];
};
layout(set = 0, binding = 7, row_major) readonly buffer PreviousWorldBuffer {
    mat4 prevWorldMats[];
};
layout(set = 0, binding = 8) writeonly buffer PosBuffer {
    vec4 dstPos[];
};
layout(set = 0, binding = 9) writeonly buffer NormBuffer {
    vec4 dstNorm[];
};
layout(set = 0, binding = 10) writeonly buffer VelBuffer {
    vec4 dstVel[];
};

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= vertexCount) {
        return;
    }
    uint v = vertexStart + index;
    if (v >= uint(dstPos.length()) || v >= uint(dstNorm.length()) || v >= uint(dstVel.length())) {
        return;
    }
    uint m = fetchUint(srcIndices, v);
    vec3 p = vec3(fetchInt(srcPos, 3u * v), fetchInt(srcPos, 3u * v + 1u), fetchInt(srcPos, 3u * v + 2u));
    vec3 d = vec3(fetchInt(srcVel, 3u * v), fetchInt(srcVel, 3u * v + 1u), fetchInt(srcVel, 3u * v + 2u));
    vec3 n = vec3(fetchInt(srcNorm, 4u * v), fetchInt(srcNorm, 4u * v + 1u), fetchInt(srcNorm, 4u * v + 2u));

    vec4 position = vec4(p - d * (1.0 - curFrameWeight), 1.0) * worldMats[clampIndex(m, worldMats.length())];
    vec4 previous = vec4(p - d * (1.0 - prevFrameWeight), 1.0) * prevWorldMats[clampIndex(m, prevWorldMats.length())];
    vec4 normal = vec4(0.0, 0.0, 0.0, 1.0);
    if (any(notEqual(n, vec3(0.0)))) {
        normal = vec4(normalize((vec4(n, 0.0) * invTWorldMats[clampIndex(m, invTWorldMats.length())]).xyz), 1.0);
    }
    dstPos[v] = position;
    dstNorm[v] = normal;
    dstVel[v] = position - previous;
}
