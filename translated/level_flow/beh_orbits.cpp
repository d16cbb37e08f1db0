// Flyers that circle a centre at a random distance, chase and swoop at a target
// to strike it, glide, fly into an impact point, and fall to the ground when
// killed. Type 1000 keeps its own speed and turn rate and its own orbit timers.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace beh;

constexpr uint32_t word_a8 = 0xA8, orbit_timer = 0x17C, centre = 0x180, impact_flag = 0x184, impact_point = 0x188;
constexpr uint32_t target_record = 0x78;
constexpr uint32_t class_strike_range = 0x48, class_drop_mask = 0x20;
constexpr uint16_t type_own_pace = 1000;
constexpr int32_t state_leave = 4, state_struck = 7, state_strike = 17;
constexpr int32_t class_prey = 11;
constexpr uint32_t hit_amount = 2, hit_reach = 0x41CCCCCC, hit_kind = 0x80000;
constexpr uint32_t effect_burst_first = 2091, effect_arrival = 2139, event_landed = 31, sound_landed = 1010;
constexpr uint32_t drop_bit = 4;
constexpr uint32_t falling = 0x1000000;  // actor flag: moved by the fall, not by root motion

// One orbit point choice's game-data floats; for the floor forms `height_low` is
// the fixed height over no floor, `height_high` the span above the floor, and
// `height_scale` is unused.
struct OrbitSet {
    uint32_t radius_low, radius_high, radius_base, angle_low, angle_high, angle_base;
    uint32_t height_low, height_high, height_scale;
    uint32_t timer_own_low, timer_own_high, timer_low, timer_high;
};
const OrbitSet k_set_1{0x800AA2E4, 0x800AA2E8, 0x800AA2F0, 0x800AA2EC, 0x800AA2F4, 0x800AA2F8, 0x800AA2FC,
                       0x800AA300, 0x800AA304, 0x800AA308, 0x800AA30C, 0x800AA310, 0x800AA314};
const OrbitSet k_set_2{0x800AA334, 0x800AA338, 0x800AA340, 0x800AA33C, 0x800AA344, 0x800AA348, 0x800AA34C,
                       0x800AA350, 0x800AA354, 0x800AA358, 0x800AA35C, 0x800AA360, 0x800AA364};
const OrbitSet k_set_3{0x800AA3E0, 0x800AA3E4, 0x800AA3EC, 0x800AA3E8, 0x800AA3F0, 0x800AA3F4, 0x800AA3F8,
                       0x800AA3FC, 0, 0x800AA400, 0x800AA404, 0x800AA400, 0x800AA404};
const OrbitSet k_set_4{0x800AA424, 0x800AA428, 0x800AA430, 0x800AA42C, 0x800AA434, 0x800AA438, 0x800AA43C,
                       0x800AA440, 0, 0x800AA444, 0x800AA448, 0x800AA444, 0x800AA448};

const FlightRow k_swoop{0x800AA39C, 0, 0, 0x800AA3A0, 0, 0, 0x800AA3A4, 0x800AA3A8, 0x800AA3AC, 0.0f};
const FlightRow k_orbit_floor{0x800AA3CC, 0, 0, 0x800AA3D0, 0, 0, 0x800AA3D4, 0x800AA3D8, 0x800AA3DC, 0.0f};
const FlightRow k_step_c{0x800AA450, 0, 0, 0x800AA454, 0, 0, 0x800AA458, 0x800AA45C, 0x800AA460, 0.0f};

float f(uint8_t* rdram, uint32_t at) { return read_f32(rdram, at); }

void ease(uint8_t* rdram, kalvo_context* ctx, uint32_t at, float target, float step) {
    write_f32(rdram, at, approach(rdram, ctx, f(rdram, at), target, step));
}

// The speed word and the turn rate eased toward the kind's values.
void ease_pace(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t speed, uint32_t turn_to, float step) {
    ease(rdram, ctx, b + word_a8, f(rdram, speed), step);
    ease(rdram, ctx, b + behaviour::turn_rate, f(rdram, turn_to), step);
}

void steer_and_relate(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation) {
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, steer, 1, 1});
    call(actor_relation_compute, rdram, ctx, {a, b, relation});
}

void turn_at_rate(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer) {
    call(actor_turn_toward, rdram, ctx,
         {a, b, read_u32(rdram, b + behaviour::turn_rate), read_u32(rdram, steer + steer_yaw)});
}

float floor_under(uint8_t* rdram, kalvo_context* ctx, uint32_t tri, float x, float z) {
    call(floor_height_at, rdram, ctx, {tri, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(z)});
    return ctx->f0.fl;
}

// A height drawn over the floor under the point (its y set to 0 for the search),
// or the fixed height when no floor triangle lies under it.
float height_over_floor(uint8_t* rdram, kalvo_context* ctx, uint32_t point, uint32_t fixed, uint32_t span) {
    write_f32(rdram, point + 4, 0.0f);
    const uint32_t tri = call(world_find_floor_tri, rdram, ctx,
                              {world::record, read_u32(rdram, point), 0, read_u32(rdram, point + 8)});
    if (tri == 0) return f(rdram, fixed);
    const float h = floor_under(rdram, ctx, tri, f(rdram, point), f(rdram, point + 8));
    return draw_between(rdram, ctx, h, h + f(rdram, span));
}

// The radius and angle around the centre, then the chosen x; the caller places
// the height, then `place_z` puts the chosen z on the same circle.
struct Circle {
    float radius, sin, cos;
};
Circle circle_x(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t c, const OrbitSet& s) {
    Circle k;
    k.radius = draw(rdram, ctx, s.radius_low, s.radius_high) + f(rdram, s.radius_base);
    const float angle =
        (f(rdram, s.angle_base) + f(rdram, c + actor::heading)) + draw(rdram, ctx, s.angle_low, s.angle_high);
    k.sin = sin_of(rdram, ctx, angle);
    k.cos = cos_of(rdram, ctx, angle);
    write_f32(rdram, b + chosen_point, f(rdram, c + actor::position) + k.radius * k.sin);
    return k;
}
void place_z(uint8_t* rdram, uint32_t b, uint32_t c, Circle k) {
    write_f32(rdram, b + chosen_point + 8, f(rdram, c + actor::position + 8) + k.radius * k.cos);
}

// The plain choice leaves the chosen y alone and puts the new height in the spare y.
void choose_point(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t c, const OrbitSet& s) {
    const Circle k = circle_x(rdram, ctx, b, c, s);
    const float y = f(rdram, s.height_scale) * (f(rdram, c + actor::position + 4) + f(rdram, b + chosen_point + 4)) +
                    draw(rdram, ctx, s.height_low, s.height_high);
    write_f32(rdram, b + spare_point + 4, y);
    place_z(rdram, b, c, k);
}

void choose_point_over_floor(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t c, const OrbitSet& s) {
    const Circle k = circle_x(rdram, ctx, b, c, s);
    place_z(rdram, b, c, k);
    const float y = height_over_floor(rdram, ctx, b + chosen_point, s.height_low, s.height_high);
    write_f32(rdram, b + chosen_point + 4, y);
    write_f32(rdram, b + spare_point + 4, y);
}

void new_timer(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, const OrbitSet& s) {
    const bool own = type_code(rdram, a) == type_own_pace;
    write_f32(rdram, b + orbit_timer, own ? draw(rdram, ctx, s.timer_own_low, s.timer_own_high)
                                          : draw(rdram, ctx, s.timer_low, s.timer_high));
}

// Leaves the orbit (state 4, no centre) near the goal once the state has run
// `first`, or once it has run `last` whatever the distance.
void leave_orbit(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t first,
                 uint32_t near, uint32_t last) {
    const float t = f(rdram, b + behaviour::state_time);
    if (!(t > f(rdram, first))) return;
    if (f(rdram, steer + steer_far) < f(rdram, near) || t > f(rdram, last)) {
        set_state(rdram, ctx, a, b, state_leave);
        write_u32(rdram, b + centre, 0);
    }
}

// Strictly inside (-low, high), a negative value compared by its magnitude.
bool inside(uint8_t* rdram, float v, uint32_t low, uint32_t high) {
    return v < 0.0f ? -v < f(rdram, low) : v < f(rdram, high);
}

void strike(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    const uint32_t m = read_u32(rdram, query);
    if (m == 0 || state_of(rdram, b) != state_strike || m != read_u32(rdram, b + target_record)) return;
    constexpr uint32_t frame = 0x18 + 0x18;
    const uint32_t msg = kalvo::open_frame(ctx, frame) + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, a, hit_amount, hit_reach, hit_kind, 0});
    call(actor_deliver_message, rdram, ctx, {m, m + actor::behaviour, msg});
    kalvo::close_frame(ctx, frame);
    set_state(rdram, ctx, a, b, state_struck);
}

uint32_t open_steer(kalvo_context* ctx) { return kalvo::open_frame(ctx, 0x18 + steer_size + relation_size) + 0x18; }
void close_steer(kalvo_context* ctx) { kalvo::close_frame(ctx, 0x18 + steer_size + relation_size); }
}  // namespace

// beh_orbit_think 0x00288328  a0=actor a1=behaviour
void beh_orbit_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (type_code(rdram, a) != type_own_pace) ease_pace(rdram, ctx, b, 0x800AA2DC, 0x800AA2E0, f(rdram, 0x800AA2D8));
    const uint32_t steer = open_steer(ctx);
    steer_and_relate(rdram, ctx, a, b, steer, steer + steer_size);
    turn_at_rate(rdram, ctx, a, b, steer);
    if (count_down(rdram, b + orbit_timer)) {
        const uint32_t c = read_u32(rdram, b + centre);
        if (c != 0) choose_point(rdram, ctx, b, c, k_set_1);
        new_timer(rdram, ctx, a, b, k_set_1);
    }
    leave_orbit(rdram, ctx, a, b, steer, 0x800AA318, 0x800AA31C, 0x800AA320);
    close_steer(ctx);
}

// beh_strike_touch 0x00288588  after-move hook: a0=actor a1=behaviour
// Touching its target while striking hurts it and ends the strike.
void beh_strike_touch(uint8_t* rdram, kalvo_context* ctx) { strike(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// beh_orbit_init 0x00288628  a0=actor a1=behaviour
void beh_orbit_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    write_u32(rdram, b + behaviour::after_move_hook, 0x00288588);
    write_u32(rdram, b + centre, 0);
    write_f32(rdram, b + behaviour::turn_rate, f(rdram, 0x800AA324));
}

// beh_orbit_nop 0x00288648
void beh_orbit_nop(uint8_t*, kalvo_context*) {}

// beh_orbit_chase_think 0x00288650  a0=actor a1=behaviour
void beh_orbit_chase_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t steer = open_steer(ctx);
    steer_and_relate(rdram, ctx, a, b, steer, steer + steer_size);
    ease_pace(rdram, ctx, b, 0x800AA32C, 0x800AA330, f(rdram, 0x800AA328));
    turn_at_rate(rdram, ctx, a, b, steer);
    const uint32_t cls = read_u32(rdram, a + actor::class_record);
    if (read_u32(rdram, steer + steer_actor) != 0 && read_u32(rdram, steer + steer_kind) == 0 && cls != 0 &&
        f(rdram, cls + class_strike_range) > f(rdram, steer + steer_distance))
        set_state(rdram, ctx, a, b, state_strike);
    close_steer(ctx);
}

// beh_orbit_pick_point 0x00288744  a0=actor a1=behaviour
void beh_orbit_pick_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t t = read_u32(rdram, b + target_record);
    if (t != 0) {
        choose_point(rdram, ctx, b, t, k_set_2);
        write_u32(rdram, b + centre, t);
    }
    new_timer(rdram, ctx, a, b, k_set_2);
}

// beh_orbit_glide_think 0x00288888  a0=actor a1=behaviour
void beh_orbit_glide_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_f32(rdram, b + jitter, 0.0f);
    write_f32(rdram, b + jitter + 8, 0.0f);
    if (type_code(rdram, a) != type_own_pace) {
        ease(rdram, ctx, b + word_a8, f(rdram, 0x800AA368), std::bit_cast<float>(0x3E99999Au));
        ease(rdram, ctx, b + behaviour::turn_rate, f(rdram, 0x800AA36C), 0.5f);
    }
    const uint32_t steer = open_steer(ctx);
    steer_and_relate(rdram, ctx, a, b, steer, steer + steer_size);
    turn_at_rate(rdram, ctx, a, b, steer);
    close_steer(ctx);
}

// beh_turn_by_rate 0x00288944  a0=actor a1=behaviour a2=steer
void beh_turn_by_rate(uint8_t* rdram, kalvo_context* ctx) { turn_at_rate(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

// beh_impact_touch 0x00288970  after-move hook: a0=actor a1=behaviour
// The box around the impact point is open: a flyer on a bound is outside.
void beh_impact_touch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (read_u32(rdram, query_contact) != 0) {
        if (state_of(rdram, b) == state_fallen) write_u32(rdram, b + impact_flag, 1);
        else
            for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, b + chosen_point + i, read_u32(rdram, b + spare_point + i));
    }
    const float dx = f(rdram, b + impact_point) - f(rdram, a + actor::position);
    const float dz = f(rdram, b + impact_point + 8) - f(rdram, a + actor::position + 8);
    if (inside(rdram, dx, 0x800AA370, 0x800AA374) && inside(rdram, dz, 0x800AA378, 0x800AA37C)) {
        set_state(rdram, ctx, a, b, state_fallen);
        write_u32(rdram, b + impact_flag, 1);
    }
    strike(rdram, ctx, a, b);
}

// beh_swoop_think 0x00288B18  a0=actor a1=behaviour
// The point's height is drawn over the floor afresh on every call; the swoop
// strikes only prey (class 11) ahead of it and only while high enough above the
// floor under it.
void beh_swoop_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t steer = open_steer(ctx), relation = steer + steer_size;
    steer_and_relate(rdram, ctx, a, b, steer, relation);
    const float vs = f(rdram, a + actor::velocity + 4);
    if (vs > 0.0f) ease(rdram, ctx, b + word_a8, f(rdram, 0x800AA380), std::bit_cast<float>(0x3DA3D70Au));
    else if (vs < 0.0f) ease(rdram, ctx, b + word_a8, f(rdram, 0x800AA384), std::bit_cast<float>(0x3E99999Au));
    else ease(rdram, ctx, b + word_a8, f(rdram, 0x800AA388), std::bit_cast<float>(0x3E99999Au));
    ease(rdram, ctx, b + behaviour::turn_rate, f(rdram, 0x800AA38C), 0.25f);

    const float m = height_over_floor(rdram, ctx, b + chosen_point, 0x800AA390, 0x800AA394);
    write_f32(rdram, b + spare_point + 4, m);
    write_f32(rdram, b + chosen_point + 4, approach(rdram, ctx, 0.0f, m, std::bit_cast<float>(0x40A3D70Au)));

    const uint32_t t = read_u32(rdram, steer + steer_actor);
    if (t != 0) {
        call(actor_height, rdram, ctx, {t});
        write_f32(rdram, b + jitter + 4, ctx->f0.fl * f(rdram, 0x800AA398));
    }
    flight_step_free(rdram, ctx, a, b, steer, relation, k_swoop);

    if (f(rdram, b + behaviour::state_time) > f(rdram, 0x800AA3B0) && t != 0) {
        const uint32_t tc = read_u32(rdram, t + actor::class_record), own = read_u32(rdram, a + actor::class_record);
        if (tc != 0 && kalvo::read_s32(rdram, tc) == class_prey && own != 0 &&
            f(rdram, own + class_strike_range) > f(rdram, steer + steer_far) &&
            inside(rdram, f(rdram, steer + steer_yaw), 0x800AA3B4, 0x800AA3B8)) {
            const float floor = floor_under(rdram, ctx, read_u32(rdram, a + actor::floor_tri),
                                            f(rdram, a + actor::position), f(rdram, a + actor::position + 8));
            if (f(rdram, a + actor::position + 4) >= floor + f(rdram, 0x800AA3BC))
                set_state(rdram, ctx, a, b, state_strike);
        }
    }
    close_steer(ctx);
}

// beh_orbit_floor_think 0x00288E50  a0=actor a1=behaviour
void beh_orbit_floor_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    ease_pace(rdram, ctx, b, 0x800AA3C4, 0x800AA3C8, f(rdram, 0x800AA3C0));
    const uint32_t steer = open_steer(ctx), relation = steer + steer_size;
    steer_and_relate(rdram, ctx, a, b, steer, relation);
    flight_step_free(rdram, ctx, a, b, steer, relation, k_orbit_floor);
    if (count_down(rdram, b + orbit_timer)) {
        const uint32_t c = read_u32(rdram, b + centre);
        if (c != 0) choose_point_over_floor(rdram, ctx, b, c, k_set_3);
        new_timer(rdram, ctx, a, b, k_set_3);
    }
    leave_orbit(rdram, ctx, a, b, steer, 0x800AA408, 0x800AA40C, 0x800AA410);
    close_steer(ctx);
}

// beh_fall_step 0x0028914C  a0=actor a1=behaviour
// On the ground (or at once after an impact) the flyer leaves play; its drops
// burst only once however often it lands.
void beh_fall_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t vy_at = a + actor::velocity + 4;
    const float vs = f(rdram, vy_at);
    ease(rdram, ctx, b + lean, vs * f(rdram, 0x800AA414), std::bit_cast<float>(0x3D8EFA36u));
    write_f32(rdram, vy_at, vs * f(rdram, 0x800AA418));
    const uint32_t px = read_u32(rdram, a + actor::position), py = read_u32(rdram, a + actor::position + 4),
                   pz = read_u32(rdram, a + actor::position + 8);
    const float h = floor_under(rdram, ctx, read_u32(rdram, a + actor::floor_tri), std::bit_cast<float>(px),
                                std::bit_cast<float>(pz));
    if (!(h >= std::bit_cast<float>(py)) && read_u32(rdram, b + impact_flag) == 0) {
        write_f32(rdram, b + behaviour::state_time, 0.0f);
        return;
    }
    write_u32(rdram, b + behaviour::flags, read_u32(rdram, b + behaviour::flags) | removed_flag);
    const uint32_t cls = read_u32(rdram, a + actor::class_record);
    call(actor_spawn_drops_once, rdram, ctx, {a, b + behaviour::flags, drop_bit, cls == 0 ? 0 : read_u32(rdram, cls + class_drop_mask)});
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~falling);
    for (uint32_t e = 0; e < 3; ++e) call_stacked(actor_emit_effect_forward, rdram, ctx, {a, effect_burst_first + e, px, py, pz});
    call_stacked(actor_broadcast_event, rdram, ctx, {a, a, event_landed, 0xFFFFFFFF, px, py, pz, 0, 0});
    call_stacked(snd_play, rdram, ctx, {sound_landed, px, py, pz, 0, 0});
}

// beh_impact_init 0x002892CC  a0=actor a1=behaviour
void beh_impact_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, b + behaviour::after_move_hook, 0x00288970);
    write_u32(rdram, b + centre, 0);
    write_f32(rdram, b + behaviour::state_time, draw_between(rdram, ctx, 0.0f, f(rdram, 0x800AA41C)));
    write_f32(rdram, b + lean, 0.0f);
    write_f32(rdram, b + bank, 0.0f);
    write_u32(rdram, b + impact_flag, 0);
    write_f32(rdram, b + behaviour::turn_rate, f(rdram, 0x800AA420));
    call_stacked(actor_emit_effect_forward, rdram, ctx,
                 {a, effect_arrival, read_u32(rdram, a + actor::position), read_u32(rdram, a + actor::position + 4),
                  read_u32(rdram, a + actor::position + 8)});
}

// beh_set_impact_point 0x0028935C  a0=a record with a position a1=behaviour
void beh_set_impact_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), b = arg(ctx, 1);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, b + impact_point + i, read_u32(rdram, r + actor::position + i));
}

// beh_orbit_pick_point_floor 0x00289378  a1=behaviour
void beh_orbit_pick_point_floor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1);
    const uint32_t t = read_u32(rdram, b + target_record);
    if (t != 0) {
        choose_point_over_floor(rdram, ctx, b, t, k_set_4);
        write_u32(rdram, b + centre, t);
    }
    write_f32(rdram, b + orbit_timer, draw(rdram, ctx, k_set_4.timer_low, k_set_4.timer_high));
}

// beh_after_repeat_state7 0x002894B4  a0=actor a1=behaviour
void beh_after_repeat_state7(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (kalvo::read_u8(rdram, b + behaviour::play_count) != 0) set_state(rdram, ctx, a, b, state_struck);
}

// beh_flyer_killed 0x002894DC  a0=actor a1=behaviour
void beh_flyer_killed(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    kalvo::write_u16(rdram, b + behaviour::health, 0);
    kalvo::write_u8(rdram, b + behaviour::entered_state, 0xFF);
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) | falling);
    const uint32_t cls = read_u32(rdram, a + actor::class_record);
    const int32_t id = cls == 0 ? 0 : kalvo::read_s32(rdram, cls);
    if (id == 1 || id == 12 || id == 4) call(trig_fire_for_actor, rdram, ctx, {a, 1, a});
    call(world_actor_bit_set, rdram, ctx, {world::record, a, 1});
    if (read_u32(rdram, b + behaviour::spawner) != 0) call(actor_release_from_spawner, rdram, ctx, {a, b});
    const uint32_t attacker = read_u32(rdram, b + hit_by);
    if (attacker != 0 && kalvo::read_u8(rdram, attacker) == actor::type_actor) call(player_score_hit, rdram, ctx, {a, b});
    write_f32(rdram, a + actor::velocity + 4, f(rdram, 0x800AA44C));
}

// beh_flight_step_c 0x002895B0  a0=actor a1=behaviour a2=steer a3=relation
void beh_flight_step_c(uint8_t* rdram, kalvo_context* ctx) {
    flight_step_free(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), k_step_c);
}

// beh_floor_height_pick 0x002896AC  a1=point (its y set to 0) -> f0=a height over the floor under it
void beh_floor_height_pick(uint8_t* rdram, kalvo_context* ctx) {
    ctx->f0.fl = height_over_floor(rdram, ctx, arg(ctx, 1), 0x800AA464, 0x800AA468);
}

}  // namespace game
