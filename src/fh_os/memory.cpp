/*
 * Answers the game's requests to place memory at console addresses, taking their values from the
 * context and printing each one on stderr. A TLB entry becomes up to two views onto existing
 * memory, while a VM region gets pages of its own that are then filled from the ROM. A request
 * that cannot be met is printed and dropped; no result is handed back to the game.
 */
#include <algorithm>
#include <cstdio>

#include "fh_os/fh_os.h"
#include "kalvo/memory.h"
#include "kalvo/pi.h"

namespace fh {

namespace {

// Views can only be placed at the console memory window's 64 KiB granularity.
constexpr uint32_t smaller_than_64k_bits = 0x1FFFE;
constexpr uint32_t invalid_page = 0xFFFFFFFF;

// The code views (section 0 at 0x00200000, section 1 at 0x00400000) must never
// be replaced by a region's private pages.
constexpr uint32_t code_views_first = 0x00200000;
constexpr uint32_t code_views_last = 0x0047FFFF;

constexpr uint32_t region_granule = 0xFFF;

}  // namespace

void osMapTLB_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t index = kalvo::read_arg0(ctx);
    const uint32_t mask = kalvo::read_arg1(ctx);
    const uint32_t vaddr = kalvo::read_arg2(ctx);
    const uint32_t even = kalvo::read_arg3(ctx);
    const uint32_t odd = kalvo::arg_u32(rdram, ctx, 4);
    std::fprintf(stderr, "[fh] osMapTLB index=%u mask=%05X vaddr=%08X even=%08X odd=%08X\n", index, mask, vaddr,
                 even, odd);

    // An entry covers two pages of (mask + 0x2000) / 2 bytes each.
    const uint32_t span = mask + 0x2000;
    const uint32_t page = span >> 1;
    // Bits 1 to 16 of the span must be clear: mask 0x1E000 gives span 0x20000 and 64 KiB pages,
    // while mask 0 gives span 0x2000 and 4 KiB pages and stops here.
    if ((span & smaller_than_64k_bits) != 0) {
        std::fprintf(stderr, "[fh] osMapTLB: page size %X is below 64KB, not mapped\n", page);
        return;
    }
    // The halves are mapped independently, so an invalid or failed even page does not hold back
    // the odd one.
    if (even != invalid_page && !kalvo::map_rdram_view(vaddr, even, page)) {
        std::fprintf(stderr, "[fh] osMapTLB: even page map failed\n");
    }
    if (odd != invalid_page && !kalvo::map_rdram_view(vaddr + page, odd, page)) {
        std::fprintf(stderr, "[fh] osMapTLB: odd page map failed\n");
    }
}

void osUnmapTLB_fh(uint8_t*, kalvo_context* ctx) {
    std::fprintf(stderr, "[fh] osUnmapTLB index=%u (ignored)\n", kalvo::read_arg0(ctx));
}

void commit_vm_region(uint8_t* rdram, kalvo_context* ctx) {
    const auto address = static_cast<uint32_t>(ctx->r2);
    const auto size = static_cast<uint32_t>(ctx->r18);
    const auto rom_offset = static_cast<uint32_t>(ctx->r19);
    std::fprintf(stderr, "[fh] vm region: vaddr=%08X size=%X rom=%X\n", address, size, rom_offset);

    // Rounds up to whole 4 KiB pages: 0x1234 becomes 0x2000, and 0 stays 0.
    const uint32_t rounded = (size + region_granule) & ~region_granule;
    // The end is exclusive: a region ending exactly at 0x00200000 passes, one reaching a byte
    // further is refused.
    if (address <= code_views_last && address + rounded >= code_views_first + 1) {
        std::fprintf(stderr, "[fh] vm region overlaps a code view, not mapped\n");
        return;
    }
    if (!kalvo::commit_rdram_pages(address, rounded)) {
        std::fprintf(stderr, "[fh] vm region: commit failed\n");
        return;
    }
    // A region past the ROM's end stays zero.
    const size_t rom_size = kalvo::get_rom_bytes().size();
    if (rom_offset < rom_size) {
        // The test above keeps this subtraction from wrapping. The rounded size counts, not the
        // requested one, so ROM bytes also fill the tail of the last page.
        const auto available = static_cast<uint32_t>(std::min<size_t>(rounded, rom_size - rom_offset));
        kalvo::read_rom(rdram, address, kalvo::pi_rom_base + rom_offset, available);
    }
}

}  // namespace fh
