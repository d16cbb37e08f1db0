// A benchmark's short run: with FH_BENCH_SHORT in the environment, a benchmark whose full run
// takes minutes does a few rounds of its work instead, so that a check can run every benchmark
// and read its report. The figures of a short run mean nothing.
#pragma once

#include <cstdlib>

namespace fh_bench {

inline bool shortRun() {
    static const bool set = std::getenv("FH_BENCH_SHORT") != nullptr;
    return set;
}

// `full` in a full run, `brief` in a short one.
template <typename T> T rounds(T full, T brief) {
    return shortRun() ? brief : full;
}

} // namespace fh_bench
