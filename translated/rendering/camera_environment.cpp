// What shapes a view beyond its target: the environment of the floor region under
// the camera (fog, far distance, field of view, sky, the region's music and
// ambient sound), blended over the region's transition time; camera shakes, whose
// oscillators decay with the frame time; and the under-water wobble of the
// projection.
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;
namespace cs = camera_shake_field;
namespace sa = shake_axis_field;
namespace ch = character_field;

// Shake oscillators.
constexpr uint32_t k_phase_start = 0x800A93D0;
constexpr uint32_t k_intensity_decay = 0x800A93D4;
constexpr uint32_t k_sine_decay = 0x800A93D8;
constexpr uint32_t k_random_decay = 0x800A93DC;
constexpr uint32_t k_ease_base = 0x800A93E0;
// One address each for x, y and z. cam_shake_apply hands the address itself to camera::axis_value,
// which reads the float there.
constexpr uint32_t k_axis_phase_factor[3] = {0x800A93E4, 0x800A93E8, 0x800A93EC};
constexpr uint32_t k_view_shake_factor = 0x800A96B0;
constexpr uint32_t k_spawn_shake_factor = 0x800A96B4;

// Environment blend.
constexpr uint32_t k_blend_restart = 0x800A9404;
constexpr uint32_t k_far_extension_base = 0x800A9408;
constexpr uint32_t k_sky_shown = 0x800A940C;
constexpr uint32_t k_blend_immediate = 0x800A9410;
constexpr uint32_t k_transition_scale = 0x800A9414;
constexpr uint32_t k_blend_end = 0x800A9418;
constexpr uint32_t k_weight_cubic = 0x800A941C;
constexpr uint32_t k_weight_square = 0x800A9420;
constexpr uint32_t k_colour_limit = 0x800A9424;
constexpr uint32_t k_fog_start_floor = 0x800A9448;
constexpr uint32_t k_fog_start_limit = 0x800A9480;
constexpr uint32_t k_far_extension_scale = 0x800B0D30;
// Written as a plain integer when the blended start passes the float at k_fog_start_limit, so the
// stored value does not come from converting that float.
constexpr int32_t k_fog_start_cap = 995;
constexpr int32_t k_water_alpha_cap = 192;

// Wobble.
constexpr uint32_t k_wobble_gain = 0x800A94BC;
constexpr uint32_t k_wobble_unit = 0x800A94C0;
constexpr uint32_t k_wobble_input_scale = 0x800A94C4;
constexpr uint32_t k_wobble_amplitude_rate = 0x800A94C8;
constexpr uint32_t k_wobble_speed_x = 0x800A94CC;
constexpr uint32_t k_wobble_speed_base = 0x800A94D0;
constexpr uint32_t k_wobble_slow_x = 0x800A94D4;
constexpr uint32_t k_wobble_speed_rate = 0x800A94D8;
constexpr uint32_t k_wobble_speed_y = 0x800A94DC;
constexpr uint32_t k_wobble_slow_y = 0x800A94E0;
constexpr uint32_t k_wobble_none = 0x800A94E4;
// The wobble amplitudes move toward these two values while the wobble applies. They are literals
// here, unlike the neighbouring constants, which are addresses of floats in the game data.
constexpr float k_wobble_rest_x = 0.2f;
constexpr float k_wobble_rest_y = 0.1f;
constexpr uint32_t k_wobble_reset[4] = {0x800A969C, 0x800A96A0, 0x800A96A4, 0x800A96A8};

// Game modes in which the regions' music and ambient sounds stay as they are.
constexpr uint32_t k_quiet_modes[] = {4, 10, 14, 15};
constexpr uint32_t k_under_water = 0x40;
constexpr uint32_t k_no_sky = 0x10;

// Fields of the floor region's surface_record.
namespace sr {
// The first three bytes are read as R, G, B. The fourth is not used for air, where the fog alpha
// target is 0. The fog starts are unsigned integer words, while the far distances, fields of view
// and transition are floats.
constexpr uint32_t air_colour = 0x00;
constexpr uint32_t water_colour = 0x04;  // R, G, B, base alpha
constexpr uint32_t air_fog_start = 0x08;
constexpr uint32_t water_fog_start = 0x0C;
constexpr uint32_t air_far = 0x10;
constexpr uint32_t air_fov = 0x14;
constexpr uint32_t water_far = 0x18;
constexpr uint32_t water_fov = 0x1C;
constexpr uint32_t transition = 0x24;
constexpr uint32_t flags = 0x54;  // u16
constexpr uint32_t music = 0x5A;
constexpr uint32_t ambient = 0x5B;
}  // namespace sr

float approach_zero(uint8_t* rdram, kalvo_context* ctx, float value, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = step;
    math_approach_zero(rdram, ctx);
    return ctx->f0.fl;
}

// The floor region's music and ambient sound, for the first view of the pool only.
void region_sound(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t surface) {
    if (read_u32(rdram, world_freeze) != 0) return;
    // The field holds the array's address, so the comparison matches only the view at its start.
    // Without it, several views over different regions would each ask for their own music.
    if (view != read_u32(rdram, camera_manager + cm::view_array)) return;
    uint32_t mode = read_u32(rdram, current_game_mode);
    for (uint32_t quiet : k_quiet_modes)
        if (mode == quiet) return;
    // The two holds are asked separately, so a held ambient sound still lets the region's music
    // change, and the other way round.
    if (camera::call_v0(rdram, ctx, levelflow_listener_hold, {}) == 0)
        call(rdram, ctx, snd_set_ambient_sound, {read_u8(rdram, surface + sr::ambient)});
    if (camera::call_v0(rdram, ctx, levelflow_music_hold, {}) == 0)
        call(rdram, ctx, snd_music_play, {read_u8(rdram, surface + sr::music), 0});
}

uint8_t blend_colour(uint8_t* rdram, float v) {
    // The range is settled on the float before the conversion, because narrowing an integer
    // outside 0 to 255 to a byte would wrap to an unrelated shade.
    if (v > read_f32(rdram, k_colour_limit)) return 255;
    if (v < 0.0f) return 0;
    return static_cast<uint8_t>(TRUNC_W_S(v));
}

uint32_t blend_fog_start(uint8_t* rdram, float v) {
    // Zero results only when v is negative and also not above the floor value. Everything else
    // goes on to the upper limit test, and what passes that is truncated.
    if (v > read_f32(rdram, k_fog_start_floor) || !(v < 0.0f))
        return v > read_f32(rdram, k_fog_start_limit) ? k_fog_start_cap : U32(TRUNC_W_S(v));
    return 0;
}

// The console converts an unsigned word to float through its signed value plus
// 2^32 when the sign bit is set; the rounding is the same as a direct conversion.
float unsigned_to_float(uint32_t v) { return static_cast<float>(v); }
}  // namespace

namespace camera {

uint32_t owner_character(uint8_t* rdram, uint32_t view) {
    // A damaged chain ends the walk: the pool never holds this many characters.
    constexpr uint32_t k_walk_limit = 256;
    uint32_t c = read_u32(rdram, first_character);
    // An empty list gives 0, which callers take as no owner. The step limit also ends a chain that
    // loops back on itself, which would otherwise never reach a null link.
    for (uint32_t n = 0; c != 0 && n < k_walk_limit; ++n, c = read_u32(rdram, c + ch::next))
        if (read_u32(rdram, c + ch::camera) == view) return c;
    return 0;
}

void set_shake_from_args(uint8_t* rdram, const kalvo_context* ctx, uint32_t shake, uint32_t factor_at) {
    float factor = read_f32(rdram, factor_at);
    // Argument words 0 to 3 are a0 to a3 and word 4 is at sp + 16, so words 6 to 8 are the
    // position. They are copied as raw float bits. Word 0 is not read here, since the callers work
    // out the shake's address themselves.
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, shake + cs::position + 4 * i, kalvo::arg_u32(rdram, ctx, 6 + i));
    write_u32(rdram, shake + cs::radius, kalvo::arg_u32(rdram, ctx, 4));
    uint32_t type = kalvo::arg_u32(rdram, ctx, 5);
    for (uint32_t a = 0; a < 3; ++a) {
        uint32_t axis = shake + cs::axes + cs::axis_size * a;
        write_u32(rdram, axis + sa::type, type);
        // The new input replaces the old one instead of adding to it. Because held is left alone,
        // a weaker shake does not cut short a stronger one still running: cam_shake_axis_step
        // raises held only when input exceeds it.
        write_f32(rdram, axis + sa::input, factor * from_bits(kalvo::arg_u32(rdram, ctx, 1 + a)));
    }
}

// Reads the oscillator without advancing it; phase and amplitude move only in cam_shake_axis_step.
// Type 0 draws a new value on each call, while type 1 gives the same value until the next step.
float axis_value(uint8_t* rdram, kalvo_context* ctx, uint32_t axis, uint32_t phase_factor_at) {
    float amplitude = read_f32(rdram, axis + sa::amplitude);
    switch (read_u32(rdram, axis + sa::type)) {
    case 0:
        ctx->f12.fl = -amplitude;
        ctx->f14.fl = amplitude;
        rand_float_range(rdram, ctx);
        return ctx->f0.fl;
    case 1: return call_f12(rdram, ctx, sinf, read_f32(rdram, axis + sa::phase) * read_f32(rdram, phase_factor_at)) * amplitude;
    default: return 0.0f;
    }
}

void wobble_step(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t owner, bool in_window) {
    bool applies = owner != 0 && (read_u32(rdram, owner + ch::flags) & k_under_water) != 0 &&
                   read_u32(rdram, view + cv::follow_word) == 0 && !in_window;
    if (!applies) {
        // Only the scales are set to rest. Phase, amplitude and speed keep their values, so the
        // wobble picks up from them when it applies again, unless cam_wobble_reset has run.
        write_f32(rdram, view + cv::wobble_scale, read_f32(rdram, k_wobble_none));
        write_f32(rdram, view + cv::wobble_scale + 4, read_f32(rdram, k_wobble_none));
        return;
    }
    float unit = read_f32(rdram, k_wobble_unit), gain = read_f32(rdram, k_wobble_gain);
    float ft = read_f32(rdram, math_data::frame_time_factor);
    // i is a byte offset: 0 selects the x float of each pair and 4 the y float.
    for (uint32_t i = 0; i < 8; i += 4) {
        float phase = read_f32(rdram, view + cv::wobble_phase + i);
        float s = call_f12(rdram, ctx, sinf, phase);
        // The scale uses the phase and amplitude left by the previous step; both are updated
        // afterwards. With an amplitude of 0 the product vanishes and the scale is exactly the
        // unit value.
        write_f32(rdram, view + cv::wobble_scale + i,
                  (s + unit) * gain * read_f32(rdram, view + cv::wobble_amplitude + i) + unit);
        write_f32(rdram, view + cv::wobble_phase + i, phase + read_f32(rdram, view + cv::wobble_speed + i) * ft);
    }
    float q = read_f32(rdram, owner + ch::wobble_input) * read_f32(rdram, k_wobble_input_scale);
    // q is held between 0 and the unit value so that the speed mix below stays between its two
    // ends whatever the character's input is.
    if (q < 0.0f) q = 0.0f;
    if (q > unit) q = unit;
    uint32_t amplitude_rate = bits(read_f32(rdram, k_wobble_amplitude_rate));
    call(rdram, ctx, math_approach_ratio, {view + cv::wobble_amplitude, bits(k_wobble_rest_x), amplitude_rate});
    call(rdram, ctx, math_approach_ratio, {view + cv::wobble_amplitude + 4, bits(k_wobble_rest_y), amplitude_rate});
    float base = read_f32(rdram, k_wobble_speed_base);
    // A linear mix of a fast and a slow speed. At q = 0 only the slow factor counts, multiplied by
    // base; as q grows, weight moves to the fast factor. The result is a target that the stored
    // speed approaches, so a jump in the input does not jerk the phase.
    float speed_x = read_f32(rdram, k_wobble_speed_x) * q + (base - q) * read_f32(rdram, k_wobble_slow_x);
    float speed_y = read_f32(rdram, k_wobble_speed_y) * q + (base - q) * read_f32(rdram, k_wobble_slow_y);
    uint32_t speed_rate = bits(read_f32(rdram, k_wobble_speed_rate));
    call(rdram, ctx, math_approach_ratio, {view + cv::wobble_speed, bits(speed_x), speed_rate});
    call(rdram, ctx, math_approach_ratio, {view + cv::wobble_speed + 4, bits(speed_y), speed_rate});
}

}  // namespace camera

// cam_shake_axis_step 0x0025A748  a0=shake_axis -> v0=1 when its amplitude is 0
void cam_shake_axis_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t axis = U32(ctx->r4);
    float input = read_f32(rdram, axis + sa::input);
    float held = read_f32(rdram, axis + sa::held);
    float amplitude = read_f32(rdram, axis + sa::amplitude);
    // held follows the peak of the input: it jumps up to a stronger input at once and otherwise
    // only decays.
    if (input > held) held = input;
    // This must come before amplitude is raised on the next line. An axis at rest starts its
    // oscillation from the fixed phase, while one still moving keeps its phase and does not jump.
    if (amplitude == 0.0f) write_f32(rdram, axis + sa::phase, read_f32(rdram, k_phase_start));
    // Amplitude is kept at no less than twice held before its own decay. With input 3, held 1 and
    // amplitude 4, held becomes 3 and amplitude 6.
    if (held + held > amplitude) amplitude = held + held;
    // math_approach_zero scales its step by the frame time once more.
    float f = read_f32(rdram, k_intensity_decay) * read_f32(rdram, math_data::frame_time_factor);
    // Both intensities fall by the same step, but only after amplitude has been taken from them,
    // so this decay first shows in the next step's amplitude.
    write_f32(rdram, axis + sa::input, approach_zero(rdram, ctx, input, f));
    write_f32(rdram, axis + sa::held, approach_zero(rdram, ctx, held, f));
    uint32_t type = read_u32(rdram, axis + sa::type);
    // Each of the two types has its own decay rate. A type other than 0 or 1 keeps its amplitude,
    // and camera::axis_value gives no displacement for it.
    if (type == 0 && amplitude > 0.0f) {
        amplitude = approach_zero(rdram, ctx, amplitude, read_f32(rdram, k_random_decay));
    } else if (type == 1 && amplitude > 0.0f) {
        // The phase advances in proportion to the amplitude before this step's decay, so the
        // oscillation slows down as it fades.
        write_f32(rdram, axis + sa::phase, read_f32(rdram, axis + sa::phase) + (amplitude + amplitude) * f);
        amplitude = approach_zero(rdram, ctx, amplitude, read_f32(rdram, k_sine_decay));
    }
    write_f32(rdram, axis + sa::amplitude, amplitude);
    kalvo::set_result_u32(ctx, amplitude == 0.0f ? 1 : 0);
}

// cam_shake_apply 0x0025A8A8  a0=camera_shake a1-a3=point x, y, z (float bits) sp+0x10=offset vector
// Adds the shake's displacement, eased by the distance inside its radius.
void cam_shake_apply(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t shake = U32(ctx->r4);
    float p[3] = {camera::from_bits(U32(ctx->r5)), camera::from_bits(U32(ctx->r6)), camera::from_bits(U32(ctx->r7))};
    // The displacement is added to this vector, so several shakes can be summed by passing the
    // same one. The caller has to give it a starting value.
    uint32_t offset = kalvo::arg_u32(rdram, ctx, 4);
    float d2 = 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        float d = p[i] - read_f32(rdram, shake + cs::position + 4 * i);
        d2 = d2 + d * d;
    }
    float d = call_f12(rdram, ctx, sqrtf, d2);
    float radius = read_f32(rdram, shake + cs::radius);
    // Since d is not negative, passing this test means the radius is above 0, which the division
    // below relies on. A radius of 0 leaves the offset untouched.
    if (!(d < radius)) return;
    // The argument falls from the base value at the centre to base - 1 at the edge. With radius
    // 200 and distance 50 it is base - 0.25. All three axes share the resulting weight.
    float w = call_f12(rdram, ctx, math_ease_sine, read_f32(rdram, k_ease_base) - d / radius);
    for (uint32_t a = 0; a < 3; ++a) {
        float v = camera::axis_value(rdram, ctx, shake + cs::axes + cs::axis_size * a, k_axis_phase_factor[a]);
        write_f32(rdram, offset + 4 * a, read_f32(rdram, offset + 4 * a) + v * w);
    }
}

// cam_region_env_step 0x0025AFD4  a0=camera_view
// Blends the view's fog, far distance, field of view and sky weight toward the
// floor region's, restarting the blend when the region changes (and on every step
// under water, where the targets follow the eye's depth).
void cam_region_env_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t tri = read_u32(rdram, view + cv::floor_tri);
    // Without a floor triangle, or without a surface record for it, the view keeps its last
    // environment and the blend does not advance.
    if (tri == 0) return;
    uint32_t surface = camera::call_v0(rdram, ctx, world_surface_record, {world_record, tri});
    if (surface == 0) return;
    region_sound(rdram, ctx, view, surface);

    uint32_t owner = camera::owner_character(rdram, view);
    bool under_water = owner != 0 && (read_u32(rdram, owner + ch::flags) & k_under_water) != 0;
    uint16_t state = owner != 0 ? read_u16(rdram, owner + ch::state) : 0;
    bool surfacing = owner != 0 && (state == 12 || state == 13);

    uint32_t region = read_u16(rdram, tri);
    uint32_t current = read_u32(rdram, view + cv::region);
    if (region != current || under_water) {
        // Only a change between two known regions out of the water starts at 0 and runs the whole
        // transition. The first region of a view, marked by 0xFFFFFFFF, and each step under water
        // start from the restart value instead.
        float t = region != current && current != 0xFFFFFFFF && !under_water ? 0.0f : read_f32(rdram, k_blend_restart);
        write_f32(rdram, view + cv::blend, t);
        write_u32(rdram, view + cv::region, region);
        // The starting point is what the view shows now, not the old region's targets, so a region
        // change in the middle of a blend causes no jump. The colour has a separate field for its
        // previous value; the four fields below keep theirs in the following word.
        write_u32(rdram, view + cv::previous_fog_colour, read_u32(rdram, view + cv::fog_colour));
        for (uint32_t f : {cv::far_distance, cv::fog_start, cv::region_fov, cv::sky_weight})
            write_u32(rdram, view + f + 4, read_u32(rdram, view + f));
    }

    int32_t colour[4];
    uint32_t fog_start;
    float far, fov;
    if (!under_water) {
        for (uint32_t k = 0; k < 3; ++k) colour[k] = read_u8(rdram, surface + sr::air_colour + k);
        colour[3] = 0;
        fog_start = read_u32(rdram, surface + sr::air_fog_start);
        far = read_f32(rdram, surface + sr::air_far);
        uint32_t view_mode = owner != 0 ? read_u32(rdram, owner + ch::view_mode) : 0;
        // A mode of 1 or 2 can only have come from an owner, since the mode is 0 without one, so
        // reading the owner's field here needs no further test.
        if (view_mode == 1 || view_mode == 2)
            far = far + (read_f32(rdram, owner + ch::far_extension) - read_f32(rdram, k_far_extension_base)) *
                            read_f32(rdram, k_far_extension_scale);
        fov = read_f32(rdram, surface + sr::air_fov);
    } else {
        // In states 12 and 13 the plain water colour with alpha 0 is the target, and depth plays
        // no part.
        if (surfacing) {
            for (uint32_t k = 0; k < 3; ++k) colour[k] = read_u8(rdram, surface + sr::water_colour + k);
            colour[3] = 0;
        } else {
            // Deeper water darkens the fog and makes it denser, 16 units a step.
            float depth = call_f0(rdram, ctx, actor_surface_param_view, {owner});
            // With a depth of 100, d is 6: a colour byte of 40 becomes 34, one of 4 stops at 0,
            // and a base alpha of 190 would reach 196 but is capped at 192.
            int32_t d = TRUNC_W_S(depth) / 16;
            for (uint32_t k = 0; k < 3; ++k) {
                int32_t c = S32(U32(read_u8(rdram, surface + sr::water_colour + k)) - U32(d));
                colour[k] = c < 0 ? 0 : c;
            }
            int32_t a = S32(U32(read_u8(rdram, surface + sr::water_colour + 3)) + U32(d));
            colour[3] = a > k_water_alpha_cap ? k_water_alpha_cap : a;
        }
        fog_start = read_u32(rdram, surface + sr::water_fog_start);
        far = read_f32(rdram, surface + sr::water_far);
        fov = read_f32(rdram, surface + sr::water_fov);
    }
    float sky = (read_u16(rdram, surface + sr::flags) & k_no_sky) != 0 ? 0.0f : read_f32(rdram, k_sky_shown);

    float transition = read_f32(rdram, surface + sr::transition);
    float t;
    // The zero test on transition also guards the division below. In both cases the stored blend
    // value is overwritten, so no earlier progress is carried on.
    if (read_u32(rdram, anim_frame_counter) == 0 || transition == 0.0f) {
        t = read_f32(rdram, k_blend_immediate);
    } else {
        // The step is the frame time divided by the scaled transition, so a longer transition
        // moves t less per frame. The cap keeps t from running past the end while the view stays
        // in one region.
        t = read_f32(rdram, view + cv::blend) +
            read_f32(rdram, math_data::frame_time_factor) / (transition * read_f32(rdram, k_transition_scale));
        if (t > read_f32(rdram, k_blend_end)) t = read_f32(rdram, k_blend_end);
    }
    write_f32(rdram, view + cv::blend, t);
    // The weight is a cubic in t without a linear term, so it starts flat at t = 0 and the change
    // sets in gently.
    float s = read_f32(rdram, k_weight_cubic) * t * t * t + read_f32(rdram, k_weight_square) * t * t;

    for (uint32_t k = 0; k < 4; ++k) {
        float previous = static_cast<float>(read_u8(rdram, view + cv::previous_fog_colour + k));
        // Interpolates from the saved previous value, not from the last result, so rounding to
        // bytes does not build up during a blend. With previous 100, target 40 and s = 0.25 the
        // result is 85.
        float v = previous + (CVT_S_W(colour[k]) - previous) * s;
        write_u8(rdram, view + cv::fog_colour + k, blend_colour(rdram, v));
    }
    // Fog start is handled apart from the floats below because it is stored as an unsigned integer
    // and has its own limits.
    float previous_start = unsigned_to_float(read_u32(rdram, view + cv::fog_start + 4));
    write_u32(rdram, view + cv::fog_start,
              blend_fog_start(rdram, previous_start + (unsigned_to_float(fog_start) - previous_start) * s));
    const uint32_t fields[3] = {cv::far_distance, cv::region_fov, cv::sky_weight};
    // The order must match fields above, since the loop pairs the two arrays by index.
    const float targets[3] = {far, fov, sky};
    for (uint32_t i = 0; i < 3; ++i) {
        float previous = read_f32(rdram, view + fields[i] + 4);
        write_f32(rdram, view + fields[i], previous + (targets[i] - previous) * s);
    }
}

// cam_wobble_reset 0x0025F228  a0=camera_view
void cam_wobble_reset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    // The scales are not touched here; they change at the next camera::wobble_step, which starts
    // from these amplitudes and speeds and a phase of 0.
    write_f32(rdram, view + cv::wobble_amplitude, read_f32(rdram, k_wobble_reset[0]));
    write_f32(rdram, view + cv::wobble_amplitude + 4, read_f32(rdram, k_wobble_reset[1]));
    write_f32(rdram, view + cv::wobble_phase, 0.0f);
    write_f32(rdram, view + cv::wobble_phase + 4, 0.0f);
    write_f32(rdram, view + cv::wobble_speed, read_f32(rdram, k_wobble_reset[2]));
    write_f32(rdram, view + cv::wobble_speed + 4, read_f32(rdram, k_wobble_reset[3]));
}

// cam_shake_view 0x0025F420  a0=camera_view a1-a3=intensities x, y, z (float bits)
// sp+0x10=radius (float) sp+0x14=type sp+0x18..0x20=position x, y, z
void cam_shake_view(uint8_t* rdram, kalvo_context* ctx) {
    // The shake is part of the view itself, so no list is involved and a new call overwrites its
    // settings in place. No other call may come before this one, since the arguments are read
    // straight from the context.
    camera::set_shake_from_args(rdram, ctx, U32(ctx->r4) + cv::own_shake, k_view_shake_factor);
}

// cam_spawn_shake 0x0025F750  a0=camera_manager, then as cam_shake_view
// Takes a free source, or reuses the oldest active one in place (its running
// amplitudes carry on): spawning never fails.
void cam_spawn_shake(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4);
    uint32_t shake = read_u32(rdram, manager + cm::free_shakes + list_field::head);
    if (shake != 0) {
        // The list calls load a0 and a1 with their own arguments and may change the other
        // registers, yet a1 to a3 still hold the shake's intensities. They are put back before
        // camera::set_shake_from_args reads them.
        kalvo_context saved = *ctx;
        call(rdram, ctx, list_remove, {manager + cm::free_shakes, shake});
        // Adding at the head keeps the active list ordered from newest to oldest, which is what
        // lets the other branch find the oldest at the tail.
        call(rdram, ctx, list_prepend, {manager + cm::active_shakes, shake});
        ctx->r4 = saved.r4;
        ctx->r5 = saved.r5;
        ctx->r6 = saved.r6;
        ctx->r7 = saved.r7;
    } else {
        // The reused source is not moved to the head. Two spawns in a row with no free source and
        // no change to the lists therefore both land on the same one, and the second replaces the
        // first's settings.
        shake = read_u32(rdram, manager + cm::active_shakes + list_field::tail);
        // A manager whose shake lists were never set up has no source to reuse.
        if (shake == 0) return;
    }
    camera::set_shake_from_args(rdram, ctx, shake, k_spawn_shake_factor);
}

}  // namespace game
