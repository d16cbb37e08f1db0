// Retraces and game frames. Every retrace runs the current mode's retrace handler
// and, while a frame credit is left, starts a frame; every frame that comes back
// outside the switch pseudo-mode starts the next one. So credits plus frames in
// flight stay 2. A frame stands for R retraces, R taken from how long the last
// frames took to draw; the frame-time factor that every time-based update reads
// follows from R and the TV rate, or from the measured time while a level
// sequence runs.
#include "audio/audio.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace lp = kernel::loop;
namespace gs = kernel::state;
namespace pc = kernel::pacing;

uint32_t mode_handler(uint8_t* rdram, uint32_t state, uint32_t field) {
    const uint32_t mode = read_u32(rdram, state + gs::current_mode);
    return read_u32(rdram, kernel::mode_row::table + kernel::mode_row::size * mode + field);
}

// Retraces per frame for a floor of 2 or 3: the three shortest of the last four
// drawing times, plus 2, over 3, never below the floor.
uint32_t retraces_with_floor(uint32_t three_shortest_plus_2, uint32_t floor) {
    return three_shortest_plus_2 < 3 * floor ? floor : three_shortest_plus_2 / 3;
}

uint32_t three_shortest_plus_2(uint8_t* rdram) {
    const uint32_t h[4] = {read_u32(rdram, pc::history0), read_u32(rdram, pc::history1), read_u32(rdram, pc::history2),
                           read_u32(rdram, pc::history3)};
    uint32_t sum = 0, longest = 0;
    for (uint32_t v : h) {
        sum += v;
        if (v > longest) longest = v;
    }
    return sum - longest + 2;
}

// Microseconds since the previous frame step, scaled by the two data factors.
float measure_frame_time(uint8_t* rdram, kalvo_context* ctx) {
    call(vornic::osGetTime_kalvo, rdram, ctx, {});
    const uint64_t now = kalvo::result_u64(ctx);
    const uint64_t elapsed = now - kalvo::read_u64(rdram, lp::frame_last_time);
    kalvo::write_u64(rdram, lp::frame_last_time, now);
    // Console clock ticks are 3000/64 per microsecond; the unsigned 64-bit
    // conversion rounds as the console's halve-convert-double sequence does.
    const float micros = static_cast<float>((elapsed << 6) / 3000);
    return micros * read_f32(rdram, lp::time_scale_1) * read_f32(rdram, lp::time_scale_2);
}

// Play resumes once the last open menu page of the play mode's pause has closed.
void resume_play(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    write_u32(rdram, lp::overlay_fade_state, 3);
    write_u32(rdram, state + gs::pause_word, 0);
    call(snd_music_unmute, rdram, ctx, {});
    call(snd_listener_update_on, rdram, ctx, {});
    call(snd_attached_restart_all, rdram, ctx, {call(snd_attached_list, rdram, ctx, {})});
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {1});
}

}  // namespace

// game_wait_frame_done 0x0020957C: blocks until a frame comes back, dropping
// every other message that arrives first.
void game_wait_frame_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = kalvo::open_frame(ctx, 0x20) + 0x18;
    do {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {lp::main_queue, slot, kernel::os_mesg_block});
    } while (kalvo::read_s16(rdram, read_u32(rdram, slot)) != kernel::msg_kind_frame_done);
    kalvo::close_frame(ctx, 0x20);
}

// game_on_retrace  a0=game_state: the video check, the mode's retrace handler,
// then a frame when the mode is not the switch and a credit is left.
void game_on_retrace(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    call(video_refresh_mode, rdram, ctx, {});
    const uint32_t handler = mode_handler(rdram, state, kernel::mode_row::retrace);
    if (handler != 0) call(kalvo::get_function(handler), rdram, ctx, {state});
    // The handler may have changed the mode.
    if (read_s32(rdram, state + gs::current_mode) == kernel::mode_switch) return;
    const int32_t credits = read_s32(rdram, lp::frame_credits);
    if (credits <= 0) return;
    write_u32(rdram, lp::frame_credits, static_cast<uint32_t>(credits - 1));
    call(game_frame_step, rdram, ctx, {state});
}

// game_frame_step  a0=game_state: timing, the play mode's pause, pacing, the
// resource cache's tick, the frame itself and the play time.
void game_frame_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t old_pause = read_u32(rdram, state + gs::pause_word);
    const float measured = measure_frame_time(rdram, ctx);

    if (read_s32(rdram, state + gs::current_mode) == kernel::mode_play) {
        const uint32_t open = call(menu_count_open, rdram, ctx, {state + gs::menu_stack});
        write_u32(rdram, state + gs::pause_word, open);
        if (open == 0 && old_pause == 1) resume_play(rdram, ctx, state);
    }

    const uint32_t s = three_shortest_plus_2(rdram);
    uint32_t retraces = retraces_with_floor(s, 2);
    if (read_u32(rdram, state + gs::char_used_count) >= 3) retraces = retraces_with_floor(s, 3);
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) retraces = retraces_with_floor(s, 3);
    write_u32(rdram, lp::retraces_per_frame, retraces);

    const float paced = static_cast<float>(static_cast<int32_t>(retraces * 15)) / read_f32(rdram, lp::tv_rate);
    write_f32(rdram, lp::frame_time_factor, paced);
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) write_f32(rdram, lp::frame_time_factor, measured);

    call(res_frame_tick, rdram, ctx, {0});
    call(game_frame_render, rdram, ctx, {state});
    write_f32(rdram, state + gs::play_time,
              read_f32(rdram, state + gs::play_time) + read_f32(rdram, lp::frame_time_factor));
}

// game_update_controllers  a0=game_state: the controllers' latch once per frame.
void game_update_controllers(uint8_t* rdram, kalvo_context* ctx) { call(cont_latch_all, rdram, ctx, {}); }

}  // namespace game
