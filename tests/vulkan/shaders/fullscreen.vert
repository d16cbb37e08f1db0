#version 450
// One triangle covering the viewport; its depth comes from specialisation constant 0.
layout(constant_id = 0) const float depth = 0.0;
layout(location = 0) out vec2 uv;

void main() {
    uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(uv * 2.0 - 1.0, depth, 1.0);
}
