// The object spawner: a request names a definition id; every definition of that
// id's run in the level's block decides whether and how many objects it makes,
// takes them from the pool (recycling old ones of low categories when it is
// full) and fills them from its randomised ranges, in a fixed order of random
// draws. A last step adjusts a few definitions: marks stuck to the body part a
// shot hit, timed objects, and the mine that carries its layer's ammunition.
#include <cmath>

#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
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
using camera::call_v0;
using camera::from_bits;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace objects;
namespace rd = rendering_data;

constexpr uint32_t k_spawn_byte_word = 0x800B0CEC;
constexpr uint32_t k_velocity_scale = 0x800B0CE8;
constexpr uint32_t k_preset_class = 0x800EA328;
constexpr uint32_t k_mode_8_heading = 0x800EA5A8;
constexpr uint32_t k_query_part = 0x800EA4DC;
constexpr uint32_t k_sway_phase_scale = 0x800A9288;
constexpr uint32_t k_sway_rate_scale = 0x800A928C;
constexpr uint32_t k_nearer_than = 0x800A9290;
constexpr uint32_t k_farther_than = 0x800A9294;
constexpr uint32_t k_snap_height = 0x800A92B4;
constexpr uint32_t k_sprite_source_scale = 0x800A92B8;
constexpr uint32_t k_model_source_scale = 0x800A92BC;
constexpr uint32_t k_actor_source_scale = 0x800A92C0;
constexpr uint32_t k_start_alpha = 0x800A92C4;
constexpr uint32_t k_push_2058 = 0x800A92C8;
constexpr uint32_t k_push_2101 = 0x800A92CC;
constexpr uint32_t k_lift_2101 = 0x800A92D0;
constexpr uint32_t k_homing_single = 0x800A92D4;
constexpr uint32_t k_homing_view = 0x800A92D8;
constexpr uint32_t k_mine_spread = 0x800A92DC;
constexpr uint32_t k_mine_ammunition_scale = 0x800A92E0;
constexpr uint32_t k_mine_lifetime = 0x800A92E4;
constexpr uint32_t k_mine_angle = 0x800A92E8;
constexpr uint32_t k_mine_gravity = 0x800A92F0;
constexpr uint32_t k_mine_lift = 0x800A92F4;

// Definition ids with a step of their own.
constexpr uint32_t k_snapped_ids[] = {2038, 2096};
constexpr uint16_t k_pushed_2058 = 2058, k_pushed_2101 = 2101;
constexpr uint16_t k_counted_hit = 103;
constexpr uint16_t k_homing = 112;
constexpr uint16_t k_mark_a = 2050, k_mark_b = 2056, k_mark_c = 2095;
constexpr uint16_t k_class_mark_80 = 2064, k_class_mark_200 = 2068;
constexpr uint16_t k_proximity_mine = 2119;
constexpr uint16_t k_sounding = 2121;
constexpr uint16_t k_ammunition_mine = 2124;
constexpr int16_t k_sounding_sound = 513;

constexpr uint32_t k_fixed_point_scale = 65536;

// The spawner's own console frame.
namespace frame {
constexpr uint32_t matrix = 0x20;  // the spawn frame F
// Holds the aiming quaternion while the spawn frame is built, and later serves set_up as a scratch
// vector.
constexpr uint32_t quat = 0x60;
constexpr uint32_t vec_a = 0x70;
constexpr uint32_t vec_b = 0x80;
constexpr uint32_t colour = 0x90;  // three bytes, then three more
constexpr uint32_t first = 0x98;
constexpr uint32_t last = 0x9C;
constexpr uint32_t query = 0xA0;  // a coll_query of 0xEC bytes
// The query ends at 0xA0 + 0xEC = 0x18C, so this matrix starts at the next multiple of 16 and its
// 64 bytes run exactly to the frame's size.
constexpr uint32_t node_matrix = 0x190;
constexpr uint32_t size = 0x1D0;
}  // namespace frame

// What one request keeps while it runs.
struct Request {
    // params is the caller's stack pointer at entry, through which the stacked parameters are
    // reached, while sp is the spawner's own frame. owner is worked out from related, and related
    // may be cleared in doing so.
    uint32_t manager, params, source, related, counted, owner, sp;
    uint32_t id;
    bool sounded;  // the once-per-request sound of its kind has played
};

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

// Takes the address of a packed range word, not the range itself. Calls must keep their order,
// since each result depends on how many numbers were drawn before it.
float draw(uint8_t* rdram, kalvo_context* ctx, uint32_t range_at) {
    return call_f0(rdram, ctx, rand_packed_float_range, {read_u32(rdram, range_at)});
}

// rand_next mod n; a modulus of 0 (a count or lifetime extra of -1 in the data)
// would divide by 0, unpredictable on the console: the number is still drawn,
// so later draws keep their order, and the result is 0.
int32_t draw_mod(uint8_t* rdram, kalvo_context* ctx, int32_t n) {
    auto r = static_cast<int32_t>(call_v0(rdram, ctx, rand_next, {}));
    // Callers pass an extra plus 1 to include the upper end: an extra of 3 gives n = 4 and, from a
    // non-negative number, a result of 0 to 3.
    return n == 0 ? 0 : r % n;
}

// The spawn frame F at sp + frame::matrix and the extra flags it brings.
uint32_t spawn_frame(uint8_t* rdram, kalvo_context* ctx, const Request& q, uint32_t dflags) {
    uint32_t m = q.sp + frame::matrix;
    // The returned flags reach set_up as extra and are merged into the new object's flags; only an
    // actor source adds one.
    if ((dflags & def_flag::source_frame) && q.source != 0) {
        uint32_t s = q.source;
        uint8_t type = read_u8(rdram, s);
        if (type == obj::type_object) {
            // An object's matrix may not have been built yet, so it is made before being read. The
            // object keeps its matrices 64 bytes apart and dl_parity picks which one to convert.
            if ((read_u32(rdram, s + obj::flags) & flag::matrix_built) == 0) call(rdram, ctx, obj_ensure_matrix, {s});
            call(rdram, ctx, guMtxL2F, {m, s + obj::matrices + 64 * read_u32(rdram, rd::dl_parity)});
            uint32_t sd = read_u32(rdram, s + obj::definition);
            float k = f(rdram, read_u32(rdram, sd + def::model) != 0 ? k_model_source_scale : k_sprite_source_scale);
            call(rdram, ctx, mtx_scale_axes, {m, bits(k), bits(k), bits(k)});
            // A pivoted source has its frame lowered by its height factor times its scale: 10 and
            // 2 move it down by 20.
            if (read_u32(rdram, sd + def::flags) & def_flag::pivot) {
                float drop = -(f(rdram, s + obj::height_factor) * f(rdram, s + obj::scale));
                call(rdram, ctx, mtx_add_translation, {m, 0, bits(drop), 0});
            }
            return 0;
        }
        if (type == actor::type_actor) {
            // An actor source contributes only a scale, with the vertical axis left at 1 and no
            // position; the returned flag marks the object as living in its source's frame.
            float c = f(rdram, k_actor_source_scale);
            call(rdram, ctx, mtx_scaling, {m, bits(c), bits(1.0f), bits(c)});
            return flag::source_frame;
        }
        // A source of another type lends only its position, with no rotation or scale.
        call(rdram, ctx, mtx_translation,
             {m, read_u32(rdram, s + obj::position), read_u32(rdram, s + obj::position + 4),
              read_u32(rdram, s + obj::position + 8)});
        return 0;
    }
    // A source frame asked for without a source record is taken as the identity.
    if (dflags & (def_flag::source_frame | def_flag::identity_frame)) {
        call(rdram, ctx, mtx_identity, {m});
    } else if (dflags & def_flag::aimed) {
        // Aiming starts from the request's position, which the floor snap in the spawner may
        // already have changed for this definition.
        uint32_t p = q.params + params::position;
        call(rdram, ctx, proj_aim_at_nearest_char,
             {q.sp + frame::quat, q.related, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8)});
        call(rdram, ctx, mtx_from_quat, {q.sp + frame::quat, m});
    } else {
        call(rdram, ctx, mtx_from_quat, {q.params + params::quat, m});
    }
    return 0;
}

// The colour of one base: hue turned, whitened, then darkened, into `out`.
void spawn_colour(uint8_t* rdram, kalvo_context* ctx, const Request& q, uint32_t base, int32_t hue, int32_t white,
                  int32_t dark, uint32_t out) {
    // Six scratch bytes carry the steps: the turned hue in the first three, the whitened colour in
    // the next three. Each step reads what the one before wrote, so their order cannot change.
    uint32_t t = q.sp + frame::colour;
    call(rdram, ctx, color_from_hue,
         {static_cast<uint32_t>(hue), read_u8(rdram, base), read_u8(rdram, base + 1), read_u8(rdram, base + 2), t,
          t + 1, t + 2});
    call(rdram, ctx, color_toward_max_percent,
         {static_cast<uint32_t>(white), read_u8(rdram, t), read_u8(rdram, t + 1), read_u8(rdram, t + 2), t + 3, t + 4,
          t + 5});
    call(rdram, ctx, color_darken_percent,
         {static_cast<uint32_t>(dark), read_u8(rdram, t + 3), read_u8(rdram, t + 4), read_u8(rdram, t + 5), out,
          out + 1, out + 2});
}

bool is_actor(uint8_t* rdram, uint32_t record) { return record != 0 && read_u8(rdram, record) == actor::type_actor; }

// The last step of an object's set-up, by its definition id.
void adjust(uint8_t* rdram, kalvo_context* ctx, Request& q, uint32_t o) {
    // Runs after the rest of set_up, so whatever is written here overrides the drawn values, while
    // the draws themselves have already been made.
    uint16_t id = read_u16(rdram, o + obj::kind);
    uint32_t target = read_u32(rdram, o + obj::target);
    int32_t part = kalvo::read_s32(rdram, k_query_part);
    switch (id) {
    case k_mark_a:
    case k_mark_b:
    case k_mark_c:
        // A mark whose target is not an actor keeps its ordinary set-up, including its drawn
        // lifetime.
        if (!is_actor(rdram, target)) return;
        // The local direction is stored in the velocity field, so an attached mark's velocity
        // holds a unit direction in the part's space. Scratch space for the part matrix comes from
        // the spawner's frame.
        attach_to_hit_part(rdram, ctx, o, target, false, q.sp + frame::node_matrix, o + obj::local_position,
                           o + obj::velocity);
        write_f32(rdram, o + obj::age, 0.0f);
        write_u16(rdram, o + obj::lifetime,
                  static_cast<uint16_t>(kalvo::checked_convert<int32_t, float>(f(rdram, o + obj::anim_rate))));
        return;
    case k_class_mark_80:
    case k_class_mark_200: {
        // Unlike the marks above, these also need a hit part number and a class test that passes;
        // age and lifetime stay as set_up left them.
        if (!is_actor(rdram, target) || part < 0) return;
        kalvo_func test = id == k_class_mark_80 ? class_flags_0080 : class_flags_0200;
        if (call_v0(rdram, ctx, test, {target}) != 0)
            attach_to_hit_part(rdram, ctx, o, target, false, q.sp + frame::node_matrix, o + obj::local_position,
                               o + obj::velocity);
        return;
    }
    case k_homing: {
        write_f32(rdram, o + obj::angles, 0.0f);
        // With fewer than two characters the second angle is a fixed value. Otherwise it is the
        // owner's view angle plus an offset, and without a view the drawn angle stays.
        if (kalvo::read_s32(rdram, character_count) < 2) {
            write_f32(rdram, o + obj::angles + 4, f(rdram, k_homing_single));
        } else {
            uint32_t c = owner_character_of(rdram, read_u32(rdram, o + obj::source));
            uint32_t view = c != 0 ? read_u32(rdram, c + character::camera) : 0;
            if (view != 0) write_f32(rdram, o + obj::angles + 4, f(rdram, k_homing_view) + f(rdram, view + view::angle_144));
        }
        // With a target the flight phase and clock start from now and the launch velocity is
        // dropped; without one the object keeps the velocity from set_up.
        if (target != 0) {
            write_f32(rdram, o + obj::flight_phase, 0.0f);
            stamp_time(rdram, ctx, o + obj::stamp);
            for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, o + obj::velocity + i, 0.0f);
        }
        return;
    }
    case k_proximity_mine: {
        write_u32(rdram, o + obj::triggered, 0);
        uint32_t c = owner_character_of(rdram, read_u32(rdram, o + obj::source));
        // The source is replaced by the character behind the actor; a source that is not an actor
        // is left alone.
        if (c != 0) write_u32(rdram, o + obj::source, c);
        stamp_time(rdram, ctx, o + obj::stamp);
        return;
    }
    case k_sounding:
        // The request is passed by reference, so the flag outlives this object: a request that
        // makes five of them plays the sound once, at the first one's position.
        if (!q.sounded) {
            q.sounded = true;
            call(rdram, ctx, snd_play,
                 {static_cast<uint32_t>(k_sounding_sound), read_u32(rdram, o + obj::position),
                  read_u32(rdram, o + obj::position + 4), read_u32(rdram, o + obj::position + 8), o + obj::position, 0});
        }
        return;
    case k_ammunition_mine: {
        write_u32(rdram, o + obj::triggered, 0);
        // This spread time stands only when no owner character is found; otherwise the ammunition
        // count replaces it below.
        write_f32(rdram, o + obj::spread_time, f(rdram, k_mine_spread));
        uint32_t c = owner_character_of(rdram, read_u32(rdram, o + obj::source));
        if (c != 0) {
            write_u32(rdram, o + obj::source, c);
            // The weapon number indexes a table of 4-byte pointers, so weapon 3 is read at +12.
            // The halfword at 0x1C of that record then picks one of the character's 2-byte
            // ammunition counts, so slot 2 is at +4.
            uint32_t weapon = read_u32(rdram, weapon_record + 4 * static_cast<uint32_t>(read_s16(rdram, c + character::weapon)));
            auto slot = static_cast<uint32_t>(read_s16(rdram, weapon + 0x1C));
            float ammunition = static_cast<float>(read_s16(rdram, c + character::ammunition + 2 * slot));
            write_f32(rdram, o + obj::spread_time, ammunition * f(rdram, k_mine_ammunition_scale));
            write_f32(rdram, o + obj::angles, f(rdram, k_mine_angle));
            // The floor triangle comes from the character, but settle compares heights at the
            // object's position from set_up, because the move to the character follows. Settling
            // also replaces the lifetime and the mode.
            settle(rdram, ctx, o, read_u32(rdram, c + obj::floor_tri), settle_lifetime(rdram, o, k_mine_lifetime), -3,
                   k_mine_gravity);
            // The mine ends at the character's position, raised by a fraction of the actor's
            // height.
            float lift = call_f0(rdram, ctx, actor_height, {c}) * f(rdram, k_mine_lift);
            collision::copy_words(rdram, o + obj::position, c + obj::position, 3);
            write_f32(rdram, o + obj::position + 4, f(rdram, o + obj::position + 4) + lift);
            write_u32(rdram, c + character::word_684, 1);
        }
        stamp_time(rdram, ctx, o + obj::stamp);
        // Both stamps start equal, so time measured from either begins at the same moment.
        collision::copy_words(rdram, o + obj::beep_stamp, o + obj::stamp, 2);
        return;
    }
    default:
        return;
    }
}

// Fills a new object from its definition, in the order of the game's draws.
void set_up(uint8_t* rdram, kalvo_context* ctx, Request& q, uint32_t o, uint32_t d, int8_t mode, uint32_t extra,
            int32_t lifetime) {
    // The calls below draw random numbers in a fixed sequence. Moving, adding or skipping a draw
    // changes the values that follow it, in this object and in later ones.
    uint32_t beh = read_u32(rdram, d + def::behaviour);
    uint32_t dflags = read_u32(rdram, d + def::flags);
    uint32_t p = q.params, sp = q.sp, fm = sp + frame::matrix;
    uint32_t va = sp + frame::vec_a, vb = sp + frame::vec_b;

    write_u8(rdram, o + obj::spawn_byte, static_cast<uint8_t>(read_u32(rdram, k_spawn_byte_word)));
    call(rdram, ctx, tex_level_entry,
         {o + obj::texture, static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, d + def::texture)))});
    // Clears seven words starting at velocity, so fields not written later hold 0 and not a
    // previous object's values.
    for (uint32_t a = obj::velocity; a < obj::velocity + 0x1C; a += 4) write_u32(rdram, o + a, 0);

    write_u32(rdram, o + obj::definition, d);
    write_u8(rdram, o + obj::mode, static_cast<uint8_t>(mode));
    write_u16(rdram, o + obj::kind, static_cast<uint16_t>(q.id));
    write_u32(rdram, o + obj::source, q.related);
    write_u32(rdram, o + obj::owner, q.owner);
    write_u32(rdram, o + obj::counted, q.counted);
    // The counter belongs to the requester and goes up once for each object made, not once for the
    // request.
    if (q.counted != 0) write_u32(rdram, q.counted, read_u32(rdram, q.counted) + 1);
    write_u8(rdram, o + obj::effects, 0);
    write_u32(rdram, o + obj::target, read_u32(rdram, p + params::target));
    write_f32(rdram, o + obj::alpha, f(rdram, k_start_alpha));
    write_u32(rdram, o + obj::flags, flag::live | read_u32(rdram, p + params::flags) | extra);

    // A negative delay is used as the starting age as it is, while a positive one is random: -5
    // gives age -5, and 5 gives a whole number from 0 down to -5. A delay of 0 draws nothing.
    int8_t delay = read_s8(rdram, beh + beh::start_delay);
    float age = 0.0f;
    if (delay < 0) age = static_cast<float>(delay);
    else if (delay > 0) age = static_cast<float>(-draw_mod(rdram, ctx, delay + 1));
    write_f32(rdram, o + obj::age, age);

    uint32_t sway = read_u32(rdram, d + def::sway_ranges);
    float k1 = f(rdram, k_sway_phase_scale), k2 = f(rdram, k_sway_rate_scale);
    // Each wave is stored as amplitude, rate, phase but drawn as phase, rate, amplitude, hence the
    // descending offsets 8, 4, 0 and then 20, 16, 12.
    write_f32(rdram, o + obj::sway_phase_1, draw(rdram, ctx, sway + 8) * k1);
    write_f32(rdram, o + obj::sway_rate_1, draw(rdram, ctx, sway + 4) * k2);
    write_f32(rdram, o + obj::sway_amplitude_1, draw(rdram, ctx, sway + 0));
    write_f32(rdram, o + obj::sway_phase_2, draw(rdram, ctx, sway + 20) * k1);
    write_f32(rdram, o + obj::sway_rate_2, draw(rdram, ctx, sway + 16) * k2);
    write_f32(rdram, o + obj::sway_amplitude_2, draw(rdram, ctx, sway + 12));

    float frame_start = 0.0f;
    // The start frame runs from 0 to the lifetime inclusive, so a lifetime of 20 gives 0 to 20. A
    // lifetime of -1 makes the modulus 0 and the frame 0.
    if (dflags & def_flag::random_frame) frame_start = static_cast<float>(draw_mod(rdram, ctx, lifetime + 1));
    write_f32(rdram, o + obj::anim_frame, frame_start);
    write_u16(rdram, o + obj::lifetime, static_cast<uint16_t>(lifetime));
    write_u8(rdram, o + obj::tex_frame, 0);
    write_u8(rdram, o + obj::random_frame, 0xFF);
    write_f32(rdram, o + obj::anim_rate, static_cast<float>(read_s8(rdram, beh + beh::anim_rate)));

    // Heading: the drawn direction through the spawn frame; kept in vb for the velocity.
    uint32_t headings = read_u32(rdram, d + def::heading_ranges);
    // The braces guarantee evaluation from left to right, so x, y and z are drawn in that order;
    // plain function arguments would not promise it.
    collision::write_vec(rdram, va, {draw(rdram, ctx, headings), draw(rdram, ctx, headings + 4),
                                     draw(rdram, ctx, headings + 8)});
    call(rdram, ctx, vec3_normalize, {va});
    // A zero direction skips the frame and stays zero, which also leaves the launch velocity below
    // at zero unless a push or an inherited velocity supplies one.
    if (f(rdram, va) == 0.0f && f(rdram, va + 4) == 0.0f && f(rdram, va + 8) == 0.0f)
        collision::write_vec(rdram, vb, {0.0f, 0.0f, 0.0f});
    else
        call(rdram, ctx, mtx_mul_point, {fm, va, vb});
    // Mode -8 takes its heading from a fixed global vector, but vb is left alone, so the velocity
    // still follows the drawn direction.
    if (mode == -8) {
        collision::copy_words(rdram, o + obj::heading, k_mode_8_heading, 3);
        call(rdram, ctx, vec3_normalize, {o + obj::heading});
    } else {
        collision::copy_words(rdram, o + obj::heading, vb, 3);
    }

    uint32_t sizes = read_u32(rdram, d + def::size_ranges);
    // Sizes and their rates are stored as pairs, at +0 and +4, +8 and +12, +16 and +20. The three
    // sizes are drawn before the three rates, so the two loops cannot be merged; the angles and
    // spins follow the same pattern.
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + obj::size + 4 * i, draw(rdram, ctx, sizes + 8 * i));
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + obj::size_rates + 4 * i, draw(rdram, ctx, sizes + 8 * i + 4));
    uint32_t angles = read_u32(rdram, d + def::angle_ranges);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + obj::angles + 4 * i, draw(rdram, ctx, angles + 8 * i));
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + obj::spin + 4 * i, draw(rdram, ctx, angles + 8 * i + 4));

    write_u8(rdram, o + obj::alpha_multiplier, 255);
    write_u32(rdram, o + obj::floor_tri, read_u32(rdram, p + params::floor_tri));
    collision::copy_words(rdram, o + obj::position, p + params::position, 3);

    uint32_t offsets = read_u32(rdram, d + def::offset_ranges);
    collision::write_vec(rdram, va, {draw(rdram, ctx, offsets), draw(rdram, ctx, offsets + 4),
                                     draw(rdram, ctx, offsets + 8)});
    // With no offset the request's position, already copied, stands, and no collision move is
    // made.
    if (f(rdram, va) != 0.0f || f(rdram, va + 4) != 0.0f || f(rdram, va + 8) != 0.0f) {
        uint32_t target = sp + frame::quat;  // free again once the frame is built
        call(rdram, ctx, mtx_mul_point, {fm, va, target});
        // The request's position is added only when the frame was not asked for from a source; an
        // object's or plain record's frame already brings its own place.
        if ((dflags & def_flag::source_frame) == 0)
            for (uint32_t i = 0; i < 12; i += 4)
                write_f32(rdram, target + i, f(rdram, target + i) + f(rdram, p + params::position + i));
        // With a known floor triangle the offset is made as a collision move, which is handed the
        // object's position and floor fields and works with the spawner's own query record.
        // Without one the object is put straight at the target.
        if (read_u32(rdram, o + obj::floor_tri) != 0)
            call(rdram, ctx, actor_move_with_query,
                 {o, read_u32(rdram, target), read_u32(rdram, target + 4), read_u32(rdram, target + 8),
                  o + obj::position, o + obj::floor_tri, read_u8(rdram, d + def::floor_response),
                  read_u8(rdram, d + def::actor_response)});
        else
            collision::copy_words(rdram, o + obj::position, target, 3);
    }
    // These copies wait until the offset is applied, so the first update starts from where the
    // object really is.
    collision::copy_words(rdram, o + obj::update_start, o + obj::position, 3);
    collision::copy_words(rdram, o + obj::local_position, o + obj::position, 3);

    uint32_t motion_record = read_u32(rdram, d + def::motion);
    // Speed is drawn before the branch, so pushed and ordinary objects use the same number of
    // draws.
    float speed = draw(rdram, ctx, motion_record + motion::speed);
    if (q.id == k_pushed_2058 || q.id == k_pushed_2101) {
        // Pushed away from the related record, level; at the origin without one.
        collision::Vec3 from{};
        if (q.related != 0) from = collision::read_vec(rdram, q.related + obj::position);
        // The vertical difference is left at 0 before normalising, so a height difference does not
        // weaken the sideways push.
        collision::write_vec(rdram, va, {f(rdram, p + params::position) - from.x, 0.0f,
                                         f(rdram, p + params::position + 8) - from.z});
        call(rdram, ctx, vec3_normalize, {va});
        bool pushed_2058 = q.id == k_pushed_2058;
        float s = speed * f(rdram, pushed_2058 ? k_push_2058 : k_push_2101);
        call(rdram, ctx, vec3_scale, {o + obj::velocity, va, bits(s)});
        // 2058 stays level, while 2101 gets a fixed vertical speed that does not depend on the
        // drawn one.
        write_f32(rdram, o + obj::velocity + 4, pushed_2058 ? 0.0f : f(rdram, k_lift_2101));
    } else {
        call(rdram, ctx, vec3_scale, {o + obj::velocity, vb, bits(speed)});
    }
    if (dflags & def_flag::inherit_velocity)
        call(rdram, ctx, vec3_add, {o + obj::velocity, o + obj::velocity, p + params::velocity});

    uint32_t colours = read_u32(rdram, d + def::colours);
    int32_t hue_spread = read_s8(rdram, colours + 0xC), white_spread = read_s8(rdram, colours + 0xD);
    int32_t dark_spread = read_s8(rdram, colours + 0xE);
    // Hue is centred on the base while the other two only go up from 0: a hue spread of 20 gives
    // -10 to 9, and a white spread of 20 gives 0 to 19. A spread of 0 draws nothing.
    int32_t hue = hue_spread != 0 ? draw_mod(rdram, ctx, hue_spread) - hue_spread / 2 : 0;
    int32_t white = white_spread != 0 ? draw_mod(rdram, ctx, white_spread) : 0;
    int32_t dark = dark_spread != 0 ? draw_mod(rdram, ctx, dark_spread) : 0;
    // Both colours share the same three shifts, so they vary together; the second base follows the
    // first by three bytes.
    spawn_colour(rdram, ctx, q, colours, hue, white, dark, o + obj::colour_1);
    spawn_colour(rdram, ctx, q, colours + 3, hue, white, dark, o + obj::colour_2);

    // The preset covers 28 bytes, among them the three response bytes and the four restitution
    // floats written below, so it has to be copied first.
    collision::copy_words(rdram, o + obj::coll_class, k_preset_class, 7);
    write_u8(rdram, o + obj::coll_class + 4, read_u8(rdram, d + def::actor_response));
    write_u8(rdram, o + obj::coll_class + 5, read_u8(rdram, d + def::wall_response));
    write_u8(rdram, o + obj::coll_class + 6, read_u8(rdram, d + def::floor_response));
    write_f32(rdram, o + obj::gravity, draw(rdram, ctx, motion_record + motion::gravity));
    // The definition stores four 16-bit floats in a row; they are widened to 32 bits and fill the
    // last 16 bytes of the copied preset.
    for (uint32_t i = 0; i < 4; ++i)
        write_f32(rdram, o + obj::coll_class + 0xC + 4 * i,
                  call_f0(rdram, ctx, f16_to_float, {read_u16(rdram, motion_record + motion::restitution + 2 * i)}));
    uint32_t cflags = read_u32(rdram, o + obj::coll_flags);
    if (dflags & def_flag::wall_stop) cflags |= coll_flag::wall_stop;
    if (dflags & def_flag::never_grounded) cflags |= coll_flag::never_grounded;
    // Clears 0x10000000 and 0x00040000, then sets the first again: 0x00040001 becomes 0x10000001.
    if (q.id == k_counted_hit) cflags = (cflags & ~0x10040000u) | 0x10000000u;
    write_u32(rdram, o + obj::coll_flags, cflags);

    // An object that is not drawn is still set up in full and still counts as made.
    if (read_s8(rdram, beh + beh::draw_mode) != beh::draw_never) call(rdram, ctx, obj_add_to_draw_list, {q.manager, o});

    // The scale comes last, so it also applies to the inherited velocity, the push and the fixed
    // lift.
    call(rdram, ctx, vec3_scale, {o + obj::velocity, o + obj::velocity, read_u32(rdram, k_velocity_scale)});
    call(rdram, ctx, obj_start_attachments, {o, d});

    write_f32(rdram, o + obj::source_distance, 0.0f);
    // Saved before adjust, which may move the object, so launch keeps the place it was spawned at.
    collision::copy_words(rdram, o + obj::launch, o + obj::position, 3);
    adjust(rdram, ctx, q, o);
}
}  // namespace

// obj_spawn_from_params 0x00253BC8  a0=object manager a1=source a2=related record
// a3=counted reference, sp+0x10..0x4C the rest of the spawn parameters -> v0=objects made
// The spawner points the current collision query at its own record, so the
// results of the move that led to the spawn stay in the default one, and leaves
// it on the default record.
void obj_spawn_from_params(uint8_t* rdram, kalvo_context* ctx) {
    // Leaves before the frame is opened or the query redirected, so there is nothing to restore.
    if (read_u32(rdram, rd::world_freeze) != 0) return kalvo::set_result_u32(ctx, 0);
    Request q{};
    // The stack pointer and arguments are read before the spawner opens its own frame, because the
    // parameters lie relative to the caller's stack pointer.
    q.params = U32(ctx->r29);
    q.manager = kalvo::arg_u32(rdram, ctx, 0);
    q.source = kalvo::arg_u32(rdram, ctx, 1);
    q.related = kalvo::arg_u32(rdram, ctx, 2);
    q.counted = kalvo::arg_u32(rdram, ctx, 3);
    q.id = read_u32(rdram, q.params + params::id);
    q.sp = kalvo::open_frame(ctx, frame::size);
    write_u32(rdram, collision::current_query, q.sp + frame::query);

    uint32_t made = 0;
    uint32_t block = read_u32(rdram, q.manager + manager::definitions);
    uint32_t ids = call_v0(rdram, ctx, blk_entry, {block, 1});
    uint32_t records = call_v0(rdram, ctx, blk_entry, {block, 2}) + 8;
    // The id table has its count at +4 and its entries from +8. A match writes the inclusive first
    // and last indices of the id's run into the frame, and the same indices select the definitions
    // in records.
    bool found = call_v0(rdram, ctx, util_bsearch_u32_run,
                         {ids + 8, read_u32(rdram, ids + 4), q.id, q.sp + frame::first, q.sp + frame::last}) != 0;
    if (found) {
        uint32_t first_char = read_u32(rdram, first_character);
        if (q.related != 0) {
            uint8_t type = read_u8(rdram, q.related);
            // A related record of type 0 only passes on the owner held at 0x80 and is then
            // dropped, so the new objects store 0 as their source. An actor or object is its own
            // owner; other types leave the owner at 0.
            if (type == 0) {
                q.owner = read_u32(rdram, q.related + 0x80);
                q.related = 0;
            } else if (type == actor::type_actor || type == obj::type_object) {
                q.owner = q.related;
            }
        }
        int8_t mode = -7;  // what a selector past 6 on the first definition means
        auto first = kalvo::read_s32(rdram, q.sp + frame::first), last = kalvo::read_s32(rdram, q.sp + frame::last);
        for (int32_t i = first; i <= last; ++i) {
            uint32_t d = records + def::size * static_cast<uint32_t>(i);
            uint32_t dflags = read_u32(rdram, d + def::flags);
            uint32_t beh = read_u32(rdram, d + def::behaviour);
            uint32_t category = read_u8(rdram, beh + beh::category);
            // A refusal is only noted here. The loop still goes on to the chance draw, so a
            // refused definition uses up the same random number as an accepted one.
            bool keep = true;

            if ((dflags & def_flag::one_per_owner) && q.owner != 0 &&
                call_v0(rdram, ctx, obj_find_by_owner, {q.manager, q.owner, d}) != 0)
                keep = false;

            uint32_t p = q.params + params::position;
            // The distance stays squared, so the limits are squared distances too: an offset of 3,
            // 4, 0 gives 25. Without a first character it is 0. When both flags are set only the
            // nearer test is made.
            float rx = 0.0f, ry = 0.0f, rz = 0.0f;
            if (first_char != 0) {
                rx = f(rdram, p) - f(rdram, first_char + obj::position);
                ry = f(rdram, p + 4) - f(rdram, first_char + obj::position + 4);
                rz = f(rdram, p + 8) - f(rdram, first_char + obj::position + 8);
            }
            float dist = rx * rx + ry * ry + rz * rz;
            if (dflags & def_flag::nearer_than) {
                if (dist >= f(rdram, k_nearer_than)) keep = false;
            } else if (dflags & def_flag::farther_than) {
                if (dist <= f(rdram, k_farther_than)) keep = false;
            }

            auto proposed = static_cast<int32_t>(read_u32(rdram, q.params + params::mode));
            switch (read_s8(rdram, beh + beh::selector)) {
            case 0: mode = -4; break;
            case 1: mode = -5; break;
            case 2:
                // Only these three proposed modes are accepted; any other becomes -3, and it is
                // then that the two snapped ids look for their floor.
                if (proposed == -5 || proposed == -3 || proposed == -2) {
                    mode = static_cast<int8_t>(proposed);
                } else {
                    mode = -3;
                    if (q.id == k_snapped_ids[0] || q.id == k_snapped_ids[1]) {
                        uint32_t t = call_v0(rdram, ctx, world_find_floor_tri,
                                             {rd::world_record, read_u32(rdram, p), read_u32(rdram, p + 4),
                                              read_u32(rdram, p + 8)});
                        // The floor triangle and raised height are written into the request
                        // itself, so set_up reads them for this definition and later definitions
                        // of the run see them too.
                        write_u32(rdram, q.params + params::floor_tri, t);
                        float y = call_f0(rdram, ctx, floor_height_at, {t, read_u32(rdram, p), read_u32(rdram, p + 8)});
                        write_f32(rdram, p + 4, y + f(rdram, k_snap_height));
                    }
                }
                break;
            case 3:
                // A negative proposal refuses the definition and leaves mode as it was, which a
                // later definition with a selector outside 0 to 6 would inherit.
                if (proposed >= 0) mode = static_cast<int8_t>(proposed);
                else keep = false;
                break;
            case 4: mode = static_cast<int8_t>(proposed); break;
            case 5: mode = -6; break;
            case 6: mode = -7; break;
            default: break;  // keeps the previous definition's mode
            }

            int8_t chance = read_s8(rdram, beh + beh::chance);
            bool passed = true;
            // The draw gives 1 to 1000 and is compared with tenths of a percent: a chance of 25
            // passes for 1 to 250. A chance of 100 draws nothing.
            if (chance != 100) passed = draw_mod(rdram, ctx, 1000) + 1 <= 10 * chance;
            if (!passed || !keep) continue;

            // Built once per definition and shared by its objects; set_up reads the matrix but
            // reuses only the quaternion's space.
            uint32_t extra = spawn_frame(rdram, ctx, q, dflags);

            int32_t count = read_s8(rdram, beh + beh::count);
            int8_t count_extra = read_s8(rdram, beh + beh::count_extra);
            // A count of 2 with an extra of 3 makes 2 to 5 objects. An extra of -1 draws a number
            // and adds 0.
            if (count_extra != 0) count += draw_mod(rdram, ctx, count_extra + 1);
            for (int32_t n = 0; n < count; ++n) {
                int32_t lifetime = read_s16(rdram, beh + beh::lifetime);
                int16_t lifetime_extra = read_s16(rdram, beh + beh::lifetime_extra);
                if (lifetime_extra != 0) lifetime += draw_mod(rdram, ctx, lifetime_extra + 1);
                // A lifetime of 0 makes no object but uses up one turn of the count; it is tested
                // before allocation so no pool record is taken for it.
                if (lifetime == 0) continue;
                uint32_t o = call_v0(rdram, ctx, obj_alloc, {q.manager, category});
                // A failed allocation ends this definition only; the next one may be of another
                // category and still tries.
                if (o == 0) break;
                ++made;
                set_up(rdram, ctx, q, o, d, mode, extra, lifetime);
            }
        }
    }
    // The loop has no return of its own, so each path that redirected the query comes through here
    // before the frame holding it is closed.
    write_u32(rdram, collision::current_query, collision::default_query);
    kalvo::close_frame(ctx, frame::size);
    kalvo::set_result_u32(ctx, made);
}

}  // namespace game
