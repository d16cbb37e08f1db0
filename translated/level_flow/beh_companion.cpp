// The character's companion: a small flyer (type 1200) that joins a character
// when it collects the companion item, circles it, bumps into actors of other
// parties in its name, wears itself out doing so and takes the character's
// damage first; the linked actors that drain their own health once their link
// is gone; and the message handler that takes a message's amount off health.
#include <bit>
#include <cmath>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

constexpr uint32_t companion_slot = 0x15AC;  // character word
constexpr uint32_t orbit_point = 0x1B8;      // actor: 3 x f32
constexpr uint32_t orbit_phase = 0x184;      // behaviour f32
constexpr uint32_t jitter_timer = 0x40;
constexpr uint16_t type_companion = 1200, type_immune = 7300;
constexpr uint32_t model_kind = 1, model_id = 700;
constexpr uint32_t touch_hook = 0x00289A74, message_nop = 0x0028A1E8;
constexpr uint32_t class_word_34 = 0x34;
constexpr uint16_t drain = 80, wear_per_touch = 5;
constexpr uint32_t hit_amount = 5, hit_reach = 0x41CCCCCC, hit_kind = 0x80000;
constexpr uint32_t dismiss_amount = 80;
constexpr uint32_t jitter_timer_word = 0x40, word_a8 = 0xA8;
constexpr uint32_t msg_amount = 0x04, msg_amount_low = 0x06;

const FlightRow k_orbit{0x800AA494, 0x800AA498, 0x800AA49C, 0x800AA4A0, 0x800AA498,
                        0x800AA49C, 0x800AA4A4, 0x800AA4A8, 0x800AA4AC, std::bit_cast<float>(0x3FA0D97Du)};

float f(uint8_t* rdram, uint32_t at) { return read_f32(rdram, at); }
}  // namespace

// beh_companion_spawn 0x00289720  a0=character -> v0=1 when a companion joined it
// A character has one companion: a filled slot, or a pool without a free actor,
// leaves everything as it was and answers 0.
void beh_companion_spawn(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t x = arg(ctx, 0);
    if (x == 0 || read_u32(rdram, x + companion_slot) != 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t w = world::record;
    const uint32_t idx = call(world_find_id, rdram, ctx, {w, type_companion});
    const uint32_t entry = call(world_find_block44_entry, rdram, ctx, {w, model_kind, model_id});
    const float px = f(rdram, x + actor::position) + draw(rdram, ctx, 0x800AA470, 0x800AA474);
    const float pz = f(rdram, x + actor::position + 8) + draw(rdram, ctx, 0x800AA470, 0x800AA474);
    const uint32_t py = read_u32(rdram, x + actor::position + 4);
    const uint32_t bx = std::bit_cast<uint32_t>(px), bz = std::bit_cast<uint32_t>(pz);
    const uint32_t tri = call(world_find_floor_tri, rdram, ctx, {w, bx, py, bz});
    const uint32_t scale = read_u32(rdram, 0x800AA478);
    constexpr uint32_t frame = 0x48;
    const uint32_t source = kalvo::open_frame(ctx, frame) + 0x40;
    const uint32_t added = call_stacked(
        actor_spawn_from_pool, rdram, ctx,
        {w + world::wr::actor_pool, idx, type_companion, entry, tri, bx, py, bz, read_u32(rdram, x + actor::heading),
         read_u32(rdram, x + actor::velocity), read_u32(rdram, x + actor::velocity + 4),
         read_u32(rdram, x + actor::velocity + 8), scale, scale, scale, source});
    kalvo::close_frame(ctx, frame);
    if (added == 0) return kalvo::set_result_u32(ctx, 0);
    const uint32_t nb = added + actor::behaviour;
    write_u32(rdram, nb + behaviour::after_move_hook, touch_hook);
    write_u32(rdram, nb + behaviour::message_hook, message_nop);
    write_u32(rdram, added + owner_character, x);
    const uint32_t cls = read_u32(rdram, added + actor::class_record);
    if (cls != 0) write_u32(rdram, cls + class_word_34, read_u32(rdram, 0x800AA47C));
    write_u32(rdram, x + companion_slot, added);
    kalvo::set_result_u32(ctx, 1);
}

// beh_linked_drain_think 0x002898FC  a0=actor a1=behaviour
// Without a live link the actor hurts itself by 80 a call, in its own name.
void beh_linked_drain_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    settle_tilt(rdram, ctx, b, 0x800AA480);
    const uint32_t linked = read_u32(rdram, b + link_word);
    if (linked == 0 || link_gone(rdram, linked)) {
        write_u32(rdram, b + hit_by, a);
        wear(rdram, ctx, a, b, drain);
    }
    if (!count_down(rdram, b + jitter_timer)) return;
    write_f32(rdram, b + jitter_timer, draw(rdram, ctx, 0x800AA484, 0x800AA488));
    write_f32(rdram, b + jitter + 4, draw(rdram, ctx, 0x800AA48C, 0x800AA490));
}

// beh_companion_touch 0x00289A74  after-move hook: a0=companion a1=behaviour
// An actor of another party that the move touched is hurt in the character's
// name, and the companion wears by 5; its slot is freed when that wears it out.
void beh_companion_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (kalvo::read_s16(rdram, b + behaviour::health) == 0) return;
    const uint32_t m = read_u32(rdram, query), o = read_u32(rdram, a + owner_character);
    if (m == 0 || m == o || read_u32(rdram, m + owner_character) == o ||
        kalvo::read_u8(rdram, m + actor::type) != actor::type_actor || type_code(rdram, a) == type_immune)
        return;
    const uint32_t ch = o == 0 ? 0 : read_u32(rdram, o + owner_character);
    const uint32_t k = ch == 0 ? 0 : read_u32(rdram, ch + companion_slot);
    if (k != 0) {
        const uint32_t kb = k + actor::behaviour;
        write_u32(rdram, kb + hit_by, m);
        if (wear(rdram, ctx, k, kb, wear_per_touch) == 0 && read_u32(rdram, kb + link_word) != 0) {
            write_u32(rdram, ch + companion_slot, 0);
            write_u32(rdram, kb + link_word, 0);
        }
    }
    if (o == 0) return;
    constexpr uint32_t frame = 0x18 + 0x18;
    const uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, o, hit_amount, hit_reach, hit_kind, 0});
    write_u32(rdram, m + actor::behaviour + hit_by, a);
    call(cue_voice_enemy_special, rdram, ctx, {o, type_companion});
    call(actor_deliver_message, rdram, ctx, {m, m + actor::behaviour, msg});
    kalvo::close_frame(ctx, frame);
}

// beh_companion_orbit_step 0x00289C54  a0=companion a1=behaviour a2=steer a3=relation
// Circles the character at a fixed radius; while the character is busy the
// companion holds at a height above it. A point that has strayed too far is
// pulled back to the character itself.
void beh_companion_orbit_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    flight_step(rdram, ctx, a, b, arg(ctx, 2), arg(ctx, 3), k_orbit);
    const uint32_t o = read_u32(rdram, a + owner_character);
    if (o == 0) return;
    const uint32_t ch = read_u32(rdram, o + owner_character);
    if (ch == 0) return;
    const float phase = f(rdram, b + orbit_phase), radius = f(rdram, 0x800AA4B0);
    const float cx = f(rdram, ch + actor::position), cy = f(rdram, ch + actor::position + 4),
                cz = f(rdram, ch + actor::position + 8);
    const float px = cx + sin_of(rdram, ctx, phase) * radius;
    float py = f(rdram, a + actor::position + 4);
    write_f32(rdram, a + orbit_point, px);
    if (call(player_state_busy, rdram, ctx, {ch}) != 0) {
        write_f32(rdram, a + actor::velocity + 4, 0.0f);
        call(actor_height, rdram, ctx, {ch});
        py = cy + ctx->f0.fl * f(rdram, 0x800AA4B4);
        write_f32(rdram, a + orbit_point + 4, py);
    }
    const float pz = cz + cos_of(rdram, ctx, phase) * radius;
    write_f32(rdram, a + orbit_point + 8, pz);
    write_f32(rdram, b + orbit_phase, phase + f(rdram, 0x800AA4B8) * f(rdram, frame_factor));
    write_u32(rdram, a + actor::floor_tri, read_u32(rdram, o + actor::floor_tri));
    const float dx = px - cx, dy = py - cy, dz = pz - cz;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > f(rdram, 0x800AA4BC))
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, a + orbit_point + i, read_u32(rdram, ch + actor::position + i));
}

// beh_companion_dismiss 0x00289F40  a0=character
// A character put at a start point loses its companion: the companion takes a
// hit of 80 in its own name and the slot and link are cleared, whatever health
// it had left.
void beh_companion_dismiss(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t x = arg(ctx, 0);
    const uint32_t k = x == 0 ? 0 : read_u32(rdram, x + companion_slot);
    if (k == 0) return;
    const uint32_t kb = k + actor::behaviour;
    constexpr uint32_t frame = 0x18 + 0x18;
    const uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, k, dismiss_amount, 0, hit_kind, 0});
    write_u32(rdram, kb + hit_by, k);
    call(beh_take_damage_msg, rdram, ctx, {k, kb, msg});
    kalvo::close_frame(ctx, frame);
    write_u32(rdram, x + companion_slot, 0);
    write_u32(rdram, kb + link_word, 0);
}

// beh_companion_absorb_damage 0x0028A010  a0=character a1=damage source or 0
// a2=damage -> v0=the damage left for the character
// The companion takes the hit first; only what exceeds its health goes through,
// and a linked companion worn out by it leaves the character's slot.
void beh_companion_absorb_damage(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t x = arg(ctx, 0), source = arg(ctx, 1);
    const int32_t amount = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t k = x == 0 || amount <= 0 ? 0 : read_u32(rdram, x + companion_slot);
    if (k == 0) return kalvo::set_result_u32(ctx, static_cast<uint32_t>(amount));
    const uint32_t kb = k + actor::behaviour;
    const uint16_t before = kalvo::read_u16(rdram, kb + behaviour::health);
    constexpr uint32_t frame = 0x18 + 0x18;
    const uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, k, static_cast<uint32_t>(amount), 0, hit_kind, 0});
    write_u32(rdram, kb + hit_by, source != 0 ? source : k);
    call(beh_take_damage_msg, rdram, ctx, {k, kb, msg});
    kalvo::close_frame(ctx, frame);
    if (kalvo::read_u16(rdram, kb + behaviour::health) != 0) return kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, kb + link_word) != 0) {
        write_u32(rdram, x + companion_slot, 0);
        write_u32(rdram, kb + link_word, 0);
    }
    kalvo::set_result_u32(ctx, static_cast<uint32_t>(amount - before));
}

// beh_jitter_init 0x0028A144  a0=actor a1=behaviour
void beh_jitter_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, b + jitter + 4 * i, draw(rdram, ctx, 0x800AA4C0, 0x800AA4C4));
    write_f32(rdram, b + jitter_timer_word, 0.0f);
    write_f32(rdram, b + word_a8, draw(rdram, ctx, 0x800AA4C8, 0x800AA4CC));
    write_f32(rdram, b + behaviour::turn_rate, draw(rdram, ctx, 0x800AA4D0, 0x800AA4D4));
}

// beh_companion_msg_nop 0x0028A1E8  a0=companion a1=behaviour a2=message: the
// companion ignores messages; its damage comes through its character
void beh_companion_msg_nop(uint8_t*, kalvo_context*) {}

// beh_take_damage_msg 0x0028A1F0  a0=actor a1=behaviour a2=message
// The whole amount decides whether health runs out; only its low half-word is
// taken off otherwise. State 40 follows once, when a live actor reaches 0.
void beh_take_damage_msg(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), m = arg(ctx, 2);
    const uint16_t h = kalvo::read_u16(rdram, b + behaviour::health);
    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(h) - read_u32(rdram, m + msg_amount));
    const uint16_t now = left >= 0 ? static_cast<uint16_t>(h - kalvo::read_u16(rdram, m + msg_amount_low)) : 0;
    kalvo::write_u16(rdram, b + behaviour::health, now);
    if (now == 0 && h != 0) set_state(rdram, ctx, a, b, state_fallen);
}

// beh_companion_think 0x0028A270  a0=companion a1=behaviour
void beh_companion_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    constexpr uint32_t frame = 0x18 + steer_size + relation_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18, relation = steer + steer_size;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
    call(beh_companion_orbit_step, rdram, ctx, {a, b, steer, relation});
    if (read_u32(rdram, steer + steer_target_word) != 0 || read_u32(rdram, steer + steer_actor) != 0) {
        const int32_t action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, steer}));
        if (action != 0) set_state(rdram, ctx, a, b, action, true);
    }
    kalvo::close_frame(ctx, frame);
}

}  // namespace game
