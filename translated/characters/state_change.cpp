// A character's state change through the game data's state table, and two
// routines of the same family: the speech that an object of kind 110 triggers,
// and the drowning level a gauge reads.
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
namespace ch = character;

// char_state_table: 24-byte rows, one per state.
constexpr uint32_t k_state_table = 0x800ADC38;
constexpr uint32_t k_row_size = 24;
constexpr uint32_t k_row_enter = 0x00, k_row_duration = 0x0C, k_row_anim = 0x10;

constexpr int16_t k_speaking_kind = 110;
constexpr uint32_t k_message_kind = 0x02, k_message_source = 0x108;
constexpr uint32_t k_special_type = 1023;

constexpr uint32_t k_drown_base = 0x800A8660, k_drown_scale = 0x800A8664, k_drown_limit = 0x800A8668;
constexpr uint32_t k_drown_floor = 0x800A866C, k_drown_full = 0x800A8670;

uint32_t row_of(int16_t state) { return k_state_table + k_row_size * static_cast<uint32_t>(static_cast<int32_t>(state)); }
}  // namespace

// player_on_message_110 0x0023718C  a0=character a1=actor a3=message record
void player_on_message_110(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = arg(ctx, 3);
    if (read_s16(rdram, m + k_message_kind) != k_speaking_kind) return;
    call(cue_voice_enemy_special, rdram, ctx, {read_u32(rdram, m + k_message_source), k_special_type});
}

// player_set_state 0x0023731C  a0=character a1=handed to the enter hook a2=state
// -> v0=1 when the character is in that state afterwards, 0 when the enter hook
// moved it on (the duration and animation then come from the state it chose and
// the time in state runs on).
void player_set_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), a1 = arg(ctx, 1);
    const int16_t s = static_cast<int16_t>(arg(ctx, 2));
    const int16_t old = read_s16(rdram, c + ch::state);
    const float old_duration = read_f32(rdram, c + ch::duration);
    write_s16(rdram, c + ch::state, s);
    write_s16(rdram, c + ch::previous_state, old);
    write_f32(rdram, c + ch::previous_duration, old_duration);
    const uint32_t enter = read_u32(rdram, row_of(s) + k_row_enter);
    if (enter != 0) call(kalvo::get_function(enter), rdram, ctx, {c, a1});
    const uint32_t row = row_of(read_s16(rdram, c + ch::state));
    write_f32(rdram, c + ch::duration, read_f32(rdram, row + k_row_duration));
    const uint32_t anim = read_u32(rdram, row + k_row_anim);
    if (anim != 0) kalvo::write_u32(rdram, c + ch::anim_id, anim);
    const bool kept = read_s16(rdram, c + ch::state) == s;
    if (kept) write_f32(rdram, c + ch::state_time, 0.0f);
    kalvo::set_result_u32(ctx, kept ? 1 : 0);
}

// player_drowning_level 0x002373D8  a0=character -> f0=the level left above drowning
void player_drowning_level(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const float full = read_f32(rdram, k_drown_full), floor = read_f32(rdram, k_drown_floor);
    if (read_u32(rdram, c + ch::drowning_flag) != 0) return kalvo::set_result_f32(ctx, full - floor);
    const float v = (read_f32(rdram, c + ch::drowning_meter) - read_f32(rdram, k_drown_base)) *
                    read_f32(rdram, k_drown_scale);
    kalvo::set_result_f32(ctx, v > read_f32(rdram, k_drown_limit) ? full - floor : full - v);
}

}  // namespace game
