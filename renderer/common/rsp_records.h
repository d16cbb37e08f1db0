#pragma once

#include <cstdint>

namespace Vesmer {

// Per-matrix interpolation settings of the extended commands, kept on two stacks
// and recorded with the matrices in use; the small fields are opaque here.
struct TransformGroup {
    uint32_t groupId = 0xFFFFFFFF;  // 0xFFFFFFFF: no group
    uint8_t interpolationSwitch = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t settingA = 2;
    uint8_t settingB = 2;
    uint8_t settingC = 0;
    uint8_t settingD = 2;
    uint8_t ordering = 1;
    uint8_t editable = 0;
    uint8_t spare[2] = {};

    bool operator==(const TransformGroup&) const = default;
};
static_assert(sizeof(TransformGroup) == 16, "TransformGroup is recorded as a 16-byte record");

} // namespace Vesmer
