// The resource cache's store. Every dynamic allocation and every piece of
// cartridge data is an entry that owns one heap block, with a reference count
// and flags; cartridge data is found again by its ROM address through a hash
// table of records. Entries nobody holds stay cached until their room is needed,
// then the least recently used go first, sparing those used in the last few
// frames while older ones remain.
//
// One counting lock, the heap lock, guards the heap and all of this. Routines
// marked "held" in kernel.h expect it taken; the public ones take it themselves
// and release it on every way out.
#include "events/errors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/res_access.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace rs = kernel::res;
namespace re = kernel::res_entry;
namespace rr = kernel::res_record;
namespace rf = kernel::res_flag;
namespace hn = kernel::res_hash_node;
namespace lh = kernel::list_header;

// ---- hash table ------------------------------------------------------------------------
uint32_t hash_of(uint32_t id) { return (id >> 1) ^ (id >> 9) ^ (id >> 17) ^ (id << 5); }

uint32_t node_at(uint8_t* rdram, uint32_t index) { return read_u32(rdram, rs::hash_nodes) + hn::bytes * index; }

// Buckets are the even nodes.
uint32_t bucket_of(uint8_t* rdram, uint32_t id) { return node_at(rdram, hash_of(id) & read_u32(rdram, rs::bucket_mask)); }

void clear_node(uint8_t* rdram, uint32_t n) {
    write_u32(rdram, n + hn::id, 0);
    write_u32(rdram, n + hn::record, 0);
    write_u32(rdram, n + hn::next, 0);
}

// ---- eviction ------------------------------------------------------------------------------
bool held(uint8_t* rdram, uint32_t e) { return (kernel::entry_flags(rdram, e) & rf::held) != 0; }

bool old_enough(uint8_t* rdram, uint32_t e) {
    return read_u32(rdram, rs::clock) - read_u32(rdram, e + re::stamp) >= rs::young_age;
}

// Walks `list` (entries on their LRU links) from the least recently used end.
// The first entry nobody holds is the victim when it is old enough, else it
// becomes the candidate and the walk goes on for an old entry nobody holds.
// A candidate passed in skips straight to that second search.
uint32_t find_victim(uint8_t* rdram, uint32_t list, uint32_t& candidate) {
    const uint32_t prev = read_u32(rdram, list + lh::prev_offset);
    if (candidate == 0) {
        uint32_t e = read_u32(rdram, list + lh::tail);
        while (e != 0 && held(rdram, e)) e = read_u32(rdram, e + prev);
        if (e == 0) return 0;
        if (old_enough(rdram, e)) return e;
        candidate = e;
    }
    for (uint32_t e = read_u32(rdram, candidate + prev); e != 0; e = read_u32(rdram, e + prev))
        if (!held(rdram, e) && old_enough(rdram, e)) return e;
    return 0;
}

uint32_t strict_for(uint32_t flags) { return (flags & rf::evict_young) == 0 ? 1 : 0; }

}  // namespace

// ---- hash table: ids to records ---------------------------------------------------------------

// res_hash_lookup  a0=id -> v0=record, or 0  (held)
void res_hash_lookup(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 0);
    uint32_t n = bucket_of(rdram, id);
    uint32_t record = 0;
    if (read_u32(rdram, n + hn::id) == id) {
        record = read_u32(rdram, n + hn::record);
    } else {
        for (n = read_u32(rdram, n + hn::next); n != 0; n = read_u32(rdram, n + hn::next)) {
            if (read_u32(rdram, n + hn::id) == id) {
                record = read_u32(rdram, n + hn::record);
                break;
            }
        }
    }
    kalvo::set_result_u32(ctx, record);
}

// res_hash_insert  a0=id a1=record  (held)
// A chain grows through odd nodes only, so chains of different buckets never
// merge; the probe for a free odd node starts beside the chain's last node.
void res_hash_insert(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 0), record = arg(ctx, 1);
    const uint32_t bucket = bucket_of(rdram, id);
    if (read_u32(rdram, bucket + hn::record) == 0) {
        write_u32(rdram, bucket + hn::id, id);
        write_u32(rdram, bucket + hn::record, record);
        return;
    }
    uint32_t last = bucket;
    for (uint32_t n = bucket; n != 0; n = read_u32(rdram, n + hn::next)) {
        if (read_u32(rdram, n + hn::id) == id) {
            write_u32(rdram, n + hn::record, record);
            return;
        }
        last = n;
    }
    const uint32_t mask = read_u32(rdram, rs::probe_mask);
    uint32_t g = read_u32(rdram, last + hn::index) | 1;
    while (read_u32(rdram, node_at(rdram, g) + hn::record) != 0) g = (g + 2) & mask;
    const uint32_t free_node = node_at(rdram, g);
    write_u32(rdram, free_node + hn::id, id);
    write_u32(rdram, free_node + hn::record, record);
    write_u32(rdram, last + hn::next, free_node);
}

// res_hash_remove  a0=id  (held)
// A node with a successor takes the successor's contents, so a bucket never
// empties while its chain goes on.
void res_hash_remove(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 0);
    uint32_t prev = 0;
    uint32_t n = bucket_of(rdram, id);
    while (n != 0 && read_u32(rdram, n + hn::id) != id) {
        prev = n;
        n = read_u32(rdram, n + hn::next);
    }
    if (n == 0) return;
    const uint32_t m = read_u32(rdram, n + hn::next);
    if (m != 0) {
        write_u32(rdram, n + hn::id, read_u32(rdram, m + hn::id));
        write_u32(rdram, n + hn::record, read_u32(rdram, m + hn::record));
        write_u32(rdram, n + hn::next, read_u32(rdram, m + hn::next));
        clear_node(rdram, m);
        return;
    }
    clear_node(rdram, n);
    if (prev != 0) write_u32(rdram, prev + hn::next, 0);
}

// res_hash_init  a0=capacity  (held)
// P buckets for at least `capacity` ids and as many overflow nodes. The cache
// cannot work without its table, so a node array that does not fit in the heap
// ends the game with the runtime's fatal error.
void res_hash_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t capacity = arg(ctx, 0);
    uint32_t bits = capacity == 0 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(capacity));
    if ((capacity & (capacity - 1)) != 0) ++bits;
    const uint32_t p = bits < 32 ? 1u << bits : 0;
    write_u32(rdram, rs::hash_buckets, p);
    write_u32(rdram, rs::hash_node_count, 2 * p);
    write_u32(rdram, rs::bucket_mask, 2 * p - 2);
    write_u32(rdram, rs::probe_mask, 2 * p - 1);
    const uint32_t bytes = 2 * p * hn::bytes;
    const uint32_t nodes = call(heap_block_alloc_low, rdram, ctx, {kernel::main_heap, bytes});
    if (nodes == 0 || p == 0) {
        vornic::report_error("The resource cache's hash table (" + std::to_string(bytes) +
                             " bytes) does not fit in the main heap.");
        vornic::exit_with_error(__FILE__, __LINE__, "res_hash_init", 1);
    }
    write_u32(rdram, rs::hash_nodes, nodes);
    for (uint32_t i = 0; i < 2 * p; ++i) {
        const uint32_t n = node_at(rdram, i);
        clear_node(rdram, n);
        write_u32(rdram, n + hn::index, i);
    }
}

// res_next_pow2  a0=n -> v0=the smallest power of two not below n; 2 for 0, and 0
// above 2^31, where no 32-bit power is left.
void res_next_pow2(uint8_t*, kalvo_context* ctx) {
    const uint32_t n = arg(ctx, 0);
    uint32_t p = 0;
    if (n == 0) p = 2;
    else if (n <= 0x80000000u) p = 1u << (n == 1 ? 0 : 32 - __builtin_clz(n - 1));
    kalvo::set_result_u32(ctx, p);
}

// ---- entries and records ----------------------------------------------------------------------

// res_entry_pop  a0=allocation flags -> v0=a fresh live entry, or 0 when none is free  (held)
// The entry starts unreferenced, without block or record, used now.
void res_entry_pop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t flags = arg(ctx, 0);
    const uint32_t count = read_u32(rdram, rs::free_entry_count);
    if (count == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, rs::free_entry_count, count - 1);
    const uint32_t e = read_u32(rdram, read_u32(rdram, rs::free_stack) + 4 * (count - 1));
    write_u32(rdram, e + re::flags, rf::live);
    write_u32(rdram, e + re::refs, 0);
    write_u32(rdram, e + re::block, 0);
    write_u32(rdram, e + re::record, 0);
    write_u32(rdram, e + re::block_prev, 0);
    write_u32(rdram, e + re::block_next, 0);
    write_u32(rdram, e + re::stamp, read_u32(rdram, rs::clock));
    call(list_prepend, rdram, ctx, {rs::lru_list, e});
    kernel::set_entry_flags(rdram, e, flags & rf::carried);
    kalvo::set_result_u32(ctx, e);
}

// res_entry_new  a0=allocation flags -> v0=entry, or 0  (held)
// With no entry free, one is evicted first (strictly unless the flags allow
// young entries to go).
void res_entry_new(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t flags = arg(ctx, 0);
    if (read_u32(rdram, rs::free_entry_count) == 0) {
        if (call(res_evict_one, rdram, ctx, {0, 2, strict_for(flags)}) == 0 ||
            read_u32(rdram, rs::free_entry_count) == 0) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
    }
    call(res_entry_pop, rdram, ctx, {flags});
}

// res_entry_free  a0=entry  (held)
// Back on the free-entry stack; the block is the caller's business.
void res_entry_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    call(list_remove, rdram, ctx, {rs::lru_list, e});
    if ((kernel::entry_flags(rdram, e) & rf::on_block_list) != 0) call(list_remove, rdram, ctx, {rs::block_list, e});
    if (read_u32(rdram, rs::compact_cursor) == e) write_u32(rdram, rs::compact_cursor, 0);
    write_u32(rdram, e + re::flags, 0);
    const uint32_t count = read_u32(rdram, rs::free_entry_count);
    write_u32(rdram, read_u32(rdram, rs::free_stack) + 4 * count, e);
    write_u32(rdram, rs::free_entry_count, count + 1);
}

// res_entry_unhash  a0=entry  (held)
// Unmaps the entry's record and frees it; the entry itself is freed right after.
void res_entry_unhash(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    const uint32_t r = read_u32(rdram, e + re::record);
    if (r == 0) return;
    call(res_hash_remove, rdram, ctx, {read_u32(rdram, r + rr::id)});
    call(res_record_free, rdram, ctx, {r});
}

// res_entry_drop  a0=entry  (held)
// Lets go of the entry whatever its references; it goes at once unless a frame
// still uses it, in which case eviction takes it once that frame is done.
void res_entry_drop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    kernel::clear_entry_flags(rdram, e, rf::kept);
    if (read_u32(rdram, e + re::refs) != 0) {
        write_u32(rdram, e + re::refs, 0);
        kernel::clear_entry_flags(rdram, e, rf::referenced);
    }
    if (held(rdram, e)) return;
    call(res_entry_unhash, rdram, ctx, {e});
    call(heap_block_free, rdram, ctx, {kernel::main_heap, read_u32(rdram, e + re::block)});
    call(res_entry_free, rdram, ctx, {e});
}

// res_touch_entry  a0=entry  (held): used now.
void res_touch_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    write_u32(rdram, e + re::stamp, read_u32(rdram, rs::clock));
    call(list_move_to_head, rdram, ctx, {rs::lru_list, e});
}

// res_record_take -> v0=a free record made live, or 0 when none is free  (held)
void res_record_take(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = read_u32(rdram, rs::free_records + lh::head);
    if (r != 0) {
        call(list_remove, rdram, ctx, {rs::free_records, r});
        write_u32(rdram, r + rr::state, kernel::res_state::live);
        call(list_prepend, rdram, ctx, {rs::idle_records, r});
    }
    kalvo::set_result_u32(ctx, r);
}

// res_record_new  a0=allocation flags -> v0=record, or 0  (held)
// Evicting an entry frees its record, so entries go until one is free.
void res_record_new(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t strict = strict_for(arg(ctx, 0));
    while (read_u32(rdram, rs::free_records + lh::head) == 0) {
        if (call(res_evict_one, rdram, ctx, {0, 2, strict}) == 0) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
    }
    call(res_record_take, rdram, ctx, {});
}

// res_record_free  a0=record  (held): from the idle records back to the free ones.
void res_record_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    call(list_remove, rdram, ctx, {rs::idle_records, r});
    write_u32(rdram, r + rr::state, 0);
    call(list_prepend, rdram, ctx, {rs::free_records, r});
}

// ---- eviction and allocation ------------------------------------------------------------------

// res_evict_one  a0=0 a1=2 a2=strict -> v0=the free bytes around the freed block
// (heap_block_free's result), or 0 when nothing was evicted  (held)
// Without an entry old enough, a strict call evicts nothing and a non-strict
// one takes the least recently used entry nobody holds.
void res_evict_one(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t strict = arg(ctx, 2);
    uint32_t candidate = 0;
    uint32_t victim = find_victim(rdram, rs::lru_list, candidate);
    if (victim == 0 && strict == 0) victim = candidate;
    if (victim == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(res_entry_unhash, rdram, ctx, {victim});
    const uint32_t r = call(heap_block_free, rdram, ctx, {kernel::main_heap, read_u32(rdram, victim + re::block)});
    call(res_entry_free, rdram, ctx, {victim});
    kalvo::set_result_u32(ctx, r);
}

// res_evict_step  a0=0 a1=strict a2=allocation flags -> v0 as res_evict_one  (held)
// Flags with 0x10 make the step non-strict whatever a1 says.
void res_evict_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t strict = (arg(ctx, 2) & rf::evict_young) != 0 ? 0 : arg(ctx, 1);
    call(res_evict_one, rdram, ctx, {0, 2, strict});
}

// res_find_evictable  a0=0 a1=list a2=candidate word -> v0=the entry eviction would
// take, or 0; evicts nothing  (held)
void res_find_evictable(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 1), candidate_word = arg(ctx, 2);
    uint32_t candidate = read_u32(rdram, candidate_word);
    const uint32_t victim = find_victim(rdram, list, candidate);
    write_u32(rdram, candidate_word, candidate);
    kalvo::set_result_u32(ctx, victim);
}

// res_heap_alloc  a0=size a1=top a2=allocation flags -> v0=data address, or 0  (held)
// Evicts until an eviction has freed room of the size next to it, then places
// the block once more.
void res_heap_alloc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t size = arg(ctx, 0), flags = arg(ctx, 2);
    const kalvo_func place = arg(ctx, 1) == 1 ? heap_block_alloc_high : heap_block_alloc_low;
    uint32_t b = call(place, rdram, ctx, {kernel::main_heap, size});
    while (b == 0) {
        const uint32_t room = call(res_evict_one, rdram, ctx, {0, 2, strict_for(flags)});
        if (room == 0) break;
        if (room >= size) {
            b = call(place, rdram, ctx, {kernel::main_heap, size});
            break;
        }
    }
    kalvo::set_result_u32(ctx, b);
}

// res_block_list_insert  a0=entry  (held): into the block list by block address.
void res_block_list_insert(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    const uint32_t block = read_u32(rdram, e + re::block);
    uint32_t n = read_u32(rdram, rs::block_list + lh::head);
    while (n != 0 && read_u32(rdram, n + re::block) <= block) n = read_u32(rdram, n + re::block_next);
    if (n != 0) call(list_insert_before, rdram, ctx, {rs::block_list, n, e});
    else call(list_append, rdram, ctx, {rs::block_list, e});
    kernel::set_entry_flags(rdram, e, rf::on_block_list);
}

// res_alloc_sized  a0=size a1=allocation flags -> v0=entry with one reference, or 0  (held)
// Nothing taken stays taken when the block does not fit.
void res_alloc_sized(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t size = arg(ctx, 0), flags = arg(ctx, 1);
    const uint32_t e = call(res_entry_new, rdram, ctx, {flags});
    if (e == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(res_addref_nolock, rdram, ctx, {e});
    const uint32_t b = call(res_heap_alloc, rdram, ctx, {size, (flags >> 5) & 1, flags});
    write_u32(rdram, e + re::block, b);
    if (b == 0) {
        call(res_release_nolock, rdram, ctx, {e});
        call(res_entry_free, rdram, ctx, {e});
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, e + re::size, size);
    kernel::set_entry_flags(rdram, e, flags);
    call(res_block_list_insert, rdram, ctx, {e});
    kalvo::set_result_u32(ctx, e);
}

// heap_alloc_tagged 0x002213F4  a0=0 a1=size a2=allocation flags a3=tag (a name, unused)
// -> v0=entry with one reference, or 0
void heap_alloc_tagged(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, kernel::call_locked(res_alloc_sized, rdram, ctx, {arg(ctx, 1), arg(ctx, 2)}));
}

// heap_free 0x002217F0  a0=0 a1=entry: drops the entry.
void heap_free(uint8_t* rdram, kalvo_context* ctx) {
    kernel::call_locked(res_entry_drop, rdram, ctx, {arg(ctx, 1)});
}

// res_alloc_block 0x00222294  a0=0 a1=handle a2=size -> v0=entry with one reference, or 0
// The handle's word at +0x1C holds the allocation flags (a record's, for loads).
void res_alloc_block(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = arg(ctx, 1), size = arg(ctx, 2);
    const uint32_t flags = read_u32(rdram, handle + rr::alloc_flags);
    kalvo::set_result_u32(ctx, kernel::call_locked(res_alloc_sized, rdram, ctx, {size, flags}));
}

// res_alloc_block_top  a0=0 a1=0 a2=size -> v0=entry with one reference, or 0
// Kept, from the top of the heap.
void res_alloc_block_top(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, kernel::call_locked(res_alloc_sized, rdram, ctx, {arg(ctx, 2), rf::top | rf::kept}));
}

// res_alloc_entry  a0=0 a1=data address a2=size -> v0=entry, or 0
// A block at a fixed address (the frame buffers): pinned and kept, with no
// reference, so it is never evicted nor moved. 0 when the range is not wholly
// inside one free area.
void res_alloc_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t address = arg(ctx, 1), size = arg(ctx, 2);
    kernel::heap_lock_take(rdram, ctx);
    uint32_t e = call(res_entry_new, rdram, ctx, {0});
    if (e != 0) {
        const uint32_t b = call(heap_block_alloc_at, rdram, ctx, {kernel::main_heap, address, size});
        write_u32(rdram, e + re::block, b);
        if (b != 0) {
            write_u32(rdram, e + re::size, size);
            kernel::set_entry_flags(rdram, e, rf::pinned | rf::kept);
            call(res_block_list_insert, rdram, ctx, {e});
        } else {
            call(res_entry_free, rdram, ctx, {e});
            e = 0;
        }
    }
    kernel::release_with_result(rdram, ctx, e);
}

// ---- references ----------------------------------------------------------------------------------

// res_is_referenced 0x002212A8  a0=entry -> v0=its flags AND 0x100
void res_is_referenced(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, kernel::entry_flags(rdram, arg(ctx, 0)) & rf::referenced);
}

// res_release 0x0022170C  a0=0 a1=entry
// The last release frees nothing and leaves the stamp: the entry merely becomes
// evictable.
void res_release(uint8_t* rdram, kalvo_context* ctx) {
    kernel::call_locked(res_release_nolock, rdram, ctx, {arg(ctx, 1)});
}

// res_replace 0x00221CC8  a0=0 a1=slot a2=new entry
// Drops the entry the slot holds (the slot must hold one) and stores the new one.
void res_replace(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 1), replacement = arg(ctx, 2);
    kernel::heap_lock_take(rdram, ctx);
    call(res_entry_drop, rdram, ctx, {read_u32(rdram, slot)});
    write_u32(rdram, slot, replacement);
    kernel::heap_lock_release(rdram, ctx);
}

// res_slot_pair_set 0x00221E1C  a0=0 a1=pair a2=new entry
// Releases one reference of each entry the pair holds; the first word takes the
// new entry, the second keeps its value. A load handler hands its result over
// this way, letting go of both sources.
void res_slot_pair_set(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pair = arg(ctx, 1), replacement = arg(ctx, 2);
    kernel::heap_lock_take(rdram, ctx);
    for (uint32_t word = pair; word <= pair + 4; word += 4) {
        const uint32_t e = read_u32(rdram, word);
        if (e != 0) call(res_release_nolock, rdram, ctx, {e});
    }
    write_u32(rdram, pair, replacement);
    kernel::heap_lock_release(rdram, ctx);
}

// res_addref  a0=0 a1=entry: one more reference, and the entry counts as used now.
void res_addref(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 1);
    kernel::heap_lock_take(rdram, ctx);
    call(res_touch_entry, rdram, ctx, {e});
    call(res_addref_nolock, rdram, ctx, {e});
    kernel::heap_lock_release(rdram, ctx);
}

// res_addref_nolock  a0=entry  (held)
void res_addref_nolock(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    write_u32(rdram, e + re::refs, read_u32(rdram, e + re::refs) + 1);
    kernel::set_entry_flags(rdram, e, rf::referenced);
}

// res_release_nolock  a0=entry  (held)
void res_release_nolock(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0);
    const uint32_t refs = read_u32(rdram, e + re::refs) - 1;
    write_u32(rdram, e + re::refs, refs);
    if (refs == 0) kernel::clear_entry_flags(rdram, e, rf::referenced);
}

// res_touch  a0=0 a1=id: marks the id's entry used now, without a reference.
void res_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 1);
    kernel::heap_lock_take(rdram, ctx);
    const uint32_t r = call(res_hash_lookup, rdram, ctx, {id});
    if (r != 0) call(res_touch_entry, rdram, ctx, {read_u32(rdram, r + rr::entry)});
    kernel::heap_lock_release(rdram, ctx);
}

// ---- counters ---------------------------------------------------------------------------------------

// res_free_record_count -> v0=records free
void res_free_record_count(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, rs::free_records + lh::count));
}

// res_free_entry_count -> v0=entries free
void res_free_entry_count(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, rs::free_entry_count));
}

// res_lru_count -> v0=live entries
void res_lru_count(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, rs::lru_list + lh::count));
}

// res_hash_stats -> v0=the statistics word, which starts again from 0
void res_hash_stats(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, rs::hash_stats));
    write_u32(rdram, rs::hash_stats, 0);
}

}  // namespace game
