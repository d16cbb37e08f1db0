// Stack frames as text, for the crash report and the thread dump. Everything here
// that runs after `prepare_stack_traces` avoids the heap and stdio, so a signal
// handler may use it: lines are built in a fixed buffer and go out with one
// write(2), and the program's own symbol table is mapped ahead of time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fh {

// One diagnostic line, built without allocation and written to standard error in
// one piece so lines of different threads do not interleave.
class LineWriter {
public:
    LineWriter& text(const char* s);
    LineWriter& hex(uint64_t value, int min_digits = 1);  // upper-case digits, no prefix
    LineWriter& pointer(const void* p);                   // "0x" and lower-case digits, like %p
    LineWriter& number(uint64_t value, int min_digits = 1);
    // Writes the line (and resets the buffer).
    void write();

private:
    char m_buffer[768];
    size_t m_length = 0;
};

// Maps the program's symbol table and loads the unwinder. Call once before any
// report; later calls do nothing.
void prepare_stack_traces();

// Base address of the program's own executable in memory.
const void* program_base();

struct FrameSymbol {
    const char* name = nullptr;   // as stored, or demangled when asked and possible
    uint64_t displacement = 0;    // address minus the symbol's start
    const char* module = nullptr; // file of the module holding the address
    uint64_t module_offset = 0;   // address minus the module's base
};

// Names the function holding `address`. `return_address` means the address
// follows a call, so the call itself is looked up. The name stays valid until the
// next call. False when no module holds the address.
// Demangling allocates, so a signal handler passes `demangle` false (the crashed
// code may hold the heap's lock) and prints the names as stored.
bool describe_frame(uintptr_t address, bool return_address, bool demangle, FrameSymbol& out);

// Collects up to `capacity` return addresses of the calling thread (the first is
// inside this function's caller chain) and returns how many it found.
int capture_frames(void** frames, int capacity);

}  // namespace fh
