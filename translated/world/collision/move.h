// Records of the move with collision: the mover's fields, the per-move class
// record, the work record handed to the hooks, and the collision query.
#pragma once

#include <cstdint>

namespace game::collision {

// Fields of an actor or object record that the move reads or writes.
namespace mover {
inline constexpr uint8_t type_actor = 1;
inline constexpr uint8_t type_object = 2;
inline constexpr uint32_t kind = 0x02;
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t floor_tri = 0x10;
inline constexpr uint32_t velocity = 0x18;
inline constexpr uint32_t standing_on = 0x30;
inline constexpr uint32_t heading = 0x70;
inline constexpr uint32_t target_record = 0x110;
inline constexpr uint32_t update_start = 0x140;
inline constexpr uint32_t behaviour_flags = 0x168;
}  // namespace mover

// coll_class: the per-move parameters (28 bytes).
namespace coll_class {
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t actor_response = 0x04;
inline constexpr uint32_t wall_response = 0x05;
inline constexpr uint32_t floor_response = 0x06;
inline constexpr uint32_t gravity = 0x08;
inline constexpr uint32_t restitution = 0x0C;
inline constexpr uint32_t friction = 0x10;
inline constexpr uint32_t drag = 0x14;
inline constexpr uint32_t drag_below_level = 0x18;
}  // namespace coll_class

// move_request: the work record of one move (172 bytes, on the mover's stack).
namespace move_request {
inline constexpr uint32_t size = 0xAC;
inline constexpr uint32_t mover = 0x00;
inline constexpr uint32_t coll_class = 0x04;
inline constexpr uint32_t fraction = 0x08;
inline constexpr uint32_t code = 0x0C;
inline constexpr uint32_t velocity = 0x10;
inline constexpr uint32_t slide_target = 0x1C;
inline constexpr uint32_t contact = 0x28;
inline constexpr uint32_t out_position = 0x34;
inline constexpr uint32_t out_tri = 0x38;
inline constexpr uint32_t out_word_a = 0x3C;
inline constexpr uint32_t word_a = 0x40;
inline constexpr uint32_t out_word_b = 0x44;
inline constexpr uint32_t word_b = 0x48;
inline constexpr uint32_t target = 0x4C;
inline constexpr uint32_t step = 0x58;
inline constexpr uint32_t prev_contact = 0x64;
inline constexpr uint32_t this_contact = 0x70;
inline constexpr uint32_t prev_radius = 0x7C;
inline constexpr uint32_t this_radius = 0x80;
inline constexpr uint32_t prev_kind = 0x84;
inline constexpr uint32_t this_kind = 0x88;
inline constexpr uint32_t more_hits = 0x8C;
inline constexpr uint32_t physics = 0x90;
inline constexpr uint32_t grounded = 0x94;
inline constexpr uint32_t start_surface_4000 = 0x98;
inline constexpr uint32_t skip_hooks = 0x9C;
inline constexpr uint32_t acceleration = 0xA0;
}  // namespace move_request

// coll_query: what the last move hit.
namespace query {
inline constexpr uint32_t hit = 0x00;
inline constexpr uint32_t hit_tri = 0x04;
inline constexpr uint32_t position = 0x08;
inline constexpr uint32_t node = 0x14;
inline constexpr uint32_t node_box = 0x18;
inline constexpr uint32_t wall_tri = 0x98;
inline constexpr uint32_t wall_position = 0x9C;
inline constexpr uint32_t wall_edge = 0xA8;
inline constexpr uint32_t plane_kind = 0xAC;
inline constexpr uint32_t plane_tri = 0xB0;
inline constexpr uint32_t plane_position = 0xB4;
inline constexpr uint32_t crossing = 0xC0;
inline constexpr uint32_t crossing_position = 0xC4;
inline constexpr uint32_t crossing_kind = 0xD0;
inline constexpr uint32_t velocity = 0xD4;
inline constexpr uint32_t plane_normal = 0xE0;
}  // namespace query

// coll_region_walk_record: the radius hook's walk record (on its stack; its
// address at 0x800EA220 while the walk runs).
inline constexpr uint32_t walk_record = 0x800EA220;
namespace region_walk {
inline constexpr uint32_t move_request = 0x00;
inline constexpr uint32_t vertex_a = 0x04;
inline constexpr uint32_t vertex_b = 0x08;
inline constexpr uint32_t offset_point = 0x30;
inline constexpr uint32_t normal = 0x3C;
inline constexpr uint32_t radius = 0x54;
inline constexpr uint32_t across = 0x6C;
inline constexpr uint32_t hits = 0x70;
inline constexpr uint32_t box = 0x74;  // xmin, zmin, xmax, zmax
}  // namespace region_walk

// coll_scenery_walk: the scenery hook's walk record (on its stack). The last two
// words bound the model block being walked.
namespace scenery_walk {
inline constexpr uint32_t move_request = 0x00;
inline constexpr uint32_t world_to_step = 0x04;
inline constexpr uint32_t far_end = 0x44;
inline constexpr uint32_t far_limit = 0x48;
inline constexpr uint32_t record = 0x4C;
inline constexpr uint32_t kind = 0x50;
inline constexpr uint32_t model_to_world = 0x54;
inline constexpr uint32_t model_to_step = 0x94;
inline constexpr uint32_t model_base = 0xD4;
inline constexpr uint32_t block_start = 0xD8;
inline constexpr uint32_t block_end = 0xDC;
inline constexpr uint32_t size = 0xE0;
}  // namespace scenery_walk

}  // namespace game::collision
