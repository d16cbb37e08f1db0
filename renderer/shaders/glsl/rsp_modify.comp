#version 450
// Applies the display list's screen-position overrides after the vertex pass: each entry is a
// key (vertex index times 2, plus 1 for depth) and a value.
#extension GL_GOOGLE_include_directive : require
#include "bounded_fetch.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB {
    uint modifyCount;
};

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPosBuffer {
    vec4 screenPos[];
};

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= modifyCount) {
        return;
    }
    uint key = fetchUint(srcModifyPos, 2u * i);
    uint value = fetchUint(srcModifyPos, 2u * i + 1u);
    uint vertex = key >> 1;
    if (vertex >= uint(screenPos.length())) {
        return;
    }
    if ((key & 1u) != 0u) {
        screenPos[vertex].z = float(value) / 65536.0;
    } else {
        // Two signed 10.2 screen coordinates, x in the high half.
        screenPos[vertex].x = float(int(value) >> 16) * 0.25;
        screenPos[vertex].y = float(bitfieldExtract(int(value), 0, 16)) * 0.25;
    }
}
