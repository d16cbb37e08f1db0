#version 450
// The vertex stage paired with the heavy pixel shader: positions, texture coordinates and
// colours from three vertex buffers, passed on unchanged.
layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 vUV;
layout(location = 1) out vec4 vShade;
layout(location = 2) flat out vec4 vFlat;

void main() {
    gl_Position = iPosition;
    vUV = iUV;
    vShade = iColor;
    vFlat = iColor;
}
