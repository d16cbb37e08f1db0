// The RSP/RDP task scheduler: one thread (id 7) owns both coprocessors. It queues
// the main thread's graphics tasks and the audio manager's audio tasks, starts
// each when its units are free, replies when a task is done, sends the retrace
// message to its clients, and paces the buffer swaps of finished frames by their
// retrace counts. Tasks reach the thread through its command queue; message 6 on
// the interrupt queue wakes it at once. Audio goes ahead of graphics: a running
// graphics task is asked to yield (the emulated RSP never does, so the audio
// task simply runs next).
#include <cstdio>

#include "events/debug_events.h"
#include "events/errors.h"
#include "fh_os/fh_os.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sc = kernel::sched;
namespace st = kernel::sched_task;
namespace pc = kernel::pacing;
namespace fr = kernel::frame_record;

uint32_t task_type(uint8_t* rdram, uint32_t t) { return read_u32(rdram, t + st::type); }

void set_worker_priority(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) {
    call(vornic::osSetThreadPri_kalvo, rdram, ctx,
         {kernel::worker_object, read_u32(rdram, kernel::thread_priority_table + entry)});
}

// Hands the frame buffer to the video interface and remembers it as the swap in flight.
void swap_to(uint8_t* rdram, kalvo_context* ctx, uint32_t framebuffer) {
    write_u32(rdram, pc::swap_pending_fb, framebuffer);
    call(vornic::osViSwapBuffer_kalvo, rdram, ctx, {framebuffer});
    write_u32(rdram, pc::swap_pending, read_u32(rdram, pc::swap_pending) + 1);
}

// Ring indices wrap at frame_record_count; an index at or past it (a count of 0
// in the data) starts again at 0 rather than running off the ring.
uint32_t next_ring_index(uint8_t* rdram, uint32_t index) {
    uint32_t n = index + 1;
    return n >= read_u32(rdram, pc::frame_record_count) ? 0 : n;
}

// Takes the head of the graphics list off it.
void leave_gfx_list(uint8_t* rdram, uint32_t s, uint32_t g) {
    const uint32_t next = read_u32(rdram, g + st::next);
    write_u32(rdram, s + sc::gfx_head, next);
    if (next == 0) write_u32(rdram, s + sc::gfx_tail, 0);
}

}  // namespace

// osCreateScheduler 0x00258AFC  a0=sched a1=stack top a2=priority a3=video mode (unused)
// sp+16=retraces per message
void osCreateScheduler(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), stack_top = arg(ctx, 1), priority = arg(ctx, 2);
    const uint32_t retraces = kalvo::arg_u32(rdram, ctx, 4);
    for (uint32_t field : {sc::rsp_task, sc::rdp_task, sc::clients, sc::audio_head, sc::gfx_head, sc::audio_tail,
                           sc::gfx_tail, sc::retrace_count, sc::audio_pending})
        write_u32(rdram, s + field, 0);
    kalvo::write_u16(rdram, s + sc::retrace_message, 1);
    kalvo::write_u16(rdram, s + sc::prenmi_message, 4);
    const uint32_t iq = s + sc::interrupt_queue;
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {iq, s + sc::interrupt_ring, sc::queue_capacity});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {s + sc::command_queue, s + sc::command_ring, sc::queue_capacity});
    call(fh::osSetEventMesg_fh, rdram, ctx, {sc::event_sp, iq, sc::msg_rsp_done});
    call(fh::osSetEventMesg_fh, rdram, ctx, {sc::event_dp, iq, sc::msg_rdp_done});
    call(fh::osSetEventMesg_fh, rdram, ctx, {sc::event_prenmi, iq, sc::msg_prenmi});
    call(vornic::osViSetEvent_kalvo, rdram, ctx, {iq, sc::msg_retrace, retraces});
    kernel::create_and_start_thread(rdram, ctx, s + sc::thread, sc::thread_id, sc::thread_entry, s, stack_top, priority);
}

// osScAddClient  a0=sched a1=client a2=queue: the client goes to the head of the list.
void osScAddClient(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), client = arg(ctx, 1), queue = arg(ctx, 2);
    const uint32_t mask = call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
    write_u32(rdram, client + kernel::sched_client::queue, queue);
    write_u32(rdram, client + kernel::sched_client::next, read_u32(rdram, s + sc::clients));
    write_u32(rdram, s + sc::clients, client);
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

// osScRemoveClient  a0=sched a1=client
void osScRemoveClient(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), client = arg(ctx, 1);
    const uint32_t mask = call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
    uint32_t link = s + sc::clients;
    for (uint32_t c = read_u32(rdram, link); c != 0; c = read_u32(rdram, link)) {
        if (c == client) {
            write_u32(rdram, link, read_u32(rdram, c + kernel::sched_client::next));
            break;
        }
        link = c + kernel::sched_client::next;
    }
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

// sched_submit_task  a0=sched a1=task: queues the task, then wakes the thread.
void sched_submit_task(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), task = arg(ctx, 1);
    call(vornic::osSendMesg_kalvo, rdram, ctx, {s + sc::command_queue, task, kernel::os_mesg_block});
    call(vornic::osSendMesg_kalvo, rdram, ctx, {s + sc::interrupt_queue, sc::msg_new_task, kernel::os_mesg_block});
}

// sched_thread 0x00258D38  a0=sched; never returns
void sched_thread(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    constexpr uint32_t frame = 0x20;
    const uint32_t slot = kalvo::open_frame(ctx, frame) + 0x10;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {s + sc::interrupt_queue, slot, kernel::os_mesg_block});
        const uint32_t message = read_u32(rdram, slot);
        vornic::note_ring_event("sched msg", message, 0, 0);
        switch (message) {
            case sc::msg_rsp_done: call(sched_handle_rsp_done, rdram, ctx, {s}); break;
            case sc::msg_new_task: call(sched_handle_new_task, rdram, ctx, {s}); break;
            case sc::msg_retrace: call(sched_handle_retrace, rdram, ctx, {s}); break;
            case sc::msg_rdp_done: call(sched_handle_rdp_done, rdram, ctx, {s}); break;
            case sc::msg_prenmi: call(sched_notify_clients, rdram, ctx, {s, s + sc::prenmi_message}); break;
            default: break;
        }
    }
}

// sched_take_commands  a0=sched a1=boost: appends every task waiting in the command
// queue. With a1 set, a frame's last graphics task raises the worker for two
// retraces unless a countdown is already running.
void sched_take_commands(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), boost = arg(ctx, 1);
    constexpr uint32_t frame = 0x18;
    const uint32_t slot = kalvo::open_frame(ctx, frame) + 0x10;
    while (static_cast<int32_t>(call(vornic::osRecvMesg_kalvo, rdram, ctx,
                                     {s + sc::command_queue, slot, kernel::os_mesg_noblock})) != -1) {
        const uint32_t t = read_u32(rdram, slot);
        if (boost != 0 && task_type(rdram, t) == st::type_graphics && (read_u32(rdram, t + st::flags) & st::last_task) &&
            read_u32(rdram, pc::worker_boost_count) == 0) {
            write_u32(rdram, pc::worker_boost_count, 2);
            set_worker_priority(rdram, ctx, kernel::priority::worker_raised);
        }
        call(sched_append_task, rdram, ctx, {s, t});
    }
    kalvo::close_frame(ctx, frame);
}

// sched_append_task  a0=sched a1=task: audio tasks to the audio list (and audio
// pending), every other task to the graphics list.
void sched_append_task(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), t = arg(ctx, 1);
    const bool audio = task_type(rdram, t) == st::type_audio;
    const uint32_t head = audio ? sc::audio_head : sc::gfx_head, tail = audio ? sc::audio_tail : sc::gfx_tail;
    const uint32_t last = read_u32(rdram, s + tail);
    if (last != 0) write_u32(rdram, last + st::next, t);
    else write_u32(rdram, s + head, t);
    write_u32(rdram, s + tail, t);
    if (audio) write_u32(rdram, s + sc::audio_pending, 1);
    write_u32(rdram, t + st::next, 0);
    write_u32(rdram, t + st::state, read_u32(rdram, t + st::flags) & (st::needs_rsp | st::needs_rdp));
}

// sched_handle_new_task  a0=sched (message 6)
void sched_handle_new_task(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    call(sched_take_commands, rdram, ctx, {s, 1});
    if (read_u32(rdram, s + sc::audio_pending) != 0 && read_u32(rdram, s + sc::rsp_task) != 0)
        call(sched_yield, rdram, ctx, {s});
    else call(sched_dispatch, rdram, ctx, {s});
}

// sched_handle_retrace  a0=sched (message 666)
void sched_handle_retrace(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t boost = read_u32(rdram, pc::worker_boost_count);
    if (boost != 0) {
        write_u32(rdram, pc::worker_boost_count, boost - 1);
        if (boost - 1 == 0) set_worker_priority(rdram, ctx, kernel::priority::worker);
    }
    write_u32(rdram, s + sc::retrace_count, read_u32(rdram, s + sc::retrace_count) + 1);
    call(sched_take_commands, rdram, ctx, {s, 0});

    // A swap issued before this retrace is on screen now.
    write_u32(rdram, pc::swap_retrace_count, read_u32(rdram, pc::swap_retrace_count) + 1);
    if (read_u32(rdram, pc::swap_pending) != 0) {
        write_u32(rdram, pc::swap_retrace_count, 0);
        write_u32(rdram, pc::swap_pending, 0);
        write_u32(rdram, pc::shown_fb, read_u32(rdram, pc::swap_pending_fb));
        write_u32(rdram, pc::swap_pending_fb, 0);
    }
    if (read_u32(rdram, pc::ring_count) != 0) {
        const uint32_t index = read_u32(rdram, pc::ring_read);
        const uint32_t f = read_u32(rdram, pc::ring + 4 * index);
        if (read_u32(rdram, pc::swap_retrace_count) + 1 >= read_u32(rdram, f + fr::retrace_count)) {
            swap_to(rdram, ctx, read_u32(rdram, f + fr::framebuffer));
            write_u32(rdram, pc::ring_count, read_u32(rdram, pc::ring_count) - 1);
            write_u32(rdram, pc::ring_read, next_ring_index(rdram, index));
        }
    }

    // A graphics task that yielded and only needs its RSP part finished again.
    const uint32_t g = read_u32(rdram, s + sc::gfx_head);
    if (read_u32(rdram, s + sc::rsp_task) == 0 && read_u32(rdram, s + sc::rdp_task) == 0 && g != 0 &&
        task_type(rdram, g) == st::type_graphics &&
        read_u32(rdram, g + st::state) == (st::yield_requested | st::yielded | st::needs_rsp)) {
        write_u32(rdram, g + st::state, st::needs_rsp);
        write_u32(rdram, s + sc::rsp_task, g);
        const uint32_t next = read_u32(rdram, g + st::next);
        write_u32(rdram, s + sc::gfx_head, next);
        if (next == 0) write_u32(rdram, s + sc::gfx_tail, 0);
        call(sched_handle_rsp_done, rdram, ctx, {s});
    }

    if (read_u32(rdram, s + sc::audio_pending) != 0 && read_u32(rdram, s + sc::rsp_task) != 0)
        call(sched_yield, rdram, ctx, {s});
    else call(sched_dispatch, rdram, ctx, {s});
    call(sched_notify_clients, rdram, ctx, {s, s + sc::retrace_message});
    call(cont_service, rdram, ctx, {});
}

// sched_handle_rsp_done  a0=sched (message 667). A completion with no task on the
// RSP is ignored.
void sched_handle_rsp_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t t = read_u32(rdram, s + sc::rsp_task);
    if (t == 0) return;
    write_u32(rdram, s + sc::rsp_task, 0);
    const uint32_t state = read_u32(rdram, t + st::state);
    if ((state & st::yield_requested) != 0 &&
        call(vornic::osSpTaskYielded_kalvo, rdram, ctx, {t + st::os_task}) != 0) {
        write_u32(rdram, t + st::state, state | st::yielded);
        if ((read_u32(rdram, t + st::flags) & st::kind_mask) == st::kind_xbus) {
            write_u32(rdram, t + st::next, read_u32(rdram, s + sc::gfx_head));
            write_u32(rdram, s + sc::gfx_head, t);
            if (read_u32(rdram, s + sc::gfx_tail) == 0) write_u32(rdram, s + sc::gfx_tail, t);
        }
    } else {
        write_u32(rdram, t + st::state, state & ~st::needs_rsp);
        const uint32_t queue = read_u32(rdram, t + st::reply_queue);
        const uint32_t message = read_u32(rdram, t + st::reply_message);
        if (task_type(rdram, t) == st::type_graphics) {
            // The RSP is done with the frame's display-list buffer.
            const uint32_t f = call(sched_frame_of, rdram, ctx, {read_u32(rdram, t + st::framebuffer)});
            if (f != 0) {
                const uint32_t buffer = read_u32(rdram, f + fr::dl_start) == read_u32(rdram, pc::dl_buffer_1) ? 1 : 0;
                call(res_loader_notify, rdram, ctx, {0, buffer});
            }
            if ((read_u32(rdram, t + st::flags) & st::last_task) != 0)
                call(vornic::osSendMesg_kalvo, rdram, ctx, {queue, message, kernel::os_mesg_noblock});
        } else if (static_cast<int32_t>(call(vornic::osSendMesg_kalvo, rdram, ctx,
                                             {queue, message, kernel::os_mesg_noblock})) == -1) {
            // The audio manager has stopped taking its replies: the game halts here.
            std::fprintf(stderr, "[game] the reply queue 0x%08X of audio task 0x%08X is full; the game cannot go on\n",
                         queue, t);
            vornic::exit_with_error("translated/kernel/scheduler.cpp", __LINE__, "sched_handle_rsp_done", 1);
        }
        call(sched_task_done, rdram, ctx, {s, t});
    }
    call(sched_dispatch, rdram, ctx, {s});
}

// sched_handle_rdp_done  a0=sched (message 668): the frame of a last graphics task
// is swapped now when the picture before it has been up long enough and nothing
// waits, else it joins the ready ring. A completion with no task on the RDP is ignored.
void sched_handle_rdp_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t t = read_u32(rdram, s + sc::rdp_task);
    if (t == 0) return;
    write_u32(rdram, t + st::state, read_u32(rdram, t + st::state) & ~st::needs_rdp);
    if (task_type(rdram, t) == st::type_graphics) {
        write_u32(rdram, s + sc::rdp_task, 0);
        const uint32_t f = (read_u32(rdram, t + st::flags) & st::last_task) != 0
                               ? call(sched_frame_of, rdram, ctx, {read_u32(rdram, t + st::framebuffer)})
                               : 0;
        if (f != 0) {
            write_u32(rdram, pc::history3, read_u32(rdram, pc::history2));
            write_u32(rdram, pc::history2, read_u32(rdram, pc::history1));
            write_u32(rdram, pc::history1, read_u32(rdram, pc::history0));
            const uint32_t h0 = read_u32(rdram, pc::swap_retrace_count) + 1;
            write_u32(rdram, pc::history0, h0);
            if (h0 >= read_u32(rdram, f + fr::retrace_count) && read_u32(rdram, pc::ring_count) == 0 &&
                read_u32(rdram, pc::swap_pending) == 0) {
                swap_to(rdram, ctx, read_u32(rdram, f + fr::framebuffer));
            } else {
                const uint32_t index = read_u32(rdram, pc::ring_write);
                write_u32(rdram, pc::ring_count, read_u32(rdram, pc::ring_count) + 1);
                write_u32(rdram, pc::ring + 4 * index, f);
                write_u32(rdram, pc::ring_write, next_ring_index(rdram, index));
            }
        }
    }
    call(sched_task_done, rdram, ctx, {s, t});
    call(sched_dispatch, rdram, ctx, {s});
}

// sched_notify_clients  a0=sched a1=message: to every client's queue, without blocking.
void sched_notify_clients(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), message = arg(ctx, 1);
    for (uint32_t c = read_u32(rdram, s + sc::clients); c != 0; c = read_u32(rdram, c + kernel::sched_client::next))
        call(vornic::osSendMesg_kalvo, rdram, ctx,
             {read_u32(rdram, c + kernel::sched_client::queue), message, kernel::os_mesg_noblock});
}

// sched_task_done  a0=sched a1=task: a finished graphics task that asks for it
// swaps its own frame buffer (the game's frames leave that to the pacing).
void sched_task_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = arg(ctx, 1);
    constexpr uint32_t swap_flags = st::last_task | st::swap_when_done;
    if ((read_u32(rdram, t + st::state) & (st::needs_rsp | st::needs_rdp)) == 0 &&
        task_type(rdram, t) == st::type_graphics && (read_u32(rdram, t + st::flags) & swap_flags) == swap_flags)
        call(vornic::osViSwapBuffer_kalvo, rdram, ctx, {read_u32(rdram, t + st::framebuffer)});
}

// sched_dispatch  a0=sched: schedules the free units and starts what was chosen.
void sched_dispatch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t free = (read_u32(rdram, s + sc::rsp_task) == 0 ? sc::unit_rsp : 0) |
                          (read_u32(rdram, s + sc::rdp_task) == 0 ? sc::unit_rdp : 0);
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t rsp_choice = sp + 0x10, rdp_choice = sp + 0x14;
    write_u32(rdram, rsp_choice, 0);
    write_u32(rdram, rdp_choice, 0);
    if (call(sched_schedule, rdram, ctx, {s, rsp_choice, rdp_choice, free}) != free)
        call(sched_exec_task, rdram, ctx, {s, read_u32(rdram, rsp_choice), read_u32(rdram, rdp_choice)});
    kalvo::close_frame(ctx, frame);
}

// sched_yield  a0=sched: asks a graphics task on the RSP to make way for audio.
void sched_yield(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t t = read_u32(rdram, s + sc::rsp_task);
    if (task_type(rdram, t) != st::type_graphics) return;
    write_u32(rdram, t + st::state, read_u32(rdram, t + st::state) | st::yield_requested);
    call(vornic::osSpTaskYield_kalvo, rdram, ctx, {});
}

// sched_schedule  a0=sched a1=RSP choice slot a2=RDP choice slot a3=free units
// -> v0=the units still free. Audio first (unless the graphics head may run
// beside it); a graphics task only when its frame buffer is neither shown, being
// shown nor about to be shown.
void sched_schedule(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), rsp_choice = arg(ctx, 1), rdp_choice = arg(ctx, 2), free_in = arg(ctx, 3);
    uint32_t free = free_in;
    const uint32_t g = read_u32(rdram, s + sc::gfx_head);
    if (read_u32(rdram, s + sc::audio_pending) != 0 && (free & sc::unit_rsp) != 0) {
        if (g != 0 && (read_u32(rdram, g + st::flags) & st::parallel) != 0) {
            write_u32(rdram, rsp_choice, g);
        } else {
            const uint32_t a = read_u32(rdram, s + sc::audio_head);
            write_u32(rdram, rsp_choice, a);
            write_u32(rdram, s + sc::audio_pending, 0);
            const uint32_t next = read_u32(rdram, a + st::next);
            write_u32(rdram, s + sc::audio_head, next);
            if (next == 0) write_u32(rdram, s + sc::audio_tail, 0);
        }
        free &= ~sc::unit_rsp;
    } else if (g != 0) {
        const uint32_t fb = read_u32(rdram, g + st::framebuffer);
        const bool ready = fb != read_u32(rdram, pc::shown_fb) &&
                           fb != call(vornic::osViGetCurrentFramebuffer_kalvo, rdram, ctx, {}) &&
                           fb != read_u32(rdram, pc::swap_pending_fb);
        const uint32_t state = read_u32(rdram, g + st::state);
        switch (ready ? read_u32(rdram, g + st::flags) & st::kind_mask : 0) {
            case st::kind_xbus:
                if ((state & st::yielded) != 0) {
                    if ((free & sc::unit_rsp) != 0) {
                        write_u32(rdram, rsp_choice, g);
                        free &= ~sc::unit_rsp;
                        if ((state & st::needs_rdp) != 0) {
                            write_u32(rdram, rdp_choice, g);
                            free &= ~sc::unit_rdp;
                        }
                        leave_gfx_list(rdram, s, g);
                    }
                } else if (free == (sc::unit_rsp | sc::unit_rdp)) {
                    write_u32(rdram, rsp_choice, g);
                    write_u32(rdram, rdp_choice, g);
                    free = 0;
                    leave_gfx_list(rdram, s, g);
                }
                break;
            case 2:
            case 6:
            case 7:
                if ((state & st::needs_rsp) != 0) {
                    if ((free & sc::unit_rsp) != 0) {
                        write_u32(rdram, rsp_choice, g);
                        free &= ~sc::unit_rsp;
                    }
                } else if ((free & sc::unit_rdp) != 0) {
                    write_u32(rdram, rdp_choice, g);
                    free &= ~sc::unit_rdp;
                    leave_gfx_list(rdram, s, g);
                }
                break;
            default: break;
        }
    }
    if (free != free_in) free = call(sched_schedule, rdram, ctx, {s, rsp_choice, rdp_choice, free});
    kalvo::set_result_u32(ctx, free);
}

// sched_exec_task 0x00258F40  a0=sched a1=RSP choice or 0 a2=RDP choice or 0
void sched_exec_task(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), rsp = arg(ctx, 1), rdp = arg(ctx, 2);
    if (rsp != 0) {
        if (task_type(rdram, rsp) == st::type_audio) call(vornic::osWritebackDCacheAll_kalvo, rdram, ctx, {});
        write_u32(rdram, rsp + st::state, read_u32(rdram, rsp + st::state) & ~(st::yield_requested | st::yielded));
        call(vornic::osSpTaskLoad_kalvo, rdram, ctx, {rsp + st::os_task});
        call(fh::osSpTaskStartGo_fh, rdram, ctx, {rsp + st::os_task});
        write_u32(rdram, s + sc::rsp_task, rsp);
        if (rsp == rdp) write_u32(rdram, s + sc::rdp_task, rdp);
    }
    if (rdp != 0 && rdp != rsp) {
        // The RDP's end pointer is a 64-bit value, passed as an aligned register pair.
        const uint64_t end = kalvo::read_u64(rdram, read_u32(rdram, rdp + st::output_buffer_end));
        call(vornic::osDpSetNextBuffer_kalvo, rdram, ctx,
             {read_u32(rdram, rdp + st::output_buffer), 0, static_cast<uint32_t>(end >> 32), static_cast<uint32_t>(end)});
        write_u32(rdram, s + sc::rdp_task, rdp);
    }
}

// sched_frame_of  a0=frame buffer -> v0=the frame record drawing into it, or 0
void sched_frame_of(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t fb = arg(ctx, 0);
    uint32_t found = 0;
    for (uint32_t i = 0; i < fr::count && found == 0; ++i) {
        const uint32_t f = kernel::game_state + fr::size * i;
        if (read_u32(rdram, f + fr::framebuffer) == fb) found = f;
    }
    kalvo::set_result_u32(ctx, found);
}

}  // namespace game
