/*
 * Passes the game's sample buffers and playback rate on to the host, and works out the pending
 * byte count from the host's queue and the stored rate.
 */
#include "audio/audio.h"

#include <atomic>

#include "events/hooks.h"
#include "kalvo/runtime.h"

namespace vornic {

namespace {
std::atomic<uint32_t> g_audio_rate{default_audio_rate};
}

void set_audio_frequency(uint32_t rate) {
    g_audio_rate.store(rate);
    if (auto set_rate = host_callbacks().audio.set_rate) set_rate(rate);
}

uint32_t audio_frequency() { return g_audio_rate.load(); }

void queue_ai_buffer(uint8_t* rdram, uint32_t buffer, uint32_t length) {
    // An odd last byte is dropped; a length of 1 gives 0 samples and nothing is pushed.
    uint32_t count = length / 2;
    auto push = host_callbacks().audio.push_samples;
    if (count == 0 || !push) return;
    push(reinterpret_cast<const int16_t*>(kalvo::host_address(rdram, buffer)), count);
}

uint32_t ai_pending_bytes() {
    auto pending = host_callbacks().audio.pending_frames;
    uint32_t queued = pending ? pending() * 4 : 100;
    uint32_t frame = g_audio_rate.load() / 60;
    return queued < frame ? 0 : queued - frame;
}

}  // namespace vornic
