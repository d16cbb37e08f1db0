// Test kit: the actors' model and lighting data as the ROM and the level data
// hold them. The light-definition writer lays out a level's 72-byte light volume
// definition field by field, and writes the lighting code's game-data constants
// with plain units (so tests can derive every value by hand):
//
//     fh_test::write_light_constants(rdram);
//     fh_test::LightDef d;
//     d.position = {10, 0, 4};
//     d.scale = {8, 8, 8};
//     fh_test::write_light_def(rdram, 0x80500000, d);
#pragma once

#include <array>
#include <cstdint>

namespace fh_test {

// The lighting constants and units the kit writes.
namespace light_units {
inline constexpr float position = 0.5f;      // per definition unit
inline constexpr float angle = 0.0174532925f;  // degrees
inline constexpr float direction_length = 1.0f;
inline constexpr float scale = 0.25f;
inline constexpr float edge = 0.01f;  // applied to twice the integer
inline constexpr float colour = 0.5f;
inline constexpr float corner_low = -1.0f, corner_high = 1.0f;
inline constexpr float bound_low = -1.0f, bound_high = 1.0f;
inline constexpr float root_index_scale = 64.0f;  // both root tables: entry i = sqrt(i / 64)
inline constexpr float full_strength = 1.0f;
inline constexpr float square_facing = 1.0f;
}  // namespace light_units

// A light_volume_def; unread bytes can be filled to show they are not read.
struct LightDef {
    std::array<int32_t, 3> position{}, rotation{}, scale{4, 4, 4};
    int32_t edge = 0, wrap = 0;
    uint8_t shape = 0;
    uint32_t subtractive = 0;
    uint8_t glow = 0;
    std::array<uint32_t, 3> colour{};
    uint8_t unread_fill = 0;  // bytes +0x2C..+0x2E, +0x30..+0x33, +0x38..+0x3A
};
void write_light_def(uint8_t* rdram, uint32_t address, const LightDef& def);

// Writes the set-up units, the local box, the two 65-entry root tables, full
// strength and the facing factor, and a glow wave whose entry i is i - 45.
void write_light_constants(uint8_t* rdram);

}  // namespace fh_test

#include <vector>

namespace fh_test {

class DataBlock;

// The model builder: a model data block as the actor code reads it. Entry 1 is
// the node table (entry i: {not read, child count, children}, then the node
// record), entry 2 the attachment-group count, entry 3 the attachment groups
// ({not read, count, 20-byte points}); entry 0 (vertices) is empty here.
struct ModelNode {
    std::vector<uint32_t> children;
    std::array<std::array<float, 3>, 8> corners{};
    int8_t parent = -1;
    uint8_t marks = 0;  // low bits: 1 display option A, 3 never flinches
    uint32_t part_mask = 1;
};
struct AttachPoint {
    std::array<float, 3> position{};
    uint32_t mask = 0;
    uint16_t node = 0;
};
DataBlock model_block(const std::vector<ModelNode>& nodes, const std::vector<std::vector<AttachPoint>>& groups = {});

}  // namespace fh_test
