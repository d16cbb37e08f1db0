// The type-2004 boss, its device and the striker. The boss pursues by steering
// and weighted choice, strikes and knocks back the characters it touches,
// retreats at low health after enough actions, heals on a timer while
// recovering and walks back to the home point its init recorded. The device
// counts a phase and a level while switched on. The striker hurts and pushes
// what it runs into while it moves. One boss and one device at a time: the
// globals below name them.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "kernel/calls.h"
#include "level_flow/behaviours.h"
#include "level_flow/level_flow.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

constexpr uint32_t home_tri = 0x800B2F9C;
constexpr uint32_t recovery_timer = 0x800B2FA0;
constexpr uint32_t home_point = 0x800EAC88;  // 3 x f32

// Boss behaviour words.
constexpr uint32_t phase = 0x17C;         // s32: 0, 1 armed, 2 low health
constexpr uint32_t armed = 0x180;         // s32
constexpr uint32_t retreat_after = 0x184;  // s32 actions allowed before a retreat
constexpr uint32_t actions = 0x188;       // s32 actions since the last retreat
constexpr uint32_t countdown = 0x18C;     // f32
constexpr uint32_t homing = 0x8000000;    // behaviour flag
constexpr uint32_t goal_tri = 0xA4;

// Steer record words read here.
constexpr uint32_t steer_vertical = 0x08, steer_goal = 0x50;

// Device behaviour words.
constexpr uint32_t device_phase = 0x17C, device_level = 0x180, device_timer = 0x184;

constexpr uint32_t touch_address = 0x0028B0F8, device_hit_address = 0x0028BC64, striker_touch_address = 0x0028BD60;
constexpr uint32_t model_draw_lit_e_address = 0x0020E79C, model_draw_lit_flash_address = 0x0020EA1C;
constexpr uint32_t class_player_body = 11, class_pushable = 2;
constexpr uint16_t type_pushed = 1205;
constexpr uint32_t reach = 0x41CCCCCC;
constexpr uint32_t boss_blow = 20, striker_blow = 6;
constexpr int32_t st_pursue = 4, st_retreat = 7, st_low = 43, st_wake = 44, st_bounced = 53, st_home = 56,
                  st_sleeping = 57, st_healed = 58, st_device_hit = 59;
constexpr int32_t act_strike = 17, act_leap = 18, act_sweep = 19;

// Character HUD marker block (character record).
constexpr uint32_t marker_state = 0xC40, marker_time = 0xC44, marker_scale = 0xC48, marker_target = 0xC54;
constexpr uint32_t char_first = 0x800CBE4C, char_count = 0x800CBE50;

float f(uint8_t* rdram, uint32_t at) { return read_f32(rdram, at); }

uint32_t class_id(uint8_t* rdram, uint32_t a) {
    const uint32_t c = read_u32(rdram, a + actor::class_record);
    return c == 0 ? 0 : read_u32(rdram, c);
}

void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, float rate, uint32_t steer) {
    call(actor_turn_toward, rdram, ctx, {a, b, std::bit_cast<uint32_t>(rate), read_u32(rdram, steer + steer_yaw)});
}

float health(uint8_t* rdram, uint32_t b) { return static_cast<float>(kalvo::read_u16(rdram, b + behaviour::health)); }
float max_health(uint8_t* rdram, uint32_t b) {
    return static_cast<float>(kalvo::read_u16(rdram, b + behaviour::start_health));
}

// The touched record's velocity gains (0, push y, push z) turned about the
// vertical axis by the actor's yaw plus a constant.
void push(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t t, uint32_t k_y, uint32_t k_z, uint32_t k_turn) {
    constexpr uint32_t frame = 0x18 + 0x40 + 0x10;
    const uint32_t m = kalvo::open_frame(ctx, frame) + 0x18, p = m + 0x40;
    write_f32(rdram, p, 0.0f);
    write_u32(rdram, p + 4, read_u32(rdram, k_y));
    write_u32(rdram, p + 8, read_u32(rdram, k_z));
    call(mtx_rotate_y, rdram, ctx, {m, std::bit_cast<uint32_t>(f(rdram, a + actor::heading) + f(rdram, k_turn))});
    call(mtx_mul_points, rdram, ctx, {m, p, p, 1});
    call(vec3_add, rdram, ctx, {t + actor::velocity, t + actor::velocity, p});
    kalvo::close_frame(ctx, frame);
}

void after_repeat(uint8_t* rdram, kalvo_context* ctx, int32_t state) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (kalvo::read_u8(rdram, b + behaviour::play_count) != 0) set_state(rdram, ctx, a, b, state);
}

void set_device(uint8_t* rdram, int32_t on, uint32_t k_timer) {
    const uint32_t d = read_u32(rdram, device_actor);
    if (d == 0) return;
    write_u32(rdram, d + actor::behaviour + device_phase, static_cast<uint32_t>(on));
    write_u32(rdram, d + actor::behaviour + device_timer, read_u32(rdram, k_timer));
}
}  // namespace

// beh_boss_touch 0x0028B0F8  after-move hook: a0=boss a1=behaviour
// A strike (state 17) that meets a surface bounces off into state 53; one that
// meets a character hurts it, knocks it back and ends in pursuit. Type-1205
// actors are pushed away whatever the state.
void beh_boss_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (read_u32(rdram, query_contact) != 0 && state_of(rdram, b) == act_strike)
        set_state(rdram, ctx, a, b, st_bounced);
    const uint32_t t = read_u32(rdram, query);
    if (t == 0) return;
    const bool body = class_id(rdram, t) == class_player_body, pushed = type_code(rdram, t) == type_pushed;
    if ((body || pushed) && state_of(rdram, b) == act_strike) send_message(rdram, ctx, t, a, boss_blow, reach);
    if (pushed || (body && state_of(rdram, b) == act_strike)) push(rdram, ctx, a, t, 0x800AA5D0, 0x800AA5D4, 0x800AA5D8);
    if (body && state_of(rdram, b) == act_strike) set_state(rdram, ctx, a, b, st_pursue);
}

// beh_pursue_step 0x0028B288  a0=actor a1=behaviour
// Strikes and sweeps wait for the boss to be armed, a leap waits for a goal
// within the vertical band; every action taken counts toward a retreat, which
// comes at low health once the drawn allowance is used up, or at very low
// health after two actions.
void beh_pursue_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (state_of(rdram, b) != st_pursue) set_state(rdram, ctx, a, b, st_pursue);
    constexpr uint32_t frame = 0x18 + steer_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    turn(rdram, ctx, a, b, f(rdram, b + behaviour::turn_rate), steer);
    if (read_u32(rdram, steer + steer_target_word) != 0) {
        int32_t act = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, steer}));
        if ((act == act_strike || act == act_sweep) && read_s32(rdram, b + armed) != 1) act = 0;
        if (act == act_leap) {
            const float v = f(rdram, steer + steer_vertical);
            if ((v < 0.0f && -v > f(rdram, 0x800AA5E4)) || (v >= 0.0f && v > f(rdram, 0x800AA5E8))) act = 0;
        }
        if (act != 0) {
            write_u32(rdram, b + actions, read_u32(rdram, b + actions) + 1);
            set_state(rdram, ctx, a, b, act);
        }
    }
    kalvo::close_frame(ctx, frame);
    if (read_s32(rdram, b + armed) == 0) return;
    const float h = health(rdram, b), m = max_health(rdram, b);
    const int32_t done = read_s32(rdram, b + actions);
    if ((h <= m * f(rdram, 0x800AA5EC) && read_s32(rdram, b + retreat_after) < done) ||
        (h <= m * f(rdram, 0x800AA5F0) && done >= 2)) {
        write_u32(rdram, b + retreat_after, static_cast<uint32_t>(TRUNC_W_S(draw(rdram, ctx, 0x800AA5F4, 0x800AA5F8))));
        write_u32(rdram, b + actions, 0);
        set_state(rdram, ctx, a, b, st_retreat);
    }
}

// beh_boss_regen_think 0x0028B548  a0=boss a1=behaviour
// Every recovery tick gives back 10 health (state 58 once full) and shows the
// first character the boss's health on its HUD marker.
void beh_boss_regen_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    constexpr uint32_t frame = 0x18 + steer_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    turn(rdram, ctx, a, b, f(rdram, b + behaviour::turn_rate) * f(rdram, 0x800AA5FC), steer);
    kalvo::close_frame(ctx, frame);
    if (!count_down(rdram, recovery_timer)) return;
    write_u32(rdram, b + hit_report, 1);
    const uint16_t max = kalvo::read_u16(rdram, b + behaviour::start_health);
    const uint16_t healed = static_cast<uint16_t>(kalvo::read_u16(rdram, b + behaviour::health) + 10);
    kalvo::write_u16(rdram, b + behaviour::health, healed);
    if (healed >= max) {
        kalvo::write_u16(rdram, b + behaviour::health, max);
        set_state(rdram, ctx, a, b, st_healed);
    }
    if (read_s32(rdram, char_count) > 0) {
        const uint32_t c = read_u32(rdram, char_first);
        write_u32(rdram, b + hit_by, c);
        write_u32(rdram, c + marker_state, 2);
        write_u32(rdram, c + marker_time, read_u32(rdram, 0x800AA600));
        write_u32(rdram, c + marker_target, read_u32(rdram, 0x800AA604));
        write_u32(rdram, c + marker_target + 4, read_u32(rdram, 0x800AA608));
        write_f32(rdram, c + marker_scale, health(rdram, b) / max_health(rdram, b));
    }
    write_u32(rdram, recovery_timer, read_u32(rdram, 0x800AA60C));
}

// beh_boss_init 0x0028B6C0  a0=boss a1=behaviour
// Records the boss and its home (where it was set up) for the other callbacks.
void beh_boss_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, b + behaviour::after_move_hook, touch_address);
    write_u32(rdram, b + behaviour::draw_hook, model_draw_lit_flash_address);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, b + jitter + i, 0.0f);
    write_u32(rdram, b + armed, 0);
    write_u32(rdram, b + behaviour::turn_rate, read_u32(rdram, 0x800AA610));
    write_u32(rdram, b + retreat_after, static_cast<uint32_t>(TRUNC_W_S(draw(rdram, ctx, 0x800AA614, 0x800AA618))));
    write_u32(rdram, b + actions, 0);
    write_u32(rdram, b + phase, 0);
    write_u32(rdram, boss_actor, a);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, home_point + i, read_u32(rdram, a + actor::position + i));
    write_u32(rdram, home_tri, read_u32(rdram, a + actor::floor_tri));
}

// beh_boss_health_check 0x0028B778  a0=boss a1=behaviour
void beh_boss_health_check(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const float h = health(rdram, b), m = max_health(rdram, b);
    if (h <= m * f(rdram, 0x800AA61C) && read_s32(rdram, b + armed) == 0) set_state(rdram, ctx, a, b, st_low);
    if (h <= m * f(rdram, 0x800AA620) && read_s32(rdram, b + phase) == 1) write_u32(rdram, b + phase, 2);
    const float left = f(rdram, b + countdown);
    if (left > 0.0f) {
        const float next = left - f(rdram, frame_factor);
        write_f32(rdram, b + countdown, next > 0.0f ? next : 0.0f);
    }
}

// beh_after_repeat_state55 0x0028B85C  a0=actor a1=behaviour
void beh_after_repeat_state55(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 55); }

// beh_after_repeat_state17_a 0x0028B884  a0=actor a1=behaviour
void beh_after_repeat_state17_a(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 17); }

// beh_after_repeat_state4_a 0x0028B8AC  a0=actor a1=behaviour
void beh_after_repeat_state4_a(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 4); }

// beh_boss_face_think 0x0028B8D4  a0=boss a1=behaviour: turns only toward a target
void beh_boss_face_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    constexpr uint32_t frame = 0x18 + steer_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    if (read_u32(rdram, steer + steer_actor) != 0)
        turn(rdram, ctx, a, b, f(rdram, b + behaviour::turn_rate) * f(rdram, 0x800AA624), steer);
    kalvo::close_frame(ctx, frame);
}

// beh_after_repeat_state57 0x0028B950  a0=actor a1=behaviour
void beh_after_repeat_state57(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 57); }

// beh_device_switch_on 0x0028B978  event callback, no arguments used
void beh_device_switch_on(uint8_t* rdram, kalvo_context*) { set_device(rdram, 1, 0x800AA628); }

// beh_device_switch_off 0x0028B9A0  event callback, no arguments used
void beh_device_switch_off(uint8_t* rdram, kalvo_context*) { set_device(rdram, 0, 0x800AA62C); }

// beh_after_repeat_state4_b 0x0028B9C8  a0=actor a1=behaviour
void beh_after_repeat_state4_b(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 4); }

// beh_boss_arm 0x0028B9F0  a0=boss a1=behaviour
void beh_boss_arm(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    write_u32(rdram, b + armed, 1);
    write_u32(rdram, b + phase, 1);
}

// beh_after_repeat_state17_b 0x0028BA00  a0=actor a1=behaviour
void beh_after_repeat_state17_b(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 17); }

// beh_boss_go_home 0x0028BA28  a0=boss a1=behaviour
void beh_boss_go_home(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, b + spare_point + i, read_u32(rdram, home_point + i));
        write_u32(rdram, b + chosen_point + i, read_u32(rdram, home_point + i));
    }
    write_u32(rdram, b + goal_tri, read_u32(rdram, home_tri));
    write_u32(rdram, b + behaviour::flags, read_u32(rdram, b + behaviour::flags) | homing);
}

// beh_boss_home_think 0x0028BA80  a0=boss a1=behaviour
// Arriving at a goal that is exactly the home point puts the boss to rest
// (state 56); arriving anywhere else ends the homing and resumes pursuit.
void beh_boss_home_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    constexpr uint32_t frame = 0x18 + steer_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    turn(rdram, ctx, a, b, f(rdram, b + behaviour::turn_rate) * f(rdram, 0x800AA630), steer);
    const bool arrived = f(rdram, steer + steer_far) < f(rdram, 0x800AA634);
    bool at_home = true;
    for (uint32_t i = 0; i < 12; i += 4) at_home = at_home && f(rdram, steer + steer_goal + i) == f(rdram, home_point + i);
    kalvo::close_frame(ctx, frame);
    if (!arrived) return;
    if (at_home) return set_state(rdram, ctx, a, b, st_home);
    write_u32(rdram, b + behaviour::flags, read_u32(rdram, b + behaviour::flags) & ~homing);
    set_state(rdram, ctx, a, b, st_pursue);
}

// beh_device_init 0x0028BB94  a0=device a1=behaviour
void beh_device_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, b + behaviour::draw_hook, model_draw_lit_e_address);
    write_u32(rdram, b + behaviour::hit_hook, device_hit_address);
    write_f32(rdram, b + behaviour::turn_rate, 0.0f);
    write_u32(rdram, b + device_phase, 0);
    write_u32(rdram, b + device_level, 0);
    write_u32(rdram, device_actor, a);
    write_u32(rdram, b + device_timer, read_u32(rdram, 0x800AA638));
}

// beh_device_tick 0x0028BBD0  a0=device a1=behaviour
// While on, each period steps the phase through 1-4 and the level through 0-24;
// while off, the level drains by one a call.
void beh_device_tick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    const int32_t p = read_s32(rdram, b + device_phase), level = read_s32(rdram, b + device_level);
    if (p == 0) {
        if (level > 0) write_u32(rdram, b + device_level, static_cast<uint32_t>(level - 1));
        return;
    }
    if (!count_down(rdram, b + device_timer)) return;
    write_u32(rdram, b + device_timer, read_u32(rdram, 0x800AA63C));
    write_u32(rdram, b + device_phase, static_cast<uint32_t>(p + 1 >= 5 ? 1 : p + 1));
    write_u32(rdram, b + device_level, static_cast<uint32_t>(level + 1 >= 25 ? 0 : level + 1));
}

// beh_device_hit 0x0028BC64  hit-by-object hook: a0=device a1=behaviour a2=object
void beh_device_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (state_of(rdram, b) == st_pursue) set_state(rdram, ctx, a, b, st_device_hit);
}

// beh_device_nop 0x0028BC90
void beh_device_nop(uint8_t*, kalvo_context*) {}

// beh_after_repeat_state60 0x0028BC98  a0=actor a1=behaviour
void beh_after_repeat_state60(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 60); }

// beh_boss_wake 0x0028BCC0  event callback, no arguments used
// Wakes a resting boss (state 56 or 57) into state 44.
void beh_boss_wake(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t boss = read_u32(rdram, boss_actor);
    if (boss == 0) return;
    const uint32_t bb = boss + actor::behaviour;
    const int32_t s = state_of(rdram, bb);
    if (s == st_home || s == st_sleeping) set_state(rdram, ctx, boss, bb, st_wake);
}

// beh_after_25_repeats_state61 0x0028BCFC  a0=actor a1=behaviour
void beh_after_25_repeats_state61(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (kalvo::read_u8(rdram, b + behaviour::play_count) == 25) set_state(rdram, ctx, a, b, 61);
}

// beh_after_repeat_state4_c 0x0028BD28  a0=actor a1=behaviour
void beh_after_repeat_state4_c(uint8_t* rdram, kalvo_context* ctx) { after_repeat(rdram, ctx, 4); }

// beh_striker_init 0x0028BD50  a0=striker a1=behaviour
void beh_striker_init(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 1) + behaviour::after_move_hook, striker_touch_address);
}

// beh_striker_touch 0x0028BD60  after-move hook: a0=striker a1=behaviour
// Only a moving striker hits: characters' bodies are hurt, and type-1205 and
// class-2 records are pushed away.
void beh_striker_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0);
    const uint32_t t = read_u32(rdram, query);
    if (t == 0) return;
    if (f(rdram, a + actor::velocity) == 0.0f && f(rdram, a + actor::velocity + 4) == 0.0f &&
        f(rdram, a + actor::velocity + 8) == 0.0f)
        return;
    const uint32_t id = class_id(rdram, t);
    if (type_code(rdram, t) == type_pushed || id == class_pushable)
        push(rdram, ctx, a, t, 0x800AA640, 0x800AA644, 0x800AA648);
    if (id == class_player_body) send_message(rdram, ctx, t, a, striker_blow, reach);
}

}  // namespace game
