// Levers: two-position objects whose position is the actor's world bit, so that
// it lasts as long as the world's bit table. Pulling plays the state's animation
// and the lever turns over at a point of it (or once it has played through); a
// timed lever returns to off by itself. Every turn is announced to the lever
// itself as event 6 (on) or 7 (off), whose handlers pass the news on. Also the
// think hook that levers, breakable objects, gates and puppets share, and the
// helpers those kinds have in common.
#include <bit>

#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace st = anim::state;
namespace lk = level_kind;

constexpr int8_t k_no_point = -1;
constexpr uint32_t k_pulled_trigger = 0x4000, k_released_trigger = 0x8000;
constexpr uint16_t k_no_voice = 0xFFFF;

// The event to the lever itself, with its position as words 0 to 2.
void announce(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t event) {
    call_stacked(actor_send_event, rdram, ctx,
                 {a, a, event, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
                  read_u32(rdram, a + ac::position + 8), 0, 0});
}

void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, bool on) {
    announce(rdram, ctx, a, on ? lever::event_on : lever::event_off);
    lk::set_world_bit(rdram, ctx, a, on ? 1 : 0);
}

// Whether the pull's animation has reached the point (a fraction `point` times
// the scale of its frames). An animation of fewer than 3 frames has reached it
// at once, unless it is still blending in: then the blend's progress decides.
bool point_reached(uint8_t* rdram, uint32_t a, int8_t point, float scale) {
    const float at = static_cast<float>(point) * scale;
    const int16_t frames = read_s16(rdram, a + ac::current_anim + st::frames);
    if (frames >= 3) return read_f32(rdram, a + ac::current_anim + st::time) >= at * static_cast<float>(frames);
    if ((read_u32(rdram, a + ac::flags) & ac::blending) == 0) return true;
    return read_f32(rdram, a + ac::blend_time) >= at * static_cast<float>(read_s16(rdram, a + ac::blend_length));
}

// The step both per-frame hooks share: the lever turns to `on` at its point of
// the animation, or once the animation has played through.
void turn_at_point(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, bool on) {
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    const int8_t point = c == 0 ? k_no_point : read_s8(rdram, c + (on ? lever::on_point : lever::off_point));
    if (lk::world_bit(rdram, ctx, a) != on && point != k_no_point &&
        point_reached(rdram, a, point, read_f32(rdram, on ? lever::on_scale : lever::off_scale)))
        turn(rdram, ctx, a, on);
    if (read_u8(rdram, b + bh::play_count) != 0 && lk::world_bit(rdram, ctx, a) != on &&
        (read_u32(rdram, a + ac::flags) & ac::blending) == 0)
        turn(rdram, ctx, a, on);
}
}  // namespace

namespace level_kind {
bool world_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    return call(world_actor_bit_test, rdram, ctx, {world::record, a}) == 1;
}
void set_world_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t on) {
    call(world_actor_bit_set, rdram, ctx, {world::record, a, on});
}
bool level_in_play(uint8_t* rdram) { return read_u32(rdram, world::record + world::wr::defer_enabled) != 0; }
void change_flags(uint8_t* rdram, uint32_t a, uint32_t set, uint32_t clear) {
    write_u32(rdram, a + ac::flags, (read_u32(rdram, a + ac::flags) & ~clear) | set);
}
void set_parameter_bit(uint8_t* rdram, kalvo_context* ctx, uint32_t parameters, uint32_t on) {
    call(world_bit_set_indexed, rdram, ctx,
         {world::record, read_u16(rdram, parameters + 0xA), read_u16(rdram, parameters + 4), on});
}
uint32_t class_word(uint8_t* rdram, uint32_t a, uint32_t offset) {
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    return c == 0 ? 0 : read_u32(rdram, c + offset);
}
void mark_if_not_in_play(uint8_t* rdram, uint32_t a) {
    if (!level_in_play(rdram)) change_flags(rdram, a, set_up_before_play, 0);
}
void run_row_frame_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t row = read_u32(rdram, U32(ctx->r5) + bh::state_row);
    if (row == 0) return;
    const uint32_t hook = read_u32(rdram, row + state_row::frame_hook);
    if (hook != 0) kalvo::get_function(hook)(rdram, ctx);
}
}  // namespace level_kind

// lever_frame_on 0x0024C388  a0=lever a1=behaviour: per-frame hook while pulled on
void lever_frame_on(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    turn_at_point(rdram, ctx, a, b, true);
    if ((lk::class_word(rdram, a, lk::class_flags) & lever::timed) != 0 && read_u8(rdram, b + bh::play_count) == 0)
        call(beh_extend_timer, rdram, ctx, {a, b, lk::class_word(rdram, a, lever::return_time)});
    const float timer = read_f32(rdram, b + lever::return_timer);
    if (timer != 0.0f && read_f32(rdram, b + bh::state_time) >= timer)
        call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(lever::state_off)});
}

// lever_frame_off 0x0024C5C0  a0=lever a1=behaviour: per-frame hook while pulled off
void lever_frame_off(uint8_t* rdram, kalvo_context* ctx) {
    turn_at_point(rdram, ctx, U32(ctx->r4), U32(ctx->r5), false);
}

// lever_init 0x0024C760  a0=lever a1=behaviour: in the state of its world bit,
// announced to itself
void lever_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::state_table, lever::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024C870);
    const bool on = lk::world_bit(rdram, ctx, a);
    const int32_t state = on ? lever::state_on : lever::state_off;
    write_u32(rdram, b + lever::start_state, static_cast<uint32_t>(state));
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
    announce(rdram, ctx, a, on ? lever::event_on : lever::event_off);
    lk::mark_if_not_in_play(rdram, a);
}

// beh_think_row_hook 0x0024C870  a0=actor a1=behaviour: the current row's per-frame
// hook, with a0-a3 as they came
void beh_think_row_hook(uint8_t* rdram, kalvo_context* ctx) { lk::run_row_frame_hook(rdram, ctx); }

// func_0024C8A4  a0=lever a1=behaviour: the pulled triggers; the return timer stops
void func_0024C8A4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(trig_fire_for_actor, rdram, ctx, {a, k_pulled_trigger, a});
    write_f32(rdram, b + lever::return_timer, 0.0f);
}

// func_0024C8D4  a0=lever: the released triggers
void func_0024C8D4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    call(trig_fire_for_actor, rdram, ctx, {a, k_released_trigger, a});
}

// func_0024C8F4  a0=lever a1=behaviour a2=parameter record: pulled on, with the
// record's voice line (u16 +6, 0xFFFF none) for the first player
void func_0024C8F4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), p = U32(ctx->r6);
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(lever::state_on)});
    const uint16_t voice = read_u16(rdram, p + 6);
    if (voice != k_no_voice) call(cue_voice_first_player, rdram, ctx, {voice, 0xFFFFFFFF});
}

// func_0024C934  a0=parameter record: its world bit set
void func_0024C934(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 1); }

// func_0024C964  a0=lever a1=behaviour: pulled off
void func_0024C964(uint8_t* rdram, kalvo_context* ctx) {
    call(actor_set_state, rdram, ctx, {U32(ctx->r4), U32(ctx->r5), static_cast<uint32_t>(lever::state_off)});
}

// func_0024C980  a0=parameter record: its world bit cleared
void func_0024C980(uint8_t* rdram, kalvo_context* ctx) { lk::set_parameter_bit(rdram, ctx, U32(ctx->r4), 0); }

// lever_is_on 0x0024C9B0  a0=lever -> v0=1 when its world bit is 1
void lever_is_on(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, lk::world_bit(rdram, ctx, U32(ctx->r4)) ? 1 : 0);
}

// lever_turn_on 0x0024C9E0  a0=lever
void lever_turn_on(uint8_t* rdram, kalvo_context* ctx) { turn(rdram, ctx, U32(ctx->r4), true); }

// lever_turn_off 0x0024CA48  a0=lever
void lever_turn_off(uint8_t* rdram, kalvo_context* ctx) { turn(rdram, ctx, U32(ctx->r4), false); }

// beh_extend_timer 0x0024CAB0  a1=behaviour a2=time (f32 bits): the return timer is
// lengthened, or stopped by 0, never shortened; a timer that starts counts from now
void beh_extend_timer(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    const float t = std::bit_cast<float>(U32(ctx->r6));
    const float current = read_f32(rdram, b + lever::return_timer);
    if (t != 0.0f && !(t > current)) return;
    if (current == 0.0f) write_f32(rdram, b + bh::state_time, 0.0f);
    write_f32(rdram, b + lever::return_timer, t);
}

}  // namespace game
