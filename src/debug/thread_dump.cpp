#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "debug/crash.h"
#include "debug/ring.h"
#include "debug/stack_trace.h"

namespace fh {

namespace {

constexpr int kDumpFrames = 14;
constexpr int kCaptureCapacity = 48;

// One thread's stack, taken by that thread itself in the dump signal's handler:
// Linux has no way to read another thread's registers from inside the process.
struct StackCapture {
    // The tid asked to answer; the answering handler claims it by negating it, so
    // a late answer after a time-out can never write into the next thread's slot.
    std::atomic<int> claim{0};
    uintptr_t pc = 0;
    void* frames[kCaptureCapacity];
    int count = 0;
    sem_t done;
};

StackCapture g_capture;
std::once_flag g_capture_ready;
std::mutex g_dump_mutex;

int dump_signal() { return SIGRTMIN + 4; }

void capture_handler(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    int expected = static_cast<int>(syscall(SYS_gettid));
    if (g_capture.claim.compare_exchange_strong(expected, -expected)) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        g_capture.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        g_capture.count = capture_frames(g_capture.frames, kCaptureCapacity);
        sem_post(&g_capture.done);
    }
    errno = saved_errno;
}

void prepare_capture() {
    std::call_once(g_capture_ready, [] {
        prepare_stack_traces();
        sem_init(&g_capture.done, 0, 0);
        struct sigaction action {};
        action.sa_sigaction = capture_handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(dump_signal(), &action, nullptr);
    });
}

// Waits up to a second for the thread's answer. False when it never started
// answering (blocked the signal, or is stuck in the kernel).
bool wait_for_capture(int tid) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    while (sem_timedwait(&g_capture.done, &deadline) != 0) {
        if (errno == EINTR) continue;
        int expected = tid;
        if (g_capture.claim.compare_exchange_strong(expected, 0)) return false;
        // The handler claimed the slot just now: its answer is on the way.
        while (sem_wait(&g_capture.done) != 0) {
        }
        break;
    }
    g_capture.claim.store(0);
    return true;
}

void read_thread_name(int tid, char* name, size_t size) {
    name[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, name, size - 1);
    close(fd);
    if (n <= 0) return;
    name[n] = '\0';
    if (name[n - 1] == '\n') name[n - 1] = '\0';
}

// Prints up to `frames` named frames of the captured stack.
void print_stack(int frames) {
    int first = 0;
    for (int i = 0; i < g_capture.count; ++i) {
        if (reinterpret_cast<uintptr_t>(g_capture.frames[i]) == g_capture.pc) {
            first = i;
            break;
        }
    }
    // Frames without a name count but print nothing.
    for (int i = first, steps = 0; i < g_capture.count && steps < frames; ++i, ++steps) {
        const uintptr_t pc = reinterpret_cast<uintptr_t>(g_capture.frames[i]);
        if (pc == 0) break;
        FrameSymbol symbol;
        if (describe_frame(pc, i != first, true, symbol) && symbol.name != nullptr) {
            LineWriter().text("    ").text(symbol.name).text("+0x").hex(symbol.displacement).text("\n").write();
        }
    }
}

}  // namespace

void dump_thread_stacks() {
    std::lock_guard lock(g_dump_mutex);
    prepare_capture();
    std::fflush(stderr);
    LineWriter().text("\n[dump] thread stacks\n").write();

    const int self = static_cast<int>(syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == self) continue;
        g_capture.count = 0;
        g_capture.claim.store(tid);
        if (syscall(SYS_tgkill, getpid(), tid, dump_signal()) != 0) {
            g_capture.claim.store(0);
            continue;  // the thread ended meanwhile
        }
        if (!wait_for_capture(tid)) continue;
        char name[64];
        read_thread_name(tid, name, sizeof(name));
        LineWriter().text("[dump] thread ").number(static_cast<uint64_t>(tid)).text(" ").text(name).text("\n").write();
        print_stack(kDumpFrames);
    }
    if (tasks != nullptr) closedir(tasks);

    dump_ring_to_stderr();
    std::fflush(stderr);
}

void stack_dump_thread(int seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    dump_thread_stacks();
}

}  // namespace fh
