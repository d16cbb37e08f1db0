// The effect system's record and its trails, parts and descriptors, as byte
// offsets: shared by the trail bookkeeping and the trail drawing.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::trails {

// fx_system: the vertex pool (two halves of 300 vertices by dl_parity), the
// part records and their free list, the trail records and their pool.
namespace sys {
inline constexpr uint32_t vertex_pool = 0x0000;
inline constexpr uint32_t half_bytes = 4800;
inline constexpr uint32_t vertices_per_half = 300;
inline constexpr uint32_t vertices_left = 0x2580;
inline constexpr uint32_t vertex_cursor = 0x2584;
inline constexpr uint32_t parts = 0x2588;
inline constexpr uint32_t part_count = 96;
inline constexpr uint32_t part_free = 0x6A88;
inline constexpr uint32_t trails = 0x6A94;
inline constexpr uint32_t trail_count = 32;
inline constexpr uint32_t trail_pool = 0x7514;  // free list, then the active list
inline constexpr uint32_t active = 0x7520;
}  // namespace sys

// A list header {head, tail, count}; nodes link through {previous, next}.
namespace list {
inline constexpr uint32_t head = 0x0;
inline constexpr uint32_t tail = 0x4;
inline constexpr uint32_t count = 0x8;
inline constexpr uint32_t prev = 0x0;
inline constexpr uint32_t next = 0x4;
}  // namespace list

// fx_trail, 84 bytes.
namespace tr {
inline constexpr uint32_t desc = 0x08;
inline constexpr uint32_t shape_a = 0x0C;
inline constexpr uint32_t shape_b = 0x10;
inline constexpr uint32_t texture_id = 0x14;
inline constexpr uint32_t owner = 0x1C;
inline constexpr uint32_t key = 0x20;
inline constexpr uint32_t life = 0x24;
inline constexpr uint32_t tex_accumulator = 0x28;
inline constexpr uint32_t clock_gate = 0x2C;
inline constexpr uint32_t clock = 0x30;
inline constexpr uint32_t texture_index = 0x34;
inline constexpr uint32_t random_image = 0x38;
inline constexpr uint32_t flags = 0x3C;
inline constexpr uint32_t parts = 0x40;  // list header, oldest at the head
inline constexpr uint32_t length = 0x4C;
inline constexpr uint32_t idle_updates = 0x50;
inline constexpr uint32_t size = 84;
}  // namespace tr

// Trail flags.
inline constexpr uint32_t actor_trail = 0x1;
inline constexpr uint32_t object_trail = 0x2;
inline constexpr uint32_t camera_facing = 0x4;
inline constexpr uint32_t keyed = 0x8;

// fx_trail_part, 184 bytes.
namespace pt {
inline constexpr uint32_t timer = 0x08;
inline constexpr uint32_t position = 0x10;
inline constexpr uint32_t scale = 0x1C;
inline constexpr uint32_t pose = 0x28;  // two fixed-point matrices by dl_parity
inline constexpr uint32_t coord = 0xA8;
inline constexpr uint32_t distance = 0xAC;
inline constexpr uint32_t bound = 0xB0;
inline constexpr uint32_t size = 184;
}  // namespace pt
// The bound object of a part whose object went away, its last pose waiting in the
// other matrix slot.
inline constexpr uint32_t bound_gone = 0xFFFFFFFFu;

// fx_trail_desc.
namespace ds {
inline constexpr uint32_t life = 0x00;
inline constexpr uint32_t fade_time = 0x04;
inline constexpr uint32_t part_life = 0x08;
inline constexpr uint32_t node = 0x0C;
inline constexpr uint32_t texture = 0x10;  // signed 16-bit
inline constexpr uint32_t closed = 0x12;
inline constexpr uint32_t prim_colour = 0x16;
inline constexpr uint32_t env_colour = 0x19;
inline constexpr uint32_t coord_mode = 0x1C;
inline constexpr uint32_t repeats = 0x1D;
inline constexpr uint32_t anim_mode = 0x1E;
inline constexpr uint32_t shape_a = 0x1F;
inline constexpr uint32_t shape_b = 0x20;
inline constexpr uint32_t birth_size = 0x21;
inline constexpr uint32_t death_size = 0x22;
inline constexpr uint32_t ring_size = 0x23;
inline constexpr uint32_t rows = 0x24;  // 12 bytes a ring vertex
}  // namespace ds

// Object and actor fields the trails read.
inline constexpr uint32_t object_kind = 0x002;     // unsigned 16-bit
inline constexpr uint32_t object_matrices = 0x48;  // two fixed-point matrices by dl_parity
inline constexpr uint32_t object_kind_record = 0xF8;
inline constexpr uint32_t object_launcher = 0x108;
inline constexpr uint32_t object_trail_count = 0x1B1;  // byte
inline constexpr uint32_t kind_flags = 0x00;
inline constexpr uint32_t kind_second_scale = 0x10;
inline constexpr uint32_t kind_keyed = 0x10000;
inline constexpr uint32_t actor_flags = 0xF4;
inline constexpr uint32_t actor_posed = 0x10000;
inline constexpr uint32_t actor_trail_count = 0x137;  // byte

// A part's matrix slot of the frame of `parity`.
inline uint32_t pose_slot(uint32_t part, uint32_t parity) { return part + pt::pose + 64 * (parity & 1); }

// ---- steps shared by laying parts down and drawing them (trails.cpp) ----------
// `out` = the fixed-point matrix `fixed` as floats, its first three rows scaled
// by the float at `scale_at` (at `second_scale_at` when the kind record's word
// +0x10 is not 0), clamped.
void object_pose(uint8_t* rdram, kalvo_context* ctx, uint32_t fixed, uint32_t kind_record, uint32_t scale_at,
                 uint32_t second_scale_at, uint32_t out);
// A part takes the float pose `m`: its position, and the matrix slot of this
// frame (a camera-facing trail keeps the pose's scale instead).
void pose_part(uint8_t* rdram, kalvo_context* ctx, uint32_t trail, uint32_t part, uint32_t m);
// The distance from the part's older neighbour to it, stored in the neighbour;
// 0 without one.
float link_to_previous(uint8_t* rdram, kalvo_context* ctx, uint32_t part);
// Texture coordinates stretched over the trail: 0 at the head, the share of the
// trail length before each part after it.
void stretch_coords(uint8_t* rdram, uint32_t trail);

}  // namespace game::trails
