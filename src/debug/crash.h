// Crash reports and the timed stack dump. Reports are single lines on standard
// error tagged "[crash] " (or "[dump] "); standard error may already be the log file.
#pragma once

namespace fh {

// crash.cpp
// The first thing the program does, before any other thread exists: a report for
// the first fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) of any
// thread, a line when the process leaves through exit() while FH_TRACE is set,
// and, when FH_DUMP_AT names a number of seconds, one dump of every thread's
// stack after that delay.
// Frames are named from the program's own symbol table, as stored (the report
// must not allocate, so c++filt reads the names afterwards); frames without a name
// show their module and offset for addr2line. Later calls do nothing.
void install_crash_handlers();
// Writes "[fh] process exiting through exit()" (registered with atexit under FH_TRACE).
void exit_notice();

// thread_dump.cpp
// Prints every other thread of the process with its name and up to 14 named
// frames, then the debug event ring. Threads that do not answer within a second
// are skipped. Not for signal handlers.
void dump_thread_stacks();
// Sleeps, then dumps (the FH_DUMP_AT thread's body).
void stack_dump_thread(int seconds);

}  // namespace fh
