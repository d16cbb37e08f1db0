// The check of benchmark reports, tried on a program of its own: one benchmark that measures
// and one that gives up as a benchmark without its device does, through SkipWithError. Its
// report parses either way; the check must still refuse the second.
#include <benchmark/benchmark.h>

namespace {

void BM_Measures(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) {
        sum += 1;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Measures);

void BM_NoDevice(benchmark::State& state) {
    state.SkipWithError("no Vulkan device");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_NoDevice);

} // namespace
