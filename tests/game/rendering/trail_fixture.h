// Fixture of the trail tests: the effect system set up at its address, the
// level's trail-descriptor block, shape tables, objects with kind records and
// their matrices, and the game-data floats the trails read, with plain values.
// The matrix and vector routines are real; textures load over the fake cache.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace trail_kit {

inline constexpr uint32_t k_system = 0x800C4918;
inline constexpr uint32_t k_active = k_system + 0x7520;
inline constexpr uint32_t k_trail_free = k_system + 0x7514;
inline constexpr uint32_t k_part_free = k_system + 0x6A88;
inline constexpr uint32_t k_descs = 0x80540000;
inline constexpr uint32_t k_shape_a = 0x80548000;
inline constexpr uint32_t k_shape_b = 0x80549000;
inline constexpr uint32_t k_objects = 0x80550000;
inline constexpr uint32_t k_object_size = 0x200;
inline constexpr uint32_t k_kinds = 0x80558000;
inline constexpr uint32_t k_launcher = 0x8055C000;
inline constexpr uint32_t k_actor = 0x8055D000;
inline constexpr uint32_t k_scratch = 0x8055E000;
inline constexpr uint32_t k_frame_time = 0x800AB698, k_actor_scale = 0x800AB69C, k_object_scale = 0x800AB6A0;
inline constexpr uint32_t k_world_freeze = 0x800CD360;

// fx_trail and fx_trail_part fields.
inline constexpr uint32_t t_desc = 0x08, t_owner = 0x1C, t_key = 0x20, t_life = 0x24, t_acc = 0x28, t_gate = 0x2C,
                          t_clock = 0x30, t_tex = 0x34, t_random = 0x38, t_flags = 0x3C, t_parts = 0x40,
                          t_length = 0x4C, t_idle = 0x50;
inline constexpr uint32_t p_timer = 0x08, p_pos = 0x10, p_scale = 0x1C, p_pose = 0x28, p_coord = 0xA8,
                          p_dist = 0xAC, p_bound = 0xB0;

// A trail descriptor as the level's block holds it.
struct Desc {
    float life = 10.0f, fade = 2.0f, part_life = 4.0f;
    int32_t node = 0;
    int16_t texture = -1;
    uint8_t closed = 0;
    std::array<uint8_t, 3> prim = {1, 2, 3}, env = {4, 5, 6};
    uint8_t coord_mode = 0, repeats = 1, anim = 0, shape_a = 0, shape_b = 1, birth_size = 1, death_size = 2, n = 4;
    // Per ring vertex: birth A, B, G, R, death A, B, G, R, birth point, death point.
    std::vector<std::array<uint16_t, 10>> rows;
};

class TrailTest : public model_kit::ModelTest {
protected:
    void SetUp() override;

    // Writes the descriptors as the level's offset-table block at world +0x64.
    void set_descs(const std::vector<Desc>& descs);
    // Object i of kind record `kind_flags` (second pose scale when `second`),
    // launched by k_launcher, of 16-bit kind `kind`, posed at (x, y, z) in both slots.
    uint32_t object(uint32_t i, uint32_t kind_flags, uint16_t kind = 7, bool second = false);
    void pose_object(uint32_t o, uint32_t parity, float x, float y, float z);
    // A float translation matrix at `m`.
    void translation(uint32_t m, float x, float y, float z, float scale = 1.0f);

    uint32_t spawn(uint32_t o, uint32_t desc = 0);
    void emit_at(uint32_t trail, float x, float y, float z);
    uint32_t update(uint32_t trail);

    uint32_t active_head() const { return u32(k_active); }
    uint32_t active_count() const { return u32(k_active + 8); }
    uint32_t trail_free_count() const { return u32(k_trail_free + 8); }
    uint32_t part_free_count() const { return u32(k_part_free + 8); }
    std::vector<uint32_t> parts(uint32_t trail) const;
    uint32_t u32(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    float f32(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    uint8_t u8(uint32_t a) const { return kalvo::read_u8(rdram, a); }
    void put_f32(uint32_t a, float v) { kalvo::write_f32(rdram, a, v); }
    // The float pose of a part's slot (fixed point back to floats).
    std::array<float, 16> slot_pose(uint32_t part, uint32_t parity);
};

}  // namespace trail_kit
