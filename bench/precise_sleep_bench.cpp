// How late preciseSleep wakes after its deadline, and how much of the wait it
// spends on the CPU, for the waits a paced present thread makes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "common/timing.h"

namespace {

uint64_t threadCpuNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void PreciseSleep(benchmark::State& state) {
    const uint64_t wait = static_cast<uint64_t>(state.range(0)) * 1000;
    double lateTotal = 0.0;
    double lateWorst = 0.0;
    uint64_t cpuTotal = 0;
    for (auto _ : state) {
        const uint64_t cpuBefore = threadCpuNanoseconds();
        const uint64_t deadline = Vesmer::steadyNanoseconds() + wait;
        Vesmer::preciseSleep(deadline);
        const double late = static_cast<double>(Vesmer::steadyNanoseconds() - deadline);
        cpuTotal += threadCpuNanoseconds() - cpuBefore;
        lateTotal += late;
        lateWorst = late > lateWorst ? late : lateWorst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["late_mean_us"] = lateTotal / n / 1000.0;
    state.counters["late_worst_us"] = lateWorst / 1000.0;
    state.counters["cpu_share"] = static_cast<double>(cpuTotal) / (n * static_cast<double>(wait));
    state.counters["estimate_us"] = Vesmer::currentThreadSleepStatistics().estimate * 1e6;
}

// Microseconds: a 120 Hz frame's slack, one 60 Hz frame, two.
BENCHMARK(PreciseSleep)->Arg(1000)->Arg(8333)->Arg(16667)->UseRealTime()->Iterations(200);

} // namespace
