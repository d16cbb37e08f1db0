// The console-memory window: one 4 GiB reservation with a 512 MiB shared object
// mapped at its base. Further views of the same object, and private pages, can be
// placed at fixed offsets inside the window. Only the runtime core calls this.
#pragma once

#include <cstdint>

namespace vornic::platform {

constexpr uint64_t window_size = 0x100000000ull;
constexpr uint64_t rdram_object_size = 0x20000000ull;

// Reserves the window and maps the whole object at its base. Returns the base,
// or null when any step failed (nothing is left reserved then).
uint8_t* create_console_window();

// Maps [object_offset, object_offset + size) of the object at window + window_offset,
// replacing whatever was there. Offsets and size must be page multiples.
bool map_object_view(uint8_t* window, uint64_t window_offset, uint64_t object_offset, uint64_t size);

// Backs [window_offset, window_offset + size) with private zero-filled memory.
bool commit_private(uint8_t* window, uint64_t window_offset, uint64_t size);

// Returns every byte of the object (and so of every view of it) to zero, and
// drops the private pages inside [window_offset, +size) back to zero. For tests.
void zero_object(uint8_t* window);
void zero_private(uint8_t* window, uint64_t window_offset, uint64_t size);

}  // namespace vornic::platform
