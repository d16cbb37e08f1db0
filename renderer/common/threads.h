#pragma once

#include <string>
#include <string_view>

namespace Vesmer {

enum class ThreadPriority : int {
    Idle = 0,
    Lowest = 1,
    BelowNormal = 2,
    Normal = 3,
    AboveNormal = 4,
    Highest = 5,
};

// The name as the system keeps it: at most 15 bytes, cut before a UTF-8
// sequence that would not fit whole.
std::string platformThreadName(std::string_view utf8Name);

// Names the calling thread for debuggers and tools. Every renderer thread calls
// it first thing ("Vesmer Present", "Vesmer Workload", ...).
void setCurrentThreadName(std::string_view utf8Name);

// The nice value that stands for a priority; levels above Highest mean Normal.
int niceValueOf(ThreadPriority priority);

// Ranks the calling thread. Raising a thread above the default can need
// privileges; a refusal leaves the priority as it was and returns false.
bool setCurrentThreadPriority(ThreadPriority priority);

} // namespace Vesmer
