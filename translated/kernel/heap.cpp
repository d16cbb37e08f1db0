// The main heap: every block has a 32-byte header, and free memory is always the
// tail of the block before it (its free field), so the heap is one chain of
// blocks in address order plus a free list of the blocks that have free bytes,
// kept in ascending address order. The first block is a bare header that no
// allocation returns, so every other block has one before it to merge into.
// The heap takes no lock: the resource cache holds its heap lock around calls.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "kalvo/memory.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
namespace hr = kernel::heap_record;
namespace hb = kernel::heap_block;

using kernel::arg;

// The heap as the block operations see it.
struct Heap {
    uint8_t* rdram;
    uint32_t record;

    uint32_t get(uint32_t block, uint32_t field) const { return read_u32(rdram, block + field); }
    void set(uint32_t block, uint32_t field, uint32_t v) const { write_u32(rdram, block + field, v); }
    uint32_t head() const { return get(record, hr::free_head); }
    uint32_t tail() const { return get(record, hr::free_tail); }
    void set_head(uint32_t b) const { set(record, hr::free_head, b); }
    void set_tail(uint32_t b) const { set(record, hr::free_tail, b); }

    // Bridges b's free-list neighbours and clears its free links.
    void unlink_free(uint32_t b) const {
        uint32_t p = get(b, hb::free_prev), n = get(b, hb::free_next);
        if (p != 0) set(p, hb::free_next, n);
        if (n != 0) set(n, hb::free_prev, p);
        if (head() == b) set_head(n);
        if (tail() == b) set_tail(n != 0 ? n : p);
        set(b, hb::free_prev, 0);
        set(b, hb::free_next, 0);
    }
    // Puts n on the free list right after q.
    void link_free_after(uint32_t q, uint32_t n) const {
        uint32_t old = get(q, hb::free_next);
        set(n, hb::free_prev, q);
        set(n, hb::free_next, old);
        if (old != 0) set(old, hb::free_prev, n);
        set(q, hb::free_next, n);
        if (tail() == q) set_tail(n);
    }
    // Puts n at the head of the free list.
    void link_free_first(uint32_t n) const {
        uint32_t old = head();
        set(n, hb::free_prev, 0);
        set(n, hb::free_next, old);
        if (old != 0) set(old, hb::free_prev, n);
        else set_tail(n);
        set_head(n);
    }
    // Inserts n into the address order after b.
    void link_block_after(uint32_t b, uint32_t n) const {
        uint32_t old = get(b, hb::block_next);
        set(n, hb::block_prev, b);
        set(n, hb::block_next, old);
        if (old != 0) set(old, hb::block_prev, n);
        set(b, hb::block_next, n);
    }
    uint32_t end_of(uint32_t b) const { return b + get(b, hb::used) + get(b, hb::free); }

    void free_block(uint32_t h) const;
};

// A request of n bytes occupies 32 + n rounded up to 16. A request so large that
// the sum passes 2^32 cannot fit: 0 (no block has that many free bytes).
uint32_t total_for(uint32_t n) {
    uint64_t total = (static_cast<uint64_t>(n) + 47) & ~uint64_t{15};
    return total > 0xFFFFFFF0u ? 0 : static_cast<uint32_t>(total);
}

void Heap::free_block(uint32_t h) const {
    uint32_t p = get(h, hb::block_prev);
    if (get(p, hb::free) == 0) {
        // p joins the free list: after h's own free-list predecessor when h is on
        // the list, else after the nearest block before p that has free bytes.
        uint32_t q = 0;
        if (get(h, hb::free) != 0) {
            q = get(h, hb::free_prev);
        } else {
            for (uint32_t b = get(p, hb::block_prev); b != 0; b = get(b, hb::block_prev)) {
                if (get(b, hb::free) != 0) {
                    q = b;
                    break;
                }
            }
        }
        if (q != 0) link_free_after(q, p);
        else link_free_first(p);
    }
    set(p, hb::free, get(p, hb::free) + get(h, hb::used) + get(h, hb::free));
    uint32_t next = get(h, hb::block_next);
    if (next != 0) set(next, hb::block_prev, get(h, hb::block_prev));
    set(p, hb::block_next, next);
    if (get(h, hb::free) != 0) {
        uint32_t fp = get(h, hb::free_prev), fn = get(h, hb::free_next);
        if (fp != 0) set(fp, hb::free_next, fn);
        if (fn != 0) set(fn, hb::free_prev, fp);
        if (tail() == h) set_tail(fp);
    }
}

}  // namespace

// heap_init  a0=heap a1=start a2=size
// The start is rounded up to 16 and the first block's free bytes down to 16.
void heap_init(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t start = arg(ctx, 1), size = arg(ctx, 2);
    uint32_t first = (start + 15) & ~15u;
    heap.set(first, hb::used, hb::header_size);
    heap.set(first, hb::free, ((size - (first - start)) & ~15u) - hb::header_size);
    heap.set(first, hb::free_prev, 0);
    heap.set(first, hb::free_next, 0);
    heap.set(first, hb::block_prev, 0);
    heap.set(first, hb::block_next, 0);
    heap.set(heap.record, hr::first_block, first);
    uint32_t on_list = heap.get(first, hb::free) != 0 ? first : 0;
    heap.set_head(on_list);
    heap.set_tail(on_list);
}

// heap_block_alloc_low  a0=heap a1=size -> v0=data address, or 0
// The lowest free area that fits; the block is carved from its low end and the
// rest stays free after the new block.
void heap_block_alloc_low(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t total = total_for(arg(ctx, 1));
    uint32_t b = heap.head();
    while (b != 0 && (total == 0 || heap.get(b, hb::free) < total)) b = heap.get(b, hb::free_next);
    if (b == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t n = b + heap.get(b, hb::used);
    heap.set(n, hb::used, total);
    heap.set(n, hb::free, heap.get(b, hb::free) - total);
    heap.set(n, hb::free_prev, 0);
    heap.set(n, hb::free_next, 0);
    if (heap.get(n, hb::free) != 0) heap.link_free_after(b, n);
    heap.set(b, hb::free, 0);
    heap.unlink_free(b);
    heap.link_block_after(b, n);
    kalvo::set_result_u32(ctx, n + hb::header_size);
}

// heap_block_alloc_high  a0=heap a1=size -> v0=data address, or 0
// The highest free area that fits; the block is carved from its top, so
// successive high allocations stack downwards.
void heap_block_alloc_high(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t total = total_for(arg(ctx, 1));
    uint32_t b = heap.tail();
    while (b != 0 && (total == 0 || heap.get(b, hb::free) < total)) b = heap.get(b, hb::free_prev);
    if (b == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t n = heap.end_of(b) - total;
    heap.set(n, hb::used, total);
    heap.set(n, hb::free, 0);
    heap.set(n, hb::free_prev, 0);
    heap.set(n, hb::free_next, 0);
    heap.set(b, hb::free, heap.get(b, hb::free) - total);
    if (heap.get(b, hb::free) == 0) heap.unlink_free(b);
    heap.link_block_after(b, n);
    kalvo::set_result_u32(ctx, n + hb::header_size);
}

// heap_block_alloc_at  a0=heap a1=data address a2=size -> v0=the address, or 0
// Only a range that lies wholly inside one free area is taken; the fit is
// checked without wrapping past 2^32, so no address can place a header outside
// the area.
void heap_block_alloc_at(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t a = arg(ctx, 1);
    uint32_t total = total_for(arg(ctx, 2));
    kalvo::set_result_u32(ctx, 0);
    uint32_t b = heap.head();
    if (b == 0 || total == 0 || a < hb::header_size) return;
    for (uint32_t f = heap.get(b, hb::free_next); f != 0 && a > f; f = heap.get(b, hb::free_next)) b = f;
    uint32_t n = a - hb::header_size;
    uint64_t area_begin = uint64_t{b} + heap.get(b, hb::used);
    uint64_t area_end = area_begin + heap.get(b, hb::free);
    if (n < area_begin || uint64_t{n} + total > area_end) return;
    uint32_t rest = static_cast<uint32_t>(area_end - (uint64_t{n} + total));
    heap.set(n, hb::used, total);
    heap.set(n, hb::free_prev, 0);
    heap.set(n, hb::free_next, 0);
    heap.set(n, hb::free, rest);
    if (rest != 0) heap.link_free_after(b, n);
    heap.set(b, hb::free, n - static_cast<uint32_t>(area_begin));
    if (heap.get(b, hb::free) == 0) heap.unlink_free(b);
    heap.link_block_after(b, n);
    kalvo::set_result_u32(ctx, a);
}

// heap_block_free  a0=heap a1=data address of a live block
// -> v0=the free bytes now after the block it merged into, minus one header
void heap_block_free(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t h = arg(ctx, 1) - hb::header_size;
    uint32_t p = heap.get(h, hb::block_prev);
    heap.free_block(h);
    kalvo::set_result_u32(ctx, heap.get(p, hb::free) - hb::header_size);
}

// heap_reset  a0=heap: frees every block, leaving the first with all the memory.
void heap_reset(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t first = heap.get(heap.record, hr::first_block);
    for (uint32_t s = heap.get(first, hb::block_next); s != 0; s = heap.get(first, hb::block_next))
        heap.free_block(s);
}

// heap_stats  a0=heap a1=total word a2=largest word: the sum and the maximum of
// the free fields along the free list.
void heap_stats(uint8_t* rdram, kalvo_context* ctx) {
    Heap heap{rdram, arg(ctx, 0)};
    uint32_t total = arg(ctx, 1), largest = arg(ctx, 2);
    write_u32(rdram, total, 0);
    write_u32(rdram, largest, 0);
    for (uint32_t b = heap.head(); b != 0; b = heap.get(b, hb::free_next)) {
        uint32_t f = heap.get(b, hb::free);
        write_u32(rdram, total, read_u32(rdram, total) + f);
        if (f > read_u32(rdram, largest)) write_u32(rdram, largest, f);
    }
}

// heap_memory_init: the main thread's memory start-up. Sizes memory, clears and
// builds the heap from 0x8011E000, then brings up the worker, the DMA thread, the
// section-1 set-up and the resource loader.
void heap_memory_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t size = kernel::call(kalvo::osGetMemSize_kalvo, rdram, ctx, {});
    uint32_t top = 0x80000000u | size;
    // Away from the 4 MiB console, the top 512 KiB of RAM stay outside the heap:
    // vm_init puts code section 1 there.
    if (size != 0x400000) top -= 0x80000;
    write_u32(rdram, kernel::mem_top, top);
    write_u32(rdram, kernel::mem_size, size);
    kernel::call(util_fill_bytes, rdram, ctx, {kernel::heap_start, 0, top - kernel::heap_start});
    kernel::call(heap_init, rdram, ctx, {kernel::main_heap, kernel::heap_start, top - kernel::heap_start});
    kernel::call(worker_create, rdram, ctx, {kernel::worker_object, 3});
    kernel::call(dma_create, rdram, ctx, {kernel::dma_object, 4});
    kernel::call(vm_init, rdram, ctx, {0, 0});
    kernel::call(res_loader_create, rdram, ctx, {0, 5});
}

}  // namespace game
