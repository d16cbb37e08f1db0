// Model preparation and the vertex morph on any packed model: the input gives a
// placement byte, the morph time, and the bytes of the packed model (offset
// tables, vertex arrays in planes, variants of elements with their materials and
// mesh streams). The model lies against a page nothing may read, after its end or
// before its start by the input's choice, and the prepared block comes from a
// small arena. Preparation must neither crash, hang nor read outside the model,
// and the morph of what it builds, for both display-list parities, must stay
// inside the prepared block.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kit.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "resource_kit.h"

namespace {
constexpr uint32_t stack_top = 0x807FFF00;
}  // namespace

// Materials that name a texture of the level's data bank look it up in the
// loaded level; no level is loaded here (level data has its own target), so the
// lookup answers the empty texture id a bank without that entry gives.
extern "C" void __wrap__ZN4game15tex_level_entryEPhP13kalvo_context(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = static_cast<uint32_t>(ctx->r4);
    kalvo::write_u32(rdram, id, 0);
    kalvo::write_u32(rdram, id + 4, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = fuzz::guarded_memory();
    if (rdram == nullptr) __builtin_trap();
    static fuzz::QuietStderr quiet;
    fuzz::Input in(bytes, size);
    const uint8_t placement = in.byte();
    const uint32_t time = in.word();
    const uint32_t n = static_cast<uint32_t>(in.left() < fuzz::k_area_bytes ? in.left() : fuzz::k_area_bytes);
    const uint32_t slot = fuzz::place_resource(rdram, in.rest(), n, (placement & 1) != 0);
    fuzz::call_game(rdram, game::model_prepare, stack_top, {0, slot});
    const uint32_t entry = kalvo::read_u32(rdram, slot);
    if (entry == 0) return 0;
    const uint32_t model = kalvo::read_u32(rdram, entry);
    for (uint32_t parity = 0; parity < 2; ++parity) {
        kalvo::write_u32(rdram, game::rendering_data::dl_parity, parity);
        fuzz::call_game(rdram, game::model_morph_vertices, stack_top, {model, time});
    }
    return 0;
}
