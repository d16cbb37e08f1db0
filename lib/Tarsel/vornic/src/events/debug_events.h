// Notes of the frame pipeline for the host's debug event ring. The host installs
// its recorder at start-up; without one the notes go nowhere.
#pragma once

#include <cstdint>

namespace vornic {

using RingRecorder = void (*)(const char* label, uint32_t a, uint32_t b, uint32_t c);

void set_ring_recorder(RingRecorder recorder);
// `label` must be a static text.
void note_ring_event(const char* label, uint32_t a, uint32_t b, uint32_t c);

}  // namespace vornic
