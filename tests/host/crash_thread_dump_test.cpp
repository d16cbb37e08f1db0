/*
 * Checks the dump of all thread stacks, once called directly and once started by the crash handler
 * setup through FH_DUMP_AT. Both tests run in a child, which prints a thread id after the dump;
 * the parent reads that id back and uses it to find the thread's entry. The first parks a named
 * probe thread and looks for its name, its function and the ring event that follows. The second
 * sends stderr to a file and polls it until the ring part appears.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "debug/crash.h"
#include "debug/ring.h"
#include "support/child_process.h"

namespace {

std::atomic<bool> g_probe_parked{false};
std::atomic<int> g_probe_tid{0};

// A thread with a known name waiting in a known function, as a console thread
// waits for its message.
__attribute__((noinline)) void park_probe_thread() {
    // The id is stored before the flag, so whoever sees g_probe_parked set also reads a valid id.
    g_probe_tid = static_cast<int>(gettid());
    g_probe_parked = true;
    for (;;) pause();  // the dump's signal interrupts and the wait goes on
}

TEST(ThreadDump, PrintsEveryOtherThreadByNameThenTheRing) {
    const fh_test::ChildResult child = fh_test::run_child([] {
        std::thread probe([] {
            pthread_setname_np(pthread_self(), "FhDumpProbe");
            park_probe_thread();
        });
        // The probe never returns, so a join would hang, and destroying a std::thread that is
        // still joinable would terminate the child.
        probe.detach();
        while (!g_probe_parked) std::this_thread::yield();
        fh::log_ring_event("probe event", 1, 2, 3);
        fh::dump_thread_stacks();
        // The parent's copy of g_probe_tid stays 0, so the id has to travel through the output.
        fprintf(stderr, "probe tid %d\n", g_probe_tid.load());
        _exit(0);  // the probe thread ends with the process
    });
    SCOPED_TRACE(child.output);
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);

    const size_t header = child.output.find("\n[dump] thread stacks\n");
    ASSERT_NE(header, std::string::npos);
    const size_t tid_line = child.output.rfind("probe tid ");
    ASSERT_NE(tid_line, std::string::npos);
    // The id begins after the 10 characters of "probe tid " and runs to the end of the line.
    const std::string tid = child.output.substr(tid_line + 10, child.output.find('\n', tid_line) - tid_line - 10);

    const size_t probe = child.output.find("[dump] thread " + tid + " FhDumpProbe\n", header);
    ASSERT_NE(probe, std::string::npos);
    const size_t frame = child.output.find("    ", probe);
    const size_t named = child.output.find("park_probe_thread()+0x", probe);
    const size_t ring = child.output.find("[ring] last ", probe);
    ASSERT_NE(named, std::string::npos);
    ASSERT_NE(ring, std::string::npos);
    // A missing indented line gives npos, the largest size_t, so this comparison fails in that
    // case too.
    EXPECT_LT(frame, named);
    EXPECT_LT(named, ring);
    EXPECT_NE(child.output.find("probe event: 00000001 00000002 00000003", ring), std::string::npos);
    EXPECT_EQ(fh_test::count_of(child.output, "[dump] thread stacks"), 1u);
}

// Waits (bounded) until the file holds `part`, and returns its text.
std::string wait_for_text(int fd, const char* part) {
    std::string text;
    // At 1 ms or more per try the limit is about two minutes. On a timeout the text read so far is
    // returned, and the caller's checks then decide.
    for (int tries = 0; tries < 120000 && text.find(part) == std::string::npos; ++tries) {
        usleep(1000);
        text.clear();
        char buffer[4096];
        for (off_t at = 0;;) {
            // Reads at an explicit offset because the descriptor shares its file position with the
            // redirected stderr; a plain read or a seek would move the place where the dump
            // writes.
            const ssize_t n = pread(fd, buffer, sizeof(buffer), at);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            at += n;
        }
    }
    return text;
}

TEST(ThreadDump, InstallStartsItAfterTheDelayOfFhDumpAt) {
    const fh_test::ChildResult child = fh_test::run_child([] {
        // The dump runs on its own thread; its text is collected in a file so
        // this thread can tell when it is complete.
        char path[] = "/tmp/fh-dump-XXXXXX";
        // The name is filled in within the array itself, so it must be writable and not a string
        // literal.
        const int file = mkstemp(path);
        // Keeps the original stderr, which leads to the parent, before the redirection below
        // replaces it.
        const int pipe_out = dup(STDERR_FILENO);
        if (file < 0 || pipe_out < 0) _exit(2);
        // The open descriptor keeps the file usable, and nothing is left behind when the child
        // ends.
        unlink(path);
        dup2(file, STDERR_FILENO);
        // Has to be set before the install call, which starts the dump; 0 asks for no delay.
        setenv("FH_DUMP_AT", "0", 1);
        fh::install_crash_handlers();
        const std::string text = wait_for_text(file, "[ring] last ");
        dprintf(pipe_out, "%smain tid %d\n", text.c_str(), static_cast<int>(gettid()));
        _exit(0);
    });
    SCOPED_TRACE(child.output);
    ASSERT_TRUE(WIFEXITED(child.status));
    const size_t tid_line = child.output.rfind("main tid ");
    ASSERT_NE(tid_line, std::string::npos);
    const std::string tid = child.output.substr(tid_line + 9, child.output.find('\n', tid_line) - tid_line - 9);
    const size_t header = child.output.find("\n[dump] thread stacks\n");
    ASSERT_NE(header, std::string::npos);
    // The space after the id stops 123 from matching a thread 1234. The main thread is listed here
    // because another thread makes the dump.
    const size_t main_thread = child.output.find("[dump] thread " + tid + " ", header);
    ASSERT_NE(main_thread, std::string::npos);
    EXPECT_LT(main_thread, child.output.find("[ring] last ", header));
}

}  // namespace
