// The services the armed AI kinds (classes 1 and 12) share: the weighted choice
// of the next attack or evasive action, the random side step, the alert level,
// the movement modes and their behaviour-set slots, the skill byte, the rates by
// type, and the report of a death to the actor that spawned it.
#include <bit>

#include "actors/actors.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_f32;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace gl = goal;

// Game data: the half-widths of the bands of actions 16 and 17, the least
// distance of action 18 for type 1009, the side step's chance coefficients, the
// three alert tiers, the rates by type and the skill scale.
constexpr uint32_t k_band_16 = 0x800A8AFC, k_band_17 = 0x800A8B00, k_min_18_type_1009 = 0x800A8B04;
constexpr uint32_t k_side_c1 = 0x800A8B08, k_side_c2 = 0x800A8B0C, k_side_c3 = 0x800A8B10;
constexpr uint32_t k_alert_tier[3] = {0x800A8BCC, 0x800A8BD0, 0x800A8BD4};
constexpr uint32_t k_rate = 0x800A8BDC, k_rate_1009 = 0x800A8BE0;
constexpr uint32_t k_turn_rate = 0x800A8BE4, k_turn_rate_1009 = 0x800A8BE8, k_turn_after_idle = 0x800A8BEC;
constexpr uint32_t k_skill_scale = 0x800A8BF8;
// The last disturbance point, which an actor turns toward once alerted.
constexpr uint32_t disturbance_point = 0x800AF38C;

// class_record fields of classes 1 and 12.
constexpr uint32_t k_class_depth = 0x28;
constexpr uint32_t k_reach_15 = 0x40, k_centre_16 = 0x44, k_centre_17 = 0x48, k_reach_19 = 0x4C, k_reach_18 = 0x50;
constexpr uint32_t k_mask_side_step = 0x5C, k_mask_15 = 0x5E, k_mask_16 = 0x60, k_mask_17 = 0x62, k_mask_19 = 0x64,
                   k_mask_18 = 0x66, k_mask_special = 0x68;

constexpr uint16_t k_type_1009 = 1009;
constexpr int32_t k_class_fighter = 1, k_class_boss = 12, k_class_objective = 13, k_class_spawner = 3;
// The side step's angle limit, 15 degrees.
constexpr float k_side_step_angle = 0.2617994f;
constexpr int32_t k_state_step_left = 9, k_state_step_right = 10;
constexpr uint32_t k_event_spawner_done = 0x400000;
constexpr uint32_t k_weight = 100;

// The bits of a mode mask word that belong to movement mode m; 0 for a mode
// outside 0..2, which enables nothing.
uint32_t mode_bits(int32_t mode) {
    switch (mode) {
        case 0: return 0x1F;
        case 1: return 0x3E0;
        case 2: return 0x7C00;
        default: return 0;
    }
}

// The class id of a record's class, -1 for a record without one.
int32_t class_of(uint8_t* rdram, uint32_t record) {
    const uint32_t c = read_u32(rdram, record + ac::class_record);
    return c == 0 ? -1 : read_s32(rdram, c + class_rec::id);
}
}  // namespace

// actor_pick_weighted_action 0x0024501C  a0=actor a1=behaviour a2=goal record
// -> v0=the action state code 15 to 19, or 0
// Only classes 1 and 12 carry the action fields: any other class, or an actor
// without a class record, gets 0 and leaves the list alone.
void actor_pick_weighted_action(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r6);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    const int32_t id = c == 0 ? -1 : read_s32(rdram, c + class_rec::id);
    if (id != k_class_fighter && id != k_class_boss) return set_result_u32(ctx, 0);
    const int32_t route_kind = read_s32(rdram, g + gl::route + gl::kind);
    if (route_kind == gl::class5) return set_result_u32(ctx, 0);

    const uint32_t target = read_u32(rdram, g + gl::target + gl::actor);
    const uint32_t route_actor = read_u32(rdram, g + gl::route + gl::actor);
    uint32_t mask = 0;
    if (target != 0 && read_s32(rdram, g + gl::target + gl::kind) == gl::other &&
        class_of(rdram, target) != k_class_objective)
        mask = mode_bits(read_s8(rdram, b + bh::movement_mode));
    auto enabled = [&](uint32_t field) { return (read_u16(rdram, c + field) & mask) != 0; };

    constexpr uint32_t frame = 0x18 + wrand_list::size;
    const uint32_t list = kalvo::open_frame(ctx, frame) + 0x18;
    call(wrand_clear, rdram, ctx, {list});
    auto add = [&](uint32_t action) { call(wrand_add, rdram, ctx, {list, action, k_weight}); };

    const float target_distance = read_f32(rdram, g + gl::target + gl::distance);
    const float route_distance = read_f32(rdram, g + gl::route + gl::distance);
    if (route_kind != gl::cover) {
        const float reach = read_f32(rdram, c + k_reach_15);
        if (enabled(k_mask_15) && ((route_actor != 0 && reach >= route_distance) ||
                                   (id == k_class_boss && target != 0 && reach >= target_distance)))
            add(15);
        auto in_band = [&](uint32_t centre, uint32_t half) {
            const float m = read_f32(rdram, c + centre), t = read_f32(rdram, half);
            return route_actor != 0 && m - t <= route_distance && route_distance <= m + t;
        };
        if (enabled(k_mask_16) && in_band(k_centre_16, k_band_16)) add(16);
        if (enabled(k_mask_17) && in_band(k_centre_17, k_band_17)) add(17);
    }
    const bool cooled = read_f32(rdram, b + bh::close_cooldown) <= 0.0f;
    if (enabled(k_mask_19) && cooled && read_f32(rdram, c + k_reach_19) >= target_distance) add(19);
    if (enabled(k_mask_18) && cooled && read_f32(rdram, c + k_reach_18) >= target_distance &&
        target_distance > read_f32(rdram, c + k_class_depth) &&
        (read_u16(rdram, a + ac::type_code) != k_type_1009 || target_distance > read_f32(rdram, k_min_18_type_1009)))
        add(18);

    int32_t chosen = 0;
    if (kalvo::read_s16(rdram, list + wrand_list::count) > 0)
        chosen = static_cast<int16_t>(call(wrand_pick, rdram, ctx, {list}));
    kalvo::close_frame(ctx, frame);
    set_result_s32(ctx, chosen);
}

// actor_random_side_step 0x002453A4  a0=actor a1=behaviour
// The chance per 10000 grows with the square of the skill; a draw is made
// whenever the mode allows a side step, even when the chance is 0 or less.
void actor_random_side_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    if (c == 0) return;
    if ((read_u16(rdram, c + k_mask_side_step) & mode_bits(read_s8(rdram, b + bh::movement_mode))) == 0) return;
    const float s = read_f32(rdram, k_side_c1) * static_cast<float>(read_u8(rdram, b + bh::skill));
    const int32_t chance = TRUNC_W_S(read_f32(rdram, k_side_c3) + read_f32(rdram, k_side_c2) * (s * s));
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {})) % 10000;
    if (r >= chance) return;
    const uint32_t target = read_u32(rdram, b + bh::target);
    const int32_t side = static_cast<int32_t>(
        call(actor_threat_side, rdram, ctx, {a, b, target, std::bit_cast<uint32_t>(k_side_step_angle)}));
    if (side == 1) call(actor_set_state, rdram, ctx, {a, b, k_state_step_right});
    else if (side == -1) call(actor_set_state, rdram, ctx, {a, b, k_state_step_left});
}

// actor_raise_alert_to_tier 0x00246878  a1=behaviour a2=point (three floats) a3=tier 1 to 3
void actor_raise_alert_to_tier(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5), point = U32(ctx->r6);
    const int32_t tier = static_cast<int32_t>(U32(ctx->r7));
    if (tier < 1 || tier > 3) return;
    const float level = read_f32(rdram, k_alert_tier[tier - 1]);
    float alert = read_f32(rdram, b + bh::alert);
    if (!(level > alert)) return;
    alert = alert + level;
    if (alert > level) alert = level;
    write_f32(rdram, b + bh::alert, alert);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, disturbance_point + i, read_u32(rdram, point + i));
}

// actor_move_mode_byte 0x00246774  a1=behaviour -> v0=the movement mode
void actor_move_mode_byte(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, read_s8(rdram, U32(ctx->r5) + bh::movement_mode));
}

// actor_set_move_mode 0x00246780  a1=behaviour a2=mode
void actor_set_move_mode(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, U32(ctx->r5) + bh::movement_mode, static_cast<uint8_t>(U32(ctx->r6)));
}

// func_00246788 0x00246788  a1=behaviour a2=mode index -> v0=that mode's slot byte
// (a second copy of beh_get_slot_byte)
void func_00246788(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, read_s8(rdram, U32(ctx->r5) + bh::mode + U32(ctx->r6)));
}

// beh_current_slot_byte 0x00246798  a1=behaviour -> v0=the slot byte of the current mode
void beh_current_slot_byte(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    set_result_s32(ctx, read_s8(rdram, b + bh::mode + static_cast<uint32_t>(read_s8(rdram, b + bh::movement_mode))));
}

// beh_set_slot_byte 0x002467AC  a1=behaviour a2=mode index a3=value
void beh_set_slot_byte(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, U32(ctx->r5) + bh::mode + U32(ctx->r6), static_cast<uint8_t>(U32(ctx->r7)));
}

// beh_get_slot_byte 0x002467B8  a1=behaviour a2=mode index -> v0=that mode's slot byte
void beh_get_slot_byte(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, read_s8(rdram, U32(ctx->r5) + bh::mode + U32(ctx->r6)));
}

// beh_carried_object 0x002467C8  a1=behaviour -> v0=the carried object
void beh_carried_object(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, read_u32(rdram, U32(ctx->r5) + bh::carried));
}

namespace {
void set_all_slots(uint8_t* rdram, uint32_t b, uint8_t v) {
    for (uint32_t m = 0; m < 3; ++m) write_u8(rdram, b + bh::mode + m, v);
}
}  // namespace

// beh_set_all_slots_1 0x00247178  a1=behaviour
void beh_set_all_slots_1(uint8_t* rdram, kalvo_context* ctx) { set_all_slots(rdram, U32(ctx->r5), 1); }

// beh_set_all_slots_2 0x0024718C  a1=behaviour
void beh_set_all_slots_2(uint8_t* rdram, kalvo_context* ctx) { set_all_slots(rdram, U32(ctx->r5), 2); }

// beh_mode_slot_enabled 0x00248354  a0=actor a1=behaviour -> v0=1 when some mode with a
// slot has the special state's field; 0 also for an actor without a class record
void beh_mode_slot_enabled(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    if (c == 0) return set_result_u32(ctx, 0);
    const uint16_t mask = read_u16(rdram, c + k_mask_special);
    for (int32_t m = 0; m < 3; ++m)
        if (read_s8(rdram, b + bh::mode + static_cast<uint32_t>(m)) != 0 && (mask & mode_bits(m)) != 0)
            return set_result_u32(ctx, 1);
    set_result_u32(ctx, 0);
}

// beh_skill_add 0x00248320  a1=behaviour a2=amount
void beh_skill_add(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    const int32_t v = read_u8(rdram, b + bh::skill) + static_cast<int32_t>(U32(ctx->r6));
    write_u8(rdram, b + bh::skill, v >= 256 ? 255 : static_cast<uint8_t>(v));
}

// beh_skill_sub 0x0024833C  a1=behaviour a2=amount
void beh_skill_sub(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    const int32_t v = read_u8(rdram, b + bh::skill) - static_cast<int32_t>(U32(ctx->r6));
    write_u8(rdram, b + bh::skill, v <= 0 ? 0 : static_cast<uint8_t>(v));
}

// beh_skill_lerp 0x00246F70  a1=behaviour a2, a3=A, B (float bits) -> f0=A + (B - A) * skill * scale
void beh_skill_lerp(uint8_t* rdram, kalvo_context* ctx) {
    const float from = std::bit_cast<float>(U32(ctx->r6)), to = std::bit_cast<float>(U32(ctx->r7));
    const float t = static_cast<float>(read_u8(rdram, U32(ctx->r5) + bh::skill)) * read_f32(rdram, k_skill_scale);
    set_result_f32(ctx, from + (to - from) * t);
}

// beh_state_table_is_other 0x00246CA8  a1=behaviour -> v0=0 for the three fighter tables, else 1
void beh_state_table_is_other(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = read_u32(rdram, U32(ctx->r5) + bh::state_table);
    set_result_u32(ctx, t == 0x800B01C8 || t == 0x800B0248 || t == 0x800B02C8 ? 0 : 1);
}

// actor_rate_for_type 0x00246CEC  a0=actor -> f0=the rate of its type
void actor_rate_for_type(uint8_t* rdram, kalvo_context* ctx) {
    const bool t1009 = read_u16(rdram, U32(ctx->r4) + ac::type_code) == k_type_1009;
    set_result_f32(ctx, read_f32(rdram, t1009 ? k_rate_1009 : k_rate));
}

// actor_turn_rate_for_type 0x00246D14  a0=actor a1=behaviour -> f0=the turn rate, slower
// just after states 1 and 2
void actor_turn_rate_for_type(uint8_t* rdram, kalvo_context* ctx) {
    const bool t1009 = read_u16(rdram, U32(ctx->r4) + ac::type_code) == k_type_1009;
    float rate = read_f32(rdram, t1009 ? k_turn_rate_1009 : k_turn_rate);
    const uint8_t previous = read_u8(rdram, U32(ctx->r5) + bh::previous_state);
    if (previous == 1 || previous == 2) rate = rate * read_f32(rdram, k_turn_after_idle);
    set_result_f32(ctx, rate);
}

// actor_release_from_spawner 0x00246E38  a1=behaviour of the actor that leaves play
// A spawner word of 0 or a spawner without a class record changes nothing.
void actor_release_from_spawner(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    const uint32_t spawner = read_u32(rdram, b + bh::spawner);
    if (spawner == 0) return;
    const uint32_t sb = spawner + ac::behaviour;
    switch (class_of(rdram, spawner)) {
        case k_class_spawner: {
            const int32_t live = read_s32(rdram, sb + bh::carried) - 1;
            write_u32(rdram, sb + bh::carried, static_cast<uint32_t>(live));
            if (read_s32(rdram, sb + bh::spawns_left) <= 0 && live <= 0)
                call(trig_fire_for_actor, rdram, ctx, {spawner, k_event_spawner_done, spawner});
            break;
        }
        case k_class_boss: {
            const uint8_t kind = read_u8(rdram, b + bh::spawn_kind);
            if (kind != 1 && kind != 2) break;
            const uint32_t count = sb + (kind == 1 ? bh::pause_time : bh::kind2_count);
            write_u32(rdram, count, static_cast<uint32_t>(read_s32(rdram, count) - 1));
            break;
        }
        default: break;
    }
}

namespace {
// The world's actor pointer list and its count, and the character pool's array.
constexpr uint32_t k_actor_list = world::record + 0xC88;
constexpr uint32_t k_actor_list_count = world::record + 0xE88;
constexpr uint32_t k_actor_list_capacity = 128;
constexpr uint32_t k_char_array = 0x800CBE4C, k_char_count = 0x800CBE50;
constexpr uint32_t k_char_results_shown = 0x1585;
constexpr int8_t k_state_beaten = 40, k_state_gone = 47;
}  // namespace

// actor_level_end_check_class12 0x00246D5C  (no arguments)
// The level ends for the first character once every class-12 actor is beaten or
// gone. The list is read no further than its 128 entries whatever its count.
void actor_level_end_check_class12(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t count = read_s32(rdram, k_actor_list_count);
    for (int32_t i = 0; i < count && static_cast<uint32_t>(i) < k_actor_list_capacity; ++i) {
        const uint32_t a = read_u32(rdram, k_actor_list + 4 * static_cast<uint32_t>(i));
        if (a == 0 || class_of(rdram, a) != k_class_boss) continue;
        const int8_t state = read_s8(rdram, a + ac::behaviour + bh::state);
        if (state != k_state_beaten && state != k_state_gone) return;
    }
    if (read_s32(rdram, k_char_count) <= 0) return;
    const uint32_t first = read_u32(rdram, k_char_array);
    if (read_u8(rdram, first + k_char_results_shown) == 0) call(level_show_results, rdram, ctx, {first});
}

// beh_return_40 0x00248310  -> v0=40, the state the callers enter
void beh_return_40(uint8_t*, kalvo_context* ctx) { set_result_u32(ctx, 40); }

}  // namespace game
