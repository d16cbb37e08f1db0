// Helpers the actor AI's files share (goals.cpp, targets.cpp, look.cpp): the
// signed turn toward a point, angle wrapping, goal filling and the checked
// distance-in-range test. Plain functions, outside the function table.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"
#include "world/collision/collision.h"

namespace game::ai {

using collision::Vec3;

// The signed turn from record a's facing toward p in plan, its cosine clamped to
// the two game-data floats at these addresses (either order); 0 when p lies
// straight above or below.
float yaw_delta(uint8_t* rdram, kalvo_context* ctx, uint32_t a, Vec3 p, uint32_t k_bound_a, uint32_t k_bound_b);
// The angle wrapped by the game's wrap (through a word of the console stack).
float wrap_angle(uint8_t* rdram, kalvo_context* ctx, float angle);
// One goal of a goal_record: kind, actor, yaw delta, point, and the offsets and
// lengths from `from` (whole and in plan).
void fill_goal(uint8_t* rdram, uint32_t g, int32_t kind, uint32_t actor, float delta, Vec3 point, Vec3 from);
// True when the distance, truncated to an unsigned word, is at most range. A NaN
// or a distance no unsigned word holds is never in range.
bool within(float distance, uint32_t range);
// Where an actor a stands to cover behind g away from t (0: at g's own spot): g's
// position pushed out by both radii and the margin (a game-data float at that
// address), moved as g would move there, into the point and region words.
void cover_point(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t g, uint32_t t, uint32_t margin,
                 uint32_t point_out, uint32_t region_out);
// The class id of a record's class record, -1 without one.
int32_t class_id(uint8_t* rdram, uint32_t record);
// Frees the behaviour's stored route (its heap block, only when there is one)
// and clears its word.
void free_route(uint8_t* rdram, kalvo_context* ctx, uint32_t b);

}  // namespace game::ai
