// Services of one character or actor that the player's update, the weapon
// actors and the level code lean on: the one looping sound attached to a
// character, taking a weapon away and switching weapons, the weapon and
// third-person actors in and out of play, the floor surface's effects, the
// camera's aim at the body, and probes with the move with collision.
#include <bit>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using kernel::write_s16;
namespace ch = character;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

constexpr uint32_t k_transition_request = 0x800C42DC;  // world record +0x185C
constexpr uint32_t k_entry_sound_id = 0x0C;            // attached-sound entry
constexpr uint32_t k_view_listener = 0x134;
constexpr uint32_t k_view_matrix = 0x16C;

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint32_t k_weapon_ammo_slot = 0x1C;
constexpr uint32_t k_weapon_items = 0x800B1CA4;  // s16 item id, 20-byte rows by weapon
constexpr uint32_t k_weapon_item_row = 20;
constexpr uint32_t k_last_weapon = 8;
constexpr uint32_t k_next_weapon = 0x8000, k_previous_weapon = 0x4000;

constexpr uint32_t k_camera_constant = 0x800ADA58;
constexpr uint32_t k_body_words = 0x50;  // four words handed to the camera

constexpr uint32_t k_surface_level = 0x2C, k_surface_speed = 0x30, k_surface_flags = 0x44, k_surface_bits = 0x52;
constexpr uint16_t k_hazard_floor = 0x0001, k_speed_off_ground = 0x0800;
constexpr uint32_t k_sphere_surface = 0x4000;
constexpr uint32_t k_under_water = 0x80, k_no_floor_damage = 0x100, k_climb_bits = 0x3000, k_air_bits = 0x60000;
constexpr uint32_t k_state_param_bit = 0x100;
constexpr uint32_t k_class_speed = 0x1C;
constexpr uint32_t k_floor_damage = 5;
constexpr uint32_t k_knockdown_pending = 8;

constexpr uint32_t k_level_fraction = 0x800A86A0;
constexpr uint32_t k_standing_speed = 0x800A86A4;
constexpr uint32_t k_ease = 0x800A8704;
constexpr uint32_t k_eye_target = 0x800A8708, k_eye_rate = 0x800A870C, k_eye_return = 0x800A8710;
constexpr uint32_t k_eye_reference = 0x800A8714, k_eye_low = 0x800A8718, k_eye_high = 0x800A871C;
constexpr uint32_t k_frame_time_factor = 0x800AB698;
constexpr uint32_t k_probe_lift = 0x800A8724;
constexpr uint32_t k_probe_profile = 0x800EA2A8;
constexpr uint32_t k_probe_saved = 0x34;
constexpr uint32_t k_point_clearance = 0x800A8728;
constexpr uint32_t k_sphere_radius2 = 0x800A872C, k_sphere_drop = 0x800A8730;
constexpr uint32_t k_anim_fast = 0x800A8740, k_anim_slow = 0x800A8744;
constexpr int32_t k_anim_held = 4420, k_anim_run = 2210, k_anim_back = 2215, k_anim_walk = 20;
constexpr uint32_t k_anim_changed = 0x102;  // body s16, 0 while the held animation plays on
constexpr uint32_t k_used_head = 0x800CBE68;

uint32_t attached_list(uint8_t* rdram, kalvo_context* ctx) { return call(snd_attached_list, rdram, ctx, {}); }
bool multiplayer(uint8_t* rdram) { return read_u8(rdram, match::multiplayer) != 0; }

void set_attached_in_play(uint8_t* rdram, uint32_t c, bool in_play) {
    if (c == 0) return;
    for (uint32_t a : {ch::weapon_actor, ch::third_person}) {
        const uint32_t word = c + a + actor::flags;
        const uint32_t v = read_u32(rdram, word);
        write_u32(rdram, word, in_play ? v | ch::actor_in_play : v & ~ch::actor_in_play);
    }
}
}  // namespace

// view_cover_touch 0x00237654  a0=character or 0: its view cover starts
void view_cover_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (c != 0) call(view_cover_start, rdram, ctx, {c + ch::view_cover, c});
}

// player_play_attached_sound 0x00237744  a0=character a1=sound id
// Nothing while a level change is requested, while the world is frozen, or for
// a character without a camera view, whose listener position the sound follows.
void player_play_attached_sound(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), id = arg(ctx, 1);
    if (read_u32(rdram, k_transition_request) != 0 || read_u32(rdram, match::freeze) != 0) return;
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0) return;
    const uint32_t list = attached_list(rdram, ctx);
    call(snd_attached_stop, rdram, ctx, {list, read_u32(rdram, c + ch::attached_sound)});
    const uint32_t p = view + k_view_listener;
    write_u32(rdram, c + ch::attached_sound, call_stacked(snd_attached_play, rdram, ctx, {list, id, p, p, 0xFFFFFFFF}));
}

// player_end_attached_sound 0x002377CC  a0=character: its sound's id released, then the entry
void player_end_attached_sound(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const uint32_t list = attached_list(rdram, ctx);
    const uint32_t entry = read_u32(rdram, c + ch::attached_sound);
    if (entry != 0) call(snd_stop_id, rdram, ctx, {read_u32(rdram, entry + k_entry_sound_id)});
    call(snd_attached_stop, rdram, ctx, {list, read_u32(rdram, c + ch::attached_sound)});
    write_u32(rdram, c + ch::attached_sound, 0);
}

// player_stop_attached_sounds 0x0023781C  a0=character
void player_stop_attached_sounds(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    call(snd_attached_stop, rdram, ctx, {attached_list(rdram, ctx), read_u32(rdram, c + ch::attached_sound)});
    write_u32(rdram, c + ch::attached_sound, 0);
}

// player_remove_weapon 0x00237850  a0=character a1=weapon number a2=keep flag
// -> v0=1 when the weapon was taken away. Weapons 1, 4 and 7 always go; a kept
// weapon only loses its ammunition. Only weapons 0 to 8 exist: any other number
// changes nothing, and a weapon without an ammunition slot has none to clear.
void player_remove_weapon(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), w = arg(ctx, 1), keep = arg(ctx, 2);
    if (w > k_last_weapon) return kalvo::set_result_u32(ctx, 0);
    const bool take = keep == 0 || w == 1 || w == 4 || w == 7;
    if (take) {
        if (!multiplayer(rdram))
            call(slot_remove_id, rdram, ctx,
                 {static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, k_weapon_items + k_weapon_item_row * w)))});
        kalvo::write_u8(rdram, c + ch::owned + w, 0);
    }
    const int16_t slot = read_s16(rdram, read_u32(rdram, k_weapon_table + 4 * w) + k_weapon_ammo_slot);
    if (slot >= 0 && static_cast<uint32_t>(slot) <= k_last_weapon)
        write_s16(rdram, c + ch::ammo + 2 * static_cast<uint32_t>(slot), 0);
    call(player_cycle_weapon, rdram, ctx, {c, c + actor::behaviour, 1});
    kalvo::set_result_u32(ctx, take ? 1 : 0);
}

// player_view_rotate_point 0x0023793C  a0=character a1=3-float vector: the vector
// transformed by the view's matrix; unchanged for a character without a view
void player_view_rotate_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), v = arg(ctx, 1);
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0) return;
    constexpr uint32_t frame = 0x18 + 16;
    const uint32_t tmp = kalvo::open_frame(ctx, frame) + 0x18;
    write_vec(rdram, tmp, read_vec(rdram, v));
    call(mtx_mul_point, rdram, ctx, {view + k_view_matrix, tmp, v});
    kalvo::close_frame(ctx, frame);
}

// player_unmark_attached_actors 0x00237A50  a0=character or 0: weapon and
// third-person actors out of play
void player_unmark_attached_actors(uint8_t* rdram, kalvo_context* ctx) {
    set_attached_in_play(rdram, arg(ctx, 0), false);
}

// player_mark_attached_actors 0x00237A80  a0=character or 0: back in play
void player_mark_attached_actors(uint8_t* rdram, kalvo_context* ctx) {
    set_attached_in_play(rdram, arg(ctx, 0), true);
}

// player_camera_setup 0x00237C64  a0=character a1=its body actor
// A human player's camera follows the body with the character's view values.
void player_camera_setup(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), a = arg(ctx, 1);
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0 || read_s16(rdram, c + ch::control_kind) != ch::kind_player) return;
    const float pitch = f(rdram, c + ch::view_pitch) + f(rdram, c + ch::bob_pitch) - f(rdram, c + ch::eye_term);
    const float height =
        f(rdram, c + ch::speed_factor) + f(rdram, c + ch::surface_level) - f(rdram, c + ch::eye_lowering);
    call_stacked(cam_set_target, rdram, ctx,
                 {view, 0, read_u32(rdram, a + actor::heading), bits(pitch),
                  bits(f(rdram, c + ch::view_heading) + f(rdram, c + ch::bob_heading)),
                  bits(f(rdram, c + ch::view_roll) + f(rdram, c + ch::bob_roll)),
                  bits(f(rdram, a + actor::position) + f(rdram, c + ch::eye_x)), read_u32(rdram, a + actor::position + 4),
                  bits(f(rdram, a + actor::position + 8) + f(rdram, c + ch::eye_z)), bits(height),
                  read_u32(rdram, a + k_body_words), read_u32(rdram, a + k_body_words + 4),
                  read_u32(rdram, a + k_body_words + 8), read_u32(rdram, a + k_body_words + 12),
                  read_u32(rdram, a + actor::floor_tri), read_u32(rdram, c + ch::height_value),
                  read_u32(rdram, k_camera_constant)});
}

// player_surface_effects 0x00237D54  a0=character a1=body a2=floor surface_record or 0
// A hazardous floor hurts a body out of the water; under water the air runs out.
void player_surface_effects(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), a = arg(ctx, 1), s = arg(ctx, 2);
    if (s == 0) return;
    const bool hazard = (read_u16(rdram, s + k_surface_bits) & k_hazard_floor) != 0;
    const uint32_t b = read_u32(rdram, a + actor::behaviour);
    if ((b & k_under_water) == 0) write_f32(rdram, c + ch::drowning_meter, 0.0f);
    if ((b & k_no_floor_damage) == 0 && hazard) call(player_floor_damage, rdram, ctx, {c, a});
    if ((b & k_under_water) != 0 && !hazard) call(player_drown_step, rdram, ctx, {c, a});
}

// player_floor_damage 0x00237DE0  a0=character a1=body
void player_floor_damage(uint8_t* rdram, kalvo_context* ctx) {
    call_stacked(player_take_damage, rdram, ctx, {arg(ctx, 0), arg(ctx, 1), k_floor_damage, 0, 0});
}

// player_track_surface_level 0x00237E04  a0=character a1=body
// The view follows the floor surface's level by a fixed fraction each frame,
// whatever the frame's length.
void player_track_surface_level(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const uint32_t s = call(actor_surface_record, rdram, ctx, {arg(ctx, 1)});
    if (s == 0) return;
    const float level = f(rdram, c + ch::surface_level);
    write_f32(rdram, c + ch::surface_level,
              level + (f(rdram, s + k_surface_level) - level) * f(rdram, k_level_fraction));
}

// player_surface_speed 0x00237E54  a0=character a1=body a2=floor surface_record or 0
// States 0 and 1 ignore the floor; otherwise the class's speed, scaled by the
// surface when the body stands on it (or the surface scales in the air too).
void player_surface_speed(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), a = arg(ctx, 1), s = arg(ctx, 2);
    const int16_t state = read_s16(rdram, c + ch::state);
    const uint32_t cls = read_u32(rdram, a + actor::class_record);
    if (state == 0 || state == 1 || cls == 0) return write_f32(rdram, c + ch::speed_value, f(rdram, k_standing_speed));
    write_f32(rdram, c + ch::speed_value, f(rdram, cls + k_class_speed));
    if ((read_u32(rdram, a + actor::behaviour) & k_air_bits) != 0 || s == 0) return;
    if (call(actor_on_ground, rdram, ctx, {a}) != 0 || (read_u16(rdram, s + k_surface_bits) & k_speed_off_ground) != 0)
        write_f32(rdram, c + ch::speed_value, f(rdram, c + ch::speed_value) * f(rdram, s + k_surface_speed));
}

// player_check_knockdown 0x00237F44  a0=character or 0: a pending knock-down begins
void player_check_knockdown(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (c != 0 && (read_u32(rdram, c + actor::timer_flags) & k_knockdown_pending) != 0)
        call(player_enter_knockdown, rdram, ctx, {c});
}

// player_check_stub_a 0x00237F74  -> v0=0
void player_check_stub_a(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// player_check_stub_b 0x00237F7C  -> v0=0
void player_check_stub_b(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// math_ease_cubic 0x00238874  f12=x -> f0=K - (K - x)^3
void math_ease_cubic(uint8_t* rdram, kalvo_context* ctx) {
    const float k = f(rdram, k_ease), d = k - ctx->f12.fl;
    kalvo::set_result_f32(ctx, k - d * d * d);
}

// player_blend_height_offset 0x00238894  a0=character a2=body's behaviour word
// a3=state's parameter word: the eye lowers while climbing and returns after;
// bit 0x100 of the parameter word tells whether it sits within its band.
void player_blend_height_offset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), b = arg(ctx, 2), p = arg(ctx, 3);
    const float t = f(rdram, k_frame_time_factor);
    float e = f(rdram, c + ch::eye_lowering);
    if ((read_u32(rdram, b) & k_climb_bits) != 0)
        e = e + (f(rdram, k_eye_target) - e) * f(rdram, k_eye_rate) * t;
    else
        e = e + f(rdram, k_eye_return) * -e * t;
    write_f32(rdram, c + ch::eye_lowering, e);
    const float d = f(rdram, k_eye_reference) - e;
    const uint32_t word = read_u32(rdram, p);
    const bool within = f(rdram, k_eye_low) <= d && d <= f(rdram, k_eye_high);
    write_u32(rdram, p, within ? word | k_state_param_bit : word & ~k_state_param_bit);
}

// player_reset_lives 0x002389FC  a0=character: 1 life in multiplayer, else 3
void player_reset_lives(uint8_t* rdram, kalvo_context* ctx) {
    write_s16(rdram, arg(ctx, 0) + ch::lives, multiplayer(rdram) ? 1 : 3);
}

// actor_probe_move 0x00238A20  a0=actor a1=point a2,a3,sp+0x10=vector x, y, z (float bits)
// -> v0=non-zero when a leg collided. The actor moves from a little above its
// position to the point, then by the vector; the point receives where it ended
// (the second leg undone on a hit), and the actor is put back as it was.
void actor_probe_move(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), p = arg(ctx, 1);
    const Vec3 v{std::bit_cast<float>(arg(ctx, 2)), std::bit_cast<float>(arg(ctx, 3)),
                 std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 4))};
    constexpr uint32_t frame = 0x18 + k_probe_saved + 4;
    const uint32_t saved = kalvo::open_frame(ctx, frame) + 0x18;
    for (uint32_t i = 0; i < k_probe_saved; i += 4) write_u32(rdram, saved + i, read_u32(rdram, a + i));

    call(actor_height, rdram, ctx, {a});
    const float lift = ctx->f0.fl * f(rdram, k_probe_lift) + f(rdram, a + actor::lift);
    write_f32(rdram, a + actor::position + 4, f(rdram, a + actor::position + 4) + lift);
    const Vec3 target = read_vec(rdram, p);
    uint32_t hit = call_stacked(coll_move, rdram, ctx, {a, bits(target.x), bits(target.y), bits(target.z), k_probe_profile});
    const Vec3 q = read_vec(rdram, a + actor::position);
    hit |= call_stacked(coll_move, rdram, ctx,
                        {a, bits(q.x + v.x), bits(q.y + v.y), bits(q.z + v.z), k_probe_profile});
    if (hit == 0)
        write_vec(rdram, a + actor::position, target);
    else
        write_vec(rdram, a + actor::position, {q.x - v.x, q.y - v.y, q.z - v.z});
    write_vec(rdram, p, read_vec(rdram, a + actor::position));

    for (uint32_t i = 0; i < k_probe_saved; i += 4) write_u32(rdram, a + i, read_u32(rdram, saved + i));
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, hit);
}

// char_point_clear 0x00238BEC  a0=character to skip a1=point -> v0=1 when no other
// character stands within the clearance of the point
void char_point_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t skip = arg(ctx, 0);
    const Vec3 p = read_vec(rdram, arg(ctx, 1));
    const float clearance = f(rdram, k_point_clearance);
    for (uint32_t c = read_u32(rdram, k_used_head); c != 0; c = read_u32(rdram, c + ch::next)) {
        if (c == skip) continue;
        const Vec3 q = read_vec(rdram, c + actor::position);
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        if (call_float(sqrtf, rdram, ctx, dx * dx + dy * dy + dz * dz) < clearance)
            return kalvo::set_result_u32(ctx, 0);
    }
    kalvo::set_result_u32(ctx, 1);
}

// actor_sphere_clamp 0x00238C94  a1=actor (a0 not read)
// On a sphere surface an actor outside the sphere is brought back onto it, then
// set on its floor.
void actor_sphere_clamp(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 1);
    const uint32_t s = call(actor_surface_record, rdram, ctx, {a});
    if (s == 0 || (read_u32(rdram, s + k_surface_flags) & k_sphere_surface) == 0) return;
    const Vec3 p = read_vec(rdram, a + actor::position);
    const float r2 = f(rdram, k_sphere_radius2);
    if (!(p.x * p.x + p.y * p.y + p.z * p.z > r2)) return;
    const float rest = r2 - p.x * p.x - p.z * p.z;
    const float h = call_float(sqrtf, rdram, ctx, rest > 0.0f ? rest : 0.0f);
    write_f32(rdram, a + actor::position + 4, p.y >= 0.0f ? h : -h);
    call(actor_floor_height, rdram, ctx, {a, 0});
    write_f32(rdram, a + actor::position + 4, ctx->f0.fl - f(rdram, k_sphere_drop));
}

// player_switch_weapon_input 0x00238FA4  a0=character a1=body behaviour record
// The pressed next or previous weapon action cycles the weapon, except while a
// level sequence runs.
void player_switch_weapon_input(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), b = arg(ctx, 1);
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) return;
    const uint32_t pressed = read_u32(rdram, c + ch::pressed_actions);
    if ((pressed & k_next_weapon) != 0)
        call(player_cycle_weapon, rdram, ctx, {c, b, 1});
    else if ((pressed & k_previous_weapon) != 0)
        call(player_cycle_weapon, rdram, ctx, {c, b, 0xFFFFFFFF});
}

// player_pick_move_anim 0x00239068  a0=character: run, walk or back-off animation
// by the forward speed, unless the held animation plays on
void player_pick_move_anim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (read_s32(rdram, c + ch::anim_id) == k_anim_held && read_s16(rdram, c + k_anim_changed) == 0) return;
    const float v = f(rdram, c + ch::forward_speed);
    const int32_t anim = v >= f(rdram, k_anim_fast) ? k_anim_run : v > f(rdram, k_anim_slow) ? k_anim_walk : k_anim_back;
    kalvo::write_u32(rdram, c + ch::anim_id, static_cast<uint32_t>(anim));
}

}  // namespace game
