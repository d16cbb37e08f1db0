// Path followers: the small record in an actor's behaviour record that walks
// one of the level's paths (world record +0x6C): which path, the point the actor
// heads for, and whether it runs forward or backward. The actor spawn places a
// follower on its nearest point; the movement and behaviour steps advance it
// when the actor has arrived and read the point it heads for.
#include "actors/actor_record.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
namespace bh = behaviour;

// path_follower fields, from the follower's own address.
constexpr uint32_t f_state = 0, f_path = 1, f_index = 2;
// path_header (sub-block 0 of a path's entry).
constexpr uint32_t h_mode = 0, h_count = 2;
constexpr int16_t mode_back_and_forth = 0, mode_loop = 1;
constexpr int8_t state_forward = 1, state_placed = 2, state_backward = 3, state_backward_b = 4, state_held = 5;
// The form of movement mode 0 whose actors stop at the start of a back-and-forth path.
constexpr uint8_t form_stops_at_start = 12;
constexpr uint32_t stopped_at_start = 0x20;  // behaviour flags word (+0x188)
constexpr uint32_t record_header = 8;        // a point array's stride and count words

// Whether the level has this path: a level without a path block, or a path id
// past its entries, has none, and nothing of it is read.
bool has_path(uint8_t* rdram, uint32_t id) {
    const uint32_t block = read_u32(rdram, world::record + world::wr::paths);
    return block != 0 && id < read_u32(rdram, block);
}
}  // namespace

// path_waypoint_advance 0x002830A8  a0=follower a1=the actor that owns it
// Steps to the next point by the path's mode: back and forth turns at either end
// without repeating the end point, a loop wraps, one way stops past its end.
void path_waypoint_advance(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = arg(ctx, 0), a = arg(ctx, 1);
    const int8_t state = read_s8(rdram, f + f_state);
    if (state <= 0 || state >= state_held || !has_path(rdram, read_u8(rdram, f + f_path))) return;
    const uint32_t header = call(world_block6c_first, rdram, ctx, {world::record, read_u8(rdram, f + f_path)});
    const int16_t mode = read_s16(rdram, header + h_mode), count = read_s16(rdram, header + h_count);
    int32_t index = read_s16(rdram, f + f_index);
    if (state < state_backward) {
        write_u8(rdram, f + f_state, state_forward);
        ++index;
        if (index == count) {
            if (mode == mode_back_and_forth) {
                index = count - 2;
                write_u8(rdram, f + f_state, state_backward);
            } else if (mode == mode_loop) {
                index = 0;
            }
        }
    } else {
        write_u8(rdram, f + f_state, state_backward);
        --index;
        if (index < 0) {
            if (mode == mode_loop) {
                index = count - 1;
            } else if (mode == mode_back_and_forth) {
                const uint32_t b = a + actor::behaviour;
                if (read_u8(rdram, b + bh::mode) == form_stops_at_start) {
                    write_u8(rdram, f + f_state, 0);
                    write_u32(rdram, b + bh::second_flags, read_u32(rdram, b + bh::second_flags) | stopped_at_start);
                } else {
                    index = 1;
                    write_u8(rdram, f + f_state, state_forward);
                }
            }
        }
    }
    write_s16(rdram, f + f_index, static_cast<int16_t>(index));
    kalvo::set_result_s32(ctx, index);
}

// path_waypoint_start 0x002831D4  a0=follower a1=path id a2=point (three floats)
// Placed forward (state 2) on the path's point nearest to the given point (index
// -1 for a path the level does not have).
void path_waypoint_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = arg(ctx, 0), path = arg(ctx, 1), point = arg(ctx, 2);
    write_u8(rdram, f + f_state, static_cast<uint8_t>(state_placed));
    write_u8(rdram, f + f_path, static_cast<uint8_t>(path));
    if (!has_path(rdram, path)) return write_s16(rdram, f + f_index, -1);
    const uint32_t nearest = call(world_nearest_node, rdram, ctx, {world::record, path, point});
    write_s16(rdram, f + f_index, static_cast<int16_t>(nearest));
}

// path_waypoint_point 0x00283210  a0=follower -> v0=the current point record, 0
// when the level has no such path
// A one-way follower past either end, or a one-point back-and-forth path, holds
// an index outside the point array: the index is clamped into the array (its
// first record when the array is empty), so the point read is always the path's.
void path_waypoint_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = arg(ctx, 0), path = read_u8(rdram, f + f_path);
    if (!has_path(rdram, path)) return kalvo::set_result_u32(ctx, 0);
    const uint32_t first = call(world_block6c_record, rdram, ctx, {world::record, path, 0});
    const int32_t count = read_s32(rdram, first - record_header + 4);
    int32_t index = read_s16(rdram, f + f_index);
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    call(world_block6c_record, rdram, ctx, {world::record, path, static_cast<uint32_t>(index)});
}

}  // namespace game
