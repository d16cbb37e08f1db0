#version 450
// The fair bare side's vertex stage: the colour is interpolated across the triangle, as the
// renderer's smooth-shaded key asks.

layout(location = 0) in vec2 inPosition;  // target pixels
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;

void main() {
    gl_Position = vec4(inPosition / vec2(160.0, 120.0) - 1.0, 0.5, 1.0);
    outColor = inColor;
}
