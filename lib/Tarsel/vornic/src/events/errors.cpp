/*
 * Writes errors to standard error and to the host's display hook, and ends the process on fatal
 * ones.
 */
#include "events/errors.h"

#include <cstdio>
#include <cstdlib>

namespace vornic {

namespace {
ErrorHooks g_error_hooks;
}

void install_error_hooks(const ErrorHooks& hooks) { g_error_hooks = hooks; }

void report_error(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (g_error_hooks.display_error) g_error_hooks.display_error(message);
}

void exit_with_error(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // quick_exit does not flush C streams, so the message is pushed out first.
    std::fflush(stderr);
    std::quick_exit(status);
}

}  // namespace vornic
