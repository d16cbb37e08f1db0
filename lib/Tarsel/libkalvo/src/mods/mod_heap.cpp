#include "kalvo/mods/mod_heap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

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

class Heap {
public:
    explicit Heap(const ModHeap* heap) : m_base(reinterpret_cast<uint8_t*>(const_cast<ModHeap*>(heap))) {}

    uint32_t u32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, m_base + at, 4);
        return v;
    }
    void set(uint32_t at, uint32_t v) { std::memcpy(m_base + at, &v, 4); }
    uint64_t failed() const {
        uint64_t v;
        std::memcpy(&v, m_base + failed_at, 8);
        return v;
    }
    void set_failed(uint64_t v) { std::memcpy(m_base + failed_at, &v, 8); }

    uint32_t head(uint32_t cls) const { return u32(cls * 4); }
    uint32_t capacity() const { return u32(capacity_at); }
    uint32_t end() const { return mod_heap_header_bytes + capacity(); }
    uint32_t size(uint32_t block) const { return u32(block + size_at); }
    bool used(uint32_t block) const { return m_base[block + used_at] != 0; }
    void set_used(uint32_t block, bool used) { m_base[block + used_at] = used ? 1 : 0; }
    uint8_t* bytes(uint32_t block) { return m_base + block + block_header; }
    const uint8_t* base() const { return m_base; }

    static uint32_t class_of(uint32_t size) { return static_cast<uint32_t>(std::bit_width(size)) - 1 - 5; }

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
    bool is_live_block(uint32_t block) const {
        if (block < mod_heap_header_bytes || block >= end()) return false;
        if ((block - mod_heap_header_bytes) % 32 != 0 || end() - block < 32) return false;
        const uint32_t s = size(block);
        if (!used(block) || s < 32 || !std::has_single_bit(s) || s > end() - block) return false;
        const uint32_t next = u32(block + next_at);
        const uint32_t prev = u32(block + prev_at);
        if (next != (block + s == end() ? 0 : block + s)) return false;
        if (next && u32(next + prev_at) != block) return false;
        if (prev == 0) return block == mod_heap_header_bytes;
        if (prev < mod_heap_header_bytes || prev >= block || (prev - mod_heap_header_bytes) % 32 != 0) return false;
        return u32(prev + next_at) == block && prev + size(prev) == block;
    }

private:
    uint8_t* m_base;
};

std::atomic<uint32_t> g_heap_offset{0};
std::atomic<uint32_t> g_heap_size{0};
std::atomic<bool> g_heap_ready{false};

}  // namespace

ModHeap* mod_heap_init(void* region, uint32_t size) {
    if (region == nullptr || reinterpret_cast<uintptr_t>(region) % 16 != 0 || size < mod_heap_min_region)
        return nullptr;
    auto* base = static_cast<uint8_t*>(region);
    std::memset(base, 0, mod_heap_header_bytes);
    auto* heap = reinterpret_cast<ModHeap*>(base);
    Heap h(heap);
    const uint32_t capacity = std::min(size - mod_heap_header_bytes, max_capacity) & ~31u;
    h.set(capacity_at, capacity);
    const uint32_t block = mod_heap_header_bytes;
    h.set(block + next_at, 0);
    h.set(block + prev_at, 0);
    h.set(block + size_at, capacity);
    h.set_used(block, false);
    h.push_free(block);
    return heap;
}

void* mod_heap_alloc(ModHeap* heap, uint32_t n) {
    if (heap == nullptr) return nullptr;
    Heap h(heap);
    h.set(largest_at, std::max(h.u32(largest_at), n));
    const uint32_t capacity = h.capacity();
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
    h.unlink_free(block);
    const uint32_t size = h.size(block);
    if (size > b) {
        const uint32_t rest = block + b;
        const uint32_t next = h.u32(block + next_at);
        h.set(rest + next_at, next);
        h.set(rest + prev_at, block);
        h.set(rest + size_at, size - b);
        h.set_used(rest, false);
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
    if (pointer == nullptr || heap == nullptr) return;
    Heap h(heap);
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto base = reinterpret_cast<uintptr_t>(h.base());
    if (address < base + block_header || address - base - block_header >= h.end() ||
        !h.is_live_block(static_cast<uint32_t>(address - base - block_header))) {
        std::fprintf(stderr, "Ignoring a free of %p, which is not a block in use of the mod heap\n", pointer);
        return;
    }
    uint32_t block = static_cast<uint32_t>(address - base - block_header);
    h.set_used(block, false);
    h.set(allocated_at, h.u32(allocated_at) - h.size(block));

    const uint32_t prev = h.u32(block + prev_at);
    const uint32_t next = h.u32(block + next_at);
    if (next && !h.used(next)) {
        h.unlink_free(next);
        const uint32_t after = h.u32(next + next_at);
        h.set(block + size_at, h.size(block) + h.size(next));
        h.set(block + next_at, after);
        if (after) h.set(after + prev_at, block);
        h.set(next + size_at, 0);
    }
    if (prev && !h.used(prev)) {
        h.unlink_free(prev);
        const uint32_t after = h.u32(block + next_at);
        h.set(prev + size_at, h.size(prev) + h.size(block));
        h.set(prev + next_at, after);
        if (after) h.set(after + prev_at, prev);
        h.set(block + size_at, 0);
        block = prev;
    }
    h.push_free(block);
}

bool mod_heap_check(const ModHeap* heap) {
    if (heap == nullptr) return false;
    Heap h(heap);
    uint32_t bitmap = 0;
    for (uint32_t k = 0; k < 32; ++k)
        if (h.head(k)) bitmap |= 1u << k;
    if (bitmap != h.u32(bitmap_at)) return false;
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
    Heap h(heap);
    return {h.capacity(), h.u32(allocated_at), h.u32(peak_at), h.u32(largest_at), h.failed()};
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
