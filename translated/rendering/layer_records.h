// The view's texture-layer pool and its records, as byte offsets: shared by the
// layers' per-frame update and their drawing.
#pragma once

#include <cstdint>

#include "rendering/data.h"

namespace game::layer_records {

// The pool, from its start: four records, then the free and used list headers.
namespace layer_pool {
inline constexpr uint32_t record_size = 536;
inline constexpr uint32_t free_list = 0x860;
inline constexpr uint32_t used = 0x874;
inline constexpr uint32_t used_count = 0x884;
inline constexpr uint32_t bits = 0x888;  // u16
inline constexpr uint32_t max_layers = 4;
}  // namespace layer_pool

// layer_record.
namespace layer_field {
inline constexpr uint32_t next = 0x04;
inline constexpr uint32_t style = 0x0C;
inline constexpr uint32_t bit = 0x10;  // u16
inline constexpr uint32_t texture = 0x14;
inline constexpr uint32_t scroll = 0x1C;    // x, z
inline constexpr uint32_t vertices = 0x28;  // two halves of 240 bytes by dl_parity
inline constexpr uint32_t half_bytes = 240;
inline constexpr uint32_t triangle_bytes = 48;
inline constexpr uint32_t intensity = 0x208;
inline constexpr uint32_t clock = 0x20C;
inline constexpr uint32_t height = 0x210;
}  // namespace layer_field

// layer_style, 44-byte entries of the level's table.
namespace style_field {
inline constexpr uint32_t size = 44;
inline constexpr uint32_t texture = 0x00;  // u16, 0: never a layer
inline constexpr uint32_t colour = 0x02;      // R, G, B
inline constexpr uint32_t env_colour = 0x05;  // R, G, B
inline constexpr uint32_t speed = 0x08;
inline constexpr uint32_t tex_scale = 0x0C;
inline constexpr uint32_t clock_step = 0x10;
inline constexpr uint32_t base = 0x14;
inline constexpr uint32_t fade_distance = 0x18;
inline constexpr uint32_t factor = 0x1C;
inline constexpr uint32_t rate = 0x20;
inline constexpr uint32_t alpha = 0x28;  // byte
inline constexpr uint32_t flags = 0x29;  // byte: 1 follows the reference height, 2 the floor
}  // namespace style_field

// The view's reference height (its listener's y).
inline constexpr uint32_t reference_height = camera_view_field::listener + 4;

}  // namespace game::layer_records
