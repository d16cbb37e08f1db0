// Draw hooks of actors that fade out while they lie dead: the alpha falls with
// the time spent in the state, and the mesh colour override carries it through
// the plain actor drawing, which switches the override off after the model.
#include "actors/actors.h"
#include "actors/drawing.h"
#include "kernel/calls.h"
#include "rendering/models.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::write_f32;
using kalvo::write_u32;

// Game data: each hook's fade rate and starting alpha (0..255 scale).
constexpr uint32_t k_rate_a = 0x800A8CD0, k_start_a = 0x800A8CD4;
constexpr uint32_t k_rate_b = 0x800A8CD8, k_start_b = 0x800A8CDC;
constexpr uint32_t k_override_alpha = 1;

void draw_faded(uint8_t* rdram, kalvo_context* ctx, uint32_t rate, uint32_t start) {
    const uint32_t b = U32(ctx->r5);
    float alpha = read_f32(rdram, start) - read_f32(rdram, b + behaviour::state_time) * read_f32(rdram, rate);
    if (alpha < 0.0f) alpha = 0.0f;  // fully transparent, still drawn
    write_u32(rdram, models::mesh_override_mode, k_override_alpha);
    write_f32(rdram, models::mesh_override_alpha, alpha);
    actor_draw_plain(rdram, ctx);  // a0-a2 passed on as they came
}
}  // namespace

// actor_draw_fade_a 0x00248614  a0=actor a1=behaviour a2=draw record
void actor_draw_fade_a(uint8_t* rdram, kalvo_context* ctx) { draw_faded(rdram, ctx, k_rate_a, k_start_a); }

// actor_draw_fade_b 0x00248674  a0=actor a1=behaviour a2=draw record
void actor_draw_fade_b(uint8_t* rdram, kalvo_context* ctx) { draw_faded(rdram, ctx, k_rate_b, k_start_b); }

}  // namespace game
