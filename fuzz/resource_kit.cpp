/*
 * Lays a resource under test beside pages that fault on access and answers the game's cache calls
 * in place of the real ones. guarded_memory comes first, since it builds the memory the rest
 * writes to. place_resource then starts a run by rewinding g_next and g_next_entry, from which the
 * allocation wrapper takes blocks and entries; nothing is freed singly.
 */
#include "resource_kit.h"

#include "game_kit.h"

#include <sys/mman.h>
#include <unistd.h>

#include "kalvo/memory.h"
#include "kalvo/runtime.h"

namespace fuzz {

namespace {

constexpr uint32_t k_slot = 0x80300000;
constexpr uint32_t k_entries = 0x80300010;  // res_entry records, 40 bytes each
constexpr uint32_t k_entry_bytes = 40;
constexpr uint32_t k_arena = 0x80410000;
constexpr uint32_t k_arena_end = 0x80800000 - 0x10000;  // the stack above
uint32_t g_next = k_arena;
uint32_t g_next_entry = k_entries;

uint32_t new_entry(uint8_t* rdram, uint32_t block, uint32_t size) {
    uint32_t e = g_next_entry;
    g_next_entry += k_entry_bytes;
    for (uint32_t i = 0; i < k_entry_bytes; i += 4) kalvo::write_u32(rdram, e + i, 0);
    kalvo::write_u32(rdram, e, block);
    kalvo::write_u32(rdram, e + 4, size);
    return e;
}

}  // namespace

uint8_t* guarded_memory() {
    static uint8_t* const rdram = [] () -> uint8_t* {
        if (!kalvo::build_console_memory()) return nullptr;
        uint8_t* r = kalvo::rdram_base();
        // The game's code, for the routines game data names by address.
        load_game_code();
        const long page = sysconf(_SC_PAGESIZE);
        // The protected ranges are 0x1000 bytes, so they must be whole host pages: with 16 KiB
        // pages 0x1000 % page is not 0 and the setup gives null, on later calls too.
        if (page <= 0 || 0x1000 % page != 0) return nullptr;
        if (mprotect(kalvo::host_address(r, k_guard_low), 0x1000, PROT_NONE) != 0 ||
            mprotect(kalvo::host_address(r, k_guard_high), 0x1000, PROT_NONE) != 0)
            return nullptr;
        return r;
    }();
    return rdram;
}

// The slack is zero bytes after the data that the entry's size leaves out; it must not exceed
// k_area_bytes. With n = 100, slack = 8 and at_start false, the block starts 108 bytes below
// k_guard_high, so a read past the slack faults.
uint32_t place_resource(uint8_t* rdram, const uint8_t* bytes, uint32_t n, bool at_start, uint32_t slack) {
    if (n + slack > k_area_bytes) n = k_area_bytes - slack;
    const uint32_t block = at_start ? k_area : k_guard_high - slack - n;
    for (uint32_t i = 0; i < n; ++i) kalvo::write_u8(rdram, block + i, bytes[i]);
    for (uint32_t i = 0; i < slack; ++i) kalvo::write_u8(rdram, block + n + i, 0);
    g_next = k_arena;
    g_next_entry = k_entries;
    kalvo::write_u32(rdram, k_slot, new_entry(rdram, block, n));
    return k_slot;
}

}  // namespace fuzz

// The cache's calls the post-load steps make: unpacking succeeds at once, a
// block comes from the arena (0 when it has no room), a replacement points the
// slot at the new entry.
extern "C" {
void __wrap__ZN4game10res_unpackEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 1); }

void __wrap__ZN4game15res_alloc_blockEPhP13kalvo_context(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t size = static_cast<uint32_t>(ctx->r6);
    const uint32_t block = fuzz::g_next;
    // Comparing with the room left, not with block + size, keeps a huge size from wrapping round.
    if (size > fuzz::k_arena_end - block || fuzz::g_next_entry + fuzz::k_entry_bytes > fuzz::k_arena) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    // Rounding up to 16 (20 takes 32) cannot pass k_arena_end, itself a multiple of 16, so the
    // room left never goes negative.
    fuzz::g_next = block + ((size + 15) & ~15u);
    kalvo::set_result_u32(ctx, fuzz::new_entry(rdram, block, size));
}

void __wrap__ZN4game11res_replaceEPhP13kalvo_context(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6));
}
}
