/*
 * Limits trace output with one atomic countdown per kind, which starts at zero when its
 * environment variable is not set. Both variables are read together at the first query of either
 * kind.
 */
#include "fh_os/trace.h"

#include <atomic>
#include <cstdlib>

namespace fh {

namespace {

constexpr int pi_trace_lines = 400;
constexpr int vi_trace_lines = 200;

struct TraceBudgets {
    std::atomic<int> pi;
    std::atomic<int> vi;
};

TraceBudgets& budgets() {
    static TraceBudgets b{std::getenv("FH_TRACE") != nullptr ? pi_trace_lines : 0,
                          std::getenv("FH_TRACE_VI") != nullptr ? vi_trace_lines : 0};
    return b;
}

std::atomic<int>& budget_of(TraceKind kind) { return kind == TraceKind::pi ? budgets().pi : budgets().vi; }

}  // namespace

bool trace_lines_left(TraceKind kind) { return budget_of(kind).load() > 0; }

bool take_trace_line(TraceKind kind) {
    std::atomic<int>& budget = budget_of(kind);
    int left = budget.load();
    // A failed exchange reloads `left`, so threads racing for the last line cannot push the budget
    // below zero.
    while (left > 0) {
        if (budget.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace fh
