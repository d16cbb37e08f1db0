// One audio task of the game's sound frame through the RSP task runner and the native audio
// microcode: the command list that alAudioFrame builds for the game's synthesizer with 16
// looped ADPCM voices and the reverb (see audio_game_frame.h), 368 output samples at 22050 Hz
// (1/60 s), run again and again as the task thread runs each frame's task. Reports how many
// times faster than real time the task runs on one core ("x_realtime": output seconds per CPU
// second). audio_frame_bench times the whole frame, list building included.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio_game_frame.h"

namespace {

using fh_bench::frame_samples;
using fh_bench::output_rate;

void audio_task(benchmark::State& state) {
    fh_bench::GameSoundFrame& f = fh_bench::game_sound_frame();
    if (!f.built()) {
        state.SkipWithError("console memory could not be reserved");
        return;
    }
    // The sounds start in the first frame; the second is the steady frame the task repeats.
    f.build_list();
    f.run();
    const uint32_t bytes = f.build_list();
    for (auto _ : state) {
        if (!f.run()) {
            state.SkipWithError("the task failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frame_samples / output_rate, benchmark::Counter::kIsRate);
    state.counters["commands"] = bytes / 8;
}
BENCHMARK(audio_task);

}  // namespace
