#version 450
// One triangle over the whole target, drawn with three vertices and no vertex buffer: vertex 2
// lies at texture coordinate (0, 2), so the visible coordinates run from 0 to 1 exactly once with
// (0, 0) at the top left.
layout(location = 0) out vec2 TEXCOORD0;

void main() {
    vec2 uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    TEXCOORD0 = uv;
    // Vulkan's clip space points y downwards, so the top row (v = 0) is y = -1.
    gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 1.0, 1.0);
}
