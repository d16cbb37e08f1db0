// Pickups that move about on their own: the character pickups (types 101 to 104)
// and the weapon item's pickup (type 1023). They fly with the shared attitude
// step, wait, turn toward the player or a form-10 actor, call out, and leave play
// when a character touches them and the pickup's handler takes the touch.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "level_flow/behaviours.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

// The k_ constants are addresses of floats in game data, not the values themselves, so each has to
// be read from rdram before it can take part in arithmetic.
constexpr uint32_t k_contact_delay = 0x800AA290, k_goal_reach = 0x800AA2B8, k_speech_base = 0x800AA2BC;
constexpr uint32_t k_settle_step = 0x800AA2C0, k_stagger = 0x800AA2C4, k_first_speech = 0x800AA2C8;
constexpr uint32_t k_seek_near = 0x800AA2CC, k_seek_long = 0x800AA2D0, k_call_reach = 0x800AA2D4;
constexpr uint32_t weapon_item_table = 0x800B1CA0, weapon_rows = 9, weapon_row_size = 20;
constexpr uint32_t char_pickup_table = 0x800B1E4C, char_rows = 4, char_row_size = 12;
constexpr uint32_t characters_in_use = 0x800CBE68;
// Offsets into the behaviour record. 0x17C is also the word the orbiting flyers keep their orbit
// timer in, so its meaning depends on which kind of actor owns the record.
constexpr uint32_t wait_timer = 0x17C, turn_wait = 0x190, contact_timer = 0x194, speech_timer = 0x198, goal_point = 0x1B0;
constexpr int16_t weapon_item = 5206;
constexpr uint16_t type_weapon_pickup = 1023, first_character = 101, last_character = 104;
constexpr int32_t state_wait_over = 3, state_goal = 4, state_touched = 7, state_released = 11, state_speak = 62;
constexpr int32_t voice_event_call = 145;
constexpr float near_form10 = 10000.0f;  // squared: 100 units
constexpr uint8_t form_character_pickup = 10;
// About 0.20944 radians. It serves both as the turn rate in `turn` and as the last entry of the
// flight row.
constexpr float twelve_degrees = std::bit_cast<float>(0x3E567751u);

// The first nine entries are addresses of game-data floats; only the last is a plain value.
const FlightRow k_flight{0x800AA294, 0x800AA298, 0x800AA29C, 0x800AA2A0, 0x800AA2A4,
                         0x800AA2A8, 0x800AA2AC, 0x800AA2B0, 0x800AA2B4, twelve_degrees};

bool character_pickup(uint16_t type) { return type >= first_character && type <= last_character; }

// The pickup table row that answers this pickup, 0 for none.
uint32_t pickup_row(uint8_t* rdram, uint16_t type) {
    // The weapon pickup is matched by its item number, 5206, because its type code 1023 is not
    // what the rows hold. Character pickups are matched by type code itself: type 103 takes the
    // first row whose halfword at +4 is 103.
    if (type == type_weapon_pickup) {
        for (uint32_t i = 0; i < weapon_rows; ++i) {
            const uint32_t row = weapon_item_table + weapon_row_size * i;
            if (read_s16(rdram, row + 4) == weapon_item) return row;
        }
        return 0;
    }
    for (uint32_t i = 0; i < char_rows; ++i) {
        const uint32_t row = char_pickup_table + char_row_size * i;
        if (read_s16(rdram, row + 4) == static_cast<int16_t>(type)) return row;
    }
    return 0;
}

// The handler is the last word of a row, and the two tables have different row sizes (20 and 12
// bytes). The type must therefore be the one the row was looked up with, and the row must not be
// 0.
uint32_t row_handler(uint8_t* rdram, uint16_t type, uint32_t row) {
    return read_u32(rdram, row + (type == type_weapon_pickup ? 0x10 : 0x08));
}

// Order matters: the first two calls fill the steer and relation records that the flight step then
// takes. The flight step may itself change the state to 4, so a caller that sets a state
// afterwards overrides that.
void drive(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation, uint32_t target) {
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, target});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
    call(beh_pickup_flight_step, rdram, ctx, {a, b, steer, relation});
}

float yaw_to(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t other) {
    call(actor_yaw_delta_to_point, rdram, ctx,
         {a, read_u32(rdram, other + actor::position), read_u32(rdram, other + actor::position + 4),
          read_u32(rdram, other + actor::position + 8)});
    // The result sits in the shared f0 register, so it has to be taken before another call can
    // overwrite it.
    return ctx->f0.fl;
}

// The squared plan distance from `other` to the actor, truncated as the game
// compares it (a value out of range saturates rather than wrapping).
int32_t truncated_dist2(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t other) {
    call(actor_dist2_xz, rdram, ctx,
         {other, read_u32(rdram, a + actor::position), read_u32(rdram, a + actor::position + 4),
          read_u32(rdram, a + actor::position + 8)});
    // Dropping the fraction makes no difference against a whole bound (9999.7 becomes 9999, still
    // under 10000), but it can against a fractional one: 2500.7 becomes 2500 and passes a bound of
    // 2500.5.
    return TRUNC_W_S(ctx->f0.fl);
}

void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, float wanted) {
    // The floats are passed as bit patterns because the argument list carries 32-bit words; a
    // numeric conversion would turn 0.209 into 0.
    call(actor_turn_toward, rdram, ctx,
         {a, b, std::bit_cast<uint32_t>(twelve_degrees), std::bit_cast<uint32_t>(wanted)});
}

void end_wait(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    write_f32(rdram, b + turn_wait, 0.0f);
    write_f32(rdram, b + wait_timer, 0.0f);
    set_state(rdram, ctx, a, b, state_wait_over);
}

float speech_draw(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {}));
    // A non-negative draw gives a whole number from 0 to 29, for example 95 gives 5.
    return static_cast<float>(r % 30);
}
}  // namespace

// beh_pickup_touch 0x00287830  after-move hook: a0=pickup a1=behaviour
void beh_pickup_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // With health at 0 neither the contact delay nor the character touch below is handled.
    if (read_s16(rdram, b + behaviour::health) == 0) return;
    if (read_u32(rdram, query_contact) != 0) {
        // The first contact only arms the timer; later calls count it down, and only while there
        // is contact, so a gap pauses the delay rather than restarting it. On expiry the timer
        // returns to 0, ready to be armed again, and the spare point replaces the chosen one.
        if (read_f32(rdram, b + contact_timer) <= 0.0f) {
            write_f32(rdram, b + contact_timer, read_f32(rdram, k_contact_delay));
        } else if (count_down(rdram, b + contact_timer)) {
            write_f32(rdram, b + contact_timer, 0.0f);
            for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, b + chosen_point + i, read_u32(rdram, b + spare_point + i));
            set_state(rdram, ctx, a, b, state_touched);
        }
    }
    const uint32_t m = read_u32(rdram, query);
    if (m == 0 || kalvo::read_u8(rdram, m + actor::type) != actor::type_actor ||
        (read_u32(rdram, m + actor::flags) & actor::of_character) == 0)
        return;
    const uint32_t c = read_u32(rdram, m + owner_character);
    const uint16_t type = type_code(rdram, a);
    if (type != type_weapon_pickup && !character_pickup(type)) return;
    // Fired before the table lookup, so the trigger goes off even if no row or handler is found or
    // the handler declines the touch.
    call(trig_fire_for_actor, rdram, ctx, {a, 2, c});
    const uint32_t row = pickup_row(rdram, type);
    if (row == 0) return;
    const uint32_t handler = row_handler(rdram, type, row);
    if (handler == 0) return;  // a row without a handler takes nothing
    // The handler is known only by its address in game data, so its arguments go straight into the
    // registers: the character in a0 and the table row in a1.
    ctx->r4 = kernel::sign_extend(c);
    ctx->r5 = kernel::sign_extend(row);
    kalvo::get_function(handler)(rdram, ctx);
    // A nonzero result means the handler took the touch. On zero the pickup stays in play and a
    // later touch can try again.
    if (static_cast<uint32_t>(ctx->r2) != 0) despawn(rdram, ctx, a, b, c);
}

// beh_pickup_flight_step 0x00287AA8  a0=pickup a1=behaviour a2=steer a3=relation
void beh_pickup_flight_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // `drive` calls this step whatever the state, so the released state is filtered out here,
    // skipping both the flight and the goal test.
    if (state_of(rdram, b) == state_released) return;
    flight_step(rdram, ctx, a, b, arg(ctx, 2), arg(ctx, 3), k_flight);
    const float dx = read_f32(rdram, b + goal_point) - read_f32(rdram, a + actor::position);
    const float dz = read_f32(rdram, b + goal_point + 8) - read_f32(rdram, a + actor::position + 8);
    // Height is ignored and no root is taken, so the game-data reach is a squared distance:
    // offsets of 3 and 4 give 25, which passes only if the reach is above 25.
    if (dx * dx + dz * dz < read_f32(rdram, k_goal_reach)) {
        write_f32(rdram, b + wait_timer, 0.0f);
        set_state(rdram, ctx, a, b, state_goal);
    }
}

// beh_char_pickup_think 0x00287C94  a0=pickup a1=behaviour
void beh_char_pickup_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const bool character = character_pickup(type_code(rdram, a));
    // Testing the state first avoids setting state 3 again on every call.
    if (character && state_of(rdram, b) != state_wait_over) set_state(rdram, ctx, a, b, state_wait_over);
    constexpr uint32_t frame = 0x18 + steer_size + relation_size;
    // The steer and relation records lie back to back in this frame, above 0x18 bytes left free,
    // and are valid only until the frame is closed.
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    drive(rdram, ctx, a, b, steer, steer + steer_size, 0);
    kalvo::close_frame(ctx, frame);
    // Character pickups with a voice slot run on the speech timer. The others, including
    // characters without a slot, end their wait as soon as `turn_wait` is at or below 0.
    if (read_u32(rdram, a + actor::voice_slot) != 0 && character) {
        if (count_down(rdram, b + speech_timer)) {
            // Rearmed with a fresh random part, so with a base of 100 and a draw of 7 the next
            // speech is 107 away.
            write_f32(rdram, b + speech_timer, speech_draw(rdram, ctx) + read_f32(rdram, k_speech_base));
            set_state(rdram, ctx, a, b, state_speak);
        }
    } else if (read_f32(rdram, b + turn_wait) <= 0.0f) {
        end_wait(rdram, ctx, a, b);
    }
}

// beh_pickup_init 0x00287EBC  a0=pickup a1=behaviour
void beh_pickup_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    // This is the address of `beh_pickup_touch`; the two must stay in step.
    write_u32(rdram, b + behaviour::after_move_hook, 0x00287830);
    // The speech timer is not cleared here; `beh_char_pickup_init` gives it its starting value.
    for (uint32_t at : {0x68u, 0x6Cu, 0x70u, goal_point, goal_point + 4, goal_point + 8, wait_timer, turn_wait, contact_timer})
        write_f32(rdram, b + at, 0.0f);
}

// beh_pickup_settle 0x00287EF0  a1=behaviour
void beh_pickup_settle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    settle_tilt(rdram, ctx, b, k_settle_step);
    // Stops at exactly 0: 0.5 left with a frame factor of 1 becomes 0, not -0.5. Reaching 0
    // changes no state here.
    if (read_f32(rdram, b + wait_timer) > 0.0f) {
        const float left = read_f32(rdram, b + wait_timer) - read_f32(rdram, frame_factor);
        write_f32(rdram, b + wait_timer, left < 0.0f ? 0.0f : left);
    }
}

// beh_char_pickup_init 0x00287F88  a0=pickup a1=behaviour
// The four character pickups speak first one after another, by type code.
void beh_char_pickup_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const float first = speech_draw(rdram, ctx) + read_f32(rdram, k_first_speech);
    // Types 101 to 104 give 0 to 3 steps of stagger. Each pickup also has its own random 0 to 29,
    // so the order is certain only when one step is larger than 29.
    const float order = static_cast<float>(static_cast<int32_t>(type_code(rdram, a)) - first_character);
    write_f32(rdram, b + speech_timer, first + order * read_f32(rdram, k_stagger));
}

// beh_pickup_nop_a 0x00288020
void beh_pickup_nop_a(uint8_t*, kalvo_context*) {}

// beh_pickup_turn_to_form10 0x00288028  a0=pickup a1=behaviour
void beh_pickup_turn_to_form10(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // The timer is stepped first but acted on last, so the pickup still turns on the call that
    // ends its wait.
    const bool waited = count_down(rdram, b + turn_wait);
    const uint32_t w = world::record;
    const uint32_t n = world::list_count(rdram, w, world::wr::update_count, world::wr::update_capacity);
    float wanted = 0.0f;
    // Takes the first match in list order, not the nearest, and skips empty entries and the pickup
    // itself. If none is near, the wanted turn stays 0.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t other = read_u32(rdram, w + world::wr::update_list + 4 * i);
        if (other == 0 || other == a) continue;
        if (kalvo::read_u8(rdram, other + actor::behaviour + behaviour::mode) != form_character_pickup) continue;
        if (truncated_dist2(rdram, ctx, a, other) < static_cast<int32_t>(near_form10)) {
            wanted = yaw_to(rdram, ctx, a, other);
            break;
        }
    }
    turn(rdram, ctx, a, b, wanted);
    if (waited) end_wait(rdram, ctx, a, b);
}

// beh_pickup_seek_think 0x00288168  a0=pickup a1=behaviour
void beh_pickup_seek_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    constexpr uint32_t frame = 0x18 + steer_size + relation_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18;
    drive(rdram, ctx, a, b, steer, steer + steer_size, 1);
    // Read before the frame is closed, because the steer record lives in it.
    const bool near = read_f32(rdram, steer + steer_far) < read_f32(rdram, k_seek_near);
    kalvo::close_frame(ctx, frame);
    // The time limit keeps a pickup that never gets near from seeking for ever; both ways out lead
    // to state 4.
    if (near || read_f32(rdram, b + behaviour::state_time) > read_f32(rdram, k_seek_long))
        set_state(rdram, ctx, a, b, state_goal);
}

// beh_pickup_nop_b 0x0028821C
void beh_pickup_nop_b(uint8_t*, kalvo_context*) {}

// beh_char_pickup_call 0x00288224  a0=pickup a1=behaviour
// Turns toward the first character in use when it is near and calls out on the
// row's first play. With no character in use the pickup does not turn; without
// a voice slot it acts as a slot in another mode.
void beh_char_pickup_call(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t c = read_u32(rdram, characters_in_use);
    float wanted = 0.0f;
    // The reach is compared with a squared distance, so it must be a squared value too.
    if (c != 0 && read_f32(rdram, k_call_reach) > static_cast<float>(truncated_dist2(rdram, ctx, a, c)))
        wanted = yaw_to(rdram, ctx, a, c);
    turn(rdram, ctx, a, b, wanted);
    const uint32_t slot = read_u32(rdram, a + actor::voice_slot);
    // A slot whose halfword at +8 is 1 holds the pickup in this state, whatever the play count.
    if (slot != 0 && read_s16(rdram, slot + 8) == 1) return;
    // Plays 0 and 2 do nothing, 1 calls out, and 3 or more ends the state. The count is read as
    // signed, so a byte of 128 or above is negative and also does nothing.
    const int32_t n = kalvo::read_s8(rdram, b + behaviour::play_count);
    if (n == 1) {
        call(cue_voice_event, rdram, ctx, {a, voice_event_call, 0xFFFFFFFF, 0});
    } else if (n > 2) {
        // Unlike `end_wait`, this leaves `turn_wait` as it was.
        write_f32(rdram, b + wait_timer, 0.0f);
        set_state(rdram, ctx, a, b, state_wait_over);
    }
}

}  // namespace game
