// The one way a start-up failure ends the program.
#pragma once

#include <string>

namespace fh {

// Exit statuses of fatal start-up failures.
inline constexpr int exit_setup_failure = 1;
inline constexpr int exit_rom_failure = 3;

// Shows the message (an error box and a standard-error line; only the line when
// a launcher started the program, KALVOLAUNCHER set, or a signal already asked
// for the end) and leaves through exit(), so at-exit handlers run. A signal
// while the box is up ends the program with the same status.
[[noreturn]] void fatal_error_exit(const std::string& message, int status);

}  // namespace fh
