// Host thread names, levels and signal stacks. Every host thread of the emulation
// layer names itself, declares a level from 0 to 4 (only range-checked) and takes
// its own signal stack.
#pragma once

#include <string>

namespace vornic {

// Names the calling thread for the platform (cut to the platform's 15 bytes).
void set_host_thread_name(const std::string& name);
// A level above 4 raises "Invalid thread priority!", which ends the process.
void check_host_thread_level(int level);
// Gives the calling thread its own alternate signal stack until it ends, so the
// crash report still runs when the thread's own stack overflowed. The stack that
// was in place before (a sanitizer's, say) comes back when the thread ends. A
// second call on the same thread does nothing; failures are silent (the thread
// runs as before).
void install_signal_stack();

}  // namespace vornic
