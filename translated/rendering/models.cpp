// Immediate model draws: a model's state commands, then for every element of one
// variant the material set-up and a call of the element's display list. Also the
// flat overlay of a model's surfaces and the blob shadow, which set their modes
// themselves.
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using models::call;
using models::count;
using models::entry;
namespace mf = models::material_field;
namespace flag = models::material_flag;

// Actor fields the draws read.
constexpr uint32_t k_actor_node_matrices = 0xB8;
constexpr uint32_t k_actor_flags = 0xF4;
constexpr uint32_t k_actor_geometry_flag = 0x20000000;
constexpr uint32_t k_actor_lights = 0x138;  // two Lights1 records, by dl_parity
constexpr uint32_t k_lights_size = 24;
constexpr uint32_t k_actor_frame_a = 0x2E7;
constexpr uint32_t k_actor_frame_b = 0x2EB;
constexpr uint32_t k_actor_frame_c = 0x2EF;
constexpr uint32_t k_actor_frame_d = 0x35D;
// Draw-parameter record of model_draw_lit_e and model_draw_lit_flash.
constexpr uint32_t k_param_model = 0x0C;
constexpr uint32_t k_param_variant = 0x18;
// Owner record of model_draw_lit_mtx2: frames as unsigned half-words.
constexpr uint32_t k_owner_frame_a = 0x16;
constexpr uint32_t k_owner_frame_b = 0x18;
// Tint record of model_draw_lit_flash.
constexpr uint32_t k_tint_level = 0x110;
// Game data: the grey of the flash tint and the scale of its alpha.
constexpr uint32_t k_flash_grey = 0x800A7780;
constexpr uint32_t k_flash_alpha_scale = 0x800A7784;
constexpr int32_t k_tint_mode = 3;

// Shadow blob: its texture and its two display lists (game data).
constexpr uint32_t k_shadow_texture = 0x800AB7C0;
constexpr uint32_t k_shadow_list_round = 0x800B1358;
constexpr uint32_t k_shadow_list_other = 0x800B13E0;

// How an element's material finds its frame: the first flag that is set gives
// its value, else `otherwise`.
struct FrameRule {
    uint32_t flag_a;
    int32_t value_a;
    uint32_t flag_b;
    int32_t value_b;
    int32_t otherwise;
    int32_t frame(uint32_t flags) const {
        if ((flags & flag_a) != 0) return value_a;
        if ((flags & flag_b) != 0) return value_b;
        return otherwise;
    }
};

struct LitDraw {
    uint32_t model_entry;
    uint32_t matrix;
    bool matrix_to_segment_1;
    uint32_t segment_2;  // 0: the model's vertices
    bool geometry;
    uint32_t lights;  // 0: none
    int32_t variant;
    uint32_t interpenetrate, quality, alloc_class;
    FrameRule frames;
};

// The common sequence of the lit draws. A material the set-up skips loses only
// its own element; a variant the model does not have draws no element.
void draw_lit(uint8_t* rdram, kalvo_context* ctx, const LitDraw& d) {
    call(rdram, ctx, res_mark_frame_use, {0, d.model_entry});
    uint32_t model = read_u32(rdram, d.model_entry);
    models::append_matrix(rdram, d.matrix, d.matrix_to_segment_1);
    dl::append(rdram, models::k_segment_2,
               d.segment_2 != 0 ? d.segment_2 : entry(rdram, model, models::model_entry::vertex_arrays));
    dl::append(rdram, models::k_pipesync, 0);
    models::append_geometry_bit(rdram, d.geometry);
    if (d.lights != 0) models::append_lights(rdram, d.lights);
    uint32_t variant = models::variant_of(rdram, model, d.variant);
    if (variant == 0) return;
    kalvo::open_frame(ctx, 0x18);
    for (int32_t e = 0; e < count(rdram, variant); ++e) {
        uint32_t element = entry(rdram, variant, U32(e));
        uint32_t material = entry(rdram, element, models::element_material);
        int32_t frame = d.frames.frame(read_u32(rdram, material + mf::flags));
        if (call(rdram, ctx, gfx_apply_material, {material, d.interpenetrate, d.quality, U32(frame), d.alloc_class}) != 0)
            dl::append(rdram, models::k_call_dl, entry(rdram, element, models::element_mesh));
    }
    kalvo::close_frame(ctx, 0x18);
}

// A frame byte of the draw call: 0xFF (-1) means frame 0 to the actor draws.
int32_t call_frame(uint32_t word) {
    int32_t f = static_cast<int8_t>(word);
    return f == -1 ? 0 : f;
}
int32_t byte_arg(uint32_t word) { return static_cast<int8_t>(word); }

// model_draw_lit_a to _c: actor a0, entry a1, segment 1 a2, lights a3; geometry
// flag, segment 2, variant and frame byte on the stack.
LitDraw actor_draw(uint8_t* rdram, const kalvo_context* ctx) {
    LitDraw d{};
    d.model_entry = U32(ctx->r5);
    d.matrix = U32(ctx->r6);
    d.matrix_to_segment_1 = true;
    d.lights = U32(ctx->r7);
    d.geometry = kalvo::arg_u32(rdram, ctx, 4) != 0;
    d.segment_2 = kalvo::arg_u32(rdram, ctx, 5);
    d.variant = byte_arg(kalvo::arg_u32(rdram, ctx, 6));
    d.interpenetrate = 1;
    d.quality = 1;
    d.alloc_class = 4;
    return d;
}

// model_draw_lit_a to _c differ only in where a material's frame comes from: the
// actor's byte at `actor_byte` under `actor_flag`, the call's frame byte under
// `call_flag`.
void draw_actor_member(uint8_t* rdram, kalvo_context* ctx, uint32_t actor_flag, uint32_t actor_byte,
                       uint32_t call_flag) {
    LitDraw d = actor_draw(rdram, ctx);
    int32_t from_actor = read_s8(rdram, U32(ctx->r4) + actor_byte);
    d.frames = {actor_flag, from_actor, call_flag, call_frame(kalvo::arg_u32(rdram, ctx, 7)), 0};
    draw_lit(rdram, ctx, d);
}

// model_draw_lit_e and model_draw_lit_flash: everything from the actor and the
// draw-parameter record.
LitDraw actor_record_draw(uint8_t* rdram, uint32_t actor, uint32_t params) {
    LitDraw d{};
    d.model_entry = read_u32(rdram, params + k_param_model);
    d.matrix = read_u32(rdram, actor + k_actor_node_matrices);
    d.matrix_to_segment_1 = true;
    d.geometry = (read_u32(rdram, actor + k_actor_flags) & k_actor_geometry_flag) != 0;
    d.lights = actor + k_actor_lights + k_lights_size * read_u32(rdram, rendering_data::dl_parity);
    d.variant = kalvo::read_s32(rdram, params + k_param_variant);
    d.interpenetrate = 1;
    d.quality = 1;
    d.alloc_class = 0;
    return d;
}
}  // namespace

// gfx_draw_shadow_blob 0x0020C2B4  a0=matrix a1=shape (0: round) a2=alpha
// Loads the shadow texture and calls the shape's list, which sets its own modes;
// texture memory then holds the shadow, so the loader's cache is forgotten.
void gfx_draw_shadow_blob(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t matrix = U32(ctx->r4), shape = U32(ctx->r5), alpha = U32(ctx->r6) & 0xFF;
    dl::append(rdram, 0xFD900000, k_shadow_texture);
    dl::append(rdram, 0xF5900000, 0x07080200);
    dl::append(rdram, 0xE6000000, 0);
    dl::append(rdram, 0xF3000000, 0x0707F400);
    dl::append(rdram, models::k_pipesync, 0);
    dl::append(rdram, 0xF5880400, 0x00080200);
    dl::append(rdram, 0xF2000000, 0x0003C03C);
    dl::append(rdram, models::k_setprimcolor, 0xFFFFFF00 | alpha);
    dl::append(rdram, models::k_load_matrix, matrix);
    dl::append(rdram, models::k_call_dl, shape == 0 ? k_shadow_list_round : k_shadow_list_other);
    models::forget_modes(rdram);
    call(rdram, ctx, tex_invalidate_cache, {});
}

// model_draw_lit_a 0x0020DD78  frames: actor byte +0x2E7 (0x40000), the frame byte (0x20000)
void model_draw_lit_a(uint8_t* rdram, kalvo_context* ctx) {
    draw_actor_member(rdram, ctx, flag::frame_from_actor, k_actor_frame_a, flag::frame_from_call);
}

// model_draw_lit_b 0x0020E000  frames: actor byte +0x35D (0x20000), the frame byte (0x40000)
void model_draw_lit_b(uint8_t* rdram, kalvo_context* ctx) {
    draw_actor_member(rdram, ctx, flag::frame_from_call, k_actor_frame_d, flag::frame_from_actor);
}

// model_draw_lit_c 0x0020E288  frames: actor byte +0x2EF (0x40000), the frame byte (0x20000)
void model_draw_lit_c(uint8_t* rdram, kalvo_context* ctx) {
    draw_actor_member(rdram, ctx, flag::frame_from_actor, k_actor_frame_c, flag::frame_from_call);
}

// model_draw_lit_d 0x0020E510  a0=entry a1=segment 1 a2=lights a3=geometry flag
// sp+16=segment 2 sp+20=variant sp+24=frame byte A sp+28=frame byte B
// frames: B (0x40000), A (0x20000)
void model_draw_lit_d(uint8_t* rdram, kalvo_context* ctx) {
    LitDraw d{};
    d.model_entry = U32(ctx->r4);
    d.matrix = U32(ctx->r5);
    d.matrix_to_segment_1 = true;
    d.lights = U32(ctx->r6);
    d.geometry = U32(ctx->r7) != 0;
    d.segment_2 = kalvo::arg_u32(rdram, ctx, 4);
    d.variant = byte_arg(kalvo::arg_u32(rdram, ctx, 5));
    d.interpenetrate = 1;
    d.quality = 1;
    d.alloc_class = 4;
    d.frames = {flag::frame_from_actor, byte_arg(kalvo::arg_u32(rdram, ctx, 7)), flag::frame_from_call,
                call_frame(kalvo::arg_u32(rdram, ctx, 6)), 0};
    draw_lit(rdram, ctx, d);
}

// model_draw_lit_e 0x0020E79C  a0=actor a1=(unused) a2=draw-parameter record
// frames: actor byte +0x2E7 (0x20000), actor byte +0x2EB (0x40000)
void model_draw_lit_e(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t actor = U32(ctx->r4);
    LitDraw d = actor_record_draw(rdram, actor, U32(ctx->r6));
    d.frames = {flag::frame_from_call, read_s8(rdram, actor + k_actor_frame_a), flag::frame_from_actor,
                read_s8(rdram, actor + k_actor_frame_b), 0};
    draw_lit(rdram, ctx, d);
}

// model_draw_lit_flash 0x0020EA1C  a0=actor a1=tint record a2=draw-parameter record
// While the tint level is above 0 the model is drawn tinted toward the flash grey,
// and the level runs down by the frame time.
void model_draw_lit_flash(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t actor = U32(ctx->r4), tint = U32(ctx->r5);
    LitDraw d = actor_record_draw(rdram, actor, U32(ctx->r6));
    d.frames = {flag::frame_from_call, read_s8(rdram, actor + k_actor_frame_a), 0, 0, 0};
    float level = read_f32(rdram, tint + k_tint_level);
    if (level > 0.0f) {
        float grey = read_f32(rdram, k_flash_grey);
        for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, models::env_effect_colour + 4 * c, grey);
        write_f32(rdram, models::mesh_override_alpha, read_f32(rdram, k_flash_alpha_scale) * level);
        write_u32(rdram, models::mesh_override_mode, U32(k_tint_mode));
        float next = level - read_f32(rdram, models::frame_time_factor);
        write_f32(rdram, tint + k_tint_level, next > 0.0f ? next : 0.0f);
    } else {
        write_u32(rdram, models::mesh_override_mode, 0);
    }
    draw_lit(rdram, ctx, d);
    write_u32(rdram, models::mesh_override_mode, 0);
}

// model_draw_overlay 0x0020F82C  a0=alpha a1=entry a2=matrix a3=segment-1 flag
// sp+16, sp+20 (unused) sp+24=segment 2 sp+28=variant
// The variant's surfaces once more as a flat, translucent decal layer.
void model_draw_overlay(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t alpha = U32(ctx->r4) & 0xFF, tex = U32(ctx->r5), matrix = U32(ctx->r6);
    bool to_segment_1 = U32(ctx->r7) != 0;
    uint32_t segment_2 = kalvo::arg_u32(rdram, ctx, 6);
    int32_t variant_index = byte_arg(kalvo::arg_u32(rdram, ctx, 7));
    call(rdram, ctx, res_mark_frame_use, {0, tex});
    uint32_t model = read_u32(rdram, tex);
    models::append_matrix(rdram, matrix, to_segment_1);
    dl::append(rdram, models::k_segment_2,
               segment_2 != 0 ? segment_2 : entry(rdram, model, models::model_entry::vertex_arrays));
    models::forget_modes(rdram);
    dl::append(rdram, models::k_pipesync, 0);
    dl::append(rdram, 0xE3001001, 0);           // no texture look-up table
    dl::append(rdram, 0xD7FF0002, 0x80008000);  // texturing off, tile 0
    dl::append(rdram, models::k_setprimcolor, alpha);
    dl::append(rdram, 0xFCFFFFFF, 0xFFFDF6FB);  // combine mode 25
    dl::append(rdram, 0xE200001C, 0xC8104E50);  // render mode 24
    dl::append(rdram, 0xD9D8FBFB, 0);
    dl::append(rdram, models::k_geometry_set, 0x00230404);
    uint32_t variant = models::variant_of(rdram, model, variant_index);
    for (int32_t e = 0; variant != 0 && e < count(rdram, variant); ++e)
        dl::append(rdram, models::k_call_dl, entry(rdram, entry(rdram, variant, U32(e)), models::element_mesh));
    models::forget_modes(rdram);
}

// model_draw_lit_mtx 0x0020FC14  a0=interpenetration flag a1=quality flag a2=entry
// a3=matrix sp+16=segment-1 flag sp+20=lights sp+24=geometry flag sp+28=segment 2
// sp+32=variant sp+36=frame byte (for every material) sp+40=allocation class
void model_draw_lit_mtx(uint8_t* rdram, kalvo_context* ctx) {
    LitDraw d{};
    d.interpenetrate = U32(ctx->r4);
    d.quality = U32(ctx->r5);
    d.model_entry = U32(ctx->r6);
    d.matrix = U32(ctx->r7);
    d.matrix_to_segment_1 = kalvo::arg_u32(rdram, ctx, 4) != 0;
    d.lights = kalvo::arg_u32(rdram, ctx, 5);
    d.geometry = kalvo::arg_u32(rdram, ctx, 6) != 0;
    d.segment_2 = kalvo::arg_u32(rdram, ctx, 7);
    d.variant = byte_arg(kalvo::arg_u32(rdram, ctx, 8));
    d.frames = {0, 0, 0, 0, byte_arg(kalvo::arg_u32(rdram, ctx, 9))};
    d.alloc_class = kalvo::arg_u32(rdram, ctx, 10);
    draw_lit(rdram, ctx, d);
}

// model_draw_lit_mtx2 0x0020FE8C  a0=interpenetration flag a1=quality flag a2=owner
// a3=entry sp+16=matrix sp+20=segment-1 flag sp+24=lights sp+28=geometry flag
// sp+32=segment 2 sp+36=variant sp+40=frame byte sp+44=allocation class
// frames: owner half-word +0x16 (0x20000), +0x18 (0x40000), else the frame byte
void model_draw_lit_mtx2(uint8_t* rdram, kalvo_context* ctx) {
    LitDraw d{};
    uint32_t owner = U32(ctx->r6);
    d.interpenetrate = U32(ctx->r4);
    d.quality = U32(ctx->r5);
    d.model_entry = U32(ctx->r7);
    d.matrix = kalvo::arg_u32(rdram, ctx, 4);
    d.matrix_to_segment_1 = kalvo::arg_u32(rdram, ctx, 5) != 0;
    d.lights = kalvo::arg_u32(rdram, ctx, 6);
    d.geometry = kalvo::arg_u32(rdram, ctx, 7) != 0;
    d.segment_2 = kalvo::arg_u32(rdram, ctx, 8);
    d.variant = byte_arg(kalvo::arg_u32(rdram, ctx, 9));
    d.frames = {flag::frame_from_call, read_u16(rdram, owner + k_owner_frame_a), flag::frame_from_actor,
                read_u16(rdram, owner + k_owner_frame_b), byte_arg(kalvo::arg_u32(rdram, ctx, 10))};
    d.alloc_class = kalvo::arg_u32(rdram, ctx, 11);
    draw_lit(rdram, ctx, d);
}

}  // namespace game
