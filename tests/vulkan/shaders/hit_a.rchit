#version 460
#extension GL_EXT_ray_tracing : require

layout(location = 0) rayPayloadInEXT uint payload;

void main() {
    payload = (1u << 16) | (uint(gl_GeometryIndexEXT) << 8) | uint(gl_InstanceCustomIndexEXT);
}
