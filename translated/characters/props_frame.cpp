// A prop's frame. The update (once per frame, held while the world is frozen)
// grows a prop in or takes its class-14 texture step, and refreshes the word its
// floor triangle carries. The draw rebuilds the matrix of the frame buffer being
// filled once per frame however many views draw the prop, turning class-8 props
// with the world's shared spin, and queues the model. Matrices and light blocks
// come in pairs by frame buffer, so the frame the display processor still reads
// keeps its copy.
#include <algorithm>
#include <bit>

#include "characters/characters.h"
#include "characters/props.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

// prop_record fields.
constexpr uint32_t p_position = 0x04, p_floor_tri = 0x10, p_class = 0x14, p_matrices = 0x38, p_shadow_matrices = 0xB8;
constexpr uint32_t p_yaw = 0x144, p_scale = 0x164, p_height = 0x168, p_flags = 0x16C, p_grow_time = 0x170;
constexpr uint32_t p_tex_step = 0x174, p_lights = 0x178, p_word = 0x1A8, p_draw_stamp = 0x1AC, p_update_stamp = 0x1AD;
constexpr uint32_t matrix_bytes = 64, lights_bytes = 24;
constexpr uint16_t flag_growing = 0x10, flag_geometry = 0x100;

// Class records: the class id, the drawer's parameter byte and the class-14 texture rate.
constexpr uint32_t c_draw_param = 0x12, c_tex_rate = 0x20;
constexpr int32_t class_spinning = 8, class_tex_anim = 14;

constexpr uint32_t k_frame_counter = 0x800AB68C, k_dl_parity = 0x800AB694, k_frame_time = 0x800AB698;
constexpr uint32_t k_freeze = 0x800CD360;
constexpr uint32_t k_world_spin = 0x800C41E4;  // the world record's shared spin quaternion
constexpr uint32_t k_no_tri_word = 0x800B1F98;
constexpr uint32_t tri_word = 0x1C;  // the floor triangle's word the prop keeps at +0x1A8
constexpr float reach = 20000.0f;
// Grow-in constants: rate, time limit, scale factor, final scale (the update's set,
// and prop_grow_step's own).
constexpr uint32_t k_update_grow = 0x800A8110, k_step_grow = 0x800A8120;
// Shadow size factors.
constexpr uint32_t k_shadow_outer = 0x800A80DC, k_shadow_outer_fall = 0x800A80E0;
constexpr uint32_t k_shadow_size = 0x800A80E4, k_shadow_fall = 0x800A80E8;
constexpr uint32_t shadow_shape = 1, shadow_alpha = 150;

uint8_t frame_stamp(uint8_t* rdram) { return static_cast<uint8_t>(read_u32(rdram, k_frame_counter)); }
uint32_t parity(uint8_t* rdram) { return read_u32(rdram, k_dl_parity) & 1; }

// A prop without a class record has no class: it neither spins nor animates.
int32_t class_id(uint8_t* rdram, uint32_t p) {
    const uint32_t c = read_u32(rdram, p + p_class);
    return c == 0 ? -1 : read_s32(rdram, c);
}

void tex_step(uint8_t* rdram, uint32_t p) {
    const uint32_t c = read_u32(rdram, p + p_class);
    const float rate = c == 0 ? 0.0f : read_f32(rdram, c + c_tex_rate);
    write_f32(rdram, p + p_tex_step, k(rdram, k_frame_time) * rate);
}

// The grow-in from scale 0 to the final scale over the time limit; `set` is the
// address of the four constants (rate, limit, factor, final scale).
void grow(uint8_t* rdram, uint32_t p, uint32_t set) {
    const float time = read_f32(rdram, p + p_grow_time) + k(rdram, k_frame_time) * k(rdram, set);
    write_f32(rdram, p + p_grow_time, time);
    if (time >= k(rdram, set + 4)) {
        write_u16(rdram, p + p_flags, static_cast<uint16_t>(read_u16(rdram, p + p_flags) & ~flag_growing));
        write_f32(rdram, p + p_scale, k(rdram, set + 12));
    } else {
        write_f32(rdram, p + p_scale, time * k(rdram, set + 8));
    }
}
}  // namespace

// actor_draw_prop 0x0022A760  a0=prop (or an effect record beginning like one)
// Without its model nothing happens, not even the stamp, so the next draw rebuilds.
void actor_draw_prop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const uint32_t model = call(actor_prop_model_load, rdram, ctx, {p});
    if (model == 0) return;
    const bool new_frame = read_u8(rdram, p + p_draw_stamp) != frame_stamp(rdram);
    const int32_t cls = class_id(rdram, p);
    if (new_frame) {
        call(prop_build_matrix, rdram, ctx, {p});
        if (cls == class_tex_anim) call(model_morph_step, rdram, ctx, {model, read_u32(rdram, p + p_tex_step)});
    }
    const uint32_t buffer = parity(rdram), c = read_u32(rdram, p + p_class);
    const uint32_t variant = cls == class_tex_anim ? static_cast<uint32_t>(static_cast<int8_t>(buffer)) : 0;
    const uint32_t param = c == 0 ? 0 : static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, c + c_draw_param)));
    call_stacked(gfx_queue_model, rdram, ctx,
                 {model, p + p_matrices + matrix_bytes * buffer, 0, p + p_lights + lights_bytes * buffer,
                  static_cast<uint32_t>(read_u16(rdram, p + p_flags) & flag_geometry), 0, variant, param, 0});
    call(res_release, rdram, ctx, {0, model});
    write_u8(rdram, p + p_draw_stamp, frame_stamp(rdram));
}

// prop_draw_shadow 0x0022A930  a0=prop
// The shadow shrinks as the prop rises above its floor and is gone once the outer
// size falls below 0. A prop without a floor triangle has no floor to cast on.
void prop_draw_shadow(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0), tri = read_u32(rdram, p + p_floor_tri);
    if (tri == 0) return;
    const float x = read_f32(rdram, p + p_position), y = read_f32(rdram, p + p_position + 4);
    const float z = read_f32(rdram, p + p_position + 8);
    call(floor_height_at, rdram, ctx, {tri, bits(x), bits(z)});
    const float h = ctx->f0.fl, d = y - h;
    call(actor_shadow_size, rdram, ctx, {p});
    const float s = ctx->f0.fl;
    const float outer = s * k(rdram, k_shadow_outer);
    const float r1 = std::min(outer, outer - d * k(rdram, k_shadow_outer_fall));
    float size = 0.0f;
    if (!(r1 < 0.0f)) {
        const float inner = s * k(rdram, k_shadow_size);
        size = std::min(inner, inner - d * k(rdram, k_shadow_fall));
    }
    constexpr uint32_t frame = 0x18 + 16 + 16 + matrix_bytes;
    const uint32_t sp = kalvo::open_frame(ctx, frame), q = sp + 0x18, point = q + 16, mf = point + 16;
    call(actor_tilt_to_floor, rdram, ctx, {q, p});
    write_f32(rdram, point, x);
    write_f32(rdram, point + 4, h);
    write_f32(rdram, point + 8, z);
    call(vec3_clamp_length, rdram, ctx, {point, bits(reach)});
    call(mtx_from_quat, rdram, ctx, {q, mf});
    call(mtx_scale_axes, rdram, ctx, {mf, bits(size), bits(1.0f), bits(size)});
    call(mtx_add_translation, rdram, ctx,
         {mf, read_u32(rdram, point), read_u32(rdram, point + 4), read_u32(rdram, point + 8)});
    const uint32_t m = p + p_shadow_matrices + matrix_bytes * parity(rdram);
    call(mtx_f2l, rdram, ctx, {mf, m});
    kalvo::close_frame(ctx, frame);
    call(gfx_draw_shadow_blob, rdram, ctx, {m, shadow_shape, shadow_alpha});
}

// actor_update_prop_spin_scale 0x0022AB50  a0=prop: once per frame; a frozen world
// leaves the stamp, so the first frame after the freeze updates the prop
void actor_update_prop_spin_scale(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    if (read_u8(rdram, p + p_update_stamp) == frame_stamp(rdram)) return;
    if (read_u32(rdram, k_freeze) != 0) return;
    if (class_id(rdram, p) == class_tex_anim)
        tex_step(rdram, p);
    else if ((read_u16(rdram, p + p_flags) & flag_growing) != 0)
        grow(rdram, p, k_update_grow);
    const uint32_t tri = read_u32(rdram, p + p_floor_tri);
    write_u32(rdram, p + p_word, read_u32(rdram, tri != 0 ? tri + tri_word : k_no_tri_word));
    write_u8(rdram, p + p_update_stamp, frame_stamp(rdram));
}

// prop_grow_step 0x0022AC44  a0=prop: the grow-in alone, with its own constants
void prop_grow_step(uint8_t* rdram, kalvo_context* ctx) { grow(rdram, arg(ctx, 0), k_step_grow); }

// prop_tex_anim_step 0x0022ACBC  a0=prop: this frame's texture step, for any class
void prop_tex_anim_step(uint8_t* rdram, kalvo_context* ctx) { tex_step(rdram, arg(ctx, 0)); }

// prop_build_matrix 0x0022ACD8  a0=prop: the matrix of the frame buffer being filled,
// from the yaw (or the world's spin for class 8), the scale and the position, which
// is first held within 20000 of the origin for good
void prop_build_matrix(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    constexpr uint32_t frame = 0x18 + matrix_bytes;
    const uint32_t sp = kalvo::open_frame(ctx, frame), mf = sp + 0x18;
    if (class_id(rdram, p) == class_spinning)
        call(mtx_from_quat, rdram, ctx, {k_world_spin, mf});
    else
        call(mtx_rotate_y, rdram, ctx, {mf, read_u32(rdram, p + p_yaw)});
    const uint32_t s = read_u32(rdram, p + p_scale);
    call(mtx_scale_axes, rdram, ctx, {mf, s, s, s});
    call(vec3_clamp_length, rdram, ctx, {p + p_position, bits(reach)});
    const float lifted = read_f32(rdram, p + p_position + 4) + read_f32(rdram, p + p_height);
    call(mtx_add_translation, rdram, ctx,
         {mf, read_u32(rdram, p + p_position), bits(lifted), read_u32(rdram, p + p_position + 8)});
    call(mtx_swap_rows_yz, rdram, ctx, {mf});
    call(mtx_f2l, rdram, ctx, {mf, p + p_matrices + matrix_bytes * parity(rdram)});
    kalvo::close_frame(ctx, frame);
    write_u16(rdram, p + p_flags, static_cast<uint16_t>(read_u16(rdram, p + p_flags) & ~flag_geometry));
}

}  // namespace game
