#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "audio/sound.h"
#include "audio/audio_output.h"
#include "entry/fatal.h"
#include "host_state.h"

namespace fh {

namespace {

constexpr uint32_t history_floats = 8;
constexpr uint32_t frame_bytes = 8;  // two floats
constexpr int device_buffer_frames = 256;

// Never destroyed: console threads may still queue sound while the process ends.
AudioOutput* g_output = nullptr;
SDL_AudioDeviceID g_device = 0;

}  // namespace

AudioOutput::AudioOutput(SDL_AudioDeviceID device) : m_device(device) { rebuild_converter(); }

AudioOutput::~AudioOutput() {
    if (m_dump) std::fclose(m_dump);
}

void AudioOutput::report_once(bool& reported, const char* what) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "[fh] %s at %u Hz: %s; its sound is dropped\n", what, m_rate.load(), SDL_GetError());
}

bool AudioOutput::rebuild_converter() {
    const uint32_t rate = m_rate.load();
    m_lead_in = 192000 / rate;
    // Rates beyond SDL's int are refused here rather than wrapped.
    m_converter_ready = rate <= static_cast<uint32_t>(INT32_MAX) &&
                        SDL_BuildAudioCVT(&m_converter, AUDIO_F32SYS, 2, static_cast<int>(rate), AUDIO_F32SYS, 2,
                                          output_rate) >= 0;
    if (!m_converter_ready) report_once(m_build_reported, "Error creating SDL audio converter");
    return m_converter_ready;
}

void AudioOutput::set_rate(uint32_t rate) {
    // The game's 0 would divide by zero below; the previous rate and converter stay.
    if (rate == 0) return;
    m_rate.store(rate);
    rebuild_converter();
}

void AudioOutput::queue(const int16_t* samples, uint32_t count, float volume) {
    if (!m_dump_checked) {
        m_dump_checked = true;
        if (const char* path = std::getenv("FH_AUDIO_DUMP")) m_dump = std::fopen(path, "wb");
    }
    if (m_dump) {
        std::fwrite(samples, sizeof(int16_t), count, m_dump);
        std::fflush(m_dump);
    }
    // Whole frames only: a stray last value would pair with memory past the buffer.
    count &= ~1u;
    if (count < 9 || !m_converter_ready) return;

    const size_t input_floats = count + history_floats;
    const size_t room = std::max(input_floats, input_floats * static_cast<size_t>(std::max(m_converter.len_mult, 1)));
    if (m_work.size() < room) m_work.resize(room, 0.0f);
    float* buffer = m_work.data();

    std::copy(m_history, m_history + history_floats, buffer);
    const float scale = 1.0f / 65536.0f;
    for (uint32_t i = 0; i < count; i += 2) {
        buffer[history_floats + i] = static_cast<float>(samples[i + 1]) * scale * volume;      // left
        buffer[history_floats + i + 1] = static_cast<float>(samples[i]) * scale * volume;      // right
    }
    std::copy(buffer + count, buffer + count + history_floats, m_history);

    m_converter.buf = reinterpret_cast<Uint8*>(buffer);
    m_converter.len = static_cast<int>(input_floats * sizeof(float));
    if (SDL_ConvertAudio(&m_converter) != 0) {
        report_once(m_convert_reported, "Error using SDL audio converter");
        return;
    }
    const uint32_t converted_frames = static_cast<uint32_t>(m_converter.len_cvt) / frame_bytes;

    // Backlog in whole 100 ms units, counting the device's frames at the game's rate.
    const uint64_t queued = SDL_GetQueuedAudioSize(m_device);
    const uint64_t units = (queued / frame_bytes) * 1000000 / m_rate.load() / 100000;

    // The history's converted frames (the lead-in) are split: the first half is
    // dropped here, the second half of this call's last frames waits for the next
    // call. An odd lead-in starts at the whole frame below, so no stretch ever
    // starts between the two channels of a frame.
    if (converted_frames <= m_lead_in) return;
    float* stretch = buffer + 2 * (m_lead_in / 2);
    uint32_t frames = converted_frames - m_lead_in;

    if (units >= 32) return;  // far behind: add nothing until the device drained
    if (units > 0) {
        const uint32_t step = 1u << units;
        frames = ((frames * frame_bytes) >> units) / frame_bytes;
        for (uint32_t j = 0; j < frames; ++j) {
            stretch[2 * j] = stretch[2 * j * step];
            stretch[2 * j + 1] = stretch[2 * j * step + 1];
        }
    }
    SDL_QueueAudio(m_device, stretch, frames * frame_bytes);
}

uint32_t AudioOutput::pending_frames() const {
    const uint64_t rate = m_rate.load();
    const uint64_t queued = SDL_GetQueuedAudioSize(m_device);
    const uint64_t backlog = queued * rate * 2 / 96000;  // bytes at the game's rate
    const float frame = static_cast<float>(rate / 60) * 8;
    if (static_cast<float>(backlog) > frame) return static_cast<uint32_t>(static_cast<float>(backlog) - frame) / 8;
    return 0;
}

std::string audio_failure_message(const char* reason) {
    return std::string("SDL error opening audio device: ") + reason +
           "\nTo play without sound, start the program with SDL_AUDIODRIVER=dummy in its environment.";
}

void open_audio_output() {
    // Its own failure says more than the device's "not initialized" would.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fatal_error_exit(audio_failure_message(SDL_GetError()), exit_setup_failure);
    }
    SDL_AudioSpec want{};
    want.freq = output_rate;
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    want.samples = device_buffer_frames;
    want.callback = nullptr;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (g_device == 0) fatal_error_exit(audio_failure_message(SDL_GetError()), exit_setup_failure);
    SDL_PauseAudioDevice(g_device, 0);
    g_output = new AudioOutput(g_device);
}

uint32_t audio_device() { return g_device; }

void queue_audio_samples(const int16_t* samples, uint32_t count) {
    if (g_output) g_output->queue(samples, count, volume_scale.load());
}

uint32_t pending_audio_frames() { return g_output ? g_output->pending_frames() : 0; }

void set_audio_rate(uint32_t rate) {
    if (g_output) g_output->set_rate(rate);
}

}  // namespace fh
