/*
 * Appends queued samples and call lengths to two lists under one mutex. Readers get copies, so a
 * test may read while another thread queues.
 */
#include "audio/queue_tap.h"

#include <cstring>
#include <mutex>

extern "C" int __real_SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len);

namespace fh_test {
namespace {

std::mutex g_mutex;
std::vector<float> g_floats;
std::vector<uint32_t> g_lengths;

}  // namespace

std::vector<float> queued_floats() {
    std::lock_guard lock(g_mutex);
    return g_floats;
}

std::vector<uint32_t> queued_lengths() {
    std::lock_guard lock(g_mutex);
    return g_lengths;
}

void clear_queue_tap() {
    std::lock_guard lock(g_mutex);
    g_floats.clear();
    g_lengths.clear();
}

void queue_unrecorded(SDL_AudioDeviceID device, uint32_t bytes) {
    std::vector<uint8_t> silence(bytes, 0);
    // Calling the __real_ symbol goes round the wrapper, so both lists stay unchanged.
    __real_SDL_QueueAudio(device, silence.data(), bytes);
}

}  // namespace fh_test

extern "C" int __wrap_SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len) {
    {
        std::lock_guard lock(fh_test::g_mutex);
        const size_t at = fh_test::g_floats.size();
        // Whole floats are kept: a call of 10 bytes adds two samples, yet 10 is recorded as its
        // length.
        fh_test::g_floats.resize(at + len / sizeof(float));
        std::memcpy(fh_test::g_floats.data() + at, data, len / sizeof(float) * sizeof(float));
        fh_test::g_lengths.push_back(len);
    }
    return __real_SDL_QueueAudio(dev, data, len);
}
