// The turning and looking step the movement hooks share: the heading eases
// toward the turn input and the view pitch toward the look input, each hook with
// its own constants and the steering block of six floats beside its movement
// record (turn scale, turn ratio, two look ratios, look speeds down and up).
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::steering {

// A hook's constants, by address: the zoom slow-down and the ratio it slows, two
// turn factors, the look scale, the look factors down and up, the final look
// factor and the pitch bounds of a clamped player.
struct Constants {
    uint32_t zoom_slow, rate, turn_a, turn_b, pitch_scale, down, up, pitch_final, low, high;
};
// Ten consecutive floats from `first`, in the order above.
constexpr Constants from(uint32_t first) {
    return {first,      first + 4,  first + 8,  first + 12, first + 16,
            first + 20, first + 24, first + 28, first + 32, first + 36};
}

inline constexpr uint32_t on_foot_block = 0x800ADBC0;  // beside the record 0x800ADBD8
inline constexpr uint32_t free_block = 0x800ADC20;     // beside the record 0x800ADBFC

// Nothing while the character's controls are locked (+0x158C).
void steer(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, const Constants& k, uint32_t block);

}  // namespace game::steering
