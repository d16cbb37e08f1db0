// The resource cache's set-up and its background side: the loader thread gets
// every finished asynchronous transfer and every finished load handler, and the
// scheduler's word that a frame's graphics are drawn. Also the unpacking step
// that turns a resource's loaded bytes into their usable form in a new entry.
#include <string>

#include "events/errors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/res_access.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace rs = kernel::res;
namespace re = kernel::res_entry;
namespace rr = kernel::res_record;
namespace rf = kernel::res_flag;
namespace st = kernel::res_state;

// RNC header fields, big-endian as the cartridge stores them.
constexpr uint32_t rnc_signature = 0x524E4300;
constexpr uint32_t rnc_method = 3;
constexpr uint32_t rnc_unpacked_size = 4;
constexpr uint32_t rnc_packed_size = 8;
constexpr uint32_t rnc_header_size = 18;

// The cache's tables come from the fresh heap; without them nothing can run.
uint32_t alloc_table(uint8_t* rdram, kalvo_context* ctx, uint32_t bytes, const char* what) {
    const uint32_t table = call(heap_block_alloc_low, rdram, ctx, {kernel::main_heap, bytes});
    if (table == 0) {
        vornic::report_error(std::string("The resource cache's ") + what + " (" + std::to_string(bytes) +
                             " bytes) does not fit in the main heap.");
        vornic::exit_with_error(__FILE__, __LINE__, "res_loader_create", 1);
    }
    return table;
}

}  // namespace

// res_loader_thread 0x002206D8  a0=ignored; never returns
// A message below 2 is a frame slot whose graphics are done. Anything else is a
// record: its transfer is done, and its handler is then either still to be
// queued on the worker (the worker's reply brings the record back) or done.
void res_loader_thread(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t message_slot = sp + 0x10;
    for (;;) {
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {rs::loader_queue, message_slot, kernel::os_mesg_block});
        const uint32_t m = read_u32(rdram, message_slot);
        if (m < 2) {
            kernel::heap_lock_take(rdram, ctx);
            call(res_slot_done, rdram, ctx, {0, m});
            kernel::heap_lock_release(rdram, ctx);
            continue;
        }
        const uint32_t r = m;
        kernel::clear_record_state(rdram, r, st::transfer);
        if ((read_u32(rdram, r + rr::state) & st::handler_to_queue) != 0) {
            kernel::clear_record_state(rdram, r, st::handler_to_queue);
            if (call(worker_post, rdram, ctx, {kernel::worker_object, r, rs::loader_queue}) != 0) continue;
            // The worker's queue is full: the load is cancelled and its bytes are
            // lost; the next request of the id loads again.
            kernel::heap_lock_take(rdram, ctx);
            call(list_remove, rdram, ctx, {rs::pending_records, r});
            call(list_prepend, rdram, ctx, {rs::idle_records, r});
            call(res_entry_drop, rdram, ctx, {read_u32(rdram, r + rr::entry)});
            call(res_record_free, rdram, ctx, {r});
            kernel::heap_lock_release(rdram, ctx);
            continue;
        }
        kernel::clear_record_state(rdram, r, st::handler);
        kernel::heap_lock_take(rdram, ctx);
        call(res_load_complete, rdram, ctx, {0, r, 1});
        kernel::heap_lock_release(rdram, ctx);
    }
}

// res_unpack_job 0x00222E28  a0=argument (unused) a1=record
// The completion handler that unpacks a load's bytes, on the worker thread.
void res_unpack_job(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 1);
    call(res_unpack, rdram, ctx, {r, 0});
}

// res_unpack 0x00222E48  a0=handle a1=keep -> v0=1 done, 0 failed
// The handle is a word holding an entry, with allocation flags at +0x1C. RNC
// data is decoded into a new block; other data is copied into a new block, or
// left where it is with keep set. The handle then holds the new entry and the
// old one is dropped. With no room, or a packed stream that breaks its own
// sizes, the handle holds 0 and the result is 0.
void res_unpack(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = arg(ctx, 0), keep = arg(ctx, 1);
    const uint32_t e = read_u32(rdram, handle);
    const uint32_t data = read_u32(rdram, e + re::block);
    const uint32_t size = read_u32(rdram, e + re::size);
    uint32_t unpacked = 0;
    if ((read_u32(rdram, data) & 0xFFFFFF00u) != rnc_signature) {
        if (keep != 0) {
            kalvo::set_result_u32(ctx, 1);
            return;
        }
        unpacked = call(res_alloc_block, rdram, ctx, {0, handle, size});
        if (unpacked != 0) call(memcpy, rdram, ctx, {read_u32(rdram, unpacked + re::block), data, size});
    } else {
        const uint32_t length = read_u32(rdram, data + rnc_unpacked_size);
        unpacked = keep != 0 ? call(res_alloc_block_top, rdram, ctx, {0, 0, length})
                             : call(res_alloc_block, rdram, ctx, {0, handle, length});
        if (unpacked != 0) {
            const uint32_t out = read_u32(rdram, unpacked + re::block);
            const uint32_t packed = read_u32(rdram, data + rnc_packed_size);
            uint32_t decoded = 1;  // any method but 1 and 2 decodes nothing and leaves the block as it came
            switch (kalvo::read_u8(rdram, data + rnc_method)) {
                case 1: decoded = call(rnc_unpack_m1, rdram, ctx, {data + rnc_header_size, out, packed, length}); break;
                case 2: decoded = call(rnc_unpack_m2, rdram, ctx, {data, out, packed, length}); break;
                default: break;
            }
            if (decoded == 0) {
                call(heap_free, rdram, ctx, {0, unpacked});
                unpacked = 0;
            }
        }
    }
    call(res_replace, rdram, ctx, {0, handle, unpacked});
    kalvo::set_result_u32(ctx, unpacked != 0 ? 1 : 0);
}

// res_loader_create  a0=0 a1=thread id
// Sets up the cache in the fresh heap, then starts the loader thread. Every entry
// stands on the free-entry stack in array order, so the last one goes first.
void res_loader_create(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 1);
    call(counting_lock_init, rdram, ctx, {rs::heap_lock});
    kernel::heap_lock_take(rdram, ctx);
    const uint32_t capacity = read_u32(rdram, kernel::boot_memory_size) > 0x400000 ? 1600 : 800;
    write_u32(rdram, rs::capacity, capacity);
    const uint32_t entries = alloc_table(rdram, ctx, capacity * re::bytes, "entries");
    const uint32_t stack = alloc_table(rdram, ctx, capacity * 4, "free-entry stack");
    const uint32_t records = alloc_table(rdram, ctx, capacity * rr::bytes, "records");
    write_u32(rdram, rs::entries, entries);
    write_u32(rdram, rs::free_stack, stack);
    write_u32(rdram, rs::records, records);
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {rs::slot_wait_queue, rs::slot_wait_message, 1});
    write_u32(rdram, rs::slot_wait, 0);
    write_u32(rdram, rs::slot_wait + 4, 0);
    call(list_init, rdram, ctx, {rs::lru_list, re::lru_prev, re::lru_next});
    call(list_init, rdram, ctx, {rs::block_list, re::block_prev, re::block_next});
    write_u32(rdram, rs::free_entry_count, 0);
    for (uint32_t i = 0; i < capacity; ++i) {
        const uint32_t e = entries + re::bytes * i;
        write_u32(rdram, e + re::flags, 0);
        write_u32(rdram, stack + 4 * i, e);
        write_u32(rdram, rs::free_entry_count, i + 1);
    }
    write_u32(rdram, rs::slot_active, 1);
    write_u32(rdram, rs::slot_active + 4, 1);
    write_u32(rdram, rs::current_slot, 0xFFFFFFFFu);
    write_u32(rdram, rs::slot_uses, 0);
    write_u32(rdram, rs::slot_uses + 4, 0);
    write_u32(rdram, rs::compact_cursor, 0);
    write_u32(rdram, rs::load_tag, 0);
    write_u32(rdram, rs::clock, 0);
    for (uint32_t list : {rs::free_records, rs::idle_records, rs::pending_records})
        call(list_init, rdram, ctx, {list, rr::prev, rr::next});
    for (uint32_t i = 0; i < capacity; ++i) {
        const uint32_t r = records + rr::bytes * i;
        write_u32(rdram, r + rr::state, 0);
        call(list_append, rdram, ctx, {rs::free_records, r});
    }
    call(res_hash_init, rdram, ctx, {capacity});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {rs::loader_queue, rs::loader_ring, rs::loader_queue_capacity});
    kernel::heap_lock_release(rdram, ctx);
    kernel::create_and_start_thread(rdram, ctx, rs::loader_thread, id, kernel::res_loader_thread_entry, 0,
                                    rs::loader_stack_top,
                                    read_u32(rdram, kernel::thread_priority_table + kernel::priority::res_loader));
}

// res_loader_notify  a0=0 a1=message: a frame slot's graphics are done (0 or 1).
void res_loader_notify(uint8_t* rdram, kalvo_context* ctx) {
    call(vornic::osSendMesg_kalvo, rdram, ctx, {rs::loader_queue, arg(ctx, 1), kernel::os_mesg_block});
}

}  // namespace game
