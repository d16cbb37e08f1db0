// The 16-bit float form of the game's data: the upper half of an IEEE single
// (sign, exponent and seven mantissa bits); packing drops the lower half,
// widening appends 16 zero bits.
#include <bit>

#include "world/world.h"

namespace game {

// float_to_f16 0x0027DE30  f12=value -> v0=the upper half of its bit pattern (truncated, never rounded)
void float_to_f16(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, std::bit_cast<uint32_t>(ctx->f12.fl) >> 16);
}

// f16_to_float 0x0027DE40  a0=16-bit value -> f0=the float whose upper half it is
void f16_to_float(uint8_t*, kalvo_context* ctx) {
    uint32_t bits = (static_cast<uint32_t>(ctx->r4) & 0xFFFF) << 16;
    kalvo::set_result_f32(ctx, std::bit_cast<float>(bits));
}

}  // namespace game
