#include "host_state.h"

namespace fh {

std::atomic<uint8_t*> console_memory_base{nullptr};

}  // namespace fh
