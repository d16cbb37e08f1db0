// Host test kit: the program's start-up from the game's registration to the end
// of the runtime, in a child process of a death test. The program itself cannot
// get this far in a test (no test has the game's ROM), so the steps run here with
// a registration whose expected ROM is a synthetic image and whose entry is the
// test's; the shipped program's ROM check is not touched.
#pragma once

#include "kalvo/launch.h"
#include "kalvo/runtime.h"

namespace fh_test {

// Runs the start-up steps and the runtime with `entry` as the game's entry, then
// leaves with exit(0) as main's return would, after writing "[test] runtime
// returned: exit flag F, window "TITLE" WxH resizable R" on standard error.
// `adjust` may change the runtime configuration first. Only for the child of a
// death test: it changes process-wide state and never returns.
[[noreturn]] void run_until_quit(kalvo_func entry, void (*adjust)(kalvo::RuntimeConfiguration&) = nullptr);

// An entry's last step: asks the window loop to quit, as closing the window does.
void push_quit_event();

}  // namespace fh_test
