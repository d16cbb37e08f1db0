// Record layouts that posing, actor drawing and the lighting code share: the
// actor and behaviour fields they read, the model's node and attachment
// records, the pose context, the draw context and the light volume.
#pragma once

#include <cstdint>

namespace game {

// actor_record fields (offsets from the actor).
namespace actor_field {
inline constexpr uint32_t record_type = 0x000;  // byte: 1 actor
inline constexpr uint32_t position = 0x004;
inline constexpr uint32_t floor_tri = 0x010;
inline constexpr uint32_t class_record = 0x014;
inline constexpr uint32_t floor_tilt = 0x060;  // quaternion
inline constexpr uint32_t lift = 0x074;
inline constexpr uint32_t world_matrix = 0x078;
inline constexpr uint32_t node_matrices = 0x0B8;
inline constexpr uint32_t previous_matrices = 0x0BC;
inline constexpr uint32_t word_c0 = 0x0C0;
inline constexpr uint32_t anim_table = 0x0C4;
inline constexpr uint32_t anim_bank = 0x0C8;
inline constexpr uint32_t model_rom = 0x0CC;
inline constexpr uint32_t anim_table_size = 0x0D0;
inline constexpr uint32_t model_size = 0x0D4;
inline constexpr uint32_t type_code = 0x0D8;  // u16
inline constexpr uint32_t anim_entries = 0x0DA;
inline constexpr uint32_t world_box = 0x0DC;
inline constexpr uint32_t flags = 0x0F4;
inline constexpr uint32_t current_anim = 0x0F8;
inline constexpr uint32_t previous_anim = 0x110;
inline constexpr uint32_t blend_weight = 0x12C;
inline constexpr uint32_t shadow_alpha = 0x136;   // byte
inline constexpr uint32_t effects_at_nodes = 0x137;  // byte
inline constexpr uint32_t lighting = 0x138;       // 2 x 24 bytes by frame parity
inline constexpr uint32_t lighting_bytes = 24;
inline constexpr uint32_t behaviour = 0x168;
inline constexpr uint32_t owner = 0x1CC;  // the owning character record (behaviour +0x64)
inline constexpr uint32_t attach_mask = 0x330;  // u16
inline constexpr uint32_t instance_id = 0x332;  // u16
inline constexpr uint32_t voice_slot = 0x334;

// Flag word bits.
inline constexpr uint32_t fixed = 0x00000001;
inline constexpr uint32_t posed = 0x00010000;
inline constexpr uint32_t blending = 0x00020000;
inline constexpr uint32_t active = 0x00100000;
inline constexpr uint32_t model_ready = 0x02000000;
inline constexpr uint32_t character = 0x18000000;
inline constexpr uint32_t no_shadow = 0x10000000;
inline constexpr uint32_t drawn = 0x20000000;
}  // namespace actor_field

// behaviour_record fields (offsets from the behaviour record).
namespace behaviour_field {
inline constexpr uint32_t part_mask = 0x08;
inline constexpr uint32_t draw_byte = 0x0C;
inline constexpr uint32_t flinch_countdown = 0x0D;
inline constexpr uint32_t flinch_chain = 0x0F;  // four signed bytes, hit node first
inline constexpr uint32_t flinch_axis = 0x14;
inline constexpr uint32_t state = 0x30;
inline constexpr uint32_t part_override = 0x114;
inline constexpr uint32_t draw_hook = 0xC8;
inline constexpr uint32_t node_hook = 0xDC;
inline constexpr uint32_t mode = 0x174;  // byte; actor +0x2DC
}  // namespace behaviour_field

// class_record: class id and the part group of each draw variant.
namespace class_field {
inline constexpr uint32_t id = 0x00;
inline constexpr uint32_t part_groups = 0x0E;  // signed byte per draw variant
}  // namespace class_field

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
