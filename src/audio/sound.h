// Sound output and the RSP microcode lookup: the host's `audio` and `rsp` hooks
// of the runtime configuration.
#pragma once

#include <cstdint>
#include <string>

#include "events/hooks.h"

namespace fh {

// ---- output.cpp ------------------------------------------------------------------------
// Starts SDL's audio subsystem (when it is not up yet), opens its default output
// device (48000 Hz, float stereo, pushed samples) and starts it; once, on the main
// thread. A device that cannot be opened ends the program (status 1) with SDL's
// reason and how to play without sound.
void open_audio_output();
// The open device's id, 0 before `open_audio_output`.
uint32_t audio_device();
// The fatal message of a sound output that cannot be opened, for SDL's reason.
std::string audio_failure_message(const char* reason);
// `audio.push_samples`: `count` 16-bit values in console memory (frames as right,
// left pairs), copied and queued at once. Console threads only.
void queue_audio_samples(const int16_t* samples, uint32_t count);
// `audio.pending_frames`: frames still queued beyond 1/60 s, at the game's rate.
// Any thread.
uint32_t pending_audio_frames();
// `audio.set_rate`: the game's sample rate from now on. A rate of 0 is ignored.
void set_audio_rate(uint32_t rate);

// ---- microcode.cpp ---------------------------------------------------------------------
// `rsp.get_microcode`: the audio microcode for audio tasks, none for any other type.
vornic::RspMicrocode microcode_for_task(const vornic::OSTask* task);

}  // namespace fh
