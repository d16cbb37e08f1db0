// The material set-up: a material_record becomes display-list state (colours,
// the texture load of the right frame, a combine and a render mode by number and
// the geometry bits a material controls), with the environment effect that the
// effect, character and actor code set around their draws folded in.
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using models::call;
namespace mf = models::material_field;
namespace flag = models::material_flag;

constexpr uint32_t k_texlod_on = 0xE3000F00;  // G_SETOTHERMODE_H over the texture-LOD bit

// Geometry-mode bits.
constexpr uint32_t k_shade = 0x4;
constexpr uint32_t k_cull_back = 0x400;
constexpr uint32_t k_fog = 0x10000;
constexpr uint32_t k_lighting = 0x20000;
constexpr uint32_t k_texture_gen = 0x40000;
constexpr uint32_t k_shading_smooth = 0x200000;

// Header bytes of a texture the set-up reads.
constexpr uint32_t k_frame_divisor = 1;
constexpr uint32_t k_log_width = 2;
constexpr uint32_t k_log_height = 3;
constexpr uint32_t k_min_level = 4;
constexpr uint32_t k_mip_kind = 5;

constexpr int32_t k_no_combine = -1;

// What the combine choice appends before the mode.
enum class Env { none, effect, material };

struct Choice {
    int32_t combine;
    Env env;
    bool second_prim;  // effect mode 6: the material's colour with the effect's alpha
};

// The shaded or unshaded rows by effect mode, untextured and textured.
Choice by_effect(int32_t effect, const int32_t modes[7]) {
    switch (effect) {
        case 0: return {modes[0], Env::none, false};
        case 1:
        case 2: return {modes[1], Env::effect, false};
        case 3: return {modes[2], Env::effect, false};
        case 4:
        case 5: return {modes[3], Env::effect, false};
        case 6: return {modes[4], Env::effect, true};
        case 7: return {modes[5], Env::effect, false};
        default: return {k_no_combine, Env::effect, false};
    }
}

constexpr int32_t k_untextured[7] = {19, 20, 21, 23, 17, 22, -1};
constexpr int32_t k_textured_unshaded[7] = {6, 7, 8, 10, 11, 9, -1};
constexpr int32_t k_textured_shaded[7] = {13, 14, 15, 16, 17, 9, -1};

Choice textured_choice(uint32_t flags, int32_t effect, uint32_t mip_kind) {
    bool unshaded = (flags & flag::unshaded) != 0, no_fog = (flags & flag::no_fog) != 0;
    if ((flags & flag::own_env_colour) != 0) {
        int32_t mode = !unshaded ? (no_fog ? 3 : 4) : !no_fog ? 2 : effect == 0 ? 0 : 1;
        return {mode, Env::material, false};
    }
    if ((flags & flag::mip_mapped) != 0) {
        if (unshaded) return mip_kind == 4 || mip_kind == 5 ? Choice{33, Env::material, false} : Choice{5, Env::none, false};
        if (mip_kind == 4) return {35, Env::material, false};
        if (mip_kind == 5) return {34, Env::material, false};
        return {12, Env::none, false};
    }
    return by_effect(effect, unshaded ? k_textured_unshaded : k_textured_shaded);
}

uint32_t effect_colour(uint8_t* rdram, uint32_t component) {
    return models::colour_byte(read_f32(rdram, models::env_effect_colour + 4 * component));
}

// The environment colour and, for effect mode 6, the second primitive colour; then
// the combine mode. Textured materials with their own environment colour take its
// alpha from the material under effect 0, else from the effect.
void apply_choice(uint8_t* rdram, kalvo_context* ctx, uint32_t material, const Choice& choice, int32_t effect,
                  bool alpha_from_material) {
    if (choice.env == Env::effect) {
        uint32_t rgba = (effect_colour(rdram, 0) << 24) | (effect_colour(rdram, 1) << 16) |
                        (effect_colour(rdram, 2) << 8) | effect_colour(rdram, 3);
        dl::append(rdram, models::k_setenvcolor, rgba);
    } else if (choice.env == Env::material) {
        uint32_t rgb = read_u32(rdram, material + mf::env_colour) & 0xFFFFFF00;
        uint32_t alpha = read_u8(rdram, material + mf::env_alpha);
        if (alpha_from_material) alpha = effect == 0 ? read_u8(rdram, material + mf::alpha) : effect_colour(rdram, 3);
        dl::append(rdram, models::k_setenvcolor, rgb | alpha);
    }
    if (choice.second_prim) {
        uint32_t rgb = read_u32(rdram, material + mf::prim_colour) & 0xFFFFFF00;
        dl::append(rdram, models::k_setprimcolor,
                   rgb | models::colour_byte(read_f32(rdram, models::env_effect_prim_alpha)));
    }
    if (choice.combine != k_no_combine) call(rdram, ctx, func_0020B708, {U32(choice.combine)});
}

int32_t render_mode(uint32_t flags, int32_t effect, bool interpenetrate, bool quality) {
    if ((flags & flag::translucent) == 0 && effect != 1 && effect != 4 && effect != 6) {
        if ((flags & flag::cutout) != 0) return 6;
        if ((flags & flag::decal) != 0) return 7;
        if (interpenetrate) return quality ? 8 : 9;
        return quality ? 10 : 11;
    }
    if ((flags & flag::no_fog) != 0) return 3;
    if (effect != 0) return 5;
    return (flags & flag::decal) != 0 ? 4 : 1;
}

void append_geometry(uint8_t* rdram, uint32_t flags, int32_t effect) {
    bool no_fog = (flags & flag::no_fog) != 0;
    dl::append(rdram, no_fog ? 0xD9D8FBFB : 0xD9D9FBFB, 0);
    uint32_t set = k_shade | k_shading_smooth;
    if ((flags & flag::double_sided) == 0) set |= k_cull_back;
    if (!no_fog) set |= k_fog;
    if ((flags & (flag::unshaded | flag::unlit)) == 0 || (flags & flag::texgen) != 0 || effect == 7) set |= k_lighting;
    if ((flags & flag::texgen) != 0) set |= k_texture_gen;
    dl::append(rdram, models::k_geometry_set, set);
}

// The untextured colour: the colour override's bytes where its flags say so.
uint32_t untextured_colour(uint8_t* rdram, uint32_t material) {
    uint32_t o = models::color_override;
    uint32_t rgb = read_u8(rdram, o) != 0
                       ? (U32(read_u8(rdram, o + 1)) << 24) | (U32(read_u8(rdram, o + 2)) << 16) |
                             (U32(read_u8(rdram, o + 3)) << 8)
                       : read_u32(rdram, material + mf::prim_colour) & 0xFFFFFF00;
    uint32_t alpha = read_u8(rdram, o + 4) != 0 ? read_u8(rdram, o + 5) : read_u8(rdram, material + mf::alpha);
    return rgb | alpha;
}

// The textured part: false when the texture is not loaded yet or has no images,
// with nothing appended and no reference kept.
bool set_up_texture(uint8_t* rdram, kalvo_context* ctx, uint32_t material, int32_t frame, uint32_t alloc_class,
                    int32_t effect) {
    uint32_t flags = read_u32(rdram, material + mf::flags);
    uint32_t id = material + mf::texture;
    uint32_t tex = call(rdram, ctx, tex_acquire, {id, alloc_class, 0});
    if (tex == 0) return false;
    // Locals: stack arguments of tex_load at +0x10, texture_info at +0x30.
    uint32_t sp = kalvo::open_frame(ctx, 0x40);
    uint32_t info = sp + 0x30;
    call(rdram, ctx, tex_resolve_parts, {tex, info});
    uint32_t images = read_u32(rdram, info), palettes = read_u32(rdram, info + 4), header = read_u32(rdram, info + 8);
    if (images == 0) {
        kalvo::close_frame(ctx, 0x40);
        call(rdram, ctx, res_release, {0, tex});
        return false;
    }
    uint32_t f = U32(frame);
    if (frame < 0) {
        // A divisor of 0 counts as 1: the texture then changes every frame.
        uint32_t divisor = read_u8(rdram, header + k_frame_divisor);
        f = read_u32(rdram, rendering_data::anim_frame_counter) / (divisor != 0 ? divisor : 1);
    }
    uint32_t image = f % images;
    uint32_t palette = palettes != 0 ? f % palettes : 0;

    uint32_t scale_s = read_u16(rdram, material + mf::scale_s), scale_t = read_u16(rdram, material + mf::scale_t);
    if ((flags & flag::texgen) != 0) {
        scale_s = 1u << ((read_u8(rdram, header + k_log_width) + 6) & 31);
        scale_t = 1u << ((read_u8(rdram, header + k_log_height) + 6) & 31);
    }
    uint32_t mode_s = (flags & flag::clamp) != 0 ? 2 : 0, mode_t = mode_s;
    if ((flags & flag::mirror) != 0) {
        mode_s |= 1;
        mode_t |= 1;
    } else {
        if ((flags & flag::mirror_s) != 0) mode_s |= 1;
        if ((flags & flag::mirror_t) != 0) mode_t |= 1;
    }
    call(rdram, ctx, tex_load, {id, tex, image, palette, scale_s, scale_t, mode_s, mode_t, 0});
    if ((flags & flag::mip_mapped) != 0) dl::append(rdram, k_texlod_on, 0x00010000);
    dl::append(rdram, models::k_setprimcolor | (U32(read_u8(rdram, header + k_min_level)) << 8),
               read_u32(rdram, material + mf::prim_colour));
    Choice choice = textured_choice(flags, effect, read_u8(rdram, header + k_mip_kind));
    apply_choice(rdram, ctx, material, choice, effect, (flags & flag::own_env_colour) != 0);
    kalvo::close_frame(ctx, 0x40);
    call(rdram, ctx, res_release, {0, tex});
    return true;
}
}  // namespace

// gfx_apply_material 0x0020C408  a0=material_record a1=interpenetration flag
// a2=quality flag a3=frame (negative: animated) sp+16=allocation class
// -> v0=1 when the caller draws the geometry, 0 when nothing was emitted
void gfx_apply_material(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t material = U32(ctx->r4);
    bool interpenetrate = U32(ctx->r5) != 0, quality = U32(ctx->r6) != 0;
    int32_t frame = S32(ctx->r7);
    uint32_t alloc_class = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t flags = read_u32(rdram, material + mf::flags);
    int32_t effect = read_s32(rdram, models::mesh_override_mode);
    if ((flags & flag::translucent) != 0 && read_u8(rdram, material + mf::alpha) == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    if (read_u32(rdram, material + mf::texture) == 0) {
        dl::append(rdram, models::k_pipesync, 0);
        dl::append(rdram, models::k_setprimcolor, untextured_colour(rdram, material));
        dl::append(rdram, models::k_texture_off, 0);
        Choice choice = (flags & flag::unshaded) != 0 ? Choice{18, Env::none, false} : by_effect(effect, k_untextured);
        apply_choice(rdram, ctx, material, choice, effect, false);
    } else if (!set_up_texture(rdram, ctx, material, frame, alloc_class, effect)) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, static_0_0020BC94, {U32(render_mode(flags, effect, interpenetrate, quality))});
    append_geometry(rdram, flags, effect);
    kalvo::set_result_u32(ctx, 1);
}

}  // namespace game
