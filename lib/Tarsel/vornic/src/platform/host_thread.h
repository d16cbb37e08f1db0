// Host thread names and levels. Every host thread of the emulation layer names
// itself and declares a level from 0 to 4; the level is only range-checked.
#pragma once

#include <string>

namespace vornic {

// Names the calling thread for the platform (cut to the platform's 15 bytes).
void set_host_thread_name(const std::string& name);
// A level above 4 raises "Invalid thread priority!", which ends the process.
void check_host_thread_level(int level);

}  // namespace vornic
