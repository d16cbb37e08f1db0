// The characters' pass of every frame: each character's update and the camera
// that follows it, the controls for the next frame with the pause on START, the
// release of records no player holds, and a match's end by time or score; the
// attached actors that follow each body; the level end every character enters;
// and the first player's count of enemies hit.
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/services.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using kernel::write_s16;
namespace ch = character;
namespace cp = char_pool;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float f32(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }
float factor(uint8_t* rdram) { return f32(rdram, math_data::frame_time_factor); }

constexpr uint32_t k_game_state = 0x800C2760, k_camera_manager = 0x800CBF48, k_menu_list = 0x800CC4B0;
constexpr uint32_t k_screen_menu_list = 0x528;
constexpr uint32_t k_pause_template = 0x00415490;
constexpr uint32_t k_paused = 0x800CD35C, k_pause_blocked = 0x800CD348, k_pause_mode = 0x800E6F00;
constexpr uint32_t pause_mode = 2;
constexpr uint32_t k_end_reason = 0x800CD37C;
constexpr uint32_t reason_time = 2, reason_score = 3;
constexpr uint32_t k_time_countdown = 0x800A85FC, k_score_countdown = 0x800A8600;
constexpr uint32_t k_view_distance = 0x800ADA58;
// The two 17s belong to different number sets: this one goes to game_request_mode, st_level_end to
// player_set_state. Changing one does not call for changing the other.
constexpr int32_t mode_level_end = 17;
constexpr int16_t st_level_end = 17;

constexpr uint32_t k_view_locked = 0x538;  // camera_view: its character neither updated nor pausing
constexpr uint32_t k_eye_height = 0xC10, k_copied_words = 0x50, k_anim_done = 0x102;
constexpr uint32_t k_attach_mask = actor::attach_mask;
constexpr uint16_t attach_all = 16;

// The first player's statistics: enemies hit, enemies left to count, other hits,
// and hits on class-1 actors of behaviour set 10.
constexpr uint32_t s_enemies = ch::statistics, s_enemies_left = ch::statistics + 1;
constexpr uint32_t s_others = ch::statistics + 2, s_special = ch::statistics + 3;
constexpr uint32_t b_attacker = 0x108, b_behaviour_set = 0x174, b_second_flags = 0x188;
// The two bits live in different words. The first is set in the second flags of the victim's
// behaviour record once a hit has counted; the other is only tested, in the victim actor's own
// flags.
constexpr uint32_t counted = 0x100, victim_not_counted = 0x4000000;
constexpr int32_t class_walker = 1, class_enemy = 12;
constexpr uint8_t behaviour_set_special = 10;
constexpr uint32_t level_arena = 500, arena_points = 501;
constexpr uint32_t k_arena_point_base = 0x800C2238, k_effect_word_a = 0x800AB53C, k_effect_word_b = 0x800C2264;
constexpr uint32_t point_size = 20;

uint32_t used_head(uint8_t* rdram, uint32_t h) { return read_u32(rdram, h + cp::used_head); }
uint32_t next_of(uint8_t* rdram, uint32_t c) { return read_u32(rdram, c + ch::next); }
bool multiplayer(uint8_t* rdram) { return read_u8(rdram, match::multiplayer) != 0; }
// A record without a view counts as not locked, so a caller that needs a view must test for zero
// itself.
bool view_locked(uint8_t* rdram, uint32_t view) { return view != 0 && read_u32(rdram, view + k_view_locked) != 0; }

// The camera of a player's view follows its character's eye, with the view's bob.
void follow_camera(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t view) {
    // Adds two floats of the record, given by their offsets, and returns the bits. With position x
    // 100 and eye_x 2 the camera gets x 102.
    const auto sum = [&](uint32_t a, uint32_t b) { return bits(f32(rdram, c + a) + f32(rdram, c + b)); };
    const float pitch = f32(rdram, c + ch::view_pitch) + f32(rdram, c + ch::bob_pitch) - f32(rdram, c + ch::eye_term);
    const float level = f32(rdram, c + ch::surface_level) + f32(rdram, c + ch::speed_factor) -
                        f32(rdram, c + ch::eye_lowering);
    // The order of these words is the callee's argument list. Words read with read_u32 are already
    // in their stored form and must not pass through bits. The height goes in as stored, while the
    // terms that raise or lower the eye travel separately in level.
    call_stacked(cam_set_target, rdram, ctx,
                 {view, 0, read_u32(rdram, c + actor::heading), bits(pitch), sum(ch::view_heading, ch::bob_heading),
                  sum(ch::view_roll, ch::bob_roll), sum(actor::position, ch::eye_x),
                  read_u32(rdram, c + actor::position + 4), sum(actor::position + 8, ch::eye_z), bits(level),
                  read_u32(rdram, c + k_copied_words), read_u32(rdram, c + k_copied_words + 4),
                  read_u32(rdram, c + k_copied_words + 8), read_u32(rdram, c + k_copied_words + 12),
                  read_u32(rdram, c + actor::floor_tri), read_u32(rdram, c + k_eye_height),
                  read_u32(rdram, k_view_distance)});
}

// START on a player's controller: a running level sequence is skipped, else the
// game pauses with the pause menu.
void start_pressed(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    // The return after the skip keeps one press from both ending the sequence and opening the
    // pause menu.
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) {
        call(levelflow_stop, rdram, ctx, {});
        call(snd_stream_stop, rdram, ctx, {});
        call(snd_stop_all, rdram, ctx, {});
        return;
    }
    write_u32(rdram, k_paused, 1);
    // Any nonzero freeze holds back player_update, the match clock and the score test; the
    // attached actors' pass stops only for exactly 1, so this value matters.
    write_u32(rdram, match::freeze, 1);
    write_u32(rdram, k_pause_mode, pause_mode);
    call(snd_music_mute, rdram, ctx, {});
    call(snd_stop_all, rdram, ctx, {});
    call(snd_listener_update_off, rdram, ctx, {});
    call(snd_attached_pause_all, rdram, ctx, {call(snd_attached_list, rdram, ctx, {})});
    call(cont_rumble_reset_all, rdram, ctx, {});
    // The page opens on k_menu_list, the list whose open count char_pool_update checks before it
    // looks at START. The character and its controller go along as the ones that paused.
    call_stacked(menu_page_open, rdram, ctx, {k_menu_list, k_pause_template, c, read_u32(rdram, c + ch::input), 0});
}

// One attached actor's AI and update, then the body's place, heading, floor and
// tilt words; the frame-time factor as it was before the update.
void attached_step(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t a, uint32_t kept_factor) {
    const uint32_t r = c + a;
    // The mask and the cleared root-motion bit are written again on each step, ahead of the AI and
    // the update, so nothing left from the step before carries over.
    kernel::write_s16(rdram, r + k_attach_mask, static_cast<int16_t>(attach_all));
    write_u32(rdram, r + actor::flags, read_u32(rdram, r + actor::flags) & ~actor::root_motion);
    call(actor_run_ai, rdram, ctx, {r});
    call(actor_update, rdram, ctx, {r});
    // The copies come after the update on purpose: whatever place or heading the update gave the
    // actor is replaced by the body's. Copied earlier, they could be moved again and the weapon
    // would drift from its character.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, r + actor::position + i, read_u32(rdram, c + actor::position + i));
    write_u32(rdram, r + actor::floor_tri, read_u32(rdram, c + actor::floor_tri));
    write_u32(rdram, r + actor::heading, read_u32(rdram, c + actor::heading));
    for (uint32_t i = 0; i < 16; i += 4) write_u32(rdram, r + k_copied_words + i, read_u32(rdram, c + k_copied_words + i));
    write_u32(rdram, math_data::frame_time_factor, kept_factor);
}

// Steps the weapon actor and, in a match, the third-person body too. The pool's pass and
// char_update_attached_one share it.
void update_attached(uint8_t* rdram, kalvo_context* ctx, uint32_t c) {
    const uint32_t anim = read_u32(rdram, c + ch::anim_id);
    // Read once before both steps, so the third-person body starts from the same factor as the
    // weapon actor even if the first update changed the word.
    const uint32_t kept = read_u32(rdram, math_data::frame_time_factor);
    attached_step(rdram, ctx, c, ch::weapon_actor, kept);
    if (multiplayer(rdram)) attached_step(rdram, ctx, c, ch::third_person, kept);
    // The attached actors' AI may give the character another animation. The halfword is cleared
    // only then, so it does not carry over from the old animation; an unchanged id leaves it
    // alone.
    if (read_u32(rdram, c + ch::anim_id) != anim) write_s16(rdram, c + k_anim_done, 0);
}

// The result is cut to eight bits, so 255 plus 1 stores 0 and 0 minus 1 stores 255.
void add_u8(uint8_t* rdram, uint32_t address, int d) {
    write_u8(rdram, address, static_cast<uint8_t>(read_u8(rdram, address) + d));
}
}  // namespace

// char_pool_update 0x00235680  a0=char_pool
void char_pool_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    // Saved because the calls below may alter the shared factor. It is put back as the last step,
    // after the round-end check, so no change outlives this pass.
    const uint32_t kept = read_u32(rdram, math_data::frame_time_factor);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        const uint32_t view = read_u32(rdram, c + ch::view);
        if (read_u32(rdram, match::freeze) == 0 && !view_locked(rdram, view)) call(player_update, rdram, ctx, {c});
        // The camera is set even when the update above was skipped, so a frozen or locked view
        // still gets its character's present eye. Records of another control kind, or without a
        // view, have no camera to move.
        if (view != 0 && read_s16(rdram, c + ch::control_kind) == ch::kind_player) follow_camera(rdram, ctx, c, view);
    }
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        // Mapping comes before the tests, so every character's controls are mapped even while a
        // menu is open or the character has no health.
        call(player_map_controls, rdram, ctx, {c + ch::input, read_u32(rdram, c + ch::setup_entry)});
        const uint32_t view = read_u32(rdram, c + ch::view);
        // The conditions are read anew for each character, so one player's START can affect
        // whether the next one's is looked at in the same frame.
        if (call(menu_count_open, rdram, ctx, {k_menu_list}) != 0 || read_s16(rdram, c + ch::health) == 0 ||
            read_u16(rdram, k_pause_blocked) != 0 || view == 0 || view_locked(rdram, view))
            continue;
        if (call(cont_start_pressed, rdram, ctx, {read_u32(rdram, c + ch::input)}) != 0) start_pressed(rdram, ctx, c);
    }
    // Records no player holds go back to the free list, but never the last one in use.
    for (uint32_t c = used_head(rdram, h), next = 0; c != 0; c = next) {
        // The next record must be fetched first: both lists use the same link words, so after the
        // move below this record's link leads into the free list and the walk would leave the list
        // in use.
        next = next_of(rdram, c);
        // The count is read again on each turn. With three unheld records it is 3, then 2, then 1,
        // so two are released and the third stays.
        if (read_s16(rdram, c + ch::control_kind) != 0 || read_u32(rdram, h + cp::used_count) < 2) continue;
        const uint32_t view = read_u32(rdram, c + ch::view);
        // The view goes back to the pool it was taken from in setup_player, and the word is
        // cleared so that a free record does not point at a view another character may get.
        if (view != 0) {
            call(cam_pool_release, rdram, ctx, {k_camera_manager, view});
            write_u32(rdram, c + ch::view, 0);
        }
        // A record has one pair of links and can be in one list at a time, so it must leave this
        // list before it joins the other. setup_player makes the opposite move.
        call(list_remove, rdram, ctx, {h + cp::used_list, c});
        call(list_prepend, rdram, ctx, {h + cp::free_list, c});
    }
    call(char_pool_check_round_end, rdram, ctx, {h});
    write_u32(rdram, math_data::frame_time_factor, kept);
}

// char_pool_check_round_end 0x00235990  a0=char_pool
// A running end countdown is all a frame does; otherwise the time limit, then the
// score limit, may start it (the score's reason and length win in a shared frame).
void char_pool_check_round_end(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    if (!multiplayer(rdram)) return;
    const float countdown = f32(rdram, match::countdown);
    // Zero means that no countdown runs. The end test is for zero or below because a step can pass
    // zero: 0.5 left and a factor of 1 give -0.5.
    if (countdown != 0.0f) {
        const float left = countdown - factor(rdram);
        write_f32(rdram, match::countdown, left);
        if (left <= 0.0f) call(player_enter_level_end, rdram, ctx, {h});
        return;
    }
    const uint32_t screen = call(game_screen_record, rdram, ctx, {k_game_state});
    const bool menu_open = call(menu_count_open, rdram, ctx, {screen + k_screen_menu_list}) != 0;
    // Reads both words at each call, so the time and score tests each see the current state.
    const auto running = [&] { return read_u32(rdram, match::ended) == 0 && read_u32(rdram, match::freeze) == 0; };
    // A time of zero or less means no time limit, and the clock stands still while a menu is open,
    // the match is frozen or it has ended.
    if (!menu_open && f32(rdram, match::time_left) > 0.0f && running()) {
        const float left = f32(rdram, match::time_left) - factor(rdram);
        write_f32(rdram, match::time_left, left);
        if (left <= 0.0f) {
            // Stored as exactly zero, so the test above fails from the next frame on and the time
            // limit cannot start a second countdown.
            write_f32(rdram, match::time_left, 0.0f);
            write_u32(rdram, k_end_reason, reason_time);
            write_f32(rdram, match::countdown, f32(rdram, k_time_countdown));
        }
    }
    const int32_t limit = read_s32(rdram, match::score_limit);
    if (menu_open || limit == 0) return;
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        const uint32_t score = read_u8(rdram, read_u32(rdram, c + ch::setup_entry) + setup_entry::score);
        // The score is one unsigned byte, 0 to 255, and the limit is signed; widening keeps the
        // comparison signed. Without the last test a limit of -1 would be met by a score of 0. The
        // walk does not stop at a hit, but further hits only store the same two values.
        if (static_cast<int64_t>(score) >= limit && running() && limit > 0) {
            write_u32(rdram, k_end_reason, reason_score);
            write_f32(rdram, match::countdown, f32(rdram, k_score_countdown));
        }
    }
}

// player_enter_level_end 0x00235B44  a0=char_pool
void player_enter_level_end(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    // Set before the states change, so from here on neither the clock nor the score test can start
    // another countdown.
    write_u32(rdram, match::ended, 1);
    call(cont_set_rumble_all, rdram, ctx, {0, 0});
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c))
        call(player_set_state, rdram, ctx, {c, c, static_cast<uint32_t>(st_level_end)});
    call(game_request_mode, rdram, ctx, {k_game_state, static_cast<uint32_t>(mode_level_end)});
}

// char_pool_update_attached 0x00235C20  a0=char_pool
// Only the pause's freeze value 1 stops it; other freezes leave it running.
void char_pool_update_attached(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0);
    // An open menu, an active level sequence or its window stops the pass as well, whatever the
    // freeze value.
    if (read_u32(rdram, match::freeze) == 1 || call(menu_count_open, rdram, ctx, {k_menu_list}) != 0 ||
        call(levelflow_is_active, rdram, ctx, {}) != 0 || call(levelflow_in_window, rdram, ctx, {}) != 0)
        return;
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) update_attached(rdram, ctx, c);
}

// char_update_attached_one 0x002371BC  a0=character
void char_update_attached_one(uint8_t* rdram, kalvo_context* ctx) { update_attached(rdram, ctx, arg(ctx, 0)); }

// player_score_hit 0x002365EC  a0=enemy actor that was hit a1=its behaviour record
// Only the first player's hits count.
void player_score_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t victim = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t attacker = read_u32(rdram, b + b_attacker);
    // The first player is record 0 of the array, not the head of the list in use, which in a match
    // is the highest-numbered player set up.
    const uint32_t h = cp::header, s = read_u32(rdram, h + cp::first);
    if (read_u8(rdram, attacker) != actor::type_actor || read_s32(rdram, h + cp::count) <= 0) return;
    // A hit may be credited to the character's body or to its weapon actor; both belong to the
    // same record.
    if (attacker != s + ch::body && attacker != s + ch::weapon_actor) return;
    const int32_t id = services::class_id(rdram, victim);
    const uint32_t flags = read_u32(rdram, b + b_second_flags);
    const uint32_t w = world::record;
    // This case must come before the general one for the same class: here the world's enemy count
    // and the victim's not-counted bit play no part, and each counted enemy may show an effect.
    if (id == class_enemy && read_u32(rdram, w + world::wr::requested_level) == level_arena) {
        if ((flags & counted) == 0) {
            add_u8(rdram, s + s_enemies, 1);
            write_u32(rdram, b + b_second_flags, flags | counted);
            const uint8_t left = read_u8(rdram, s + s_enemies_left);
            if (left != 0) {
                // Eight bytes of emulated stack hold the two words that level_find_points fills
                // in. They must be read before the frame is closed.
                const uint32_t frame = kalvo::open_frame(ctx, 8);
                const uint32_t first = frame, last = frame + 4;
                const uint32_t points = call(level_find_points, rdram, ctx, {w, arena_points, first, last});
                // A level without the arena's points has nowhere to show the effect.
                if (points != 0) {
                    // Each enemy has its own step of four points, counted back by how many are
                    // left. With first 10, base 2 and 3 left the index is 10 + 2 - 12 = 0; with 2
                    // left it is 4. The count must therefore be lowered only after this.
                    const uint32_t index = read_u32(rdram, first) + read_u32(rdram, k_arena_point_base) - 4u * left;
                    // A point is five words, 20 bytes, so index 4 lies 80 bytes on. The first
                    // three words are passed twice, the second time followed by the other two.
                    const uint32_t p = points + point_size * index;
                    call_stacked(world_spawn_entry_effect, rdram, ctx,
                                 {w, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8),
                                  read_u32(rdram, k_effect_word_a), read_u32(rdram, k_effect_word_b),
                                  read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8),
                                  read_u32(rdram, p + 12), read_u32(rdram, p + 16)});
                }
                kalvo::close_frame(ctx, 8);
                // Lowered even when no points were found, so the count stays in step with the
                // enemies. The test for nonzero above keeps it from passing below zero here.
                add_u8(rdram, s + s_enemies_left, -1);
            }
        }
    } else if (id == class_walker && read_u8(rdram, b + b_behaviour_set) == behaviour_set_special) {
        // No mark is checked or set in this case, so repeated hits on the same actor each add one.
        add_u8(rdram, s + s_special, 1);
    } else if (id == class_enemy && (read_u32(rdram, victim + actor::flags) & victim_not_counted) == 0) {
        // The mark lets a victim count once: later hits on it change neither the statistics nor
        // the world's enemy count.
        if ((flags & counted) == 0) {
            add_u8(rdram, s + s_enemies, 1);
            add_u8(rdram, s + s_enemies_left, -1);
            write_u32(rdram, w + world::wr::enemy_count, read_u32(rdram, w + world::wr::enemy_count) - 1);
            write_u32(rdram, b + b_second_flags, flags | counted);
        }
    } else {
        // Takes the remaining victims, including a class 12 actor outside the arena whose
        // not-counted bit is set. Each hit adds one.
        add_u8(rdram, s + s_others, 1);
    }
    // Reached from every case above, so a victim that was already counted still gets its voice cue
    // call.
    call(cue_voice_enemy_hit, rdram, ctx, {s, victim, 1});
}

}  // namespace game
