// The handlers the event table names: the nine hit handlers (each a switch
// setting of actor_apply_hit) and the small ones that turn an event into one
// effect: a sound, an effect object, a flash or screen effect on the views that
// see the point, view shakes, level events, a voice line, a marked floor region,
// an actor sent to a point, or an actor that died taken out of play. Every
// handler takes a0=receiver R, a1=second party O, a2=event, a3=w0 and
// sp+0x10..0x1C=w1..w4, and answers nothing.
#include <bit>

#include "actors/actors.h"
#include "actors/ai.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kalvo/memory_map.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/rendering.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::fbits;
using kalvo::arg_u32;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

// The event's words past the receiver and the second party.
struct Words {
    uint32_t r, o, n, w[5];
    int16_t hi(int k) const { return static_cast<int16_t>(w[k] >> 16); }
    int16_t lo(int k) const { return static_cast<int16_t>(w[k] & 0xFFFF); }
    uint8_t byte(int k, int i) const { return static_cast<uint8_t>(w[k] >> (24 - 8 * i)); }
};
Words words(uint8_t* rdram, const kalvo_context* ctx) {
    return {U32(ctx->r4),
            U32(ctx->r5),
            U32(ctx->r6),
            {U32(ctx->r7), arg_u32(rdram, ctx, 4), arg_u32(rdram, ctx, 5), arg_u32(rdram, ctx, 6), arg_u32(rdram, ctx, 7)}};
}

constexpr uint8_t k_kind_scenery = 0, k_kind_actor = 1;
constexpr uint32_t k_camera_manager = 0x800CBF48, k_default_view = 0x800CBF88;
constexpr uint32_t k_camera_views = 0x800CBF68;        // the pool's used list: head, then count at +0x10
constexpr uint32_t k_camera_view_count = 0x800CBF78;
constexpr uint32_t k_view_next = 0x4;
constexpr uint32_t k_char_first = char_pool::header + char_pool::first;
constexpr uint32_t k_char_count = char_pool::header + char_pool::count;
constexpr uint32_t k_char_used = char_pool::header + char_pool::used_head;
constexpr uint32_t k_level_number = 0x800C42FC;
constexpr int32_t k_stay_level = 500;
// Game data: the screen-effect kinds (8-byte rows), the view shakes' radius
// scales and the level events' parameter scales.
constexpr uint32_t k_effect_kinds = 0x800C0CC0;
constexpr uint32_t k_shake_radius_a = 0x800A9818, k_shake_radius_b = 0x800A981C;
constexpr uint32_t k_event_radius = 0x800A9820, k_event_strength = 0x800A9824;
// The request list of events that are not a character's own.
constexpr uint32_t k_world_requests = 0x800E3A38;

// Actor and record fields the handlers read.
constexpr uint32_t k_owner_character = 0x1CC, k_event_mask = 0x170, k_sound_toggle = 0x2E4, k_word_27c = 0x27C;
constexpr uint32_t k_destination = 0x24C, k_scenery_owner = 0x80, k_bound_actor = 0x108;
constexpr uint32_t k_cleared_words = 0x158;  // six words
constexpr uint32_t k_class_flags_14 = 0x14, k_class_keeps_state = 0x20, k_class_byte_e = 0x0E;
constexpr uint32_t k_goto_point = 0x10;  // behaviour +0x188
constexpr uint32_t k_mode_word = 0x198, k_pending = 0xF4;
constexpr uint32_t k_request_list = 0x14C, k_shot_origin = 0xBA0;  // of the input block; the shot origin
constexpr uint16_t k_tri_blocked = 0x1 | 0x8;

uint8_t kind_of(uint8_t* rdram, uint32_t record) { return read_u8(rdram, record + ac::type); }

bool actor_of_character(uint8_t* rdram, uint32_t record) {
    return record != 0 && kind_of(rdram, record) == k_kind_actor &&
           (read_u32(rdram, record + ac::flags) & ac::of_character) != 0;
}

// True when the receiver stands on a triangle of flag 0x1 or 0x8, where the
// floor-point handlers do nothing.
bool on_blocked_floor(uint8_t* rdram, uint32_t r) {
    const uint32_t t = read_u32(rdram, r + ac::floor_tri);
    return t != 0 && (read_u16(rdram, t + 2) & k_tri_blocked) != 0;
}

// The filter of the filtered handlers: scenery by its own test, an actor by bit
// (w4 & 31) of its event mask, anything else (also no second party) passes.
bool filter_passes(uint8_t* rdram, const Words& e, bool scenery_test) {
    if (e.o == 0) return true;
    switch (kind_of(rdram, e.o)) {
        case k_kind_scenery: return scenery_test;
        case k_kind_actor: return ((read_u32(rdram, e.o + k_event_mask) >> (e.w[4] & 31)) & 1) != 0;
        default: return true;
    }
}

void hit(uint8_t* rdram, kalvo_context* ctx, uint32_t check_reach, uint32_t turn, uint32_t kind) {
    const Words e = words(rdram, ctx);
    call_stacked(actor_apply_hit, rdram, ctx,
                 {e.r, e.o, e.n, e.w[0], e.w[1], e.w[2], e.w[3], e.w[4], check_reach, turn, kind});
}

void emit(uint8_t* rdram, kalvo_context* ctx, const Words& e) {
    call_stacked(actor_emit_effect_forward, rdram, ctx, {e.r, e.w[3], e.w[0], e.w[1], e.w[2]});
}

void view_shake(uint8_t* rdram, kalvo_context* ctx, uint32_t radius_scale, uint32_t channel) {
    const Words e = words(rdram, ctx);
    call_stacked(cam_spawn_shake, rdram, ctx,
                 {k_camera_manager, fbits(static_cast<float>(e.hi(3))), fbits(static_cast<float>(e.lo(3))),
                  fbits(static_cast<float>(e.hi(4))),
                  fbits(static_cast<float>(e.lo(4)) * read_f32(rdram, radius_scale)), channel, e.w[0], e.w[1],
                  e.w[2]});
}

void probe_floor(uint8_t* rdram, kalvo_context* ctx, uint32_t set) {
    const Words e = words(rdram, ctx);
    call_stacked(actor_probe_mark_floor, rdram, ctx, {e.r, e.w[0], e.w[1], e.w[2], set});
}
}  // namespace

// actor_probe_mark_floor 0x0026398C  a0=actor a1-a3=point (float bits) sp+0x10=set
// Marks (set non-zero) or unmarks the region of the triangle a probe move from
// the actor toward the point reaches.
void actor_probe_mark_floor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), x = U32(ctx->r5), y = U32(ctx->r6), z = U32(ctx->r7);
    const uint32_t set = arg_u32(rdram, ctx, 4);
    const uint32_t sp = kalvo::open_frame(ctx, 0x20), spot = sp + 0x10, tri = sp + 0x1C;
    write_u32(rdram, tri, 0);
    call_stacked(actor_move_with_query, rdram, ctx, {a, x, y, z, spot, tri, 0, 0});
    const uint32_t reached = read_u32(rdram, tri);
    kalvo::close_frame(ctx, 0x20);
    call(set != 0 ? tri_region_mark : tri_region_unmark, rdram, ctx, {reached});
}

// func_002639FC 0x002639FC  sound w3.lo at the event point. A class-6 actor that
// holds its toggle (+0x2E4) silences one such event and drops the toggle.
void func_002639FC(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(e.lo(3)));
    if (e.o != 0 && kind_of(rdram, e.o) == k_kind_actor) {
        if (ai::class_id(rdram, e.o) == 6 && read_u32(rdram, e.o + k_sound_toggle) != 0) {
            write_u32(rdram, e.o + k_sound_toggle, 0);
            return;
        }
        call_stacked(snd_play, rdram, ctx, {id, e.w[0], e.w[1], e.w[2], e.r + ac::position, e.o});
        return;
    }
    const uint32_t owner = e.o == 0 ? 0 : read_u32(rdram, e.o + k_scenery_owner);
    call_stacked(snd_play_ex, rdram, ctx, {id, e.w[0], e.w[1], e.w[2], 0, 0, owner});
}

// func_00263AAC 0x00263AAC  an effect object of kind w3 from R toward (w0, w1, w2)
void func_00263AAC(uint8_t* rdram, kalvo_context* ctx) { emit(rdram, ctx, words(rdram, ctx)); }

// The hit handlers: actor_apply_hit with the handler's reach, turn and damage kind.
// func_00263AE0 0x00263AE0  no reach check; only an actor (kind byte 1) receives it.
void func_00263AE0(uint8_t* rdram, kalvo_context* ctx) {
    if (kind_of(rdram, U32(ctx->r4)) == k_kind_actor) hit(rdram, ctx, 0, 0, 0x80000);
}
void func_00263B40(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 0, 0x80000); }   // 0x00263B40
void func_00263B98(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 1, 0x80000); }   // 0x00263B98
void func_00263EDC(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 0, 0x100000); }  // 0x00263EDC
void func_00263F34(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 1, 0x100000); }  // 0x00263F34
void func_00263F8C(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 0, 0x200000); }  // 0x00263F8C
void func_00263FE4(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 1, 0x200000); }  // 0x00263FE4
void func_0026403C(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 0, 0x400000); }  // 0x0026403C
void func_00264094(uint8_t* rdram, kalvo_context* ctx) { hit(rdram, ctx, 1, 1, 0x400000); }  // 0x00264094

// func_00263BF0, func_00263CE0, func_002641A8: events that do nothing.
void func_00263BF0(uint8_t*, kalvo_context*) {}
void func_00263CE0(uint8_t*, kalvo_context*) {}
void func_002641A8(uint8_t*, kalvo_context*) {}

// func_00263BF8 0x00263BF8 and func_00263C2C 0x00263C2C  mark and unmark the
// floor region toward the event point.
void func_00263BF8(uint8_t* rdram, kalvo_context* ctx) { probe_floor(rdram, ctx, 1); }
void func_00263C2C(uint8_t* rdram, kalvo_context* ctx) { probe_floor(rdram, ctx, 0); }

// func_00263C5C 0x00263C5C  a screen flash on every view of the camera pool that
// sees the point: peak alpha, red, green (w3 bytes 0..2), blue (w3 byte 3) and
// the fade-in, hold and fade-out frames (w4 bytes 0..2). The walk reads no more
// views than the list counts.
void func_00263C5C(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    int32_t left = read_s32(rdram, k_camera_view_count);
    for (uint32_t v = read_u32(rdram, k_camera_views); v != 0 && left > 0; --left) {
        if (call(cam_point_in_view, rdram, ctx, {v, e.w[0], e.w[1], e.w[2]}) == 1)
            call_stacked(cam_screen_flash, rdram, ctx,
                         {v, e.byte(3, 0), e.byte(3, 1), e.byte(3, 2), e.byte(3, 3), e.byte(4, 0), e.byte(4, 1),
                          e.byte(4, 2)});
        v = read_u32(rdram, v + k_view_next);
    }
}

// func_00263CE8 0x00263CE8  a weapon's pending shot leaves from the event point.
void func_00263CE8(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    if (e.o == 0) return;
    const uint32_t c = read_u32(rdram, e.o + k_owner_character);
    if (c != 0)
        for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, c + k_shot_origin + 4 * i, e.w[i]);
    call(player_release_pending_shot, rdram, ctx, {e.o, e.o + ac::behaviour, e.w[3]});
}

// func_00263D2C 0x00263D2C and func_00263DC0 0x00263DC0  a view shake at the
// event point: intensities w3.hi, w3.lo, w4.hi, radius w4.lo scaled, channel 1 or 0.
void func_00263D2C(uint8_t* rdram, kalvo_context* ctx) { view_shake(rdram, ctx, k_shake_radius_a, 1); }
void func_00263DC0(uint8_t* rdram, kalvo_context* ctx) { view_shake(rdram, ctx, k_shake_radius_b, 0); }

// func_00263E50 0x00263E50  the screen effect of row w3 on the view of the
// character whose actor caused it, else on the default view. A row outside
// console memory starts nothing.
void func_00263E50(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    const uint64_t row = uint64_t{k_effect_kinds} + 8 * uint64_t{e.w[3]};
    if (row + 4 > kalvo::memory_map::rdram_view_end) return;
    const uint32_t kind = read_u32(rdram, static_cast<uint32_t>(row));
    uint32_t view = k_default_view;
    if (actor_of_character(rdram, e.o)) {
        const uint32_t c = read_u32(rdram, e.o + k_owner_character);
        if (c != 0) view = read_u32(rdram, c + character::view);
    }
    call(hud_msg_post, rdram, ctx, {k_camera_manager, view, kind});
}

// func_002640EC 0x002640EC  level events of id w3: a character's own go to its
// event requests with the point (0, 0, 0), any other receiver's to the world's
// list with the event point; radius w4.hi and strength w4 byte 2, scaled.
void func_002640EC(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    uint32_t list = k_world_requests, x = e.w[0], y = e.w[1], z = e.w[2];
    const uint32_t c = actor_of_character(rdram, e.r) ? read_u32(rdram, e.r + k_owner_character) : 0;
    if (c != 0) {
        list = read_u32(rdram, c + character::input) + k_request_list;
        x = y = z = 0;
    }
    call_stacked(world_post_events_by_id, rdram, ctx,
                 {world::record, list, e.w[3], x, y, z,
                  fbits(static_cast<float>(e.hi(4)) * read_f32(rdram, k_event_radius)),
                  fbits(static_cast<float>(e.byte(4, 2)) * read_f32(rdram, k_event_strength))});
}

// func_002641B0 0x002641B0  sound w3.lo at the event point, for scenery of the
// receiver's class byte +0xE = w4 or an actor listening to bit w4.
void func_002641B0(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    const uint32_t k = read_u32(rdram, e.r + ac::class_record);
    const bool scenery = k != 0 && read_s8(rdram, k + k_class_byte_e) == static_cast<int32_t>(e.w[4]);
    if (!filter_passes(rdram, e, scenery)) return;
    call_stacked(snd_play, rdram, ctx,
                 {static_cast<uint32_t>(static_cast<int32_t>(e.lo(3))), e.w[0], e.w[1], e.w[2], 0, 0});
}

// func_00264238 0x00264238  the effect of w3, for scenery whose receiver's byte +1
// is w4 or an actor listening to bit w4.
void func_00264238(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    if (filter_passes(rdram, e, read_u8(rdram, e.r + 1) == e.w[4])) emit(rdram, ctx, e);
}

// func_002642B8 0x002642B8  the second party's bound actor walks to the event
// point on the receiver's floor. No bound actor or no floor: nothing.
void func_002642B8(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    if (e.o == 0 || on_blocked_floor(rdram, e.r)) return;
    const uint32_t bound = read_u32(rdram, e.o + k_bound_actor), t = read_u32(rdram, e.r + ac::floor_tri);
    if (bound == 0 || t == 0) return;
    call(floor_height_at, rdram, ctx, {t, e.w[0], e.w[2]});
    const uint32_t y = fbits(ctx->f0.fl), bb = bound + ac::behaviour;
    write_u32(rdram, bound + k_destination, e.w[0]);
    write_u32(rdram, bound + k_destination + 4, y);
    write_u32(rdram, bound + k_destination + 8, e.w[2]);
    write_u32(rdram, bb + bh::second_flags, read_u32(rdram, bb + bh::second_flags) | k_goto_point);
    write_u32(rdram, bb + k_mode_word, 3);
}

// func_00264354 0x00264354  clears the second party's six words from +0x158.
void func_00264354(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t o = U32(ctx->r5);
    if (o == 0) return;
    for (uint32_t i = 0; i < 6; ++i) write_u32(rdram, o + k_cleared_words + 4 * i, 0);
}

// func_00264374 0x00264374  the pending effect, once, off a blocked floor.
void func_00264374(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    const uint32_t b = e.r + ac::behaviour;
    if (read_u32(rdram, b + k_pending) == 0 || on_blocked_floor(rdram, e.r)) return;
    emit(rdram, ctx, e);
    write_u32(rdram, b + k_pending, 0);
    write_u32(rdram, b + k_mode_word, 3);
}

// func_002643DC 0x002643DC  the receiver falls silent and out of the moves.
void func_002643DC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4);
    call(actor_stop_attached_sound, rdram, ctx, {r, r + ac::behaviour});
    write_u32(rdram, r + ac::flags, read_u32(rdram, r + ac::flags) & ~(ac::collision_move | ac::active));
    if (ai::class_id(rdram, r) == 12 && read_s32(rdram, k_level_number) == k_stay_level)
        call(actor_level_end_check_class12, rdram, ctx, {});
}

// func_00264454 0x00264454  the level's results for the first character, when
// there is one.
void func_00264454(uint8_t* rdram, kalvo_context* ctx) {
    if (read_s32(rdram, k_char_count) > 0) call(level_show_results, rdram, ctx, {read_u32(rdram, k_char_first)});
}

// func_002644B8 0x002644B8  the second party walks to the event point; a type-1018
// one stays where it is instead (mode 1).
void func_002644B8(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    if (e.o == 0 || on_blocked_floor(rdram, e.r)) return;
    const uint32_t ob = e.o + ac::behaviour;
    write_u32(rdram, ob + bh::second_flags, read_u32(rdram, ob + bh::second_flags) | k_goto_point);
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, e.o + k_destination + 4 * i, e.w[i]);
    if (read_u16(rdram, e.o + ac::type_code) == 1018) {
        write_u32(rdram, ob + k_mode_word, 1);
        for (uint32_t i = 0; i < 3; ++i)
            write_u32(rdram, e.o + k_destination + 4 * i, read_u32(rdram, e.o + ac::position + 4 * i));
    }
}

// func_00264528 0x00264528  an actor that died leaves play: its sound stops, it is
// marked removed and out of the moves, its stored route is freed, its spawner,
// the scorer and the level's end hear of it, and a pooled one goes back to its
// pool last. Classes other than 1 and 12 keep their state-change flag.
void func_00264528(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4), b = r + ac::behaviour;
    const uint32_t k = read_u32(rdram, r + ac::class_record);
    call(actor_stop_attached_sound, rdram, ctx, {r, b});
    write_u32(rdram, b + bh::flags, read_u32(rdram, b + bh::flags) | bh::removed);
    write_u32(rdram, r + ac::flags, read_u32(rdram, r + ac::flags) & ~(ac::collision_move | ac::active));
    ai::free_route(rdram, ctx, b);
    if (read_u32(rdram, b + bh::spawner) != 0) call(actor_release_from_spawner, rdram, ctx, {r, b});
    const uint32_t attacker = read_u32(rdram, b + bh::pushed_by);
    if (attacker != 0 && kind_of(rdram, attacker) == k_kind_actor && read_u16(rdram, r + ac::type_code) != 1015)
        call(player_score_hit, rdram, ctx, {r, b});
    const int32_t cls = ai::class_id(rdram, r);
    if (cls == 12 && read_s32(rdram, k_level_number) == k_stay_level)
        call(actor_level_end_check_class12, rdram, ctx, {});
    if ((cls == 1 || cls == 12) && (read_u32(rdram, k + k_class_flags_14) & k_class_keeps_state) == 0)
        write_u32(rdram, r + ac::flags, read_u32(rdram, r + ac::flags) & ~ac::state_changed);
    if ((read_u32(rdram, r + ac::flags) & ac::pooled) != 0) call(actor_return_to_pool, rdram, ctx, {r});
}

// func_00264688 0x00264688  R +0x27C = w3.
void func_00264688(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, U32(ctx->r4) + k_word_27c, words(rdram, ctx).w[3]); }

// func_00264698 0x00264698  voice line w3 of the first player.
void func_00264698(uint8_t* rdram, kalvo_context* ctx) {
    call(cue_voice_first_player, rdram, ctx, {words(rdram, ctx).w[3], 0xFFFFFFFF});
}

// func_002646BC 0x002646BC  voice set w3 spoken by the second party.
void func_002646BC(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    call(cue_voice_group, rdram, ctx, {e.o, e.w[3]});
}

// func_002646E0 0x002646E0  the first character to start point w3.
void func_002646E0(uint8_t* rdram, kalvo_context* ctx) {
    call(player_place_at_start, rdram, ctx, {read_u32(rdram, k_char_used), words(rdram, ctx).w[3], 1});
}

// func_0026470C 0x0026470C  sound w3 attached to the second party, unless the world is frozen.
void func_0026470C(uint8_t* rdram, kalvo_context* ctx) {
    const Words e = words(rdram, ctx);
    if (read_u32(rdram, match::freeze) != 0) return;
    if (e.o != 0 && kind_of(rdram, e.o) == k_kind_actor)
        call(actor_attach_sound, rdram, ctx, {e.o, e.o + ac::behaviour, e.w[3]});
}

// func_00264754 0x00264754  the second party's attached sound stops.
void func_00264754(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t o = U32(ctx->r5);
    if (o != 0 && kind_of(rdram, o) == k_kind_actor) call(actor_stop_attached_sound, rdram, ctx, {o, o + ac::behaviour});
}

}  // namespace game
