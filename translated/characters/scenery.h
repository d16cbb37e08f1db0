// The level's scenery: records built from a cell's entries, their models and
// per-instance vertex copies, their drawing with glowing vertices and their
// event points. The routines other areas already call are declared with their
// callers (characters.h, kernel/kernel.h); this adds the rest.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scenery.cpp ----------------------------------------------------------------
KALVO_FUNC void scenery_build_instance(uint8_t* rdram, kalvo_context* ctx);  // 0x00227D30

}  // namespace game
