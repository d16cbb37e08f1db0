// Test kit: the camera code's game-data floats (view reset, shakes, environment,
// the per-frame update's projection and frustum factors, services, layers, sky)
// with plain values, written word by word into console memory. Angles of the
// views are in radians: the half-angle factors are 0.5 and the field of view is
// in degrees.
#pragma once

#include <cstdint>
#include <numbers>

namespace fh_test::camera_data {

inline constexpr float default_far = 1000.0f;
inline constexpr float default_fov = 60.0f;
inline constexpr float manager_shake_radius = 500.0f;
inline constexpr float fade_max = 1.0f;
inline constexpr float near_distance = 10.0f;
// The main projection's x scale (the first-person one's y scale) and the drop of
// the projection scale per unit of field-of-view weight.
inline constexpr float scale_entry = 1.5f;
inline constexpr float weight_scale_drop = 0.4f;
inline constexpr float ortho_far = 100.0f;
inline constexpr float zone_limit = 50.0f;
inline constexpr float screen_half = 0.5f;
// Clear-timer restarts of the viewport approach: width, height, x, y (grow, shrink).
inline constexpr float approach_timer[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
// The zone word a view without a floor region reports.
inline constexpr uint32_t default_zone_word = 0xF00D;

// Every camera game-data word above (and the rest the camera code reads).
void write(uint8_t* rdram);

}  // namespace fh_test::camera_data
