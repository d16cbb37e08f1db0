// Process-wide values the game's hooks read, shared with the host program.
#pragma once

#include <atomic>
#include <cstdint>

namespace fh {

// Console memory base, recorded by the game's entry function; null before it ran.
extern std::atomic<uint8_t*> console_memory_base;

// Window width / height while the aspect setting is "expand", else 0; written on
// the main thread once per event-loop tick, read by the field-of-view hook and
// the renderer glue without a lock.
extern std::atomic<float> window_aspect;

}  // namespace fh
