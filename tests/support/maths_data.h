// Test kit: the game-data words the console-SDK routines and the game's maths
// read (sine and cosine coefficients and reduction constants, the matrix builders'
// units, the printf engine's tables, the division's bit lengths, and the game
// maths' units, wraps, arccosine table and random-number scales), with plain
// values, written word by word into console memory.
#pragma once

#include <cstdint>

namespace fh_test {

// What write_sdk_data stores where the SDK's sine and cosine read their result
// for arguments they cannot reduce (|x| >= 2^28, infinities, NaN): a quiet NaN
// with a payload, so a test can tell it from a computed NaN.
inline constexpr uint32_t sine_unreduced_bits = 0x7FBFFF01;
inline constexpr uint32_t cosine_unreduced_bits = 0x7FBFFF02;

// Every game-data word the SDK routines read.
void write_sdk_data(uint8_t* rdram);
// Every game-data word the game's maths routines read: units of 1, a turn of
// 2 pi, the arccosine table, and the SDK's sine and cosine data (an unreduced
// argument gives 0). Frame time is not written.
void write_game_maths_data(uint8_t* rdram);
// The arccosine table sampled at i / 1023, with its scales and mirrors.
void write_acos_table(uint8_t* rdram);

}  // namespace fh_test
