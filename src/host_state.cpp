/*
 * Defines the shared setting atomics with their values before settings apply.
 */
#include "host_state.h"

namespace fh {

std::atomic<float> volume_scale{1.0f};
std::atomic<bool> sticks_n64{false};
std::atomic<bool> invert_look_flag{false};
std::atomic<bool> fullscreen_flag{false};

}  // namespace fh
