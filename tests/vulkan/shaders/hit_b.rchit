#version 460
#extension GL_EXT_ray_tracing : require

// Marks its answer through callable program 0.
layout(location = 0) rayPayloadInEXT uint payload;
layout(location = 1) callableDataEXT uint marked;

void main() {
    marked = (2u << 16) | (uint(gl_GeometryIndexEXT) << 8) | uint(gl_InstanceCustomIndexEXT);
    executeCallableEXT(0, 1);
    payload = marked;
}
