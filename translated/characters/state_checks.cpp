// The state checks a character's update runs before its state's own hook, the
// knock-down the collision and object code asks for, the jump and landing checks
// of the state hooks, and the air supply of a character under water.
#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/data.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace ch = character;

float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

constexpr uint32_t k_air_time = 0xB3C, k_aim_mode = 0xC0C;
constexpr uint32_t k_air_supply = 0xC2C, k_bubble_timer = 0xC34;
constexpr uint32_t k_vertical_speed = 0x1C;

// The floor surface record: flags word, and the u16 of hazard bits.
constexpr uint32_t k_surface_flags = 0x44, k_surface_bits = 0x52;
constexpr uint32_t surface_slide = 0x1000000;
constexpr uint16_t surface_hold = 0x1000;

// Behaviour word bits.
constexpr uint32_t bh_submerged = 0x80, bh_slow_fall = 0x200, bh_fall_mask = 0x60200, bh_swimming = 0x800;
constexpr uint32_t bh_flying = 0x3000, bh_thrown = 0x280;
constexpr uint32_t bit_jump = 0x10;

constexpr int16_t st_stand = 2, st_jump = 4, st_fall_first = 8, st_slow_fall = 9, st_fall_last = 11;
constexpr int16_t st_slide = 12, st_slide_out = 13, st_swim = 14, st_hold = 18;
constexpr int16_t st_knocked = 19, st_thrown = 20, st_knocked_back = 21;

constexpr uint32_t k_slow_fall_floor = 0x800A82F8, k_jump_air_time = 0x800A82FC;
constexpr uint32_t k_air_use = 0x800A82DC, k_debt_rate = 0x800A82E0, k_debt_limit = 0x800A82E4;
constexpr uint32_t k_debt_per_health = 0x800A82E8, k_debt_least = 0x800A82EC;
constexpr uint32_t k_bubble_rate = 0x800A82F0, k_bubble_period = 0x800A82F4;

constexpr int32_t k_full_health = 150, k_health_per_damage = 25;

uint32_t behaviour_word(uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + actor::behaviour); }
int16_t state_of(uint8_t* rdram, uint32_t c) { return read_s16(rdram, c + ch::state); }
bool falling_state(int16_t s) { return s >= st_fall_first && s <= st_fall_last; }

void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, int16_t s) {
    call(player_set_state, rdram, ctx, {c, body, static_cast<uint32_t>(static_cast<int32_t>(s))});
}
void changed(kalvo_context* ctx, bool yes) { kalvo::set_result_u32(ctx, yes ? 1 : 0); }
}  // namespace

// player_check_surface_12 0x00231B70  a0=character a1=body -> v0=1 when the state changed
void player_check_surface_12(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const uint32_t surf = call(actor_surface_record, rdram, ctx, {body});
    const int16_t s = state_of(rdram, c);
    const bool slide = surf != 0 && (read_u32(rdram, surf + k_surface_flags) & surface_slide) != 0 && s != st_slide &&
                       s != st_slide_out;
    if (slide) enter(rdram, ctx, c, body, st_slide);
    changed(ctx, slide);
}

// player_check_surface_18 0x00231A7C  a0=character a1=body -> v0=1 when the state changed
// The current state is not tested: the state is taken again, its time restarted,
// on every pass the surface holds the character.
void player_check_surface_18(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    bool hold = false;
    if (read_f32(rdram, c + k_air_time) <= 0.0f) {
        const uint32_t surf = call(actor_surface_record, rdram, ctx, {body});
        hold = surf != 0 && (read_u16(rdram, surf + k_surface_bits) & surface_hold) != 0;
    }
    if (hold) enter(rdram, ctx, c, body, st_hold);
    changed(ctx, hold);
}

// player_check_falling 0x002317D0  a0=character a1=body -> v0=1 when the state changed
void player_check_falling(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const uint32_t bw = behaviour_word(rdram, body);
    const int16_t s = state_of(rdram, c);
    if ((bw & bh_submerged) != 0 && !falling_state(s)) {
        enter(rdram, ctx, c, body, st_fall_last);
        return changed(ctx, true);
    }
    const float v = read_f32(rdram, body + k_vertical_speed);
    const bool slow = (bw & bh_fall_mask) == bh_slow_fall && v <= 0.0f && v > k(rdram, k_slow_fall_floor) &&
                      !falling_state(s);
    if (slow) enter(rdram, ctx, c, body, st_slow_fall);
    changed(ctx, slow);
}

// player_check_swim 0x002319A8  a0=character a1=body -> v0=1 when the state changed
void player_check_swim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const uint32_t bw = behaviour_word(rdram, body);
    const bool swim = (bw & bh_submerged) == 0 && (bw & bh_swimming) != 0 && state_of(rdram, c) != st_swim;
    if (swim) enter(rdram, ctx, c, body, st_swim);
    changed(ctx, swim);
}

// player_enter_knockdown 0x002316C0  a0=character or 0
// A knocked-down character is knocked down again: the state is not tested.
void player_enter_knockdown(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (c == 0) return;
    const uint32_t bw = behaviour_word(rdram, c);
    const int16_t s = (bw & bh_thrown) != 0 ? st_thrown : (bw & 0x80000000u) != 0 ? st_knocked_back : st_knocked;
    enter(rdram, ctx, c, c, s);
}

// player_try_jump 0x00231C5C  a0=character a1=body -> v0=1 when the jump started
void player_try_jump(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const bool jump = kalvo::read_s32(rdram, c + k_aim_mode) == 0 &&
                      !(read_f32(rdram, c + k_air_time) > k(rdram, k_jump_air_time)) &&
                      (behaviour_word(rdram, body) & bh_flying) == 0 &&
                      (read_u32(rdram, c + ch::pressed_actions) & bit_jump) != 0;
    if (jump) enter(rdram, ctx, c, body, st_jump);
    changed(ctx, jump);
}

// player_check_land 0x002327CC  a0=character a1=body -> v0=1 when the character landed
void player_check_land(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const bool land = read_f32(rdram, body + k_vertical_speed) <= 0.0f && call(actor_on_ground, rdram, ctx, {body}) != 0;
    if (land) enter(rdram, ctx, c, body, st_stand);
    changed(ctx, land);
}

// player_drown_step 0x00231548  a0=character a1=body
void player_drown_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const float frame = k(rdram, math_data::frame_time_factor);
    const float air = read_f32(rdram, c + k_air_supply);
    if (air > 0.0f) {
        const float left = air - frame * k(rdram, k_air_use);
        write_f32(rdram, c + k_air_supply, left < 0.0f ? 0.0f : left);
        write_f32(rdram, c + ch::drowning_meter, 0.0f);
        return;
    }
    float debt = read_f32(rdram, c + ch::drowning_meter) + k(rdram, k_debt_rate) * frame;
    write_f32(rdram, c + ch::drowning_meter, debt);
    if (debt > k(rdram, k_debt_limit)) {
        const int32_t health = read_s16(rdram, c + ch::health);
        const int32_t missing = k_full_health - health;
        int32_t damage = missing <= 0 ? 1 : missing / k_health_per_damage;
        if (damage == 0) damage = 1;
        const float relief = static_cast<float>(health) * k(rdram, k_debt_per_health);
        const float least = k(rdram, k_debt_least);
        write_f32(rdram, c + ch::drowning_meter, debt - (relief > least ? relief : least));
        kernel::call_stacked(player_take_damage, rdram, ctx, {c, body, static_cast<uint32_t>(damage), 0, 0});
        write_u32(rdram, c + ch::drowning_flag, 1);
    }
    if (read_u32(rdram, c + ch::drowning_flag) != 0) {
        float bubble = read_f32(rdram, c + k_bubble_timer) + frame * k(rdram, k_bubble_rate);
        const float period = k(rdram, k_bubble_period);
        if (bubble >= period) {
            bubble -= period;
            call(rand_next, rdram, ctx, {});
        }
        write_f32(rdram, c + k_bubble_timer, bubble);
    }
}

}  // namespace game
