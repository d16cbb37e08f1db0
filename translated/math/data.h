// Words of the game's data that the maths routines share with the rest of the
// game (the constants each routine reads alone are named in its own file).
#pragma once

#include <cstdint>

namespace game::math_data {

// The length of the current frame, written by the kernel once per frame.
inline constexpr uint32_t frame_time_factor = 0x800AB698;
// State words of the main and the second random stream.
inline constexpr uint32_t rand_state = 0x800D33BC;
inline constexpr uint32_t rand_state_alt = 0x800D33C0;
// The arccosine table: 1024 floats, entry i sampled at i / scale.
inline constexpr uint32_t acos_table = 0x800AB8E8;
inline constexpr uint32_t acos_table_entries = 1024;
// Sine of the last half angle quat_from_direction turned by (other routines
// write the same word).
inline constexpr uint32_t direction_half_sine = 0x800D33C4;

}  // namespace game::math_data
