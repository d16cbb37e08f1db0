// Helpers the fighter kind's files share (fighter.cpp, fighter_steps.cpp,
// fighter_states.cpp, flyer.cpp, carry.cpp): plain functions outside the
// function table, each a call the game's code repeats at many places.
#pragma once

#include <bit>
#include <cstdint>

#include "actors/actors.h"
#include "actors/fighters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"

namespace game::fighter_kit {

inline constexpr uint32_t frame_time = 0x800AB698;
inline constexpr uint32_t world_rec = 0x800C2A80;
inline constexpr uint32_t default_query = 0x800EA4C8;  // +0: the record the last move touched
inline constexpr uint32_t alert_point = 0x800AF380;
inline constexpr uint32_t multiplayer = 0x800CD238;  // byte: no score and no voice reactions
inline constexpr uint32_t level_number = 0x800C42FC;

inline float ft(uint8_t* rdram) { return kalvo::read_f32(rdram, frame_time); }
inline float kf(uint8_t* rdram, uint32_t address) { return kalvo::read_f32(rdram, address); }
inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// rand_float_range(lo, hi) through f12 and f14.
inline float rand_range(uint8_t* rdram, kalvo_context* ctx, float lo, float hi) {
    ctx->f12.fl = lo;
    ctx->f14.fl = hi;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}
inline void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    kernel::call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}
inline int8_t state(uint8_t* rdram, uint32_t b) { return kalvo::read_s8(rdram, b + behaviour::state); }
inline bool played_through(uint8_t* rdram, uint32_t b) { return kalvo::read_u8(rdram, b + behaviour::play_count) != 0; }
inline uint16_t type_code(uint8_t* rdram, uint32_t a) { return kalvo::read_u16(rdram, a + actor::type_code); }
inline int8_t slot(uint8_t* rdram, uint32_t b, uint32_t mode) {
    return kalvo::read_s8(rdram, b + fighter::slots + mode);
}
inline int8_t mode(uint8_t* rdram, uint32_t b) { return kalvo::read_s8(rdram, b + behaviour::movement_mode); }
inline bool has_health(uint8_t* rdram, uint32_t b) { return kalvo::read_u16(rdram, b + behaviour::health) != 0; }
// The class record's id, -1 without a class record.
inline int32_t class_id(uint8_t* rdram, uint32_t a) {
    const uint32_t c = kalvo::read_u32(rdram, a + actor::class_record);
    return c == 0 ? -1 : kalvo::read_s32(rdram, c + class_rec::id);
}
// A word of the class record, 0 without a class record.
inline uint32_t class_u32(uint8_t* rdram, uint32_t a, uint32_t field) {
    const uint32_t c = kalvo::read_u32(rdram, a + actor::class_record);
    return c == 0 ? 0 : kalvo::read_u32(rdram, c + field);
}
inline void set_actor_flags(uint8_t* rdram, uint32_t a, uint32_t set, uint32_t clear) {
    const uint32_t f = kalvo::read_u32(rdram, a + actor::flags);
    kalvo::write_u32(rdram, a + actor::flags, (f & ~clear) | set);
}
inline void set_behaviour_flags(uint8_t* rdram, uint32_t b, uint32_t set, uint32_t clear) {
    const uint32_t f = kalvo::read_u32(rdram, b + behaviour::flags);
    kalvo::write_u32(rdram, b + behaviour::flags, (f & ~clear) | set);
}
// The float counted down by the frame time, not below 0; returns the new value.
inline float count_down(uint8_t* rdram, uint32_t field) {
    float v = kalvo::read_f32(rdram, field) - ft(rdram);
    if (v < 0.0f) v = 0.0f;
    kalvo::write_f32(rdram, field, v);
    return v;
}
// An actor record (first byte 1) that belongs to a character: the character record
// it heads, else 0.
inline uint32_t attacker_character(uint8_t* rdram, uint32_t attacker) {
    if (attacker == 0 || kalvo::read_u8(rdram, attacker) != actor::type_actor) return 0;
    return (kalvo::read_u32(rdram, attacker + actor::flags) & actor::of_character) != 0 ? attacker : 0;
}
// Frees a heap word of a record and clears it; a word of 0 frees nothing.
inline void free_word(uint8_t* rdram, kalvo_context* ctx, uint32_t field) {
    const uint32_t block = kalvo::read_u32(rdram, field);
    if (block == 0) return;
    kernel::call(heap_free, rdram, ctx, {0, block});
    kalvo::write_u32(rdram, field, 0);
}

// The rate T(a, b, c): the float at b for type 1009, else the one at a, times
// the one at c just after states 1 and 2.
float turn_rate(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t k_a, uint32_t k_b, uint32_t k_c);
// actor_turn_toward(actor, behaviour, rate, delta).
void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, float rate, float delta);
// actor_drive_movement(actor, behaviour, goal record, route flag, target flag).
void drive(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t goal, uint32_t route, uint32_t target);
// The rotation of the extra rotation, the heading (by the half-angle factor at
// k) and the body tilt, into the matrix m (scratch: 48 bytes of console memory).
void heading_rotation(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t k, uint32_t m, uint32_t scratch);
// Scale, the position limited to 20000 (written back), translation and the
// exchange of the model's z axis into world y, on the actor's matrix.
void finish_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t a);
// The alert level's rise into state 13 and its decay, with the threshold at k.
void alert_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t k);

}  // namespace game::fighter_kit
