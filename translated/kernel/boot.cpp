// The game's boot: boot_game clears game_state, sets its defaults and starts the
// idle thread; the idle thread starts the main thread and parks for good; the
// main thread brings up memory and the service threads, video, the main queue,
// the scheduler, the frame records, sound, controllers and the world, chooses
// the first mode and then runs the main message loop for ever.
#include "audio/audio.h"
#include "characters/characters.h"
#include "events/debug_events.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "os/entry_points.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "threads/threads.h"
#include "world/world.h"
#include "world/animation/animation.h"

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
namespace pc = kernel::pacing;
namespace fm = kernel::frame;
namespace ct = kernel::cont;

uint32_t priority(uint8_t* rdram, uint32_t entry) { return read_u32(rdram, kernel::thread_priority_table + entry); }

// Video: the emulation's VI manager, the section-1 buffers, the first frame
// buffer shown while the screen is black.
void start_video(uint8_t* rdram, kalvo_context* ctx) {
    call(vornic::osCreateViManager_kalvo, rdram, ctx, {lp::vi_manager_priority});
    call(vornic::osViBlack_kalvo, rdram, ctx, {1});
    call(fb_record_clear, rdram, ctx, {fm::fb_record});
    call(video_alloc_buffers, rdram, ctx, {fm::fb_record});
    call(vornic::osViSwapBuffer_kalvo, rdram, ctx, {read_u32(rdram, fm::framebuffers)});
    call(vornic::osViBlack_kalvo, rdram, ctx, {0});
}

// The timing words' start values and the scheduler's bookkeeping.
void reset_timing(uint8_t* rdram, uint32_t state) {
    const bool pal = read_u32(rdram, lp::os_tv_type) == 0;
    write_u32(rdram, lp::tv_rate, read_u32(rdram, pal ? lp::tv_rate_pal : lp::tv_rate_other));
    write_u32(rdram, lp::frame_credits, 2);
    const uint32_t bookkeeping[] = {pc::swap_retrace_count, pc::history0,    pc::history2,   pc::ring_count,
                                    pc::ring_read,          pc::history1,    pc::swap_pending, pc::ring_write,
                                    pc::swap_pending_fb,    pc::history3,    pc::shown_fb};
    for (uint32_t word : bookkeeping) write_u32(rdram, word, 0);
    write_u32(rdram, state + gs::current_mode, 0xFFFFFFFF);
    write_u32(rdram, state + gs::requested_mode, 0xFFFFFFFF);
    write_f32(rdram, state + gs::play_time, 0.0f);
    write_u32(rdram, lp::mode_frame_counter, 0);
    write_u32(rdram, state + gs::world_parameter, lp::world_start_parameter);
}

void start_fade_in(uint8_t* rdram, uint32_t state) {
    write_s16(rdram, state + gs::fade_state, kernel::fade_in);
    write_f32(rdram, state + gs::fade_level, 0.0f);
}

// The first mode: 0 when a controller holds START (it becomes the active
// controller), else 1; entered by the switch at the first retrace.
void choose_first_mode(uint8_t* rdram, uint32_t state) {
    uint32_t mode = 1;
    for (uint32_t i = 0; i < ct::controllers; ++i) {
        const uint32_t record = ct::records + kernel::cont_record::size * i;
        if (read_u32(rdram, record + lp::cont_buttons) & lp::start_button) {
            write_u32(rdram, lp::active_controller, record);
            mode = 0;
            break;
        }
    }
    write_u32(rdram, state + gs::requested_mode, mode);
    start_fade_in(rdram, state);
    write_u32(rdram, state + gs::current_mode, kernel::mode_switch);
}

// The pre-reset message: fade out into the switch pseudo-mode for good, silence
// the sound and stop the motors.
void on_prenmi(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    write_s16(rdram, state + gs::fade_state, kernel::fade_out);
    write_u32(rdram, state + gs::requested_mode, kernel::mode_switch);
    write_u32(rdram, state + gs::reset_flag, 1);
    call(snd_stream_stop, rdram, ctx, {});
    call(snd_stop_all, rdram, ctx, {});
    call(snd_listener_update_off, rdram, ctx, {});
    call(snd_music_play, rdram, ctx, {0xFFFFFFFF, 0});
    call(snd_music_unmute, rdram, ctx, {});
    call(snd_music_stop, rdram, ctx, {});
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {0});
}

[[noreturn]] void main_loop(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    const uint32_t slot = kalvo::open_frame(ctx, 0x20) + 0x18;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {lp::main_queue, slot, kernel::os_mesg_block});
        const int16_t kind = kalvo::read_s16(rdram, read_u32(rdram, slot));
        vornic::note_ring_event("main msg type", static_cast<uint32_t>(static_cast<int32_t>(kind)), 0, 0);
        switch (kind) {
            case kernel::msg_kind_frame_done:
                if (kalvo::read_s32(rdram, state + gs::current_mode) == kernel::mode_switch) {
                    write_u32(rdram, lp::frame_credits, read_u32(rdram, lp::frame_credits) + 1);
                } else {
                    call(game_frame_step, rdram, ctx, {state});
                }
                break;
            case kernel::msg_kind_retrace: call(game_on_retrace, rdram, ctx, {state}); break;
            case kernel::msg_kind_prenmi: on_prenmi(rdram, ctx, state); break;
            default: break;
        }
    }
}

}  // namespace

// boot_main_thread 0x00207044  a0=argument: the start-up, then the main loop; never returns.
void boot_main_thread(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = kernel::game_state;
    // Divide-by-zero trap enable; the runtime keeps the host's arithmetic as it is.
    call(vornic::__osSetFpcCsr_kalvo, rdram, ctx, {call(__osGetFpcCsr, rdram, ctx, {}) | lp::fpu_divide_by_zero_trap});
    call(heap_memory_init, rdram, ctx, {});
    start_video(rdram, ctx);
    reset_timing(rdram, state);
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {lp::main_queue, lp::main_ring, lp::main_capacity});
    kernel::call_stacked(osCreateScheduler, rdram, ctx,
                         {kernel::sched::record, lp::sched_stack_top, priority(rdram, kernel::priority::scheduler), 0, 1});
    call(osScAddClient, rdram, ctx, {kernel::sched::record, lp::main_client, lp::main_queue});
    start_fade_in(rdram, state);
    call(game_frames_init, rdram, ctx, {state});

    call(snd_init, rdram, ctx, {});
    call(anim_stream_init, rdram, ctx, {});
    call(cont_init, rdram, ctx, {});
    const uint8_t controllers = kalvo::read_u8(rdram, ct::count);
    if (read_u32(rdram, state + gs::first_start) != 0 && controllers >= 2)
        kalvo::write_u8(rdram, state + gs::option_controllers, controllers);

    call(cam_manager_boot, rdram, ctx, {state + gs::camera_manager});
    call(char_pool_header_init, rdram, ctx, {state + gs::char_pool});
    call(coll_init_tables, rdram, ctx, {});
    call(world_init, rdram, ctx, {lp::world_record, read_u32(rdram, state + gs::world_parameter)});
    call(text_init, rdram, ctx, {state + gs::overlay});
    call(game_update_controllers, rdram, ctx, {state});
    choose_first_mode(rdram, state);
    main_loop(rdram, ctx, state);
}

// boot_defaults 0x00209418  a0=game_state
void boot_defaults(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    write_u32(rdram, state + gs::first_start, 1);
    call(options_set_defaults, rdram, ctx, {state + gs::options});
    write_u32(rdram, state + gs::reset_flag, 0);
    write_u32(rdram, fm::gfx_dl_ptr, 0);
    write_u32(rdram, state + gs::pause_word, 0);
    write_u32(rdram, state + gs::freeze_word, 0);
    call(guMtxIdent, rdram, ctx, {lp::identity_matrix});
    call(gfx_init_quad_vertices, rdram, ctx, {});
    call(levelflow_init, rdram, ctx, {});
}

// boot_idle_thread 0x00209510  a0=argument: starts the main thread, drops to the
// lowest priority and only ever delivers posted messages from then on.
void boot_idle_thread(uint8_t* rdram, kalvo_context* ctx) {
    kernel::create_and_start_thread(rdram, ctx, lp::main_thread, 1, lp::main_entry, arg(ctx, 0), lp::main_stack_top,
                                    priority(rdram, kernel::priority::main));
    call(vornic::osSetThreadPri_kalvo, rdram, ctx, {0, priority(rdram, kernel::priority::idle_parked)});
    vornic::pause_self(rdram);
}

// boot_game 0x00209C34: called once on the start thread by the game's entry; returns
// once the idle thread runs the game.
void boot_game(uint8_t* rdram, kalvo_context* ctx) {
    call(util_fill_bytes, rdram, ctx, {kernel::game_state, 0, gs::size});
    call(boot_defaults, rdram, ctx, {kernel::game_state});
    call(boot_create_idle_thread, rdram, ctx, {});
}

// boot_create_idle_thread: the idle thread (id 0) at its start priority.
void boot_create_idle_thread(uint8_t* rdram, kalvo_context* ctx) {
    kernel::create_and_start_thread(rdram, ctx, lp::idle_thread, 0, lp::idle_entry, 0, lp::idle_stack_top,
                                    priority(rdram, kernel::priority::idle));
}

}  // namespace game
