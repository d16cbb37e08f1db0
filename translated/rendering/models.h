// Words, records and steps that the texture loader, the material set-up and the
// model drawing share: the environment effect, the draw-state cache of the
// batched pass, the model block's layout and the appending of the commands they
// have in common.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"

namespace game::models {

// ---- global words --------------------------------------------------------------------------
// gfx_env_effect: the mode word, then the environment colour R, G, B, A and the
// mode-6 primitive alpha as floats on a 0 to 255 scale.
inline constexpr uint32_t mesh_override_mode = 0x800AB8C8;
inline constexpr uint32_t env_effect_colour = 0x800AB8CC;
inline constexpr uint32_t mesh_override_alpha = 0x800AB8D8;
inline constexpr uint32_t env_effect_prim_alpha = 0x800AB8DC;
// gfx_color_override: RGB flag, R, G, B, alpha flag, alpha (bytes).
inline constexpr uint32_t color_override = 0x800AB8E0;
inline constexpr uint32_t frame_counter = 0x800AB68C;
inline constexpr uint32_t frame_time_factor = 0x800AB698;
// The material the environment-mapped pass draws with (set up by the kernel).
inline constexpr uint32_t env_map_material = 0x800C4350;
// Post-load steps handed to the resource cache by address.
inline constexpr uint32_t k_model_prepare = 0x0020D5A0;
inline constexpr uint32_t k_tex_post_load = 0x0024E5E8;
// Non-zero with the memory expansion.
inline constexpr uint32_t expansion_flag = 0x800BD6A8;

// ---- material_record ------------------------------------------------------------------------
namespace material_field {
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t id = 0x04;
inline constexpr uint32_t texture = 0x08;  // texture_id: ROM address, size
inline constexpr uint32_t prim_colour = 0x10;
inline constexpr uint32_t alpha = 0x13;
inline constexpr uint32_t env_colour = 0x14;
inline constexpr uint32_t env_alpha = 0x17;
inline constexpr uint32_t scale_s = 0x18;
inline constexpr uint32_t scale_t = 0x1A;
}  // namespace material_field

namespace material_flag {
inline constexpr uint32_t unshaded = 0x2;
inline constexpr uint32_t double_sided = 0x4;
inline constexpr uint32_t texgen = 0x10;
inline constexpr uint32_t clamp = 0x20;
inline constexpr uint32_t unlit = 0x40;
inline constexpr uint32_t cutout = 0x80;
inline constexpr uint32_t translucent = 0x100;
inline constexpr uint32_t decal = 0x200;
inline constexpr uint32_t own_env_colour = 0x400;
inline constexpr uint32_t mirror = 0x800;
inline constexpr uint32_t no_fog = 0x1000;
inline constexpr uint32_t mip_mapped = 0x2000;
inline constexpr uint32_t env_mapped = 0x4000;
inline constexpr uint32_t mirror_s = 0x8000;
inline constexpr uint32_t mirror_t = 0x10000;
inline constexpr uint32_t frame_from_call = 0x20000;
inline constexpr uint32_t frame_from_actor = 0x40000;
// Any of these puts a material into the later group of the batched pass.
inline constexpr uint32_t late_group = 0x700;
}  // namespace material_flag

// ---- model_block -----------------------------------------------------------------------------
namespace model_entry {
inline constexpr uint32_t vertex_arrays = 0;
inline constexpr uint32_t variants = 2;
inline constexpr uint32_t morph_state = 6;
}  // namespace model_entry
// Element entries: the material, then the mesh's display list.
inline constexpr uint32_t element_material = 0;
inline constexpr uint32_t element_mesh = 1;

// ---- commands -------------------------------------------------------------------------------
inline constexpr uint32_t k_pipesync = 0xE7000000;
inline constexpr uint32_t k_setprimcolor = 0xFA000000;
inline constexpr uint32_t k_setenvcolor = 0xFB000000;
inline constexpr uint32_t k_texture_off = 0xD7000000;
inline constexpr uint32_t k_geometry_set = 0xD9FFFFFF;
inline constexpr uint32_t k_call_dl = 0xDE000000;
inline constexpr uint32_t k_enddl = 0xDF000000;
inline constexpr uint32_t k_load_matrix = 0xDA380003;  // G_MTX: model view, load, no push
inline constexpr uint32_t k_segment_1 = 0xDB060004;
inline constexpr uint32_t k_segment_2 = 0xDB060008;
// Geometry-mode bit 0x80, which the callers of the model draws control.
inline constexpr uint32_t k_geometry_bit = 0x80;

// ---- calling other game routines --------------------------------------------------------
// Word arguments in a0-a3 and from sp + 16 of the caller's open frame; v0.
uint32_t call(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, std::initializer_list<uint32_t> args);

// ---- shared steps ----------------------------------------------------------------------------
// The entry `i` of a block (blk_entry), and a block's count word.
uint32_t entry(uint8_t* rdram, uint32_t block, uint32_t i);
inline int32_t count(uint8_t* rdram, uint32_t block) { return kalvo::read_s32(rdram, block); }

// One Lights1 record: G_MOVEWORD of one light, the directional and the ambient light.
void append_lights(uint8_t* rdram, uint32_t lights);
// Geometry bit 0x80 on or off.
void append_geometry_bit(uint8_t* rdram, bool on);
// The matrix: sent to segment 1 (an array of node matrices) or loaded with G_MTX.
void append_matrix(uint8_t* rdram, uint32_t matrix, bool to_segment_1);
// A colour byte from one of the effect's floats: truncated, low 8 bits.
uint32_t colour_byte(float value);
// Both mode caches forgotten, after code that wrote the modes itself.
void forget_modes(uint8_t* rdram);

// The variant `index` of a model block, or 0 when the index is outside the block's
// variants (a damaged draw call): such a draw has no elements.
uint32_t variant_of(uint8_t* rdram, uint32_t model, int32_t index);

}  // namespace game::models
