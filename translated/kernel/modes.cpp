// Game modes: a request fades the picture out, the fade's end sets the switch
// pseudo-mode 16, and the switch proper (the mode-16 retrace handler) enters the
// requested mode once both frames in flight have come back. The handlers of each
// mode come from game_mode_table in the game's data.
#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
namespace lp = kernel::loop;
namespace gs = kernel::state;

// The world record's word that marks a level whose reload resets the player slots.
constexpr uint32_t k_world_slot_reset = 0x1784;
// Character records link through this word.
constexpr uint32_t k_char_next = 0x159C;
// Menu pages link through this word; camera views through +4.
constexpr uint32_t k_page_next = 0x1D4;
constexpr uint32_t k_view_next = 0x4;
constexpr uint32_t k_view_menu_pages = 0x528;
constexpr uint32_t k_global_rumble_pool = 0x800E3A38;
constexpr int32_t k_mode_front_end_exit = 10;
constexpr int32_t k_mode_single_world = 11;

void request(uint8_t* rdram, uint32_t state, int32_t mode) {
    write_u32(rdram, state + gs::requested_mode, static_cast<uint32_t>(mode));
    write_s16(rdram, state + gs::fade_state, kernel::fade_out);
}

// Closes every page of a menu stack, top first; each page's link is read before
// its close unlinks it.
void close_pages(uint8_t* rdram, kalvo_context* ctx, uint32_t stack) {
    for (uint32_t page = read_u32(rdram, stack); page != 0;) {
        const uint32_t next = read_u32(rdram, page + k_page_next);
        call(menu_page_close, rdram, ctx, {stack, page});
        page = next;
    }
}

void exit_to_mode10(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t reason) {
    call(cont_set_rumble_all, rdram, ctx, {0});
    call(reqpool_release_all, rdram, ctx, {k_global_rumble_pool});
    call(char_pool_reset_pads, rdram, ctx, {state + gs::char_pool});
    write_u32(rdram, lp::exit_reason, reason);
    request(rdram, state, k_mode_front_end_exit);
}

}  // namespace

// game_switch_mode 0x0020910C  a0=game_state: the retrace handler of mode 16.
// Waits for both frame credits; never switches after the pre-reset message.
void game_switch_mode(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    if (kalvo::read_s32(rdram, lp::frame_credits) != 2 || read_u32(rdram, state + gs::reset_flag) != 0) return;

    close_pages(rdram, ctx, state + gs::menu_stack);
    for (uint32_t view = read_u32(rdram, state + gs::camera_used_head); view != 0;
         view = read_u32(rdram, view + k_view_next))
        close_pages(rdram, ctx, view + k_view_menu_pages);
    call(levelflow_stop, rdram, ctx, {});
    call(snd_stream_stop, rdram, ctx, {});
    call(snd_stop_all, rdram, ctx, {});
    call(snd_music_play, rdram, ctx, {0xFFFFFFFF, 0});
    call(snd_channel_reset_marks, rdram, ctx, {});
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {0});

    write_f32(rdram, state + gs::play_time, 0.0f);
    const uint32_t mode = read_u32(rdram, state + gs::requested_mode);
    write_u32(rdram, state + gs::current_mode, mode);
    kalvo::write_u8(rdram, state + gs::mode_entered, 1);
    const uint32_t enter = read_u32(rdram, kernel::mode_row::table + kernel::mode_row::size * mode);
    if (enter != 0) call(kalvo::get_function(enter), rdram, ctx, {state});
}

// game_reload_level_players 0x00209A50  a0=game_state: reloads the level's data,
// resets the players' slots (all of them on a level that asks for it) and
// inventories, and fades over into the play mode.
void game_reload_level_players(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    call(level_load_blob, rdram, ctx, {lp::world_record});
    for (uint32_t c = read_u32(rdram, state + gs::char_used_head); c != 0; c = read_u32(rdram, c + k_char_next)) {
        if (read_u32(rdram, lp::world_record + k_world_slot_reset) == 1) {
            call(slot_reset_all, rdram, ctx, {});
            const int8_t slot = kalvo::read_s8(rdram, state + gs::option_controllers);
            call(slot_reset_and_assign, rdram, ctx, {static_cast<uint32_t>(static_cast<int32_t>(slot))});
        } else {
            call(slot_reset_ids, rdram, ctx, {});
        }
        call(player_reset_inventory, rdram, ctx, {c});
    }
    request(rdram, state, kernel::mode_play);
}

// game_request_mode  a0=game_state a1=mode: fade out, then switch.
void game_request_mode(uint8_t* rdram, kalvo_context* ctx) {
    request(rdram, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)));
}

// game_set_mode_now  a0=game_state a1=mode: the switch at the next retrace, no fade-out.
void game_set_mode_now(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    write_s16(rdram, state + gs::fade_state, kernel::fade_in);
    write_f32(rdram, state + gs::fade_level, 0.0f);
    write_u32(rdram, state + gs::current_mode, kernel::mode_switch);
    write_u32(rdram, state + gs::requested_mode, arg(ctx, 1));
}

// game_fade_in_start  a0=game_state
void game_fade_in_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    write_s16(rdram, state + gs::fade_state, kernel::fade_in);
    write_f32(rdram, state + gs::fade_level, 0.0f);
}

// game_exit_mode10_reason1  a0=game_state
void game_exit_mode10_reason1(uint8_t* rdram, kalvo_context* ctx) { exit_to_mode10(rdram, ctx, arg(ctx, 0), 1); }

// game_exit_mode10_reason2  a0=game_state
void game_exit_mode10_reason2(uint8_t* rdram, kalvo_context* ctx) { exit_to_mode10(rdram, ctx, arg(ctx, 0), 2); }

// game_begin_world  a0=game_state: reloads the world's level and fades over into
// the play mode in multiplayer, else into the single-player world mode.
void game_begin_world(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    call(level_blob_load_reset, rdram, ctx, {lp::world_record, read_u32(rdram, state + gs::world_parameter)});
    write_u32(rdram, lp::exit_reason, 1);
    request(rdram, state, kalvo::read_u8(rdram, lp::multiplayer_byte) != 0 ? kernel::mode_play : k_mode_single_world);
}

}  // namespace game
