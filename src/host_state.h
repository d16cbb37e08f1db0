// Process-wide values of the host layer that several threads share.
#pragma once

#include <atomic>
#include <cstdint>

#include "fh_os/values.h"

namespace fh {

// Values derived from the settings record on the main thread and read by console
// threads (input), the audio path and the renderer glue without a lock.
extern std::atomic<float> volume_scale;      // volume / 100
extern std::atomic<bool> sticks_n64;         // sticks == "n64"
extern std::atomic<bool> invert_look_flag;   // invert_look
extern std::atomic<bool> fullscreen_flag;    // the current full-screen state

}  // namespace fh
