// The worker thread: runs game functions for other threads. A request names a
// translated function by console address and one argument; once the function has
// returned, the worker sends the request's own address to the request's reply
// queue. Requests run one at a time in queue order, except that a synchronous
// call jumps to the front.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::call;
namespace wk = kernel::worker;
namespace wr = kernel::worker_request;

using kernel::arg;

uint32_t priority_word(uint8_t* rdram, uint32_t entry) {
    return read_u32(rdram, kernel::thread_priority_table + entry);
}

}  // namespace

// worker_create  a0=worker object a1=thread id
void worker_create(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), id = arg(ctx, 1);
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {w + wk::request_queue, w + wk::request_ring, wk::request_capacity});
    kernel::create_and_start_thread(rdram, ctx, w, id, kernel::worker_thread_entry, w, w + wk::stack_top,
                                    priority_word(rdram, kernel::priority::worker));
}

// worker_call_sync  a0=worker object a1=request -> v0=1
// Runs the request ahead of the queued ones and returns when it is done; waits
// for room while the queue is full.
void worker_call_sync(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), r = arg(ctx, 1);
    constexpr uint32_t frame = 0x30;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t reply = sp + 0x10, reply_ring = sp + 0x28, received = sp + 0x2C;
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {reply, reply_ring, 1});
    write_u32(rdram, r + wr::reply_queue, reply);
    call(vornic::osJamMesg_kalvo, rdram, ctx, {w + wk::request_queue, r, kernel::os_mesg_block});
    call(vornic::osRecvMesg_kalvo, rdram, ctx, {reply, received, kernel::os_mesg_block});
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, 1);
}

// worker_post  a0=worker object a1=request a2=reply queue -> v0=1 queued, 0 queue full
// Never waits: with 64 requests queued the request is not queued, and only its
// reply-queue word has changed.
void worker_post(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), r = arg(ctx, 1), queue = arg(ctx, 2);
    write_u32(rdram, r + wr::reply_queue, queue);
    int32_t sent = static_cast<int32_t>(
        call(vornic::osSendMesg_kalvo, rdram, ctx, {w + wk::request_queue, r, kernel::os_mesg_noblock}));
    kalvo::set_result_s32(ctx, sent != -1 ? 1 : 0);
}

// worker_wait_idle 0x0021F1A4  a0=worker object
// Raising the worker above the caller lets it run until its queue is empty and
// it blocks; the caller then sees the count again.
void worker_wait_idle(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    while (read_u32(rdram, w + wk::valid_count) != 0)
        call(vornic::osSetThreadPri_kalvo, rdram, ctx, {w, priority_word(rdram, kernel::priority::worker_raised)});
    call(vornic::osSetThreadPri_kalvo, rdram, ctx, {w, priority_word(rdram, kernel::priority::worker)});
}

// worker_thread 0x0021F1FC  a0=worker object; never returns
// Notes the frame count at its stack top when it takes a request, then calls the
// request's function with (argument, request) and replies with the request.
void worker_thread(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    constexpr uint32_t frame = 0x20;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t request_slot = sp + 0x10;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {w + wk::request_queue, request_slot, kernel::os_mesg_block});
        uint32_t r = read_u32(rdram, request_slot);
        write_u32(rdram, w + wk::stack_top, read_u32(rdram, kernel::frame_counter));
        kalvo_func function = LOOKUP_FUNC(read_u32(rdram, r + wr::function));
        call(function, rdram, ctx, {read_u32(rdram, r + wr::argument), r});
        call(vornic::osSendMesg_kalvo, rdram, ctx, {read_u32(rdram, r + wr::reply_queue), r, kernel::os_mesg_block});
    }
}

}  // namespace game
