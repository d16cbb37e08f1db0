// Choosing characters. In single play the four playable characters stand in the
// level scene and the choice walks between them; in multiplayer each player
// picks one of twenty characters from a grid of portraits with their own
// controller, only characters that are unlocked and not taken.
#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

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
using draw2d::bits;
using draw2d::trunc;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace pg = menu::pg;

// Runs two character choosers over state kept at fixed addresses, which the init routines must
// reset before the step routines run. In single play the step turns held directions into a choice,
// finds the matching actor in the world and swaps the actors' states; confirming starts a
// countdown, after which the step stores the choice and requests the next mode. In multiplayer an
// owner table is built from the stored choices and updated by player input. A back press or a full
// ready count starts one shared countdown that ends in the menu's back callback.
constexpr uint32_t k_world = 0x800C2A80, k_game_state = 0x800C2760, k_frame_time = 0x800AB698;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;

// Single play.
constexpr uint32_t k_chosen = 0x801040CC, k_unset = 0x801040C8, k_confirmed = 0x800C1DF0, k_time = 0x800C1DF4;
constexpr uint32_t k_confirm_time = 0x800BD658, k_single_choice = 0x800CD242;
constexpr uint32_t k_slot_keys = 0x800ADA64, k_slot_row = 12;
constexpr int16_t k_first_choice = 1, k_last_choice = 4;
constexpr uint16_t k_first_type = 101, k_last_type = 104;
constexpr uint32_t k_voice_slot = 0x334, k_voice_busy = 0x08, k_behaviour = 0x168, k_look = 0x199;
// Each mask joins three bits of the held word, and one of them is enough to move the choice.
constexpr uint32_t k_left = 0x20202, k_right = 0x40101;
constexpr float k_voice_value = 14985.0f;

// Multiplayer.
constexpr uint32_t k_ready = 0x801040D0, k_blink = 0x801040D4, k_background = 0x801040D8, k_owners = 0x801040E0,
                   k_ready_count = 0x801040F4;
constexpr uint32_t k_leaving = 0x800C1DF8, k_leave_time = 0x800C1DFC;
constexpr uint32_t k_leave_after_back = 0x800BD664, k_leave_when_ready = 0x800BD678, k_name_format = 0x800BD668;
constexpr uint32_t k_grid = 0x800C1E64, k_colours = 0x800C1E78;
// The portraits' (x, y) half-words, in grid order, after the player colours.
constexpr uint32_t k_portrait_places = 0x800C1E84;
constexpr uint32_t k_characters = 20;
// Lies outside the player numbers 0 to 3, so an owner byte can hold either a player or this mark.
constexpr uint8_t k_free = 255;
constexpr uint32_t k_settings_low_byte = 0x800CD223, k_all_unlocked_bit = 0x2, k_unlock_mask = 0x800CD228;
// A player's choice is byte 3 of an 18-byte set-up: for player 1 that is 0x800CD251 + 18 + 3 =
// 0x800CD266.
constexpr uint32_t k_player_count = 0x800CD23E, k_first_setup = 0x800CD251, k_setup_bytes = 18, k_setup_choice = 3;
constexpr uint32_t k_players = 4;
constexpr uint32_t k_controllers = 0x800E3EB0, k_controller_bytes = 560;
constexpr int32_t k_background_image = 360, k_portrait_image = 300, k_cursor_image = 301;
constexpr uint32_t k_tint_owned = 0xFFFFFFFF, k_tint_free = 0x7D7D7DFF, k_tint_locked = 0x000000FF;

// No actor, or an actor without a voice slot, counts as idle. That lets the first choice be made
// while nothing is chosen yet.
bool voice_busy(uint8_t* rdram, uint32_t actor) {
    if (actor == 0) return false;
    const uint32_t slot = read_u32(rdram, actor + k_voice_slot);
    return slot != 0 && read_u16(rdram, slot + k_voice_busy) == 1;
}

void set_voice(uint8_t* rdram, kalvo_context* ctx, uint32_t actor, uint32_t mode) {
    call(cue_voice_slot_set, rdram, ctx, {read_u32(rdram, actor + k_voice_slot), mode, bits(k_voice_value)});
}

// The count is read as signed, so a byte of 128 or more gives no players, and one above four gives
// four. Loops over the result therefore stay within the four set-ups and the per-player bytes.
uint32_t players(uint8_t* rdram) {
    const int8_t n = kalvo::read_s8(rdram, k_player_count);
    return n <= 0 ? 0 : (U32(n) > k_players ? k_players : U32(n));
}
uint32_t choice_of(uint32_t p) { return k_first_setup + k_setup_bytes * p + k_setup_choice; }
uint8_t owner(uint8_t* rdram, uint32_t c) { return read_u8(rdram, k_owners + c); }
// The bound comes first because shifting a 32-bit word by 32 or more is undefined, and the numbers
// tested come from bytes that can reach 255.
bool unlocked(uint8_t* rdram, uint32_t c) { return c < 32 && (read_u32(rdram, k_unlock_mask) >> c & 1) != 0; }

// The position of a character in the grid order, 0 when it is not in it.
uint32_t grid_position(uint8_t* rdram, uint32_t c) {
    for (uint32_t k = 0; k < k_characters; ++k)
        if (read_u8(rdram, k_grid + k) == c) return k;
    return 0;
}

// The next character from c in grid order, by `step` with wrap-around, that is
// unlocked and free; after one round with none, c itself.
uint32_t next_free(uint8_t* rdram, uint32_t c, int32_t step) {
    // The sum is kept in 64 bits because the step may be an arbitrary 32-bit argument from
    // mpsel_next_free.
    const int64_t n = k_characters;
    int64_t pos = grid_position(rdram, c);
    for (uint32_t i = 0; i < k_characters; ++i) {
        // The second addition and remainder bring a negative result back into the grid: from
        // position 0 with step -1, -1 becomes 19.
        pos = ((pos + step) % n + n) % n;
        const uint32_t candidate = read_u8(rdram, k_grid + U32(pos));
        // The range test has to precede the owner lookup, whose table has twenty bytes. With a
        // step of 1 or -1 the last round tests the starting position itself, so a caller that has
        // just freed its character can get it back here.
        if (candidate < k_characters && unlocked(rdram, candidate) && owner(rdram, candidate) == k_free) return candidate;
    }
    return c;
}

// The connected controller records in order (record word +0 nonzero).
uint32_t nth_connected(uint8_t* rdram, uint32_t i) {
    // Counts connected records and not ports: with ports 0 and 2 connected, i = 1 gives the record
    // of port 2. Too few connected controllers give 0, which the caller must test.
    for (uint32_t k = 0, seen = 0; k < k_players; ++k) {
        const uint32_t r = k_controllers + k_controller_bytes * k;
        if (read_u32(rdram, r) == 0) continue;
        if (seen++ == i) return r;
    }
    return 0;
}

bool pressed(uint8_t* rdram, kalvo_context* ctx, kalvo_func query, uint32_t record) {
    return call(query, rdram, ctx, {record}) != 0;
}

void player_input(uint8_t* rdram, kalvo_context* ctx, uint32_t p, uint32_t record) {
    const uint32_t c = read_u8(rdram, choice_of(p));
    const bool ready = read_u8(rdram, k_ready + p) != 0;
    // A ready player's character is locked; confirm has to be pressed again before left and right
    // work.
    if (!ready) {
        const int32_t step = pressed(rdram, ctx, cont_left_pressed, record)    ? -1
                             : pressed(rdram, ctx, cont_right_pressed, record) ? 1
                                                                               : 0;
        if (step != 0) {
            // The old character is released before the search so that it is a candidate too. A
            // stored number beyond the table has no entry to release.
            if (c < k_characters) write_u8(rdram, k_owners + c, k_free);
            const uint32_t next = next_free(rdram, c, step);
            if (next < k_characters) write_u8(rdram, k_owners + next, static_cast<uint8_t>(p));
            write_u8(rdram, choice_of(p), static_cast<uint8_t>(next));
            // The move sound is left out when the search came back to the same character.
            if (next != c) call(snd_play_flat, rdram, ctx, {menu::sound_move, 0});
        }
    }
    // Back works for ready players as well and takes everyone off the page. The return keeps a
    // confirm in the same frame from also changing the ready state.
    if (pressed(rdram, ctx, cont_back_pressed, record)) {
        call(snd_play_flat, rdram, ctx, {menu::sound_confirm, 0});
        write_u32(rdram, k_leaving, 1);
        write_f32(rdram, k_leave_time, read_f32(rdram, k_leave_after_back));
        return;
    }
    if (!pressed(rdram, ctx, cont_confirm_pressed, record)) return;
    const uint8_t count = read_u8(rdram, k_ready_count);
    // The flag and the count change together, since mpsel_check_ready compares the count alone and
    // does not look at the flags.
    write_u8(rdram, k_ready + p, ready ? 0 : 1);
    write_u8(rdram, k_ready_count, static_cast<uint8_t>(ready ? count - 1 : count + 1));
    call(snd_play_flat, rdram, ctx, {menu::sound_confirm, 0});
    // The choice is read again because a move earlier in this call may have changed it since c was
    // read. Withdrawing readiness plays no voice.
    if (!ready) call(cue_voice_play_direct, rdram, ctx, {read_u8(rdram, choice_of(p)), 136});
}

// A portrait's place on the screen at the view's scale.
void portrait_place(uint8_t* rdram, uint32_t k, float sx, float sy, uint32_t& x, uint32_t& y) {
    // Each place takes four bytes, x at +0 and y at +2. Scaling is done in floating point and the
    // fraction is dropped afterwards.
    x = U32(trunc(CVT_S_W(read_s16(rdram, k_portrait_places + 4 * k)) * sx));
    y = U32(trunc(CVT_S_W(read_s16(rdram, k_portrait_places + 4 * k + 2)) * sy));
}
}  // namespace

// charsel_step 0x0040E1D0  a0=cursor record (s16 choice 1-4) a1=page -> v0=0
void charsel_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t cursor = arg(ctx, 0), page = arg(ctx, 1);
    kalvo::set_result_u32(ctx, 0);
    const uint32_t chosen = read_u32(rdram, k_chosen);
    // Once confirmed, input is no longer read: the chosen actor's voice is set to mode 2 whenever
    // it is idle, and the frame time runs the countdown down.
    if (read_u32(rdram, k_confirmed) != 0) {
        if (chosen != 0 && !voice_busy(rdram, chosen)) set_voice(rdram, ctx, chosen, 2);
        const float left = read_f32(rdram, k_time) - read_f32(rdram, k_frame_time);
        write_f32(rdram, k_time, left);
        if (left <= 0.0f) {
            // The cursor counts from 1 but the stored choice counts from 0, so choice 3 is stored
            // as 2.
            write_u8(rdram, k_single_choice, static_cast<uint8_t>(read_s16(rdram, cursor) - 1));
            call(game_request_mode, rdram, ctx, {k_game_state, 12});
        }
        return;
    }
    int16_t choice = read_s16(rdram, cursor);
    // The cursor rests while the chosen actor's voice is busy, so a held direction cannot run
    // through the characters until it ends.
    if (!voice_busy(rdram, chosen)) {
        const uint32_t held = read_u32(rdram, read_u32(rdram, page + pg::controller) + menu::cont::held);
        // Left is applied before right: with both held, 3 goes to 2 and back to 3, while 1 cannot
        // go down and becomes 2.
        if ((held & k_left) != 0 && choice > k_first_choice) --choice;
        if ((held & k_right) != 0 && choice < k_last_choice) ++choice;
        kernel::write_s16(rdram, cursor, choice);
    }
    // The cursor record may hold a number outside 1 to 4, which must not index the key table.
    // Choice 3 reads the row at offset 24.
    if (choice < k_first_choice || choice > k_last_choice) return;
    const uint16_t type = read_u16(rdram, k_slot_keys + k_slot_row * U32(choice - 1));
    uint32_t found = 0;
    const uint32_t n = world::list_count(rdram, k_world, world::wr::update_count, world::wr::update_capacity);
    for (uint32_t i = 0; i < n && found == 0; ++i) {
        const uint32_t a = read_u32(rdram, k_world + world::wr::update_list + 4 * i);
        if (a != 0 && read_u16(rdram, a + world::actor::kind_id) == type) found = a;
    }
    // Without this test the same actor would have its voice event and state started again on every
    // step. When no actor of the type is in the list, the previous choice stands.
    if (found == 0 || found == chosen) return;
    // The actor chosen before gets state 63 and the new one state 64; on the first choice there is
    // no earlier actor to change.
    if (chosen != 0) {
        write_u8(rdram, chosen + k_look, 255);
        call(actor_set_state, rdram, ctx, {chosen, chosen + k_behaviour, 63});
    }
    call(cue_voice_event, rdram, ctx, {found, 146, 0xFFFFFFFF, 1});
    write_u32(rdram, k_chosen, found);
    write_u8(rdram, found + k_look, 255);
    call(actor_set_state, rdram, ctx, {found, found + k_behaviour, 64});
}

// charsel_confirm 0x0040E3C8  a0=item a1=page a2=list -> v0=0
// Nothing is confirmed before a character has been chosen.
void charsel_confirm(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, 0);
    const uint32_t chosen = read_u32(rdram, k_chosen);
    // A busy voice refuses the confirm, so it has to be pressed again once the voice is idle.
    if (chosen == 0 || voice_busy(rdram, chosen)) return;
    write_u32(rdram, k_confirmed, 1);
    call(cue_voice_event, rdram, ctx, {chosen, 136, 0xFFFFFFFF, 1});
    const uint32_t actors = read_u32(rdram, k_world + world::wr::actors);
    const int32_t n = read_s32(rdram, k_world + world::wr::actor_count);
    // This walks the whole actor array, not the update list. The type range 101 to 104 picks out
    // the playable characters, and those not chosen get voice mode 5.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = actors + world::actor_size * U32(i);
        const uint16_t type = read_u16(rdram, a + world::actor::kind_id);
        if (a != chosen && type >= k_first_type && type <= k_last_type) set_voice(rdram, ctx, a, 5);
    }
}

// charsel_init 0x0040E4CC  a0=page a1=list
void charsel_init(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_confirmed, 0);
    // With no actor chosen, the next charsel_step selects whichever one the cursor points at, even
    // without input.
    write_u32(rdram, k_chosen, 0);
    write_u32(rdram, k_unset, 0xFFFFFFFF);
    // The countdown is loaded here and not on confirm; it starts to run only when charsel_step
    // sees the confirmed flag.
    write_f32(rdram, k_time, read_f32(rdram, k_confirm_time));
}

// mpsel_step 0x0040E500  a0=page a1=list -> v0=1 when the page leaves
void mpsel_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1);
    kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, k_leaving) != 0) {
        const float left = read_f32(rdram, k_leave_time) - read_f32(rdram, k_frame_time);
        write_f32(rdram, k_leave_time, left);
        // The result stays 0 while time is left; the page is reported as left only after the back
        // callback has run.
        if (left > 0.0f) return;
        call(menu_cb_back, rdram, ctx, {0, page, list});
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    const uint32_t n = players(rdram);
    // The leaving flag is tested again for each player, so after one player's back press the
    // remaining players' input is ignored in that frame.
    for (uint32_t p = 0; p < n && read_u32(rdram, k_leaving) == 0; ++p) {
        const uint32_t record = nth_connected(rdram, p);
        // A player without a connected controller is passed over but still belongs to the player
        // count, so the ready count cannot be completed by the others alone.
        if (record != 0) player_input(rdram, ctx, p, record);
    }
}

// mpsel_draw 0x0040E8D0  a0=page a1=list
void mpsel_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t view = read_u32(rdram, arg(ctx, 0) + pg::view);
    const float sx = read_f32(rdram, view + 0xB0), sy = read_f32(rdram, view + 0xB4);
    call(sprite_begin, rdram, ctx, {255});
    // The background goes first so that portraits, cursors and names are drawn over it. The mask
    // keeps the image number within 360 to 363.
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_background_image + (read_u8(rdram, k_background) & 3)), 0, 0, 0, bits(sx), bits(sy)});
    for (uint32_t k = 0; k < k_characters; ++k) {
        const uint32_t c = read_u8(rdram, k_grid + k);
        const bool owned = c < k_characters && owner(rdram, c) != k_free;
        // The colour is appended ahead of its portrait because it applies to what is drawn after
        // it. Taken characters are shown bright, free ones at half brightness and locked ones
        // black.
        draw2d::append(rdram, draw2d::env_colour, owned ? k_tint_owned : unlocked(rdram, c) ? k_tint_free : k_tint_locked);
        uint32_t x, y;
        portrait_place(rdram, k, sx, sy, x, y);
        call_stacked(sprite_draw, rdram, ctx, {U32(k_portrait_image), c, x, y, bits(sx), bits(sy)});
    }
    const uint32_t n = players(rdram);
    const int32_t w = read_s32(rdram, k_screen_w), h = read_s32(rdram, k_screen_h);
    // The name is formatted in emulated stack memory: of the 0x38 bytes, 0x20 remain from the text
    // address on. The frame must be closed on the way out.
    const uint32_t sp = kalvo::open_frame(ctx, 0x38), text = sp + 0x18;
    for (uint32_t p = 0; p < n; ++p) {
        // The low four bits time the cursor: it shows for values 0 to 9 and is hidden for 10 to
        // 15. The byte wraps at 256, a multiple of 16, so the rhythm continues unbroken.
        const uint8_t blink = static_cast<uint8_t>(read_u8(rdram, k_blink + p) + 1);
        write_u8(rdram, k_blink + p, blink);
        const uint32_t c = read_u8(rdram, choice_of(p));
        if (read_u8(rdram, k_ready + p) != 0) {
            call(text_begin, rdram, ctx, {});
            const uint32_t colour = k_colours + 3 * p;
            call(text_set_color, rdram, ctx, {read_u8(rdram, colour), read_u8(rdram, colour + 1), read_u8(rdram, colour + 2)});
            call(sprintf, rdram, ctx, {text, k_name_format, c});
            // Each player has a corner: even numbers left, odd right, the first two at the top. On
            // a 320 by 240 screen player 3's name is right-aligned at 300, 216.
            const bool right = (p & 1) != 0;
            write_u32(rdram, draw2d::text_align, right ? 2 : 0);
            const int32_t x = right ? w - 20 : 20, y = p < 2 ? 16 : h - 24;
            call(text_draw_string, rdram, ctx, {text, U32(x), U32(y), 255});
        } else if ((blink & 0xE) < 10) {
            uint32_t x, y;
            // A choice that is not in the grid puts the cursor on the first portrait.
            portrait_place(rdram, grid_position(rdram, c), sx, sy, x, y);
            call_stacked(sprite_draw, rdram, ctx, {U32(k_cursor_image), 0, x, y, bits(sx), bits(sy)});
        }
    }
    kalvo::close_frame(ctx, 0x38);
}

// mpsel_check_ready 0x0040ED10  a0=page a1=list -> v0=0
void mpsel_check_ready(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, 0);
    // Testing the leaving flag keeps a countdown that is already running from being loaded anew on
    // every call.
    if (read_u8(rdram, k_ready_count) != read_u8(rdram, k_player_count) || read_u32(rdram, k_leaving) != 0) return;
    write_u32(rdram, k_leaving, 1);
    write_f32(rdram, k_leave_time, read_f32(rdram, k_leave_when_ready));
}

// mpsel_init 0x0040ED58  a0=page a1=list
// Only choices within the twenty characters are marked: a restored choice
// beyond them owns nothing (the owner table has twenty bytes).
void mpsel_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    // The setting overwrites the unlock mask itself, so the characters stay unlocked in the
    // settings record after this page closes.
    if ((read_u8(rdram, k_settings_low_byte) & k_all_unlocked_bit) != 0) write_u32(rdram, k_unlock_mask, 0xFFFFFFFF);
    // The table is emptied before the choices are marked. If two players hold the same character,
    // the entry keeps the later player's number.
    for (uint32_t c = 0; c < k_characters; ++c) write_u8(rdram, k_owners + c, k_free);
    const uint32_t n = players(rdram);
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t c = read_u8(rdram, choice_of(p));
        if (c < k_characters) write_u8(rdram, k_owners + c, static_cast<uint8_t>(p));
    }
    // All four players' bytes are cleared, whatever the current count, and the ready count returns
    // to 0 along with the flags.
    for (uint32_t p = 0; p < k_players; ++p) {
        write_u8(rdram, k_ready + p, 0);
        write_u8(rdram, k_blink + p, 0);
    }
    write_u8(rdram, k_ready_count, 0);
    // Drawn once per opening, so the background does not change while the page is up.
    write_u8(rdram, k_background, static_cast<uint8_t>(call(rand_next, rdram, ctx, {}) % 4));
    call(cam_fade_from_black, rdram, ctx, {read_u32(rdram, page + pg::view), bits(0.1f)});
    // The leave time needs no reset here, since both places that set this flag load the time as
    // well.
    write_u32(rdram, k_leaving, 0);
}

// mpsel_fade_out 0x0040EE6C  a0=item a1=page a2=list -> v0=0
void mpsel_fade_out(uint8_t* rdram, kalvo_context* ctx) {
    // As an item callback this gets the page in a1, whereas mpsel_init gets it in a0.
    call(cam_fade_to_black, rdram, ctx, {read_u32(rdram, arg(ctx, 1) + pg::view), bits(0.1f)});
    kalvo::set_result_u32(ctx, 0);
}

// mpsel_next_free 0x0040EEA0  a0=character a1=step (+1 or -1) -> v0=the next
// unlocked free character in grid order, or a0 when there is none
void mpsel_next_free(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, next_free(rdram, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1))));
}

}  // namespace game
