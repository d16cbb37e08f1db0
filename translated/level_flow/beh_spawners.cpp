// Spawner actors: actors that summon children (pooled actors, or world objects)
// in two groups whose limits and weights come from the spawner's class record,
// that react to health thresholds, and that report hits by a player character
// to that character's HUD marker.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"
#include "math/math.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace bh = behaviour;
using namespace beh;

// Class-record fields of a spawner kind.
namespace cls {
constexpr uint32_t flags = 0x14;
constexpr uint32_t float_24 = 0x24, float_28 = 0x28;
constexpr uint32_t forms = 0x54;       // 3 bytes, movement modes 0-2
constexpr uint32_t half_5e = 0x5E;
constexpr uint32_t summon_flags = 0x78;
constexpr uint32_t child_kind = 0x7C;  // 0 pooled actors, 1 world objects
constexpr uint32_t budget = 0x80;      // s16
constexpr uint32_t limit = 0x82;       // s16
constexpr uint32_t delay = 0x84;
constexpr uint32_t weak_share = 0x88, state42_share = 0x8C, state43_share = 0x90;
constexpr uint32_t proportion_2 = 0x94, proportion_1 = 0x96;  // s16
constexpr uint32_t spawn_ids_2 = 0x98, spawn_ids_1 = 0x9E;    // 3 x s16
constexpr uint32_t kinds_2 = 0xA4, kinds_1 = 0xAA;            // 3 x s16
constexpr uint32_t weights_2 = 0xB0, weights_1 = 0xB3;        // 3 x s8
constexpr uint32_t object_kind = 0xB6;                        // s16
constexpr uint32_t limit_2 = 0xB8, limit_1 = 0xB9;            // s8
}  // namespace cls

// Game data.
constexpr uint32_t state_table = 0x800AF6E4;
constexpr uint32_t k_float_14 = 0x800AA068, k_random_low = 0x800AA06C, k_random_high = 0x800AA070;
constexpr uint32_t k_type2000_24 = 0x800AA074, k_type2000_28 = 0x800AA078, k_float_118 = 0x800AA07C;
constexpr uint32_t k_gunner_width = 0x800AA080, k_gunner_7c = 0x800AA084, k_gunner_step = 0x800AA088;
constexpr uint32_t k_gunner_threshold = 0x800AA08C;
constexpr uint32_t k_lean_decay = 0x800AA090, k_state44_share = 0x800AA094;
constexpr uint32_t k_marker_time = 0x800AA098, k_marker_x = 0x800AA09C, k_marker_y = 0x800AA0A0;
constexpr uint32_t k_child_scale = 0x800AA100, k_timer_348 = 0x800AA158, k_timer_34c = 0x800AA15C;
// The handlers the set-up installs (the actor code's).
constexpr uint32_t h_think = 0x00244A6C, h_transform = 0x002472F4, h_hit = 0x002472EC, h_after_move = 0x002471A0;
constexpr uint32_t h_message = 0x00243CE8, h_node = 0x00246804, h_draw = 0x00246ED4, h_child_draw = 0x0020E79C;

// The character pool: its record count, its first record and the records' size.
constexpr uint32_t pool_count = 0x800CBE50, pool_first = 0x800CBE4C, character_size = 5568;
constexpr uint32_t marker_state = 0xC40, marker_time = 0xC44, marker_scale = 0xC48, marker_target = 0xC54;

constexpr int32_t no_group = 3;
constexpr int32_t state_idle = 0, state_summon = 41, state_summon_hurt = 42, state_43 = 43, state_44 = 44;
constexpr int32_t state_held = 48, state_15 = 15, state_51 = 51;
constexpr uint32_t summon_anim = 11260;
constexpr uint32_t type_flying_summoner = 1017, type_two_group = 1018;

uint32_t class_of(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + actor::class_record); }

// health <= max x share, in floats as the game compares them.
bool at_or_below(uint8_t* rdram, uint32_t b, float share) {
    return static_cast<float>(read_s16(rdram, b + bh::health)) <=
           static_cast<float>(read_u16(rdram, b + bh::start_health)) * share;
}

// The group limit from its proportion: the runtime's truncation, raised to 1
// for a positive proportion.
int8_t group_limit(int16_t proportion, float per_unit) {
    int32_t n = TRUNC_W_S(static_cast<float>(proportion) * per_unit);
    if (n < 1 && proportion > 0) n = 1;
    return static_cast<int8_t>(n);
}

// The three weights of a group as the choice takes them.
void group_weights(uint8_t* rdram, uint32_t a, uint32_t b, int32_t group, int32_t forced, int32_t w[3]) {
    const uint32_t c = class_of(rdram, a);
    const uint32_t at = c + (group == 2 ? cls::weights_2 : cls::weights_1);
    for (uint32_t i = 0; i < 3; ++i) w[i] = read_s8(rdram, at + i);
    if (group != 1 || beh::type_code(rdram, a) != type_two_group) return;
    // The two-group kind's first group-1 child comes only when that group is
    // forced, and once the group is full a forced choice takes the first child.
    if (forced != 1) w[0] = 0;
    else if (read_s32(rdram, b + spawned_1) >= read_s8(rdram, c + cls::limit_1)) w[0] = 100, w[1] = 0, w[2] = 0;
}

// The child type a spawner's children take by its own type (0: the child's own).
uint16_t child_type(uint16_t spawner, int32_t group) {
    switch (spawner) {
        case 1003: return 1002;
        case 1012: return 1011;
        case 1017: return 1015;
        case 1019: return 1005;
        case 1020: return 1006;
        case 1021: return 1007;
        case 1022: return 1008;
        case type_two_group: return group == 2 ? 1001 : 1000;
        default: return 0;
    }
}
}  // namespace

// beh_spawner_setup 0x002849E0  a0=actor a1=behaviour
// The kind's set-up: handlers and state table, slot bytes and movement mode,
// the counters, and the group limits written into the class record. Proportions
// that sum to 0 or less leave both limits 0.
void beh_spawner_setup(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), c = class_of(rdram, a);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, b + 0x0F + i, 0xFF);
    write_u8(rdram, b + 0x0D, 0);
    write_u8(rdram, b + 0x0E, 20);
    write_u32(rdram, b + 0x18, 0);
    write_u32(rdram, b + 0x1C, 0);
    write_f32(rdram, b + 0x14, read_f32(rdram, k_float_14));

    const int16_t total = read_s16(rdram, c + cls::limit);
    const int16_t p2 = read_s16(rdram, c + cls::proportion_2), p1 = read_s16(rdram, c + cls::proportion_1);
    int8_t limit_2 = 0, limit_1 = 0;
    if (p2 + p1 > 0) {
        const float per_unit = static_cast<float>(total) / static_cast<float>(p2 + p1);
        limit_2 = group_limit(p2, per_unit);
        limit_1 = group_limit(p1, per_unit);
    }
    write_u8(rdram, c + cls::limit_2, static_cast<uint8_t>(limit_2));
    write_u8(rdram, c + cls::limit_1, static_cast<uint8_t>(limit_1));

    write_u32(rdram, b + bh::state_table, state_table);
    write_u32(rdram, b + bh::think_hook, h_think);
    write_u32(rdram, b + bh::transform_hook, h_transform);
    write_u32(rdram, b + bh::hit_hook, h_hit);
    write_u32(rdram, b + bh::after_move_hook, h_after_move);
    write_u32(rdram, b + bh::message_hook, h_message);
    write_f32(rdram, b + lean, 0.0f);
    write_f32(rdram, b + bank, 0.0f);

    uint8_t forms[3];
    for (uint32_t i = 0; i < 3; ++i) {
        forms[i] = read_u8(rdram, c + cls::forms + i);
        call(beh_set_slot_byte, rdram, ctx, {a, b, i, forms[i]});
    }
    const uint32_t mode = forms[0] != 0 ? 0 : forms[1] != 0 ? 1 : forms[2] != 0 ? 2 : 0;
    call(actor_set_move_mode, rdram, ctx, {a, b, mode});

    ctx->f12.fl = read_f32(rdram, k_random_low);
    ctx->f14.fl = read_f32(rdram, k_random_high);
    rand_float_range(rdram, ctx);
    write_f32(rdram, b + random_170, ctx->f0.fl);
    write_u32(rdram, b + bh::node_hook, h_node);
    write_u32(rdram, b + forced_group, no_group);
    write_u32(rdram, b + marker_order, 255);
    for (uint32_t at : {0x168u, 0x188u, prefer_group, summoning, next_marker}) write_u32(rdram, b + at, 0);
    write_u32(rdram, b + follow_up, static_cast<uint32_t>(-1));
    write_u32(rdram, b + queued_state, static_cast<uint32_t>(-1));
    write_u16(rdram, b + marker_voice, 0);
    write_u32(rdram, b + children, 0);
    write_u32(rdram, b + summon_delay, read_u32(rdram, c + cls::delay));
    write_u32(rdram, b + beh::budget, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + cls::budget))));

    if (beh::type_code(rdram, a) == 2000) {
        write_u32(rdram, c + cls::float_24, read_u32(rdram, k_type2000_24));
        write_u32(rdram, c + cls::float_28, read_u32(rdram, k_type2000_28));
    }
    const uint32_t class_flags = read_u32(rdram, c + cls::flags);
    uint32_t flags = read_u32(rdram, a + actor::flags);
    if (class_flags & 0x1000) flags &= ~(actor::active | actor::state_changed);
    if (class_flags & 0x800) flags &= ~actor::state_changed;
    write_u32(rdram, a + actor::flags, flags);

    set_state(rdram, ctx, a, b, state_idle);
    write_u8(rdram, b + bh::permissions, 0);
    if (call(world_actor_bit_test, rdram, ctx, {world::record, a}) == 1)
        write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~actor::state_changed);
    if ((read_u16(rdram, c + cls::half_5e) & 0x1F) == 0)
        write_u32(rdram, c + cls::flags, read_u32(rdram, c + cls::flags) | 0x40);
    if (!(class_flags & 0x8000)) {
        write_u8(rdram, b + bh::permissions, 1);
        call(actor_raise_alert_to_tier, rdram, ctx, {a, b, a + actor::position, 3});
    }
    write_u32(rdram, b + bh::draw_hook, h_draw);
    for (uint32_t i = 0; i < 15; ++i) write_u32(rdram, b + 0x118 + 4 * i, read_u32(rdram, k_float_118));

    if (has_form(rdram, b, form_gunner)) {
        write_u32(rdram, gunner::sub_phase, 0);
        write_u32(rdram, gunner::phase, 0);
        for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, gunner::shot_offset + 4 * i, 0);
        write_u32(rdram, gunner::width, read_u32(rdram, k_gunner_width));
        write_u32(rdram, gunner::word_7c, read_u32(rdram, k_gunner_7c));
        write_u32(rdram, gunner::aim_step, read_u32(rdram, k_gunner_step));
        write_u32(rdram, gunner::threshold, read_u32(rdram, k_gunner_threshold));
    }
}

// beh_spawner_step 0x00284DF0  a0=actor a1=behaviour
// Each frame: the lean settles, a requested spawn runs, a hit by a character is
// shown on that character's HUD marker, health thresholds pick the hurt states,
// and while every condition holds the summon state is entered.
void beh_spawner_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), c = class_of(rdram, a);
    if (read_u8(rdram, b + bh::movement_mode) != 1) {
        const float rate = read_f32(rdram, k_lean_decay);
        write_f32(rdram, b + lean, approach_zero(rdram, ctx, read_f32(rdram, b + lean), rate));
        write_f32(rdram, b + bank, approach_zero(rdram, ctx, read_f32(rdram, b + bank), rate));
    }
    if (read_s8(rdram, b + bh::state) == state_idle) return;
    const float share_43 = read_f32(rdram, c + cls::state43_share);
    const float share_44 =
        share_43 > 0.0f ? (share_43 + read_f32(rdram, c + cls::weak_share)) * read_f32(rdram, k_state44_share) : 0.0f;
    const int32_t limit = read_s16(rdram, c + cls::limit);

    uint32_t flags = read_u32(rdram, b + bh::second_flags);
    if ((flags & spawn_request) && read_s32(rdram, b + children) < limit) {
        write_u32(rdram, b + bh::second_flags, flags & ~spawn_request);
        call(beh_spawner_spawn_actor, rdram, ctx, {a, b});
    }

    if (read_u32(rdram, b + hit_report) != 0) {
        write_u32(rdram, b + hit_report, 0);
        const uint32_t hitter = read_u32(rdram, b + hit_by);
        if (hitter != 0 && read_u8(rdram, hitter) == actor::type_actor) {
            const int32_t count = read_s32(rdram, pool_count);
            const uint32_t first = read_u32(rdram, pool_first);
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t ch = first + character_size * static_cast<uint32_t>(i);
                if (hitter != ch && hitter != ch + actor::character_weapon) continue;
                const uint16_t t = beh::type_code(rdram, a);
                write_u32(rdram, ch + marker_state, (t == 1009 || t == 2000 || t == 2003) ? 2 : 1);
                write_u32(rdram, ch + marker_time, read_u32(rdram, k_marker_time));
                write_u32(rdram, ch + marker_target, read_u32(rdram, k_marker_x));
                write_u32(rdram, ch + marker_target + 4, read_u32(rdram, k_marker_y));
                write_f32(rdram, ch + marker_scale,
                          static_cast<float>(read_s16(rdram, b + bh::health)) /
                              static_cast<float>(read_u16(rdram, b + bh::start_health)));
                break;
            }
        }
    }

    flags = read_u32(rdram, b + bh::second_flags);
    if (read_s16(rdram, b + bh::health) != 0 && !(flags & no_thresholds)) {
        if (at_or_below(rdram, b, read_f32(rdram, c + cls::weak_share))) {
            write_u32(rdram, b + bh::second_flags, flags | weak);
        } else if (share_43 > 0.0f) {
            if (at_or_below(rdram, b, share_44) && !(flags & no_state_44)) set_state(rdram, ctx, a, b, state_44);
            else if (at_or_below(rdram, b, share_43) && !(flags & variant_4)) set_state(rdram, ctx, a, b, state_43);
        }
    }

    // The summon. A spawner off the floor has no floor flags to forbid it.
    const uint32_t tri = read_u32(rdram, a + actor::floor_tri);
    const uint16_t tri_flags = tri != 0 ? read_u16(rdram, tri + 2) : 0;
    const uint32_t summon = read_u32(rdram, c + cls::summon_flags);
    if (read_s8(rdram, b + bh::state) == state_held || read_s32(rdram, b + summoning) == 0 || (tri_flags & 0x9) ||
        limit == read_s32(rdram, b + children))
        return;
    if (!(read_s32(rdram, b + spawned_2) < read_s8(rdram, c + cls::limit_2) ||
          read_s32(rdram, b + spawned_1) < read_s8(rdram, c + cls::limit_1)))
        return;
    if (!(summon & 1) && read_s32(rdram, b + beh::budget) == 0) return;
    if ((summon & 2) && (read_u32(rdram, a + actor::flags) & 0x10000)) return;
    if (!(read_f32(rdram, b + bh::state_time) >= read_f32(rdram, b + summon_delay))) return;

    flags = read_u32(rdram, b + bh::second_flags);
    if (flags & weak) {
        write_u32(rdram, b + summon_wanted, 1);
        return;
    }
    const int32_t variant = read_s8(rdram, b + bh::row_variant);
    if (static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, summon_anim, static_cast<uint32_t>(variant)})) >= 0) {
        const bool hurt = at_or_below(rdram, b, read_f32(rdram, c + cls::state42_share)) ||
                          read_s32(rdram, b + summoning) == 2;
        return set_state(rdram, ctx, a, b, hurt ? state_summon_hurt : state_summon);
    }
    const uint16_t t = beh::type_code(rdram, a);
    if (t == type_two_group) {
        if (read_s32(rdram, b + prefer_group) < 2 && read_s32(rdram, b + spawned_1) < read_s8(rdram, c + cls::limit_1) &&
            read_s8(rdram, c + cls::weights_1) != 0)
            set_state(rdram, ctx, a, b, state_15);
        else set_state(rdram, ctx, a, b, read_s8(rdram, c + cls::weights_2) != 0 ? state_summon : state_15);
    } else if (t == type_flying_summoner && !(flags & variant_4)) {
        write_u32(rdram, b + queued_state, state_summon);
        set_state(rdram, ctx, a, b, state_51);
    } else {
        set_state(rdram, ctx, a, b, state_summon);
    }
}

// beh_spawner_pick_child 0x00285B38  a0=actor a2=behaviour a3=group word to fill
// sp+0x10=spawn-id word to fill -> v0=the chosen kind index, -1 none
// A forced group is taken as it is; otherwise the preferred group while it has
// room, else the other. A group without weight gives way to the other. The
// child is drawn by weight from the game's one random stream.
void beh_spawner_pick_child(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 2), group_out = arg(ctx, 3);
    const uint32_t id_out = kalvo::arg_u32(rdram, ctx, 4), c = class_of(rdram, a);
    const int32_t forced = read_s32(rdram, b + forced_group);
    const bool room_1 = read_s32(rdram, b + spawned_1) < read_s8(rdram, c + cls::limit_1);
    const bool room_2 = read_s32(rdram, b + spawned_2) < read_s8(rdram, c + cls::limit_2);
    int32_t group = 0;
    if (forced == 1 || forced == 2) group = forced;
    else if (read_s32(rdram, b + prefer_group) < 2) group = room_1 ? 1 : room_2 ? 2 : 0;
    else group = room_2 ? 2 : room_1 ? 1 : 0;
    write_u32(rdram, b + forced_group, no_group);
    if (group == 0) return kalvo::set_result_s32(ctx, -1);

    int32_t w[3];
    group_weights(rdram, a, b, group, forced, w);
    if (w[0] + w[1] + w[2] <= 0) {
        group = 3 - group;
        group_weights(rdram, a, b, group, forced, w);
    }
    const int32_t sum = w[0] + w[1] + w[2];
    if (sum <= 0) return kalvo::set_result_s32(ctx, -1);
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {}) & 0x7FFFFFFF) % sum;
    uint32_t pick = 2;
    for (int32_t i = 0, run = 0; i < 3; ++i) {
        run += w[i];
        if (run > r) {
            pick = static_cast<uint32_t>(i);
            break;
        }
    }
    const uint32_t ids = c + (group == 2 ? cls::spawn_ids_2 : cls::spawn_ids_1);
    const uint32_t kinds = c + (group == 2 ? cls::kinds_2 : cls::kinds_1);
    write_u32(rdram, group_out, static_cast<uint32_t>(group));
    write_u32(rdram, id_out, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, ids + 2 * pick))));
    kalvo::set_result_s32(ctx, read_s16(rdram, kinds + 2 * pick));
}

// beh_spawner_spawn_actor 0x00285E4C  a0=actor a1=behaviour
// One child from the world's actor pool at the spawn point, counted in the
// spawner's children and its group, with its type and hooks set by the
// spawner's type. Only for spawners of pooled actors; nothing without a floor
// triangle under the spawn point.
void beh_spawner_spawn_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), c = class_of(rdram, a);
    if (read_u32(rdram, c + cls::child_kind) != 0) return;
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t group_at = sp + 0x18, id_at = sp + 0x1C;
    write_u32(rdram, group_at, 0);
    write_u32(rdram, id_at, 0);
    const int32_t kind = static_cast<int32_t>(call_stacked(beh_spawner_pick_child, rdram, ctx, {a, b, b, group_at, id_at}));
    const int32_t group = read_s32(rdram, group_at);
    const uint32_t spawn_id = read_u32(rdram, id_at);
    kalvo::close_frame(ctx, 0x20);
    if (kind < 0) return;
    const uint32_t child_class = call(world_block44_entry, rdram, ctx, {world::record, static_cast<uint32_t>(kind)});
    if (child_class == 0) return;
    const int32_t child_id = read_s32(rdram, child_class);
    if (child_id != 12 && child_id != 1) return;
    const uint32_t tri = call(world_find_floor_tri, rdram, ctx,
                              {world::record, read_u32(rdram, b + spawn_point), read_u32(rdram, b + spawn_point + 4),
                               read_u32(rdram, b + spawn_point + 8)});
    if (tri == 0) return;
    const uint32_t scale = read_u32(rdram, k_child_scale);
    const uint32_t child = call_stacked(
        actor_spawn_from_pool, rdram, ctx,
        {world::record + world::wr::actor_pool, spawn_id, 0, child_class, tri, read_u32(rdram, b + spawn_point),
         read_u32(rdram, b + spawn_point + 4), read_u32(rdram, b + spawn_point + 8), read_u32(rdram, a + actor::heading),
         read_u32(rdram, a + actor::velocity), read_u32(rdram, a + actor::velocity + 4),
         read_u32(rdram, a + actor::velocity + 8), scale, scale, scale, b + children});
    if (child == 0) return;

    const uint32_t cb = child + actor::behaviour;
    write_u32(rdram, b + beh::budget, read_u32(rdram, b + beh::budget) - 1);
    write_u32(rdram, cb + bh::spawner, a);
    if (group == 1) {
        write_u32(rdram, b + spawned_1, read_u32(rdram, b + spawned_1) + 1);
        write_u8(rdram, cb + bh::spawn_kind, 2);
        write_u32(rdram, child + 0x1CC, a);
        write_u32(rdram, b + prefer_group, 2);
    } else {
        write_u32(rdram, b + spawned_2, read_u32(rdram, b + spawned_2) + 1);
        write_u8(rdram, cb + bh::spawn_kind, 1);
        write_u32(rdram, b + prefer_group, 1);
    }
    const uint16_t own = beh::type_code(rdram, a);
    const uint16_t t = child_type(own, group);
    if (t != 0) write_u16(rdram, child + actor::type_code, t);
    if (own == type_two_group && group == 1 && has_form(rdram, cb, 7)) {
        write_u32(rdram, cb + bh::draw_hook, h_child_draw);
        write_u32(rdram, child + 0x2E4, (call(rand_next, rdram, ctx, {}) & 0x7FFFFFFF) % 6);
        write_u32(rdram, child + 0x2E8, (call(rand_next, rdram, ctx, {}) & 0x7FFFFFFF) % 6);
    }
    if (own >= 1019 && own <= 1022) {
        call(actor_arm_random_timer0, rdram, ctx, {child});
        call(vec3_scale, rdram, ctx, {child + actor::scale, child + actor::normal_scale, std::bit_cast<uint32_t>(0.1f)});
        write_u32(rdram, child + actor::timer0_duration, read_u32(rdram, k_timer_348));
        write_u32(rdram, child + actor::timer0_elapsed, read_u32(rdram, k_timer_34c));
        if (has_form(rdram, cb, 7) || has_form(rdram, cb, 8)) write_u32(rdram, child + 0x2EC, 1);
    }
}

// beh_spawner_spawn_objects 0x0028695C  a0=actor a1=behaviour
// The world objects of the kind's object kind at the spawner, counted in its
// children; as many as were made are taken off the budget.
void beh_spawner_spawn_objects(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), c = class_of(rdram, a);
    if (read_u32(rdram, c + cls::child_kind) != 1) return;
    const uint32_t made = call_stacked(
        obj_spawn_from_params, rdram, ctx,
        {world::record + world::wr::object_manager, a, a, b + children, 0,
         static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + cls::object_kind))),
         read_u32(rdram, a + 0x18), read_u32(rdram, a + 0x1C), read_u32(rdram, a + 0x20), read_u32(rdram, a + 0x50),
         read_u32(rdram, a + 0x54), read_u32(rdram, a + 0x58), read_u32(rdram, a + 0x5C), read_u32(rdram, a + 4),
         read_u32(rdram, a + 8), read_u32(rdram, a + 0xC), read_u32(rdram, a + actor::floor_tri),
         static_cast<uint32_t>(-1), 0, 0});
    write_u32(rdram, b + beh::budget, read_u32(rdram, b + beh::budget) - made);
}

}  // namespace game
