// The two timed effects of an actor. Timer 0 grows or shrinks the actor for a
// random time, ramping its scale in and out, and makes it knock away whoever
// bumps into it; timer 1 shows a player's character as another character type,
// flickering between the two at both ends, with the character's weapon and
// third-person model hidden meanwhile. Times count in frame-time units.
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

constexpr uint32_t k_frame_time = 0x800AB698;

// Timer 0's seven step values: the per-frame step reads them from the first
// copy, actor_timer0_step from the second.
constexpr uint32_t k_timer0_values = 0x800A7C4C;
constexpr uint32_t k_timer0_step_values = 0x800A7CA8;
constexpr uint32_t k_longest = 0x00, k_hold = 0x04, k_ramp = 0x08, k_ramp_slope = 0x0C, k_ramp_base = 0x10,
                   k_lowest = 0x14, k_highest = 0x18;
// Timer 1's two step values, likewise in two copies.
constexpr uint32_t k_timer1_values = 0x800A7C68;
constexpr uint32_t k_timer1_step_values = 0x800A7CC4;
constexpr uint32_t k_flicker = 0x04;

constexpr uint32_t k_timer0_bounds = 0x800A7C84;  // then the upper bound
constexpr uint32_t k_timer1_bounds = 0x800A7C8C;
constexpr uint32_t k_timer1_types = 0x800A7C3C;  // four 4-byte entries, the type at +2
constexpr uint32_t k_push_lift = 0x800A7C94;
constexpr float k_push_factor = 102.4f;

// Timer flag word bits.
constexpr uint32_t k_timer0_runs = 0x1, k_timer1_runs = 0x2, k_flag_4 = 0x4, k_flag_8 = 0x8;

// Fields of the owning character record.
constexpr uint32_t k_char_model = 0x6D0;  // the third-person model actor, embedded
constexpr uint32_t k_char_type = 0x15A0;
constexpr uint32_t k_char_word_15b0 = 0x15B0;

constexpr uint32_t k_message_bytes = 20;

uint32_t timer_flags(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + ac::timer_flags); }
void clear_timer_flags(uint8_t* rdram, uint32_t a, uint32_t bits) {
    write_u32(rdram, a + ac::timer_flags, timer_flags(rdram, a) & ~bits);
}
uint32_t owner_of(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + ac::behaviour + bh::owner); }

// The character's weapon and third-person model actors shown (flag 0x100000) or not.
void show_character_actors(uint8_t* rdram, uint32_t c, bool shown) {
    for (uint32_t part : {ac::character_weapon, k_char_model}) {
        uint32_t w = c + part + ac::flags;
        uint32_t f = read_u32(rdram, w);
        write_u32(rdram, w, shown ? (f | ac::active) : (f & ~ac::active));
    }
}

// A timer started for a random duration between the two bounds; its elapsed
// time follows its duration in the record.
void start_timer(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t bounds, uint32_t duration, uint32_t flag) {
    ctx->f12.fl = read_f32(rdram, bounds);
    ctx->f14.fl = read_f32(rdram, bounds + 4);
    rand_float_range(rdram, ctx);
    write_f32(rdram, a + duration, ctx->f0.fl);
    write_f32(rdram, a + duration + 4, 0.0f);
    write_u32(rdram, a + ac::timer_flags, timer_flags(rdram, a) | flag);
}

void timer0_end(uint8_t* rdram, uint32_t a) {
    collision::copy_words(rdram, a + ac::scale, a + ac::normal_scale, 3);
    write_f32(rdram, a + ac::timer0_duration, 0.0f);
    write_f32(rdram, a + ac::timer0_elapsed, 0.0f);
    clear_timer_flags(rdram, a, k_timer0_runs);
}

// The scale ramps in over the ramp length, holds, and ramps out over the last
// ramp length; a duration under twice the ramp never holds.
void timer0_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t v) {
    float longest = read_f32(rdram, v + k_longest);
    if (read_f32(rdram, a + ac::timer0_duration) > longest) write_f32(rdram, a + ac::timer0_duration, longest);
    float duration = read_f32(rdram, a + ac::timer0_duration), elapsed = read_f32(rdram, a + ac::timer0_elapsed);
    float ramp = read_f32(rdram, v + k_ramp), remaining = duration - elapsed;
    float factor;
    if (elapsed < ramp) factor = read_f32(rdram, v + k_ramp_base) - elapsed * read_f32(rdram, v + k_ramp_slope);
    else if (remaining < ramp) factor = read_f32(rdram, v + k_ramp_base) - remaining * read_f32(rdram, v + k_ramp_slope);
    else factor = read_f32(rdram, v + k_hold);
    if (factor < read_f32(rdram, v + k_lowest)) factor = read_f32(rdram, v + k_lowest);
    if (factor > read_f32(rdram, v + k_highest)) factor = read_f32(rdram, v + k_highest);
    call(vec3_scale, rdram, ctx, {a + ac::scale, a + ac::normal_scale, fbits(factor)});
    elapsed += read_f32(rdram, k_frame_time);
    write_f32(rdram, a + ac::timer0_elapsed, elapsed);
    if (elapsed >= duration) timer0_end(rdram, a);
}

void timer1_end(uint8_t* rdram, uint32_t a) {
    write_f32(rdram, a + ac::timer1_duration, 0.0f);
    write_f32(rdram, a + ac::timer1_elapsed, 0.0f);
    clear_timer_flags(rdram, a, k_timer1_runs);
    uint32_t c = owner_of(rdram, a);
    if (c == 0) return;
    write_u32(rdram, c + k_char_type, read_u16(rdram, a + ac::timer1_return_type));
    show_character_actors(rdram, c, true);
}

// Near either end the character's type alternates every frame between the
// shown and the returning one; in between it is the shown one. Without an
// owner nothing happens, not even the count.
void timer1_step(uint8_t* rdram, uint32_t a, uint32_t v) {
    uint32_t c = owner_of(rdram, a);
    if (c == 0) return;
    float longest = read_f32(rdram, v);
    if (read_f32(rdram, a + ac::timer1_duration) > longest) write_f32(rdram, a + ac::timer1_duration, longest);
    float duration = read_f32(rdram, a + ac::timer1_duration);
    float elapsed = read_f32(rdram, a + ac::timer1_elapsed) + read_f32(rdram, k_frame_time);
    write_f32(rdram, a + ac::timer1_elapsed, elapsed);
    float remaining = duration - elapsed, flicker = read_f32(rdram, v + k_flicker);
    uint32_t shown = read_u16(rdram, a + ac::timer1_shown_type);
    uint32_t type = shown;
    if ((elapsed < flicker || remaining < flicker) && read_u32(rdram, c + k_char_type) == shown)
        type = read_u16(rdram, a + ac::timer1_return_type);
    write_u32(rdram, c + k_char_type, type);
    if (duration <= elapsed) timer1_end(rdram, a);
}
}  // namespace

// actor_timer0_ramp 0x00219A04  a0=actor; the per-frame step of both timers
void actor_timer0_ramp(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    if ((timer_flags(rdram, a) & k_timer0_runs) != 0) timer0_step(rdram, ctx, a, k_timer0_values);
    if ((timer_flags(rdram, a) & k_timer1_runs) != 0) timer1_step(rdram, a, k_timer1_values);
}

// actor_reset_timer_flags 0x0021A774  a0=actor; ends whatever runs
// The character word of flag 0x8 is cleared only when the character's actor
// has an owner to clear it in.
void actor_reset_timer_flags(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    clear_timer_flags(rdram, a, k_flag_4);
    if ((timer_flags(rdram, a) & k_timer0_runs) != 0) timer0_end(rdram, a);
    if ((timer_flags(rdram, a) & k_timer1_runs) != 0) timer1_end(rdram, a);
    if ((timer_flags(rdram, a) & k_flag_8) == 0) return;
    clear_timer_flags(rdram, a, k_flag_8);
    uint32_t c = owner_of(rdram, a);
    if (read_u8(rdram, a + ac::type) == ac::type_actor && (read_u32(rdram, a + ac::flags) & ac::of_character) != 0 &&
        c != 0)
        write_u32(rdram, c + k_char_word_15b0, 0);
}

// actor_arm_random_timer0 0x0021A874  a0=actor; arming while it runs changes nothing
void actor_arm_random_timer0(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0);
    if ((timer_flags(rdram, a) & k_timer0_runs) != 0) return;
    start_timer(rdram, ctx, a, k_timer0_bounds, ac::timer0_duration, k_timer0_runs);
}

// actor_arm_random_timer1 0x0021A8D0  a0=actor a1=entry of the type table (4 or
// more: one of the four by the clock)
// Only for an actor with an owner whose body does not run timer 1 already; the
// shown type reaches the character with the next step.
void actor_arm_random_timer1(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), entry = reg(ctx, 1);
    uint32_t c = owner_of(rdram, a);
    if (c == 0 || call(actor_timer1_armed, rdram, ctx, {c}) != 0) return;
    start_timer(rdram, ctx, a, k_timer1_bounds, ac::timer1_duration, k_timer1_runs);
    write_u16(rdram, a + ac::timer1_return_type, static_cast<uint16_t>(read_u32(rdram, c + k_char_type)));
    if (entry >= 4) {
        vornic::osGetTime_kalvo(rdram, ctx);
        entry = static_cast<uint32_t>(ctx->r3) & 3;
    }
    write_u16(rdram, a + ac::timer1_shown_type, read_u16(rdram, k_timer1_types + 4 * entry + 2));
    show_character_actors(rdram, c, false);
}

// actor_push_target 0x0021A9CC  a0=pushing actor a1=pushed actor
// Only an actor whose timer 0 runs is pushed, and only by one whose timer 0
// does not: it is told who pushed it and thrown away from the pusher, upward.
void actor_push_target(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = reg(ctx, 0), q = reg(ctx, 1);
    if (p == 0 || q == 0 || (timer_flags(rdram, p) & k_timer0_runs) != 0 ||
        (timer_flags(rdram, q) & k_timer0_runs) == 0)
        return;
    Vec3 from = read_vec(rdram, p + ac::position), to = read_vec(rdram, q + ac::position);
    Vec3 d{(to.x - from.x) * k_push_factor, (to.y - from.y) * k_push_factor, (to.z - from.z) * k_push_factor};
    constexpr uint32_t frame = 0x18 + k_message_bytes + 4;
    uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, q, 5, 0, 0x80000, 0});
    uint32_t b = q + ac::behaviour;
    write_u32(rdram, b + bh::pushed_by, p);
    call(actor_deliver_message, rdram, ctx, {q, b, msg});
    kalvo::close_frame(ctx, frame);
    Vec3 v = read_vec(rdram, q + ac::velocity);
    collision::write_vec(rdram, q + ac::velocity, {v.x + d.x, v.y + (d.y + read_f32(rdram, k_push_lift)), v.z + d.z});
}

// actor_boost_while_timer0 0x0021AACC  a0=actor a1=record whose s32 at +4 doubles
// while the actor's timer 0 runs (through a float, truncated back)
void actor_boost_while_timer0(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), r = reg(ctx, 1);
    if ((timer_flags(rdram, a) & k_timer0_runs) == 0) return;
    float v = static_cast<float>(read_s32(rdram, r + 4));
    write_u32(rdram, r + 4, static_cast<uint32_t>(kalvo::checked_convert<int32_t>(v + v)));
}

// actor_timer0_end 0x0021B244  a0=actor
void actor_timer0_end(uint8_t* rdram, kalvo_context* ctx) { timer0_end(rdram, reg(ctx, 0)); }

// actor_timer0_step 0x0021B278  a0=actor; the step without the flag test, with its own values
void actor_timer0_step(uint8_t* rdram, kalvo_context* ctx) {
    timer0_step(rdram, ctx, reg(ctx, 0), k_timer0_step_values);
}

// actor_timer1_end 0x0021B3A0  a0=actor
void actor_timer1_end(uint8_t* rdram, kalvo_context* ctx) { timer1_end(rdram, reg(ctx, 0)); }

// actor_timer1_step 0x0021B3FC  a0=actor; the step without the flag test, with its own values
void actor_timer1_step(uint8_t* rdram, kalvo_context* ctx) { timer1_step(rdram, reg(ctx, 0), k_timer1_step_values); }

}  // namespace game
