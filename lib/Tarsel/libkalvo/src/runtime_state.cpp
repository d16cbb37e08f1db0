#include "kalvo/runtime_state.h"

#include <atomic>
#include <semaphore>

namespace kalvo {

namespace {
std::atomic<bool> g_exit_flag{false};
std::counting_semaphore<> g_renderer_shutdown{0};
}  // namespace

bool exit_requested() { return g_exit_flag.load(); }
void set_exit_flag() { g_exit_flag.store(true); }

void signal_renderer_shutdown() { g_renderer_shutdown.release(); }
void wait_renderer_shutdown() { g_renderer_shutdown.acquire(); }

}  // namespace kalvo
