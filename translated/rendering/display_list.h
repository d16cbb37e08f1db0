// Appending to the frame's display list. A builder writes a command's two words
// at gfx_dl_ptr and moves the pointer one 8-byte slot on; a fixed run of commands
// may read the pointer once and write it back past the last slot. Nothing checks
// the buffer's end: the kernel sizes its two buffers for the largest frame.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"
#include "rendering/data.h"

namespace game::dl {

// Writes one command into the slot at console address `slot`.
inline void put(uint8_t* rdram, uint32_t slot, uint32_t w0, uint32_t w1) {
    kalvo::write_u32(rdram, slot, w0);
    kalvo::write_u32(rdram, slot + 4, w1);
}

// Appends one command at gfx_dl_ptr.
inline void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    uint32_t slot = kalvo::read_u32(rdram, rendering_data::gfx_dl_ptr);
    kalvo::write_u32(rdram, rendering_data::gfx_dl_ptr, slot + 8);
    put(rdram, slot, w0, w1);
}

}  // namespace game::dl
