// The hovering spinner: an actor that bobs between two heights above the floor,
// spins about three axes faster as its health falls, waits, repeats its state-43
// attack a drawn number of times and then hurts the characters it touches in
// state 15; its waits and repeat counts follow its health tier. Also the killed
// actor that stops where it is, and the dying actor whose end ends the level.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"
#include "math/math.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace beh;

constexpr uint32_t pitch_angle = 0x17C, yaw_angle = 0x180, roll_angle = 0x184;  // f32 spin angles
constexpr uint32_t spin_rates = 0x188;                                           // 3 x f32
constexpr uint32_t wait_low = 0x194, wait_high = 0x198, wait_timer = 0x19C;
constexpr uint32_t repeat_low = 0x1A0, repeat_high = 0x1A4, repeats = 0x1A8;  // s32
constexpr uint32_t hover_at = 0x1AC;                                          // f32
constexpr uint32_t touch_address = 0x0028ADE4;
constexpr int32_t state_start = 11, state_wait = 4, state_attack = 43, state_strike = 15;
constexpr uint32_t class_player_body = 11;
constexpr uint32_t touch_amount = 4, touch_reach = 0x4223D70A;
constexpr float climb_limit = 100.0f;

constexpr uint32_t k_near_below = 0x800AA550, k_near_above = 0x800AA554, k_rise = 0x800AA558, k_sink = 0x800AA55C;
constexpr uint32_t k_full = 0x800AA560, k_rate_scale = 0x800AA570;
constexpr uint32_t k_init_rates = 0x800AA5B0, k_init_wait_low = 0x800AA5BC, k_init_wait_high = 0x800AA5C0,
                   k_init_height = 0x800AA5C4;
constexpr uint32_t k_dying_time = 0x800AA5C8;

// Spin rate i = (base + slope * k) * scale.
struct SpinRate {
    uint32_t base, slope;
};
constexpr SpinRate k_spin[3] = {{0x800AA56C, 0x800AA564}, {0x800AA574, 0x800AA568}, {0x800AA57C, 0x800AA578}};

// Health tiers: the first row whose share bound lies above the health share
// gives the wait range (console addresses; 0 reads as 0.0) and the repeat range.
struct Tier {
    uint32_t below, wait_low, wait_high;
    int32_t repeat_low, repeat_high;
};
constexpr Tier k_tiers[] = {{0x800AA580, 0x800AA584, 0x800AA588, 2, 4},
                            {0x800AA58C, 0x800AA590, 0x800AA590, 2, 3},
                            {0x800AA594, 0x800AA598, 0x800AA59C, 2, 2},
                            {0x800AA5A0, 0, 0x800AA5A4, 1, 1},
                            {0, 0x800AA5A8, 0x800AA5AC, 3, 4}};

// Killed and dying actors.
constexpr uint32_t stopped = 0x1000000;  // actor flag: no more root motion
constexpr uint32_t class_flag_keep_changed = 0x20;
constexpr uint32_t drops_bit = 4, class_drops = 0x20, class_flags = 0x14;
constexpr uint32_t char_first = 0x800CBE4C, char_count = 0x800CBE50;

float word_or_zero(uint8_t* rdram, uint32_t at) { return at == 0 ? 0.0f : read_f32(rdram, at); }

float floor_at(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(floor_height_at, rdram, ctx,
         {read_u32(rdram, a + actor::floor_tri), read_u32(rdram, a + actor::position),
          read_u32(rdram, a + actor::position + 8)});
    return ctx->f0.fl;
}

uint32_t class_id(uint8_t* rdram, uint32_t a) {
    const uint32_t c = read_u32(rdram, a + actor::class_record);
    return c == 0 ? 0 : read_u32(rdram, c);
}
}  // namespace

// beh_hover_think 0x0028AA40  a0=actor a1=behaviour
void beh_hover_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const float y = read_f32(rdram, a + actor::position + 4);
    const uint32_t vy_at = a + actor::velocity + 4;
    const float d = y - read_f32(rdram, b + hover_at);
    if ((d < 0.0f && -d < read_f32(rdram, k_near_below)) || (d >= 0.0f && d < read_f32(rdram, k_near_above))) {
        const float step = read_f32(rdram, vy_at) > 0.0f ? read_f32(rdram, k_rise) : read_f32(rdram, k_sink);
        write_f32(rdram, b + hover_at, floor_at(rdram, ctx, a) + step);
    }
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, b + pitch_angle + i, read_f32(rdram, b + pitch_angle + i) + read_f32(rdram, b + spin_rates + i));
        call(math_wrap_angle, rdram, ctx, {b + pitch_angle + i});
    }
    write_u32(rdram, b + lean, read_u32(rdram, b + pitch_angle));
    write_u32(rdram, a + actor::heading, read_u32(rdram, b + yaw_angle));
    write_u32(rdram, b + bank, read_u32(rdram, b + roll_angle));
    ctx->f12.fl = read_f32(rdram, vy_at);
    ctx->f14.fl = read_f32(rdram, b + hover_at) - y;
    ctx->r6 = kernel::sign_extend(std::bit_cast<uint32_t>(climb_limit));
    math_accelerate_clamped(rdram, ctx);
    write_f32(rdram, vy_at, ctx->f0.fl);

    const float r = static_cast<float>(kalvo::read_u16(rdram, b + behaviour::health)) /
                    static_cast<float>(kalvo::read_u16(rdram, b + behaviour::start_health));
    const float k = read_f32(rdram, k_full) - r;
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, b + spin_rates + 4 * i,
                  (read_f32(rdram, k_spin[i].base) + read_f32(rdram, k_spin[i].slope) * k) *
                      read_f32(rdram, k_rate_scale));
    for (const Tier& t : k_tiers) {
        if (t.below != 0 && !(r < read_f32(rdram, t.below))) continue;
        write_f32(rdram, b + wait_low, word_or_zero(rdram, t.wait_low));
        write_f32(rdram, b + wait_high, word_or_zero(rdram, t.wait_high));
        write_u32(rdram, b + repeat_low, static_cast<uint32_t>(t.repeat_low));
        write_u32(rdram, b + repeat_high, static_cast<uint32_t>(t.repeat_high));
        return;
    }
}

// beh_hover_init 0x0028AD24  a0=actor a1=behaviour
void beh_hover_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, b + behaviour::after_move_hook, touch_address);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, b + jitter + i, 0.0f);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, b + spin_rates + i, read_u32(rdram, k_init_rates + i));
    write_u32(rdram, b + wait_low, read_u32(rdram, k_init_wait_low));
    write_u32(rdram, b + wait_high, read_u32(rdram, k_init_wait_high));
    write_f32(rdram, b + wait_timer, draw(rdram, ctx, k_init_wait_low, k_init_wait_high));
    write_u32(rdram, b + repeat_low, 3);
    write_u32(rdram, b + repeat_high, 4);
    write_f32(rdram, a + actor::velocity + 4, 0.0f);
    write_f32(rdram, b + hover_at, floor_at(rdram, ctx, a) + read_f32(rdram, k_init_height));
}

// beh_hover_touch 0x0028ADE4  after-move hook: a0=actor a1=behaviour
// Only the strike (state 15) hurts, and only a player character's body.
void beh_hover_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t t = read_u32(rdram, query);
    if (t == 0 || state_of(rdram, b) != state_strike || class_id(rdram, t) != class_player_body) return;
    send_message(rdram, ctx, t, a, touch_amount, touch_reach);
}

// beh_hover_wait 0x0028AE70  a0=actor a1=behaviour
// At the end of a wait the next wait and the attack's repeat count are drawn.
void beh_hover_wait(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (state_of(rdram, b) == state_start) set_state(rdram, ctx, a, b, state_wait);
    if (!count_down(rdram, b + wait_timer)) return;
    write_f32(rdram, b + wait_timer,
              draw_between(rdram, ctx, read_f32(rdram, b + wait_low), read_f32(rdram, b + wait_high)));
    const float n = draw_between(rdram, ctx, static_cast<float>(read_s32(rdram, b + repeat_low)),
                                 static_cast<float>(read_s32(rdram, b + repeat_high)));
    write_u32(rdram, b + repeats, static_cast<uint32_t>(TRUNC_W_S(n)));
    set_state(rdram, ctx, a, b, state_attack);
}

// beh_hover_after_repeats 0x0028AF14  a0=actor a1=behaviour
void beh_hover_after_repeats(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (kalvo::read_s8(rdram, b + behaviour::play_count) >= read_s32(rdram, b + repeats))
        set_state(rdram, ctx, a, b, state_strike);
}

// beh_killed_stop 0x0028AF44  a0=actor a1=behaviour
// The actor stops where it fell: health 0, its state entered afresh, no more
// root motion or physics; its leaving triggers fire for the kinds that have
// them, the world remembers it, and an actor that killed it scores.
void beh_killed_stop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    kalvo::write_u16(rdram, b + behaviour::health, 0);
    kalvo::write_u8(rdram, b + behaviour::entered_state, 0xFF);
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) | stopped);
    const uint32_t id = class_id(rdram, a);
    if (id == 1 || id == 12 || id == 4) call(trig_fire_for_actor, rdram, ctx, {a, 1, a});
    call(world_actor_bit_set, rdram, ctx, {world::record, a, 1});
    const uint32_t by = read_u32(rdram, b + hit_by);
    if (by != 0 && kalvo::read_u8(rdram, by + actor::type) == actor::type_actor)
        call(player_score_hit, rdram, ctx, {a, b});
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~actor::collision_move);
}

// beh_dying_level_end 0x0028B010  a0=actor a1=behaviour
// Once it has been dying long enough the actor leaves play, drops what it
// carries, and the level ends with the first character's results.
void beh_dying_level_end(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (!(read_f32(rdram, b + behaviour::state_time) > read_f32(rdram, k_dying_time))) return;
    write_u32(rdram, b + behaviour::flags, read_u32(rdram, b + behaviour::flags) | removed_flag);
    const uint32_t c = read_u32(rdram, a + actor::class_record);
    call(actor_spawn_drops_once, rdram, ctx, {a, b, drops_bit, c == 0 ? 0 : read_u32(rdram, c + class_drops)});
    uint32_t clear = stopped | actor::active;
    if (c == 0 || (read_u32(rdram, c + class_flags) & class_flag_keep_changed) == 0) clear |= actor::state_changed;
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~clear);
    if (read_s32(rdram, char_count) > 0) call(level_show_results, rdram, ctx, {read_u32(rdram, char_first)});
}

}  // namespace game
