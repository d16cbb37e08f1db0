// The end of a level: the results page counting up four statistics of the
// player, then a replay or the next level; the briefing page before a level; and
// the pages of a player who is out (continue, high score or leaving play).
#include "characters/characters.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "audio/audio.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using draw2d::bits;
using draw2d::trunc;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace pg = menu::pg;

constexpr uint32_t k_world = 0x800C2A80, k_game_state = 0x800C2760, k_frame_time = 0x800AB698;
namespace wr {
constexpr uint32_t selection = 0xC, previous_episode = 0x177C, episode = 0x1780, stage_kind = 0x1784,
                   level_to_load = 0x187C;
}
// A marker stored in level_to_load rather than an ordinary level: results_level_next writes it to
// ask for a replay, out_page_init tests for it, and level_show_results keeps it out of
// k_last_level.
constexpr uint32_t k_replay_level = 500;

// character_record fields.
namespace ch {
// The statistics are four consecutive bytes, 0x1584 to 0x1587, directly below hud_score, so a loop
// over them must stop at index 3.
constexpr uint32_t human = 0xA48, view = 0xA54, score = 0xA7C, continues = 0xA80, controller = 0xAF4,
                   statistics = 0x1584, hud_score = 0x1588;
}

// The four statistics: the target, the displayed value, the label and the text.
struct Statistic {
    uint32_t target, shown, label, text;
};
// The row order carries meaning: row i takes its target from byte i of the character's statistics,
// count_one works through the rows from first to last, and results_level_next reads row 1's target
// as the number of replays.
constexpr Statistic k_stats[4] = {{0x801036E8, 0x8010374C, 0x800BEC98, 0x80103698},
                                  {0x801036F0, 0x80103750, 0x800BECAC, 0x801036B8},
                                  {0x80103748, 0x801036E0, 0x800BECBC, 0x801036F8},
                                  {0x801036DC, 0x80103718, 0x800BECE4, 0x80103728}};
constexpr uint32_t k_character = 0x801036E4, k_saved_level = 0x801036D8, k_saved_episode = 0x801036EC,
                   k_last_level = 0x80103720, k_moved_on = 0x8010371C;
constexpr uint32_t k_started = 0x800BDB00, k_finished = 0x800BDB04, k_music_delay = 0x800BDB08, k_step = 0x800BDB0C,
                   k_tick = 0x800BDB10;
constexpr uint32_t k_label_format = 0x800BC040, k_value_format = 0x800BC030, k_delay_start = 0x800BC038,
                   k_tick_start = 0x800BC03C;
constexpr uint32_t k_results_music = 13;
constexpr uint32_t k_hurry_buttons = 0x9000, k_out_buttons = 0xD000;
constexpr uint32_t k_replay_word = 0x800AB534;
// The row count doubles as the "not found" index that results_level_next passes on when no row
// matches.
constexpr uint32_t k_level_codes = 0x800BDB14, k_level_code_rows = 17;
constexpr uint32_t k_single_slot = 0x800CD242, k_first_character = 0x800CBE68;
constexpr uint32_t k_controllers = 0x800E3EB0, k_controller_bytes = 560;

// Player slots: slot 3's item ids go to the other slots in episode 1's stage kind 3.
constexpr uint32_t k_slots = 0x800EAC98, k_slot_bytes = 12, k_slot3_active = 0x800B2FB4;

// Briefing.
constexpr uint32_t k_heading = 0x80103678, k_titles = 0x80103558, k_lines = 0x80103598, k_line_bytes = 32;
constexpr uint32_t k_heading_format = 0x800BBFE8, k_line_format = 0x800BBFF8, k_episode_text = 0x800BEDB0,
                   k_stage_text = 0x800BEDB8, k_episode_titles = 0x800BEDC0, k_stage_lines = 0x800BEDF0;
constexpr uint32_t k_stage_line_count = 7;
constexpr uint32_t kf18 = 0x800BC018, kf1c = 0x800BC01C, kf20 = 0x800BC020, kf24 = 0x800BC024, kf28 = 0x800BC028,
                   kf14 = 0x800BC014;

// Player out.
constexpr uint32_t k_continue_chosen = 0x801034F4, k_reloaded = 0x80103500, k_out_acted = 0x801034F8,
                   k_out_timer = 0x801034FC, k_continues_text = 0x80103490;
constexpr uint32_t k_out_time_replay = 0x800BBE08, k_out_time = 0x800BBE0C, k_continues_format = 0x800BBE00,
                   k_continues_label = 0x800BE680;
constexpr uint32_t k_fade_state = 0x800E6F00, k_world_freeze = 0x800CD360, k_pool_count = 0x800CBE78;
constexpr uint32_t k_new_entry = 0x80104088;
constexpr uint32_t k_entry_template = 0x00416C88, k_continue_template = 0x00415538;
constexpr uint32_t k_out_item_flags = 0xC0000;

uint32_t world_word(uint8_t* rdram, uint32_t o) { return read_u32(rdram, k_world + o); }

void hand_over_slot3(uint8_t* rdram) {
    // Cleared whether or not the ids below find a place.
    write_u32(rdram, k_slot3_active, 0);
    const uint32_t slot3 = k_slots + 3 * k_slot_bytes;
    // Each of slot 3's two words goes to the first free word, searching slots 0 to 2 in order.
    // With slot 0 holding 5 and -1, slot 1 empty, and slot 3 holding 7 and 9, the 7 lands in slot
    // 0 and the 9 in slot 1. An id that finds no free word stays in slot 3.
    for (uint32_t field : {slot3 + 4, slot3 + 8}) {
        const int32_t id = read_s32(rdram, field);
        if (id < 0) continue;
        bool placed = false;
        // The break below leaves just the inner loop; testing placed here stops the id from being
        // copied into the following slots as well.
        for (uint32_t s = 0; s < 3 && !placed; ++s)
            for (uint32_t o : {4u, 8u}) {
                const uint32_t f = k_slots + k_slot_bytes * s + o;
                // Free means exactly -1, whereas on the source side any negative id counts as
                // nothing to move.
                if (read_s32(rdram, f) != -1) continue;
                write_u32(rdram, f, U32(id));
                write_u32(rdram, field, 0xFFFFFFFF);
                placed = true;
                break;
            }
    }
}

bool counting_done(uint8_t* rdram) {
    for (const Statistic& s : k_stats)
        if (read_u32(rdram, s.shown) != read_u32(rdram, s.target)) return false;
    return true;
}

// The first statistic still short of its target moves on by `step`, not past it.
void count_one(uint8_t* rdram, kalvo_context* ctx, uint32_t step) {
    for (const Statistic& s : k_stats) {
        const uint32_t shown = read_u32(rdram, s.shown), target = read_u32(rdram, s.target);
        if (shown == target) continue;
        // The subtraction is evaluated only when shown is below target, so the unsigned difference
        // cannot wrap. With step 4, 5 towards 10 gives 9, while 5 towards 8 gives 8 because the
        // remaining 3 is not more than the step. A shown value above its target drops straight to
        // it.
        const uint32_t next = shown < target && target - shown > step ? shown + step : target;
        write_u32(rdram, s.shown, next);
        call(sprintf, rdram, ctx, {s.text, k_value_format, s.label, next});
        // One statistic moves per call, so a later one stays put until those before it have
        // reached their targets.
        return;
    }
}

int32_t stage_line_base(int32_t episode) {
    // Bases count text lines, seven to a stage: episodes 1 and 3 span 28 lines, room for four
    // stages, and episodes 2, 4 and 5 span 21, room for three. Any number outside 1 to 5 shares
    // the last base.
    switch (episode) {
        case 1: return 0;
        case 2: return 28;
        case 3: return 49;
        case 4: return 77;
        case 5: return 98;
        default: return 119;
    }
}

// Opens a page of the player-out screens on the character's own view.
void open_for(uint8_t* rdram, kalvo_context* ctx, uint32_t character, uint32_t tmpl) {
    // The list is embedded in the character's view, so its address is computed from the view
    // pointer instead of being loaded.
    const uint32_t list = read_u32(rdram, character + ch::view) + menu::lst::view_offset;
    call_stacked(menu_page_open, rdram, ctx, {list, tmpl, character, read_u32(rdram, character + ch::controller), 0});
}
}  // namespace

// continue_page_init 0x004050F0  a0=page a1=list
void continue_page_init(uint8_t* rdram, kalvo_context*) {
    // These flags are globals, not page fields, so they must be cleared on opening or an earlier
    // continue would make continue_accept ignore the new one.
    write_u32(rdram, k_continue_chosen, 0);
    write_u32(rdram, k_reloaded, 0);
}

// continue_page_step 0x00405108  a0=page a1=list -> v0=1 when the players were reloaded
void continue_page_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t character = read_u32(rdram, arg(ctx, 0) + pg::word_a);
    // Formatted again on every step, so the text follows the count after continue_accept lowers
    // it.
    call(sprintf, rdram, ctx,
         {k_continues_text, k_continues_format, k_continues_label,
          U32(static_cast<int32_t>(read_s16(rdram, character + ch::continues)))});
    uint32_t acted = 0;
    // continue_accept only raises k_continue_chosen; the reload happens here on the page's next
    // step. k_reloaded then keeps later steps from reloading again, so 1 is returned for a single
    // step.
    if (read_u32(rdram, k_continue_chosen) != 0 && read_u32(rdram, k_reloaded) == 0) {
        call(game_reload_level_players, rdram, ctx, {k_game_state});
        write_u32(rdram, k_reloaded, 1);
        acted = 1;
    }
    kalvo::set_result_u32(ctx, acted);
}

// continue_accept 0x00405180  a0=item a1=page a2=list -> v0=0; takes one continue, once
void continue_accept(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, k_continue_chosen) != 0) return;
    const uint32_t character = read_u32(rdram, arg(ctx, 1) + pg::word_a);
    // The count is not tested for zero here; out_page_step opens the continue template only when
    // the count is not zero.
    kernel::write_s16(rdram, character + ch::continues,
                      static_cast<int16_t>(read_s16(rdram, character + ch::continues) - 1));
    write_u32(rdram, character + ch::score, 0);
    write_u32(rdram, character + ch::hud_score, 0);
    write_u32(rdram, k_continue_chosen, 1);
}

// continue_quit 0x004051C4  a0=item a1=page a2=list -> v0=1
void continue_quit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1);
    // With a pool count of exactly 1 the game mode itself is left. With any other count, just this
    // character's human field is cleared and the mode is untouched. The fade runs in both cases.
    if (read_s32(rdram, k_pool_count) == 1)
        call(game_exit_mode10_reason1, rdram, ctx, {k_game_state});
    else
        kernel::write_s16(rdram, read_u32(rdram, page + pg::word_a) + ch::human, 0);
    call(cam_fade_to_black, rdram, ctx, {read_u32(rdram, page + pg::view), bits(0.2f)});
    kalvo::set_result_u32(ctx, 1);
}

// out_page_init 0x0040522C  a0=page a1=list
// Item 1 (offered only when the level is to be played again) needs a page of two items.
void out_page_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    write_u32(rdram, k_out_acted, 0);
    call(cam_fade_from_black, rdram, ctx, {read_u32(rdram, page + pg::view), bits(0.1f)});
    write_u32(rdram, k_fade_state, 2);
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {0});
    const bool replay = world_word(rdram, wr::level_to_load) == k_replay_level;
    write_f32(rdram, k_out_timer, read_f32(rdram, replay ? k_out_time_replay : k_out_time));
    if (read_s32(rdram, page + pg::count) < 2) return;
    const uint32_t item = menu::item_at(rdram, page, 1) + menu::item::flags;
    const uint32_t flags = read_u32(rdram, item);
    // Both bits are set or cleared together and the other flags are kept: 0x1 becomes 0xC0001 for
    // a replay, and 0xC0001 goes back to 0x1 otherwise.
    write_u32(rdram, item, replay ? flags | k_out_item_flags : flags & ~k_out_item_flags);
}

// out_page_step 0x004052E4  a0=page a1=list -> v0=1 when it acts
void out_page_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    const float left = read_f32(rdram, k_out_timer) - read_f32(rdram, k_frame_time);
    write_f32(rdram, k_out_timer, left);
    kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, k_out_acted) != 0) return;
    const uint32_t held = read_u32(rdram, read_u32(rdram, page + pg::controller) + menu::cont::held);
    // Time runs out strictly below zero, so a timer at exactly 0 waits for another step. A button
    // in k_out_buttons ends the wait early, and one already down on the first step acts at once.
    if (!(left < 0.0f) && (held & k_out_buttons) == 0) return;
    write_u32(rdram, k_world_freeze, 1);
    // Set before any page is opened, so later steps still run the timer down but return 0 without
    // opening a second page.
    write_u32(rdram, k_out_acted, 1);
    const uint32_t character = read_u32(rdram, page + pg::word_a);
    const uint32_t score = read_u32(rdram, character + ch::score);
    // The order sets the priority: a qualifying score leads to the entry page even when continues
    // remain, continues come next, and play ends when there is neither.
    if (call(hiscore_qualifies, rdram, ctx, {score}) != 0) {
        call(hiscore_new_entry, rdram, ctx, {k_new_entry, score});
        open_for(rdram, ctx, character, k_entry_template);
    } else if (read_s16(rdram, character + ch::continues) != 0) {
        open_for(rdram, ctx, character, k_continue_template);
    } else {
        call(game_exit_mode10_reason1, rdram, ctx, {k_game_state});
    }
    kalvo::set_result_u32(ctx, 1);
}

// brief_page_init 0x00407078  a0=page a1=list
// The episode and stage kind index the game's text tables as they stand; the
// address arithmetic wraps as the console's does.
void brief_page_init(uint8_t* rdram, kalvo_context* ctx) {
    // Must come before the two reads below, so that the text is chosen after the stage has been
    // set from the current selection.
    call(level_set_stage_from_id, rdram, ctx, {k_world, call(level_id_of_selection, rdram, ctx, {k_world})});
    const int32_t e = S32(world_word(rdram, wr::episode)), s = S32(world_word(rdram, wr::stage_kind));
    call_stacked(sprintf, rdram, ctx, {k_heading, k_heading_format, k_episode_text, U32(e), k_stage_text, U32(s)});
    // Each episode has two title pointers, 8 bytes in all. Episode 1 therefore reads offsets 8 and
    // 12, and the first pair belongs to index 0.
    for (uint32_t t = 0; t < 2; ++t)
        call(sprintf, rdram, ctx,
             {k_titles + k_line_bytes * t, k_line_format, read_u32(rdram, k_episode_titles + 8 * U32(e) + 4 * t)});
    const uint32_t first = U32(stage_line_base(e)) + 7 * (U32(s) - 1);
    for (uint32_t k = 0; k < k_stage_line_count; ++k)
        call(sprintf, rdram, ctx,
             {k_lines + k_line_bytes * k, k_line_format, read_u32(rdram, k_stage_lines + 4 * (first + k))});
    // Paired with the free in brief_page_close.
    call(gfx2d_quads_alloc, rdram, ctx, {draw2d::overlay});
}

// brief_page_close 0x00407204  a0=page a1=list
void brief_page_close(uint8_t* rdram, kalvo_context* ctx) { call(gfx2d_quads_free, rdram, ctx, {draw2d::overlay}); }

// brief_page_draw 0x00407228  a0=page a1=list
void brief_page_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    menu::draw_page_with_plane_text(rdram, ctx, page, arg(ctx, 1), 1);
    // Computed once per draw and shared by both titles and the seven stage lines, so they fade
    // together.
    const uint32_t alpha =
        U32(trunc(read_f32(rdram, page + pg::delay) * read_f32(rdram, page + pg::progress) * read_f32(rdram, kf18)));
    menu::set_text_scale(rdram, ctx, read_f32(rdram, kf28), read_f32(rdram, kf14));
    call(text_draw_string_quads, rdram, ctx, {k_titles, 0, 66, alpha});
    call(text_draw_string_quads, rdram, ctx, {k_titles + k_line_bytes, 0, 86, alpha});
    // The titles use a different second scale factor, so the scale has to be set again before the
    // stage lines.
    menu::set_text_scale(rdram, ctx, read_f32(rdram, kf28), read_f32(rdram, kf28));
    float y = read_f32(rdram, kf1c);
    for (uint32_t k = 0; k < k_stage_line_count; ++k) {
        const uint32_t line = k_lines + k_line_bytes * k;
        // y stays a float and is truncated just for drawing, so fractions in the line spacing add
        // up instead of being lost. An empty line advances by kf24 instead of kf20.
        call(text_draw_string_quads, rdram, ctx, {line, 0, U32(trunc(y)), alpha});
        y = y + read_f32(rdram, read_u8(rdram, line) != 0 ? kf20 : kf24);
    }
}

// results_level_next 0x004073C8  a0=item a1=page a2=list -> v0=0
// Acts until the results have moved on to the next level: before the count is
// finished it only puts the level words back.
void results_level_next(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1), list = arg(ctx, 2);
    kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, k_moved_on) != 0) return;
    const uint32_t character = read_u32(rdram, k_character);
    // Clearing the bytes does not disturb the count, which runs on the copies level_show_results
    // made in the targets.
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, character + ch::statistics + i, 0);
    write_u32(rdram, k_world + wr::level_to_load, read_u32(rdram, k_saved_level));
    write_u32(rdram, k_world + wr::episode, read_u32(rdram, k_saved_episode));
    // Until results_count_step has marked the count finished, a call ends here with nothing but
    // the words above changed.
    if (read_u32(rdram, k_finished) != 1) return;

    const uint32_t replays = read_u32(rdram, k_stats[1].target);
    if (replays != 0) {
        // The cast loses nothing, since the target was loaded from this same byte. It puts back
        // the one statistic the replay needs after the clearing above.
        write_u8(rdram, character + ch::statistics + 1, static_cast<uint8_t>(replays));
        // Replaces the saved level restored a few lines earlier. This branch leaves k_moved_on at
        // 0.
        write_u32(rdram, k_world + wr::level_to_load, k_replay_level);
        call(game_request_mode, rdram, ctx, {k_game_state, 13});
        write_u32(rdram, k_replay_word, 1);
        return;
    }
    write_u32(rdram, k_replay_word, 0);
    call(level_select_next, rdram, ctx, {k_world});
    call(level_set_stage_from_id, rdram, ctx, {k_world, call(level_id_of_selection, rdram, ctx, {k_world})});
    // Compared after the next level's stage has been set. Slots and inventory are reset only when
    // the episode changes, so they carry over between levels of one episode.
    if (world_word(rdram, wr::previous_episode) != world_word(rdram, wr::episode)) {
        call(slot_reset_all, rdram, ctx, {});
        call(slot_reset_and_assign, rdram, ctx, {read_u8(rdram, k_single_slot), 0, 0});
        call(player_reset_inventory, rdram, ctx, {read_u32(rdram, k_first_character)});
    }
    const int32_t last = read_s32(rdram, k_last_level);
    // Starts at 17, which remains if no row matches; otherwise the first matching row wins.
    uint32_t index = k_level_code_rows;
    for (uint32_t i = 0; i < k_level_code_rows; ++i)
        if (read_s16(rdram, k_level_codes + 2 * i) == last) {
            index = i;
            break;
        }
    const uint32_t controller = read_u32(rdram, page + pg::controller);
    // Turns the controller's address into its index: an address 1120 bytes past k_controllers
    // gives 2.
    call(level_end_prompt, rdram, ctx, {page, list, index, (controller - k_controllers) / k_controller_bytes});
    write_u32(rdram, k_moved_on, 1);
}

// results_count_step 0x0040756C  a0=page a1=list -> v0=0
void results_count_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    const float factor = read_f32(rdram, k_frame_time);
    // Runs on the first step after level_show_results clears k_started, arming the music delay
    // once per results page.
    if (read_u32(rdram, k_started) == 0) {
        write_u32(rdram, k_started, 1);
        write_f32(rdram, k_music_delay, read_f32(rdram, k_delay_start));
    }
    if (read_f32(rdram, k_music_delay) > 0.0f) {
        const float delay = read_f32(rdram, k_music_delay) - factor;
        write_f32(rdram, k_music_delay, delay);
        if (delay <= 0.0f) {
            // Pinning the delay to exactly 0 makes the outer test fail from now on, so the music
            // is started once.
            write_f32(rdram, k_music_delay, 0.0f);
            call(snd_music_play, rdram, ctx, {k_results_music, 0});
        }
    }
    if (read_u32(rdram, k_finished) == 0) {
        // Tested before counting, so the finish is recorded on the step after the last value
        // arrives. If all four targets are 0, it is recorded on the first step.
        if (counting_done(rdram)) {
            write_u32(rdram, k_finished, 1);
        } else {
            if (read_f32(rdram, k_tick) > 0.0f) write_f32(rdram, k_tick, read_f32(rdram, k_tick) - factor);
            // Tested again after the subtraction, so the step on which the tick expires also
            // counts. The tick then restarts from its full value, giving at most one count per
            // step.
            if (read_f32(rdram, k_tick) <= 0.0f) {
                const uint32_t held = read_u32(rdram, read_u32(rdram, page + pg::controller) + menu::cont::held);
                // The button is looked at only when a tick expires; either hurry bit raises the
                // step from 1 to 4.
                write_u32(rdram, k_step, (held & k_hurry_buttons) != 0 ? 4 : 1);
                write_f32(rdram, k_tick, read_f32(rdram, k_tick_start));
                count_one(rdram, ctx, read_u32(rdram, k_step));
            }
        }
    }
    write_u32(rdram, k_step, 1);
    kalvo::set_result_u32(ctx, 0);
}

// level_show_results 0x004078AC  a0=character: the results of a finished level
void level_show_results(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t character = arg(ctx, 0);
    // Kept in a global because results_level_next takes the character from here, not from its
    // page.
    write_u32(rdram, k_character, character);
    for (uint32_t i = 0; i < 4; ++i) {
        write_u32(rdram, k_stats[i].target, read_u8(rdram, character + ch::statistics + i));
        write_u32(rdram, k_stats[i].shown, 0);
    }
    // Each text begins as the bare label and gains a value once count_one rewrites it. A statistic
    // with target 0 is never short of it, so its text stays as written here.
    for (const Statistic& s : k_stats) call(sprintf, rdram, ctx, {s.text, k_label_format, s.label});
    // Without this reset, the flags of the previous results would make the new count look finished
    // and block results_level_next.
    for (uint32_t a : {k_moved_on, k_started, k_finished}) write_u32(rdram, a, 0);
    write_u32(rdram, k_saved_level, world_word(rdram, wr::level_to_load));
    write_u32(rdram, k_saved_episode, world_word(rdram, wr::episode));
    if (S32(world_word(rdram, wr::episode)) == 1 && S32(world_word(rdram, wr::stage_kind)) == 3) hand_over_slot3(rdram);
    // After a replay, k_last_level still names the level played before it, which is what
    // results_level_next looks up in the code table.
    if (read_u32(rdram, k_saved_level) != k_replay_level) write_u32(rdram, k_last_level, read_u32(rdram, k_saved_level));
    call(game_request_mode, rdram, ctx, {k_game_state, 14});
}

}  // namespace game
