#pragma once

#include <cstdint>

namespace Vesmer {

class RDRAMView;

// Host memory that holds console memory's 32-bit words in host byte order, from console offset
// `address` (a multiple of 4) for `size` bytes: the console byte at offset A lives at host byte
// A xor 3 of the span. RDRAM itself, reached through its checked view, or a snapshot of part of it.
struct ConsoleWords {
    const uint8_t* memory = nullptr;
    uint64_t address = 0;
    uint64_t size = 0;

    // Whether every console byte of [start, start + length) lies inside.
    bool holds(uint64_t start, uint64_t length) const {
        return memory != nullptr && start >= address && start - address <= size && length <= size - (start - address);
    }
};

// The words of the view that hold console bytes [start, start + length); a span without memory
// (after the view's one-line report) when any of them lies outside.
ConsoleWords readConsoleWords(const RDRAMView& rdram, uint64_t start, uint64_t length, const char* what);

// Copies console bytes [start, start + length) of `source`, which must hold them, into `out` in
// the console's own byte order.
void loadConsoleBytes(const ConsoleWords& source, uint64_t start, uint8_t* out, uint64_t length);

// Stores `length` bytes given in the console's byte order at console offsets [start, start +
// length) of host memory that holds console words from `address` (a multiple of 4). Bytes of the
// first and last word outside the range keep their values.
void storeConsoleBytes(uint8_t* memory, uint64_t address, uint64_t start, const uint8_t* in, uint64_t length);

} // namespace Vesmer
