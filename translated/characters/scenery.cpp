// The level's scenery: the static furniture of a cell. Records are unpacked from
// the cell's compact entries, draw their model through a per-instance vertex copy
// the resource cache builds in the background (so colours can pulse per record),
// and announce their model's event points to the actors.
#include <algorithm>

#include <bit>

#include "actors/actors.h"
#include "actors/lighting.h"
#include "characters/characters.h"
#include "characters/scenery.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using services::arg;
using services::bits;

// scenery_record (144 bytes)
namespace sr {
inline constexpr uint32_t kind = 0x00;
inline constexpr uint32_t model_index = 0x02;  // u16
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t floor_tri = 0x10;
inline constexpr uint32_t class_record = 0x14;
inline constexpr uint32_t group = 0x18;        // resource id of the model's data group
inline constexpr uint32_t model_block = 0x1C;  // resource id of its model block, 0 until first loaded
inline constexpr uint32_t model_size = 0x20;
inline constexpr uint32_t cell_entry = 0x24;
inline constexpr uint32_t matrix = 0x28;  // s15.16
inline constexpr uint32_t box = 0x68;     // min x, y, z, max x, y, z
inline constexpr uint32_t instance_id = 0x80;
inline constexpr uint32_t entry_word = 0x84;
inline constexpr uint32_t draw_flags = 0x88;  // u16
inline constexpr uint32_t stamp = 0x8A;       // u8
}  // namespace sr

// Class record bytes the model drawer takes.
constexpr uint32_t k_class_draw_a = 0x0E, k_class_draw_b = 0x12;

constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_frame_counter = 0x800AB68C;
constexpr uint32_t k_actor_id = 0x800AD938;
constexpr uint32_t k_wave = 0x800AD93C;  // signed bytes; the glow reads the first 64
constexpr uint32_t k_y_unit = 0x800A7E78, k_box_unit = 0x800A7E7C, k_box_margin = 0x800A7E80;
constexpr uint32_t k_yaw_steps = 0x800A7E84;  // three angles
constexpr uint32_t k_quat_margin = 0x800A7E90, k_quat_unit = 0x800A7E94;
// Descriptors of the cache requests, only handed on.
constexpr uint32_t k_instance_tag = 0x800A7E98, k_group_tag = 0x800A7EA8, k_points_tag = 0x800A7EBC,
                   k_model_tag = 0x800A7ECC;
constexpr uint32_t k_model_prepare = 0x0020D5A0, k_build_instance = 0x00227D30;

constexpr uint32_t k_no_triangle = 0xFFFF, k_tri_size = 32;
constexpr uint32_t k_header_bytes = 24;
constexpr uint32_t k_first_frame_flag = 0x100;
constexpr uint16_t k_broadcast_kind = 8;
constexpr uint32_t k_point_size = 28, k_points_header = 8;
constexpr uint32_t k_matrix_bytes = 64;

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) { call(res_release, rdram, ctx, {0, entry}); }

uint32_t frame_counter(uint8_t* rdram) { return read_u32(rdram, k_frame_counter); }

// The floor triangle of an entry's index: none for 0xFFFF or an index past the
// level's table (whose header {stride, count} precedes the first triangle), as
// the actors' creation from spawn records has it.
uint32_t floor_triangle(uint8_t* rdram, uint32_t tris, uint32_t index) {
    if (index == k_no_triangle || tris == 0) return 0;
    if (static_cast<int32_t>(index) >= read_s32(rdram, tris - 4)) return 0;
    return tris + k_tri_size * index;
}

// The header fields both entry forms fill the same way.
void init_common(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t model_index, uint32_t word0,
                 uint32_t group, uint32_t class_index) {
    write_u8(rdram, r + sr::kind, 0);
    write_u8(rdram, r + 1, 0);
    write_u16(rdram, r + sr::model_index, static_cast<uint16_t>(model_index));
    write_u32(rdram, r + sr::entry_word, word0);
    write_u32(rdram, r + sr::group, group);
    write_u32(rdram, r + sr::model_block, 0);
    write_u32(rdram, r + sr::class_record, call(world_block44_entry, rdram, ctx, {k_world, class_index}));
}

// The matrix (scaled, translated, rows y and z swapped) into the record's
// fixed-point matrix, then the fields the two entry forms end with. The stamp
// starts one behind the frame counter so the first draw counts as a new frame.
void finish(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t m, const float scale[3], const float pos[3],
            uint32_t tri, uint32_t draw_flags) {
    call(mtx_scale_axes, rdram, ctx, {m, bits(scale[0]), bits(scale[1]), bits(scale[2])});
    call(mtx_add_translation, rdram, ctx, {m, bits(pos[0]), bits(pos[1]), bits(pos[2])});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
    call(mtx_f2l, rdram, ctx, {m, r + sr::matrix});
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, r + sr::position + 4 * i, pos[i]);
    write_u32(rdram, r + sr::floor_tri, tri);
    write_u32(rdram, r + sr::instance_id, call(actor_next_id, rdram, ctx, {}));
    write_u16(rdram, r + sr::draw_flags, static_cast<uint16_t>(draw_flags));
    write_u8(rdram, r + sr::stamp, static_cast<uint8_t>((frame_counter(rdram) & 0xFF) - 1));
}

// The glow over a vertex-block list on even frames: each flagged vertex's colour
// is its base colour plus the wave at its phase, clamped to a byte. The base
// colours run over every vertex of every block, flagged or not.
void glow(uint8_t* rdram, uint32_t list, uint32_t bases, uint32_t frame) {
    if ((frame & 1) != 0) return;
    uint32_t k = 0;
    const uint32_t blocks = read_u32(rdram, list);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t block = list + read_u32(rdram, list + 4 + 4 * b);
        const uint32_t count = read_u32(rdram, block + 4);
        for (uint32_t v = 0; v < count; ++v, ++k) {
            const uint32_t vertex = block + 8 + 16 * v;
            const uint32_t f = read_u16(rdram, vertex + 6);
            if ((f & 0x70) == 0) continue;
            const uint32_t phase = (((f & 0x70) >> 2) + frame) & 63;
            const int32_t wave = read_s8(rdram, k_wave + phase) >> ((f >> 2) & 3);
            for (uint32_t c = 0; c < 3; ++c) {
                const int32_t value = static_cast<int32_t>(read_u8(rdram, bases + 4 * k + c)) + wave;
                write_u8(rdram, vertex + 0xC + c, static_cast<uint8_t>(std::clamp(value, 0, 255)));
            }
        }
    }
}

// The record's instance copy, asked of the cache (built by
// scenery_build_instance on first request); 0 while it is not built.
uint32_t request_instance(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t model) {
    return call_stacked(res_request, rdram, ctx,
                        {0, read_u32(rdram, r + sr::instance_id), model, read_u32(rdram, r + sr::cell_entry), 8, r,
                         k_build_instance, k_instance_tag, 0});
}

// A class record byte, 0 for a record without a class.
uint32_t class_byte(uint8_t* rdram, uint32_t cls, uint32_t offset) {
    return cls == 0 ? 0 : static_cast<uint32_t>(read_s8(rdram, cls + offset));
}
}  // namespace

// scenery_init_euler 0x002271D8  a0=record a1=scenery_entry_euler a2=model resource id
// a3=first triangle of the level's table sp+0x10=the cell's grid scale (float)
void scenery_init_euler(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), e = arg(ctx, 1), group = arg(ctx, 2), tris = arg(ctx, 3);
    const float grid = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 4));
    init_common(rdram, ctx, r, read_u16(rdram, e + 0x08), read_u32(rdram, e + 0x00), group, read_u16(rdram, e + 0x0E));
    const uint32_t flags = read_u8(rdram, e + 0x18);
    float pos[3];
    pos[0] = static_cast<float>(read_u8(rdram, e + 0x19)) * grid;
    if ((flags & 0x10) != 0) pos[0] = -pos[0];
    pos[2] = static_cast<float>(read_u8(rdram, e + 0x1A)) * grid;
    if ((flags & 0x20) != 0) pos[2] = -pos[2];
    pos[1] = static_cast<float>(read_s16(rdram, e + 0x10)) * read_f32(rdram, k_y_unit);
    const float unit = read_f32(rdram, k_box_unit), margin = read_f32(rdram, k_box_margin);
    for (uint32_t i = 0; i < 3; ++i) {
        const float lo = static_cast<float>(read_s8(rdram, e + 0x12 + 2 * i)) * unit + pos[i] - margin;
        const float hi = static_cast<float>(read_s8(rdram, e + 0x13 + 2 * i)) * unit + pos[i] + margin;
        write_f32(rdram, r + sr::box + 4 * i, lo);
        write_f32(rdram, r + sr::box + 12 + 4 * i, hi);
    }
    const uint32_t step = flags & 3;
    const float yaw = step == 0 ? 0.0f : read_f32(rdram, k_yaw_steps + 4 * (step - 1));
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes);
    const uint32_t m = sp + 0x18;
    call(mtx_rotate_y, rdram, ctx, {m, bits(yaw)});
    const float s = read_f32(rdram, e + 0x04);
    const float scale[3] = {s, s, s};
    finish(rdram, ctx, r, m, scale, pos, floor_triangle(rdram, tris, read_u16(rdram, e + 0x0A)),
           read_u16(rdram, e + 0x0C));
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes);
}

// scenery_init_quat 0x002274D0  a0=record a1=scenery_entry_quat a2=model resource id
// a3=first triangle of the level's table
void scenery_init_quat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), e = arg(ctx, 1), group = arg(ctx, 2), tris = arg(ctx, 3);
    init_common(rdram, ctx, r, read_u16(rdram, e + 0x28), read_u32(rdram, e + 0x00), group, read_u16(rdram, e + 0x2C));
    float pos[3], scale[3];
    for (uint32_t i = 0; i < 3; ++i) {
        pos[i] = read_f32(rdram, e + 0x04 + 4 * i);
        scale[i] = read_f32(rdram, e + 0x10 + 4 * i);
    }
    const float margin = read_f32(rdram, k_quat_margin);
    for (uint32_t i = 0; i < 3; ++i) {
        call(f16_to_float, rdram, ctx, {read_u16(rdram, e + 0x1C + 2 * i)});
        write_f32(rdram, r + sr::box + 4 * i, ctx->f0.fl + pos[i] - margin);
        call(f16_to_float, rdram, ctx, {read_u16(rdram, e + 0x22 + 2 * i)});
        write_f32(rdram, r + sr::box + 12 + 4 * i, ctx->f0.fl + pos[i] + margin);
    }
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + k_matrix_bytes + 16);
    const uint32_t m = sp + 0x18, q = m + k_matrix_bytes;
    const float unit = read_f32(rdram, k_quat_unit);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, q + 4 * i, static_cast<float>(read_s8(rdram, e + 0x2F + i)) * unit);
    call(quat_normalize, rdram, ctx, {q});
    call(mtx_from_quat, rdram, ctx, {q, m});
    finish(rdram, ctx, r, m, scale, pos, floor_triangle(rdram, tris, read_u16(rdram, e + 0x2A)),
           read_u8(rdram, e + 0x2E));
    kalvo::close_frame(ctx, 0x18 + k_matrix_bytes + 16);
}

// scenery_draw 0x00227738  a0=record a1=camera view (unread)
// Queues the model with the instance's vertices. The new-frame work (bit 8 of
// the draw flags moves on, the glow runs) happens once per frame however many
// views draw the record; a record whose model is not loaded keeps its stamp,
// one whose instance is not built yet is stamped but not drawn.
void scenery_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    const uint32_t model = call(scenery_model_load, rdram, ctx, {r});
    if (model == 0) return;
    const uint32_t frame = frame_counter(rdram);
    const bool new_frame = read_u8(rdram, r + sr::stamp) != (frame & 0xFF);
    if (new_frame)
        write_u16(rdram, r + sr::draw_flags,
                  static_cast<uint16_t>(read_u16(rdram, r + sr::draw_flags) + k_first_frame_flag));
    const uint32_t inst = request_instance(rdram, ctx, r, model);
    if (inst != 0) {
        call(res_mark_frame_use, rdram, ctx, {0, inst});
        const uint32_t data = read_u32(rdram, inst);
        uint32_t list = data + 8;
        if (read_u32(rdram, data) == 1) {
            list = data + read_u32(rdram, data + 4);
            if (new_frame) glow(rdram, list, data + read_u32(rdram, data + 8), frame);
        }
        const uint32_t cls = read_u32(rdram, r + sr::class_record);
        call_stacked(gfx_queue_model, rdram, ctx,
                     {model, r + sr::matrix, 0, 0, read_u16(rdram, r + sr::draw_flags) & k_first_frame_flag, list,
                      class_byte(rdram, cls, k_class_draw_a), class_byte(rdram, cls, k_class_draw_b), 8});
        release(rdram, ctx, inst);
    }
    release(rdram, ctx, model);
    write_u8(rdram, r + sr::stamp, static_cast<uint8_t>(frame & 0xFF));
}

// scenery_broadcast_points 0x00227A04  a0=record a1=non-zero for every point, 0 for
// kind-8 points only
// Each chosen point of the model's list goes to the actors as its event, at its
// place in the world. The list is read no further than its loaded block holds.
void scenery_broadcast_points(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), every = arg(ctx, 1);
    const uint32_t group = read_u32(rdram, r + sr::group);
    const uint32_t header = call_stacked(res_get, rdram, ctx, {0, group, k_header_bytes, 8, 0, 0, k_group_tag, 0});
    if (header == 0) return;
    const uint32_t frame_bytes = 0x18 + 8 + k_matrix_bytes + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame_bytes);
    const uint32_t size_out = sp + 0x18, mf = size_out + 8, p = mf + k_matrix_bytes;
    const uint32_t id = call(blk_table_entry_sized, rdram, ctx, {read_u32(rdram, header), group, 3, size_out});
    const uint32_t size = read_u32(rdram, size_out);
    const uint32_t points = call_stacked(res_get, rdram, ctx, {0, id, size, 0, 0, 0, k_points_tag, 0});
    if (points != 0) {
        const uint32_t data = read_u32(rdram, points);
        const uint32_t room = size < k_points_header ? 0 : (size - k_points_header) / k_point_size;
        const uint32_t count = std::min(read_u32(rdram, data + 4), room);
        bool converted = false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t pt = data + k_points_header + k_point_size * i;
            const uint16_t kind = read_u16(rdram, pt + 0x02);
            if (kind != k_broadcast_kind && every == 0) continue;
            if (!converted) call(guMtxL2F, rdram, ctx, {mf, r + sr::matrix});
            converted = true;
            call(mtx_mul_point, rdram, ctx, {mf, pt + 0x08, p});
            call_stacked(actor_broadcast_event, rdram, ctx,
                         {r, r, kind, 0xFFFFFFFF, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8),
                          read_u32(rdram, pt + 0x14), read_u32(rdram, pt + 0x18)});
        }
        release(rdram, ctx, points);
    }
    kalvo::close_frame(ctx, frame_bytes);
    release(rdram, ctx, header);
}

// scenery_model_preload 0x00227BA0  a0=record
// Asks for the model and the instance copy the draw will use, so both are on
// their way before the record is first drawn.
void scenery_model_preload(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    const uint32_t model = call(scenery_model_load, rdram, ctx, {r});
    if (model == 0) return;
    const uint32_t inst = request_instance(rdram, ctx, r, model);
    if (inst != 0) release(rdram, ctx, inst);
    release(rdram, ctx, model);
}

// scenery_model_load 0x00227C2C  a0=record -> v0=the model block's entry with one
// reference (the caller releases it), or 0
// The block's id and size come from the group's header on the first load and
// are kept; the block is prepared as every model is when it loads.
void scenery_model_load(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    if (read_u32(rdram, r + sr::model_block) == 0) {
        const uint32_t group = read_u32(rdram, r + sr::group);
        const uint32_t header = call_stacked(res_get, rdram, ctx, {0, group, k_header_bytes, 4, 0, 0, k_group_tag, 0});
        if (header != 0) {
            write_u32(rdram, r + sr::model_block,
                      call(blk_table_entry_sized, rdram, ctx, {read_u32(rdram, header), group, 1, r + sr::model_size}));
            release(rdram, ctx, header);
        }
        if (read_u32(rdram, r + sr::model_block) == 0) return kalvo::set_result_u32(ctx, 0);
    }
    const uint32_t model = call_stacked(res_get, rdram, ctx,
                                        {0, read_u32(rdram, r + sr::model_block), read_u32(rdram, r + sr::model_size),
                                         8, 0, k_model_prepare, k_model_tag, 0});
    kalvo::set_result_u32(ctx, model);
}

// actor_next_id 0x00227CF8  -> v0=the next instance id
// The counter skips from 0xFFFFFFFE to 0xE0000000: -1 is never an id, nor are
// the low ids of a fresh start.
void actor_next_id(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t id = read_u32(rdram, k_actor_id) + 1;
    if (id == 0xFFFFFFFF) id = 0xE0000000;
    write_u32(rdram, k_actor_id, id);
    kalvo::set_result_u32(ctx, id);
}

// scenery_build_instance 0x00227D30  a0=record (the request's user word) a1=request
// The cache's builder of the instance copy: the model's vertex data lit by the
// cell's lights, inside the record's box, placed by its matrix. The request
// holds the model's entry first.
void scenery_build_instance(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), request = arg(ctx, 1);
    const uint32_t cell = read_u32(rdram, r + sr::cell_entry);
    const uint32_t copy = call_stacked(model_unpack_data, rdram, ctx,
                                       {read_u32(rdram, read_u32(rdram, request)), cell == 0 ? 0 : read_u32(rdram, cell),
                                        r + sr::box, r + sr::matrix, 0});
    call(res_slot_pair_set, rdram, ctx, {0, request, copy});
}

// model_vertex_glow 0x00227D84  a0=vertex-block list a1=base colours
void model_vertex_glow(uint8_t* rdram, kalvo_context* ctx) { glow(rdram, arg(ctx, 0), arg(ctx, 1), frame_counter(rdram)); }

}  // namespace game
