// The mod heap: the console memory after the placed mod code, up to the end of
// the RDRAM view, from which mods allocate. A constant-time allocator of
// power-of-two blocks in 32 size classes; every link is an offset from the
// region's start, so the heap does not depend on where the region is mapped.
#pragma once

#include <cstdint>

namespace kalvo::mods {

// The heap's header at the region's start (host-order words); blocks follow.
struct ModHeap;

struct ModHeapDiagnostics {
    uint32_t capacity = 0;
    uint32_t allocated = 0;
    uint32_t peak = 0;
    uint32_t largest_request = 0;
    uint64_t failed_requests = 0;
};

inline constexpr uint32_t mod_heap_header_bytes = 160;
inline constexpr uint32_t mod_heap_min_region = 192;

// Null when the region is null, not 16-byte aligned or under 192 bytes.
ModHeap* mod_heap_init(void* region, uint32_t size);
// 16-byte aligned bytes, or null (size 0, or no room).
void* mod_heap_alloc(ModHeap* heap, uint32_t size);
// Null does nothing. A pointer that is not a live block of this heap (a double
// free included) is ignored with one line on standard error.
void mod_heap_free(ModHeap* heap, void* block);
bool mod_heap_check(const ModHeap* heap);
ModHeapDiagnostics mod_heap_get_diagnostics(const ModHeap* heap);

// Sets the heap up from `start` (rounded up to 16 bytes) to the end of the RDRAM
// view and prints its offset and size. Called once per game start. When mod code
// reaches too close to the end for a heap, none is set up and allocations give 0.
void setup_mod_heap(uint8_t* rdram, uint32_t start);
// Offset of the heap's start from the RDRAM base, and its size in bytes; both 0
// before the first set-up.
uint32_t mod_heap_offset();
uint32_t mod_heap_size();
// The heap last set up over `rdram`, or null when there is none.
ModHeap* current_mod_heap(uint8_t* rdram);

}  // namespace kalvo::mods
