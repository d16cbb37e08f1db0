// A prop built from its cell's 32-byte entry, and the prop's model taken from the
// resource cache: the model's data group first, then the model block the group's
// offset table names, prepared by the model builder when it loads.
#include "characters/characters.h"
#include "characters/props.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;

// prop_record fields.
constexpr uint32_t p_kind = 0x00, p_model_index = 0x02, p_position = 0x04, p_floor_tri = 0x10, p_class = 0x14;
constexpr uint32_t p_model_id = 0x34, p_yaw = 0x144, p_box_min = 0x14C, p_box_max = 0x158, p_scale = 0x164;
constexpr uint32_t p_height = 0x168, p_flags = 0x16C, p_bit = 0x16E, p_grow_time = 0x170, p_tex_step = 0x174;
constexpr uint32_t p_lights = 0x178, p_lights_size = 24, p_word = 0x1A8, p_draw_stamp = 0x1AC, p_update_stamp = 0x1AD;
constexpr uint8_t kind_prop = 3;
constexpr uint32_t flag_drawable = 0x2;

// prop_entry fields.
constexpr uint32_t e_word = 0x00, e_position = 0x04, e_half_size = 0x10, e_model_index = 0x14, e_tri = 0x16;
constexpr uint32_t e_flags = 0x18, e_bit = 0x1A, e_class = 0x1C, e_yaw = 0x1E;
constexpr uint32_t no_tri = 0xFFFF;

// Game-data constants: the yaw unit of the entry byte, the initial scale, the
// share of the height at which the light is sampled, and the two resource labels.
constexpr uint32_t k_yaw_unit = 0x800A80D0, k_initial_scale = 0x800A80D4, k_light_at = 0x800A80D8;
constexpr uint32_t k_group_label = 0x800A80EC, k_model_label = 0x800A8100;
constexpr uint32_t k_frame_counter = 0x800AB68C;
constexpr uint32_t k_model_prepare = 0x0020D5A0;
constexpr uint32_t group_header_size = 24, model_piece = 1;

// The floor triangle an entry names: none for 0xFFFF, for an index past the
// level's triangle array (whose header {stride, count} precedes it) and for a
// level without one, as the actors' creation has it.
uint32_t floor_tri(uint8_t* rdram, uint32_t tris, uint32_t index) {
    if (index == no_tri || tris == 0) return 0;
    if (static_cast<int32_t>(index) >= read_s32(rdram, tris - 4)) return 0;
    return tris + world::tri_size * index;
}
}  // namespace

// actor_prop_init_from_entry 0x0022A588  a0=prop a1=prop entry a2=model resource id
// a3=the level's triangle array
void actor_prop_init_from_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0), e = arg(ctx, 1), model_id = arg(ctx, 2), tris = arg(ctx, 3);
    write_u8(rdram, p + p_kind, kind_prop);
    write_u16(rdram, p + p_model_index, read_u16(rdram, e + e_model_index));
    write_u32(rdram, p + p_word, read_u32(rdram, e + e_word));
    const float half = read_f32(rdram, e + e_half_size);
    for (uint32_t i = 0; i < 12; i += 4) {
        const float v = read_f32(rdram, e + e_position + i);
        write_f32(rdram, p + p_position + i, v);
        write_f32(rdram, p + p_box_min + i, v - half);
        write_f32(rdram, p + p_box_max + i, v + half);
    }
    write_u32(rdram, p + p_model_id, model_id);
    write_f32(rdram, p + p_yaw, static_cast<float>(read_s8(rdram, e + e_yaw)) * read_f32(rdram, k_yaw_unit));
    write_f32(rdram, p + p_scale, read_f32(rdram, k_initial_scale));
    write_f32(rdram, p + p_height, 0.0f);
    write_u32(rdram, p + p_class, call(world_block44_entry, rdram, ctx, {world::record, read_u16(rdram, e + e_class)}));
    write_u32(rdram, p + p_floor_tri, floor_tri(rdram, tris, read_u16(rdram, e + e_tri)));
    write_f32(rdram, p + p_grow_time, 0.0f);
    write_f32(rdram, p + p_tex_step, 0.0f);
    write_u16(rdram, p + p_flags, static_cast<uint16_t>(read_u16(rdram, e + e_flags) | flag_drawable));
    write_u16(rdram, p + p_bit, read_u16(rdram, e + e_bit));

    call(actor_height, rdram, ctx, {p});
    const float lift = ctx->f0.fl * read_f32(rdram, k_light_at);
    constexpr uint32_t frame = 0x28;
    const uint32_t sp = kalvo::open_frame(ctx, frame), at = sp + 0x18;
    write_f32(rdram, at, read_f32(rdram, p + p_position));
    write_f32(rdram, at + 4, read_f32(rdram, p + p_position + 4) + lift);
    write_f32(rdram, at + 8, read_f32(rdram, p + p_position + 8));
    call(world_light_query, rdram, ctx, {world::record, at, p + p_lights});
    kalvo::close_frame(ctx, frame);
    for (uint32_t i = 0; i < p_lights_size; i += 4)
        write_u32(rdram, p + p_lights + p_lights_size + i, read_u32(rdram, p + p_lights + i));

    // Both stamps one behind the frame, so the first update and draw do their work.
    const uint8_t behind = static_cast<uint8_t>(read_u32(rdram, k_frame_counter) - 1);
    write_u8(rdram, p + p_draw_stamp, behind);
    write_u8(rdram, p + p_update_stamp, behind);
}

// actor_prop_model_load 0x0022AD98  a0=prop -> v0=the model block's resource entry
// with one reference (the caller releases it), or 0 while it is not loaded
void actor_prop_model_load(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0), group_id = read_u32(rdram, p + p_model_id);
    const uint32_t group = call_stacked(res_get, rdram, ctx, {0, group_id, group_header_size, 0, 0, 0, k_group_label, 0});
    if (group == 0) return kalvo::set_result_u32(ctx, 0);
    constexpr uint32_t frame = 0x28;
    const uint32_t sp = kalvo::open_frame(ctx, frame), size_out = sp + 0x20;
    write_u32(rdram, size_out, 0);
    const uint32_t id = call(blk_table_entry_sized, rdram, ctx, {read_u32(rdram, group), group_id, model_piece, size_out});
    const uint32_t size = read_u32(rdram, size_out);
    kalvo::close_frame(ctx, frame);
    call(res_release, rdram, ctx, {0, group});
    kalvo::set_result_u32(ctx, call_stacked(res_get, rdram, ctx, {0, id, size, 0, 0, k_model_prepare, k_model_label, 0}));
}

}  // namespace game
