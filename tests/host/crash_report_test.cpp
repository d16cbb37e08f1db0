/*
 * Runs code that crashes on purpose in child processes and checks the report that the installed
 * handlers print. A child installs the handlers and then faults; the parent reads both the wait
 * status and the captured text, since a report must not hide the signal that ended the process.
 * Positions found in the text serve as starting points for later searches and are compared, so the
 * order of the report's parts is tested too. The volatile globals feed the crash functions and
 * take their results, and a child changes only its own copy of them. The last test covers the note
 * printed on a normal exit.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "debug/crash.h"
#include "debug/ring.h"
#include "host_state.h"
#include "support/child_process.h"
#include "support/console_memory.h"
#include "support/console_threads.h"

namespace crash_report_test {

using fh_test::count_of;
using fh_test::run_child;

// The faults are real machine faults: the sanitizers' own checks for null
// pointers and division by zero are kept out of these functions, and the pointer
// comes from a volatile so the compiler cannot turn the access into a trap.
int* volatile g_null_pointer = nullptr;
// Serves both as the zero divisor and as the place where loaded values are stored. Being volatile,
// it can be neither folded into a constant nor dropped as an unused result.
volatile int g_zero = 0;
// Set by the child just before it calls crash_in_console_memory(), because the address is known
// only after its mmap.
uint8_t* volatile g_fault_address = nullptr;

// Kept out of line, like the other crash functions, so that it has a frame of its own for the
// report to name.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crash_by_null_read() {
    const int value = *g_null_pointer;
    // The volatile store uses the loaded value; without it the compiler could remove the faulting
    // read.
    g_zero = value;
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crash_by_null_write() {
    *g_null_pointer = 1;
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crash_in_console_memory() {
    g_zero = *g_fault_address;
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crash_by_division() {
    g_zero = 7 / g_zero;
}

__attribute__((noinline)) void crash_by_abort() { std::abort(); }

struct CrashRow {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes from globals.
    void (*body)();
    int signal;
    const char* header;      // the first report line, up to the address
    const char* access_line; // null when the signal has no faulting address
    const char* frame;       // a function the frames must name
};

const CrashRow kCrashRows[] = {
    {"null read", [] { fh::install_crash_handlers(); crash_by_null_read(); }, SIGSEGV,
     "\n[crash] signal 11 (SIGSEGV) at 0x", "[crash] read of address 0x0\n", "crash_by_null_read"},
    {"null write", [] { fh::install_crash_handlers(); crash_by_null_write(); }, SIGSEGV,
     "\n[crash] signal 11 (SIGSEGV) at 0x", "[crash] write to address 0x0\n", "crash_by_null_write"},
    {"integer division by zero", [] { fh::install_crash_handlers(); crash_by_division(); }, SIGFPE,
     "\n[crash] signal 8 (SIGFPE) at 0x", nullptr, "crash_by_division"},
    {"abort", [] { fh::install_crash_handlers(); crash_by_abort(); }, SIGABRT,
     "\n[crash] signal 6 (SIGABRT) at 0x", nullptr, "crash_by_abort"},
};

TEST(CrashReport, NamesTheSignalTheAccessAndTheFrames) {
    // A row ends its process, so each one gets a fresh child.
    for (const CrashRow& row : kCrashRows) {
        SCOPED_TRACE(row.name);
        const fh_test::ChildResult child = run_child(row.body);
        SCOPED_TRACE(child.output);
        // The child must die by the signal itself. A handler that printed its report and then
        // called exit would fail here.
        ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
        EXPECT_EQ(WTERMSIG(child.status), row.signal);

        // Later searches start from this position, so text printed before the report cannot
        // satisfy them.
        const size_t header = child.output.find(row.header);
        ASSERT_NE(header, std::string::npos);
        EXPECT_NE(child.output.find("(exe base 0x", header), std::string::npos);
        size_t frames = child.output.find("[crash] #00 ", header);
        ASSERT_NE(frames, std::string::npos);
        if (row.access_line) {
            const size_t access = child.output.find(row.access_line, header);
            ASSERT_NE(access, std::string::npos);
            // The access line has to come before the first frame.
            EXPECT_LT(access, frames);
        }
        // The crashing function is named by a resolved frame ("name+0xOFFSET").
        const size_t named = child.output.find(row.frame, frames);
        ASSERT_NE(named, std::string::npos);
        // Steps back to the start of the line holding the name and compares its first 8
        // characters, the length of "[crash] ". This shows that the name stands in a report line
        // and not in some other output.
        EXPECT_EQ(child.output.compare(child.output.find_last_of('\n', named) + 1, 8, "[crash] "), 0);
        EXPECT_NE(child.output.find("+0x", named), std::string::npos);
        EXPECT_EQ(count_of(child.output, "[crash] signal"), 1u);
        EXPECT_EQ(child.output.find("rdram offset"), std::string::npos) << "no console memory in this process";
        EXPECT_EQ(child.output.find("AddressSanitizer"), std::string::npos) << "the sanitizer took the fault";
    }
}

TEST(CrashReport, GivesTheConsoleMemoryOffsetOfABadAccess) {
    const fh_test::ChildResult child = run_child([] {
        // A reserved, inaccessible range stands in for the console memory window.
        void* window = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Leaving with status 2 is not a death by signal, so a failed mapping fails the parent's
        // WIFSIGNALED check instead of passing unnoticed.
        if (window == MAP_FAILED) _exit(2);
        fh::console_memory_base = static_cast<uint8_t*>(window);
        // The expected offset is the fault address minus the base: (window + 0x1234) - window =
        // 0x1234.
        g_fault_address = static_cast<uint8_t*>(window) + 0x1234;
        fh::install_crash_handlers();
        crash_in_console_memory();
    });
    SCOPED_TRACE(child.output);
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    const size_t access = child.output.find("[crash] read of address 0x");
    const size_t offset = child.output.find("[crash] rdram offset 0x1234\n");
    ASSERT_NE(access, std::string::npos);
    ASSERT_NE(offset, std::string::npos);
    EXPECT_LT(access, offset);
    EXPECT_NE(child.output.find("crash_in_console_memory", offset), std::string::npos);
}

TEST(CrashReport, SimultaneousCrashesGiveOneReport) {
    const fh_test::ChildResult child = run_child([] {
        fh::install_crash_handlers();
        // Static storage lets the lambda use the counter without a capture.
        static std::atomic<int> ready{0};
        auto crash_when_all_ready = [] {
            ready.fetch_add(1);
            // Spinning instead of sleeping releases the threads nearly together, so that their
            // faults overlap. The count is 4 because the calling thread joins the three started
            // below.
            while (ready.load() < 4) {
            }
            crash_by_null_read();
        };
        std::thread a(crash_when_all_ready), b(crash_when_all_ready), c(crash_when_all_ready);
        crash_when_all_ready();
        a.join();
        b.join();
        c.join();
    });
    SCOPED_TRACE(child.output);
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    // Four threads fault, yet only one header and one first frame may appear: neither a second
    // report nor a repeated frame list is accepted.
    EXPECT_EQ(count_of(child.output, "[crash] signal"), 1u);
    EXPECT_EQ(count_of(child.output, "[crash] #00 "), 1u);
}

// Never true: keeps the compiler from calling the recursion endless.
volatile int g_stop_depth = -1;

// Every call needs at least the 512 bytes of its array, so a 1 MiB stack, for example, is
// exhausted within 2048 calls. Reading the volatile array after the inner call returns keeps that
// call from becoming a tail call, which would reuse one frame and never overflow.
__attribute__((noinline)) int recurse_without_bound(int depth) {
    volatile char frame[512];
    frame[depth % 512] = static_cast<char>(depth);
    if (depth == g_stop_depth) return 0;
    return recurse_without_bound(depth + 1) + frame[(depth * 7) % 512];
}

// A console thread whose stack overflows: its report needs a signal stack of its
// own, since the kernel cannot push the handler's frame on the full stack.
[[noreturn]] void overflow_a_console_thread() {
    fh::install_crash_handlers();
    uint8_t* rdram = fh_test::console_memory();
    fh_test::ThreadScenario scenario(rdram);
    scenario.create_thread(0, 1, 10, [](uint8_t*, kalvo_context*) { g_zero = recurse_without_bound(0); });
    scenario.run({0});
    // Reached only if the overflow did not end the process; status 0 then fails the expected death
    // by SIGSEGV.
    std::exit(0);
}

TEST(CrashReport, StackOverflowOnAConsoleThreadIsReported) {
    // The threadsafe style starts the test program anew for the death test instead of continuing
    // from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(overflow_a_console_thread(), ::testing::KilledBySignal(SIGSEGV),
                "\n\\[crash\\] signal 11 \\(SIGSEGV\\) at 0x(.|\n)*\\[crash\\] #00 (.|\n)*recurse_without_bound");
}

// A debugging aid: only with the trace switch set.
TEST(CrashReport, ExitThroughExitIsNotedUnderTheTraceSwitch) {
    fh_test::ChildResult child = run_child([] {
        // Set before the handlers are installed, and only in the child, so the switch does not
        // leak into other tests.
        setenv("FH_TRACE", "1", 1);
        fh::install_crash_handlers();
        fh::install_crash_handlers();  // a second call adds nothing
        std::exit(5);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 5);
    // The whole output is compared, so a second note caused by the repeated install would fail.
    EXPECT_EQ(child.output, "[fh] process exiting through exit()\n");

    child = run_child([] {
        // Clears a value inherited from the environment of the test run, which would otherwise
        // bring the note back.
        unsetenv("FH_TRACE");
        fh::install_crash_handlers();
        std::exit(5);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 5);
    EXPECT_EQ(child.output, "");
}

}  // namespace
