// One character's heads-up display in its own view: the view cover, the aim
// reticles, the enemy health marker and the target gauge always; then, while the
// HUD is shown, the portraits, health, armour, protection, weapon and ammunition,
// the single player's score and the radar panel. Every place is a layout value of
// the game's data times the view's 2D scale plus the viewport's origin; elements
// at the bottom add the viewport's height, and in single player the HUD's slide
// factor moves them in and out.
#include <bit>

#include "actors/character_record.h"
#include "characters/characters.h"
#include "characters/hud.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "rendering/display_list.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

// camera_view: the 2D scales and the viewport.
constexpr uint32_t v_scale_x = 0xB0, v_scale_y = 0xB4;
constexpr uint32_t v_width = 0x2A8, v_height = 0x2AC, v_x = 0x2B0, v_y = 0x2B4;

constexpr uint32_t hud_shown = 0x800E6F00;
constexpr uint32_t hud_slide = 0x800E6F04;  // f32, single player only
constexpr uint32_t gauge_enabled = 0x800AB530;
constexpr uint32_t game_mode = 0x800CD340, mode_play = 13;
constexpr uint32_t world_record = 0x800C2A80;
constexpr uint32_t mode_frame_counter = 0x800AB690;
constexpr uint32_t slot_active = 0x800B2FA8;  // one word per player slot 0-3
constexpr uint32_t mem_expansion_flag = 0x800BD6A8;  // non-zero: no split-screen offsets
constexpr uint32_t split_orientation = 0x800CD23A;
constexpr uint32_t screen_width = 0x800BD6A0, screen_height = 0x800BD6A4;

// Character fields the HUD alone reads.
constexpr uint32_t protection_timer = 0xAC8;   // f32
constexpr uint32_t score = ch::word_a7c;        // u32: what the shown score counts up to
constexpr uint32_t score_shown = ch::word_1588; // u32
constexpr uint32_t weapon_mode = ch::word_bb0;  // the weapon icon's frame
constexpr uint32_t charge_mode = ch::weapon_actor + 0x2DC;

constexpr uint32_t image_health = 500, image_portrait = 502, image_armour = 503, image_protection = 504;
constexpr int32_t image_charge = 205;
constexpr uint32_t party_step = 26;  // layout units between party portraits
constexpr uint32_t score_step = 30;
constexpr uint32_t colour_white = 0xFFFFFFFF, colour_faded = 0xFFFFFF64;  // the others at alpha 100
constexpr uint32_t set_env_colour = 0xFB000000;

// The layout floats of the game's data.
constexpr uint32_t k_party_x = 0x800A8250, k_party_y = 0x800A8254, k_party_slide = 0x800A8258;
constexpr uint32_t k_portrait_x = 0x800A825C, k_portrait_y = 0x800A8260;
constexpr uint32_t k_health_x = 0x800A8264, k_health_slide = 0x800A8268, k_health_y = 0x800A826C;
constexpr uint32_t k_split_health_x = 0x800A8270, k_split_health_y = 0x800A8274;
constexpr uint32_t k_armour_rise = 0x800A8278;
constexpr uint32_t k_weapon_x = 0x800A827C, k_weapon_y = 0x800A8280, k_weapon_slide = 0x800A8284;
constexpr uint32_t k_number_x = 0x800A8288, k_number_y = 0x800A828C;
constexpr uint32_t k_ammo_x = 0x800A8290, k_ammo_y = 0x800A8294;
constexpr uint32_t k_score_y = 0x800A8298, k_score_slide = 0x800A829C, k_score_x = 0x800A82A0;
constexpr uint32_t k_panel_x = 0x800A82A4, k_panel_y = 0x800A82A8, k_panel_slide = 0x800A82AC;

// Split-screen offsets in layout units: the portrait (px, py), the health block's
// x (hx), the health and weapon blocks' y (hy) and the radar panel (qx, qy).
struct SplitOffsets {
    int32_t px, py, hx, hy, qx, qy;
};
// Players 0 and 1 by the player count and orientation (three rows each), then 2 and 3.
constexpr SplitOffsets k_split[8] = {
    {32, 16, 20, 0, 0, 16},  {8, 16, 0, 0, -8, 24},   {32, 4, 24, -6, 0, 12},   {0, 16, 0, 0, -20, 16},
    {8, 0, 0, -26, -8, 16},  {0, 4, 0, -6, -26, 12},  {32, 16, 20, -26, 0, 16}, {0, 16, 0, -26, -20, 16},
};

SplitOffsets split_offsets(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    if (read_u8(rdram, match::multiplayer) == 0 || read_u32(rdram, mem_expansion_flag) != 0) return {};
    const uint32_t p = call(char_pool_index_of, rdram, ctx, {char_pool::header, c});
    if (p > 3) return {};
    if (p >= 2) return k_split[4 + p];
    uint32_t row = 3 * p;
    if (read_u32(rdram, char_pool::header + char_pool::used_count) == 2)
        row += read_u8(rdram, split_orientation) == 0 ? 1 : 2;
    return k_split[row];
}

struct Scale {
    float sx, sy;
};

void draw_sprite(uint8_t* rdram, kalvo_context* ctx, uint32_t image, uint32_t frame, float x, float y, Scale s) {
    call_stacked(sprite_draw, rdram, ctx,
                 {image, frame, static_cast<uint32_t>(TRUNC_W_S(x)), static_cast<uint32_t>(TRUNC_W_S(y)), bits(s.sx),
                  bits(s.sy), 0});
}

void draw_number(uint8_t* rdram, kalvo_context* ctx, int32_t value, float x, float y, Scale s, uint32_t right) {
    call_stacked(sprite_draw_number, rdram, ctx,
                 {static_cast<uint32_t>(value), bits(x), bits(y), bits(s.sx), bits(s.sy), right, 1, 0});
}
}  // namespace

// hud_draw_player 0x0022FBC8  a0=character a1=its camera_view
// A health below -9 asks for frames past 9, as the game does: the image's frame
// choice wraps them. A shown score catching up never wraps past the score.
void hud_draw_player(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), v = arg(ctx, 1);
    call(view_cover_draw, rdram, ctx, {c + ch::view_cover, v});
    call(player_draw_reticles, rdram, ctx, {c, v});
    call(sprite_begin, rdram, ctx, {255});
    call(hud_marker_update, rdram, ctx, {c, c + ch::marker_state});
    call(hud_draw_marker, rdram, ctx, {c, v});
    if (read_u32(rdram, gauge_enabled) != 0 && read_u32(rdram, game_mode) == mode_play)
        call(hud_draw_gauge, rdram, ctx, {world_record, v});
    if (read_u32(rdram, hud_shown) == 0) return;

    const bool multi = read_u8(rdram, match::multiplayer) != 0;
    const SplitOffsets o = split_offsets(rdram, ctx, c);
    const Scale s{read_f32(rdram, v + v_scale_x), read_f32(rdram, v + v_scale_y)};
    const float vx = read_f32(rdram, v + v_x), vy = read_f32(rdram, v + v_y);
    const float vw = read_f32(rdram, v + v_width), vh = read_f32(rdram, v + v_height);
    const float slide = multi ? 0.0f : read_f32(rdram, hud_slide);
    const int32_t id = read_s16(rdram, c + ch::id);

    // Portraits: the player's own in a match, the party's in single player.
    if (multi) {
        draw_sprite(rdram, ctx, image_portrait, static_cast<uint32_t>(id), (k(rdram, k_portrait_x) + CVT_S_W(o.px)) * s.sx + vx,
                    (CVT_S_W(o.py) + k(rdram, k_portrait_y)) * s.sy + vy, s);
    } else {
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (read_u32(rdram, slot_active + 4 * i) == 0) continue;
            dl::append(rdram, set_env_colour, static_cast<int32_t>(i) == id ? colour_white : colour_faded);
            const float x = (k(rdram, k_party_x) + CVT_S_W(party_step * drawn)) * s.sx + vx;
            const float y = k(rdram, k_party_y) * s.sy + vy - k(rdram, k_party_slide) * slide * s.sy;
            draw_sprite(rdram, ctx, image_portrait, i, x, y, s);
            ++drawn;
        }
    }
    dl::append(rdram, set_env_colour, colour_white);

    // Health, protection and armour share one block.
    float x = 0.0f, y = 0.0f;
    if (multi) {
        x = (k(rdram, k_split_health_x) + CVT_S_W(o.hx)) * s.sx + vx;
        y = (CVT_S_W(o.hy) + k(rdram, k_split_health_y)) * s.sy + vh + vy;
    } else {
        x = k(rdram, k_health_x) * s.sx + vx;
        y = k(rdram, k_health_y) * s.sy + vh + vy + k(rdram, k_health_slide) * slide * s.sy;
    }
    const int32_t health = read_s16(rdram, c + ch::health);
    const int32_t tenths = health / 10 < 9 ? health / 10 : 9;
    draw_sprite(rdram, ctx, image_health, static_cast<uint32_t>(9 - tenths), x, y, s);
    if (read_f32(rdram, c + protection_timer) != 0.0f)
        draw_sprite(rdram, ctx, image_protection, (read_u32(rdram, mode_frame_counter) & 7) >= 4 ? 1 : 0, x, y, s);
    const int32_t armour = read_s16(rdram, c + ch::armour);
    const float armour_rise = k(rdram, k_armour_rise) * s.sy;
    if (armour != 0) draw_sprite(rdram, ctx, image_armour, 0, x, y - armour_rise, s);

    // The weapon's icon.
    const int32_t ammo =
        static_cast<int32_t>(call(player_weapon_ammo, rdram, ctx, {c, static_cast<uint32_t>(read_s16(rdram, c + ch::weapon))}));
    const int32_t icon = static_cast<int32_t>(call(player_ammo_icon, rdram, ctx, {c}));
    const float wx = vx + k(rdram, k_weapon_x) * s.sx;
    float wy = (CVT_S_W(o.hy) + k(rdram, k_weapon_y)) * s.sy + vh + vy;
    if (!multi) wy += slide * k(rdram, k_weapon_slide) * s.sy;
    if (icon == image_charge) {
        draw_sprite(rdram, ctx, image_charge, multi ? read_u32(rdram, c + charge_mode) + 1 : 0, wx, wy, s);
    } else if (icon != -1) {
        draw_sprite(rdram, ctx, static_cast<uint32_t>(icon), read_u32(rdram, c + weapon_mode), wx, wy, s);
    }

    call(text_begin, rdram, ctx, {});
    const float nx = x + k(rdram, k_number_x) * s.sx, ny = k(rdram, k_number_y) * s.sy;
    draw_number(rdram, ctx, health, nx, y + ny, s, 0);
    if (armour != 0) draw_number(rdram, ctx, armour, nx, y - armour_rise + ny, s, 0);
    if (ammo != -1)
        draw_number(rdram, ctx, ammo, wx + k(rdram, k_ammo_x) * s.sx, wy + k(rdram, k_ammo_y) * s.sy, s, 0);

    const uint32_t panel = c + ch::overlay;
    if (!multi) {
        const uint32_t target = read_u32(rdram, c + score);
        const uint32_t shown = read_u32(rdram, c + score_shown);
        if (shown < target) write_u32(rdram, c + score_shown, target - shown <= score_step ? target : shown + score_step);
        draw_number(rdram, ctx, static_cast<int32_t>(read_u32(rdram, c + score_shown)),
                    CVT_S_W(read_s32(rdram, screen_width)) + k(rdram, k_score_x) * s.sx,
                    k(rdram, k_score_y) * s.sy - k(rdram, k_score_slide) * slide * s.sy, s, 1);
        write_f32(rdram, panel + overlay::x, k(rdram, k_panel_x));
        write_f32(rdram, panel + overlay::y, CVT_S_W(read_s32(rdram, screen_height)) + k(rdram, k_panel_y) * s.sy);
        write_f32(rdram, panel + overlay::x,
                  read_f32(rdram, panel + overlay::x) - slide * k(rdram, k_panel_slide) * s.sx);
    } else {
        if (read_u32(rdram, match::ended) != 0) return;
        write_f32(rdram, panel + overlay::x, CVT_S_W(o.qx - 72) * s.sx + vw);
        write_f32(rdram, panel + overlay::y, CVT_S_W(o.qy) * s.sy);
    }
    call(hud_radar_update, rdram, ctx, {panel, c});
    call(hud_radar_draw, rdram, ctx, {panel, v});
}

}  // namespace game
