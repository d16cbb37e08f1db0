#version 460
#extension GL_EXT_ray_tracing : require

layout(location = 0) rayPayloadInEXT uint payload;
layout(push_constant) uniform Miss {
    uint value;
} miss;

void main() {
    payload = miss.value;
}
