// Test kit: run-time replacement of functions of the translated-function shape.
// A test program lists the functions it may replace with fh_test_seams (CMake);
// a test then sets a replacement for as long as a ScopedSeam lives. Calls made
// while none is set go to the real function.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace fh_test {

class ScopedSeam {
public:
    // `name` as listed in CMake, for example "kalvo::osGetMemSize_kalvo".
    ScopedSeam(const char* name, kalvo_func replacement);
    ~ScopedSeam();
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    const char* m_name;
};

// Calls the real function behind a seam (from a replacement that passes on).
void call_real(const char* name, uint8_t* rdram, kalvo_context* ctx);

// Called by the generated wrappers.
void seam_call(const char* name, kalvo_func real, uint8_t* rdram, kalvo_context* ctx);

}  // namespace fh_test
