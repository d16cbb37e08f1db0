#version 450
// A loop whose counter and sum live in phis of the loop header.
layout(local_size_x = 1) in;

layout(std430, binding = 0) buffer Data {
    uint count;
    uint result;
} data;

void main() {
    uint sum = 0u;
    for (uint i = 0u; i < data.count; i++) {
        sum += i * i;
    }
    data.result = sum;
}
