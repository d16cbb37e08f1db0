#include "debug/crash.h"

#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "debug/stack_trace.h"
#include "host_state.h"
#include "platform/host_thread.h"

namespace fh {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 40;
// A report that hangs (a lock held by the crashed code) must not keep a dead
// process alive: the alarm's default action ends it.
constexpr unsigned kReportSeconds = 10;

std::atomic<int> g_crash_guard{0};   // tid of the thread reporting, 0 before
std::once_flag g_installed;

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

void restore_default(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void print_fault_address(int sig, const siginfo_t* info, const ucontext_t* uc) {
    if (sig != SIGSEGV && sig != SIGBUS) return;
    // Bit 1 of the page-fault error code marks a write.
    const bool write = uc != nullptr && (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    LineWriter().text("[crash] ").text(write ? "write to" : "read of").text(" address ").pointer(info->si_addr).text("\n").write();
    if (uint8_t* base = console_memory_base.load(std::memory_order_relaxed)) {
        const uint64_t offset = reinterpret_cast<uintptr_t>(info->si_addr) - reinterpret_cast<uintptr_t>(base);
        LineWriter().text("[crash] rdram offset 0x").hex(offset).text("\n").write();
    }
}

void print_frames(uintptr_t fault_pc) {
    void* frames[kMaxFrames + 8];
    const int count = capture_frames(frames, kMaxFrames + 8);
    // The first frames are this handler and the kernel's signal return; the
    // report starts at the interrupted instruction when the unwinder found it.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == fault_pc) {
            first = i;
            break;
        }
    }
    for (int i = first, index = 0; i < count && index < kMaxFrames; ++i, ++index) {
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[i]);
        if (pc == 0) break;
        FrameSymbol symbol;
        const bool known = describe_frame(pc, i != first, false, symbol);
        LineWriter line;
        line.text("[crash] #").number(static_cast<uint64_t>(index), 2).text(" ");
        if (symbol.name != nullptr) {
            line.text(symbol.name).text("+0x").hex(symbol.displacement);
        } else {
            line.pointer(frames[i]);
            if (known) line.text(" (").text(symbol.module).text("+0x").hex(symbol.module_offset).text(")");
        }
        line.text("\n").write();
    }
}

// Reports the first fatal signal of any thread, once; the process then ends
// with that signal.
void crash_filter(int sig, siginfo_t* info, void* context) {
    const int tid = static_cast<int>(syscall(SYS_gettid));
    int expected = 0;
    if (!g_crash_guard.compare_exchange_strong(expected, tid)) {
        if (expected == tid) {
            // A fault inside the report itself: end without a second report.
            restore_default(sig);
            raise(sig);
            return;
        }
        // Another thread is writing the report and will end the process.
        for (;;) {
            timespec wait{1, 0};
            nanosleep(&wait, nullptr);
        }
    }
    restore_default(SIGALRM);
    alarm(kReportSeconds);

    const auto* uc = static_cast<const ucontext_t*>(context);
    const uintptr_t pc = uc != nullptr ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
    LineWriter()
        .text("\n[crash] signal ")
        .number(static_cast<uint64_t>(sig))
        .text(" (")
        .text(signal_name(sig))
        .text(") at ")
        .pointer(reinterpret_cast<void*>(pc))
        .text(" (exe base ")
        .pointer(program_base())
        .text(")\n")
        .write();
    print_fault_address(sig, info, uc);
    print_frames(pc);

    // End with the signal itself: a fault repeats when the instruction runs again,
    // a signal sent by kill() or raise() is sent again.
    restore_default(sig);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void exit_notice() {
    LineWriter().text("[fh] process exiting through exit()\n").write();
}

void install_crash_handlers() {
    std::call_once(g_installed, [] {
        prepare_stack_traces();
        // The main thread's own; every runtime thread takes one as it starts.
        vornic::install_signal_stack();

        struct sigaction action {};
        action.sa_sigaction = crash_filter;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // While one report runs, the other crash signals wait on this thread.
        sigemptyset(&action.sa_mask);
        for (int sig : kCrashSignals) sigaddset(&action.sa_mask, sig);
        for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);

        // A debugging aid (which exit ended a run); players never see it.
        if (std::getenv("FH_TRACE") != nullptr) std::atexit(exit_notice);

        if (const char* dump_at = std::getenv("FH_DUMP_AT")) {
            std::thread(stack_dump_thread, std::atoi(dump_at)).detach();
        }
    });
}

}  // namespace fh
