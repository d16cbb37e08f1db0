// Test kit: runs a program as its own process with a chosen environment and
// collects its exit status and what it wrote to standard error and output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fh_test {

struct ProgramRun {
    bool started = false;
    bool timed_out = false;   // killed after the time limit
    bool exited = false;      // ended through exit (not a signal)
    int exit_status = -1;
    std::string output;       // standard error and standard output, interleaved
};

struct ProgramSpec {
    std::string path;
    std::vector<std::string> args;                          // without the program name
    std::vector<std::pair<std::string, std::string>> set;   // environment entries added or replaced
    std::vector<std::string> unset;                         // environment entries removed
    std::string working_folder;                             // empty: the test's own
    int timeout_seconds = 120;
    int user_id = -1;                                       // run as this user (and group); -1: as the test
};

// Runs the program to its end (or kills it after the time limit).
ProgramRun run_program(const ProgramSpec& spec);

// A program started and not yet waited for, for a test that acts on it while it
// runs (a signal). Its output is collected by finish_program.
struct RunningProgram {
    int pid = -1;        // -1: it could not be started
    int output_fd = -1;  // the read end of its standard error and output
    int timeout_seconds = 120;
};
RunningProgram start_program(const ProgramSpec& spec);
// Waits for its end (and for every process that inherited its output), or kills
// it after the spec's time limit counted from now.
ProgramRun finish_program(RunningProgram& program);

// A user id without rights for the tests to run a program as, when the tests run
// as root (whose rights would make a read-only folder writable): the "nobody"
// user when it may run `path`; -1 when the tests do not run as root or it cannot.
int unprivileged_user_for(const std::string& path);

}  // namespace fh_test
