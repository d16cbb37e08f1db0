// Items a character collects by touching them: weapons, ammunition, health,
// power-ups and the playable characters' tokens. Five item tables in the game's
// data give each item type a row with its feedback and handler; the first table
// whose handler takes the item ends the search. Handlers change the character's
// weapons, ammunition, health, armour, player slots and power-up timers and give
// feedback (a screen flash, a screen effect, a voice reaction); the power-up
// timers run down every frame, pulsing the body while the protection lasts and
// cycling the effect colour.
#include <bit>

#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;
namespace pu = power_up;

constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_refusal_text = 0x800BE190;
constexpr uint32_t k_refusal_id = 39030;
constexpr uint32_t k_refusal_weapon = 0x800A9CC8, k_refusal_ammo = 0x800A9CCC, k_refusal_plain = 0x800A9D58;
constexpr uint32_t k_mode_frame_counter = 0x800AB690;
constexpr int32_t k_first_type = 101, k_last_type = 104;
constexpr int32_t k_no_slot = -1;
constexpr int16_t k_full_armour = 100, k_armour_step = 25, k_armour_top_up = 76;

// The protection's pulse and the colour cycle (game data).
constexpr uint32_t k_protection_time = 0x800A9CE8, k_speed_time = 0x800A9CEC, k_third_time = 0x800A9CF0,
                   k_fourth_time = 0x800A9CF4;
constexpr uint32_t k_pulse_angle = 0x800A9CF8, k_pulse_depth = 0x800A9CFC, k_pulse_base = 0x800A9D00,
                   k_pulse_rate = 0x800A9D04, k_settled = 0x800A9D08;
constexpr float k_ease = 0.3f;
constexpr uint32_t k_cycle_a = 0x800A9D18, k_cycle_b = 0x800A9D1C, k_one = 0x800A9D20, k_alpha_scale = 0x800A9D50;
constexpr uint32_t k_channel[3][2] = {{0x800A9D24, 0x800A9D28}, {0x800A9D34, 0x800A9D38}, {0x800A9D44, 0x800A9D48}};

struct Colour {
    uint8_t r, g, b, a;
};

uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }
bool multiplayer(uint8_t* rdram) { return read_u8(rdram, match::multiplayer) != 0; }
uint32_t row_of(const item_table::Table& t, uint32_t i) { return t.address + t.row_size * i; }
uint32_t handler_of(uint8_t* rdram, const item_table::Table& t, uint32_t row) { return read_u32(rdram, row + t.row_size - 4); }
int32_t key_of(uint8_t* rdram, uint32_t row) { return read_s16(rdram, row + item_table::key); }

float sine(uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    sinf(rdram, ctx);
    return ctx->f0.fl;
}
float cosine(uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    cosf(rdram, ctx);
    return ctx->f0.fl;
}

// The flash, the row's screen effect and the voice reaction of a taken item. A
// character without a camera view gets the voice alone: the flash and the
// effect belong to a view.
void feedback(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t descriptor, uint32_t voice) {
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view != 0) {
        call_stacked(cam_screen_flash, rdram, ctx, {view, 192, 50, 50, 255, 0, 0, 2});
        if (descriptor != 0) call(hud_msg_post, rdram, ctx, {k_camera_manager, view, descriptor});
    }
    if (voice != 0) call(cue_voice_item, rdram, ctx, {c, c, voice});
}
void row_feedback(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t row) {
    feedback(rdram, ctx, c, read_u32(rdram, row + item_table::descriptor), U32(read_s16(rdram, row + item_table::voice)));
}

void refuse(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t hold) {
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0) return;
    call_stacked(hud_msg_post_keyed, rdram, ctx,
                 {k_camera_manager, view, k_refusal_text, k_refusal_id, read_u32(rdram, hold)});
}

// Ammunition for slot n: the first weapon whose record uses the slot sets the
// maximum; below it the amount is added up to the maximum. A slot outside the
// character's nine, or one no weapon uses, takes nothing.
bool add_ammo(uint8_t* rdram, uint32_t c, int32_t n, int32_t amount) {
    if (n < 0 || n >= static_cast<int32_t>(ch::weapon_count)) return false;
    for (uint32_t k = 0; k < ch::weapon_count; ++k) {
        const uint32_t w = read_u32(rdram, item_table::weapon_records + 4 * k);
        if (w == 0 || read_s16(rdram, w + item_table::record_slot) != n) continue;
        const int32_t max = read_s16(rdram, w + item_table::record_max_ammo);
        const uint32_t at = c + ch::ammo + 2 * static_cast<uint32_t>(n);
        const int32_t have = read_s16(rdram, at);
        if (have >= max) return false;
        write_u16(rdram, at, static_cast<uint16_t>(have + amount > max ? max : have + amount));
        return true;
    }
    return false;
}

// The first character of the pool's used list with a camera view: the human
// player's. The walk reads no more records than the pool holds.
uint32_t human_character(uint8_t* rdram) {
    const uint32_t count = read_u32(rdram, char_pool::header + char_pool::count);
    uint32_t c = read_u32(rdram, char_pool::header + char_pool::used_head);
    for (uint32_t n = 0; c != 0 && n < count; ++n, c = read_u32(rdram, c + ch::next))
        if (read_u32(rdram, c + ch::view) != 0) return c;
    return 0;
}

// Single player: a weapon key not yet in a player slot is offered to the slots
// of the four types in turn, from the human character's own. Returns false when
// the weapon is not to be given; `refused` says whether to show the message.
bool offer_to_slots(uint8_t* rdram, kalvo_context* ctx, uint32_t c, int32_t key, int16_t weapon, bool& refused) {
    refused = false;
    if (static_cast<int32_t>(call(slot_find_by_id, rdram, ctx, {U32(key)})) != k_no_slot) return true;
    const uint32_t human = human_character(rdram);
    if (human == 0) {
        refused = true;
        return false;
    }
    const int32_t start = read_s32(rdram, human + ch::type_word);
    if (start < k_first_type || start > k_last_type) return false;
    int32_t type = start;
    do {
        const uint32_t slot = call(slot_find_by_key, rdram, ctx, {U32(type)});
        if (call(slot_assign_id, rdram, ctx, {slot, U32(key)}) != 0) {
            if (weapon > read_s16(rdram, c + ch::weapon)) {
                if (type != start) {
                    call(cue_voice_event_66_137, rdram, ctx, {U32(type), 0});
                    write_u32(rdram, human + ch::type_word, U32(type));
                }
                write_u16(rdram, c + ch::id, static_cast<uint16_t>(slot));
            }
            return true;
        }
        type = type == k_last_type ? k_first_type : type + 1;
    } while (type != start);
    refused = true;
    return false;
}

uint32_t give_weapon(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t row) {
    const int32_t key = key_of(rdram, row);
    const int16_t weapon = read_s16(rdram, row + item_table::weapon_number);
    if (!multiplayer(rdram)) {
        bool refused = false;
        if (!offer_to_slots(rdram, ctx, c, key, weapon, refused)) {
            if (refused) refuse(rdram, ctx, c, k_refusal_weapon);
            return 0;
        }
    }
    // A weapon number outside the nine owns nothing.
    if (weapon >= 0 && weapon < static_cast<int16_t>(ch::weapon_count)) write_u8(rdram, c + ch::owned + U32(weapon), 1);
    uint32_t descriptor = read_u32(rdram, row + item_table::descriptor);
    if (weapon > read_s16(rdram, c + ch::weapon)) {
        write_u16(rdram, c + pu::weapon_request, static_cast<uint16_t>(weapon));
        descriptor = 0;
    }
    const int32_t slot = read_s16(rdram, row + item_table::weapon_slot);
    const int32_t amount = read_s16(rdram, row + item_table::weapon_amount);
    if (slot == 1 || slot == 4) return add_ammo(rdram, c, slot, amount) ? 1 : 0;
    feedback(rdram, ctx, c, descriptor, U32(read_s16(rdram, row + item_table::voice)));
    add_ammo(rdram, c, slot, amount);
    return 1;
}

// Ammunition slots 1 and 4 come with a weapon: weapons row 1 or 4.
uint32_t weapon_row_for(int32_t slot) { return row_of(item_table::weapons, U32(slot)); }
bool key_in_slot(uint8_t* rdram, kalvo_context* ctx, uint32_t weapon_row) {
    return static_cast<int32_t>(call(slot_find_by_id, rdram, ctx, {U32(key_of(rdram, weapon_row))})) != k_no_slot;
}
bool slot_open(uint8_t* rdram, kalvo_context* ctx) {
    return static_cast<int32_t>(call(slot_find_open, rdram, ctx, {})) != k_no_slot;
}

void extend_timer(uint8_t* rdram, uint32_t timer, uint32_t time) {
    write_f32(rdram, timer, read_f32(rdram, timer) + read_f32(rdram, time));
}

// The power-up of key k; false when refused. `colour` is set for the keys that
// bring a colour of their own.
bool start_power_up(uint8_t* rdram, kalvo_context* ctx, uint32_t c, int32_t k, Colour& colour, bool& coloured) {
    coloured = true;
    switch (k) {
    case 5100:
        extend_timer(rdram, c + pu::protection, k_protection_time);
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, c + pu::base_scale + i, read_u32(rdram, c + actor::scale + i));
        write_f32(rdram, c + pu::phase, 0.0f);
        colour = {200, 0, 200, 40};
        return true;
    case 5101:
        extend_timer(rdram, c + pu::speed, k_speed_time);
        colour = {100, 0, 200, 40};
        return true;
    case 5102: {
        const int16_t armour = read_s16(rdram, c + ch::armour);
        if (armour >= k_full_armour) return false;
        write_u16(rdram, c + ch::armour,
                  static_cast<uint16_t>(armour < k_armour_top_up ? armour + k_armour_step : k_full_armour));
        colour = {200, 200, 100, 40};
        return true;
    }
    case 5103:
        extend_timer(rdram, c + pu::third, k_third_time);
        colour = {200, 50, 255, 40};
        return true;
    case 5104:
        extend_timer(rdram, c + pu::fourth, k_fourth_time);
        colour = {100, 200, 200, 40};
        return true;
    case 5105:
        coloured = false;
        return call(beh_companion_spawn, rdram, ctx, {c}) != 0;
    default:
        coloured = false;
        return true;
    }
}

// A timer of the power-ups run down by the frame time; true while it runs.
bool run_timer(uint8_t* rdram, uint32_t at) {
    const float t = read_f32(rdram, at);
    if (t == 0.0f) return false;
    const float left = t - read_f32(rdram, math_data::frame_time_factor);
    write_f32(rdram, at, left > 0.0f ? left : 0.0f);
    return left > 0.0f;
}

// The protection's frame: the body pulses about the base scale while it runs;
// once over, the body eases back to the base, and the timer ends exactly when
// the body has settled.
void run_protection(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    float t = read_f32(rdram, c + pu::protection);
    if (t == 0.0f) return;
    const float dt = read_f32(rdram, math_data::frame_time_factor);
    t = t - dt;
    write_f32(rdram, c + pu::protection, t);
    if (t > 0.0f) {
        const float phase = read_f32(rdram, c + pu::phase);
        const float k = sine(rdram, ctx, phase * read_f32(rdram, k_pulse_angle)) * read_f32(rdram, k_pulse_depth) +
                        read_f32(rdram, k_pulse_base);
        for (uint32_t i = 0; i < 12; i += 4)
            write_f32(rdram, c + actor::scale + i, read_f32(rdram, c + pu::base_scale + i) * k);
        write_f32(rdram, c + pu::phase, phase + dt * read_f32(rdram, k_pulse_rate));
        write_u32(rdram, c + pu::running, 1);
        return;
    }
    call(vec3_lerp_to, rdram, ctx, {c + actor::scale, fbits(k_ease), c + actor::scale, c + pu::base_scale});
    float d2 = 0.0f;
    for (uint32_t i = 0; i < 12; i += 4) {
        const float d = read_f32(rdram, c + actor::scale + i) - read_f32(rdram, c + pu::base_scale + i);
        d2 = d2 + d * d;
    }
    if (d2 < read_f32(rdram, k_settled)) {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, c + actor::scale + i, read_u32(rdram, c + pu::base_scale + i));
        write_f32(rdram, c + pu::protection, 0.0f);
    }
}

// The effect colour between the last power-up's full and half colour, by the
// mode's frame counter. Values no byte holds give the checked conversion's word
// cut to its low byte.
void cycle_colour(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    const float x = static_cast<float>(read_u32(rdram, k_mode_frame_counter));
    const float one = read_f32(rdram, k_one);
    const float w = sine(rdram, ctx, read_f32(rdram, k_cycle_b) * read_f32(rdram, k_cycle_a) * x) + one;
    for (uint32_t i = 0; i < 3; ++i) {
        const float full = static_cast<float>(read_u8(rdram, c + pu::full_colour + i));
        const float half = static_cast<float>(read_u8(rdram, c + pu::half_colour + i));
        const float mix = cosine(rdram, ctx, read_f32(rdram, k_channel[i][0]) * (one - w)) + one;
        const float value = full + mix * read_f32(rdram, k_channel[i][1]) * (half - full);
        write_u8(rdram, c + pu::shown_colour + i, static_cast<uint8_t>(world::to_unsigned(value)));
    }
    write_u8(rdram, c + pu::shown_colour + 3, static_cast<uint8_t>(world::to_unsigned(w * read_f32(rdram, k_alpha_scale))));
}
}  // namespace

// item_apply_by_type 0x00275418  a0=character a1=touched record a2=type code -> v0=the
// taking handler's answer, or 0 when no table's handler took the item
void item_apply_by_type(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4);
    const int32_t type = static_cast<int32_t>(U32(ctx->r6));
    for (const item_table::Table& t : {item_table::weapons, item_table::ammunition, item_table::health, item_table::power_ups, item_table::characters}) {
        for (uint32_t i = 0; i < t.rows; ++i) {
            const uint32_t row = row_of(t, i);
            if (key_of(rdram, row) != type) continue;
            const uint32_t handler = handler_of(rdram, t, row);
            const uint32_t taken = handler == 0 ? 0 : call(kalvo::get_function(handler), rdram, ctx, {c, row});
            if (taken != 0) return kalvo::set_result_u32(ctx, taken);
            break;
        }
    }
    kalvo::set_result_u32(ctx, 0);
}

// item_give_weapon 0x002755AC  a0=character a1=weapons row -> v0=1 when taken
void item_give_weapon(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, give_weapon(rdram, ctx, U32(ctx->r4), U32(ctx->r5)));
}

// item_give_ammo 0x00275900  a0=character a1=ammunition row -> v0=1 when taken.
// Ammunition that comes with a weapon gives the weapon first, if a player slot
// can hold it, but only the row's own amount counts.
void item_give_ammo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), row = U32(ctx->r5);
    const int32_t slot = read_s16(rdram, row + item_table::ammo_slot);
    if (slot == -1) return kalvo::set_result_u32(ctx, 0);
    if (slot == 1 || slot == 4) {
        const uint32_t at = c + ch::ammo + 2 * U32(slot);
        const uint16_t remembered = read_u16(rdram, at);
        const uint32_t weapon_row = weapon_row_for(slot);
        const bool mp = multiplayer(rdram);
        if (mp || !key_in_slot(rdram, ctx, weapon_row)) {
            if ((!mp && !slot_open(rdram, ctx)) || give_weapon(rdram, ctx, c, weapon_row) == 0) {
                refuse(rdram, ctx, c, k_refusal_ammo);
                return kalvo::set_result_u32(ctx, 0);
            }
            write_u16(rdram, at, remembered);
        }
    }
    if (!add_ammo(rdram, c, slot, read_s16(rdram, row + item_table::ammo_amount))) return kalvo::set_result_u32(ctx, 0);
    row_feedback(rdram, ctx, c, row);
    kalvo::set_result_u32(ctx, 1);
}

// item_give_powerup 0x00275B48  a0=character a1=power-ups row -> v0=1 when taken.
// Keys without a colour of their own (5105 and unknown keys) keep the last
// power-up's colour rather than packing one that was never set.
void item_give_powerup(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), row = U32(ctx->r5);
    Colour colour{};
    bool coloured = false;
    if (!start_power_up(rdram, ctx, c, key_of(rdram, row), colour, coloured)) return kalvo::set_result_u32(ctx, 0);
    if (coloured) {
        const uint8_t full[4] = {colour.r, colour.g, colour.b, colour.a};
        const uint8_t half[4] = {static_cast<uint8_t>(colour.r / 2), static_cast<uint8_t>(colour.g / 2),
                                 static_cast<uint8_t>(colour.b / 2), colour.a};
        for (uint32_t i = 0; i < 4; ++i) {
            write_u8(rdram, c + pu::full_colour + i, full[i]);
            write_u8(rdram, c + pu::half_colour + i, half[i]);
        }
    }
    write_u8(rdram, c + pu::started, 0);
    row_feedback(rdram, ctx, c, row);
    kalvo::set_result_u32(ctx, 1);
}

// player_effects_update 0x00275D94  a0=character: the power-up timers' frame
void player_effects_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4);
    write_u32(rdram, c + pu::running, 0);
    run_protection(rdram, ctx, c);
    for (uint32_t timer : {pu::speed, pu::third, pu::fourth})
        if (run_timer(rdram, c + timer)) write_u32(rdram, c + pu::running, 1);
    if (read_u32(rdram, c + pu::running) == 1) cycle_colour(rdram, ctx, c);
}

// item_is_player_actor 0x00276220  a1=record -> v0=1 for an actor of a character
void item_is_player_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r5);
    const bool of_character =
        read_u8(rdram, r + actor::type) == actor::type_actor && (read_u32(rdram, r + actor::flags) & actor::of_character) != 0;
    kalvo::set_result_u32(ctx, of_character ? 1 : 0);
}

// player_touch_level_item 0x00276248  a0=character a1=level item record -> v0=the
// handler's answer. A pooled effect record counts only while it is in use; a
// taken item is released to its pool, or else marked in the world's bits with
// its triggers fired.
void player_touch_level_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), r = U32(ctx->r5);
    const bool pooled = (read_u16(rdram, r + item_table::record_flags) & item_table::pooled_effect) != 0;
    if (pooled && (read_u32(rdram, r + item_table::pool_flags) & 0x1) == 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t type = call(actor_type_code, rdram, ctx, {r});
    const uint32_t taken = call(item_apply_by_type, rdram, ctx, {c, r, type});
    if (taken != 0) {
        write_u16(rdram, r + item_table::record_flags, static_cast<uint16_t>(read_u16(rdram, r + item_table::record_flags) | item_table::taken));
        if (pooled) {
            call(fx_release_record, rdram, ctx, {r});
        } else {
            call(world_bit_set_by_id, rdram, ctx, {world::record, r, 1});
            call(trig_fire_by_id, rdram, ctx, {r + item_table::trigger_id, 0x400, c});
        }
    }
    kalvo::set_result_u32(ctx, taken);
}

// item_add_ammo 0x002762F8  a0=character a1=ammunition slot a2=amount -> v0=1 when added
void item_add_ammo(uint8_t* rdram, kalvo_context* ctx) {
    const bool added = add_ammo(rdram, U32(ctx->r4), static_cast<int32_t>(U32(ctx->r5)), static_cast<int32_t>(U32(ctx->r6)));
    kalvo::set_result_u32(ctx, added ? 1 : 0);
}

// item_handler_none 0x0027637C -> v0=0: takes nothing
void item_handler_none(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// item_give_health 0x00276384  a0=character a1=health row -> v0=1 when taken: the
// amount up to the row's limit, refused at or above it
void item_give_health(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), row = U32(ctx->r5);
    const int32_t health = read_s16(rdram, c + ch::health);
    const int32_t limit = read_s32(rdram, row + item_table::health_limit);
    if (health >= limit) return kalvo::set_result_u32(ctx, 0);
    const int32_t raised = health + read_u16(rdram, row + item_table::health_amount);
    write_u16(rdram, c + ch::health, static_cast<uint16_t>(raised > limit ? limit : raised));
    row_feedback(rdram, ctx, c, row);
    kalvo::set_result_u32(ctx, 1);
}

// item_activate_slot 0x00276468  a0=character a1=characters row -> v0=1 when the
// token made its character's player slot active (single player only)
void item_activate_slot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), row = U32(ctx->r5);
    if (multiplayer(rdram)) return kalvo::set_result_u32(ctx, 0);
    const int32_t key = key_of(rdram, row);
    int32_t slot = k_no_slot;
    switch (key) {
    case 101: slot = 1; break;
    case 102: slot = 2; break;
    case 103: slot = 0; break;
    case 104: slot = 3; break;
    default: return kalvo::set_result_u32(ctx, 0);
    }
    if (call(slot_set_active, rdram, ctx, {U32(slot), 1}) == 0) return kalvo::set_result_u32(ctx, 0);
    row_feedback(rdram, ctx, c, row);
    call(cue_voice_event_66_137, rdram, ctx, {U32(key), 1});
    kalvo::set_result_u32(ctx, 1);
}

// item_pickup_feedback 0x00276590  a0=character a1=screen-effect descriptor (0 none)
// a2=voice item event (0 none)
void item_pickup_feedback(uint8_t* rdram, kalvo_context* ctx) {
    feedback(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6));
}

// item_refuse_message 0x00276624  a0=character
void item_refuse_message(uint8_t* rdram, kalvo_context* ctx) { refuse(rdram, ctx, U32(ctx->r4), k_refusal_plain); }

// item_weapon_for_ammo 0x00276664  a0=character a1=ammunition row -> v0=1 when the
// weapon that comes with the ammunition is held or given
void item_weapon_for_ammo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = U32(ctx->r4), row = U32(ctx->r5);
    const int32_t slot = read_s16(rdram, row + item_table::ammo_slot);
    if (slot != 1 && slot != 4) return kalvo::set_result_u32(ctx, 0);
    const uint32_t weapon_row = weapon_row_for(slot);
    if (!multiplayer(rdram)) {
        if (key_in_slot(rdram, ctx, weapon_row)) return kalvo::set_result_u32(ctx, 1);
        if (!slot_open(rdram, ctx)) return kalvo::set_result_u32(ctx, 0);
    }
    kalvo::set_result_u32(ctx, give_weapon(rdram, ctx, c, weapon_row));
}

}  // namespace game
