// Test kit: one player's level, laid out at world start-up in a block of the
// game's heap, for runs on the real kernel (and for a benchmark of its frames).
// Three strips along x over z -60..20: the plain floor at height 0, a step one
// unit up, and past x = 40 a deadly floor at the step's height. The floor's
// south edge, z = -60, has no neighbour: a wall the characters' moves stop at.
// One player in a match of one on port 0 with the bound control scheme: the
// pool is built, the character spawned from a spawn record and the level
// started, which puts it at the level's one start point facing the wall.
// The state table's rows of standing, walking, the jump's lift, the fall and
// death name the real hooks; the pad's A is bound to the jump and Z to the
// fire, and standing leaves the weapon ready. A run that arms the player lays
// out its weapons through the build's hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <numbers>

#include "kalvo/runtime.h"

namespace fh_test {
class LevelBuilder;
}

namespace fh_test::player_level {

// The strips, west to east: x from x0 to x1 at height y on surface `surface`.
struct Strip {
    float x0, x1, y;
    uint32_t surface;
};
inline constexpr std::array<Strip, 3> strips{{{-20.0f, 34.0f, 0.0f, 0}, {34.0f, 40.0f, 1.0f, 0}, {40.0f, 60.0f, 1.0f, 1}}};
inline constexpr float south = -60.0f, north = 20.0f;
inline constexpr float wall_z = south;
inline constexpr uint32_t deadly_surface = 1, deadly_flags = 0x4000;

// The start point (the match variant's only one) and the spawn record's place.
inline constexpr float start[3] = {30.0f, 0.0f, -50.0f};
// The game's yaw faces (-sin yaw, -cos yaw): yaw 0 faces -z, toward the wall.
inline constexpr float start_yaw = 0.0f;
// The walk's angle: the ground move's displacement (sin, cos of the heading
// plus it) goes the way a body faces.
inline constexpr float walk_angle = static_cast<float>(std::numbers::pi);
// The perspective views' near distance: the first-person model a few units
// before the eye and the wall ten units from the start point stand beyond it.
inline constexpr float near_distance = 0.25f;
inline constexpr float spawn_at[3] = {0.0f, 0.0f, -20.0f};

// The air's colour over both surfaces: the views clear to it.
inline constexpr std::array<uint8_t, 3> sky_colour{64, 128, 248};
// The views' field of view (degrees, across the screen's width) over both surfaces.
inline constexpr float view_fov = 60.0f;

// The character states the rows name.
inline constexpr int st_stand = 2, st_walk = 3, st_jump = 4, st_air = 5, st_dead = 16;

// Movement: the on-foot record (acceleration, limit, deceleration along the
// heading), the controls' scales, gravity, the jump and the climb bound.
inline constexpr float accel = 0.125f, limit = 0.5f, decel = 0.0625f;
inline constexpr float turn_scale = 1.0f / 640.0f, forward_scale = 1.0f / 80.0f, stick_full = 80.0f;
inline constexpr float gravity = -0.25f, friction = 1.0f;
inline constexpr float class_jump = 1.0f, lift_factor = 0.5f, lift_time = 3.0f;
inline constexpr float climb = 0.5f;
inline constexpr float radius = 0.5f, height = 2.0f;

// The pad: A is the jump's action bit, Z the fire's.
inline constexpr uint16_t button_a = 0x8000, button_z = 0x2000;
inline constexpr uint32_t jump_bit = 0x10, fire_bit = 0x2000;
// The weapon's state standing leaves it in: ready to fire.
inline constexpr uint16_t weapon_ready = 2;

// The HUD's health block in a match of one: the layout's place plus the split
// offset of player 0 alone (20 across, 0 down), from the view's bottom.
inline constexpr float health_x = 20.0f, health_y = -40.0f;
inline constexpr int32_t split_health_x = 20;
// The screen (the boot cartridge's), which the one view covers.
inline constexpr int32_t screen_width = 320, screen_height = 240;

// What the run needs to find again.
struct Level {
    uint32_t character = 0;  // the player's record
    uint32_t tri0 = 0;       // the first stored floor triangle
};

// A run's own additions to the level: `before_spawn` once the pool is built
// (the character's record known), `after_start` once the level has started.
struct Hooks {
    std::function<void(LevelBuilder& level, uint32_t character)> before_spawn;
    std::function<void(LevelBuilder& level, uint32_t character)> after_start;
};

// Everything at world start-up (the world_init fake's action): the game data
// the characters read, the level, the pool, the spawn and the level's start.
Level build(uint8_t* rdram, kalvo_context* ctx, const Hooks& hooks = {});

// The stored index of the floor triangle under (x, z), -1 off the floor.
int tri_under(double x, double z);
// The floor's height under x.
double floor_at(double x);

}  // namespace fh_test::player_level
