// Process-wide values of the host layer that several threads share.
#pragma once

#include <atomic>
#include <cstdint>

namespace fh {

// Console memory base, recorded by the game's entry function; null before it ran.
extern std::atomic<uint8_t*> console_memory_base;

}  // namespace fh
