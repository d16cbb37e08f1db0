// Test kit of the sound tests: every SDL_QueueAudio call of this test program
// (linked with --wrap=SDL_QueueAudio) is recorded, then passed on to SDL.
#pragma once

#include <SDL2/SDL_audio.h>

#include <vector>

namespace fh_test {

// The floats queued since the last clear, in order, and the byte lengths of the
// single calls.
std::vector<float> queued_floats();
std::vector<uint32_t> queued_lengths();
void clear_queue_tap();
// Queues bytes on a device without recording them (a backlog for the tests).
void queue_unrecorded(SDL_AudioDeviceID device, uint32_t bytes);

}  // namespace fh_test
