// How late preciseSleep wakes after its deadline (mean, median, 99th percentile
// and worst), and how much of the wait it spends on the CPU, for the waits a
// paced present thread makes. Run it pinned:
//     taskset -c 4,5 build/rel/bench/precise_sleep_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "common/timing.h"

namespace {

uint64_t threadCpuNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The value below which the given share of the sorted values lies (nearest rank).
double sortedQuantile(const std::vector<double>& sorted, double share) {
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

void PreciseSleep(benchmark::State& state) {
    const uint64_t wait = static_cast<uint64_t>(state.range(0)) * 1000;
    std::vector<double> late;  // nanoseconds past the deadline, one per wait
    late.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t cpuTotal = 0;
    for (auto _ : state) {
        const uint64_t cpuBefore = threadCpuNanoseconds();
        const uint64_t deadline = Vesmer::steadyNanoseconds() + wait;
        Vesmer::preciseSleep(deadline);
        late.push_back(static_cast<double>(Vesmer::steadyNanoseconds() - deadline));
        cpuTotal += threadCpuNanoseconds() - cpuBefore;
    }
    const double n = static_cast<double>(state.iterations());
    std::sort(late.begin(), late.end());
    // The mean and the worst wait tell little on a loaded machine, where one descheduled wait
    // dominates both: the median and the 99th percentile say how late a wait usually ends.
    state.counters["late_mean_us"] = std::accumulate(late.begin(), late.end(), 0.0) / n / 1000.0;
    state.counters["late_median_us"] = sortedQuantile(late, 0.5) / 1000.0;
    state.counters["late_p99_us"] = sortedQuantile(late, 0.99) / 1000.0;
    state.counters["late_worst_us"] = late.back() / 1000.0;
    state.counters["cpu_share"] = static_cast<double>(cpuTotal) / (n * static_cast<double>(wait));
    state.counters["estimate_us"] = Vesmer::currentThreadSleepStatistics().estimate * 1e6;
}

// Microseconds: a 120 Hz frame's slack, one 60 Hz frame, two.
BENCHMARK(PreciseSleep)->Arg(1000)->Arg(8333)->Arg(16667)->UseRealTime()->Iterations(200);

} // namespace
