// Walkers and flyers: the per-frame steps of actors that walk or hover along
// their paths and of actors that fly after their targets. Both drive the actor
// code's movement toward the target, advance the path follower on arrival and
// pick weighted actions while a target is in sight.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "kernel/calls.h"
#include "level_flow/behaviours.h"
#include "level_flow/level_flow.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace bh = behaviour;
using namespace beh;

// These are console addresses of floats, not values; each is read from game data at the moment of
// use.
constexpr uint32_t k_ease_step = 0x800AA0DC, k_turn_flying = 0x800AA0E0, k_speed_flying = 0x800AA0E4;
constexpr uint32_t k_ease_step_11 = 0x800AA0E8, k_turn_11 = 0x800AA0EC, k_speed_11 = 0x800AA0F0;
constexpr uint32_t k_walker_arrive = 0x800AA0F4, k_hover_height = 0x800AA0F8, k_hover_start = 0x800AA0FC;
// 225 degrees in radians.
constexpr float aim_cone = 3.9269912f;
constexpr uint32_t class_aim_range = 0x50;
constexpr int32_t state_walk = 4, state_weak_walk = 5, state_15 = 15, state_16 = 16, state_18 = 18, state_19 = 19;
constexpr int32_t state_43 = 43, state_50 = 50, state_51 = 51;
constexpr uint16_t type_hovering = 1003, type_flying_summoner = 1017;

// The initialiser is positional, and in each pair the low bound lies at the higher address (lean
// low at ...1C8, high at ...1C4). Sorting the addresses would swap the bounds.
const FlightData k_flyer_flight{0x800AA1C0, 0x800AA1C8, 0x800AA1C4, 0x800AA1CC, 0x800AA1D4,
                                0x800AA1D0, 0x800AA1D8, 0x800AA1E0, 0x800AA1DC, -1.0f};

// The actor code's movement step into the steer record; then the path follower
// moves on when the actor has come close to its point.
void drive(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t avoid,
           uint32_t arrive) {
    // The fifth argument goes on the stack, hence call_stacked. This call fills the steer record,
    // so it must precede the tests below.
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, avoid});
    // Only a path goal advances the follower; a distance exactly equal to the arrival value
    // already counts.
    if (kalvo::read_s32(rdram, steer + steer_kind) == steer_kind_path &&
        read_f32(rdram, steer + steer_distance) <= read_f32(rdram, arrive))
        call(path_waypoint_advance, rdram, ctx, {b + bh::path, a});
}

float floor_height(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    // Position x and z are passed as untouched float bits, and the height comes back in f0, which
    // must be read before another call replaces it.
    call(floor_height_at, rdram, ctx,
         {read_u32(rdram, a + actor::floor_tri), read_u32(rdram, a + actor::position),
          read_u32(rdram, a + actor::position + 8)});
    return ctx->f0.fl;
}

// `turn`, `speed` and `step` are addresses of game-data floats; one step size serves both eased
// values.
void ease(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t turn, uint32_t speed, uint32_t step) {
    const float s = read_f32(rdram, step);
    write_f32(rdram, b + bh::turn_rate, approach(rdram, ctx, read_f32(rdram, b + bh::turn_rate), read_f32(rdram, turn), s));
    write_f32(rdram, b + bh::anim_speed_factor,
              approach(rdram, ctx, read_f32(rdram, b + bh::anim_speed_factor), read_f32(rdram, speed), s));
}
}  // namespace

// beh_walker_step 0x00285710  a0=actor a1=behaviour
void beh_walker_step(uint8_t* rdram, kalvo_context* ctx) {
    // The arguments are copied out first, since the calls below reuse the same registers.
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // The frame holds 0x18 bytes for outgoing call arguments, then the steer record, then the
    // relation record: 24 + 136 + 60 = 220 bytes. close_frame must be given the same size.
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + steer_size + relation_size);
    const uint32_t steer = sp + 0x18, relation = steer + steer_size;
    // This copy serves the whole step, so a change to a flag has to reach both the copy and the
    // record, as the hover start below does.
    uint32_t flags = read_u32(rdram, b + bh::second_flags);
    const bool flying = read_u8(rdram, b + bh::movement_mode) == 1;
    // Only a weak actor that is not flying gets state 5; all others get 4. This is the default for
    // the frame, and the choices further down replace it.
    set_state(rdram, ctx, a, b, (flags & weak) ? (flying ? state_walk : state_weak_walk) : state_walk);

    const bool gunner = has_form(rdram, b, form_gunner);
    if (gunner) {
        write_f32(rdram, b + aim, 0.0f);
        write_f32(rdram, b + aim_second, 0.0f);
        // The threshold is a fraction of starting health: with 200 at the start and a fraction of
        // 0.25, state 16 is requested at 50 health or less.
        const float max = static_cast<float>(kalvo::read_u16(rdram, b + bh::start_health));
        if (static_cast<float>(read_s16(rdram, b + bh::health)) <= max * read_f32(rdram, gunner::threshold))
            set_state(rdram, ctx, a, b, state_16);
    }
    if (flying && (flags & weak)) ease(rdram, ctx, b, k_turn_flying, k_speed_flying, k_ease_step);
    if (has_form(rdram, b, form_11) && (flags & variant_4) && read_s8(rdram, b + bh::state) != state_43)
        ease(rdram, ctx, b, k_turn_11, k_speed_11, k_ease_step_11);

    drive(rdram, ctx, a, b, steer, 1, k_walker_arrive);

    // The state is read again because the state changes and the movement step above may have
    // altered it.
    const int32_t state = read_s8(rdram, b + bh::state);
    const int32_t anim = read_s16(rdram, b + bh::row_anim);
    // Hovering starts once: the flag set inside keeps later frames out while it stays set. The
    // animation range includes both ends, 2110 and 2114.
    if (!(flags & hovering) && flying && (state == state_walk || state == state_weak_walk) && anim >= 2110 &&
        anim <= 2114 && read_f32(rdram, b + time_stamp) == 0.0f && beh::type_code(rdram, a) == type_hovering) {
        const float y = floor_height(rdram, ctx, a) + read_f32(rdram, k_hover_start);
        write_f32(rdram, a + actor::position + 4, y);
        write_f32(rdram, b + hover_height, y);
        // Updating the local copy as well lets the next block run in this same frame.
        flags |= hovering;
        write_u32(rdram, b + bh::second_flags, flags);
    }
    if (flags & hovering) {
        const float h = floor_height(rdram, ctx, a) + read_f32(rdram, k_hover_height);
        write_f32(rdram, steer + steer_hover, h);
        // The vertical push is the gap to the wanted height: floor 100 plus hover height 30, with
        // the actor at 110, gives 20 upward. It must follow drive, which fills the steer record.
        write_f32(rdram, steer + steer_offset + 4, h - read_f32(rdram, a + actor::position + 4));
    }

    if (read_u32(rdram, steer + steer_target_word) != 0) {
        const int32_t action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, steer}));
        const uint16_t type = beh::type_code(rdram, a);
        // A gunner that draws 18 matches none of the branches and keeps its present state.
        if (action == state_18 && !gunner) {
            if (type == type_flying_summoner && (flags & variant_4)) {
                // The queue words are written before the state change, so whatever that change
                // runs already finds them in place.
                write_u32(rdram, b + queued_state, state_18);
                set_state(rdram, ctx, a, b, state_50);
            } else if (type == type_flying_summoner) {
                if (read_u32(rdram, b + bh::group_override) != 0) {
                    set_state(rdram, ctx, a, b, state_18);
                } else {
                    // Without a group override the order stored is 51 now, 50 queued and 18 as the
                    // follow-up.
                    write_u32(rdram, b + queued_state, state_50);
                    write_u32(rdram, b + follow_up, state_18);
                    set_state(rdram, ctx, a, b, state_51);
                }
            } else {
                set_state(rdram, ctx, a, b, state_18);
            }
        } else if (action == state_19) {
            set_state(rdram, ctx, a, b, state_19);
        } else if (action == state_15) {
            // Forms 11 and 12 take it only while the target is out of their aim.
            bool take = true;
            if (gunner || has_form(rdram, b, form_11)) {
                const uint32_t c = read_u32(rdram, a + actor::class_record);
                // The class range is passed as raw float bits, and a zero result means the target
                // is outside the cone. Other forms skip this call and take the action at once.
                take = call(actor_in_aim_cone, rdram, ctx,
                            {a, read_u32(rdram, b + bh::target), read_u32(rdram, c + class_aim_range),
                             std::bit_cast<uint32_t>(aim_cone)}) == 0;
            }
            if (take) set_state(rdram, ctx, a, b, state_15);
        }
    }
    // Read afresh, so an actor that has just entered an action state is not steered this frame.
    const int32_t now = read_s8(rdram, b + bh::state);
    if (now == state_walk || now == state_weak_walk) {
        // The relation record is uninitialised frame memory until this call, and the steering
        // takes it as input.
        call(actor_relation_compute, rdram, ctx, {a, b, relation});
        call(beh_steer_to_target, rdram, ctx, {a, b, steer, relation});
    }
    kalvo::close_frame(ctx, 0x18 + steer_size + relation_size);
}

// beh_flyer_step 0x00286BB8  a0=actor a1=behaviour
void beh_flyer_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + steer_size + relation_size);
    const uint32_t steer = sp + 0x18, relation = steer + steer_size;
    // Called directly rather than through drive, so this step does not advance a path follower.
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
    // Both records must be filled by now: fly reads the yaw and vertical push from one and the
    // distance from the other.
    if (read_u8(rdram, b + bh::movement_mode) == 1) fly(rdram, ctx, a, b, steer, relation, k_flyer_flight);
    // 0.2094395 radians is 12 degrees; the yaw is likewise handed over as raw bits.
    call(actor_turn_toward, rdram, ctx,
         {a, b, std::bit_cast<uint32_t>(0.2094395f), read_u32(rdram, steer + steer_yaw)});
    int32_t action = 0;
    // Either a steer actor or a target word is enough here, whereas the walker asks for the target
    // word alone.
    if (read_u32(rdram, steer + steer_actor) != 0 || read_u32(rdram, steer + steer_target_word) != 0)
        action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, steer}));
    // Zero stands for no action, whether nothing was picked or there was nothing to aim at, and
    // leads to the side step instead of a state change.
    if (action != 0) set_state(rdram, ctx, a, b, action);
    else call(actor_random_side_step, rdram, ctx, {a, b});
    kalvo::close_frame(ctx, 0x18 + steer_size + relation_size);
}

}  // namespace game
