#include "entry/end_signals.h"

#include <SDL2/SDL_hints.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "kalvo/runtime_state.h"

namespace fh {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler: lock-free atomics only.
std::atomic<int> g_final_status{-1};  // the status of the final wait; -1 before one
std::atomic<int> g_box_waits{0};      // boxes up after which the program goes on
std::atomic<bool> g_end_requested{false};
// The threads waiting on a box. SDL shows the box from a child process that the
// waiting thread forked; ending only this process would leave it on screen.
constexpr int kBoxThreadSlots = 4;
std::atomic<pid_t> g_box_threads[kBoxThreadSlots];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free);

std::once_flag g_installed;

pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A free slot for this thread; -1 when all are taken (its box then stays up
// after the end, as a box of an earlier version of the program would).
int take_box_slot() {
    const pid_t tid = this_thread_id();
    for (int i = 0; i < kBoxThreadSlots; ++i) {
        pid_t free = 0;
        if (g_box_threads[i].compare_exchange_strong(free, tid)) return i;
    }
    return -1;
}

void release_box_slot() {
    const pid_t tid = this_thread_id();
    for (std::atomic<pid_t>& slot : g_box_threads) {
        pid_t mine = tid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// Async-signal-safe: the children of each waiting thread, as the kernel lists
// them, are killed (nothing in them is the player's).
void end_box_processes() {
    for (const std::atomic<pid_t>& slot : g_box_threads) {
        pid_t tid = slot.load();
        if (tid <= 0) continue;
        char path[64] = "/proc/self/task/";
        char digits[16];
        int count = 0;
        for (; tid > 0 && count < 15; tid /= 10) digits[count++] = static_cast<char>('0' + tid % 10);
        int at = 16;
        while (count > 0) path[at++] = digits[--count];
        for (const char* tail = "/children"; *tail != '\0'; ++tail) path[at++] = *tail;
        path[at] = '\0';
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char list[256];
        const ssize_t length = read(fd, list, sizeof list);
        close(fd);
        // Each id is followed by a space; one cut off at the buffer's end is no id.
        pid_t child = 0;
        for (ssize_t i = 0; i < length; ++i) {
            if (list[i] >= '0' && list[i] <= '9') {
                // Process ids stay far below this; a longer number is no id.
                if (child >= 0) child = child < 100000000 ? child * 10 + (list[i] - '0') : -1;
            } else {
                // Reaped here too: no zombie is left to an init that does not reap.
                if (child > 0 && kill(child, SIGKILL) == 0) waitpid(child, nullptr, 0);
                child = 0;
            }
        }
    }
}

void on_end_signal(int) {
    const int status = g_final_status.load();
    if (status >= 0) {
        end_box_processes();
        _exit(status);
    }
    // A box, the shutdown after a quit, or a second request: nothing the program
    // still has to do may hold the end back. Files it keeps are replaced whole
    // (written beside the old one, then renamed), so ending here loses none.
    if (g_box_waits.load() > 0 || kalvo::exit_requested() || g_end_requested.exchange(true)) {
        end_box_processes();
        _exit(0);
    }
}

}  // namespace

void install_end_signal_handlers() {
    std::call_once(g_installed, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
    });
}

bool end_requested() { return g_end_requested.load(); }

bool enter_final_wait(int status) {
    take_box_slot();
    // Stored before the request is read: a signal either sees the status and
    // ends with it, or came earlier and is seen here.
    g_final_status.store(status);
    return !g_end_requested.load();
}

bool enter_box_wait() {
    take_box_slot();
    g_box_waits.fetch_add(1);
    if (!g_end_requested.load()) return true;
    leave_box_wait();
    return false;
}

void leave_box_wait() {
    g_box_waits.fetch_sub(1);
    release_box_slot();
}

}  // namespace fh
