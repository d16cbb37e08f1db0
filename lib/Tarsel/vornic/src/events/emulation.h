// The one-time start of the emulation's host threads, on the "Game Start Thread"
// before the game's entry runs.
#pragma once

#include <cstdint>

#include "events/hooks.h"

namespace vornic {

// Marks the calling thread as a game thread, starts the graphics, SP task and
// (once the renderer set up) VI threads, the timer thread, sets the audio rate to
// 48000 and starts the thread cleaner. Throws renderer_init_error, after the
// reason was reported, when the renderer could not be set up; the threads started
// up to then are left for the runtime's shutdown to join.
void init_console_emulation(uint8_t* rdram, WindowInfo window);

}  // namespace vornic
