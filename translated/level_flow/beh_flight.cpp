// Flight control the flying families share (the attitude step in its two forms,
// tilt settling, choosing the state table again by form), the linked and free
// flyers, and taking an actor out of play.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "kernel/calls.h"
#include "level_flow/behaviours.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace beh {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;

// Angles here are radians held as exact single-precision bit patterns: 5 degrees is about 0.0873.
// The three rates go to approach as step sizes, so they limit how far a tilt moves in one call.
constexpr float lean_rate = std::bit_cast<float>(0x3DB2B8C4u);       // 5 degrees
constexpr float bank_rate = std::bit_cast<float>(0x3E32B8C4u);       // 10 degrees
constexpr float free_lean_rate = std::bit_cast<float>(0x3D8EFA36u);  // 4 degrees
constexpr uint32_t form_table = 0x800B0170;
// Three consecutive bytes in the behaviour record, each holding a form number, with 0 meaning an
// empty slot; reselect_form searches them in order.
constexpr uint32_t form_slots = 0x174;
constexpr uint32_t clear_on_despawn = 0x800000 | 0x100000 | 0x8000;

// The bounds come as console addresses and are read on each call, while v is a plain value. The
// upper bound is tested first, so if the two were ever crossed, a value above the upper one would
// return it without meeting the lower. With bounds 1 and -1, 3 gives 1, -4 gives -1 and 0.5 passes
// through.
float bounded(uint8_t* rdram, float v, uint32_t high, uint32_t low) {
    if (v > read_f32(rdram, high)) return read_f32(rdram, high);
    if (v < read_f32(rdram, low)) return read_f32(rdram, low);
    return v;
}

// The vertical speed pushed toward the steering's vertical push, no faster than
// the relation's distance times the climb scale, then bounded (upper first).
void climb(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t steer, uint32_t relation, const FlightRow& row) {
    // The offset of 4 picks the vertical component of a vector of three 4-byte floats.
    const uint32_t vy_at = a + actor::velocity + 4;
    ctx->f12.fl = read_f32(rdram, vy_at);
    ctx->f14.fl = read_f32(rdram, steer + steer_offset + 4);
    const float limit = read_f32(rdram, relation + relation_distance) * read_f32(rdram, row.climb_scale);
    // The first two floats travel in f12 and f14, but the console's calling convention puts a
    // third one in integer register r6, so its bits are passed, sign-extended as 32-bit values are
    // in the wider register. The limit shrinks with distance: at climb scale 0.1, a distance of 40
    // gives 4 and a distance of 5 gives 0.5.
    ctx->r6 = kernel::sign_extend(std::bit_cast<uint32_t>(limit));
    math_accelerate_clamped(rdram, ctx);
    // Bounding comes after the acceleration, so the row's speed limits have the last word over
    // whatever the distance limit allowed.
    write_f32(rdram, vy_at, bounded(rdram, ctx->f0.fl, row.speed_high, row.speed_low));
}

// Arguments are passed as 32-bit words, so the rate is handed over as its float bits and the
// steering yaw is copied as a raw word, without a numeric conversion of either.
void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, float rate, uint32_t steer) {
    call(actor_turn_toward, rdram, ctx, {a, b, std::bit_cast<uint32_t>(rate), read_u32(rdram, steer + steer_yaw)});
}

bool in_mode_1(uint8_t* rdram, kalvo_context* ctx, uint32_t b) {
    return call(actor_move_mode_byte, rdram, ctx, {0, b}) == 1;
}
}  // namespace

// Lean, bank and climb change only while the move mode is 1; in other modes settle_tilt is the one
// that acts on the tilt. Lean is worked out before climb writes the new vertical speed, so it
// follows the speed left by the previous step.
void flight_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
                 const FlightRow& row) {
    if (in_mode_1(rdram, ctx, b)) {
        const float vy = read_f32(rdram, a + actor::velocity + 4);
        // The minus sign makes lean oppose the vertical speed: with vy 2 and a scale of 0.1 the
        // goal is -0.2, then bounded, and lean moves toward it by a step of lean_rate.
        const float lean_to = bounded(rdram, -vy * read_f32(rdram, row.lean_scale), row.lean_high, row.lean_low);
        write_f32(rdram, b + lean, approach(rdram, ctx, read_f32(rdram, b + lean), lean_to, lean_rate));
        const float bank_to = bounded(rdram, read_f32(rdram, steer + steer_yaw) * read_f32(rdram, row.bank_scale),
                                      row.bank_high, row.bank_low);
        write_f32(rdram, b + bank, approach(rdram, ctx, read_f32(rdram, b + bank), bank_to, bank_rate));
        climb(rdram, ctx, a, steer, relation, row);
    }
    // Turning stands outside the mode test, so the heading is still steered when the tilt and
    // climb are left alone.
    turn(rdram, ctx, a, b, row.turn, steer);
}

// Differs from flight_step in four ways: no mode test, no bounds on the lean and bank goals, lean
// taking the sign of the vertical speed rather than the opposite, and a turn rate from the
// behaviour record, which beh_linked_init and beh_linked_reset draw at random. The row's turn rate
// and tilt bounds are therefore not used here.
void flight_step_free(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
                      const FlightRow& row) {
    const float vy = read_f32(rdram, a + actor::velocity + 4);
    write_f32(rdram, b + lean,
              approach(rdram, ctx, read_f32(rdram, b + lean), vy * read_f32(rdram, row.lean_scale), free_lean_rate));
    const float bank_to = read_f32(rdram, steer + steer_yaw) * read_f32(rdram, row.bank_scale);
    write_f32(rdram, b + bank, approach(rdram, ctx, read_f32(rdram, b + bank), bank_to, bank_rate));
    climb(rdram, ctx, a, steer, relation, row);
    turn(rdram, ctx, a, b, read_f32(rdram, b + behaviour::turn_rate), steer);
}

// The counterpart of flight_step: it returns in mode 1, so the two do not pull the tilt in
// opposite directions. The step is an address, read once and used for both angles.
void settle_tilt(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t step) {
    if (in_mode_1(rdram, ctx, b)) return;
    const float s = read_f32(rdram, step);
    write_f32(rdram, b + bank, approach_zero(rdram, ctx, read_f32(rdram, b + bank), s));
    write_f32(rdram, b + lean, approach_zero(rdram, ctx, read_f32(rdram, b + lean), s));
}

// A form record (or its table word) of 0 keeps the table in force rather than
// reading console address 0 or leaving the actor without one.
void reselect_form(uint8_t* rdram, uint32_t b) {
    // All three slots are converted before the search below, so form 8 is never looked up in the
    // form table.
    for (uint32_t k = 0; k < 3; ++k)
        if (read_u8(rdram, b + form_slots + k) == 8) kalvo::write_u8(rdram, b + form_slots + k, 7);
    // The first non-empty slot decides, and its index also picks the word in the form record.
    // Slots 0, 8, 3 become 0, 7, 3; slot 1 wins, the record pointer comes from form_table + 28 and
    // the state table from record + 12. Later slots are not tried, even if that lookup yields 0.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint8_t form = read_u8(rdram, b + form_slots + k);
        if (form == 0) continue;
        const uint32_t record = read_u32(rdram, form_table + 4u * form);
        if (record == 0) return;
        const uint32_t table = read_u32(rdram, record + 8 + 4 * k);
        if (table != 0) write_u32(rdram, b + behaviour::state_table, table);
        return;
    }
}

void despawn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t instigator) {
    // This mark is also what link_gone tests, so a flyer linked to this actor finds out on its
    // next think.
    write_u32(rdram, b + behaviour::flags, read_u32(rdram, b + behaviour::flags) | removed_flag);
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~clear_on_despawn);
    if (read_u32(rdram, b + behaviour::spawner) != 0) call(actor_release_from_spawner, rdram, ctx, {a, b});
    // The flags are read again here, after the spawner has been dealt with, instead of reusing the
    // word written above. Triggers fire last, still given the actor's address after any return to
    // the pool.
    if (read_u32(rdram, a + actor::flags) & actor::pooled) call(actor_return_to_pool, rdram, ctx, {a});
    call(trig_fire_for_actor, rdram, ctx, {a, 1, instigator});
}

float draw_between(uint8_t* rdram, kalvo_context* ctx, float low, float high) {
    // Floats go in through f12 and f14 and the result comes back in f0, which the next call may
    // overwrite, so it is read at once. sin_of and cos_of follow the same pattern with one
    // argument.
    ctx->f12.fl = low;
    ctx->f14.fl = high;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}

float sin_of(uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    game::sinf(rdram, ctx);
    return ctx->f0.fl;
}

float cos_of(uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    game::cosf(rdram, ctx);
    return ctx->f0.fl;
}

// Takes the addresses of the two limits, where draw_between takes their values.
float draw(uint8_t* rdram, kalvo_context* ctx, uint32_t low, uint32_t high) {
    return draw_between(rdram, ctx, read_f32(rdram, low), read_f32(rdram, high));
}

// The timer is stored even when it drops below 0, so this keeps returning true until the caller
// reloads it. With a frame factor of 1, a timer of 1.5 goes to 0.5 (false), then -0.5 (true).
bool count_down(uint8_t* rdram, uint32_t at) {
    const float left = read_f32(rdram, at) - read_f32(rdram, frame_factor);
    write_f32(rdram, at, left);
    return left <= 0.0f;
}

int32_t state_of(uint8_t* rdram, uint32_t b) { return read_u8(rdram, b + behaviour::state); }

// The caller must rule out a link of 0 first, since the address is used without a test.
bool link_gone(uint8_t* rdram, uint32_t linked) {
    const uint32_t lb = linked + actor::behaviour;
    const int32_t s = state_of(rdram, lb);
    return s == state_fallen || s == 45 || (read_u32(rdram, lb + behaviour::flags) & removed_flag) != 0;
}

void send_message(uint8_t* rdram, kalvo_context* ctx, uint32_t receiver, uint32_t sender, uint32_t amount,
                  uint32_t reach) {
    // The first 0x18 bytes hold the six argument words of the call below and the other 0x18 the
    // message. The message lives only in this frame, so delivery has to finish before the frame is
    // closed.
    constexpr uint32_t frame = 0x18 + 0x18;
    const uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    kernel::call_stacked(actor_msg_init, rdram, ctx, {msg, sender, amount, reach, 0x80000, 0});
    call(actor_deliver_message, rdram, ctx, {receiver, receiver + actor::behaviour, msg});
    kalvo::close_frame(ctx, frame);
}

// Health stops at 0 instead of wrapping round: 3 less 5 leaves 0. The fallen state is set only on
// the call that takes health from above 0 to 0, so wearing an actor already at 0 does not enter it
// again.
uint16_t wear(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint16_t amount) {
    const uint16_t h = kalvo::read_u16(rdram, b + behaviour::health);
    const uint16_t left = h >= amount ? static_cast<uint16_t>(h - amount) : 0;
    kalvo::write_u16(rdram, b + behaviour::health, left);
    if (h != 0 && left == 0) set_state(rdram, ctx, a, b, state_fallen);
    return left;
}

}  // namespace beh

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

// These constants are addresses of tuning floats in console memory, not the values; draw and
// settle_tilt read through them at each use.
constexpr uint32_t k_reset_low = 0x800AA1E4, k_reset_high = 0x800AA1E8;
constexpr uint32_t k_settle_step = 0x800AA1EC, k_linked_settle_step = 0x800AA218;
constexpr uint32_t k_jitter_timer_low = 0x800AA21C, k_jitter_timer_high = 0x800AA220;
constexpr uint32_t k_jitter_low = 0x800AA224, k_jitter_high = 0x800AA228;
constexpr uint32_t k_init_jitter_low = 0x800AA250, k_init_jitter_high = 0x800AA254;
constexpr uint32_t k_init_a8_low = 0x800AA258, k_init_a8_high = 0x800AA25C;
constexpr uint32_t k_init_turn_low = 0x800AA260, k_init_turn_high = 0x800AA264;
constexpr uint32_t model_draw_lit_e_address = 0x0020E79C;
constexpr uint32_t jitter_timer = 0x40, word_a8 = 0xA8, type_word_a = 0x17C, type_word_b = 0x180, phase_flag = 0x184;
constexpr uint16_t type_lit = 1000;
constexpr int32_t state_released = 11, state_down = 47;
constexpr float twelve_degrees = std::bit_cast<float>(0x3E567751u);

// In each row the first nine entries are console addresses and the last is the turn rate itself,
// 12 degrees or about 0.209 radians.
const FlightRow k_step_a{0x800AA1F0, 0x800AA1F4, 0x800AA1F8, 0x800AA1FC, 0x800AA200,
                         0x800AA204, 0x800AA208, 0x800AA20C, 0x800AA210, twelve_degrees};
const FlightRow k_flyer{0x800AA22C, 0x800AA230, 0x800AA234, 0x800AA238, 0x800AA23C,
                        0x800AA240, 0x800AA244, 0x800AA248, 0x800AA24C, twelve_degrees};
const FlightRow k_step_b{0x800AA268, 0x800AA26C, 0x800AA270, 0x800AA274, 0x800AA278,
                         0x800AA27C, 0x800AA280, 0x800AA284, 0x800AA288, twelve_degrees};

// The state table is chosen before set_state, so state 11 is entered with the new table already in
// force. The link is cleared as well, which makes beh_linked_think treat the actor as unlinked
// from then on.
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    reselect_form(rdram, b);
    write_u32(rdram, b + link_word, 0);
    set_state(rdram, ctx, a, b, state_released);
    call(beh_linked_reset, rdram, ctx, {a, b});
}

// The phase word is dropped once the actor's first timer has stopped.
void clear_phase_flag(uint8_t* rdram, uint32_t a, uint32_t b) {
    if (read_u32(rdram, b + phase_flag) != 0 && (read_u32(rdram, a + actor::timer_flags) & 1) == 0)
        write_u32(rdram, b + phase_flag, 0);
}
}  // namespace

// beh_linked_reset 0x00286D9C  a0=actor a1=behaviour
void beh_linked_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // Jitter is zeroed but its timer is left running, so the offsets stay at 0 until
    // beh_linked_think next finds the timer run out.
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, b + jitter + 4 * i, 0.0f);
    write_f32(rdram, b + word_a8, draw(rdram, ctx, k_reset_low, k_reset_high));
    write_f32(rdram, b + behaviour::turn_rate, draw(rdram, ctx, k_reset_low, k_reset_high));
    if (type_code(rdram, a) != type_lit) return;
    write_u32(rdram, b + behaviour::draw_hook, model_draw_lit_e_address);
    // One draw fills both words, so they start equal: 17 stores 5 in each. The remainder is
    // signed, giving 0 to 5 for a draw that is not negative.
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {}));
    write_u32(rdram, b + type_word_a, static_cast<uint32_t>(r % 6));
    write_u32(rdram, b + type_word_b, static_cast<uint32_t>(r % 6));
}

// beh_flyer_settle 0x00286E68  a0=actor a1=behaviour
void beh_flyer_settle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    settle_tilt(rdram, ctx, b, k_settle_step);
    clear_phase_flag(rdram, a, b);
    // The state is tested as well as the health, so an actor at 0 health that is already fallen or
    // in state 47 is not put back into the fallen state on every call.
    const int32_t s = state_of(rdram, b);
    if (kalvo::read_s16(rdram, b + behaviour::health) == 0 && s != state_fallen && s != state_down)
        set_state(rdram, ctx, a, b, state_fallen);
}

// beh_flight_step_a 0x00286F1C  a0=actor a1=behaviour a2=steer a3=relation
void beh_flight_step_a(uint8_t* rdram, kalvo_context* ctx) {
    flight_step(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), k_step_a);
}

// beh_linked_think 0x00287098  a0=actor a1=behaviour
// A flyer whose link is gone (or 0) is released on every call: the state stays
// 11 and the reset draws afresh, so the jitter is 0 but on the calls where its
// timer has just run out.
void beh_linked_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    settle_tilt(rdram, ctx, b, k_linked_settle_step);
    // The link is kept in a local because release clears the stored word. The later test for 0
    // uses this copy, so a flyer whose link has just gone is not released twice in one call.
    const uint32_t linked = read_u32(rdram, b + link_word);
    if (linked != 0 && link_gone(rdram, linked)) release(rdram, ctx, a, b);
    clear_phase_flag(rdram, a, b);
    if (linked == 0) release(rdram, ctx, a, b);
    if (!count_down(rdram, b + jitter_timer)) return;
    // The new time replaces the old one, so any overshoot below 0 is dropped and not carried into
    // the next interval.
    write_f32(rdram, b + jitter_timer, draw(rdram, ctx, k_jitter_timer_low, k_jitter_timer_high));
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, b + jitter + 4 * i, draw(rdram, ctx, k_jitter_low, k_jitter_high));
}

// beh_flyer_think 0x00287358  a0=actor a1=behaviour
void beh_flyer_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // The frame holds 0x18 bytes for outgoing arguments, then the steering record, then the
    // relation. Both records are scratch space for this call, and the action pick still needs the
    // steering, so the frame is closed last.
    constexpr uint32_t frame = 0x18 + steer_size + relation_size;
    const uint32_t steer = kalvo::open_frame(ctx, frame) + 0x18, relation = steer + steer_size;
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
    // The two calls above receive the records that this step reads, so it has to come after both.
    flight_step(rdram, ctx, a, b, steer, relation, k_flyer);
    // An action is picked only when the steering has an actor or a target word; a pick of 0 leaves
    // the state unchanged.
    if (read_u32(rdram, steer + steer_actor) != 0 || read_u32(rdram, steer + steer_target_word) != 0) {
        const int32_t action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, steer}));
        if (action != 0) set_state(rdram, ctx, a, b, action);
    }
    kalvo::close_frame(ctx, frame);
}

// beh_linked_init 0x0028752C  a0=actor a1=behaviour
void beh_linked_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, b + jitter + 4 * i, draw(rdram, ctx, k_init_jitter_low, k_init_jitter_high));
    // With the timer at 0, the first think that subtracts a positive frame factor finds it run out
    // and replaces these starting offsets at once.
    write_f32(rdram, b + jitter_timer, 0.0f);
    write_f32(rdram, b + word_a8, draw(rdram, ctx, k_init_a8_low, k_init_a8_high));
    write_f32(rdram, b + behaviour::turn_rate, draw(rdram, ctx, k_init_turn_low, k_init_turn_high));
}

// beh_linked_release 0x002875D0  a0=actor a1=behaviour
void beh_linked_release(uint8_t* rdram, kalvo_context* ctx) { release(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// beh_flight_step_b 0x002876B8  a0=actor a1=behaviour a2=steer a3=relation
void beh_flight_step_b(uint8_t* rdram, kalvo_context* ctx) {
    // The same step as beh_flight_step_a, differing only in the row of tuning addresses.
    flight_step(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), k_step_b);
}

// actor_despawn 0x00287E14  a0=actor a1=behaviour a2=instigator or 0
// The actor leaves play for good: marked, no longer moved, drawn or collided,
// its spawner told, a pooled actor back in its pool, its leaving triggers fired.
void actor_despawn(uint8_t* rdram, kalvo_context* ctx) { despawn(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

}  // namespace game
