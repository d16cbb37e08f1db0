// The steps the texture loader, the material set-up and the model draws share.
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"

namespace game::models {

uint32_t call(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, std::initializer_list<uint32_t> args) {
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, ctx, n++, a);
    function(rdram, ctx);
    return U32(ctx->r2);
}

uint32_t entry(uint8_t* rdram, uint32_t block, uint32_t i) {
    // blk_entry's one line; kept here so the drawing loops read as the game's.
    return block + kalvo::read_u32(rdram, block + 4 + (i << 2));
}

void append_lights(uint8_t* rdram, uint32_t lights) {
    dl::append(rdram, 0xDB020000, 0x18);           // G_MOVEWORD: one light
    dl::append(rdram, 0xDC08060A, lights + 8);     // G_MOVEMEM: the directional light
    dl::append(rdram, 0xDC08090A, lights);         // G_MOVEMEM: the ambient light
}

void append_geometry_bit(uint8_t* rdram, bool on) {
    if (on) dl::append(rdram, k_geometry_set, k_geometry_bit);
    else dl::append(rdram, 0xD9FFFF7F, 0);
}

void append_matrix(uint8_t* rdram, uint32_t matrix, bool to_segment_1) {
    dl::append(rdram, to_segment_1 ? k_segment_1 : k_load_matrix, matrix);
}

uint32_t colour_byte(float value) { return U32(TRUNC_W_S(value)) & 0xFF; }

void forget_modes(uint8_t* rdram) {
    kalvo::write_u32(rdram, rendering_data::combine_mode_cache, 0xFFFFFFFFu);
    kalvo::write_u32(rdram, rendering_data::render_mode_cache, 0xFFFFFFFFu);
}

uint32_t variant_of(uint8_t* rdram, uint32_t model, int32_t index) {
    uint32_t variants = entry(rdram, model, model_entry::variants);
    if (index < 0 || index >= count(rdram, variants)) return 0;
    return entry(rdram, variants, U32(index));
}

}  // namespace game::models
