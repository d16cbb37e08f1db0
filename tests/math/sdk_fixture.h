// Fixture for the console-SDK tests: clean console memory holding the game-data
// words the SDK routines read (sine/cosine coefficients and reduction constants,
// the matrix builders' units, the printf engine's flag, modifier, padding and
// digit tables, the division's bit-length table and the conversion's powers of
// two), written word by word, and helpers to call routines and read results.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "kalvo/runtime.h"
#include "support/console_memory.h"
#include "support/maths_data.h"

namespace sdk_test {

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float from_bits(uint32_t v) { return std::bit_cast<float>(v); }

using fh_test::cosine_unreduced_bits;
using fh_test::sine_unreduced_bits;
using fh_test::write_sdk_data;

// Scratch memory for records and strings, away from the data and the stack.
inline constexpr uint32_t scratch = 0x80300000;
inline constexpr uint32_t slot(unsigned n) { return scratch + 0x1000 * n; }

class SdkTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override;

    // Word arguments in a0-a3 and the caller's stack from sp + 16.
    fh_test::CallResult call(kalvo_func fn, std::initializer_list<uint32_t> args = {});
    // f12 set, with optional word arguments.
    fh_test::CallResult call_f(kalvo_func fn, float f12, std::initializer_list<uint32_t> args = {});

    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    std::string string_at(uint32_t a) const;
};

}  // namespace sdk_test
