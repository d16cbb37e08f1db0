#version 450
// Smooth normals for a range of triangles: every vertex gets the average of the face normals of
// the triangles that touch it or a vertex of the same colour at most a unit away.
#extension GL_GOOGLE_include_directive : require
#include "bounded_fetch.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};

layout(set = 0, binding = 1) readonly buffer WorldPosBuffer {
    vec4 srcWorldPos[];
};
layout(set = 0, binding = 2) readonly buffer ColBuffer {
    uint srcCol[];
};
layout(set = 0, binding = 3) readonly buffer FaceIndexBuffer {
    uint srcFaceIndices[];
};
layout(set = 0, binding = 4) writeonly buffer NormBuffer {
    vec4 dstWorldNorm[];
};

uint faceVertex(uint face, uint corner) {
    return srcFaceIndices[clampIndex(indexStart + 3u * face + corner, srcFaceIndices.length())];
}

vec3 position(uint vertex) {
    return srcWorldPos[clampIndex(vertex, srcWorldPos.length())].xyz;
}

uint color(uint vertex) {
    return srcCol[clampIndex(vertex, srcCol.length())];
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    uint faceCount = indexCount / 3u;
    if (t >= faceCount) {
        return;
    }
    for (uint corner = 0u; corner < 3u; corner++) {
        uint a = faceVertex(t, corner);
        vec3 pa = position(a);
        uint ca = color(a);
        vec3 sum = vec3(0.0);
        for (uint f = 0u; f < faceCount; f++) {
            vec3 p0 = position(faceVertex(f, 0u));
            vec3 p1 = position(faceVertex(f, 1u));
            vec3 p2 = position(faceVertex(f, 2u));
            vec3 faceNormal = normalize(cross(p1 - p0, p2 - p0));
            for (uint k = 0u; k < 3u; k++) {
                uint b = faceVertex(f, k);
                vec3 e = position(b) - pa;
                if (dot(e, e) <= 1.0 && color(b) == ca) {
                    sum += faceNormal;
                }
            }
        }
        if (a < uint(dstWorldNorm.length())) {
            dstWorldNorm[a] = vec4(normalize(sum), 1.0);
        }
    }
}
