// The sound output's converter, history and backlog control, over one SDL output
// device. The program has one (audio.h); tests make their own over a device.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace fh {

inline constexpr int output_rate = 48000;

class AudioOutput {
public:
    // Builds the converter for a game rate of 48000 Hz.
    explicit AudioOutput(SDL_AudioDeviceID device);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Scales `count` 16-bit values (right, left pairs) by volume / 65536, converts
    // them to 48000 Hz behind the last four frames of the call before, and queues
    // them, thinned while the device holds 100 ms or more. Calls of fewer than 9
    // values are dropped. The first call opens the FH_AUDIO_DUMP file when set.
    void queue(const int16_t* samples, uint32_t count, float volume);
    uint32_t pending_frames() const;
    // A rate of 0 is ignored. While no converter can be built for the rate, every
    // buffer is dropped.
    void set_rate(uint32_t rate);

    uint32_t rate() const { return m_rate.load(); }
    uint32_t lead_in() const { return m_lead_in; }

private:
    bool rebuild_converter();
    // One line per kind of failure for the whole run, never an exception: the
    // caller is a console thread.
    void report_once(bool& reported, const char* what);

    SDL_AudioDeviceID m_device;
    SDL_AudioCVT m_converter{};
    bool m_converter_ready = false;
    bool m_build_reported = false;
    bool m_convert_reported = false;
    std::atomic<uint32_t> m_rate{output_rate};  // read by the VI thread
    uint32_t m_lead_in = 192000 / output_rate;
    float m_history[8] = {};
    std::vector<float> m_work;
    bool m_dump_checked = false;
    std::FILE* m_dump = nullptr;
};

}  // namespace fh
