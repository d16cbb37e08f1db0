#version 450
// values[i] = i * factor.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Values {
    uint values[];
};
layout(push_constant) uniform Push {
    uint factor;
} pc;

void main() {
    values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * pc.factor;
}
