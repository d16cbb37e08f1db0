// The console's audio interface: sample buffers in console memory handed to the
// host, the playback rate, and how much is still pending.
#pragma once

#include <cstdint>

namespace vornic {

constexpr uint32_t default_audio_rate = 48000;

// Stores the rate and tells the host.
void set_audio_frequency(uint32_t rate);
uint32_t audio_frequency();
// Hands one buffer (length in bytes) to the host, which copies it at once.
void queue_ai_buffer(uint8_t* rdram, uint32_t buffer, uint32_t length);
// Bytes still queued on the host beyond one 60 Hz frame at the current rate.
uint32_t ai_pending_bytes();

}  // namespace vornic
