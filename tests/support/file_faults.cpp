/*
 * Injects faults into file operations through the hook that set_file_fault_hook installs: the hook
 * sees each step and returns 0 to let it go on or an errno to make it fail. The counting and
 * step-numbered runs prepare the shared g_plan with start_plan, run the body, then remove the
 * hook. ScopedFileFailure uses the same plan and the same hook, so it can't be combined with them.
 */
#include "support/file_faults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace fh_test {

namespace {

// One plan at a time; the hook reads it on whichever thread does the file work.
struct Plan {
    std::atomic<int> steps{0};
    int fail_at = 0;  // 0: count only
    int error = 0;
    bool kill = false;
    std::atomic<bool> reached{false};
    // ScopedFileFailure's rule.
    kalvo::FileStep failing_step{};
    std::string failing_name;
};
Plan g_plan;

int planned_fault(kalvo::FileStep, const std::filesystem::path&) {
    // Counting up first numbers the steps from 1, so a fail_at of 0 matches no step.
    const int n = ++g_plan.steps;
    if (n != g_plan.fail_at) return 0;
    g_plan.reached = true;
    // SIGKILL can't be caught, so no destructor or buffer flush runs and the files stay as the
    // earlier steps left them.
    if (g_plan.kill) ::kill(getpid(), SIGKILL);
    return g_plan.error;
}

int named_failure(kalvo::FileStep step, const std::filesystem::path& path) {
    // Compares the last path component alone, so a file of that name in another directory fails
    // too.
    return step == g_plan.failing_step && path.filename() == g_plan.failing_name ? g_plan.error : 0;
}

void start_plan(int fail_at, int error, bool kill) {
    g_plan.steps = 0;
    g_plan.fail_at = fail_at;
    g_plan.error = error;
    g_plan.kill = kill;
    g_plan.reached = false;
    kalvo::set_file_fault_hook(planned_fault);
}

}  // namespace

const char* file_fault_name(FileFault fault) {
    switch (fault) {
        case FileFault::kill: return "kill";
        case FileFault::no_space: return "ENOSPC";
        case FileFault::io_error: return "EIO";
    }
    return "?";
}

int count_file_steps(const std::function<void()>& body) {
    start_plan(0, 0, false);
    body();
    kalvo::set_file_fault_hook(nullptr);
    return g_plan.steps;
}

bool run_with_file_fault(FileFault fault, int step, const std::function<void()>& body) {
    if (fault != FileFault::kill) {
        start_plan(step, fault == FileFault::no_space ? ENOSPC : EIO, false);
        body();
        kalvo::set_file_fault_hook(nullptr);
        return g_plan.reached;
    }
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        start_plan(step, 0, true);
        body();
        // Getting here means the step was not reached; _exit ends the child without running the
        // exit handlers inherited from the parent.
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child's `reached` is set in its own copy of memory, so the parent judges by the way the
    // child died.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

ScopedFileFailure::ScopedFileFailure(kalvo::FileStep step, std::string file_name, int error) {
    g_plan.failing_step = step;
    g_plan.failing_name = std::move(file_name);
    g_plan.error = error;
    kalvo::set_file_fault_hook(named_failure);
}

ScopedFileFailure::~ScopedFileFailure() { kalvo::set_file_fault_hook(nullptr); }

}  // namespace fh_test
