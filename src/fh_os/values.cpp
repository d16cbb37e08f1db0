/*
 * Defines the shared atomics with their "not known yet" starting values.
 */
#include "fh_os/values.h"

namespace fh {

std::atomic<uint8_t*> console_memory_base{nullptr};
std::atomic<float> window_aspect{0.0f};

}  // namespace fh
