// Loads through the resource cache. A load by ROM address hits the cache or
// reads the data through the DMA thread, either waiting for it or, asynchronously,
// returning 0 now and leaving the loader thread to finish the load, so a later
// call hits. A completion handler may finish the data on the worker thread
// (unpacking, for one). Derived resources are built the same way from existing
// entries by a handler, keyed by a number of the caller's.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/res_access.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace rs = kernel::res;
namespace re = kernel::res_entry;
namespace rr = kernel::res_record;
namespace rf = kernel::res_flag;
namespace st = kernel::res_state;
namespace lh = kernel::list_header;

// The start of every load, with the heap lock taken here. A mapped id with at
// least `size` bytes (any size for a request, size 0) is a hit: one more
// reference for the caller, and the entry counts as used now. Else, when the
// caller will not wait, a pending load of the id with at least that size
// serves it later. Else a new record for the load. Returns the record; 0 means
// the call is over, with the lock released and v0 set.
uint32_t start_load(uint8_t* rdram, kalvo_context* ctx, uint32_t id, uint32_t size, bool wait_on_pending,
                    uint32_t flags) {
    kernel::heap_lock_take(rdram, ctx);
    const uint32_t mapped = call(res_hash_lookup, rdram, ctx, {id});
    if (mapped != 0 && read_u32(rdram, mapped + rr::size) >= size) {
        const uint32_t e = read_u32(rdram, mapped + rr::entry);
        call(res_addref_nolock, rdram, ctx, {e});
        call(res_touch_entry, rdram, ctx, {e});
        kernel::release_with_result(rdram, ctx, e);
        return 0;
    }
    bool in_flight = false;
    for (uint32_t r = read_u32(rdram, rs::pending_records + lh::head); r != 0 && wait_on_pending;
         r = read_u32(rdram, r + rr::next))
        in_flight |= read_u32(rdram, r + rr::id) == id && read_u32(rdram, r + rr::size) >= size;
    const uint32_t r = in_flight ? 0 : call(res_record_new, rdram, ctx, {flags});
    if (r == 0) kernel::release_with_result(rdram, ctx, 0);
    return r;
}

bool synchronous_load(uint8_t* rdram, uint32_t synchronous) {
    return (synchronous | read_u32(rdram, rs::load_tag)) != 0;
}

void move_record(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t from, uint32_t to) {
    call(list_remove, rdram, ctx, {from, r});
    call(list_append, rdram, ctx, {to, r});
}

// Frees an entry and its block whatever its references (a load that lost to
// another, or the smaller load it replaces).
void discard_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t e) {
    call(heap_block_free, rdram, ctx, {kernel::main_heap, read_u32(rdram, e + re::block)});
    call(res_entry_free, rdram, ctx, {e});
}

uint32_t entry_of(uint8_t* rdram, uint32_t r) { return r != 0 ? read_u32(rdram, r + rr::entry) : 0; }

// Loads of table and length-prefixed data: pinned, kept, young entries may be
// evicted for them, and the caller's bit 0x08.
constexpr uint32_t table_load_flags = 0x1B;

}  // namespace

// res_get 0x0021FB70  a0=0 a1=ROM address a2=size a3=allocation flags sp+16=handler
// argument sp+20=handler sp+24=tag (unused) sp+28=synchronous
// -> v0=entry with one reference, or 0 (asynchronous: until the load is done)
// With a handler the loaded bytes go to the top of the heap and are kept until
// the handler replaces them; the record keeps the caller's flags for the block
// the handler allocates.
void res_get(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 1), flags = arg(ctx, 3);
    uint32_t size = arg(ctx, 2);
    const uint32_t argument = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t handler = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t synchronous = kalvo::arg_u32(rdram, ctx, 7);
    const bool sync = synchronous_load(rdram, synchronous);
    const uint32_t r = start_load(rdram, ctx, id, size, !sync, flags);
    if (r == 0) return;
    write_u32(rdram, r + rr::second_entry, 0);
    const uint32_t placed = handler != 0 ? (flags & (rf::carried | rf::evict_young)) | rf::top | rf::kept : flags;
    const uint32_t e = call(res_entry_new, rdram, ctx, {placed});
    uint32_t block = 0;
    if (e != 0) {
        call(res_addref_nolock, rdram, ctx, {e});
        block = call(res_heap_alloc, rdram, ctx, {size, (placed >> 5) & 1, placed});
        write_u32(rdram, e + re::block, block);
        if (block == 0) {
            call(res_release_nolock, rdram, ctx, {e});
            call(res_entry_free, rdram, ctx, {e});
        }
    }
    if (block == 0) {
        write_u32(rdram, r + rr::entry, 0);
        call(res_record_free, rdram, ctx, {r});
        kernel::release_with_result(rdram, ctx, 0);
        return;
    }
    write_u32(rdram, e + re::size, size);
    kernel::set_entry_flags(rdram, e, placed);
    call(res_block_list_insert, rdram, ctx, {e});
    write_u32(rdram, r + rr::entry, e);
    // Cartridge transfers move whole half-words; the block, placed in 16-byte
    // steps, has room for the extra byte.
    size += size & 1;
    write_u32(rdram, r + rr::id, id);
    write_u32(rdram, r + rr::size, size);
    write_u32(rdram, r + rr::function, handler);
    write_u32(rdram, r + rr::alloc_flags, flags);
    write_u32(rdram, r + rr::argument, argument);
    move_record(rdram, ctx, r, rs::idle_records, rs::pending_records);
    if (sync) {
        if (handler != 0) kernel::set_record_state(rdram, r, st::handler);
        kernel::heap_lock_release(rdram, ctx);
        call(dma_read_sync, rdram, ctx, {kernel::dma_object, id, size, block});
        if (handler != 0) call(worker_call_sync, rdram, ctx, {kernel::worker_object, r});
        kernel::heap_lock_take(rdram, ctx);
        if (handler != 0) kernel::clear_record_state(rdram, r, st::handler);
        const uint32_t w = call(res_load_complete, rdram, ctx, {0, r, 0});
        if (w != 0 && w != r) call(res_addref_nolock, rdram, ctx, {read_u32(rdram, w + rr::entry)});
        kernel::release_with_result(rdram, ctx, entry_of(rdram, w));
        return;
    }
    kernel::set_record_state(rdram, r, handler != 0 ? st::transfer | st::handler | st::handler_to_queue : st::transfer);
    kernel::heap_lock_release(rdram, ctx);
    call_stacked(dma_read_async, rdram, ctx, {kernel::dma_object, id, size, block, rs::loader_queue, r, 0});
    kalvo::set_result_u32(ctx, 0);
}

// res_request 0x00220194  a0=0 a1=id a2=first source a3=second source sp+16=allocation
// flags sp+20=handler argument sp+24=handler sp+28=tag (unused) sp+32=synchronous
// -> v0=entry with one reference, or 0 (asynchronous: until it is built)
// The handler builds the result from the sources' data with heap_alloc_tagged
// and hands it over with res_slot_pair_set, which lets go of both sources.
void res_request(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 1), first = arg(ctx, 2), second = arg(ctx, 3);
    const uint32_t flags = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t argument = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t handler = kalvo::arg_u32(rdram, ctx, 6);
    const uint32_t synchronous = kalvo::arg_u32(rdram, ctx, 8);
    // A pending request of the number, whatever its state, serves this call later.
    const bool sync = synchronous_load(rdram, synchronous);
    const uint32_t r = start_load(rdram, ctx, id, 0, true, flags);
    if (r == 0) return;
    write_u32(rdram, r + rr::id, id);
    write_u32(rdram, r + rr::size, 0);
    write_u32(rdram, r + rr::argument, argument);
    write_u32(rdram, r + rr::alloc_flags, flags);
    write_u32(rdram, r + rr::entry, first);
    write_u32(rdram, r + rr::second_entry, second);
    write_u32(rdram, r + rr::function, handler);
    for (uint32_t source : {first, second})
        if (source != 0) call(res_addref_nolock, rdram, ctx, {source});
    move_record(rdram, ctx, r, rs::idle_records, rs::pending_records);
    kernel::heap_lock_release(rdram, ctx);
    if (sync) {
        kernel::clear_record_state(rdram, r, st::transfer | st::handler | st::handler_to_queue);
        call(worker_call_sync, rdram, ctx, {kernel::worker_object, r});
        kernel::heap_lock_take(rdram, ctx);
        const uint32_t w = call(res_load_complete, rdram, ctx, {0, r, 0});
        kernel::release_with_result(rdram, ctx, entry_of(rdram, w));
        return;
    }
    if (call(worker_post, rdram, ctx, {kernel::worker_object, r, rs::loader_queue}) == 0) {
        // The worker's queue is full: nothing is built this time.
        kernel::heap_lock_take(rdram, ctx);
        for (uint32_t source : {first, second})
            if (source != 0) call(res_release_nolock, rdram, ctx, {source});
        call(list_remove, rdram, ctx, {rs::pending_records, r});
        call(list_prepend, rdram, ctx, {rs::idle_records, r});
        call(res_record_free, rdram, ctx, {r});
        kernel::heap_lock_release(rdram, ctx);
    }
    kalvo::set_result_u32(ctx, 0);
}

// res_get_sized 0x002220AC  a0=0 a1=out word a2=ROM address a3=tag
// -> v0=entry with one reference, or 0
// The data starts with a count of words; it is read first, then the whole data
// with the length rounded up to 8 bytes. The out word gets the block. A failed
// load, either of them, returns 0 and leaves 0 at the out word instead of reading
// through it.
void res_get_sized(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = arg(ctx, 1), rom = arg(ctx, 2), tag = arg(ctx, 3);
    const uint32_t head =
        call_stacked(res_get, rdram, ctx, {0, rom, 4, table_load_flags, 0, 0, rs::sized_length_tag, 1});
    if (head == 0) {
        write_u32(rdram, out, 0);
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    const uint32_t words = read_u32(rdram, read_u32(rdram, head + re::block));
    kernel::heap_lock_take(rdram, ctx);
    call(res_entry_drop, rdram, ctx, {head});
    kernel::heap_lock_release(rdram, ctx);
    const uint32_t e = call_stacked(res_get, rdram, ctx, {0, rom, (4 * words + 15) & ~7u, table_load_flags, 0, 0, tag, 1});
    write_u32(rdram, out, e != 0 ? read_u32(rdram, e + re::block) : 0);
    kalvo::set_result_u32(ctx, e);
}

// res_get_table_entry 0x00222224  a0=0 a1=offset table a2=index a3=ROM base
// sp+16=handler argument sp+20=handler sp+24=tag -> v0=entry with one reference, or 0
// A synchronous load of one entry of a table-form block on the cartridge.
void res_get_table_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t table = arg(ctx, 1), index = arg(ctx, 2), base = arg(ctx, 3);
    const uint32_t argument = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t handler = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t tag = kalvo::arg_u32(rdram, ctx, 6);
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t size_word = sp + 0x10;
    const uint32_t address = call(blk_table_entry_sized, rdram, ctx, {table, base, index, size_word});
    const uint32_t size = read_u32(rdram, size_word);
    kalvo::close_frame(ctx, frame);
    call_stacked(res_get, rdram, ctx, {0, address, size, table_load_flags, argument, handler, tag, 1});
}

// res_set_load_tag 0x00222580  a0=frame count: for that many frame ticks every load
// waits for its data.
void res_set_load_tag(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, rs::load_tag, arg(ctx, 0)); }

// res_get_load_tag -> v0=the frames left
void res_get_load_tag(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, rs::load_tag)); }

// res_load_complete  a0=0 a1=record a2=drop -> v0=the record now mapped to the id, or 0
// (held)
// Two loads of one id may finish in either order: the larger stays mapped. A
// held entry of the smaller one stays alive without a record and is evicted
// later. With drop set, the load's own reference goes and the data waits in
// the cache for its next request.
void res_load_complete(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 1), drop = arg(ctx, 2);
    call(list_remove, rdram, ctx, {rs::pending_records, r});
    call(list_prepend, rdram, ctx, {rs::idle_records, r});
    const uint32_t e = read_u32(rdram, r + rr::entry);
    if (e == 0) {
        call(res_record_free, rdram, ctx, {r});
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    const uint32_t id = read_u32(rdram, r + rr::id);
    const uint32_t other = call(res_hash_lookup, rdram, ctx, {id});
    if (other != 0 && read_s32(rdram, other + rr::size) >= read_s32(rdram, r + rr::size)) {
        discard_entry(rdram, ctx, e);
        call(res_record_free, rdram, ctx, {r});
        kalvo::set_result_u32(ctx, other);
        return;
    }
    if (other != 0) {
        call(res_hash_remove, rdram, ctx, {id});
        const uint32_t old = read_u32(rdram, other + rr::entry);
        write_u32(rdram, old + re::record, 0);
        if ((kernel::entry_flags(rdram, old) & rf::held) == 0) discard_entry(rdram, ctx, old);
        call(res_record_free, rdram, ctx, {other});
    }
    call(res_hash_insert, rdram, ctx, {id, r});
    write_u32(rdram, e + re::record, r);
    if (drop != 0) call(res_release_nolock, rdram, ctx, {e});
    kalvo::set_result_u32(ctx, r);
}

}  // namespace game
