#include "kalvo/mods/mod_heap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "kalvo/memory_map.h"

namespace kalvo::mods {

namespace {

// Header fields.
constexpr uint32_t bitmap_at = 128;
constexpr uint32_t capacity_at = 136;
constexpr uint32_t allocated_at = 140;
constexpr uint32_t peak_at = 144;
constexpr uint32_t largest_at = 148;
constexpr uint32_t failed_at = 152;
// Block header fields.
constexpr uint32_t next_at = 0;
constexpr uint32_t prev_at = 4;
constexpr uint32_t size_at = 8;
constexpr uint32_t used_at = 12;
constexpr uint32_t free_next_at = 16;
constexpr uint32_t free_prev_at = 20;
constexpr uint32_t block_header = 16;
constexpr uint32_t max_capacity = 0x80000000u;

// What the host knows of each heap, kept outside its region: the region is
// console memory, which mod code writes freely, header and block headers
// included. Every offset the heap reads from the region is checked against the
// capacity kept here before the host reads or writes through it.
struct HostRecord {
    uint32_t capacity = 0;
    bool reported = false;  // the damage has been reported once
};

std::mutex g_records_mutex;
std::unordered_map<const void*, HostRecord>& host_records() {
    static std::unordered_map<const void*, HostRecord> records;
    return records;
}

void keep_record(const void* heap, uint32_t capacity) {
    std::lock_guard lock(g_records_mutex);
    host_records()[heap] = {capacity, false};
}

// The capacity the heap was made with; false for a pointer no heap starts at.
bool kept_capacity(const void* heap, uint32_t& capacity) {
    std::lock_guard lock(g_records_mutex);
    auto it = host_records().find(heap);
    if (it == host_records().end()) return false;
    capacity = it->second.capacity;
    return true;
}

// One line the first time a heap is found damaged; the heap's later refusals are silent.
void report_damage(const void* heap, const char* what, uint32_t size) {
    {
        std::lock_guard lock(g_records_mutex);
        auto it = host_records().find(heap);
        if (it != host_records().end() && std::exchange(it->second.reported, true)) return;
    }
    std::fprintf(stderr,
                 "[mods] the mod heap's records in console memory were overwritten; %s of %u bytes refused, and "
                 "nothing outside the heap is touched\n",
                 what, size);
}

class Heap {
public:
    Heap(ModHeap* heap, uint32_t capacity)
        : m_base(reinterpret_cast<uint8_t*>(heap)), m_end(mod_heap_header_bytes + capacity) {}

    // Every word read or written lies inside the region: a word outside reads as 0,
    // is not written, and marks the heap damaged. The checks below keep an intact
    // heap from ever getting here.
    uint32_t u32(uint32_t at) {
        if (at > m_end - 4) return damage();
        uint32_t v;
        std::memcpy(&v, m_base + at, 4);
        return v;
    }
    void set(uint32_t at, uint32_t v) {
        if (at > m_end - 4) {
            damage();
            return;
        }
        std::memcpy(m_base + at, &v, 4);
    }
    bool damaged() const { return m_damaged; }

    uint64_t failed() const {
        uint64_t v;
        std::memcpy(&v, m_base + failed_at, 8);
        return v;
    }
    void set_failed(uint64_t v) { std::memcpy(m_base + failed_at, &v, 8); }

    uint32_t head(uint32_t cls) { return u32(cls * 4); }
    uint32_t end() const { return m_end; }
    uint32_t size(uint32_t block) { return u32(block + size_at); }
    bool used(uint32_t block) { return u32(block + used_at) & 0xFF; }
    void set_used(uint32_t block, bool used) { set(block + used_at, (u32(block + used_at) & ~0xFFu) | (used ? 1 : 0)); }
    uint8_t* bytes(uint32_t block) { return m_base + block + block_header; }
    const uint8_t* base() const { return m_base; }

    static uint32_t class_of(uint32_t size) { return static_cast<uint32_t>(std::bit_width(size)) - 1 - 5; }

    // A block on the 32-byte grid whose header and stated size lie inside the heap.
    bool sound(uint32_t block) {
        if (block < mod_heap_header_bytes || block >= m_end || (block - mod_heap_header_bytes) % 32 != 0) return false;
        const uint32_t s = size(block);
        return s >= 32 && s % 32 == 0 && s <= m_end - block;
    }
    bool free_of_class(uint32_t block, uint32_t cls) {
        return sound(block) && !used(block) && class_of(size(block)) == cls;
    }
    // Its link to the block after it in memory is its end (0 at the heap's end), and
    // that block links back to it.
    bool linked_forward(uint32_t block) {
        const uint32_t after = block + size(block);
        const uint32_t next = u32(block + next_at);
        if (next != (after == m_end ? 0 : after)) return false;
        return next == 0 || (sound(next) && u32(next + prev_at) == block);
    }
    // A free block of class cls whose list links agree with its neighbours in the
    // list; without a previous one it is the list's head.
    bool listed(uint32_t block, uint32_t cls) {
        if (!free_of_class(block, cls)) return false;
        const uint32_t next = u32(block + free_next_at);
        const uint32_t prev = u32(block + free_prev_at);
        if (prev == 0 ? head(cls) != block : !(free_of_class(prev, cls) && u32(prev + free_next_at) == block))
            return false;
        return next == 0 || (free_of_class(next, cls) && u32(next + free_prev_at) == block);
    }
    // The head of class cls is empty or a free block of the class at the list's start.
    bool head_sound(uint32_t cls) {
        const uint32_t first = head(cls);
        return first == 0 || (free_of_class(first, cls) && u32(first + free_prev_at) == 0);
    }

    void push_free(uint32_t block) {
        const uint32_t cls = class_of(size(block));
        const uint32_t first = head(cls);
        set(block + free_next_at, first);
        set(block + free_prev_at, 0);
        if (first) set(first + free_prev_at, block);
        set(cls * 4, block);
        set(bitmap_at, u32(bitmap_at) | (1u << cls));
    }

    void unlink_free(uint32_t block) {
        const uint32_t cls = class_of(size(block));
        const uint32_t next = u32(block + free_next_at);
        const uint32_t prev = u32(block + free_prev_at);
        if (prev) set(prev + free_next_at, next);
        else set(cls * 4, next);
        if (next) set(next + free_prev_at, prev);
        if (head(cls) == 0) set(bitmap_at, u32(bitmap_at) & ~(1u << cls));
    }

    // Whether `block` is the start of a block in use whose links agree with its
    // neighbours: what a pointer handed to free must be.
    bool is_live_block(uint32_t block) {
        if (!sound(block) || !used(block) || !std::has_single_bit(size(block)) || !linked_forward(block)) return false;
        const uint32_t prev = u32(block + prev_at);
        if (prev == 0) return block == mod_heap_header_bytes;
        return prev < block && sound(prev) && u32(prev + next_at) == block && prev + size(prev) == block;
    }

private:
    uint32_t damage() {
        m_damaged = true;
        return 0;
    }

    uint8_t* m_base;
    uint32_t m_end;
    bool m_damaged = false;
};

std::atomic<uint32_t> g_heap_offset{0};
std::atomic<uint32_t> g_heap_size{0};
std::atomic<bool> g_heap_ready{false};

// A word of the heap's header, which lies inside every heap.
uint32_t header_word(const ModHeap* heap, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(heap) + at, 4);
    return v;
}

}  // namespace

ModHeap* mod_heap_init(void* region, uint32_t size) {
    if (region == nullptr || reinterpret_cast<uintptr_t>(region) % 16 != 0 || size < mod_heap_min_region)
        return nullptr;
    auto* base = static_cast<uint8_t*>(region);
    std::memset(base, 0, mod_heap_header_bytes);
    auto* heap = reinterpret_cast<ModHeap*>(base);
    const uint32_t capacity = std::min(size - mod_heap_header_bytes, max_capacity) & ~31u;
    keep_record(heap, capacity);
    Heap h(heap, capacity);
    h.set(capacity_at, capacity);
    const uint32_t block = mod_heap_header_bytes;
    h.set(block + next_at, 0);
    h.set(block + prev_at, 0);
    h.set(block + size_at, capacity);
    h.set(block + used_at, 0);
    h.push_free(block);
    return heap;
}

void* mod_heap_alloc(ModHeap* heap, uint32_t n) {
    uint32_t capacity = 0;
    if (heap == nullptr || !kept_capacity(heap, capacity)) return nullptr;
    Heap h(heap, capacity);
    h.set(largest_at, std::max(h.u32(largest_at), n));
    auto fail = [&]() -> void* {
        if (n != 0) h.set_failed(h.failed() + 1);
        return nullptr;
    };
    if (n == 0 || n > capacity - block_header) return fail();
    // n ≤ capacity − 16 ≤ 2^31 − 16, so the rounding cannot overflow.
    const uint32_t b = std::max<uint32_t>(32, std::bit_ceil(n + block_header));
    const uint32_t cls = Heap::class_of(b);
    // Any block of class cls may be smaller than b unless b is its class's
    // lowest size, which it is: b is a power of two, so all of class cls fits.
    const uint32_t candidates = h.u32(bitmap_at) & (cls >= 32 ? 0u : ~0u << cls);
    if (candidates == 0) return fail();
    const uint32_t found = static_cast<uint32_t>(std::countr_zero(candidates));
    const uint32_t block = h.head(found);
    // Everything this allocation follows is checked before anything is written: the
    // block, its list and memory links, and the list its rest will head.
    const uint32_t size = h.listed(block, found) && h.linked_forward(block) ? h.size(block) : 0;
    const bool rest_listable = size <= b || Heap::class_of(size - b) == found || h.head_sound(Heap::class_of(size - b));
    if (size == 0 || !rest_listable || h.damaged()) {
        report_damage(heap, "an allocation", n);
        return fail();
    }
    h.unlink_free(block);
    if (size > b) {
        const uint32_t rest = block + b;
        const uint32_t next = h.u32(block + next_at);
        h.set(rest + next_at, next);
        h.set(rest + prev_at, block);
        h.set(rest + size_at, size - b);
        h.set(rest + used_at, 0);
        if (next) h.set(next + prev_at, rest);
        h.set(block + next_at, rest);
        h.set(block + size_at, b);
        h.push_free(rest);
    }
    h.set_used(block, true);
    const uint32_t allocated = h.u32(allocated_at) + b;
    h.set(allocated_at, allocated);
    h.set(peak_at, std::max(h.u32(peak_at), allocated));
    return h.bytes(block);
}

void mod_heap_free(ModHeap* heap, void* pointer) {
    uint32_t capacity = 0;
    if (pointer == nullptr || heap == nullptr || !kept_capacity(heap, capacity)) return;
    Heap h(heap, capacity);
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto base = reinterpret_cast<uintptr_t>(h.base());
    if (address < base + block_header || address - base - block_header >= h.end() ||
        !h.is_live_block(static_cast<uint32_t>(address - base - block_header))) {
        std::fprintf(stderr, "Ignoring a free of %p, which is not a block in use of the mod heap\n", pointer);
        return;
    }
    uint32_t block = static_cast<uint32_t>(address - base - block_header);
    const uint32_t prev = h.u32(block + prev_at);
    const uint32_t next = h.u32(block + next_at);
    // A free neighbour is merged only when it sits in its list as its links say; a
    // damaged one is left alone and the block is freed on its own.
    bool merge_next = next && !h.used(next);
    bool merge_prev = prev && !h.used(prev);
    if (merge_next && !(h.listed(next, Heap::class_of(h.size(next))) && h.linked_forward(next))) {
        report_damage(heap, "a merge", h.size(next));
        merge_next = false;
    }
    if (merge_prev && !h.listed(prev, Heap::class_of(h.size(prev)))) {
        report_damage(heap, "a merge", h.size(prev));
        merge_prev = false;
    }
    h.set_used(block, false);
    h.set(allocated_at, h.u32(allocated_at) - h.size(block));
    if (merge_next) {
        h.unlink_free(next);
        const uint32_t after = h.u32(next + next_at);
        h.set(block + size_at, h.size(block) + h.size(next));
        h.set(block + next_at, after);
        if (after) h.set(after + prev_at, block);
        h.set(next + size_at, 0);
    }
    if (merge_prev) {
        h.unlink_free(prev);
        const uint32_t after = h.u32(block + next_at);
        h.set(prev + size_at, h.size(prev) + h.size(block));
        h.set(prev + next_at, after);
        if (after) h.set(after + prev_at, prev);
        h.set(block + size_at, 0);
        block = prev;
    }
    // The list the merged block joins: a damaged head is left alone (the block is
    // then lost to the heap, which was damaged already).
    if (!h.head_sound(Heap::class_of(h.size(block))) || h.damaged()) {
        report_damage(heap, "a release", h.size(block));
        return;
    }
    h.push_free(block);
}

bool mod_heap_check(const ModHeap* heap) {
    if (heap == nullptr) return false;
    uint32_t bitmap = 0;
    for (uint32_t k = 0; k < 32; ++k)
        if (header_word(heap, k * 4)) bitmap |= 1u << k;
    if (bitmap != header_word(heap, bitmap_at)) return false;
    const ModHeapDiagnostics d = mod_heap_get_diagnostics(heap);
    if (d.capacity % 32 || d.capacity < 32 || d.capacity > max_capacity) return false;
    if (d.allocated % 32 || d.peak % 32) return false;
    if (d.peak > d.capacity || d.allocated > d.capacity || d.allocated > d.peak) return false;
    if (d.failed_requests == 0 && d.largest_request >= d.capacity) return false;
    if (d.largest_request == 0 && (d.allocated || d.peak || d.failed_requests)) return false;
    if (d.largest_request != 0 && d.failed_requests == 0 && uint64_t(d.peak) < uint64_t(d.largest_request) + 16)
        return false;
    return true;
}

ModHeapDiagnostics mod_heap_get_diagnostics(const ModHeap* heap) {
    if (heap == nullptr) return {};
    uint64_t failed;
    std::memcpy(&failed, reinterpret_cast<const uint8_t*>(heap) + failed_at, 8);
    return {header_word(heap, capacity_at), header_word(heap, allocated_at), header_word(heap, peak_at),
            header_word(heap, largest_at), failed};
}

void setup_mod_heap(uint8_t* rdram, uint32_t start) {
    // In 64 bits: a start near the top of the address space must not wrap.
    const uint64_t aligned = std::max<uint64_t>((uint64_t(start) + 15) & ~uint64_t(15), memory_map::mod_code_base);
    const uint64_t end = memory_map::rdram_view_end;
    const uint32_t offset = static_cast<uint32_t>(std::min(aligned, end) - memory_map::game_ram_begin);
    const uint32_t size = static_cast<uint32_t>(aligned < end ? end - aligned : 0);
    std::printf("Initializing kalvo heap at offset 0x%08X with size 0x%08X\n", offset, size);
    g_heap_offset.store(offset);
    g_heap_size.store(size);
    g_heap_ready.store(rdram != nullptr && mod_heap_init(rdram + offset, size) != nullptr);
}

uint32_t mod_heap_offset() { return g_heap_offset.load(); }
uint32_t mod_heap_size() { return g_heap_size.load(); }

ModHeap* current_mod_heap(uint8_t* rdram) {
    if (!g_heap_ready.load() || rdram == nullptr) return nullptr;
    return reinterpret_cast<ModHeap*>(rdram + g_heap_offset.load());
}

}  // namespace kalvo::mods
