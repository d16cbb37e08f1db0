// The character pool: one heap block of character records per game mode, with a
// free list and a list in use threaded through each record's links. A game mode
// builds it for one player or for a multiplayer match; a level start, a respawn
// and the world pass walk the list in use, which runs from the highest-numbered
// player set up down to the first (each set-up prepends its record).
#include <bit>

#include "actors/actors.h"
#include "actors/character_record.h"
#include "actors/drawing.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"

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
using kernel::write_s16;
namespace ch = character;
namespace cp = char_pool;
namespace se = setup_entry;

constexpr uint32_t k_controller_records = 0x800E3EB0;
constexpr uint32_t k_controller_size = 560;
constexpr uint32_t k_controller_pads = 0x14C;  // the record's request pool
constexpr uint32_t k_controller_word_dc = 0xDC;
constexpr uint32_t k_camera_pool = 0x800CBF48;
constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_world_selection = 0x800C2A8C;
constexpr uint32_t k_slot_key_table = 0x800ADA64;
constexpr uint32_t k_slot_key_row = 12;
constexpr uint32_t k_weapon_float_bind = 0x800A85E8;
constexpr uint32_t k_weapon_float_life = 0x800A8658;
constexpr uint32_t k_weapon_float_lost = 0x800A865C;
constexpr uint32_t k_view_global = 0x800ADA5C;
// Level start: marker position and the one-player view value, for the pool's
// walk and for the standalone copy.
struct LevelConstants {
    uint32_t marker_x, marker_y, view_value;
};
constexpr LevelConstants k_level_pool{0x800A85F0, 0x800A85F4, 0x800A85F8};
constexpr LevelConstants k_level_one{0x800A864C, 0x800A8650, 0x800A8654};

constexpr int8_t k_shared_choice = 3;  // taken as choice 0 while the world's selection is 3
constexpr int16_t k_id_health_25 = 11, k_id_health_50 = 19;
constexpr int16_t k_lost_state = 15;
constexpr int16_t k_lives_single = 3, k_lives_multi = 1;
constexpr uint32_t k_place_mode = 2;
constexpr uint32_t k_multiplayer_records = 4;

bool multiplayer(uint8_t* rdram) { return read_u8(rdram, match::multiplayer) != 0; }

// The intrusive lists: heads at +0x0C (free) and +0x20 (in use), links at +0x1598/+0x159C.
void init_lists(uint8_t* rdram, kalvo_context* ctx, uint32_t h) {
    call(list_init, rdram, ctx, {h + cp::free_list, ch::prev, ch::next});
    call(list_init, rdram, ctx, {h + cp::used_list, ch::prev, ch::next});
}

// The steps of char_bind_controller: a record bound to a port and a set-up entry,
// its per-game words cleared and its HUD panel built.
void bind_controller(uint8_t* rdram, kalvo_context* ctx, uint32_t c, int32_t port, uint32_t entry) {
    write_s16(rdram, c + ch::control_kind, 0);
    call(cont_record_init, rdram, ctx,
         {c + ch::input, k_controller_records + k_controller_size * static_cast<uint32_t>(port)});
    write_s16(rdram, c + ch::port, static_cast<int16_t>(port));
    write_u32(rdram, c + ch::setup_entry, entry);
    for (uint32_t w : {ch::attached_sound, ch::pending_shot, ch::word_bb0, ch::start_argument, ch::word_a88})
        write_u32(rdram, c + w, 0);
    write_u32(rdram, c + ch::type_word, 0xFFFFFFFF);
    call(slot_reset_all, rdram, ctx, {});
    call(char_build_overlay_vertices, rdram, ctx, {c + ch::overlay, 0, 0});
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, c + ch::statistics + i, 0);
    for (uint32_t w : {ch::companion, ch::word_15b8, ch::word_15bc, ch::knockdown_timer}) write_u32(rdram, c + w, 0);
    if (multiplayer(rdram)) write_f32(rdram, c + ch::weapon_words, read_f32(rdram, k_weapon_float_bind));
    call(actor_reset_timer_flags, rdram, ctx, {c + ch::body});
    write_u32(rdram, c + ch::word_bbc, 0);
}

// The steps of player_reset_life after the health and the state reset, with the
// multiplayer weapon value of the caller.
void start_life(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t weapon_float) {
    const int16_t id = read_s16(rdram, c + ch::id);
    const int16_t health = id == k_id_health_25 ? 25 : id == k_id_health_50 ? 50 : 100;
    write_s16(rdram, c + ch::health, health);
    write_s16(rdram, c + ch::body + actor::behaviour + behaviour::health, health);
    call(player_reset_state, rdram, ctx, {c});
    call(view_cover_reset, rdram, ctx, {c + ch::view_cover});
    write_u32(rdram, c + actor::flags, read_u32(rdram, c + actor::flags) | ch::actor_in_play);
    call(player_mark_attached_actors, rdram, ctx, {c});
    call(actor_reset_timer_flags, rdram, ctx, {c + ch::body});
    if (multiplayer(rdram)) write_f32(rdram, c + ch::weapon_words, read_f32(rdram, weapon_float));
    write_u32(rdram, c + ch::word_bb0, 0);
    write_s16(rdram, c + ch::weapon, 0);
    write_s16(rdram, c + ch::half_b9c, 0);
    call(weapon_actor_set_state, rdram, ctx, {c + ch::weapon_actor, c + ch::weapon_actor + actor::behaviour, 0});
}

// The steps of char_setup_player: the record becomes a player's character with
// `lives` lives and moves from the free list to the head of the list in use.
void setup_player(uint8_t* rdram, kalvo_context* ctx, uint32_t h, uint32_t c, int32_t choice, int16_t lives) {
    if (choice == k_shared_choice && read_s32(rdram, k_world_selection) == k_shared_choice) choice = 0;
    const uint32_t entry = read_u32(rdram, c + ch::setup_entry);
    write_s16(rdram, c + ch::control_kind, ch::kind_player);
    write_s16(rdram, c + ch::id, static_cast<int16_t>(choice));
    if (!multiplayer(rdram)) call(slot_reset_and_assign, rdram, ctx, {static_cast<uint32_t>(choice)});
    write_u32(rdram, c + ch::type_word,
              read_u16(rdram, k_slot_key_table + k_slot_key_row * static_cast<uint32_t>(choice)));
    write_u32(rdram, c + ch::view, call(cam_pool_take, rdram, ctx, {k_camera_pool}));
    write_s16(rdram, c + ch::lives, lives);
    call(player_reset_inventory, rdram, ctx, {c});
    write_u32(rdram, c + ch::word_a7c, 0);
    write_u32(rdram, c + ch::word_1588, 0);
    write_s16(rdram, c + ch::half_a80, 5);
    for (uint32_t i = 0; i < 4; ++i) {
        write_u8(rdram, entry + se::kills_suffered + i, 0);
        write_u8(rdram, entry + se::kills_made + i, 0);
    }
    for (uint32_t b : {se::self_kills, se::deaths, se::score, se::death_counted, se::confirmed})
        write_u8(rdram, entry + b, 0);
    write_u32(rdram, c + ch::anim_id, 0xFFFFFFFF);
    call(player_reset_life, rdram, ctx, {c});
    call(list_remove, rdram, ctx, {h + cp::free_list, c});
    call(list_prepend, rdram, ctx, {h + cp::used_list, c});
}

// Steps 1-6 of a character's level start: per-level words cleared, the state
// reset and the HUD marker placed.
void level_start_one(uint8_t* rdram, kalvo_context* ctx, uint32_t c, const LevelConstants& k) {
    write_u32(rdram, c + ch::companion, 0);
    write_u32(rdram, c + ch::level_word_aec, 0);
    write_u32(rdram, c + ch::level_word_af0, 0);
    call(view_cover_reset, rdram, ctx, {c + ch::view_cover});
    write_u32(rdram, c + ch::level_word_1580, 0);
    write_u32(rdram, c + ch::step_timer, 0);
    call(player_reset_state, rdram, ctx, {c});
    write_u32(rdram, c + ch::marker_state, 0);
    write_u32(rdram, c + ch::marker_time, 0);
    write_f32(rdram, c + ch::marker_x, read_f32(rdram, k.marker_x));
    write_f32(rdram, c + ch::marker_y, read_f32(rdram, k.marker_y));
    if (!multiplayer(rdram)) write_f32(rdram, k_view_global, read_f32(rdram, k.view_value));
}

uint32_t used_head(uint8_t* rdram, uint32_t h) { return read_u32(rdram, h + cp::used_head); }
uint32_t next_of(uint8_t* rdram, uint32_t c) { return read_u32(rdram, c + ch::next); }

float distance_squared(uint8_t* rdram, uint32_t c, float x, float y, float z) {
    const float dx = read_f32(rdram, c + actor::position) - x;
    const float dy = read_f32(rdram, c + actor::position + 4) - y;
    const float dz = read_f32(rdram, c + actor::position + 8) - z;
    return dx * dx + dy * dy + dz * dz;
}
float farg(const kalvo_context* ctx, int n) { return std::bit_cast<float>(arg(ctx, n)); }
}  // namespace

// char_pool_init 0x00234F28  a0=char_pool a1=number of records
// A multiplayer match addresses records 0 to 3 by player number, so it always
// gets at least four; an array that cannot be had leaves the pool empty.
void char_pool_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    uint32_t n = arg(ctx, 1);
    call(char_pool_free_array, rdram, ctx, {h, n});
    init_lists(rdram, ctx, h);
    if (n == 0) return;
    const bool multi = multiplayer(rdram);
    if (multi && n < k_multiplayer_records) n = k_multiplayer_records;
    call(char_pool_alloc_array, rdram, ctx, {h, n});
    const uint32_t first = read_u32(rdram, h + cp::first);
    if (read_u32(rdram, h + cp::entry) == 0) return;
    for (uint32_t i = 0; i < n; ++i) call(list_append, rdram, ctx, {h + cp::free_list, first + ch::size * i});

    if (multi) {
        for (uint32_t i = 0; i < k_multiplayer_records; ++i) {
            const uint32_t c = first + ch::size * i;
            const uint32_t entry = match::setup_entries + match::setup_entry_size * (i + 1);
            bind_controller(rdram, ctx, c, read_s8(rdram, entry + se::port), entry);
            if (read_u8(rdram, entry + se::in_use) != 0)
                setup_player(rdram, ctx, h, c, read_s8(rdram, entry + se::choice), k_lives_multi);
        }
    } else {
        const uint32_t entry = match::setup_entries;
        bind_controller(rdram, ctx, first, read_s8(rdram, entry + se::port), entry);
        setup_player(rdram, ctx, h, first, read_s8(rdram, entry + se::choice), k_lives_single);
    }
}

// char_pool_level_start 0x002354A8  a0=char_pool
// Every character starts the level; in multiplayer each is then placed at a
// start point of the world's current variant.
void char_pool_level_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        level_start_one(rdram, ctx, c, k_level_pool);
        call(player_camera_setup, rdram, ctx, {c, c + ch::body});
    }
    if (!multiplayer(rdram)) return;
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c))
        call(player_place_at_free_point, rdram, ctx, {c, call(level_variant_id, rdram, ctx, {k_world})});
}

// char_pool_header_init 0x00236814  a0=char_pool: an empty pool without an array
void char_pool_header_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    for (uint32_t i = 0; i < cp::header_size; i += 4) write_u32(rdram, h + i, 0);
    init_lists(rdram, ctx, h);
}

// char_pool_respawn_all 0x00236870  a0=char_pool
void char_pool_respawn_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) call(player_respawn, rdram, ctx, {c});
}

// char_pool_reset_pads 0x002368AC  a0=char_pool: every player's pending controller
// requests released
void char_pool_reset_pads(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        const uint32_t controller = read_u32(rdram, c + ch::input);
        call(reqpool_release_all, rdram, ctx, {controller + k_controller_pads});
        write_u32(rdram, controller + k_controller_word_dc, 0);
    }
}

// char_pool_detach_all 0x002368F4  a0=char_pool
// The array stays alive while a frame that reads it is in flight; each
// character's actors start a new pose frame.
void char_pool_detach_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    const uint32_t entry = read_u32(rdram, h + cp::entry);
    if (entry == 0) return;
    call(res_mark_frame_use, rdram, ctx, {0, entry});
    const bool multi = multiplayer(rdram);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        call(actor_pose_new_frame, rdram, ctx, {c + ch::body});
        call(actor_pose_new_frame, rdram, ctx, {c + ch::weapon_actor});
        if (multi) call(actor_pose_new_frame, rdram, ctx, {c + ch::third_person});
    }
}

// char_pool_register_actors 0x00236968  a0=char_pool a1=world_record
// Bodies in play join the world's two per-frame lists; a full list leaves the
// character out for the frame.
void char_pool_register_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), w = arg(ctx, 1);
    struct List {
        uint32_t entries, count, capacity;
    };
    constexpr List lists[] = {{world::wr::solid_list, world::wr::solid_count, world::wr::solid_capacity},
                              {world::wr::active_list, world::wr::active_count, world::wr::active_capacity}};
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        for (uint32_t a : {ch::body, ch::weapon_actor, ch::third_person}) write_f32(rdram, c + a + actor::lift, 0.0f);
        if ((read_u32(rdram, c + actor::flags) & ch::actor_in_play) == 0) continue;
        for (const List& l : lists) {
            const uint32_t n = read_u32(rdram, w + l.count);
            if (n >= l.capacity) continue;
            write_u32(rdram, w + l.entries + 4 * n, c);
            write_u32(rdram, w + l.count, n + 1);
        }
    }
}

// player_find_nearest 0x00236B1C  a0=char_pool a1-a3=x, y, z (float bits) -> v0=record or 0
// On equal distances the later record in the list wins.
void player_find_nearest(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    const float x = farg(ctx, 1), y = farg(ctx, 2), z = farg(ctx, 3);
    uint32_t best = 0;
    float best_d = 0.0f;
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        const float d = distance_squared(rdram, c, x, y, z);
        if (best == 0 || !(d > best_d)) {
            best = c;
            best_d = d;
        }
    }
    kalvo::set_result_u32(ctx, best);
}

// player_find_nearest_alive 0x00236B9C  a0=char_pool a1-a3=x, y, z sp+0x10=record to skip
// -> v0=record or 0. On equal distances the earlier record wins.
void player_find_nearest_alive(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), skip = kalvo::arg_u32(rdram, ctx, 4);
    const float x = farg(ctx, 1), y = farg(ctx, 2), z = farg(ctx, 3);
    uint32_t best = 0;
    float best_d = 0.0f;
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        if (c == skip || read_s16(rdram, c + ch::health) == 0) continue;
        const float d = distance_squared(rdram, c, x, y, z);
        if (best == 0 || d < best_d) {
            best = c;
            best_d = d;
        }
    }
    kalvo::set_result_u32(ctx, best);
}

// char_pool_index_of 0x00236C34  a0=char_pool a1=record -> v0=its index in the array
void char_pool_index_of(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), c = arg(ctx, 1);
    kalvo::set_result_u32(ctx, (c - read_u32(rdram, h + cp::first)) / ch::size);
}

// char_bind_controller 0x00236C54  a0=record a1=port a2=player_setup_entry
void char_bind_controller(uint8_t* rdram, kalvo_context* ctx) {
    bind_controller(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), arg(ctx, 2));
}

// char_free_overlay 0x00236D54  a0=record
void char_free_overlay(uint8_t* rdram, kalvo_context* ctx) {
    call(util_free_pair, rdram, ctx, {arg(ctx, 0) + ch::overlay});
}

// char_setup_player 0x00236D70  a0=record a1=character choice
// The record's set-up entry is the one it was bound with; the lives are those
// of the game kind.
void char_setup_player(uint8_t* rdram, kalvo_context* ctx) {
    setup_player(rdram, ctx, cp::header, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)),
                 multiplayer(rdram) ? k_lives_multi : k_lives_single);
}

// player_reset_inventory 0x00236EAC  a0=record: weapon 0 only, no ammunition, no armour
void player_reset_inventory(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    for (uint32_t i = 0; i < ch::weapon_count; ++i) {
        write_s16(rdram, c + ch::ammo + 2 * i, 0);
        write_u8(rdram, c + ch::owned + i, 0);
    }
    write_u8(rdram, c + ch::owned, 1);
    write_s16(rdram, c + ch::armour, 0);
    for (uint32_t i = 0; i < 5; ++i) write_u32(rdram, c + ch::weapon_words + 4 * i, 0);
    write_u32(rdram, c + ch::word_bb0, 0);
    write_s16(rdram, c + ch::weapon, 0);
    write_s16(rdram, c + ch::half_b9c, 0);
    for (uint32_t a : {ch::weapon_actor, ch::third_person}) {
        write_u8(rdram, c + a + actor::behaviour + behaviour::state, 0xFF);
        call(weapon_actor_init, rdram, ctx, {c + a, c + a + actor::behaviour});
    }
}

// char_level_start_one 0x00236F50  a0=record
void char_level_start_one(uint8_t* rdram, kalvo_context* ctx) {
    level_start_one(rdram, ctx, arg(ctx, 0), k_level_one);
}

// player_reset_life 0x00236FEC  a0=record: full health by character id, first state, in play
void player_reset_life(uint8_t* rdram, kalvo_context* ctx) { start_life(rdram, ctx, arg(ctx, 0), k_weapon_float_life); }

// player_lose_life 0x002370A0  a0=record
// The last life ends in state 15; otherwise the character starts again at a start point.
void player_lose_life(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const int16_t lives = static_cast<int16_t>(read_s16(rdram, c + ch::lives) - 1);
    write_s16(rdram, c + ch::lives, lives);
    if (lives <= 0) {
        call(player_set_state, rdram, ctx, {c, c, static_cast<uint32_t>(k_lost_state)});
        return;
    }
    call(player_place_at_start, rdram, ctx, {c, read_u32(rdram, c + ch::start_argument), k_place_mode});
    start_life(rdram, ctx, c, k_weapon_float_lost);
}

}  // namespace game
