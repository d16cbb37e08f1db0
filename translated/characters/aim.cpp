// A character's aiming aids: the smoothed aim zoom of weapon 6, the two reticles
// that follow the aim point on damped springs, the lock-on of weapon 8 (the
// best-aligned target inside its cone, locked after a dwell time and handed to
// the next shot), and the reticles' sprites drawn over the character's view.
#include <cmath>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "characters/hud.h"
#include "characters/services.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using services::bits;
namespace ch = character;
namespace cv = camera_view_field;

float k(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

// Actions (held +0xB0C, pressed this frame +0xB10).
constexpr uint32_t k_held = 0xB0C;
constexpr uint32_t k_zoom_action = 0x800, k_cancel_action = 0x400;

// The aim block of the character record.
constexpr uint32_t k_reticle_state = 0xBC0;  // 0 hidden, 1 tracking or acquiring, 2 locked
constexpr uint32_t k_dwell = 0xBC4;
constexpr uint32_t k_candidate = 0xBCC;
constexpr uint32_t k_sprite_a = 0xBD0, k_point_a = 0xBD4, k_velocity_a = 0xBE0;
constexpr uint32_t k_locked = 0xBEC;
constexpr uint32_t k_sprite_b = 0xBF0, k_point_b = 0xBF4, k_velocity_b = 0xC00;
constexpr uint32_t k_zoom_mode = 0xC0C, k_zoom_level = 0xC10, k_zoom_target = 0xC14;
constexpr uint32_t k_state_hidden = 0, k_state_tracking = 1, k_state_locked = 2;
constexpr uint32_t k_zoom_off = 0, k_zoom_on = 1, k_zoom_in = 2;
constexpr uint16_t k_zoom_weapon = 6, k_lock_weapon = 8;
constexpr int32_t k_no_sprite = -1;

// Weapon records and the fields read here.
constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint16_t k_last_weapon = 8;
constexpr uint32_t w_sprite_a = 0x0C, w_sprite_b = 0x0E, w_cone = 0x18;
constexpr int32_t k_lock_sprite_step = 100;

// The zoom's constants: start, step per call, top, and the level's snap threshold.
constexpr uint32_t k_zoom_start = 0x800A81B0, k_zoom_step = 0x800A81B4, k_zoom_top = 0x800A81B8,
                   k_zoom_snap = 0x800A81BC;
constexpr float k_zoom_ratio = 0.5f;

// The view's constants.
constexpr uint32_t k_aim_distance = 0x800A8204;
constexpr uint32_t k_spring_gain = 0x800A8208, k_spring_damping = 0x800A820C;
constexpr uint32_t k_ahead = 0x800A8210, k_cone_factor = 0x800A8214;
constexpr uint32_t k_world_near = 0x800A8218, k_world_far = 0x800A821C;
constexpr uint32_t k_character_near = 0x800A8220, k_character_far = 0x800A8224;
constexpr uint32_t k_spring_b = 0x800A8228, k_dwell_time = 0x800A822C;
constexpr uint32_t k_acquire_height = 0x800A8230, k_locked_height = 0x800A8234;

// What a drawn reticle reads: its sprite and point words, the fraction of the
// viewport the centre sprite sits at, the low screen limit and the scale.
struct Reticle {
    uint32_t sprite, point, centre, low, scale;
};
constexpr Reticle k_reticle_b{k_sprite_b, k_point_b, 0x800A823C, 0x800A8240, 0x800A8238};
constexpr Reticle k_reticle_a{k_sprite_a, k_point_a, 0x800A8248, 0x800A824C, 0x800A8244};
constexpr int32_t k_centre_sprite = 730;
constexpr uint32_t k_centre_option = 0x800CD234;  // byte: the centre sprite is shown
constexpr uint32_t k_screen_margin = 64;
constexpr uint32_t k_sprite_alpha = 255;
// The view's facing plane: the last of its clip planes, a point being in front
// when its dot with the normal is at most the plane's distance.
constexpr uint32_t k_facing_normal = cv::planes + 0x50, k_facing_distance = cv::planes + 0x5C;

// Target classes and the state byte of a fallen fighter.
constexpr uint32_t k_timer_flag_4 = 0x4;
constexpr uint8_t k_fallen_state = '/';

float f0(uint8_t* rdram, kalvo_context* ctx, kalvo_func f, uint32_t a) {
    call(f, rdram, ctx, {a});
    return ctx->f0.fl;
}

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scaled(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool class_4_7_11(int32_t id) { return id == 4 || id == 7 || id == 11; }

// A world actor is aimed at unless the character pool's own test below would
// take it: flagged, and either timer flag 4, a downed class 4, 7 or 11, a
// fallen class 1, or any other class.
bool world_candidate(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    if (call(class_flags_0100, rdram, ctx, {a}) == 0) return false;
    if ((read_u32(rdram, a + actor::timer_flags) & k_timer_flag_4) != 0) return true;
    const int32_t id = services::class_id(rdram, a);
    if (class_4_7_11(id)) return read_u16(rdram, a + services::rec::health) == 0;
    if (id == 1) return read_u8(rdram, a + services::rec::state) == k_fallen_state;
    return true;
}

// The exact complement among flagged characters: no timer flag 4, and a
// standing class 4, 7 or 11 or a class 1 that has not fallen.
bool character_candidate(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    if (call(class_flags_0100, rdram, ctx, {a}) == 0) return false;
    if ((read_u32(rdram, a + actor::timer_flags) & k_timer_flag_4) != 0) return false;
    const int32_t id = services::class_id(rdram, a);
    if (class_4_7_11(id)) return read_u16(rdram, a + services::rec::health) != 0;
    if (id == 1) return read_u8(rdram, a + services::rec::state) != k_fallen_state;
    return false;
}

// The best-aligned target of the cone so far: its cosine, aim point and record.
struct Search {
    Vec3 origin, ahead;
    float best;
    Vec3 point;
    uint32_t target;
};

// An actor's aim point: its position raised by its lift.
Vec3 aim_point(uint8_t* rdram, uint32_t a) {
    Vec3 p = read_vec(rdram, a + actor::position);
    p.y += read_f32(rdram, a + actor::lift);
    return p;
}

// Takes the actor when its line from the character is clear, it lies within
// [near, far] (both inclusive) and is strictly better aligned than the best so
// far: equal alignment keeps the earlier one.
void consider(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t a, float near, float far, Search& s) {
    if (call(actor_has_line_of_sight, rdram, ctx, {c, c + actor::behaviour, a}) != 0) return;
    const Vec3 p = aim_point(rdram, a);
    const Vec3 d = sub(p, s.origin);
    const float length = std::sqrt(dot(d, d));
    const Vec3 unit = length != 0.0f ? scaled(d, 1.0f / length) : d;
    const float cosine = dot(unit, s.ahead);
    if (cosine > s.best && near <= length && length <= far) {
        s.best = cosine;
        s.point = p;
        s.target = a;
    }
}

// A target's point for the reticle: its aim point raised by a share of its height.
Vec3 target_point(uint8_t* rdram, kalvo_context* ctx, uint32_t target, uint32_t share) {
    Vec3 p = aim_point(rdram, target);
    p.y += f0(rdram, ctx, actor_height, target) * k(rdram, share);
    return p;
}

// One damped spring step: the velocity pulled toward the goal, the point moved
// by it, the velocity damped.
void spring(uint8_t* rdram, uint32_t point, uint32_t velocity, Vec3 goal, float gain, float damping) {
    const Vec3 p = read_vec(rdram, point);
    const Vec3 v = add(read_vec(rdram, velocity), scaled(sub(goal, p), gain));
    write_vec(rdram, point, add(p, v));
    write_vec(rdram, velocity, scaled(v, damping));
}

// A screen coordinate as the 16-bit value the sprite routine takes; NaN and
// values outside 32 bits give the converter's defined result first.
uint32_t screen_short(float v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(kalvo::checked_convert<int32_t>(v))));
}

void draw_reticle(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t view, const Reticle& r) {
    const int32_t sprite = read_s32(rdram, c + r.sprite);
    if (sprite == k_no_sprite) return;
    float x = 0.0f, y = 0.0f;
    if (sprite == k_centre_sprite) {
        if (read_u8(rdram, k_centre_option) == 0) return;
        const float f = k(rdram, r.centre);
        x = read_f32(rdram, view + cv::width) * f + read_f32(rdram, view + cv::x);
        y = f * read_f32(rdram, view + cv::height) + read_f32(rdram, view + cv::y);
    } else {
        const Vec3 p = read_vec(rdram, c + r.point);
        if (!(dot(p, read_vec(rdram, view + k_facing_normal)) <= read_f32(rdram, view + k_facing_distance))) return;
        constexpr uint32_t frame = 0x18 + 8;
        const uint32_t out = kalvo::open_frame(ctx, frame) + 0x18;
        call(cam_world_to_screen, rdram, ctx, {view, c + r.point, out, out + 4});
        x = read_f32(rdram, out);
        y = read_f32(rdram, out + 4);
        kalvo::close_frame(ctx, frame);
        // The screen's size, not the viewport's, bounds the projected sprite.
        const auto edge = [&](uint32_t size_word) {
            return static_cast<float>(static_cast<int32_t>(read_u32(rdram, size_word) + k_screen_margin));
        };
        const float low = k(rdram, r.low);
        const bool inside = low <= x && x <= edge(kernel::frame::screen_width) && low <= y &&
                            y <= edge(kernel::frame::screen_height);
        if (!inside) return;
    }
    const uint32_t scale = bits(k(rdram, r.scale));
    call_stacked(sprite_draw, rdram, ctx,
                 {static_cast<uint32_t>(sprite), 0, screen_short(x), screen_short(y), scale, scale, 1});
}
}  // namespace

// player_check_aim_zoom 0x0022D448  a0=character
// The zoom target grows by a step each call while the zoom action is held
// (the frame that presses it included) and the level eases toward it.
void player_check_aim_zoom(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    if (call(player_action_blocked, rdram, ctx, {c}) != 0) {
        write_u32(rdram, c + k_zoom_mode, k_zoom_off);
        write_f32(rdram, c + k_zoom_target, 0.0f);
        write_f32(rdram, c + k_zoom_level, 0.0f);
        return;
    }
    const uint16_t weapon = read_u16(rdram, c + ch::weapon);
    if (weapon != k_zoom_weapon) write_u32(rdram, c + k_zoom_mode, k_zoom_off);

    float target = 0.0f;
    if (read_s16(rdram, c + ch::health) != 0) {
        const uint32_t held = read_u32(rdram, c + k_held), pressed = read_u32(rdram, c + ch::pressed_actions);
        if ((pressed & held & k_zoom_action) != 0 && read_u32(rdram, c + k_zoom_mode) == k_zoom_off &&
            weapon == k_zoom_weapon) {
            write_u32(rdram, c + k_zoom_mode, k_zoom_on);
            write_f32(rdram, c + k_zoom_target, k(rdram, k_zoom_start));
        }
        if ((pressed & held & k_cancel_action) != 0) write_u32(rdram, c + k_zoom_mode, k_zoom_off);
        if (read_u32(rdram, c + k_zoom_mode) != k_zoom_off) {
            target = read_f32(rdram, c + k_zoom_target);
            write_u32(rdram, c + k_zoom_mode, k_zoom_on);
            if ((held & k_zoom_action) != 0) {
                const float grown = target + k(rdram, k_zoom_step), top = k(rdram, k_zoom_top);
                target = grown < top ? grown : top;
                write_u32(rdram, c + k_zoom_mode, k_zoom_in);
            }
        }
    }
    write_f32(rdram, c + k_zoom_target, target);
    call(math_approach_ratio, rdram, ctx, {c + k_zoom_level, bits(target), bits(k_zoom_ratio)});
    if (target == 0.0f && read_f32(rdram, c + k_zoom_level) < k(rdram, k_zoom_snap))
        write_f32(rdram, c + k_zoom_level, 0.0f);
}

// player_update_view 0x0022F00C  a0=character
// The reticles follow the view's aim point; with weapon 8 the second reticle
// follows the best target of the lock-on cone and the first locks on it once it
// stays the best for the dwell time. A character without a view or with no
// weapon 0..8 current has no reticle sprites.
void player_update_view(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (view == 0) return;

    constexpr uint32_t frame = 0x18 + 16 + 16 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame), in = sp + 0x18, out = in + 16, ahead = out + 16;
    write_vec(rdram, in, {0.0f, 0.0f, k(rdram, k_aim_distance)});
    call(mtx_mul_point, rdram, ctx, {view + cv::camera_to_world, in, out});
    const Vec3 aim = read_vec(rdram, out);

    const uint16_t weapon = read_u16(rdram, c + ch::weapon);
    const uint32_t w = weapon <= k_last_weapon ? read_u32(rdram, k_weapon_table + 4u * weapon) : 0;
    int32_t sprite_a = w != 0 ? read_s16(rdram, w + w_sprite_a) : k_no_sprite;
    const int32_t sprite_b = w != 0 && weapon == k_lock_weapon ? read_s16(rdram, w + w_sprite_b) : k_no_sprite;

    Search s{};
    if (w != 0 && weapon == k_lock_weapon) {
        call_stacked(actor_point_ahead, rdram, ctx, {ahead, c, bits(0.0f), bits(0.0f), bits(k(rdram, k_ahead))});
        s.ahead = read_vec(rdram, ahead);
        s.origin = read_vec(rdram, c + actor::position);
        s.origin.y += f0(rdram, ctx, actor_speed_factor, c);
        s.best = collision::call_float(cosf, rdram, ctx, k(rdram, k_cone_factor) * read_f32(rdram, w + w_cone));
        s.point = s.origin;

        // The world's list holds at most its capacity, whatever its count says.
        uint32_t count = read_u32(rdram, world::record + world::wr::update_count);
        if (count > world::wr::update_capacity) count = world::wr::update_capacity;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t a = read_u32(rdram, world::record + world::wr::update_list + 4 * i);
            if (a != 0 && world_candidate(rdram, ctx, a))
                consider(rdram, ctx, c, a, k(rdram, k_world_near), k(rdram, k_world_far), s);
        }
        for (uint32_t o = read_u32(rdram, char_pool::header + char_pool::used_head); o != 0;
             o = read_u32(rdram, o + ch::next)) {
            if (o != c && character_candidate(rdram, ctx, o))
                consider(rdram, ctx, c, o, k(rdram, k_character_near), k(rdram, k_character_far), s);
        }
    }
    kalvo::close_frame(ctx, frame);
    const uint32_t target = s.target;
    Vec3 goal = target != 0 ? s.point : aim;

    if (sprite_a == k_no_sprite) {
        write_u32(rdram, c + k_reticle_state, k_state_hidden);
    } else if (read_u32(rdram, c + k_reticle_state) == k_state_hidden) {
        write_u32(rdram, c + k_reticle_state, k_state_tracking);
        for (uint32_t p : {k_point_a, k_point_b}) write_vec(rdram, c + p, aim);
        for (uint32_t v : {k_velocity_a, k_velocity_b}) write_vec(rdram, c + v, {0.0f, 0.0f, 0.0f});
    }

    const float gain = k(rdram, k_spring_gain), damping = k(rdram, k_spring_damping), kb = k(rdram, k_spring_b);
    spring(rdram, c + k_point_b, c + k_velocity_b, goal, gain * kb, damping * kb);
    const int32_t lock_sprite = w != 0 ? read_s16(rdram, w + w_sprite_b) + k_lock_sprite_step : k_no_sprite;
    write_u32(rdram, c + k_sprite_b, static_cast<uint32_t>(target != 0 ? lock_sprite : sprite_b));

    goal = aim;
    switch (read_u32(rdram, c + k_reticle_state)) {
        case k_state_locked: {
            const uint32_t locked = read_u32(rdram, c + k_locked);
            if (target == 0) {
                write_u32(rdram, c + k_locked, 0);
                write_u32(rdram, c + k_candidate, 0);
                write_u32(rdram, c + k_reticle_state, k_state_tracking);
            } else if (target == locked || locked == 0) {
                write_u32(rdram, c + k_locked, target);
                goal = target_point(rdram, ctx, target, k_locked_height);
                sprite_a = read_s16(rdram, w + w_sprite_b);
            } else {
                write_u32(rdram, c + k_locked, 0);
                write_u32(rdram, c + k_candidate, target);
                write_u32(rdram, c + k_reticle_state, k_state_tracking);
            }
            break;
        }
        case k_state_tracking: {
            if (target == 0 || target != read_u32(rdram, c + k_candidate)) {
                write_u32(rdram, c + k_candidate, target);
                write_f32(rdram, c + k_dwell, 0.0f);
            }
            const float dwell = read_f32(rdram, c + k_dwell) + read_f32(rdram, math_data::frame_time_factor);
            write_f32(rdram, c + k_dwell, dwell);
            if (dwell >= k(rdram, k_dwell_time)) {
                write_u32(rdram, c + k_reticle_state, k_state_locked);
                write_f32(rdram, c + k_dwell, 0.0f);
            }
            if (target != 0) goal = target_point(rdram, ctx, target, k_acquire_height);
            break;
        }
        default: break;
    }

    spring(rdram, c + k_point_a, c + k_velocity_a, goal, gain, damping);
    write_u32(rdram, c + k_sprite_a, static_cast<uint32_t>(sprite_a));
}

// player_draw_reticles 0x0022F83C  a0=character a1=camera_view being drawn
void player_draw_reticles(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), view = arg(ctx, 1);
    if (read_u32(rdram, c + k_reticle_state) == k_state_hidden) return;
    if (call(player_action_blocked, rdram, ctx, {c}) != 0) return;
    call(sprite_begin, rdram, ctx, {k_sprite_alpha});
    draw_reticle(rdram, ctx, c, view, k_reticle_b);
    draw_reticle(rdram, ctx, c, view, k_reticle_a);
}

}  // namespace game
