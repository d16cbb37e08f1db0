// The error report and the fatal exit of the runtime. Both may be called from
// any thread and keep no state beyond the host's display hook.
#pragma once

#include <string>

namespace vornic {

struct ErrorHooks {
    // Shows a message to the user (the host opens a message box); may be null.
    void (*display_error)(const std::string& message) = nullptr;
};

// Stored once before any emulation thread starts; read without locks afterwards.
void install_error_hooks(const ErrorHooks& hooks);

// Writes the message and a newline to standard error, then hands it to the
// host's display hook when one is installed. The caller decides what follows.
void report_error(const std::string& message);

// Names the source place and ends the process at once with the status: no
// static destructors, no joins.
[[noreturn]] void exit_with_error(const char* file, int line, const char* function, int status);

}  // namespace vornic
