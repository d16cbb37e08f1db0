/*
 * Forwards notes to one recorder held in an atomic pointer, loaded once per note for check and
 * call.
 */
#include "events/debug_events.h"

#include <atomic>

namespace vornic {

namespace {
std::atomic<RingRecorder> g_recorder{nullptr};
}

void set_ring_recorder(RingRecorder recorder) { g_recorder.store(recorder); }

void note_ring_event(const char* label, uint32_t a, uint32_t b, uint32_t c) {
    if (RingRecorder r = g_recorder.load()) r(label, a, b, c);
}

}  // namespace vornic
