// The DMA thread: every cartridge read of the game is cut into pieces of at most
// 8192 bytes, each a request record taken from a pool of 528 and queued to one
// thread, which performs them in queue order through the raw cartridge transfer
// and waits for the PI completion after each. Synchronous pieces go to the front
// of the queue and are awaited one by one; an asynchronous read queues its pieces
// at the back and gets one reply when its last piece is in memory.
//
// When every request is taken, a reader waits until the DMA thread returns one
// to the pool: a read never stops short and never leaves its reply unsent.
#include "fh_os/fh_os.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::call;
namespace dm = kernel::dma;
namespace rq = kernel::dma_request;
namespace lh = kernel::list_header;

using kernel::arg;

void list_call(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t node) {
    call(routine, rdram, ctx, {list, node});
}

uint32_t take_request(uint8_t* rdram, kalvo_context* ctx, uint32_t d) {
    call(dma_request_take, rdram, ctx, {d});
    return static_cast<uint32_t>(ctx->r2);
}

// A request from the pool, waiting on the pool queue while there is none. A
// reader that got one passes the wake-up on when more requests are free and
// others still wait, since one return wakes at most one waiter.
uint32_t take_request_waiting(uint8_t* rdram, kalvo_context* ctx, uint32_t d) {
    const uint32_t pool_queue = d + dm::pool_wait_queue;
    for (;;) {
        uint32_t r = take_request(rdram, ctx, d);
        if (r != 0) {
            if (read_u32(rdram, d + dm::free_list + lh::head) != 0 &&
                read_u32(rdram, pool_queue + kernel::mesg_queue_waiting_receivers) != 0)
                call(vornic::osSendMesg_kalvo, rdram, ctx, {pool_queue, 0, kernel::os_mesg_noblock});
            return r;
        }
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {pool_queue, 0, kernel::os_mesg_block});
    }
}

void fill_request(uint8_t* rdram, uint32_t r, uint32_t rom, uint32_t ram, uint32_t length) {
    write_u32(rdram, r + rq::rom, rom);
    write_u32(rdram, r + rq::ram, ram);
    write_u32(rdram, r + rq::length, length);
}

}  // namespace

// dma_create 0x0021EC40  a0=DMA object a1=thread id
void dma_create(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0), id = arg(ctx, 1);
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {d + dm::request_queue, d + dm::request_ring, dm::request_capacity});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {d + dm::completion_queue, d + dm::completion_ring, 1});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {d + dm::pool_wait_queue, d + dm::pool_wait_ring, 1});
    call(fh::osSetEventMesg_fh, rdram, ctx, {dm::pi_event, d + dm::completion_queue, dm::pi_message});
    call(list_init, rdram, ctx, {d + dm::free_list, rq::prev, rq::next});
    call(list_init, rdram, ctx, {d + dm::busy_list, rq::prev, rq::next});
    for (uint32_t i = 0; i < dm::request_count; ++i) {
        uint32_t r = d + dm::requests + rq::size * i;
        write_u32(rdram, r + rq::in_use, 0);
        list_call(list_append, rdram, ctx, d + dm::free_list, r);
    }
    uint32_t priority = read_u32(rdram, kernel::thread_priority_table + kernel::priority::dma);
    kernel::create_and_start_thread(rdram, ctx, d, id, kernel::dma_thread_entry, d, d + dm::stack_top, priority);
}

// dma_request_take  a0=DMA object -> v0=a request from the pool, or 0 when all are taken
// The pool is last in, first out: the request returned last is taken next.
void dma_request_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    uint32_t r = read_u32(rdram, d + dm::free_list + lh::head);
    if (r != 0) {
        list_call(list_remove, rdram, ctx, d + dm::free_list, r);
        write_u32(rdram, r + rq::in_use, 1);
        list_call(list_prepend, rdram, ctx, d + dm::busy_list, r);
    }
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    kalvo::set_result_u32(ctx, r);
}

// dma_request_return  a0=DMA object a1=request
// Puts the request back at the front of the pool and wakes one reader that waits
// for a request.
void dma_request_return(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0), r = arg(ctx, 1);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    list_call(list_remove, rdram, ctx, d + dm::busy_list, r);
    write_u32(rdram, r + rq::in_use, 0);
    list_call(list_prepend, rdram, ctx, d + dm::free_list, r);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    const uint32_t pool_queue = d + dm::pool_wait_queue;
    if (read_u32(rdram, pool_queue + kernel::mesg_queue_waiting_receivers) != 0)
        call(vornic::osSendMesg_kalvo, rdram, ctx, {pool_queue, 0, kernel::os_mesg_noblock});
}

// dma_read_sync 0x0021ED2C  a0=DMA object a1=ROM address a2=length a3=RAM address
// Each piece goes to the front of the queue and is awaited before the next; a
// length of 0 still sends one empty request and waits for it.
void dma_read_sync(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0), rom = arg(ctx, 1), length = arg(ctx, 2), ram = arg(ctx, 3);
    constexpr uint32_t frame = 0x30;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t reply = sp + 0x10, reply_ring = sp + 0x28, received = sp + 0x2C;
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {reply, reply_ring, 1});
    uint32_t remaining = length;
    do {
        uint32_t r = take_request_waiting(rdram, ctx, d);
        uint32_t done = length - remaining;
        uint32_t piece = remaining <= dm::piece_size ? remaining : dm::piece_size;
        fill_request(rdram, r, rom + done, ram + done, piece);
        write_u32(rdram, r + rq::reply_queue, reply);  // the reply message is left as it was
        call(vornic::osJamMesg_kalvo, rdram, ctx, {d + dm::request_queue, r, kernel::os_mesg_block});
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {reply, received, kernel::os_mesg_block});
        remaining -= piece;
    } while (remaining != 0);
    kalvo::close_frame(ctx, frame);
}

// dma_read_async  a0=DMA object a1=ROM address a2=length a3=RAM address
// sp+16=reply queue sp+20=reply message sp+24=whole flag
// With the whole flag the read is one request at the front of the queue,
// whatever its length. Otherwise the pieces go to the back, and only the last
// carries the reply, which therefore arrives once every piece is in memory.
void dma_read_async(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0), rom = arg(ctx, 1), length = arg(ctx, 2), ram = arg(ctx, 3);
    uint32_t queue = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t message = kalvo::arg_u32(rdram, ctx, 5);
    uint32_t whole = kalvo::arg_u32(rdram, ctx, 6);
    if (whole != 0) {
        uint32_t r = take_request_waiting(rdram, ctx, d);
        fill_request(rdram, r, rom, ram, length);
        write_u32(rdram, r + rq::reply_queue, queue);
        write_u32(rdram, r + rq::reply_message, message);
        call(vornic::osJamMesg_kalvo, rdram, ctx, {d + dm::request_queue, r, kernel::os_mesg_block});
        return;
    }
    uint32_t remaining = length;
    do {
        uint32_t r = take_request_waiting(rdram, ctx, d);
        uint32_t done = length - remaining;
        uint32_t piece = remaining <= dm::piece_size ? remaining : dm::piece_size;
        remaining -= piece;
        fill_request(rdram, r, rom + done, ram + done, piece);
        write_u32(rdram, r + rq::reply_queue, remaining > 0 ? 0 : queue);
        write_u32(rdram, r + rq::reply_message, remaining > 0 ? 0 : message);
        call(vornic::osSendMesg_kalvo, rdram, ctx, {d + dm::request_queue, r, kernel::os_mesg_block});
    } while (remaining != 0);
}

// dma_thread 0x0021EF2C  a0=DMA object; never returns
// Writes back and invalidates the caches around each transfer as the console
// needs; both do nothing here but stay in the sequence.
void dma_thread(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t d = arg(ctx, 0);
    constexpr uint32_t frame = 0x20;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t request_slot = sp + 0x10, message_slot = sp + 0x14;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {d + dm::request_queue, request_slot, kernel::os_mesg_block});
        uint32_t r = read_u32(rdram, request_slot);
        uint32_t ram = read_u32(rdram, r + rq::ram), length = read_u32(rdram, r + rq::length);
        call(vornic::osWritebackDCache_kalvo, rdram, ctx, {ram, length});
        call(fh::osPiRawStartDma_fh, rdram, ctx, {0, read_u32(rdram, r + rq::rom), ram, length});
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {d + dm::completion_queue, message_slot, kernel::os_mesg_block});
        call(vornic::osInvalDCache_kalvo, rdram, ctx, {ram, length});
        uint32_t reply = read_u32(rdram, r + rq::reply_queue);
        if (reply != 0)
            call(vornic::osSendMesg_kalvo, rdram, ctx, {reply, read_u32(rdram, r + rq::reply_message), kernel::os_mesg_block});
        call(dma_request_return, rdram, ctx, {d, r});
    }
}

}  // namespace game
