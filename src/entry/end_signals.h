// How the program ends when it is asked to from outside: SIGTERM (a service
// manager, `timeout`, a desktop's "end process"), SIGINT (Ctrl+C) and SIGHUP (its
// terminal went away). While the game runs, such a signal quits it as closing the
// window does. While the program waits on a message box, or winds down after a
// quit, and at a second signal, it ends at once with the status that wait would
// have led to: a box nobody answers, or a shutdown that hangs, must not keep it
// alive.
#pragma once

namespace fh {

// end_signals.cpp
// Installs the handlers and keeps SDL from installing its own (which would turn
// SIGINT and SIGTERM into a quit event that nobody reads while a box is up). Call
// before SDL starts; later calls do nothing.
void install_end_signal_handlers();
// True once a signal asked the program to end. The window loop quits the game on it.
bool end_requested();

// A box that ends the program with `status` once it is answered (a fatal
// error's), shown by this thread: from now on a signal ends the program at once
// with that status, and the box with it. False when a signal asked for the end
// already, so the box is better left unshown.
bool enter_final_wait(int status);
// A box after which the program goes on (an error or warning), shown by this
// thread: while it is up a signal ends the program, and the box, at once with
// status 0, as quitting would. False (and nothing to leave) when a signal asked
// for the end already.
bool enter_box_wait();
void leave_box_wait();

}  // namespace fh
