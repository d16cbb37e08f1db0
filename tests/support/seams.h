// Test kit: run-time replacement of functions of the translated-function shape.
// A test program lists the functions it may replace with fh_test_seams (CMake);
// a test then sets a replacement for as long as a ScopedSeam lives. Calls made
// while none is set go to the real function. Only calls from another object file
// (and through the function tables, which are other object files) pass a seam:
// a call between two functions of one source file stays direct.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kalvo/runtime.h"

namespace fh_test {

using SeamReplacement = std::function<void(uint8_t* rdram, kalvo_context* ctx)>;

class ScopedSeam {
public:
    // `name` as listed in CMake, for example "kalvo::osGetMemSize_kalvo". A name
    // the program does not list, or one replaced already, fails the test.
    ScopedSeam(const char* name, SeamReplacement replacement);
    ~ScopedSeam();
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    std::string m_name;
};

// Whether this program lists `name` as a seam.
bool seam_listed(const char* name);

// Calls the real function behind a seam (from a replacement that passes on).
void call_real(const char* name, uint8_t* rdram, kalvo_context* ctx);

// Used by the generated wrappers: records the listed names at start-up, and
// sends each call to the replacement or to the real function.
bool list_seam(const char* name, kalvo_func real);
void seam_call(const char* name, kalvo_func real, uint8_t* rdram, kalvo_context* ctx);

}  // namespace fh_test
