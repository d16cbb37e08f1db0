// The end of a multiplayer match: the results table and its page callbacks, and
// the podium scene, where the ranked players' characters stand on turning stands
// at marked points of the level while their ranking is listed at the bottom of
// the screen and a level sequence runs the camera.
#include "actors/pooled_actors.h"
#include "characters/characters.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "level_flow/sequence.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using draw2d::bits;
using draw2d::trunc;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace pg = menu::pg;

constexpr uint32_t k_world = 0x800C2A80, k_game_state = 0x800C2760;
// Each entry of k_ranking is a pointer to a player's setup record, in sorted order. Four pointers
// fill the 16 bytes up to k_stands at 0x80104058, so an index above 3 would read stand records as
// pointers; ranked_count guards against that.
constexpr uint32_t k_ranked = 0x80104040, k_ranking = 0x80104048, k_ranking_capacity = 4;
constexpr uint32_t k_clear_last = 0x800C0D5C;
constexpr uint32_t k_setup_slot = 3, k_setup_score = 6;
// One 12-byte record per stand, written by podium_setup and read by podium_draw_stands on later
// frames. Stand 2, for example, starts at 0x80104070.
constexpr uint32_t k_stands = 0x80104058, k_stand_bytes = 12;
namespace st {
// The rank counts score changes and is not the place number, the height is a whole number added to
// the actor's y, and an actor of 0 marks a stand that is not drawn.
constexpr uint32_t rank = 0, height = 4, actor = 8;
}
// Two fixed-point matrices per stand, one for each frame parity, so 128 bytes a stand. Four stands
// take 512 bytes and end exactly at k_ranked, so there is no room for a fifth.
constexpr uint32_t k_stand_matrices = 0x80103E40, k_matrix_bytes = 64;
constexpr uint32_t k_parity = 0x800AB694, k_frame_counter = 0x800AB690, k_frame_time = 0x800AB698;
constexpr uint32_t k_match_result = 0x800CD374, k_end_reason = 0x800CD37C, k_game_kind = 0x800CBE78;
constexpr uint32_t k_timer_on = 0x800C0D60, k_timer_left = 0x800C0D64;
constexpr uint32_t k_char_pool = 0x800CBE48;
// Both tables are columns of the same 12-byte rows, indexed by player slot: the 16-bit key sits at
// +0 and the name pointer at +8.
constexpr uint32_t k_slot_keys = 0x800ADA64, k_slot_names = 0x800ADA6C, k_slot_row = 12;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;
constexpr uint32_t k_screen_view = 0x800CBF88;
constexpr uint32_t k_lights = 0x800B0FE8;
constexpr uint32_t k_ranking_fade = 0x800B2FD8;

// Game data: texts and layout constants.
constexpr uint32_t k_title = 0x800BCAB0, k_place_labels = 0x800BCAB8, k_place_suffixes = 0x800BCAC8;
constexpr uint32_t k_score_one = 0x800BCAD8, k_score_many = 0x800BCAE0;
constexpr uint32_t k_table_row = 0x800BCB00, k_stand_scale = 0x800BCB08, k_stand_turn = 0x800BCB18,
                   k_ranking_alpha = 0x800BCB1C, k_ranking_sx = 0x800BCB20, k_ranking_sy = 0x800BCB24,
                   k_ranking_margin = 0x800BCB28, k_ranking_score_x = 0x800BCB2C, k_ranking_row = 0x800BCB30;
// Indexed by the end reason minus one, since reason 0 has no title.
constexpr uint32_t k_reason_titles[] = {0x800BCB34, 0x800BCB48, 0x800BCB54};
constexpr uint32_t k_page_alpha = 0x800BCB94, k_page_title_y = 0x800BCB98;

constexpr uint32_t k_next_template = 0x00416B08;
constexpr uint32_t k_actor_pool = 0x171C, k_voice_slot = 0x334;
// Two kinds of lookup through world_find_block44_entry: a fixed pair whose result goes to the
// actor spawn, and a kind that takes the player's key as its id and yields the height.
constexpr uint32_t k_class_kind = 1, k_class_id = 620, k_height_kind = 11, k_height_offset = 0x30;
constexpr uint32_t k_point_yaw = 12;
constexpr uint32_t k_voice_stand = 2, k_voice_last = 5;
constexpr float k_voice_value = 149985.0f;
constexpr uint32_t k_character_view = 0xA54, k_character_human = 0xA48;
constexpr float k_fade_speed = 0.1f;

// camera_view fields.
namespace cv {
constexpr uint32_t scale_x = 0xB0, scale_y = 0xB4, width = 0x2A8, origin_x = 0x2B0, origin_y = 0x2B4;
}

// Clamps the stored count to 0..4, so that each loop over the ranking stays inside its four
// pointers whatever the word holds.
int32_t ranked_count(uint8_t* rdram) {
    const int32_t n = read_s32(rdram, k_ranked);
    return n < 0 ? 0 : (n > static_cast<int32_t>(k_ranking_capacity) ? static_cast<int32_t>(k_ranking_capacity) : n);
}
// The number of stands: a clear last place gets none.
uint32_t stand_count(uint8_t* rdram) {
    // Four ranked players with the clear-last word set give three stands; no players with it set
    // would give -1, which becomes 0 before the cast to unsigned.
    const int32_t n = ranked_count(rdram) - (read_s32(rdram, k_clear_last) != 0 ? 1 : 0);
    return n < 0 ? 0 : U32(n);
}
// The index has to be below ranked_count, as nothing here checks it or the pointer read.
uint32_t ranked(uint8_t* rdram, uint32_t i) { return read_u32(rdram, k_ranking + 4 * i); }
uint8_t score_of(uint8_t* rdram, uint32_t i) { return read_u8(rdram, ranked(rdram, i) + k_setup_score); }
uint32_t slot_of(uint8_t* rdram, uint32_t i) { return read_u8(rdram, ranked(rdram, i) + k_setup_slot); }
uint32_t stand(uint32_t i) { return k_stands + k_stand_bytes * i; }

// The row is picked by the number of stands and the column by the ranking index: with three stands
// the first player gets point 653 and the next two 651 and 652. The stand count must be 1 to 4;
// podium_setup only calls this inside its loop, so 0 never reaches the table.
uint32_t point_id(uint32_t stands, uint32_t i) {
    constexpr uint32_t ids[4][4] = {{653}, {651, 652}, {653, 651, 652}, {651, 652, 654, 655}};
    return ids[stands - 1][i];
}

// Only a score of exactly 1 takes the singular text; 0 uses the plural one.
uint32_t score_format(uint8_t score) { return score == 1 ? k_score_one : k_score_many; }

// The four float matrix rows of a stand: turned about Y, scaled, rows Y and Z swapped, moved to `at`.
void stand_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t m, float angle, float scale, const float at[3]) {
    // sinf and cosf take their argument in f12 and return in f0, so the angle is loaded again
    // before the second call and each result is copied out at once.
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    const float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    const float c = ctx->f0.fl;
    // The translation is in the fourth row, so points are row vectors. With angle 0 and scale 2,
    // the model's Z axis (0, 0, 1) becomes (0, 2, 0): what points along Z in the model stands
    // upright in the level.
    const float rows[4][4] = {{c * scale, 0.0f, -s * scale, 0.0f},
                              {s * scale, 0.0f, c * scale, 0.0f},
                              {0.0f, scale, 0.0f, 0.0f},
                              {at[0], at[1], at[2], 1.0f}};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k) write_f32(rdram, m + 16 * r + 4 * k, rows[r][k]);
}

// The table's layout constants: title y, first row y, then the x of the place
// label, the name and the score, each times the view's scale from its viewport origin.
namespace tl {
constexpr uint32_t title_y = 0x800BCAE8, first_row_y = 0x800BCAEC, label_x = 0x800BCAF0, name_x = 0x800BCAF8,
                   score_x = 0x800BCAFC;
}

// The ranked players' rows, each moving the pen down by the row constant.
void draw_table_rows(uint8_t* rdram, kalvo_context* ctx, float left, float top, float sx, float sy) {
    const int32_t n = ranked_count(rdram);
    float y = top + read_f32(rdram, tl::first_row_y) * sy;
    // The buffer runs from +0x18 to the end of the 0x38-byte frame, so a formatted score has 32
    // bytes including its terminator. One frame serves all the rows.
    const uint32_t sp = kalvo::open_frame(ctx, 0x38), text = sp + 0x18;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t u = U32(i);
        // The pen stays a float and is truncated afresh for each row, so fractions do not get
        // lost: steps of 10.5 from 100 draw at 100, 110 and 121.
        const uint32_t row_y = U32(trunc(y));
        // Set again for each row because the row before ended in the score's colour.
        call(text_set_color, rdram, ctx, {255, 255, 0});
        // The title was drawn with alignment 1 around the middle of the view; the columns give
        // their starting x instead and need alignment 0.
        write_u32(rdram, draw2d::text_align, 0);
        write_u32(rdram, draw2d::text_font, 1);
        const uint32_t label = read_u32(rdram, k_place_labels + 4 * u);
        const float label_x = left + read_f32(rdram, tl::label_x) * sx;
        call(text_draw_string, rdram, ctx, {label, U32(trunc(label_x)), row_y, 255});
        // Places the suffix right behind the label by adding the call's result, times the text
        // scale, to the label's x: a result of 12 at scale 2 moves it 24 to the right. The call is
        // made while the label's font 1 is still selected, before the switch to font 2.
        const float suffix_x =
            label_x + CVT_S_W(S32(call(func_002662B8, rdram, ctx, {label}))) * read_f32(rdram, draw2d::text_scale_x);
        write_u32(rdram, draw2d::text_font, 2);
        call(text_draw_string, rdram, ctx, {read_u32(rdram, k_place_suffixes + 4 * u), U32(trunc(suffix_x)), row_y, 255});
        write_u32(rdram, draw2d::text_font, 1);
        // Names go by the player's slot, whereas the label and suffix above go by the position in
        // the ranking.
        const uint32_t name = read_u32(rdram, k_slot_names + k_slot_row * slot_of(rdram, u));
        call(text_draw_string, rdram, ctx, {name, U32(trunc(left + read_f32(rdram, tl::name_x) * sx)), row_y, 255});
        call(text_set_color, rdram, ctx, {0, 255, 255});
        const uint8_t score = score_of(rdram, u);
        call(sprintf, rdram, ctx, {text, score_format(score), score});
        call(text_draw_string, rdram, ctx, {text, U32(trunc(left + read_f32(rdram, tl::score_x) * sx)), row_y, 255});
        y = y + read_f32(rdram, k_table_row) * sy;
    }
    kalvo::close_frame(ctx, 0x38);
}
}  // namespace

// results_draw_table 0x0040C3EC  a0=page
// Places follow the sorted order, so equal scores get different labels here.
void results_draw_table(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = read_u32(rdram, arg(ctx, 0) + pg::view);
    const float sx = read_f32(rdram, view + cv::scale_x), sy = read_f32(rdram, view + cv::scale_y);
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, 1);
    write_u32(rdram, draw2d::text_shadow, 1);
    write_u32(rdram, draw2d::text_align, 1);
    menu::set_text_scale(rdram, ctx, sx, sy);
    call(text_set_color, rdram, ctx, {255, 255, 255});
    const float left = read_f32(rdram, view + cv::origin_x), top = read_f32(rdram, view + cv::origin_y);
    // The view's width is used as it is, without the scale: an origin of 160 and a width of 160
    // centre the title at 240.
    const float title_x = left + read_f32(rdram, view + cv::width) * 0.5f;
    call(text_draw_string, rdram, ctx,
         {k_title, U32(trunc(title_x)), U32(trunc(top + read_f32(rdram, tl::title_y) * sy)), 255});
    draw_table_rows(rdram, ctx, left, top, sx, sy);
}

// podium_setup 0x0040C7A4  a0=world (once, on the podium mode's first frame)
void podium_setup(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t stands = stand_count(rdram);
    const bool clear_last = read_s32(rdram, k_clear_last) != 0;
    // Counts how often the score differs from the player before, which gives tied players one
    // rank: scores 9, 7, 7, 3 yield ranks 0, 1, 1, 2.
    uint32_t changes = 0;
    for (uint32_t i = 0; i < stands; ++i) {
        // The frame holds what level_pick_point writes: x, y and z as floats from +0, then the yaw
        // at +12. It is opened and closed within each pass, so the point must be used before the
        // close.
        const uint32_t sp = kalvo::open_frame(ctx, 0x30), point = sp + 0x18;
        // These values stay when no point is found. The record is then still written, with actor
        // 0, so nothing from an earlier podium is left in it.
        uint32_t actor = 0;
        int32_t height = 0;
        if (call(level_pick_point, rdram, ctx, {w, point_id(stands, i), point}) != 0) {
            // The same key finds the character's model index and its height entry, and is stored
            // as the new actor's kind id.
            const uint32_t key = read_u16(rdram, k_slot_keys + k_slot_row * slot_of(rdram, i));
            const uint32_t index = call(world_find_id, rdram, ctx, {w, key});
            const uint32_t cls = call(world_find_block44_entry, rdram, ctx, {w, k_class_kind, k_class_id});
            // The coordinates are moved as raw words, keeping their float bits, because the calls
            // below take their arguments as words.
            const uint32_t x = read_u32(rdram, point), y = read_u32(rdram, point + 4), z = read_u32(rdram, point + 8);
            const uint32_t floor = call(world_find_floor_tri, rdram, ctx, {w, x, y, z});
            const uint32_t one = bits(1.0f);
            actor = call_stacked(actor_spawn_from_pool, rdram, ctx,
                                 {w + k_actor_pool, index, key, cls, floor, x, y, z,
                                  read_u32(rdram, point + k_point_yaw), 0, 0, 0, one, one, one, 0});
            // A character without an entry of this kind keeps height 0, so its stand is drawn at
            // the actor's own y.
            const uint32_t entry = call(world_find_block44_entry, rdram, ctx, {w, k_height_kind, key});
            if (entry != 0) height = trunc(read_f32(rdram, entry + k_height_offset));
            if (actor != 0) {
                kalvo::write_u16(rdram, actor + world::actor::kind_id, static_cast<uint16_t>(key));
                // With the clear-last word set, the final stand gets the other voice mode: for
                // four ranked players that is index 2, the third stand. The player left without a
                // stand has no actor to set.
                const uint32_t mode = clear_last && i + 1 == stands ? k_voice_last : k_voice_stand;
                call(cue_voice_slot_set, rdram, ctx, {read_u32(rdram, actor + k_voice_slot), mode, bits(k_voice_value)});
            }
        }
        kalvo::close_frame(ctx, 0x30);
        write_u32(rdram, stand(i) + st::actor, actor);
        write_u32(rdram, stand(i) + st::height, U32(height));
        // Comparing only neighbours is enough because the ranking is sorted and equal scores lie
        // next to each other.
        if (i > 0 && score_of(rdram, i) != score_of(rdram, i - 1)) ++changes;
        write_u32(rdram, stand(i) + st::rank, changes);
    }
    // Turns the timer off, so mode_timer_tick returns 0 until the word is set again.
    write_u32(rdram, k_timer_on, 0);
}

// podium_draw_stands 0x0040CB68  (no arguments; every frame)
void podium_draw_stands(uint8_t* rdram, kalvo_context* ctx) {
    // Worked out anew from the ranked count and the clear-last word. Both must stay as they were
    // in podium_setup, or the loop would cover a different number of stands than were set up.
    const uint32_t stands = stand_count(rdram);
    const uint32_t parity = read_u32(rdram, k_parity) & 1;
    // Kept outside the loop on purpose of its value: a rank above 2 leaves it unchanged, so four
    // different scores draw 6004, 6005, 6006 and 6006 again.
    uint32_t model = 6004;
    for (uint32_t i = 0; i < stands; ++i) {
        const uint32_t actor = read_u32(rdram, stand(i) + st::actor);
        if (actor == 0) continue;
        const int32_t rank = read_s32(rdram, stand(i) + st::rank);
        if (rank >= 0 && rank <= 2) model = 6004 + U32(rank);
        const int32_t index = S32(call(world_find_id, rdram, ctx, {k_world, model}));
        // A model the world does not hold leaves out only this stand; the loop goes on with the
        // next.
        if (index == -1) continue;
        draw2d::append(rdram, draw2d::cycle_type_w0, 0);
        const float at[3] = {read_f32(rdram, actor + world::actor::position),
                             read_f32(rdram, actor + world::actor::position + 4) +
                                 CVT_S_W(read_s32(rdram, stand(i) + st::height)),
                             read_f32(rdram, actor + world::actor::position + 8)};
        // Taken from the frame counter alone, so all stands turn in step and their speed follows
        // the frame rate, not the elapsed time.
        const float angle = CVT_S_W(read_s32(rdram, k_frame_counter)) * read_f32(rdram, k_stand_turn);
        // The 0x58-byte frame leaves exactly 64 bytes from +0x18, the size of the 4 x 4 float
        // matrix.
        const uint32_t sp = kalvo::open_frame(ctx, 0x58), m = sp + 0x18;
        stand_matrix(rdram, ctx, m, angle, read_f32(rdram, k_stand_scale), at);
        // The drawing hardware reads this matrix after the display list is built, so each frame
        // writes the copy the previous frame did not use. Stand 1 on an odd frame uses 0x80103F00.
        const uint32_t fixed = k_stand_matrices + 2 * k_matrix_bytes * i + k_matrix_bytes * parity;
        call(guMtxF2L, rdram, ctx, {m, fixed});
        // The float matrix is finished with once guMtxF2L has converted it; the draw below needs
        // only the fixed-point copy, which lies outside the frame.
        kalvo::close_frame(ctx, 0x58);
        const uint32_t entry = call(world_block40_entry, rdram, ctx, {k_world, U32(index)});
        call_stacked(model_draw_lit_mtx, rdram, ctx, {0, 0, entry, fixed, 1, k_lights, 0, 0, 0, 0, 0});
    }
}

// podium_draw_ranking 0x0040CDF0  (no arguments; every frame of the podium mode)
void podium_draw_ranking(uint8_t* rdram, kalvo_context* ctx) {
    const float sx = read_f32(rdram, k_screen_view + cv::scale_x) * read_f32(rdram, k_ranking_sx);
    const float sy = read_f32(rdram, k_screen_view + cv::scale_y) * read_f32(rdram, k_ranking_sy);
    // Only the low byte of the fade word counts, so the constant scales a value from 0 to 255.
    const int32_t alpha = trunc(CVT_S_W(read_u32(rdram, k_ranking_fade) & 0xFF) * read_f32(rdram, k_ranking_alpha));
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, 1);
    write_u32(rdram, draw2d::text_shadow, 1);
    write_u32(rdram, draw2d::text_align, 0);
    menu::set_text_scale(rdram, ctx, sx, sy);
    call(text_set_color, rdram, ctx, {0, 255, 255});
    const int32_t n = ranked_count(rdram);
    const float margin = read_f32(rdram, k_ranking_margin);
    // Places the first row so that the list ends near the bottom edge: height 240, four players,
    // scale 1 and margin 10 give 240 - 64 - 10 = 166. It reserves 16 units a row while the loop
    // advances by k_ranking_row, so a change to one calls for a look at the other.
    float y = CVT_S_W(read_s32(rdram, k_screen_h)) - 16.0f * CVT_S_W(n) * sy - margin * sy;
    // The 20 is in screen pixels and does not grow with the scale; the margin does.
    const float name_x = 20.0f + margin * sx;
    // Measured back from the right edge, so the score column follows the screen's width.
    const float score_x = CVT_S_W(read_s32(rdram, k_screen_w)) - read_f32(rdram, k_ranking_score_x) * sx;
    const uint32_t sp = kalvo::open_frame(ctx, 0x38), text = sp + 0x18;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t u = U32(i);
        const uint32_t name = read_u32(rdram, k_slot_names + k_slot_row * slot_of(rdram, u));
        call(text_draw_string, rdram, ctx, {name, U32(trunc(name_x)), U32(trunc(y)), U32(alpha)});
        const uint8_t score = score_of(rdram, u);
        call(sprintf, rdram, ctx, {text, score_format(score), score});
        call(text_draw_string, rdram, ctx, {text, U32(trunc(score_x)), U32(trunc(y)), U32(alpha)});
        y = y + read_f32(rdram, k_ranking_row) * sy;
    }
    kalvo::close_frame(ctx, 0x38);
}

// levelflow_queue_intro 0x0040D02C  (no arguments)
void levelflow_queue_intro(uint8_t* rdram, kalvo_context* ctx) {
    // The clear-last word picks the sequence kind, the same word that takes away a stand and
    // changes the last voice mode.
    call(levelflow_queue_by_kind, rdram, ctx, {read_s32(rdram, k_clear_last) != 0 ? 301u : 300u});
}

// mode_timer_tick 0x0040D05C  -> v0=1 once the podium voice timer has run out
void mode_timer_tick(uint8_t* rdram, kalvo_context* ctx) {
    // Set first, so both the early return and a timer still running report 0.
    kalvo::set_result_u32(ctx, 0);
    if (read_s32(rdram, k_timer_on) == 0) return;
    const float left = read_f32(rdram, k_timer_left) - read_f32(rdram, k_frame_time);
    write_f32(rdram, k_timer_left, left);
    // The timer word is not cleared here, so calls after the end keep returning 1 while the time
    // goes further below zero.
    if (left <= 0.0f) kalvo::set_result_u32(ctx, 1);
}

// results_nop 0x0040D0A4
void results_nop(uint8_t*, kalvo_context*) {}

// results_quit 0x0040D0AC  a0=item a1=page a2=list -> v0=1
void results_quit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1);
    const int32_t kind = read_s32(rdram, k_game_kind);
    // Three ways out: kind 1 leaves the game mode, kind 2 without a match result ends the level
    // for the whole pool, and the rest, including kind 2 with a result, only affects the page's
    // own character.
    if (kind == 1) {
        call(game_exit_mode10_reason2, rdram, ctx, {k_game_state});
    } else if (kind == 2 && read_s32(rdram, k_match_result) == 0) {
        // Reason 1 selects the first of the titles in results_page_draw. It is written before the
        // level end is started.
        write_u32(rdram, k_end_reason, 1);
        call(player_enter_level_end, rdram, ctx, {k_char_pool});
    } else {
        // The page's word_a holds the character's address, as in results_continue; the write
        // clears the 16-bit word at +0xA48.
        kernel::write_s16(rdram, read_u32(rdram, page + pg::word_a) + k_character_human, 0);
    }
    kalvo::set_result_u32(ctx, 1);
}

// results_match_over 0x0040D124 -> v0=1 once the match's result word is set
void results_match_over(uint8_t* rdram, kalvo_context* ctx) {
    // Any nonzero result word is reduced to 1.
    kalvo::set_result_u32(ctx, read_s32(rdram, k_match_result) != 0 ? 1 : 0);
}

// results_rank_players 0x0040D134
void results_rank_players(uint8_t* rdram, kalvo_context* ctx) { call(player_rank_sort, rdram, ctx, {}); }

// results_page_draw 0x0040D150  a0=page a1=list: the title by end reason, then the table
void results_page_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    const uint32_t view = read_u32(rdram, page + pg::view);
    // The alpha follows the page's progress, while the texts below are drawn at a fixed 255.
    call(sprite_begin, rdram, ctx,
         {U32(trunc(read_f32(rdram, page + pg::progress) * read_f32(rdram, k_page_alpha)))});
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, 1);
    write_u32(rdram, draw2d::text_shadow, 1);
    write_u32(rdram, draw2d::text_align, 1);
    call(text_set_color, rdram, ctx, {255, 0, 128});
    const float sy = read_f32(rdram, view + cv::scale_y);
    menu::set_text_scale(rdram, ctx, read_f32(rdram, view + cv::scale_x), sy);
    const int32_t reason = read_s32(rdram, k_end_reason);
    // The check keeps the index inside the three titles; any other reason draws the table without
    // one.
    if (reason >= 1 && reason <= 3)
        call(text_draw_string, rdram, ctx,
             {k_reason_titles[reason - 1], U32(read_s32(rdram, k_screen_w) / 2),
              U32(trunc(read_f32(rdram, k_page_title_y) * sy)), 255});
    // The table sets font, alignment, scale and colour itself, so the title's text state does not
    // carry over into it.
    call(results_draw_table, rdram, ctx, {page});
}

// results_leave 0x0040D284 -> v0=0
void results_leave(uint8_t* rdram, kalvo_context* ctx) {
    call(game_exit_mode10_reason2, rdram, ctx, {k_game_state});
    kalvo::set_result_u32(ctx, 0);
}

// results_rank_players_page 0x0040D2AC  a0=page a1=list
void results_rank_players_page(uint8_t* rdram, kalvo_context* ctx) { call(player_rank_sort, rdram, ctx, {}); }

// results_page_draw_menu 0x0040D2C8  a0=page a1=list: the table, then the page's items
void results_page_draw_menu(uint8_t* rdram, kalvo_context* ctx) {
    // Both arguments are copied before the first call, which loads its own arguments into the same
    // registers.
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1);
    call(results_draw_table, rdram, ctx, {page});
    call(menu_page_draw, rdram, ctx, {page, list});
}

// results_match_over_2 0x0040D304 -> v0=1 once the match's result word is set
void results_match_over_2(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_s32(rdram, k_match_result) != 0 ? 1 : 0);
}

// results_continue 0x0040D314  a0=item a1=page a2=list -> v0=1
void results_continue(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1);
    const uint32_t character = read_u32(rdram, page + pg::word_a);
    // The speed is passed as float bits, since the call takes words.
    call(cam_fade_to_black, rdram, ctx, {read_u32(rdram, page + pg::view), bits(k_fade_speed)});
    call(player_respawn, rdram, ctx, {character});
    call(player_reset_inventory, rdram, ctx, {character});
    call(cue_voice_event_100_136, rdram, ctx, {character});
    kalvo::set_result_u32(ctx, 1);
}

// results_open_next 0x0040D370  a0=item a1=page a2=list -> v0=1
void results_open_next(uint8_t* rdram, kalvo_context* ctx) {
    // The callback gets item, page, list, but the call wants the list first and then the page.
    call(menu_page_open_child, rdram, ctx, {arg(ctx, 2), arg(ctx, 1), k_next_template});
    kalvo::set_result_u32(ctx, 1);
}

}  // namespace game
