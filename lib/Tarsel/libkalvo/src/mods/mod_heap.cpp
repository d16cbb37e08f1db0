#include "kalvo/mods/mod_heap.h"

#include <atomic>
#include <cstdio>

#include "kalvo/memory_map.h"

namespace kalvo::mods {

namespace {
std::atomic<uint32_t> g_heap_offset{0};
std::atomic<uint32_t> g_heap_size{0};
}  // namespace

void setup_mod_heap(uint8_t*, uint32_t start) {
    const uint32_t aligned = (start + 15) & ~15u;
    const uint32_t offset = aligned - memory_map::game_ram_begin;
    const uint32_t size = memory_map::rdram_view_end - aligned;
    std::printf("Initializing kalvo heap at offset 0x%08X with size 0x%08X\n", offset, size);
    g_heap_offset.store(offset);
    g_heap_size.store(size);
}

uint32_t mod_heap_offset() { return g_heap_offset.load(); }
uint32_t mod_heap_size() { return g_heap_size.load(); }

}  // namespace kalvo::mods
