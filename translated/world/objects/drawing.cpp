// Drawing the objects in a camera view: the draw list is culled against the
// view (the level part's visibility bits, the view's plan rectangle, then its
// frustum), each visible object gets this frame's display matrix once whatever
// the number of views, models are queued for the scene's model pass and every
// other object is drawn here as a textured quad whose frame, colours and alpha
// follow its age, lifetime and distance. Objects that ask for it get a blob
// shadow on the floor, or on an actor a short probe finds below them.
#include <algorithm>
#include <cmath>

#include "characters/characters.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using camera::call_v0;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace objects;
namespace rd = rendering_data;

// Game-data constants.
constexpr uint32_t k_box_extent = 0x800A9318;
constexpr uint32_t k_box_below = 0x800A931C;
constexpr uint32_t k_timer_0_margin = 0x800A9208;
constexpr uint32_t k_timer_1_margin = 0x800A920C;
constexpr uint32_t k_initial_alpha = 0x800A9210;
constexpr uint32_t k_age_fraction_cap = 0x800A9214;
constexpr uint32_t k_env_bounds[3] = {0x800A9210, 0x800A921C, 0x800A9224};
constexpr uint32_t k_prim_bounds[3] = {0x800A922C, 0x800A9234, 0x800A923C};
constexpr uint32_t k_far_fade_2_scale = 0x800A9260, k_far_fade_2_limit = 0x800A9264;
constexpr uint32_t k_far_fade_0_scale = 0x800A9268, k_far_fade_0_limit = 0x800A926C;
constexpr uint32_t k_mid_fade_place = 0x800A9270;
constexpr uint32_t k_probe_lift = 0x800A91E0;
constexpr uint32_t k_probe_reach = 0x800A91E4;
constexpr uint32_t k_actor_shadow_tilt = 0x800A91E8;
constexpr uint32_t k_shadow_fade = 0x800A91EC;
constexpr uint32_t k_shadow_alpha = 0x800A91F0;
constexpr uint32_t k_shadow_alpha_cap = 0x800A91F4;
constexpr uint32_t k_shadow_size = 0x800A91F8;
constexpr uint32_t k_model_shadow_size = 0x800A91FC;
constexpr uint32_t k_shadow_shrink = 0x800A9200;
constexpr float k_shadow_reach = 20000.0f;

constexpr uint32_t k_matrix_pool = 0x800C2B5C;
constexpr uint32_t k_game_options = 0x800CD220;
constexpr uint32_t k_options_alt_modes = 0x40;
constexpr uint32_t k_quad_vertices = 0x800E6D48;
// The shadow probe's collision class and the default query it answers in.
constexpr uint32_t k_probe_class = 0x800EA2A8;
constexpr uint32_t k_default_query = 0x800EA4C8;
constexpr uint32_t k_query_hit_y = k_default_query + 0x0C;
constexpr uint32_t k_query_vector = k_default_query + 0xE0;

// camera_view fields.
constexpr uint32_t k_view_mask = 0x050;
constexpr uint32_t k_view_planes = 0x2D8;
constexpr uint32_t k_view_min_x = 0x338, k_view_min_z = 0x33C, k_view_max_x = 0x340, k_view_max_z = 0x344;
constexpr uint32_t k_view_far = 0x4F0;
constexpr uint32_t k_tri_visibility = 0x1C;

// Definition flags read here.
constexpr uint32_t k_fades_with_life = 0x1;
constexpr uint32_t k_double_s = 0x100, k_double_t = 0x200;
constexpr uint32_t k_floor_placed = 0x400;
constexpr uint32_t k_alt_render = 0x4000;
constexpr uint32_t k_effects_stay = 0x10000;
constexpr uint32_t k_casts_shadow = 0x100000;
// Behaviour bytes read here.
constexpr uint32_t k_fade_in = 0x09, k_fade_out = 0x0A;
constexpr int8_t k_selector_ceiling = 4;
// The colour record's end colours.
constexpr uint32_t k_prim_end = 0x06, k_env_end = 0x09;
constexpr uint32_t k_size_shadow_factor = 0x18;

// Commands.
constexpr uint32_t k_pipesync = 0xE7000000;
constexpr uint32_t k_cycle_type = 0xE3000A01;
constexpr uint32_t k_two_cycle = 0x00100000;
constexpr uint32_t k_clear_cull_light_texgen = 0xD9F9FBFF;
constexpr uint32_t k_load_matrix = 0xDA380003;
constexpr uint32_t k_texture = 0xD7FF0002;
constexpr uint32_t k_env_colour = 0xFB000000;
constexpr uint32_t k_prim_colour = 0xFA000000;
constexpr uint32_t k_quad_load = 0x01004008;
constexpr uint32_t k_quad_w0 = 0x06000204, k_quad_w1 = 0x00040600;

// Combine and render mode numbers.
constexpr uint32_t k_combine_texture = 24, k_combine_tinted = 29;
constexpr uint32_t k_render_floor = 15;
constexpr uint32_t k_render_alt = 13, k_render_alt_option = 17;
constexpr uint32_t k_render_plain = 19, k_render_plain_option = 18;

// Kinds whose alpha fades after their tenth frame, and the ones hidden by their
// actor's timer.
constexpr uint16_t k_late_fade_kinds[] = {0x808, 0x802, 0x82F};
constexpr int32_t k_late_fade_start = 10;
constexpr uint16_t k_timer_1_kind = 0x814, k_timer_0_kind = 0x810;

constexpr uint32_t k_texture_class = 4;
constexpr uint32_t k_probe_copied = 52;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
uint32_t definition_of(uint8_t* rdram, uint32_t o) { return read_u32(rdram, o + obj::definition); }
uint32_t this_frame_matrix(uint8_t* rdram, uint32_t o) { return o + obj::matrices + 64 * read_u32(rdram, rd::dl_parity); }

// The console's integer division, without its traps: a divisor of 0 gives 0 and
// the one overflowing quotient keeps the dividend, as the hardware leaves it.
int32_t quotient(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    return a / b;
}
// A product kept to 32 bits, as the console's multiply leaves its low word.
int32_t product(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t truncated(float v) { return kalvo::checked_convert<int32_t, float>(v); }

// The texture-frame clock and the age as whole frames.
struct Frames {
    int32_t clock, age;
};

// The view may see the object: the level part it stands on is shown in this
// view, and unless it is always drawn or a model its box lies strictly inside the
// view's plan rectangle and then within the frustum.
bool visible(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t view, uint32_t mask, uint32_t box) {
    uint32_t tri = read_u32(rdram, o + obj::floor_tri);
    if (tri != 0 && (read_u32(rdram, tri + k_tri_visibility) & mask) == 0) return false;
    if ((read_u32(rdram, o + obj::flags) & flag::source_frame) != 0) return true;
    if (read_u32(rdram, definition_of(rdram, o) + def::model) != 0) return true;
    float scale = f(rdram, o + obj::scale);
    float e = std::max({scale, f(rdram, o + obj::height_factor) * scale, f(rdram, o + obj::size) * scale});
    float up = e * f(rdram, k_box_extent), half = up * f(rdram, k_box_below);
    float x = f(rdram, o + obj::position), y = f(rdram, o + obj::position + 4), z = f(rdram, o + obj::position + 8);
    float min_x = x - half, min_z = z - half, max_x = x + half, max_z = z + half;
    if (!(f(rdram, view + k_view_max_x) > min_x && f(rdram, view + k_view_min_x) < max_x &&
          f(rdram, view + k_view_max_z) > min_z && f(rdram, view + k_view_min_z) < max_z))
        return false;
    float corners[6] = {min_x, y - half, min_z, max_x, y + up, max_z};
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, box + 4 * i, corners[i]);
    return call_v0(rdram, ctx, cam_box_in_frustum, {view + k_view_planes, box}) != 0;
}

// The emitters following an object move to its new matrix.
void move_emitters(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    if ((read_u32(rdram, definition_of(rdram, o) + def::flags) & k_effects_stay) != 0) return;
    call(rdram, ctx, fx_emit_from_object, {fx_system, o, this_frame_matrix(rdram, o)});
}

// An object on an actor whose timer hides it: kind 0x814 by timer 1 on actors
// of class flag 0x200, kind 0x810 by timer 0 on those of class flag 0x80, while
// both the time gone and the time left reach the margin.
bool hidden_by_actor_timer(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    uint32_t a = read_u32(rdram, o + obj::target);
    if (a == 0 || read_u8(rdram, a) != 1) return false;
    uint16_t kind = read_u16(rdram, o + obj::kind);
    uint32_t duration = 0, margin = 0;
    if (kind == k_timer_1_kind && call_v0(rdram, ctx, class_flags_0200, {a}) != 0) {
        duration = actor::timer1_duration;
        margin = k_timer_1_margin;
    } else if (kind == k_timer_0_kind && call_v0(rdram, ctx, class_flags_0080, {a}) != 0) {
        duration = actor::timer0_duration;
        margin = k_timer_0_margin;
    } else {
        return false;
    }
    float total = f(rdram, a + duration), gone = f(rdram, a + duration + 4), k = f(rdram, margin);
    return gone >= k && total - gone >= k;
}

// One colour byte on its way from the spawn colour to the end colour.
uint8_t colour_at(uint8_t start, uint8_t end, float t, float bound) {
    float v = static_cast<float>(static_cast<int32_t>(end) - static_cast<int32_t>(start)) * t + static_cast<float>(start);
    if (v > bound) return 0xFF;
    if (v < 0.0f) return 0;
    return static_cast<uint8_t>(truncated(v));
}
uint32_t colour_word(uint8_t* rdram, uint32_t o, uint32_t start, uint32_t end, const uint32_t bounds[3], float t) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < 3; ++i)
        w = (w << 8) | colour_at(read_u8(rdram, o + start + i), read_u8(rdram, end + i), t, f(rdram, bounds[i]));
    return w << 8;
}

// The texture frame by the definition's animation mode over n >= 1 frames.
// Mode 0 on its last frame ends the object: its age becomes its lifetime.
int32_t texture_frame(uint8_t* rdram, kalvo_context* ctx, uint32_t o, int8_t mode, int32_t n, Frames& at) {
    int32_t clock = at.clock;
    switch (mode) {
    case 0: {
        if (clock < n - 1) return clock;
        int16_t life = read_s16(rdram, o + obj::lifetime);
        write_f32(rdram, o + obj::age, static_cast<float>(life));
        at.age = life;
        return n - 1;
    }
    case 1:
        return clock < n ? clock : n - 1;
    case 2:
        return clock % n;
    case 3: {
        int64_t p = 2 * static_cast<int64_t>(n) - 2;
        int64_t r = p <= 0 ? 0 : clock % p;
        return static_cast<int32_t>(r < n ? r : p - r);
    }
    case 4:
        return static_cast<int32_t>(call_v0(rdram, ctx, rand_next, {})) % n;
    case 5:
        if (read_s8(rdram, o + obj::random_frame) == -1)
            write_u8(rdram, o + obj::random_frame,
                     static_cast<uint8_t>(static_cast<int32_t>(call_v0(rdram, ctx, rand_next, {})) % n));
        return read_s8(rdram, o + obj::random_frame);
    default:
        return clock;
    }
}

// The sprite's alpha before the clamp: its life, the fades in and out, and the
// distance fade of its draw mode.
int32_t sprite_alpha(uint8_t* rdram, uint32_t o, uint32_t d, uint32_t view, float depth, int32_t a) {
    uint32_t b = read_u32(rdram, d + def::behaviour);
    int32_t life = read_s16(rdram, o + obj::lifetime);
    int32_t alpha = 255;
    uint16_t kind = read_u16(rdram, o + obj::kind);
    bool late_fade = false;
    for (uint16_t k : k_late_fade_kinds) late_fade = late_fade || k == kind;
    if ((read_u32(rdram, d + def::flags) & k_fades_with_life) != 0 && life > 0) {
        alpha = quotient(product(255, life - a), life);
    } else if (late_fade && a >= k_late_fade_start && life != k_late_fade_start) {
        alpha = quotient(product(255, life - a), life - k_late_fade_start);
    }
    int32_t in = read_s8(rdram, b + k_fade_in);
    if (a < in) alpha = quotient(product(alpha, a + 1), in + 1);
    int32_t out = read_s8(rdram, b + k_fade_out), left = life - a;
    if (out > 0 && left < out) {
        int32_t p = product(alpha, left);
        alpha = p < 0 ? 0 : quotient(p, out + 1);
    }
    float far = f(rdram, view + k_view_far);
    auto far_fade = [&](uint32_t scale_at, uint32_t limit_at) {
        float q = (far - depth) * f(rdram, scale_at) / far;
        if (!(q > f(rdram, limit_at))) alpha = truncated(static_cast<float>(alpha) * q);
    };
    switch (read_s8(rdram, b + beh::draw_mode)) {
    case 0:
        far_fade(k_far_fade_0_scale, k_far_fade_0_limit);
        break;
    case 2:
        far_fade(k_far_fade_2_scale, k_far_fade_2_limit);
        break;
    case 1: {
        float p = far * f(rdram, k_mid_fade_place);
        alpha = truncated(static_cast<float>(alpha) * (p - std::fabs(p - depth)) / p);
        break;
    }
    default:
        break;
    }
    return alpha;
}

// The render mode of a sprite; a sprite laid on the floor also sends its
// texture scales again.
void sprite_render_mode(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t d, uint32_t scales) {
    uint32_t flags = read_u32(rdram, o + obj::flags), dflags = read_u32(rdram, d + def::flags);
    uint32_t mode;
    if ((flags & flag::on_floor) != 0) {
        call(rdram, ctx, static_0_0020BC94, {k_render_floor});
        dl::append(rdram, k_texture, scales);
        return;
    }
    if ((dflags & k_floor_placed) != 0 && read_s8(rdram, read_u32(rdram, d + def::behaviour) + beh::selector) !=
                                               k_selector_ceiling) {
        mode = k_render_floor;
    } else {
        bool option = (read_u32(rdram, k_game_options) & k_options_alt_modes) != 0;
        if ((dflags & k_alt_render) != 0) mode = option ? k_render_alt_option : k_render_alt;
        else mode = option ? k_render_plain_option : k_render_plain;
    }
    call(rdram, ctx, static_0_0020BC94, {mode});
}

// obj_draw_sprite's frame: tex_load's stack words, the texture's parts, the
// object's position in the view.
constexpr uint32_t k_sprite_info = 0x28, k_sprite_point = 0x38, k_sprite_frame = 0x48;
// obj_draw_shadow's frame: quaternions, the ground point, the float matrix and
// the probe's mover.
constexpr uint32_t k_shadow_quat = 0x18, k_shadow_direction = 0x28, k_shadow_fixed = 0x38, k_shadow_point = 0x48,
                   k_shadow_matrix = 0x58, k_shadow_probe = 0x98;
constexpr uint32_t k_shadow_frame = k_shadow_probe + obj::record_size;
// obj_draw_all's frame: the object's box.
constexpr uint32_t k_all_box = 0x18, k_all_frame = 0x30;
}  // namespace

// obj_draw_sprite 0x00252870  a0=object a1=camera view
void obj_draw_sprite(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    if (hidden_by_actor_timer(rdram, ctx, o)) return;
    write_f32(rdram, o + obj::alpha, f(rdram, k_initial_alpha));
    float age = f(rdram, o + obj::age);
    if (age < 0.0f) return;
    uint32_t tex = call_v0(rdram, ctx, tex_acquire, {o + obj::texture, k_texture_class, 0});
    if (tex == 0) return;
    uint32_t sp = kalvo::open_frame(ctx, k_sprite_frame);
    auto finish = [&] {
        call(rdram, ctx, res_release, {0, tex});
        kalvo::close_frame(ctx, k_sprite_frame);
    };
    uint32_t d = definition_of(rdram, o);
    int16_t life = read_s16(rdram, o + obj::lifetime);
    float t = age / static_cast<float>(life);
    if (t > f(rdram, k_age_fraction_cap)) t = f(rdram, k_age_fraction_cap);
    uint32_t colours = read_u32(rdram, d + def::colours);
    uint32_t env = colour_word(rdram, o, obj::colour_2, colours + k_env_end, k_env_bounds, t);
    uint32_t prim = colour_word(rdram, o, obj::colour_1, colours + k_prim_end, k_prim_bounds, t);

    uint32_t info = sp + k_sprite_info;
    call(rdram, ctx, tex_resolve_parts, {tex, info});
    // A texture without images has no frame to show.
    int32_t n = read_s32(rdram, info);
    if (n <= 0) return finish();
    uint32_t header = read_u32(rdram, info + 8);
    uint8_t format = read_u8(rdram, header);

    Frames at{truncated(f(rdram, o + obj::anim_frame)), truncated(age)};
    int32_t frame = texture_frame(rdram, ctx, o, read_s8(rdram, d + def::texture_animation), n, at);
    if ((read_u32(rdram, o + obj::flags) & flag::matrix_built) == 0) {
        call(rdram, ctx, obj_ensure_matrix, {o});
        write_u8(rdram, o + obj::tex_frame, static_cast<uint8_t>(frame));
    }
    uint32_t point = sp + k_sprite_point;
    call(rdram, ctx, mtx_mul_point, {view + view::view_matrix, o + obj::position, point});
    float depth = std::fabs(f(rdram, point + 8));

    uint32_t matrix = this_frame_matrix(rdram, o);
    if (read_u32(rdram, view_count) != 1) {
        // Each view of a split screen draws with a matrix sized for its own depth.
        matrix = call_v0(rdram, ctx, gfx_mtx_alloc, {k_matrix_pool, 1});
        if (matrix == 0) return finish();
        call(rdram, ctx, obj_build_matrix, {o, matrix, view, bits(depth)});
    }
    dl::append(rdram, k_load_matrix, matrix);

    uint32_t dflags = read_u32(rdram, d + def::flags);
    uint32_t s = 1u << ((read_u8(rdram, header + 2) + ((dflags & k_double_s) != 0 ? 7u : 6u)) & 31);
    uint32_t tt = 1u << ((read_u8(rdram, header + 3) + ((dflags & k_double_t) != 0 ? 7u : 6u)) & 31);
    uint32_t scales = (s << 16) | (tt & 0xFFFF);
    call(rdram, ctx, tex_load, {o + obj::texture, tex, static_cast<uint32_t>(frame), 0, s, tt, 1, 1, 0});
    uint32_t flags = read_u32(rdram, o + obj::flags);
    models::append_geometry_bit(rdram, (flags & flag::geometry_bit) != 0);
    if (format < 2) call(rdram, ctx, func_0020B708, {k_combine_texture});
    else if (format == 3) call(rdram, ctx, func_0020B708, {k_combine_tinted});
    sprite_render_mode(rdram, ctx, o, d, scales);

    int32_t alpha = sprite_alpha(rdram, o, d, view, depth, at.age);
    if (format == 3) dl::append(rdram, k_env_colour, env | 0xFF);
    alpha = std::clamp(alpha, 0, 255);
    dl::append(rdram, k_quad_load, k_quad_vertices);
    if ((flags & flag::on_floor) != 0) dl::append(rdram, k_texture, scales);
    int32_t shown = (read_u8(rdram, o + obj::alpha_multiplier) * alpha) >> 8;
    write_f32(rdram, o + obj::alpha, static_cast<float>(shown));
    dl::append(rdram, k_prim_colour, prim | static_cast<uint32_t>(shown & 0xFF));
    dl::append(rdram, k_quad_w0, k_quad_w1);
    finish();
}

// obj_draw_shadow 0x002524A4  a0=object a1=(ignored)
void obj_draw_shadow(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t m = call_v0(rdram, ctx, gfx_mtx_alloc, {k_matrix_pool, 1});
    if (m == 0) return;
    uint32_t sp = kalvo::open_frame(ctx, k_shadow_frame);
    uint32_t q = sp + k_shadow_quat;
    uint32_t tri = read_u32(rdram, o + obj::floor_tri);
    float x = f(rdram, o + obj::position), y = f(rdram, o + obj::position + 4), z = f(rdram, o + obj::position + 8);
    float ground;
    if (tri != 0) {
        call(rdram, ctx, tri_tilt_quat, {q, tri});
        ground = call_f0(rdram, ctx, actor_ground_height, {o, 0});
    } else {
        // A vertical probe with a still copy of the object looks for an actor
        // below it. The copy has room for every mover field a move reads, zero
        // past the copied head, so nothing of the stack's past shows through.
        uint32_t probe = sp + k_shadow_probe;
        for (uint32_t i = 0; i < obj::record_size; i += 4) write_u32(rdram, probe + i, 0);
        for (uint32_t i = 0; i < k_probe_copied; i += 4) write_u32(rdram, probe + i, read_u32(rdram, o + i));
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, probe + obj::velocity + i, 0);
        float start = y + f(rdram, k_probe_lift);
        write_f32(rdram, probe + obj::position + 4, start);
        call(rdram, ctx, coll_move, {probe, bits(x), bits(start - f(rdram, k_probe_reach)), bits(z), k_probe_class});
        if (read_u32(rdram, k_default_query) == 0) {
            kalvo::close_frame(ctx, k_shadow_frame);
            return;
        }
        uint32_t direction = sp + k_shadow_direction, fixed = sp + k_shadow_fixed;
        call(rdram, ctx, quat_from_direction, {direction, k_query_vector});
        float k = f(rdram, k_actor_shadow_tilt);
        float sine = call_f12(rdram, ctx, sinf, k);
        write_f32(rdram, math_data::direction_half_sine, sine);
        float cosine = call_f12(rdram, ctx, cosf, k);
        for (float v : {sine, 0.0f, 0.0f, cosine}) write_f32(rdram, fixed, v), fixed += 4;
        call(rdram, ctx, quat_mul, {q, sp + k_shadow_fixed, direction});
        ground = f(rdram, k_query_hit_y);
    }
    float h = y - ground;
    float alpha = std::clamp(f(rdram, k_shadow_alpha) - h * f(rdram, k_shadow_fade), 0.0f, f(rdram, k_shadow_alpha_cap));
    uint32_t d = definition_of(rdram, o);
    float s = f(rdram, o + obj::scale) * f(rdram, k_shadow_size);
    if (read_u32(rdram, d + def::model) != 0) s *= f(rdram, k_model_shadow_size);
    s *= f(rdram, read_u32(rdram, d + def::size_ranges) + k_size_shadow_factor);
    s = std::max(0.0f, std::min(s, s - h * f(rdram, k_shadow_shrink)));
    int16_t life = read_s16(rdram, o + obj::lifetime);
    if ((read_u32(rdram, d + def::flags) & k_fades_with_life) != 0 && life > 0)
        alpha *= (static_cast<float>(life) - f(rdram, o + obj::age)) / static_cast<float>(life);

    uint32_t p = sp + k_shadow_point, mf = sp + k_shadow_matrix;
    for (float v : {x, ground, z}) write_f32(rdram, p, v), p += 4;
    p = sp + k_shadow_point;
    call(rdram, ctx, vec3_clamp_length, {p, bits(k_shadow_reach)});
    call(rdram, ctx, mtx_from_quat, {q, mf});
    call(rdram, ctx, mtx_scale_axes, {mf, bits(s), bits(1.0f), bits(s)});
    call(rdram, ctx, mtx_add_translation, {mf, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8)});
    call(rdram, ctx, mtx_f2l, {mf, m});
    kalvo::close_frame(ctx, k_shadow_frame);

    dl::append(rdram, k_pipesync, 0);
    dl::append(rdram, k_cycle_type, k_two_cycle);
    call(rdram, ctx, gfx_draw_shadow_blob, {m, 1, camera::to_unsigned(alpha) & 0xFF});
    dl::append(rdram, k_pipesync, 0);
    dl::append(rdram, k_cycle_type, 0);
}

// obj_draw_all 0x0025620C  a0=object manager a1=camera view
void obj_draw_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t o = read_u32(rdram, m + manager::draw_list);
    if (o == 0) return;
    dl::append(rdram, k_pipesync, 0);
    dl::append(rdram, k_cycle_type, 0);
    dl::append(rdram, k_clear_cull_light_texgen, 0);
    uint32_t mask = read_u32(rdram, view + k_view_mask);
    uint32_t sp = kalvo::open_frame(ctx, k_all_frame);
    for (uint32_t n = 0; o != 0 && n < pool_size; ++n, o = read_u32(rdram, o + obj::draw_next)) {
        bool built = (read_u32(rdram, o + obj::flags) & flag::matrix_built) != 0;
        bool follows = read_u8(rdram, o + obj::effects) != 0;
        if (!visible(rdram, ctx, o, view, mask, sp + k_all_box)) {
            if (follows && !built) {
                call(rdram, ctx, obj_ensure_matrix, {o});
                move_emitters(rdram, ctx, o);
            }
            continue;
        }
        if (!built) call(rdram, ctx, obj_ensure_matrix, {o});
        uint32_t d = definition_of(rdram, o);
        if (read_u32(rdram, d + def::model) != 0) call(rdram, ctx, obj_queue_model_draw, {o});
        else call(rdram, ctx, obj_draw_sprite, {o, view});
        if ((read_u32(rdram, d + def::flags) & k_casts_shadow) != 0) call(rdram, ctx, obj_draw_shadow, {o, view});
        if (follows && !built) move_emitters(rdram, ctx, o);
    }
    kalvo::close_frame(ctx, k_all_frame);
    dl::append(rdram, k_pipesync, 0);
    dl::append(rdram, k_cycle_type, k_two_cycle);
}

}  // namespace game
