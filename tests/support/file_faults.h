// Test kit: fault injection for the safe-file helper (kalvo/safe_file.h). Every
// file operation of a safe read or write is one numbered step; a plan makes
// step N fail with an errno, or kills the process just before it.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "kalvo/safe_file.h"

namespace fh_test {

enum class FileFault { kill, no_space, io_error };
const char* file_fault_name(FileFault fault);

// How many safe-file steps `body` takes, run here with no fault.
int count_file_steps(const std::function<void()>& body);

// Runs `body` with its step `step` (counted from 1) faulted. `no_space` and
// `io_error` run it here, that step failing with ENOSPC or EIO; `kill` runs it
// in a forked child that is killed by SIGKILL just before the step. True when
// the body reached the step. Only for callers with no other thread busy with
// files or locks the child would need.
bool run_with_file_fault(FileFault fault, int step, const std::function<void()>& body);

// While it lives, every operation `step` on a file whose name is `file_name`
// fails with `error` (another way to make a file unreadable when the tests run
// with rights that read any file).
class ScopedFileFailure {
public:
    ScopedFileFailure(kalvo::FileStep step, std::string file_name, int error);
    ~ScopedFileFailure();
    ScopedFileFailure(const ScopedFileFailure&) = delete;
    ScopedFileFailure& operator=(const ScopedFileFailure&) = delete;
};

}  // namespace fh_test
