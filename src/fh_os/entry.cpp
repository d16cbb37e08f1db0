#include <cstring>

#include "events/errors.h"
#include "fh_os/fh_os.h"
#include "fh_os/values.h"
#include "kalvo/memory.h"
#include "kalvo/sections.h"
#include "os/entry_points.h"

namespace fh {

namespace {

// The game runs its code at 0x00200000 and up through one TLB entry (31) that
// shows the first 2 MiB of RDRAM: the boot segment copied to physical 0x400 runs
// at 0x00200400.
constexpr uint32_t code_view_address = 0x00200000;
constexpr uint32_t code_view_size = 0x200000;

struct SectionPlace {
    uint32_t rom;
    uint32_t vram;
    uint32_t size;
};
constexpr SectionPlace code_sections[] = {
    {0x1000, 0x00200400, 0xC1C00},
    {0xC4000, 0x00400000, 0x16F10},
    // The port's own routines that game data calls by address; no ROM backs them.
    {0xFFFF0000, 0x002C2000, 0x1000},
};

// The game's zero-initialised data; its own start-up never clears it.
constexpr uint32_t zeroed_data_address = 0x800C2000;
constexpr uint32_t zeroed_data_size = 0x5C000;

constexpr uint32_t initial_stack_pointer = 0x803FFFA8;
constexpr uint32_t boot_game_address = 0x00209C34;

}  // namespace

void kalvo_entrypoint(uint8_t* rdram, kalvo_context* ctx) {
    console_memory_base.store(rdram);

    if (!kalvo::map_rdram_view(code_view_address, 0, code_view_size)) {
        vornic::report_error("Failed to map the game's code view (TLB entry 31).");
        vornic::exit_with_error(__FILE__, __LINE__, "kalvo_entrypoint", 1);
    }
    for (const SectionPlace& s : code_sections) kalvo::load_code_sections(s.rom, s.vram, s.size);

    std::memset(kalvo::host_address(rdram, zeroed_data_address), 0, zeroed_data_size);
    ctx->r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(initial_stack_pointer)));

    vornic::osInitialize_kalvo(rdram, ctx);
    kalvo::get_function(boot_game_address)(rdram, ctx);
}

void enable_fpr64_mode(uint8_t*, kalvo_context* ctx) {
    // Odd register n is f_odd[(n - 1) * 2]: pointing at f1's own low word gives
    // every odd register its own slot.
    ctx->f_odd = &ctx->f1.u32l;
    ctx->fr_mode = true;
}

}  // namespace fh
