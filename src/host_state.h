// Process-wide values of the host layer that several threads share.
#pragma once

#include <atomic>
#include <cstdint>

namespace fh {

// Console memory base, recorded by the game's entry function; null before it ran.
extern std::atomic<uint8_t*> console_memory_base;

// Values derived from the settings record on the main thread and read by console
// threads (input), the audio path and the renderer glue without a lock.
extern std::atomic<float> volume_scale;      // volume / 100
extern std::atomic<bool> sticks_n64;         // sticks == "n64"
extern std::atomic<bool> invert_look_flag;   // invert_look
extern std::atomic<bool> fullscreen_flag;    // the current full-screen state
// Window width / height while the aspect setting is "expand", else 0; written on
// the main thread once per event-loop tick.
extern std::atomic<float> window_aspect;

}  // namespace fh
