// Two hooks of a character's actors (the body's nodes bent with the view pitch,
// the reaction to a hitting object), a draw hook that poses an animated actor and
// drops its shadow, and the small HUD routines: a character's marker moving, an
// image over a world point, and the match's time left.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "actors/drawing.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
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

constexpr uint32_t k_owner = 0x1CC;

// The node walk's record and the model parameters it points to.
constexpr uint32_t w_actor = 0x00, w_params = 0x14, w_node = 0x7C;
constexpr uint32_t p_first_bent = 0x18, p_last_bent = 0x19, p_bent_count = 0x1A;
constexpr int16_t st_lying = 14;
constexpr uint32_t k_lying_bend = 0x800A8720;

// The shadow hook: the actor's animation table as a resource, posed, then its shadow.
constexpr uint32_t k_anim_table = 0xC4, k_anim_table_size = 0xD0, k_anim_label = 0x800A8604;
constexpr uint32_t k_listener_x = 0x134, k_listener_z = 0x13C;
constexpr uint32_t k_effect_flags = 0x338, effect_resizing = 0x1;
constexpr int16_t id_no_shadow_a = 11, id_no_shadow_b = 19;

// The marker block (character + 0xC40).
constexpr uint32_t m_state = 0x00, m_time = 0x04, m_x = 0x0C, m_y = 0x10, m_target_x = 0x14, m_target_y = 0x18;
constexpr uint32_t k_marker_x_active = 0x800A8690, k_marker_x_idle = 0x800A8694, k_marker_y = 0x800A8698;
constexpr uint32_t k_marker_ease = 0x800A869C;

// World markers.
constexpr uint32_t image_fixed = 730;
constexpr uint32_t k_option_marker = 0x800CD234, k_fixed_at = 0x800A8734, k_screen_low = 0x800A8738;
constexpr uint32_t v_width = 0x2A8, v_height = 0x2AC, v_x = 0x2B0, v_y = 0x2B4, v_forward = 0x328, v_depth = 0x334;
constexpr uint32_t k_screen_width = 0x800BD6A0, k_screen_height = 0x800BD6A4;
constexpr int32_t screen_margin = 64;

constexpr uint32_t k_game_mode = 0x800CD340, mode_play = 13;

// A screen coordinate as the console's truncating store of a half-word.
uint32_t screen_half(float v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(TRUNC_W_S(v))));
}
}  // namespace

// hud_marker_update 0x00237B90  a0=character a1=marker block: eases the marker
// toward its place by a fixed share per call and runs its time out
void hud_marker_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    const uint32_t state = read_u32(rdram, b + m_state);
    const bool active = state == 1 || state == 2 || state == 3;
    write_f32(rdram, b + m_target_x, k(rdram, active ? k_marker_x_active : k_marker_x_idle));
    write_f32(rdram, b + m_target_y, k(rdram, k_marker_y));
    const float share = k(rdram, k_marker_ease);
    for (uint32_t axis : {0u, 4u}) {
        const float at = read_f32(rdram, b + m_x + axis);
        write_f32(rdram, b + m_x + axis, at + (read_f32(rdram, b + m_target_x + axis) - at) * share);
    }
    if (read_u32(rdram, match::freeze) != 0) return;
    const float left = read_f32(rdram, b + m_time) - k(rdram, math_data::frame_time_factor);
    if (left <= 0.0f) {
        write_f32(rdram, b + m_time, 0.0f);
        write_u32(rdram, b + m_state, 0);
    } else {
        write_f32(rdram, b + m_time, left);
    }
}

// hud_draw_world_marker 0x00238E08  a0=camera_view a1=world point a2=image a3=frame
// (float bits) sp+16=half size sp+20=scale (floats)
void hud_draw_world_marker(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t v = arg(ctx, 0), p = arg(ctx, 1), image = arg(ctx, 2);
    const float frame = std::bit_cast<float>(arg(ctx, 3));
    const float half = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 4));
    const float scale = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 5));
    float x = 0.0f, y = 0.0f;
    if (image == image_fixed) {
        if (read_u8(rdram, k_option_marker) == 0) return;
        x = read_f32(rdram, v + v_x) + read_f32(rdram, v + v_width) * k(rdram, k_fixed_at);
        y = read_f32(rdram, v + v_y) + read_f32(rdram, v + v_height) * k(rdram, k_fixed_at);
    } else {
        // One dot product against the view's forward axis rejects points beyond the depth limit.
        const float depth = read_f32(rdram, v + v_forward) * read_f32(rdram, p) +
                            read_f32(rdram, v + v_forward + 4) * read_f32(rdram, p + 4) +
                            read_f32(rdram, v + v_forward + 8) * read_f32(rdram, p + 8);
        if (depth > read_f32(rdram, v + v_depth)) return;
        constexpr uint32_t frame_size = 0x20;
        const uint32_t sp = kalvo::open_frame(ctx, frame_size);
        call(cam_world_to_screen, rdram, ctx, {v, p, sp + 0x18, sp + 0x1C});
        x = read_f32(rdram, sp + 0x18);
        y = read_f32(rdram, sp + 0x1C);
        kalvo::close_frame(ctx, frame_size);
        const float low = k(rdram, k_screen_low);
        if (x < low || y < low) return;
        if (x > static_cast<float>(read_s32(rdram, k_screen_width) + screen_margin) ||
            y > static_cast<float>(read_s32(rdram, k_screen_height) + screen_margin))
            return;
    }
    call_stacked(sprite_draw, rdram, ctx,
                 {image, static_cast<uint32_t>(TRUNC_W_S(frame)), screen_half(x - scale * half),
                  screen_half(y - scale * half), bits(scale), bits(scale), 1});
}

// player_node_bend_hook 0x0023894C  a0=node matrix a1=node walk record: the nodes
// of the model's bent range share the view pitch equally
void player_node_bend_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = arg(ctx, 0), w = arg(ctx, 1);
    const uint32_t params = read_u32(rdram, w + w_params);
    const int32_t node = read_s32(rdram, w + w_node);
    if (node < read_s8(rdram, params + p_first_bent) || node > read_s8(rdram, params + p_last_bent)) return;
    const uint32_t c = read_u32(rdram, read_u32(rdram, w + w_actor) + k_owner);
    const int32_t n = read_s8(rdram, params + p_bent_count);
    // A count of 0 turns by an infinite angle on the console; such a node stays as it is.
    if (c == 0 || n == 0) return;
    const float pitch = read_f32(rdram, c + ch::view_pitch);
    const float angle = read_s16(rdram, c + ch::state) == st_lying ? k(rdram, k_lying_bend) - pitch : -pitch;
    call(mtx_post_rotate_x, rdram, ctx, {m, bits(angle / static_cast<float>(n))});
}

// player_hit_handler 0x002389CC  a0=actor hit a1=its behaviour record a2=the hitting object
void player_hit_handler(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0);
    call(player_on_message_110, rdram, ctx, {read_u32(rdram, a + k_owner), a, arg(ctx, 1), arg(ctx, 2)});
}

// player_draw_shadow_hook 0x002392A8  a0=actor a1=shadow variant (0 none): poses an
// animated actor and drops its shadow toward its owner's view. An actor without
// an owning character with a view has no listener to cast toward: no shadow.
void player_draw_shadow_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), shadow = arg(ctx, 1);
    if ((read_u32(rdram, a + actor::flags) & actor::model_ready) == 0) return;
    const uint32_t entry = call_stacked(res_get, rdram, ctx,
                                        {0, read_u32(rdram, a + k_anim_table), read_u32(rdram, a + k_anim_table_size), 8,
                                         bits(0.0f), bits(0.0f), k_anim_label, 1});
    if (entry == 0) return;
    call(actor_run_transform_hook, rdram, ctx, {a, call(blk_entry, rdram, ctx, {read_u32(rdram, entry), 0})});
    const uint32_t c = read_u32(rdram, a + k_owner);
    const uint32_t view = c == 0 ? 0 : read_u32(rdram, c + ch::view);
    if (shadow != 0 && view != 0) {
        const int16_t id = read_s16(rdram, c + ch::id);
        const bool resizing = (read_u32(rdram, c + k_effect_flags) & effect_resizing) != 0;
        if (id != id_no_shadow_a && id != id_no_shadow_b && !resizing) {
            constexpr uint32_t frame = 0x28;
            const uint32_t sp = kalvo::open_frame(ctx, frame), toward = sp + 0x18;
            write_f32(rdram, toward, read_f32(rdram, view + k_listener_x) - read_f32(rdram, a + actor::position));
            write_f32(rdram, toward + 4, 0.0f);
            write_f32(rdram, toward + 8, read_f32(rdram, view + k_listener_z) - read_f32(rdram, a + actor::position + 8));
            call(actor_draw_shadow, rdram, ctx, {a, toward, shadow});
            kalvo::close_frame(ctx, frame);
        }
    }
    call(res_release, rdram, ctx, {0, entry});
}

// hud_draw_round_timer 0x002393CC  a0=character pool header a1=screen view: the
// match's time left, while a level is played
void hud_draw_round_timer(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, k_game_mode) != mode_play) return;
    call(hud_draw_time_left, rdram, ctx, {arg(ctx, 0), arg(ctx, 1)});
}

}  // namespace game
