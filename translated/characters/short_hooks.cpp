// The second group of player state hooks: stopping, starting to walk, the jump,
// floating and entering water, halting, going out of play, the roll into state
// 15, the take-off of a launch surface, the knock-down's line and the hooks that
// do nothing; and the turning and looking step with a steering block of its own.
// The state table's rows name them by console address.
#include <bit>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "audio/player/player.h"
#include "characters/characters.h"
#include "characters/steering.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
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
void ease(uint8_t* rdram, kalvo_context* ctx, uint32_t field, float target, float fraction) {
    call(math_approach_ratio, rdram, ctx, {field, bits(target), bits(fraction)});
}
void scale_field(uint8_t* rdram, uint32_t field, float by) { write_f32(rdram, field, read_f32(rdram, field) * by); }
// Scales the vertical speed and keeps it at or above a floor.
void scale_rise(uint8_t* rdram, uint32_t body, uint32_t factor, uint32_t lowest) {
    float vy = read_f32(rdram, body + actor::velocity + 4) * k(rdram, factor);
    if (vy < k(rdram, lowest)) vy = k(rdram, lowest);
    write_f32(rdram, body + actor::velocity + 4, vy);
}
float surface_level(uint8_t* rdram, kalvo_context* ctx, uint32_t body) {
    call(actor_surface_param, rdram, ctx, {body});
    return ctx->f0.fl;
}

constexpr steering::Constants k_own_steering = steering::from(0x800A86A8);

constexpr uint32_t k_kept_height = 0xB44, k_wall_phase = 0xB38, k_class_jump = 0x20;
constexpr uint32_t k_arc_time = 0xC18, k_arc_surface = 0xC1C, k_arc_start = 0xC20;
constexpr uint32_t k_effect_flags = 0x338, effect_knockdown_pending = 0x8;
constexpr uint32_t bh_surfaced = 0x60000;
constexpr uint32_t k_jump_strength = 0x800A86D0, k_float_depth_a = 0x800A86D4, k_float_depth_b = 0x800A8748;
constexpr uint32_t k_water_slow = 0x800A86D8, k_water_rise = 0x800A86DC, k_water_rise_floor = 0x800A86E0;
constexpr uint32_t k_drag_slow = 0x800A86E4, k_drag_rise = 0x800A86E8, k_drag_rise_floor = 0x800A86EC;
constexpr uint32_t k_halt_phase = 0x800A86F0, k_roll_time = 0x800A86F4;
constexpr uint32_t k_knockdown_a = 0x800A86F8, k_knockdown_b = 0x800A86FC, k_knockdown_c = 0x800A8700;
constexpr float k_float_ease = 0.5f, k_roll_ease = 0.25f;
constexpr uint32_t k_roll_target = 0x3FA78D37;  // 75 degrees in radians
constexpr int16_t st_walk = 3, st_rolled = 15;
constexpr uint32_t cue_left_water = 1;

// Going out of play: the page a player gets, one-player or in a match not yet over.
constexpr uint32_t page_game_over = 0x004155A0, page_wait = 0x00416BB8;
constexpr uint32_t k_view_pages = 0x528;
constexpr float k_out_fade = 0.1f;

// The knock-down's line: sound 407 through the game's sound player.
constexpr uint32_t k_sound_player = 0x800E7920, sound_knockdown = 407;

void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t a1, int16_t s) {
    call(player_set_state, rdram, ctx, {c, a1, static_cast<uint32_t>(static_cast<int32_t>(s))});
}

// The velocity of an actor record; other records (objects, props) carry none.
void velocity_of(uint8_t* rdram, uint32_t record, uint32_t out) {
    const bool actor_record = read_u8(rdram, record + actor::type) == 1;
    for (uint32_t i = 0; i < 3; ++i)
        write_u32(rdram, out + 4 * i, actor_record ? read_u32(rdram, record + actor::velocity + 4 * i) : 0);
}

void float_at_surface(uint8_t* rdram, kalvo_context* ctx, uint32_t depth) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    if ((read_u32(rdram, body + actor::behaviour) & bh_surfaced) != 0) return;
    write_f32(rdram, body + actor::velocity + 4, 0.0f);
    const float target = surface_level(rdram, ctx, body) - k(rdram, depth) * read_f32(rdram, c + ch::speed_factor);
    ease(rdram, ctx, body + actor::position + 4, target, k_float_ease);
    write_u32(rdram, c + k_kept_height, read_u32(rdram, body + actor::position + 4));
}

// Only while no knock-down runs: the line, its length plus the hook's margin as
// the knock-down's time, and the knock-down marked pending on the body.
void knockdown(uint8_t* rdram, kalvo_context* ctx, uint32_t margin) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    if (read_f32(rdram, c + ch::knockdown_timer) > 0.0f) return;
    const int16_t v = static_cast<int16_t>(call(snd_pick_variant, rdram, ctx, {k_sound_player, sound_knockdown, 0}));
    const uint32_t variant = static_cast<uint32_t>(static_cast<int32_t>(v));
    call(snd_play_voice_flat, rdram, ctx, {variant, body});
    // A slot that arms no line answers a length of 0.
    ctx->f0.fl = 0.0f;
    call(cue_caption_start, rdram, ctx, {read_u32(rdram, body + actor::voice_slot), variant, 0, 0});
    write_f32(rdram, c + ch::knockdown_timer, ctx->f0.fl + k(rdram, margin));
    write_u32(rdram, body + k_effect_flags, read_u32(rdram, body + k_effect_flags) | effect_knockdown_pending);
}
}  // namespace

// player_turn_and_look 0x00237F84  a0=character a1=body a2=steering block
void player_turn_and_look(uint8_t* rdram, kalvo_context* ctx) {
    steering::steer(rdram, ctx, arg(ctx, 0), arg(ctx, 1), k_own_steering, arg(ctx, 2));
}

// player_hook_stop 0x0023812C  a1=body
void player_hook_stop(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, arg(ctx, 1) + actor::velocity + 4 * i, 0.0f);
}

// player_hook_nop_a 0x0023813C
void player_hook_nop_a(uint8_t*, kalvo_context*) {}

// player_hook_go_state_3 0x00238144  a0=character a1=body: walking once either
// speed is non-zero (-0.0 counts as zero)
void player_hook_go_state_3(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (read_f32(rdram, c + ch::forward_speed) != 0.0f || read_f32(rdram, c + ch::side_speed) != 0.0f)
        enter(rdram, ctx, c, arg(ctx, 1), st_walk);
}

// player_hook_nop_b 0x0023821C
void player_hook_nop_b(uint8_t*, kalvo_context*) {}

// player_hook_jump 0x00238224  a1=body: the class's jump strength, plus the
// velocity of the actor it stands on
void player_hook_jump(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t body = arg(ctx, 1);
    const uint32_t cls = read_u32(rdram, body + actor::class_record);
    const float strength = cls == 0 ? 0.0f : read_f32(rdram, cls + k_class_jump);
    write_f32(rdram, body + actor::velocity + 4, k(rdram, k_jump_strength) * strength);
    const uint32_t support = call(actor_riding_platform, rdram, ctx, {body});
    if (support == 0) return;
    constexpr uint32_t frame = 0x28;
    const uint32_t sp = kalvo::open_frame(ctx, frame), carried = sp + 0x18;
    velocity_of(rdram, support, carried);
    call(vec3_add, rdram, ctx, {body + actor::velocity, body + actor::velocity, carried});
    kalvo::close_frame(ctx, frame);
}

// player_hook_nop_c 0x00238284
void player_hook_nop_c(uint8_t*, kalvo_context*) {}
// player_hook_nop_d 0x0023828C
void player_hook_nop_d(uint8_t*, kalvo_context*) {}
// player_hook_nop_e 0x00238294
void player_hook_nop_e(uint8_t*, kalvo_context*) {}

// player_hook_float_a 0x0023829C  a0=character a1=body
void player_hook_float_a(uint8_t* rdram, kalvo_context* ctx) { float_at_surface(rdram, ctx, k_float_depth_a); }

// player_hook_enter_water 0x00238310  a0=character a1=body
void player_hook_enter_water(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const float level = surface_level(rdram, ctx, body) - read_f32(rdram, c + ch::speed_factor);
    if (level < read_f32(rdram, c + k_kept_height)) write_f32(rdram, c + k_kept_height, level);
    scale_field(rdram, c + ch::forward_speed, k(rdram, k_water_slow));
    scale_field(rdram, c + ch::side_speed, k(rdram, k_water_slow));
    scale_rise(rdram, body, k_water_rise, k_water_rise_floor);
    write_u32(rdram, c + ch::drowning_flag, 0);
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view != 0) call(cam_wobble_reset, rdram, ctx, {view});
    call(cue_voice_event_138_139, rdram, ctx, {c, cue_left_water});
}

// player_hook_water_drag 0x002383C4  a0=character a1=body
void player_hook_water_drag(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    scale_field(rdram, c + ch::forward_speed, k(rdram, k_drag_slow));
    scale_field(rdram, c + ch::side_speed, k(rdram, k_drag_slow));
    scale_rise(rdram, body, k_drag_rise, k_drag_rise_floor);
}

// player_hook_halt 0x00238418  a0=character
void player_hook_halt(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    write_f32(rdram, c + ch::forward_speed, 0.0f);
    write_f32(rdram, c + ch::side_speed, 0.0f);
    write_f32(rdram, c + k_wall_phase, k(rdram, k_halt_phase));
}

// player_hook_out 0x00238430  a0=character. One player gets the game-over page at
// once; in a match the view fades, the three actors leave play and, unless the
// match is over, the player gets the waiting page. A character without a view
// has no fade and no page list.
void player_hook_out(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const uint32_t view = read_u32(rdram, c + ch::view), controller = read_u32(rdram, c + ch::input);
    uint32_t page = page_game_over;
    if (read_u8(rdram, match::multiplayer) != 0) {
        if (view != 0) call(cam_fade_to_black, rdram, ctx, {view, bits(k_out_fade)});
        write_u32(rdram, c + actor::flags, read_u32(rdram, c + actor::flags) & ~ch::actor_in_play);
        call(player_unmark_attached_actors, rdram, ctx, {c});
        if (controller != 0) {
            call(cont_rumble_reset, rdram, ctx, {controller});
            call(cont_set_rumble, rdram, ctx, {controller, 0});
        }
        if (call(char_round_over, rdram, ctx, {char_pool::header}) != 0) return;
        page = page_wait;
    }
    if (view == 0) return;
    call_stacked(menu_page_open, rdram, ctx, {view + k_view_pages, page, c, controller, 0});
}

// player_hook_nop_f 0x0023854C
void player_hook_nop_f(uint8_t*, kalvo_context*) {}
// player_hook_nop_g 0x00238554
void player_hook_nop_g(uint8_t*, kalvo_context*) {}

// player_hook_go_state_15 0x0023855C  a0=character a1=body: the view rolls toward
// 75 degrees; state 15 once the state has lasted past its time
void player_hook_go_state_15(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    ease(rdram, ctx, c + ch::view_roll, std::bit_cast<float>(k_roll_target), k_roll_ease);
    if (read_f32(rdram, c + ch::state_time) > k(rdram, k_roll_time)) enter(rdram, ctx, c, arg(ctx, 1), st_rolled);
}

// player_hook_nop_h 0x00238638
void player_hook_nop_h(uint8_t*, kalvo_context*) {}

// player_hook_mark_takeoff 0x00238640  a0=character a1=body: the launch surface and
// the start of the curve the arc hook follows
void player_hook_mark_takeoff(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    write_f32(rdram, c + k_arc_time, 0.0f);
    write_u32(rdram, c + k_arc_surface, call(actor_surface_record, rdram, ctx, {body}));
    for (uint32_t i = 0; i < 3; ++i)
        write_u32(rdram, c + k_arc_start + 4 * i, read_u32(rdram, body + actor::position + 4 * i));
}

// player_hook_knockdown_a 0x00238694, _b 0x00238734, _c 0x002387D4  a0=character a1=body
void player_hook_knockdown_a(uint8_t* rdram, kalvo_context* ctx) { knockdown(rdram, ctx, k_knockdown_a); }
void player_hook_knockdown_b(uint8_t* rdram, kalvo_context* ctx) { knockdown(rdram, ctx, k_knockdown_b); }
void player_hook_knockdown_c(uint8_t* rdram, kalvo_context* ctx) { knockdown(rdram, ctx, k_knockdown_c); }

// player_hook_float_b 0x002390DC  a0=character a1=body
void player_hook_float_b(uint8_t* rdram, kalvo_context* ctx) { float_at_surface(rdram, ctx, k_float_depth_b); }

}  // namespace game
