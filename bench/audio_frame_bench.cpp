// The game's whole sound frame with 16 voices, from the synthesizer to the microcode (see
// audio_game_frame.h for the frame): each iteration builds the command list for 368 samples at
// 22050 Hz (1/60 s) with alAudioFrame, as the game's audio thread does, and runs it through the
// RSP task runner and the native microcode, as the task thread does. The aim is at least 300
// times real time on one core. Reported: "x_realtime" (output seconds per CPU second) and
// "build_share", the part of the time spent building the list. audio_task_bench times the
// microcode alone on the list such a frame builds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "audio_game_frame.h"

namespace {

using fh_bench::frame_samples;
using fh_bench::output_rate;

void audio_frame(benchmark::State& state) {
    fh_bench::GameSoundFrame& f = fh_bench::game_sound_frame();
    if (!f.built()) {
        state.SkipWithError("console memory could not be reserved");
        return;
    }
    f.build_list();  // the sounds start
    f.run();
    double building = 0;
    uint32_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = f.build_list();
        building += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!f.run()) {
            state.SkipWithError("the task failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frame_samples / output_rate, benchmark::Counter::kIsRate);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["build_share"] = total > 0 ? building / total : 0.0;
    state.counters["commands"] = bytes / 8;
}
BENCHMARK(audio_frame);

}  // namespace
