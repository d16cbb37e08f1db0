// The mod heap while mod code writes over it. The heap lives in console memory,
// which mod code writes freely, its own records included. The input is a list of
// steps: allocate, free a block handed out, free any address of the region (mods
// pass what they like to kalvo_free), write a word anywhere in the region, or
// write a word into the header of a block handed out. The region lies at the
// start of a reservation nothing may touch that reaches past any 32-bit offset
// from it, with a page nothing may touch before it, so a read or write of the
// heap outside its region ends the run; every block handed out must lie inside
// the region, and is filled to prove it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kalvo/mods/mod_heap.h"
#include "kit.h"

namespace {

constexpr uint32_t region_bytes = 1 << 16;
constexpr size_t guard_bytes = 1 << 16;
// Past the region: more than any 32-bit offset, plus a block header, reaches.
constexpr size_t reach = (size_t{1} << 32) + (size_t{1} << 20);

uint8_t* region() {
    static uint8_t* const start = []() -> uint8_t* {
        void* base = mmap(nullptr, guard_bytes + reach, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        uint8_t* r = static_cast<uint8_t*>(base) + guard_bytes;
        return mprotect(r, region_bytes, PROT_READ | PROT_WRITE) == 0 ? r : nullptr;
    }();
    return start;
}

uint32_t half(fuzz::Input& in) {
    const uint32_t high = in.byte();
    return high << 8 | in.byte();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    uint8_t* const r = region();
    if (r == nullptr) __builtin_trap();
    static fuzz::QuietStderr quiet;
    kalvo::mods::ModHeap* heap = kalvo::mods::mod_heap_init(r, region_bytes);
    if (heap == nullptr) __builtin_trap();
    std::vector<uint8_t*> live;
    fuzz::Input in(bytes, size);
    for (int steps = 0; in.left() > 0 && steps < 4096; ++steps) {
        switch (in.byte() % 5) {
            case 0: {
                // Mostly small requests, now and then one as large as the region.
                const uint32_t high = in.byte();
                const uint32_t n = (high & 0x80) != 0 ? ((high & 0x7F) << 16 | half(in)) : half(in) & 0x3FF;
                auto* p = static_cast<uint8_t*>(kalvo::mods::mod_heap_alloc(heap, n));
                if (p == nullptr) break;
                if (p < r + kalvo::mods::mod_heap_header_bytes + 16 || p + n > r + region_bytes) __builtin_trap();
                std::memset(p, 0xA5, n);
                live.push_back(p);
                break;
            }
            case 1: {
                if (live.empty()) break;
                const size_t i = in.byte() % live.size();
                kalvo::mods::mod_heap_free(heap, live[i]);
                live[i] = live.back();
                live.pop_back();
                break;
            }
            case 2:
                kalvo::mods::mod_heap_free(heap, r + half(in) % region_bytes);
                break;
            case 3: {
                const uint32_t at = half(in) % (region_bytes - 3), word = in.word();
                std::memcpy(r + at, &word, 4);
                break;
            }
            default: {
                // A field of a block header: next, previous, size, in-use byte, list links.
                if (live.empty()) break;
                uint8_t* block = live[in.byte() % live.size()] - 16;
                const uint32_t field = 4 * (in.byte() % 6), word = in.word();
                if (block + field + 4 <= r + region_bytes) std::memcpy(block + field, &word, 4);
                break;
            }
        }
    }
    return 0;
}
