// The velocity an object moves with this frame, before its move with collision:
// the scripted arc of a grabbing object onto its target, the catch of thrown-back
// objects, the warning beep of the ammunition mine, and for free objects the
// thrust along the heading with its speed cap or floor and the sway.
#include "characters/characters.h"
#include "kernel/kernel.h"
#include "world/world.h"
#include "audio/audio.h"
#include "math/data.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "rendering/camera.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using collision::Vec3;
using collision::read_vec;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace objects;

constexpr uint16_t k_grabber = 112;
constexpr uint16_t k_thrown_a = 102, k_thrown_b = 103;
constexpr uint16_t k_ammunition_mine = 2124;
constexpr int16_t k_beep_sound = 412;

// The grabber's arc.
constexpr uint32_t k_flight_time = 0x800A8FA4;
constexpr uint32_t k_aim_height = 0x800A8FA8;
constexpr uint32_t k_phase_rate = 0x800A8FAC;
constexpr uint32_t k_phase_max = 0x800A8FB0;
constexpr uint32_t k_arc_end = 0x800A8FB4;
constexpr uint32_t k_progress = 0x800A8FB8;
constexpr uint32_t k_arc_height = 0x800A8FBC;
constexpr uint32_t k_landing_end = 0x800A8FC0;
constexpr uint32_t k_landing_height = 0x800A8FC4;
constexpr uint32_t k_sink = 0x800A8FC8;
constexpr uint32_t k_scale_radius = 0x800A8FCC;
constexpr uint32_t k_scale_add = 0x800A8FD0;
constexpr uint32_t k_scale_factor = 0x800A8FD4;
constexpr uint32_t k_scale_max = 0x800A8FD8;
constexpr uint32_t k_lift_phase = 0x800A8FDC;
constexpr uint32_t k_lift = 0x800A8FE0;
constexpr uint32_t k_snap_distance = 0x800A8FE4;
constexpr uint32_t k_snap_phase = 0x800A8FE8;
constexpr uint32_t k_snap_push = 0x800A8FEC;
constexpr uint32_t k_tumble_phase = 0x800A8FF0;
constexpr uint32_t k_tumble_angle = 0x800A8FF4;
constexpr uint32_t k_tumble_spin = 0x800A8FF8;
constexpr uint32_t k_catch_distance = 0x800A8FFC;
constexpr uint32_t k_beep_time = 0x800A9000;
constexpr uint32_t k_beep_interval = 0x800A9004;
constexpr uint32_t k_full_sway = 0x800A8F98;
constexpr uint32_t k_side_axis = 0x800A8F9C;
constexpr uint32_t k_up_axis = 0x800A8FA0;
constexpr uint32_t k_sway_ramp = 0x18;  // s8 of the definition's sway record

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

uint32_t motion_record(uint8_t* rdram, uint32_t o) {
    return read_u32(rdram, read_u32(rdram, o + obj::definition) + def::motion);
}
float widened(uint8_t* rdram, kalvo_context* ctx, uint32_t at) {
    return call_f0(rdram, ctx, f16_to_float, {read_u16(rdram, at)});
}

// A vector made unit length by the game's routine, through a console-stack slot.
Vec3 unit(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, Vec3 v) {
    write_vec(rdram, slot, v);
    call(rdram, ctx, vec3_normalize, {slot});
    return read_vec(rdram, slot);
}

float length(uint8_t* rdram, kalvo_context* ctx, Vec3 v) {
    return call_f12(rdram, ctx, sqrtf, v.x * v.x + v.y * v.y + v.z * v.z);
}

// Kind 112 with a target: the arc onto the target, driven by the console clock.
void grabber_flight(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t target) {
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t slot = sp + 0x10;
    vornic::osGetTime_kalvo(rdram, ctx);
    uint64_t now = kalvo::result_u64(ctx);
    float t = micros_since(rdram, ctx, now, o + obj::stamp) * f(rdram, k_flight_time);
    kalvo::write_u64(rdram, o + obj::stamp, now);

    float h = call_f0(rdram, ctx, actor_height, {target});
    Vec3 goal = read_vec(rdram, target + obj::position), launch = read_vec(rdram, o + obj::launch);
    Vec3 d = sub(goal, launch);
    d.y += h * f(rdram, k_aim_height);
    float phase = f(rdram, o + obj::flight_phase) + t * f(rdram, k_phase_rate);
    if (phase > f(rdram, k_phase_max)) phase = f(rdram, k_phase_max);
    if (phase < 0.0f) phase = 0.0f;
    write_f32(rdram, o + obj::flight_phase, phase);

    Vec3 p = read_vec(rdram, o + obj::position);
    float sine = call_f12(rdram, ctx, sinf, phase);
    if (phase <= f(rdram, k_arc_end)) {
        float l = length(rdram, ctx, d);
        d = mul(unit(rdram, ctx, slot, d), l * phase * f(rdram, k_progress));
        p = {launch.x + d.x, launch.y + (f(rdram, k_arc_height) + goal.y) * sine, launch.z + d.z};
    } else {
        p.x = goal.x;
        p.z = goal.z;
        d = {0.0f, 0.0f, 0.0f};
        if (phase <= f(rdram, k_landing_end)) p.y = launch.y + (f(rdram, k_landing_height) + goal.y) * sine;
        else p.y -= f(rdram, k_sink);
    }
    write_vec(rdram, o + obj::position, p);

    float e = length(rdram, ctx, sub(goal, p));
    float radius = call_f0(rdram, ctx, actor_radius, {target});
    float scale = (2.0f * radius * f(rdram, k_scale_radius) + f(rdram, k_scale_add)) * f(rdram, k_scale_factor);
    write_f32(rdram, o + obj::scale, scale < f(rdram, k_scale_max) ? scale : f(rdram, k_scale_max));
    if (phase <= f(rdram, k_lift_phase)) p.y += h * f(rdram, k_lift);

    Vec3 push = d;
    if (e < f(rdram, k_snap_distance) && (p.y > goal.y || phase > f(rdram, k_snap_phase))) {
        p.x = goal.x;
        p.z = goal.z;
        push = {0.0f, f(rdram, k_snap_push), 0.0f};
    }
    write_vec(rdram, o + obj::position, p);

    if (phase < f(rdram, k_tumble_phase)) {
        write_f32(rdram, o + obj::angles, phase);
        write_f32(rdram, o + obj::angles + 4, f(rdram, k_tumble_angle));
    } else {
        write_f32(rdram, o + obj::spin + 4, f(rdram, k_tumble_spin));
    }
    // The velocity is the flight offset, nothing once landed, or the push of the snap.
    write_vec(rdram, o + obj::velocity, push);
    call(rdram, ctx, vec3_limit_length,
         {o + obj::velocity, bits(widened(rdram, ctx, motion_record(rdram, o) + motion::speed_limit))});
    Vec3 heading = unit(rdram, ctx, slot, sub(p, read_vec(rdram, o + obj::update_start)));
    write_vec(rdram, o + obj::heading, heading);
    kalvo::close_frame(ctx, 0x20);
}

// Kinds 102 and 103 come back to the character who threw them: offered to it as
// a pickup the frame they come inside the catch distance.
void catch_thrown(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    uint32_t source = read_u32(rdram, o + obj::source);
    if (source == 0 || read_u8(rdram, source) != actor::type_actor ||
        (read_u32(rdram, source + actor::flags) & actor::of_character) == 0)
        return;
    float d = call_f0(rdram, ctx, vec3_distance, {source + obj::position, o + obj::position});
    float reach = f(rdram, k_catch_distance);
    if (f(rdram, o + obj::source_distance) > reach && d < reach &&
        offer_pickup(rdram, ctx, owner_character_of(rdram, source), o))
        write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) | flag::taken);
    write_f32(rdram, o + obj::source_distance, d);
}

void mine_beep(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    vornic::osGetTime_kalvo(rdram, ctx);
    uint64_t now = kalvo::result_u64(ctx);
    if (micros_since(rdram, ctx, now, o + obj::beep_stamp) * f(rdram, k_beep_time) <= f(rdram, k_beep_interval))
        return;
    kalvo::open_frame(ctx, 0x18);
    call(rdram, ctx, snd_play,
         {static_cast<uint32_t>(static_cast<int32_t>(k_beep_sound)), read_u32(rdram, o + obj::position),
          read_u32(rdram, o + obj::position + 4), read_u32(rdram, o + obj::position + 8), o + obj::position, 0});
    kalvo::close_frame(ctx, 0x18);
    stamp_time(rdram, ctx, o + obj::beep_stamp);
}

// One sway axis: the old offset out of the velocity and the new one in, as the
// phase advances; without an amplitude only the phase advances.
void sway_axis(uint8_t* rdram, kalvo_context* ctx, uint32_t o, Vec3 axis, float weight, uint32_t phase_at,
               uint32_t rate_at, uint32_t amplitude_at) {
    float amplitude = f(rdram, amplitude_at);
    float step = weight * f(rdram, rate_at) * f(rdram, math_data::frame_time_factor);
    if (!(amplitude > 0.0f)) {
        write_f32(rdram, phase_at, f(rdram, phase_at) + step);
        return;
    }
    Vec3 old = mul(axis, call_f12(rdram, ctx, sinf, f(rdram, phase_at)) * amplitude * weight);
    float phase = f(rdram, phase_at) + step;
    write_f32(rdram, phase_at, phase);
    Vec3 now = mul(axis, call_f12(rdram, ctx, sinf, phase) * amplitude * weight);
    Vec3 v = read_vec(rdram, o + obj::velocity);
    write_vec(rdram, o + obj::velocity, {v.x - old.x + now.x, v.y - old.y + now.y, v.z - old.z + now.z});
}
}  // namespace

// obj_sway 0x0024E8E8  a0=object a1=weight (float bits)
// Side and up-down sway across the heading, fading in over the definition's ramp.
void obj_sway(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    float weight = collision::arg_float(rdram, ctx, 1);
    uint32_t sway = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::sway_ranges);
    float ramp = static_cast<float>(read_s8(rdram, sway + k_sway_ramp));
    float age = f(rdram, o + obj::age);
    float w = (ramp > age ? age / ramp : f(rdram, k_full_sway)) * weight;
    Vec3 h = read_vec(rdram, o + obj::heading);
    sway_axis(rdram, ctx, o, cross({0.0f, f(rdram, k_side_axis), 0.0f}, h), w, o + obj::sway_phase_1, o + obj::sway_rate_1,
              o + obj::sway_amplitude_1);
    sway_axis(rdram, ctx, o, cross(cross({0.0f, f(rdram, k_up_axis), 0.0f}, h), h), w, o + obj::sway_phase_2,
              o + obj::sway_rate_2, o + obj::sway_amplitude_2);
}

// obj_kind_motion 0x0024EB94  a0=object
// A grabber with a target flies its arc and nothing else; every other object
// gets thrust unless it is attached or dropped, and sway unless attached.
void obj_kind_motion(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint16_t kind = read_u16(rdram, o + obj::kind);
    uint32_t target = read_u32(rdram, o + obj::target);
    if (kind == k_grabber && target != 0) return grabber_flight(rdram, ctx, o, target);
    if (kind == k_thrown_a || kind == k_thrown_b) catch_thrown(rdram, ctx, o);
    else if (kind == k_ammunition_mine) mine_beep(rdram, ctx, o);
    uint32_t flags = read_u32(rdram, o + obj::flags);
    if ((flags & (flag::attached | flag::settling)) == 0) call(rdram, ctx, obj_apply_thrust, {o});
    if ((flags & flag::attached) == 0) call(rdram, ctx, obj_sway, {o, bits(1.0f)});
}

}  // namespace game
