// Test kit: runs a piece of code in a forked child, the way a crashing or exiting
// program would run, with its standard error captured.
#pragma once

#include <string>

namespace fh_test {

struct ChildResult {
    int status = 0;       // as waitpid reports it
    std::string output;   // everything the child wrote to standard error
};

// Forks, runs `body` in the child (which then leaves with _exit(0)), and waits
// for it. Only for single-threaded callers: the child has only the forking thread.
ChildResult run_child(void (*body)());

// Everything readable from `fd` until its end (or a read error).
std::string read_all(int fd);

// How often `part` occurs in `text`.
size_t count_of(const std::string& text, const std::string& part);

}  // namespace fh_test
