#version 450
// Stored results that depend on three specialisation constants through conditional branches,
// a switch and the phis where their paths meet. The constants are copied into variables first,
// so that the compiler keeps them as branch selectors instead of folding them into
// constant expressions.
layout(local_size_x = 1) in;

layout(constant_id = 0) const uint kMode = 0u;
layout(constant_id = 1) const uint kSelect = 0u;
layout(constant_id = 2) const uint kFlags = 0u;

layout(std430, binding = 0) buffer Data {
    uint inputs[4];
    uint results[8];
} data;

void main() {
    uint mode = kMode;
    uint select = kSelect;
    uint flags = kFlags;
    uint x = data.inputs[0];

    uint r0;
    if ((flags & 1u) != 0u) {
        r0 = x * 3u + data.inputs[1];
        data.results[4] = r0 ^ 0x55u;
    } else {
        r0 = x + 7u;
        data.results[4] = r0 << 2;
    }

    uint r1;
    switch (select & 3u) {
    case 0u:
        r1 = x + data.inputs[2];
        break;
    case 1u:
        r1 = x * data.inputs[3];
        data.results[5] = 11u;
        break;
    case 2u:
        r1 = x - 1u;
        data.results[5] = 22u;
        break;
    default:
        r1 = ~x;
        break;
    }

    uint r2 = 0u;
    if (mode > 4u) {
        if ((flags & 2u) != 0u) {
            r2 = r0 + r1;
        } else {
            r2 = r0 - r1;
        }
        data.results[6] = r2;
    } else if (mode == 2u) {
        r2 = r1 * 5u;
        data.results[7] = r2 + select;
    }

    data.results[0] = r0;
    data.results[1] = r1;
    data.results[2] = r2;
    data.results[3] = mode + select;
}
