#version 450
// The push constant's colour.
layout(push_constant) uniform Push {
    vec4 color;
} pc;
layout(location = 0) out vec4 color;

void main() {
    color = pc.color;
}
