// Firing a character's weapon and choosing the next one: the ammunition a shot
// spends, its sound and the body's firing animation, the spawn of the fired
// object at the shot origin along the aim (pulled back from walls by a probe
// move of the body), the random offset of an object definition turned into the
// aim, and the step to the next usable weapon.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "level_flow/sequence.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"

namespace game {

namespace {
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

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint32_t k_last_weapon = 8;
// weapon_record fields read here
constexpr uint32_t w_model_kind = 0x04, w_usable = 0x10, w_ammo_slot = 0x1C;
constexpr uint32_t w_fire_a = 0x20, w_fire_b = 0x22, w_fire_c = 0x24;

constexpr uint32_t k_spawn_speed = 0x800B0CE8, k_next_shot_speed = 0x800ACC00, k_speed_reset = 0x800A81DC;
constexpr uint32_t k_repeat_step = 0x800A81D4, k_probe_lift = 0x800A81D8;
constexpr uint32_t k_probe_profile = 0x800EA2A8;
constexpr uint32_t k_probe_saved = 0x34;  // the body's collision mover
constexpr uint32_t k_object_manager = 0x800C40FC;
constexpr uint32_t k_definitions = 0x6C;  // manager word: the object-definition block
constexpr uint32_t k_definition_size = 56;
constexpr uint32_t d_flags = 0x00, d_offsets = 0x18;
constexpr uint32_t k_no_orientation = 0x8000, k_unbuilt_orientation = 0x40000, k_world_axes = 0x1000000;

constexpr uint32_t k_anim_changed = 0x102;  // body s16, the wrapped flag
constexpr uint32_t k_alternate_mode = 0x80;  // behaviour word
constexpr uint32_t k_sequence_first = 100, k_sequence_last = 112;

constexpr uint32_t k_requested = ch::half_b9c;  // s16 requested weapon
constexpr uint32_t k_shot_origin = 0xBA0;      // 3 x f32, where the weapon's shot event left it
constexpr uint32_t k_locked_target = 0xBEC;    // actor the aim locked on, 0 none
constexpr uint32_t k_attached_word = 0x2E4;     // weapon-actor word cleared when weapon 3 goes
constexpr uint32_t k_request_owner = 0x38;
constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_weapon_items = 0x800B1CA4;  // s16 item id, 20-byte rows by weapon
constexpr uint32_t k_weapon_item_row = 20;

uint32_t weapon_record(uint8_t* rdram, uint32_t w) { return read_u32(rdram, k_weapon_table + 4 * w); }

// The ammunition slot of a weapon record, or -1 when it has none the character
// can hold: only slots 0 to 8 exist.
int32_t ammo_slot(uint8_t* rdram, uint32_t record) {
    const int16_t s = read_s16(rdram, record + w_ammo_slot);
    return s >= 0 && static_cast<uint32_t>(s) <= k_last_weapon ? s : -1;
}

int32_t sound_of(int16_t slot, uint32_t argument, int16_t second, int16_t third) {
    if (slot == 6) return 410;
    if (slot != 5) return -1;
    if (argument == static_cast<uint32_t>(static_cast<int32_t>(second))) return 417;
    if (argument == static_cast<uint32_t>(static_cast<int32_t>(third))) return 418;
    return 424;
}

int32_t cost_of(int16_t slot, uint32_t argument, int16_t second, int16_t third) {
    const bool b = argument == static_cast<uint32_t>(static_cast<int32_t>(second));
    const bool c = argument == static_cast<uint32_t>(static_cast<int32_t>(third));
    if (slot == 3 && b) return 10;
    if (slot == 2 && b) return 3;
    if (slot == 5 && b) return 20;
    if (slot == 5 && c) return 25;
    return 1;
}

// Turns the character's firing animation on, or replays the part of it that
// already runs.
void firing_animation(uint8_t* rdram, uint32_t c) {
    const int32_t id = read_s32(rdram, c + ch::anim_id);
    if (id == 1) {
        write_u32(rdram, c + ch::anim_id, 4400);
    } else if (id == 2600) {
        write_u32(rdram, c + ch::anim_id, 4405);
    } else if (id == 20) {
        write_u32(rdram, c + ch::anim_id, 4420);
    } else if (id == 4400 || id == 4405 || id == 4420) {
        const float step = f(rdram, k_repeat_step), frame = f(rdram, c + actor::current_anim);
        if (frame >= step) write_f32(rdram, c + actor::current_anim, frame - step);
    }
    write_s16(rdram, c + k_anim_changed, 0);
}
}  // namespace

// obj_def_random_offset 0x0022DB84  a0=output vector a1=object definition id
// a2,a3,sp+0x10,sp+0x14=aim quaternion x, y, z, w (float bits)
// A definition that builds no orientation of its own (bit 15 or 0x40000
// without world axes) keeps its offset unrotated rather than turning it by a
// matrix that was never filled in.
void obj_def_random_offset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 0), id = arg(ctx, 1);
    const uint32_t q[4] = {arg(ctx, 2), arg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5)};
    constexpr uint32_t frame = 0x18 + 8 + 16 + 64 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t found_first = sp + 0x18, quat = sp + 0x20, matrix = quat + 16, v = matrix + 64;

    const uint32_t block = read_u32(rdram, k_object_manager + k_definitions);
    const uint32_t ids = call(blk_entry, rdram, ctx, {block, 1});
    const uint32_t records = call(blk_entry, rdram, ctx, {block, 2}) + 8;
    const bool found = call_stacked(util_bsearch_u32_run, rdram, ctx,
                                    {ids + 8, read_u32(rdram, ids + 4), id, found_first, found_first + 4}) != 0;
    if (!found) {
        write_vec(rdram, out, {0.0f, 0.0f, 0.0f});
        return kalvo::close_frame(ctx, frame);
    }
    const uint32_t d = records + k_definition_size * read_u32(rdram, found_first);
    const uint32_t flags = read_u32(rdram, d + d_flags);
    bool rotate = true;
    if ((flags & k_no_orientation) != 0) {
        rotate = false;
    } else if ((flags & k_world_axes) != 0) {
        call(mtx_identity, rdram, ctx, {matrix});
    } else if ((flags & k_unbuilt_orientation) != 0) {
        rotate = false;
    } else {
        for (uint32_t i = 0; i < 4; ++i) write_u32(rdram, quat + 4 * i, q[i]);
        call(mtx_from_quat, rdram, ctx, {quat, matrix});
    }
    const uint32_t ranges = read_u32(rdram, d + d_offsets);
    Vec3 r{};
    call(rand_packed_float_range, rdram, ctx, {read_u32(rdram, ranges)});
    r.x = ctx->f0.fl;
    call(rand_packed_float_range, rdram, ctx, {read_u32(rdram, ranges + 4)});
    r.y = ctx->f0.fl;
    call(rand_packed_float_range, rdram, ctx, {read_u32(rdram, ranges + 8)});
    r.z = ctx->f0.fl;
    if (!rotate || (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f)) {
        write_vec(rdram, out, r);
    } else {
        write_vec(rdram, v, r);
        call(mtx_mul_point, rdram, ctx, {matrix, v, out});
    }
    kalvo::close_frame(ctx, frame);
}

// player_fire_weapon 0x0022DD74  a0=character a1=the shot event's argument (object definition id)
// The weapon that fired is the one taken away when its ammunition runs out,
// whatever slot its ammunition lives in. A current weapon outside 0..8 has no
// record, so it fires nothing.
void player_fire_weapon(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), argument = arg(ctx, 1);
    if (argument >= k_sequence_first && argument <= k_sequence_last && call(levelflow_is_active, rdram, ctx, {}) != 0)
        return;
    const uint16_t current = read_u16(rdram, c + ch::weapon);
    if (current > k_last_weapon) return;
    const uint32_t w = weapon_record(rdram, current);
    const int16_t slot = read_s16(rdram, w + w_ammo_slot);
    const int16_t first = read_s16(rdram, w + w_fire_a), second = read_s16(rdram, w + w_fire_b),
                  third = read_s16(rdram, w + w_fire_c);
    const auto is = [&](int16_t v) { return argument == static_cast<uint32_t>(static_cast<int32_t>(v)); };
    const bool own_shot = is(first) || is(second) || is(third);

    if (own_shot) {
        const int32_t s = ammo_slot(rdram, w);
        if (s >= 0) {
            const uint32_t count = c + ch::ammo + 2 * static_cast<uint32_t>(s);
            const int16_t have = read_s16(rdram, count);
            if (have > 0) {
                const int16_t left = static_cast<int16_t>(have - cost_of(slot, argument, second, third));
                write_s16(rdram, count, left);
                if (left <= 0) call(player_remove_weapon, rdram, ctx, {c, current, 1});
            }
        }
        const int32_t sound = sound_of(slot, argument, second, third);
        if (sound >= 0) {
            const Vec3 p = read_vec(rdram, c + actor::position);
            call_stacked(snd_play, rdram, ctx, {static_cast<uint32_t>(sound), bits(p.x), bits(p.y), bits(p.z), 0, 0});
        }
        firing_animation(rdram, c);
    }

    constexpr uint32_t params_words = 16;
    constexpr uint32_t frame = 0x18 + 16 + 16 + k_probe_saved + 4;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t quat = sp + 0x18, offset = quat + 16, saved = offset + 16;

    write_f32(rdram, k_spawn_speed, f(rdram, k_next_shot_speed));
    const Vec3 velocity = read_vec(rdram, c + actor::velocity);
    call(actor_aim_dir, rdram, ctx, {quat, c});
    const uint32_t q[4] = {read_u32(rdram, quat), read_u32(rdram, quat + 4), read_u32(rdram, quat + 8),
                           read_u32(rdram, quat + 12)};
    const Vec3 p = read_vec(rdram, c + k_shot_origin);
    call_stacked(obj_def_random_offset, rdram, ctx, {offset, argument, q[0], q[1], q[2], q[3]});
    const Vec3 o = read_vec(rdram, offset);

    // The body is the probe's mover: its real mover comes back afterwards.
    for (uint32_t i = 0; i < k_probe_saved; i += 4) write_u32(rdram, saved + i, read_u32(rdram, c + i));
    call(actor_height, rdram, ctx, {c});
    const float lift = ctx->f0.fl * f(rdram, k_probe_lift) + f(rdram, c + actor::lift);
    write_f32(rdram, c + actor::position + 4, f(rdram, c + actor::position + 4) + lift);
    const uint32_t hit1 = call_stacked(coll_move, rdram, ctx, {c, bits(p.x), bits(p.y), bits(p.z), k_probe_profile});
    const Vec3 r = read_vec(rdram, c + actor::position);
    const uint32_t hit2 =
        call_stacked(coll_move, rdram, ctx, {c, bits(r.x + o.x), bits(r.y + o.y), bits(r.z + o.z), k_probe_profile});
    const Vec3 s = hit1 != 0 || hit2 != 0 ? Vec3{r.x - o.x, r.y - o.y, r.z - o.z} : p;
    for (uint32_t i = 0; i < k_probe_saved; i += 4) write_u32(rdram, c + i, read_u32(rdram, saved + i));

    const uint32_t mode = (read_u32(rdram, c + actor::behaviour) & k_alternate_mode) != 0 ? 3 : 1;
    const uint32_t params[params_words] = {read_u32(rdram, c + k_locked_target),
                                           argument,
                                           bits(velocity.x),
                                           bits(velocity.y),
                                           bits(velocity.z),
                                           q[0],
                                           q[1],
                                           q[2],
                                           q[3],
                                           bits(s.x),
                                           bits(s.y),
                                           bits(s.z),
                                           0,
                                           0xFFFFFFFFu,
                                           mode,
                                           c};
    call_stacked(obj_spawn_from_params, rdram, ctx,
                 {k_object_manager, c, c, 0, params[0], params[1], params[2], params[3], params[4], params[5],
                  params[6], params[7], params[8], params[9], params[10], params[11], params[12], params[13],
                  params[14], params[15]});
    kalvo::close_frame(ctx, frame);

    const float reset = f(rdram, k_speed_reset);
    write_f32(rdram, k_spawn_speed, reset);
    write_f32(rdram, k_next_shot_speed, reset);
}

// player_cycle_weapon 0x002305C8  a0=character a1=behaviour word a2=step (+1 or -1)
// The requested weapon moves to the next usable one; the weapon actor changes
// to it later.
void player_cycle_weapon(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), behaviour = arg(ctx, 1);
    const int32_t step = static_cast<int32_t>(arg(ctx, 2));
    if (call(player_action_blocked, rdram, ctx, {c}) != 0) return;
    const uint32_t mask = (read_u32(rdram, behaviour) & k_alternate_mode) != 0 ? 2 : 1;

    // Wrapping after each step keeps the candidate within 0..8 for any step.
    int64_t candidate = read_u16(rdram, c + k_requested);
    for (uint32_t tries = 0; tries < ch::weapon_count; ++tries) {
        candidate += step;
        if (candidate > k_last_weapon) candidate = 0;
        if (candidate < 0) candidate = k_last_weapon;
        const uint32_t w = static_cast<uint32_t>(candidate);
        if (read_u8(rdram, c + ch::owned + w) == 0) continue;
        const uint32_t record = weapon_record(rdram, w);
        const int16_t slot = read_s16(rdram, record + w_ammo_slot);
        if (slot >= 0) {
            const int32_t s = ammo_slot(rdram, record);
            if (s < 0 || read_s16(rdram, c + ch::ammo + 2 * static_cast<uint32_t>(s)) < 1) continue;
        }
        if ((read_u32(rdram, record + w_usable) & mask) == 0) continue;
        if (static_cast<int32_t>(call(world_find_id, rdram, ctx, {world::record, read_u16(rdram, record + w_model_kind)})) ==
            -1)
            continue;
        break;
    }
    const uint32_t chosen = static_cast<uint32_t>(candidate);
    write_s16(rdram, c + k_requested, static_cast<int16_t>(candidate));

    if (chosen != read_u16(rdram, c + ch::weapon)) {
        const uint32_t request = read_u32(rdram, c + ch::level_word_1580);
        if (request != 0) {
            call(rumble_req_set_handle, rdram, ctx, {request, 0});
            write_u32(rdram, c + ch::level_word_1580, 0);
        }
        write_u32(rdram, c + ch::word_bb0, 0);
        if (read_s16(rdram, c + ch::weapon) == 3) {
            write_u32(rdram, c + ch::weapon_actor + k_attached_word, 0);
            write_u32(rdram, c + ch::third_person + k_attached_word, 0);
        }
    }

    if (read_u8(rdram, match::multiplayer) != 0) return;
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0) return;
    const uint32_t item = static_cast<uint32_t>(
        static_cast<int32_t>(read_s16(rdram, k_weapon_items + k_weapon_item_row * chosen)));
    const uint32_t slot = call(slot_find_by_id, rdram, ctx, {item});
    const uint32_t key = call(slot_key, rdram, ctx, {slot});
    if (key == 0xFFFFFFFFu) return;
    if (key != read_u32(rdram, c + ch::type_word)) {
        call(hud_msg_post, rdram, ctx, {k_camera_manager, view, call(slot_key_word, rdram, ctx, {slot})});
        call(cue_voice_event_66_137, rdram, ctx, {key, 0});
        write_u32(rdram, c + ch::type_word, key);
    }
    write_s16(rdram, c + ch::id, static_cast<int16_t>(slot));
}

}  // namespace game
