// A character's actors built from a level's spawn record, the per-life reset,
// the placement at a level point (a start point, or in a match a point away from
// the other players) and the respawn that starts each new life.
#include <cmath>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"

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
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
namespace ch = character;

float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }
void zero_words(uint8_t* rdram, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write_u32(rdram, from + 4 * i, 0);
}
void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
}
bool multiplayer(uint8_t* rdram) { return read_u8(rdram, match::multiplayer) != 0; }

// The handlers the body and the first-person weapon actor get, by console address.
constexpr uint32_t fn_body_draw = 0x0022EA7C, fn_default_transform = 0x00219E18, fn_bend_nodes = 0x0023894C;
constexpr uint32_t fn_on_message = 0x0022D5B4, fn_on_object_hit = 0x002389CC, fn_weapon_transform = 0x00222F80;
constexpr uint32_t k_draw_hook = 0x230, k_message_hook = 0x234, k_hit_hook = 0x23C, k_transform_hook = 0x240;
constexpr uint32_t k_node_hook = 0x244, k_owner = 0x1CC, k_scale = 0x34, k_base_scale = 0xA38;
constexpr uint32_t body_flags_on = 0x08000000 | 0x00800000;
constexpr uint32_t weapon_flag_on = 0x10000000, weapon_flag_off = 0x00800000;
constexpr uint32_t k_spawn_scale = 0x800A81CC;
// A match gives each character the class-11 record of its own model: id = character id + 200.
constexpr uint32_t class_model = 11, model_id_base = 200;

// Per-life fields the reset clears (offsets of the character record).
constexpr uint32_t k_motion_scale = 0xAC4, k_speeds = 0xB20, k_b3c = 0xB3C, k_b94 = 0xB94, k_b98 = 0xB98;
constexpr uint32_t k_control_lock = 0x158C, k_eye_block = 0xB4C, k_b80 = 0xB80, k_b90 = 0xB90;
constexpr uint32_t k_zoom_level = 0xC0C, k_zoom_a = 0xC10, k_zoom_b = 0xC14;
constexpr uint32_t k_aim = 0xBC0, k_reticle_a = 0xBD0, k_reticle_b = 0xBF0;
constexpr uint32_t k_c2c = 0xC2C, k_saved_position = 0xB40;
constexpr uint32_t k_speed_reset = 0x800A81D0;
constexpr uint32_t e_dead = 0x10;  // of the player's set-up entry: the death was counted
constexpr int16_t st_stand = 2;

// A level point as level_pick_point copies it out.
constexpr uint32_t point_size = 20, p_yaw = 0x0C, p_level = 0x10, p_tri = 0x12;
constexpr uint32_t k_near = 0x800A81E0;
constexpr uint32_t k_bar_start = 0x800A81F0, k_bar_free = 0x800A81E4;
constexpr uint32_t k_single_countdown = 0x800ADA5C, k_countdown_start = 0x800A81EC;
// The list in use holds the four players at most; a longer walk means a broken link.
constexpr uint32_t most_characters = 64;

// Respawn.
constexpr uint32_t k_protection = 0xAC8, k_protection_time = 0x800A81FC;
constexpr uint32_t k_character_table = 0x800ADA64, k_character_row = 12;
constexpr uint32_t k_second_episode_flag = 0x800AB534;
constexpr int16_t id_small = 11, id_medium = 19, id_substituted = 3;
constexpr uint32_t type_substitute = 103;

// The placement both placement routines share once a point is chosen.
void place_at(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t p, uint32_t bar_position) {
    const uint32_t weapon = c + ch::weapon_actor, third = c + ch::third_person;
    copy_words(rdram, weapon + actor::position, p, 3);
    copy_words(rdram, c + actor::position, weapon + actor::position, 3);
    copy_words(rdram, third + actor::position, p, 3);
    for (uint32_t a : {weapon, c, third}) write_u32(rdram, a + actor::heading, read_u32(rdram, p + p_yaw));
    const uint32_t index = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, p + p_tri)));
    const uint32_t tri = call(world_tri_at, rdram, ctx, {world::record, index});
    write_u32(rdram, weapon + actor::floor_tri, tri);
    write_u32(rdram, c + actor::floor_tri, tri);
    write_u32(rdram, third + actor::floor_tri, call(world_tri_at, rdram, ctx, {world::record, index}));
    write_u32(rdram, c + ch::companion, 0);
    write_u32(rdram, c + ch::level_word_aec, 0);
    write_u32(rdram, c + ch::level_word_af0, 0);
    call(view_cover_reset, rdram, ctx, {c + ch::view_cover, c});
    write_u32(rdram, c + ch::level_word_1580, 0);
    write_u32(rdram, c + ch::step_timer, 0);
    call(player_reset_state, rdram, ctx, {c});
    write_u32(rdram, c + ch::marker_state, 0);
    write_f32(rdram, c + ch::marker_time, 0.0f);
    write_f32(rdram, c + ch::marker_x, k(rdram, bar_position));
    write_f32(rdram, c + ch::marker_y, k(rdram, bar_position + 4));
}

// True when no other character in use stands closer to the point than the limit.
bool point_free(uint8_t* rdram, uint32_t c, uint32_t p) {
    const float limit = k(rdram, k_near);
    uint32_t other = read_u32(rdram, char_pool::header + char_pool::used_head);
    for (uint32_t n = 0; other != 0 && n < most_characters; ++n, other = read_u32(rdram, other + ch::next)) {
        if (other == c) continue;
        const float dx = read_f32(rdram, other + actor::position) - read_f32(rdram, p);
        const float dy = read_f32(rdram, other + actor::position + 4) - read_f32(rdram, p + 4);
        const float dz = read_f32(rdram, other + actor::position + 8) - read_f32(rdram, p + 8);
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < limit) return false;
    }
    return true;
}
}  // namespace

// player_spawn_from_record 0x0022D870  a0=character a1=spawn record a2=the level's
// triangle array (a3, the caller's record count, is not read)
void player_spawn_from_record(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), spawn = arg(ctx, 1), tris = arg(ctx, 2);
    const uint32_t weapon = c + ch::weapon_actor;
    write_u32(rdram, c + k_owner, c);
    call(actor_spawn_from_record, rdram, ctx, {c, spawn, tris, 0});
    write_u32(rdram, c + k_draw_hook, fn_body_draw);
    write_u32(rdram, c + k_transform_hook, fn_default_transform);
    write_u32(rdram, c + k_node_hook, fn_bend_nodes);
    write_u32(rdram, c + k_message_hook, fn_on_message);
    write_u32(rdram, c + k_hit_hook, fn_on_object_hit);
    // The weapon actor's owner must be set before its spawn: the spawn gives a
    // character's own weapon actor its behaviour by it.
    write_u32(rdram, c + k_owner, c);
    write_u32(rdram, weapon + k_owner, c);
    write_u32(rdram, c + actor::flags, read_u32(rdram, c + actor::flags) | body_flags_on);
    const uint32_t scale = read_u32(rdram, k_spawn_scale);
    for (uint32_t i = 0; i < 3; ++i) {
        write_u32(rdram, c + k_scale + 4 * i, scale);
        write_u32(rdram, c + k_base_scale + 4 * i, scale);
    }

    call(actor_spawn_from_record, rdram, ctx, {weapon, spawn, tris, 0});
    write_u32(rdram, weapon + k_transform_hook, fn_weapon_transform);
    write_u32(rdram, weapon + k_message_hook, fn_on_message);
    write_u32(rdram, weapon + k_hit_hook, fn_on_object_hit);
    write_s16(rdram, c + ch::weapon, 0);
    const uint32_t flags = (read_u32(rdram, weapon + actor::flags) | weapon_flag_on) & ~weapon_flag_off;
    write_u32(rdram, weapon + actor::flags, flags);
    // 255 is no state: the set below always enters state 0 afresh.
    write_u8(rdram, weapon + actor::behaviour + behaviour::state, 255);
    call(actor_set_state, rdram, ctx, {weapon, weapon + actor::behaviour, 0});
    call(player_camera_setup, rdram, ctx, {c, c});
    copy_words(rdram, c + ch::third_person, weapon, actor::size / 4);

    if (!multiplayer(rdram)) return;
    const uint32_t id = static_cast<uint32_t>(read_s16(rdram, c + ch::id) + static_cast<int32_t>(model_id_base));
    const uint32_t model = call(world_find_block44_entry, rdram, ctx, {world::record, class_model, id});
    if (model == 0) return;
    for (uint32_t a : {ch::body, ch::weapon_actor, ch::third_person}) write_u32(rdram, c + a + actor::class_record, model);
}

// player_reset_state 0x0022DA30  a0=character: a new life's speeds, aim, zoom and
// timers, state 2, and its death not yet counted
void player_reset_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    write_u32(rdram, c + ch::state_time, 0);
    write_u32(rdram, c + k_motion_scale, 0);
    zero_words(rdram, c + k_speeds, 6);
    write_u32(rdram, c + k_b3c, 0);
    write_u32(rdram, c + k_b94, 0);
    write_u32(rdram, c + k_b98, 0);
    write_u32(rdram, c + k_control_lock, 0);
    zero_words(rdram, c + k_eye_block, 12);

    call(actor_speed_factor, rdram, ctx, {c});
    write_f32(rdram, c + ch::speed_factor, ctx->f0.fl);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, c + k_b80 + 4 * i, 0.0f);
    write_f32(rdram, c + k_b90, k(rdram, k_speed_reset));
    write_f32(rdram, c + ch::surface_level, 0.0f);
    write_f32(rdram, c + ch::speed_value, k(rdram, k_speed_reset));

    write_f32(rdram, c + k_zoom_a, 0.0f);
    write_f32(rdram, c + k_zoom_b, 0.0f);
    write_u32(rdram, c + k_zoom_level, 0);

    // Two reticles: a word, two floats, a word, the sprite (-1 hidden), six floats.
    write_u32(rdram, c + k_aim, 0);
    write_f32(rdram, c + k_aim + 4, 0.0f);
    write_f32(rdram, c + k_aim + 8, 0.0f);
    for (uint32_t reticle : {k_reticle_a, k_reticle_b}) {
        write_u32(rdram, c + reticle - 4, 0);
        write_u32(rdram, c + reticle, 0xFFFFFFFF);
        for (uint32_t i = 1; i <= 6; ++i) write_f32(rdram, c + reticle + 4 * i, 0.0f);
    }

    call(player_set_state, rdram, ctx, {c, c, static_cast<uint32_t>(st_stand)});
    write_f32(rdram, c + ch::drowning_meter, 0.0f);
    write_u32(rdram, c + ch::drowning_flag, 0);
    write_f32(rdram, c + k_c2c, 0.0f);
    write_u8(rdram, read_u32(rdram, c + ch::setup_entry) + e_dead, 0);
    copy_words(rdram, c + k_saved_position, c + actor::position, 3);
}

// player_place_at_free_point 0x0022E274  a0=character a1=level point id
// A random point of the id, or the next one round that no other character stands
// near; when every point is taken, the one before the random start.
void player_place_at_free_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), id = arg(ctx, 1);
    constexpr uint32_t frame = 0x20;
    const uint32_t sp = kalvo::open_frame(ctx, frame), first_word = sp + 0x18, last_word = sp + 0x1C;
    const uint32_t points = call(level_find_points, rdram, ctx, {world::record, id, first_word, last_word});
    const int32_t first = read_s32(rdram, first_word), last = read_s32(rdram, last_word);
    kalvo::close_frame(ctx, frame);
    if (points == 0) return;

    // The points of an id are sorted, so last >= first; a block that breaks that
    // still draws the number and takes its first point.
    const int64_t span = int64_t{last} - first + 1;
    const uint32_t r = call(rand_next, rdram, ctx, {});
    const int64_t start = first + (span > 0 ? static_cast<int64_t>(r % static_cast<uint64_t>(span)) : 0);
    int64_t idx = start, taken = start;
    for (int64_t n = 0; n < span; ++n) {
        taken = idx;
        if (point_free(rdram, c, points + point_size * static_cast<uint32_t>(idx))) break;
        idx = idx == last ? first : idx + 1;
    }
    place_at(rdram, ctx, c, points + point_size * static_cast<uint32_t>(taken), k_bar_free);
    if (!multiplayer(rdram)) write_f32(rdram, k_single_countdown, k(rdram, k_countdown_start));
}

// player_place_at_start 0x0022E4DC  a0=character a1=level point id a2=transition
// row. A match places the character at a point of this level; everything else
// (one player, no point, a point of another level) requests the level transition.
void player_place_at_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), id = arg(ctx, 1), row = arg(ctx, 2);
    call(beh_companion_dismiss, rdram, ctx, {c});
    constexpr uint32_t frame = 0x30;
    const uint32_t sp = kalvo::open_frame(ctx, frame), point = sp + 0x18;
    const bool found = call(level_pick_point, rdram, ctx, {world::record, id, point}) != 0;
    if (found && read_s16(rdram, point + p_level) == read_s32(rdram, world::record + world::wr::current_level) &&
        multiplayer(rdram))
        place_at(rdram, ctx, c, point, k_bar_start);
    else
        call(level_request_transition, rdram, ctx, {world::record, id, row});
    kalvo::close_frame(ctx, frame);
}

// player_respawn 0x0022E688  a0=character: lives, health by character, the weapons
// and the chosen character back, then the placement for the new life
void player_respawn(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const bool match_play = multiplayer(rdram);
    write_s16(rdram, c + ch::lives, match_play ? 1 : 3);
    const int16_t old_id = read_s16(rdram, c + ch::id);
    const int16_t health = old_id == id_small ? 25 : old_id == id_medium ? 50 : 100;
    write_s16(rdram, c + ch::health, health);
    write_s16(rdram, c + actor::behaviour + behaviour::health, health);

    call(player_reset_state, rdram, ctx, {c});
    call(view_cover_reset, rdram, ctx, {c + ch::view_cover, c});
    write_u32(rdram, c + actor::flags, read_u32(rdram, c + actor::flags) | ch::actor_in_play);
    call(player_mark_attached_actors, rdram, ctx, {c});
    call(actor_reset_timer_flags, rdram, ctx, {c});
    if (match_play) write_f32(rdram, c + k_protection, k(rdram, k_protection_time));

    write_u32(rdram, c + ch::word_bb0, 0);
    write_s16(rdram, c + ch::weapon, 0);
    write_s16(rdram, c + ch::half_b9c, 0);
    call(weapon_actor_set_state, rdram, ctx, {c + ch::weapon_actor, c + ch::weapon_actor + actor::behaviour, 0});

    const int32_t id = read_s8(rdram, read_u32(rdram, c + ch::setup_entry) + setup_entry::choice);
    write_s16(rdram, c + ch::id, static_cast<int16_t>(id));
    write_u32(rdram, c + ch::type_word, read_u16(rdram, k_character_table + k_character_row * static_cast<uint32_t>(id)));
    call(actor_reset_timer_flags, rdram, ctx, {c});
    // Character 3 plays as character 0 in two of the selections.
    const int32_t selection = read_s32(rdram, world::record + world::wr::selection);
    if (id == id_substituted && (selection == 3 || (selection == 2 && read_u32(rdram, k_second_episode_flag) != 0))) {
        write_s16(rdram, c + ch::id, 0);
        write_u32(rdram, c + ch::type_word, type_substitute);
    }
    write_u32(rdram, c + ch::companion, 0);

    if (match_play)
        call(player_place_at_free_point, rdram, ctx, {c, call(level_variant_id, rdram, ctx, {world::record})});
    else
        call(player_place_at_start, rdram, ctx, {c, read_u32(rdram, c + ch::start_argument), 2});
}

}  // namespace game
