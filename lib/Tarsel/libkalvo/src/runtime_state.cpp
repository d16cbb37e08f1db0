/*
 * Process-wide state shared between threads: the start state, the exit flag and the renderer's
 * shutdown signal. Threads block in wait_while_idle until a setter moves the state away from idle
 * and notifies them.
 */
#include "kalvo/runtime_state.h"

#include <atomic>
#include <semaphore>

namespace kalvo {

namespace {
std::atomic<bool> g_exit_flag{false};
std::counting_semaphore<> g_renderer_shutdown{0};
std::atomic<int> g_start_state{static_cast<int>(StartState::idle)};
}  // namespace

StartState start_state() { return static_cast<StartState>(g_start_state.load()); }
bool is_game_started() { return start_state() != StartState::idle; }

void set_start_state(StartState state) {
    g_start_state.store(static_cast<int>(state));
    g_start_state.notify_all();
}

// Of several threads racing to leave idle, exactly one gets true; the others leave the state as it
// is.
bool advance_start_state_from_idle(StartState state) {
    int expected = static_cast<int>(StartState::idle);
    bool changed = g_start_state.compare_exchange_strong(expected, static_cast<int>(state));
    g_start_state.notify_all();
    return changed;
}

StartState wait_while_idle() {
    g_start_state.wait(static_cast<int>(StartState::idle));
    // Loads the state afresh, so the result may be newer than the change that ended the wait.
    return start_state();
}

bool exit_requested() { return g_exit_flag.load(); }
void set_exit_flag() { g_exit_flag.store(true); }

// The semaphore keeps count, so a signal sent before the wait begins is not lost. Each signal lets
// one waiter through.
void signal_renderer_shutdown() { g_renderer_shutdown.release(); }
void wait_renderer_shutdown() { g_renderer_shutdown.acquire(); }

}  // namespace kalvo
