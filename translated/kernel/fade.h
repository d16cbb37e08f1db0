// The mode fade's machine and its black rectangle, shared by the frame render and
// the mode handlers that run copies of them over their own game-data constants.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::kernel {

// Six game-data floats in this order: speed, step below 0 while fading out,
// fade-out end, the frame factor under which a fade-in steps slowly, that slow
// step, fade-in end.
void step_mode_fade(uint8_t* rdram, uint32_t state, uint32_t constants);
// Two game-data floats in this order: the level above which the rectangle is
// clear, the scale from level to alpha.
void draw_fade_rectangle(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t constants);

}  // namespace game::kernel
