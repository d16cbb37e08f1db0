#version 450
// A constant expression of a specialisation constant, which becomes an OpSpecConstantOp.
layout(local_size_x = 1) in;

layout(constant_id = 0) const uint kValue = 1u;
const uint kDouble = kValue * 2u;

layout(std430, binding = 0) buffer Data {
    uint result;
} data;

void main() {
    data.result = kDouble;
}
