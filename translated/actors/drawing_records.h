// Record layouts that posing, actor drawing and the lighting code share beside
// the actor record: the model's node and attachment records, the pose context,
// the draw context and the light volume.
#pragma once

#include <cstdint>

#include "actors/actor_record.h"
#include "kalvo/runtime.h"

namespace game {

// The class id of an actor, -1 for one without a class record.
inline int32_t actor_class_id(uint8_t* rdram, uint32_t a) {
    uint32_t c = kalvo::read_u32(rdram, a + actor::class_record);
    return c == 0 ? -1 : kalvo::read_s32(rdram, c + class_rec::id);
}

// The model's node record (entry 1 of a node's block); copies are 108 bytes.
namespace model_node {
inline constexpr uint32_t corners = 0x00;  // eight points, node space
inline constexpr uint32_t parent = 0x60;   // signed byte, -1 none
inline constexpr uint32_t marks = 0x61;    // byte: low bits 1 option-A node, 3 never flinches
inline constexpr uint32_t part_mask = 0x68;
inline constexpr uint32_t copy_bytes = 108;
inline constexpr uint32_t max_nodes = 128;
}  // namespace model_node

// Attachment point, 20 bytes.
namespace attach_point {
inline constexpr uint32_t position = 0x00;
inline constexpr uint32_t mask = 0x0C;  // also the point's kind
inline constexpr uint32_t node = 0x10;  // u16
inline constexpr uint32_t bytes = 20;
}  // namespace attach_point

// pose_context, 128 bytes on the stack of model_pose_instance.
namespace pose_context {
inline constexpr uint32_t actor = 0x00;
inline constexpr uint32_t fixed_matrices = 0x04;
inline constexpr uint32_t float_matrices = 0x08;
inline constexpr uint32_t node_table = 0x0C;
inline constexpr uint32_t model = 0x10;
inline constexpr uint32_t model_box = 0x14;
inline constexpr uint32_t current_state = 0x18;
inline constexpr uint32_t previous_state = 0x1C;
inline constexpr uint32_t current_sampler = 0x20;
inline constexpr uint32_t previous_sampler = 0x44;
inline constexpr uint32_t root_lock = 0x68;
inline constexpr uint32_t blend = 0x6C;
inline constexpr uint32_t option_a = 0x70;
inline constexpr uint32_t option_b = 0x74;
inline constexpr uint32_t node_record = 0x78;
inline constexpr uint32_t node_index = 0x7C;
inline constexpr uint32_t bytes = 128;
}  // namespace pose_context

// draw_context, 32 bytes on the stack of actor_draw_model.
namespace draw_context {
inline constexpr uint32_t draw_model = 0x00;
inline constexpr uint32_t draw_shadow = 0x04;
inline constexpr uint32_t view = 0x08;
inline constexpr uint32_t model = 0x0C;
inline constexpr uint32_t zero_vector = 0x10;
inline constexpr uint32_t variant = 0x14;
inline constexpr uint32_t part_group = 0x18;
inline constexpr uint32_t class_override = 0x1C;
inline constexpr uint32_t bytes = 32;
}  // namespace draw_context

// light_volume, 196 bytes.
namespace light_volume {
inline constexpr uint32_t edge = 0x00;
inline constexpr uint32_t wrap = 0x04;
inline constexpr uint32_t subtractive = 0x08;
inline constexpr uint32_t glow_kind = 0x0C;  // byte
inline constexpr uint32_t shape = 0x0D;      // byte
inline constexpr uint32_t phase = 0x0E;      // byte
inline constexpr uint32_t colour = 0x10;
inline constexpr uint32_t direction = 0x1C;
inline constexpr uint32_t world_to_light = 0x28;
inline constexpr uint32_t light_to_world = 0x68;
inline constexpr uint32_t box = 0xA8;
inline constexpr uint32_t unturned = 0xC0;
inline constexpr uint32_t bytes = 196;
}  // namespace light_volume

}  // namespace game
