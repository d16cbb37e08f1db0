// The small questions the game asks about an actor or a player's character: its
// effect timers (the word +0x338), its speed factor, a character's ammunition
// and its icon, whether its state blocks an action, and whether the multiplayer
// match is over. None of them keeps state; char_all_confirmed alone writes.
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kernel::arg;
using kernel::call;
namespace ch = character;
namespace cp = char_pool;

// Effect-flag bits of +0x338.
constexpr uint32_t k_timer0 = 1, k_timer1 = 2, k_clinger = 4;

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint32_t k_weapon_ammo_slot = 0x1C;  // s16 of the weapon record, -1 none
constexpr uint32_t k_ammo_icons = 0x800ACEB8;
constexpr uint32_t k_last_weapon = 8;

constexpr uint32_t k_speed_base = 0x800A8674, k_speed_scale = 0x800A8678;
constexpr uint32_t k_speed_base_free = 0x800A867C, k_speed_scale_free = 0x800A8680;
constexpr uint32_t k_speed_b_base = 0x800A8684;
constexpr uint32_t k_speed_b_base_free = 0x800A8688, k_speed_b_scale_free = 0x800A868C;
constexpr uint32_t k_scale_ratio = 0x800A873C;
constexpr uint32_t k_class_speed = 0x30;

constexpr uint32_t k_view_pages = 0x538;
constexpr int32_t k_blocking_anim = 9600;
constexpr int16_t k_wall_state = 14;
constexpr uint8_t k_dead_state = '/';
constexpr uint32_t k_behaviour_state = actor::behaviour + behaviour::state;  // +0x198

uint32_t effect_flags(uint8_t* rdram, uint32_t a) { return a == 0 ? 0 : read_u32(rdram, a + actor::timer_flags); }
void result(kalvo_context* ctx, bool v) { kalvo::set_result_u32(ctx, v ? 1 : 0); }

// The ammunition slot of weapon w, -1 for a weapon without one or past the table.
int32_t ammo_slot(uint8_t* rdram, uint32_t w) {
    if (w > k_last_weapon) return -1;
    return read_s16(rdram, read_u32(rdram, k_weapon_table + 4 * w) + k_weapon_ammo_slot);
}

// Current y scale over the saved one while the size-change timer runs, else the constant.
float scale_base(uint8_t* rdram, uint32_t a, uint32_t constant) {
    if ((read_u32(rdram, a + actor::timer_flags) & k_timer0) == 0) return read_f32(rdram, constant);
    return read_f32(rdram, a + actor::scale + 4) / read_f32(rdram, a + actor::normal_scale + 4);
}

int16_t state_of(uint8_t* rdram, uint32_t c) { return read_s16(rdram, c + ch::state); }
bool knocked_down(int16_t s) { return s >= 19 && s <= 21; }
bool blocked(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    return call(actor_timer1_armed, rdram, ctx, {c}) != 0 || read_s32(rdram, c + ch::anim_id) == k_blocking_anim ||
           state_of(rdram, c) == k_wall_state;
}

bool score_limit_reached(uint8_t* rdram, uint32_t h) {
    const uint32_t limit = read_u32(rdram, match::score_limit);
    if (limit == 0) return false;
    for (uint32_t c = read_u32(rdram, h + cp::used_head); c != 0; c = read_u32(rdram, c + ch::next))
        if (read_u8(rdram, read_u32(rdram, c + ch::setup_entry) + setup_entry::score) >= limit) return true;
    return false;
}
}  // namespace

// weapon_ammo_slot 0x00237430  a1=weapon number (a0 not read) -> v0=slot or -1
void weapon_ammo_slot(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, ammo_slot(rdram, arg(ctx, 1))); }

// player_weapon_ammo 0x00237464  a0=character a1=weapon number -> v0=count or -1
void player_weapon_ammo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const int32_t slot = ammo_slot(rdram, arg(ctx, 1));
    kalvo::set_result_s32(ctx, slot == -1 ? -1 : read_s16(rdram, c + ch::ammo + 2 * static_cast<uint32_t>(slot)));
}

// player_ammo_icon 0x002374AC  a0=character -> v0=image id or -1
// Weapon 0 without a slot still shows the first icon.
void player_ammo_icon(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, arg(ctx, 0) + ch::weapon)));
    const int32_t slot = ammo_slot(rdram, w);
    if (slot != -1) return kalvo::set_result_s32(ctx, read_s16(rdram, k_ammo_icons + 2 * static_cast<uint32_t>(slot)));
    kalvo::set_result_s32(ctx, w == 0 ? read_s16(rdram, k_ammo_icons) : -1);
}

// actor_speed_factor 0x00237514  a0=actor -> f0=speed factor
void actor_speed_factor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), cls = read_u32(rdram, a + actor::class_record);
    if (cls != 0) {
        const float base = scale_base(rdram, a, k_speed_base);
        return kalvo::set_result_f32(ctx, (base * read_f32(rdram, k_speed_scale)) * read_f32(rdram, cls + k_class_speed));
    }
    kalvo::set_result_f32(ctx, scale_base(rdram, a, k_speed_base_free) * read_f32(rdram, k_speed_scale_free));
}

// actor_speed_factor_b 0x002375BC  a0=actor -> f0=speed factor
void actor_speed_factor_b(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), cls = read_u32(rdram, a + actor::class_record);
    if (cls != 0)
        return kalvo::set_result_f32(ctx, scale_base(rdram, a, k_speed_b_base) * read_f32(rdram, cls + k_class_speed));
    kalvo::set_result_f32(ctx, scale_base(rdram, a, k_speed_b_base_free) * read_f32(rdram, k_speed_b_scale_free));
}

// actor_arm_random_timer0_safe 0x00237678  a0=actor or 0
void actor_arm_random_timer0_safe(uint8_t* rdram, kalvo_context* ctx) {
    if (arg(ctx, 0) != 0) actor_arm_random_timer0(rdram, ctx);
}

// actor_arm_random_timer1_safe 0x00237698  a0=actor or 0 a1=variant (handed on)
void actor_arm_random_timer1_safe(uint8_t* rdram, kalvo_context* ctx) {
    if (arg(ctx, 0) != 0) actor_arm_random_timer1(rdram, ctx);
}

// actor_has_clinger 0x002376B8  a0=actor or 0 -> v0=1 while a clinger holds it
void actor_has_clinger(uint8_t* rdram, kalvo_context* ctx) {
    result(ctx, (effect_flags(rdram, arg(ctx, 0)) & k_clinger) != 0);
}

// actor_timer0_armed 0x002376D4  a0=actor or 0 -> v0=1 while its size-change timer runs
void actor_timer0_armed(uint8_t* rdram, kalvo_context* ctx) {
    result(ctx, (effect_flags(rdram, arg(ctx, 0)) & k_timer0) != 0);
}

// actor_timer1_armed 0x002376EC  a0=actor or 0 -> v0=1 while its transformation runs
void actor_timer1_armed(uint8_t* rdram, kalvo_context* ctx) {
    result(ctx, (effect_flags(rdram, arg(ctx, 0)) & k_timer1) != 0);
}

// actor_timers_both_armed 0x00237708  a0=actor or 0 -> v0=1 while both run
void actor_timers_both_armed(uint8_t* rdram, kalvo_context* ctx) {
    result(ctx, (effect_flags(rdram, arg(ctx, 0)) & (k_timer0 | k_timer1)) == (k_timer0 | k_timer1));
}

// player_knocked_down 0x00237728  a0=character or 0 -> v0=1 in states 19 to 21
void player_knocked_down(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    result(ctx, c != 0 && knocked_down(state_of(rdram, c)));
}

// player_action_blocked 0x0023797C  a0=character or 0 -> v0=1 while transformed,
// in the blocking animation or on a wall
void player_action_blocked(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    result(ctx, c != 0 && blocked(rdram, ctx, c));
}

// player_action_free 0x002379E4  a0=character or 0 -> v0=the opposite, 1 for 0
void player_action_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    result(ctx, c == 0 || !blocked(rdram, ctx, c));
}

// player_state_busy 0x00237AAC  a0=character -> v0=1 in states 8 to 13 and 19 to 21
void player_state_busy(uint8_t* rdram, kalvo_context* ctx) {
    const int16_t s = state_of(rdram, arg(ctx, 0));
    result(ctx, (s >= 8 && s <= 13) || knocked_down(s));
}

// player_level_word_set 0x00237AE4  a0=character or 0 -> v0=1 while it has a companion
void player_level_word_set(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    result(ctx, c != 0 && read_u32(rdram, c + ch::companion) != 0);
}

// char_round_over 0x00237B10  a0=char_pool -> v0=1 once the multiplayer match is
// over: counted down, out of time, or a score limit reached
void char_round_over(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u8(rdram, match::multiplayer) == 0) return result(ctx, false);
    if (read_f32(rdram, match::countdown) != 0.0f) return result(ctx, true);
    if (read_f32(rdram, match::time_left) <= 0.0f && read_u32(rdram, match::time_limit_on) != 0)
        return result(ctx, true);
    result(ctx, score_limit_reached(rdram, arg(ctx, 0)));
}

// player_menu_open 0x00237C48  a0=character -> v0=1 while its view has a menu page open
void player_menu_open(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = read_u32(rdram, arg(ctx, 0) + ch::view);
    result(ctx, view != 0 && read_u32(rdram, view + k_view_pages) != 0);
}

// char_score_limit_reached 0x00237EF8  a0=char_pool -> v0=1 when a player's score
// reached the limit (none without a limit)
void char_score_limit_reached(uint8_t* rdram, kalvo_context* ctx) {
    result(ctx, score_limit_reached(rdram, arg(ctx, 0)));
}

// actor_is_live_target 0x00238D84  a0=actor -> v0=1 when it can still be aimed at
void actor_is_live_target(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0);
    const uint32_t cls = read_u32(rdram, a + actor::class_record);
    if ((read_u32(rdram, a + actor::timer_flags) & k_clinger) != 0 || cls == 0) return result(ctx, false);
    switch (read_s32(rdram, cls)) {
        case 1:
            return result(ctx, read_u8(rdram, a + k_behaviour_state) != k_dead_state);
        case 4:
        case 7:
        case 11:
            return result(ctx, read_s16(rdram, a + actor::behaviour + behaviour::health) != 0);
        default:
            return result(ctx, false);
    }
}

// actor_scale_ratio 0x0023901C  a0=actor -> f0=current over saved y scale while
// the size-change timer runs, else the constant
void actor_scale_ratio(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, scale_base(rdram, arg(ctx, 0), k_scale_ratio));
}

// char_all_confirmed 0x00239248  a0=char_pool -> v0=1 (and the match-ended word
// cleared) once every player in use confirmed the match's end
void char_all_confirmed(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    if (read_u32(rdram, match::ended) == 0) return result(ctx, false);
    uint32_t confirmed = 0;
    for (uint32_t c = read_u32(rdram, h + cp::used_head); c != 0; c = read_u32(rdram, c + ch::next))
        if (read_u8(rdram, read_u32(rdram, c + ch::setup_entry) + setup_entry::confirmed) == 1) ++confirmed;
    if (confirmed != read_u32(rdram, h + cp::used_count)) return result(ctx, false);
    kalvo::write_u32(rdram, match::ended, 0);
    result(ctx, true);
}

}  // namespace game
