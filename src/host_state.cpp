#include "host_state.h"

namespace fh {

std::atomic<uint8_t*> console_memory_base{nullptr};

std::atomic<float> volume_scale{1.0f};
std::atomic<bool> sticks_n64{false};
std::atomic<bool> invert_look_flag{false};
std::atomic<bool> fullscreen_flag{false};
std::atomic<float> window_aspect{0.0f};

}  // namespace fh
