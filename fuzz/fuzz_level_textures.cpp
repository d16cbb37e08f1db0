// The textures game data names, as a patched ROM or a mod could change it. The
// first byte picks what runs:
// - even: a model's materials looked up in the level's shared data bank. Then a
//   placement byte, the bank's base (a word), the length of the table's bytes
//   (two bytes), those bytes, and a packed model. The table is sized from its
//   count word as res_get_sized loads it (4 x count + 15 rounded down to 8 bytes,
//   in 32 bits; a length that wrapped below 8 gets 8, since on the console the
//   count word is then read from heap memory, which is there), filled from the
//   bytes (zeros past them), and lies against a page nothing may read; without a
//   count word, or larger than its area (a heap that could not hold it), the
//   world has no table. The model lies against the resource kit's guard pages;
//   model preparation turns each material's texture index into a texture id
//   through tex_level_entry.
// - odd: a loaded texture block drawn: an image index, a palette index and a
//   placement byte, then the block, against the resource kit's guard pages;
//   tex_resolve_parts and tex_load with both indexes.
// Neither may crash, hang or read outside what it was given.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kernel/world.h"
#include "kit.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "resource_kit.h"

namespace {
constexpr uint32_t stack_top = 0x807FFF00;
// The bank's table: one readable page between two that are not.
constexpr uint32_t table_guard_low = 0x80280000;
constexpr uint32_t table_area = 0x80281000;
constexpr uint32_t table_bytes = 0x1000;
constexpr uint32_t table_guard_high = table_area + table_bytes;
// Where tex_load appends its commands, and a texture_id for it.
constexpr uint32_t display_list = 0x80290000;
constexpr uint32_t texture_id = 0x80298000;
constexpr uint32_t info = 0x80298010;

uint8_t* memory() {
    static uint8_t* const rdram = []() -> uint8_t* {
        uint8_t* r = fuzz::guarded_memory();
        if (r == nullptr || mprotect(kalvo::host_address(r, table_guard_low), 0x1000, PROT_NONE) != 0 ||
            mprotect(kalvo::host_address(r, table_guard_high), 0x1000, PROT_NONE) != 0)
            return nullptr;
        return r;
    }();
    return rdram;
}

void model_with_level_table(uint8_t* rdram, fuzz::Input& in) {
    const uint8_t placement = in.byte();
    const uint32_t base = in.word();
    uint32_t n = static_cast<uint32_t>(in.byte()) << 8;
    n |= in.byte();
    if (n > in.left()) n = static_cast<uint32_t>(in.left());
    fuzz::Input table_bytes_in(in.rest(), n);
    fuzz::Input model(in.rest() + n, in.left() - n);
    const uint32_t count = n >= 4 ? table_bytes_in.word() : 0;
    const uint32_t loaded = std::max((4 * count + 15) & ~7u, 8u);
    uint32_t table = 0;
    if (n >= 4 && loaded <= table_bytes) {
        table = table_guard_high - loaded;
        for (uint32_t i = 0; i < loaded; ++i) kalvo::write_u8(rdram, table + i, i < n ? in.rest()[i] : 0);
    }
    const uint32_t world = game::rendering_data::world_record;
    kalvo::write_u32(rdram, world + game::world::wr::table_3c, table);
    kalvo::write_u32(rdram, world + game::world::wr::table_base_3c, base);
    const uint32_t m = static_cast<uint32_t>(model.left() < fuzz::k_area_bytes ? model.left() : fuzz::k_area_bytes);
    const uint32_t slot = fuzz::place_resource(rdram, model.rest(), m, (placement & 1) != 0);
    fuzz::call_game(rdram, game::model_prepare, stack_top, {0, slot});
}

void texture_block(uint8_t* rdram, fuzz::Input& in) {
    const uint32_t image = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in.byte())));
    const uint32_t palette = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in.byte())));
    const uint8_t placement = in.byte();
    const uint32_t n = static_cast<uint32_t>(in.left() < fuzz::k_area_bytes ? in.left() : fuzz::k_area_bytes);
    const uint32_t slot = fuzz::place_resource(rdram, in.rest(), n, (placement & 1) != 0);
    const uint32_t entry = kalvo::read_u32(rdram, slot);
    fuzz::call_game(rdram, game::tex_resolve_parts, stack_top, {entry, info});
    kalvo::write_u32(rdram, game::rendering_data::gfx_dl_ptr, display_list);
    kalvo::write_u32(rdram, texture_id, 0x00123400);
    kalvo::write_u32(rdram, texture_id + 4, n);
    // Twice, so the second load meets the loader's memory of the first.
    for (uint32_t mode = 0; mode < 2; ++mode)
        fuzz::call_game(rdram, game::tex_load, stack_top, {texture_id, entry, image, palette, 0x400, 0x400, mode, 0, 0});
}
}  // namespace

// Loads mark their texture for the frame in the resource cache, which is not set up here.
extern "C" void __wrap__ZN4game18res_mark_frame_useEPhP13kalvo_context(uint8_t*, kalvo_context*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = memory();
    if (rdram == nullptr) __builtin_trap();
    static fuzz::QuietStderr quiet;
    fuzz::Input in(bytes, size);
    if ((in.byte() & 1) == 0)
        model_with_level_table(rdram, in);
    else
        texture_block(rdram, in);
    return 0;
}
