// A character drawn: the body's draw hook with its ground shadow and tint, the body
// with the weapon held at its hand node, and the first-person weapon model drawn
// over a rectangle of its own view whose depth is cleared first, so the weapon is
// never cut by the walls it is pushed into.
#include <bit>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "actors/drawing.h"
#include "actors/drawing_records.h"
#include "characters/characters.h"
#include "characters/player_draw.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;
namespace dc = draw_context;
namespace vf = camera_view_field;

constexpr uint32_t k_dl_parity = 0x800AB694;
constexpr uint32_t k_weapon_table = 0x800ACE90;
// Character table rows (game data): byte +4 is the body node that holds the weapon.
constexpr uint32_t k_character_table = 0x800ADA64, k_character_row = 12, k_row_hand_node = 4;
constexpr uint32_t k_tint_alpha = 0x800A8200;

// Character fields of the tint and the weapon's hold.
constexpr uint32_t k_tint_on = 0xAD8, k_tint_colour = 0xADC;
constexpr int16_t kind_keeps_weapon_actor = 2;
constexpr int16_t id_no_shadow_a = 11, id_no_shadow_b = 19;
constexpr uint32_t tint_mode = 3;
constexpr uint32_t actor_matrix = 0x78;  // float matrix of an actor
constexpr uint32_t node_matrix_bytes = 64;

// The weapon record's view rectangle: x0, y0, x1, y1 as u16 shares of the viewport.
constexpr uint32_t w_view_x0 = 0x34, w_view_y0 = 0x36, w_view_x1 = 0x38, w_view_y1 = 0x3A;

// Display-list words: pipe sync, other-mode high (cycle type, texture filter,
// perspective), geometry mode with fog set, and the four clip-ratio move words.
constexpr uint32_t k_pipesync = 0xE7000000;
constexpr uint32_t k_cycle_type = 0xE3000A01, k_two_cycle = 0x00100000;
constexpr uint32_t k_texture_filter = 0xE3001201, k_bilinear = 0x00002000;
constexpr uint32_t k_texture_persp = 0xE3000C00, k_persp_on = 0x00080000;
constexpr uint32_t k_geometry_mode = 0xD9FFFFFF, k_fog = 0x00010000;
constexpr uint32_t k_clip_nx = 0xDB040004, k_clip_ny = 0xDB04000C, k_clip_px = 0xDB040014, k_clip_py = 0xDB04001C;

void clip_ratio(uint8_t* rdram, uint32_t ratio) {
    dl::append(rdram, k_clip_nx, ratio);
    dl::append(rdram, k_clip_ny, ratio);
    dl::append(rdram, k_clip_px, (0x10000 - ratio) & 0xFFFF);
    dl::append(rdram, k_clip_py, (0x10000 - ratio) & 0xFFFF);
}

// One edge of the view rectangle: a share of the viewport's size from its corner,
// truncated to a pixel.
uint32_t edge(uint8_t* rdram, uint32_t w, uint32_t share, float size, float corner) {
    return static_cast<uint32_t>(TRUNC_W_S(static_cast<float>(read_u16(rdram, w + share)) * size + corner));
}
}  // namespace

// player_body_draw_hook 0x0022EA7C  a0=body actor a1=its behaviour record a2=draw record
void player_body_draw_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), d = arg(ctx, 2);
    call(actor_kind_info, rdram, ctx, {a, read_u32(rdram, d + dc::variant), d + dc::part_group, d + dc::class_override});
    write_u32(rdram, b + behaviour::part_groups, 1u << (read_u32(rdram, d + dc::part_group) & 31));

    const int16_t id = read_s16(rdram, a + ch::id);
    if (read_u32(rdram, d + dc::draw_shadow) != 0 && id != id_no_shadow_a && id != id_no_shadow_b &&
        call(actor_timer0_armed, rdram, ctx, {a}) == 0)
        call(actor_draw_shadow_if_any, rdram, ctx, {a, b, d});

    if (read_u32(rdram, a + k_tint_on) != 0) {
        write_u32(rdram, models::mesh_override_mode, tint_mode);
        for (uint32_t i = 0; i < 3; ++i)
            write_f32(rdram, models::env_effect_colour + 4 * i, static_cast<float>(read_u8(rdram, a + k_tint_colour + i)));
        write_f32(rdram, models::mesh_override_alpha, read_f32(rdram, k_tint_alpha));
    }

    if (read_u32(rdram, d + dc::draw_model) != 0) {
        const uint32_t lights = a + actor::lighting + actor::lighting_size * (read_u32(rdram, k_dl_parity) & 1);
        const uint32_t drawn = read_u32(rdram, a + actor::flags) & actor::drawn;
        const uint32_t variant = static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, d + dc::part_group + 3)));
        const uint32_t frame = static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, b + behaviour::draw_byte)));
        const uint32_t model = read_u32(rdram, d + dc::model), nodes = read_u32(rdram, a + actor::node_matrices);
        const uint32_t voice = read_u32(rdram, a + actor::voice_slot);
        if (voice != 0)
            call_stacked(model_draw_lit_mtx2, rdram, ctx, {0, 1, voice, model, nodes, 1, lights, drawn, 0, variant, frame, 0});
        else
            call_stacked(model_draw_lit_mtx, rdram, ctx, {0, 1, model, nodes, 1, lights, drawn, 0, variant, frame, 0});
    }
    write_u32(rdram, models::mesh_override_mode, 0);
}

// player_draw_body 0x0022EC64  a0=character a1=draw context of actor_draw_model (the view)
// The weapon in the hand is the weapon actor in single-player play and for a
// character of kind 2; the other players of a match hold the third-person actor.
void player_draw_body(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), view = arg(ctx, 1);
    dl::append(rdram, k_pipesync, 0);
    dl::append(rdram, k_cycle_type, k_two_cycle);
    dl::append(rdram, k_geometry_mode, k_fog);
    clip_ratio(rdram, 4);
    call(actor_draw_model, rdram, ctx, {c + ch::body, view});

    const bool weapon_actor =
        read_u8(rdram, match::multiplayer) == 0 || read_s16(rdram, c + ch::control_kind) == kind_keeps_weapon_actor;
    const uint32_t held = c + (weapon_actor ? ch::weapon_actor : ch::third_person);
    const uint32_t nodes = read_u32(rdram, c + actor::node_matrices);
    if (nodes != 0) {
        const int32_t id = read_s16(rdram, c + ch::id);
        const uint32_t hand = read_u8(rdram, k_character_table + k_character_row * static_cast<uint32_t>(id) + k_row_hand_node);
        call(guMtxL2F, rdram, ctx, {held + actor_matrix, nodes + node_matrix_bytes * hand});
    }
    call(actor_draw_model, rdram, ctx, {held, view});
}

// player_draw_view_weapon 0x0022EDF0  a0=character a1=camera view
// A weapon number below 0 is no weapon: nothing to draw, as for -1; so is a
// weapon whose row of the weapon table names no record (nothing to size the
// rectangle by).
void player_draw_view_weapon(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), view = arg(ctx, 1);
    const int16_t weapon = read_s16(rdram, c + ch::weapon);
    if (weapon < 0 || call(player_action_blocked, rdram, ctx, {c}) != 0) return;
    const uint32_t w = read_u32(rdram, k_weapon_table + 4 * static_cast<uint32_t>(weapon));
    if (w == 0) return;
    dl::append(rdram, k_texture_filter, k_bilinear);
    dl::append(rdram, k_texture_persp, k_persp_on);
    call(gfx_invalidate_mode_cache, rdram, ctx, {});

    const float width = read_f32(rdram, view + vf::width), height = read_f32(rdram, view + vf::height);
    const float x = read_f32(rdram, view + vf::x), y = read_f32(rdram, view + vf::y);
    call_stacked(gfx_fill_rect_direct, rdram, ctx,
                 {kernel::game_state, edge(rdram, w, w_view_x0, width, x), edge(rdram, w, w_view_x1, width, x),
                  edge(rdram, w, w_view_y0, height, y), edge(rdram, w, w_view_y1, height, y)});

    dl::append(rdram, k_geometry_mode, k_fog);
    clip_ratio(rdram, 1);
    call(gfx_reset_state_cache, rdram, ctx, {});
    call(actor_draw_model, rdram, ctx, {c + ch::weapon_actor, view});
    call(gfx_end_model_pass, rdram, ctx, {0, 1});
}

}  // namespace game
