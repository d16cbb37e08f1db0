// The fighter kind's own hooks: the set-up, the think hook that swaps the
// behaviour set by movement mode and drives the mode changes, the alert and
// the highlight; the message handler that takes damage, skill and the damage
// kind; the damage-stage and flash draw hooks; the contact after a move; and the
// transform and node hooks that tilt the body and turn the upper body.
#include <cmath>

#include "actors/character_record.h"
#include "actors/fighter_kit.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/world.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace fighter_kit;
namespace ac = actor;
namespace bh = behaviour;
namespace fg = fighter;

// Game data: the state table and the behaviour-set table of the kind.
constexpr uint32_t k_state_table = 0x800AF6E4;
// Array of 4-byte pointers indexed by a slot's value: slot value 7 reads the word at 28 bytes past
// this address, and a null entry means the think hook swaps nothing.
constexpr uint32_t k_behaviour_sets = 0x800B0170;
// Layout of one behaviour set: a hook for the moment of the switch, a hook for each think, then a
// state table pointer per movement mode, so mode 2's pointer is at 0x08 + 8 = 0x10.
constexpr uint32_t k_set_entry = 0x00, k_set_frame = 0x04, k_set_tables = 0x08;
// Game data: the set-up value, the mode timer's bounds, the fighters' frame-time
// scale, the alert threshold, the score factor, knock-back, damage stages, the
// health bar, the flash and the transform's half-angle factors.
constexpr uint32_t k_setup = 0x800A8AD8, k_timer_lo = 0x800A8ADC, k_timer_hi = 0x800A8AE0;
// Range of the mode timer's later random values; the pair above serves only its first value, drawn
// in the set-up.
constexpr uint32_t k_reload_lo = 0x800A8AE4, k_reload_hi = 0x800A8AE8;
constexpr uint32_t k_frame_scale = 0x800AB69C;
constexpr uint32_t k_alert_threshold = 0x800A8AF8;
constexpr uint32_t k_score = 0x800A8AA8;
constexpr uint32_t k_knock_side = 0x800A8AB0, k_knock_up = 0x800A8AB4;
constexpr uint32_t k_stage2_share = 0x800A8AB8, k_stage1_share = 0x800A8AC8;
constexpr uint32_t k_bar_time = 0x800A8AEC, k_bar_x = 0x800A8AF0, k_bar_y = 0x800A8AF4;
constexpr uint32_t k_flash_colour = 0x800A8BF0, k_flash_alpha = 0x800A8BF4;
constexpr uint32_t k_half_yaw_plain = 0x800A8BFC, k_half_yaw = 0x800A8C00;
constexpr uint32_t k_stage_word = 0x800AF398;
constexpr uint32_t k_disturbance = 0x800AF38C;
constexpr uint32_t k_char_first = 0x800CBE4C, k_char_count = 0x800CBE50, k_char_size = 5568;
// The pool holds no more characters than this, whatever its count says.
constexpr int32_t k_char_limit = 16;
// Kept as raw float bits because it is passed in an integer argument word.
constexpr uint32_t k_position_limit = 0x469C4000;  // 20000.0

// Console addresses of the functions below, stored as plain words in the behaviour. They must
// match the address given at each function, since a stored hook is found again by that number.
constexpr uint32_t k_hook_think = 0x00244A6C, k_hook_transform = 0x002472F4, k_hook_hit = 0x002472EC,
                   k_hook_contact = 0x002471A0, k_hook_message = 0x00243CE8, k_hook_node = 0x00246804,
                   k_hook_flash = 0x00246ED4, k_hook_stages = 0x00244268;

constexpr int32_t k_class_boss = 12, k_class_carried = 5;
// Thinks that must pass between two pain sounds: the counter goes to 0 with a sound and up by one
// in each active think.
constexpr uint32_t k_pain_wait = 11;
constexpr int32_t k_event_stage = 12;

// These types get the flash draw hook and put a health bar up for their attacker.
bool large_type(uint16_t t) { return t == 1009 || t == 2004 || t == 1004; }
// These types lose no health, raise no alert when hit and keep their look angles unchanged.
bool quiet_type(uint16_t t) { return t == 2005 || t == 1201 || t == 1205 || t == 1206; }
// These types raise an alert when hit but lose no health.
bool scout_type(uint16_t t) { return t >= 101 && t <= 104; }

// The enemy health bar of the character whose body or weapon actor hit this one.
void show_health_bar(uint8_t* rdram, uint32_t b, uint32_t attacker) {
    const int32_t count = read_s32(rdram, k_char_count);
    const uint32_t first = read_u32(rdram, k_char_first);
    if (first == 0) return;
    for (int32_t i = 0; i < count && i < k_char_limit; ++i) {
        const uint32_t ch = first + k_char_size * static_cast<uint32_t>(i);
        // The attacker may be the character's record itself or the weapon actor embedded in it, so
        // either address has to lead to the same record.
        if (ch != attacker && ch + ac::character_weapon != attacker) continue;
        const float max = static_cast<float>(read_u16(rdram, b + bh::start_health));
        const float health = static_cast<float>(read_u16(rdram, b + bh::health));
        write_u32(rdram, ch + character::marker_state, 2);
        write_f32(rdram, ch + character::marker_time, kf(rdram, k_bar_time));
        write_f32(rdram, ch + character::marker_target_x, kf(rdram, k_bar_x));
        write_f32(rdram, ch + character::marker_target_y, kf(rdram, k_bar_y));
        // A maximum of 0 shows an empty bar, where the console would divide by zero.
        write_f32(rdram, ch + character::marker_fraction, max == 0.0f ? 0.0f : health / max);
        return;
    }
}

// Unsigned word of a non-negative float sum, as the score keeps it; what no
// word holds gives 0 or the largest word.
uint32_t score_word(float v) {
    // Written as a negated test so that a NaN, which fails each comparison, also ends here and
    // never reaches the cast.
    if (!(v >= 0.0f)) return 0;
    // A float of 2^32 or more has no uint32_t value and casting it would be undefined, so it is
    // cut off first.
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}
}  // namespace

namespace fighter_kit {

// Picks the rate k_b for type 1009 and k_a for the rest, then scales it by k_c when the fighter
// has just come from state 1 or 2. The three arguments are addresses of floats, not values.
float turn_rate(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t k_a, uint32_t k_b, uint32_t k_c) {
    float rate = kf(rdram, type_code(rdram, a) == 1009 ? k_b : k_a);
    const uint8_t previous = read_u8(rdram, b + bh::previous_state);
    if (previous == 1 || previous == 2) rate = rate * kf(rdram, k_c);
    return rate;
}

// Floats travel as their bit patterns, since the arguments are integer words.
void turn(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, float rate, float delta) {
    call(actor_turn_toward, rdram, ctx, {a, b, bits(rate), bits(delta)});
}

void drive(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t goal, uint32_t route,
           uint32_t target) {
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, goal, route, target});
}

// Runs in two phases split by the alerted byte. Before an alert, a level over the threshold starts
// state 13 and copies the disturbance point, leaving the level as it is; a smaller positive level
// just decays. During an alert the level is the time left: 0.5 with a frame time of 0.25 goes to
// 0.25, then to 0, and the second step ends the alert.
void alert_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t k) {
    float level = read_f32(rdram, b + bh::alert);
    if (read_u8(rdram, b + fg::alerted) == 0) {
        if (level > kf(rdram, k)) {
            set_state(rdram, ctx, a, b, 13);
            for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, alert_point + i, read_u32(rdram, k_disturbance + i));
            write_u8(rdram, b + fg::alerted, 1);
        } else if (level > 0.0f) {
            write_f32(rdram, b + bh::alert, level - ft(rdram));
        }
        return;
    }
    level = level - ft(rdram);
    write_f32(rdram, b + bh::alert, level);
    if (level > 0.0f) return;
    write_u8(rdram, b + fg::alerted, 0);
    // The path point from before the alert may be far away by now, so a fighter with a path gets
    // the node nearest to where it stands.
    if (read_s8(rdram, b + bh::path) != 0)
        write_u16(rdram, b + bh::path_point,
                  static_cast<uint16_t>(call(world_nearest_node, rdram, ctx,
                                             {world_rec, read_u8(rdram, b + bh::path_id), a + ac::position})));
}

// Builds the rotation about y as the quaternion (0, sin, 0, cos) of the scaled heading, multiplies
// the extra rotation by it and the result by the body tilt, then writes matrix m. With a factor of
// 0.5, a heading of pi would give (0, 1, 0, 0). The caller must supply 48 bytes of console memory
// at scratch, for three quaternions of 16 bytes.
void heading_rotation(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t k, uint32_t m, uint32_t scratch) {
    const uint32_t h = scratch, q = scratch + 16, r = scratch + 32;
    const float half = kf(rdram, k) * read_f32(rdram, a + ac::heading);
    write_f32(rdram, h, 0.0f);
    write_f32(rdram, h + 4, collision::call_float(sinf, rdram, ctx, half));
    write_f32(rdram, h + 8, 0.0f);
    write_f32(rdram, h + 12, collision::call_float(cosf, rdram, ctx, half));
    call(quat_mul, rdram, ctx, {q, a + ac::extra_rotation, h});
    call(quat_mul, rdram, ctx, {r, q, a + ac::body_tilt});
    call(mtx_from_quat, rdram, ctx, {r, m});
}
// Completes a world matrix that so far holds only rotation, so it must come last in a transform.
// The clamp is given the position's address and therefore has to run before the three position
// words are read for the translation.
void finish_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    const uint32_t m = a + ac::world_matrix;
    call(mtx_scale_axes, rdram, ctx,
         {m, read_u32(rdram, a + ac::scale), read_u32(rdram, a + ac::scale + 4), read_u32(rdram, a + ac::scale + 8)});
    call(vec3_clamp_length, rdram, ctx, {a + ac::position, k_position_limit});
    call(mtx_add_translation, rdram, ctx,
         {m, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
          read_u32(rdram, a + ac::position + 8)});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
}

}  // namespace fighter_kit

// fighter_message 0x00243CE8  a0=actor a1=behaviour a2=message
void fighter_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), m = U32(ctx->r6);
    // The message is handed over before its amount is read further down, so a change made to it
    // here counts as damage.
    call(actor_boost_while_timer0, rdram, ctx, {a, m});
    const uint16_t type = type_code(rdram, a);
    const uint32_t party = read_u32(rdram, m + actor_message::party);
    bool takes = true;
    if (type != 7300) {
        // Type 7300 skips this block: it takes damage and raises no alert. Quiet types do neither,
        // scouts raise the alert only, and the remaining types do both.
        if (quiet_type(type)) {
            takes = false;
        } else {
            // A message without a second party has no position to look at, so the last alert point
            // stands in for it. A fighter whose slot 0 is 12 is not alerted by hits.
            if (slot(rdram, b, 0) != 12)
                call(actor_raise_alert_to_tier, rdram, ctx,
                     {a, b, party != 0 ? party + ac::position : alert_point, 3});
            takes = !scout_type(type);
        }
    }

    const int32_t damage = read_s32(rdram, m + actor_message::amount);
    bool just_died = false, dead = false;
    if (takes) {
        const uint16_t old = read_u16(rdram, b + bh::health);
        // The 64-bit difference cannot overflow and decides the floor: health 30 with damage 50
        // gives -20 and is stored as 0, while 100 with damage 30 is stored as 70.
        const int64_t left = static_cast<int64_t>(old) - damage;
        write_u16(rdram, b + bh::health, left < 0 ? 0 : static_cast<uint16_t>(old - static_cast<uint16_t>(damage)));
        dead = read_u16(rdram, b + bh::health) == 0;
        // True only for the hit that takes the last health, so death sound, score, state 40 and
        // knock-back happen once; a later hit on the body sets dead alone. For types that take no
        // damage both stay false.
        just_died = dead && old != 0;
    }

    // The killing hit may sound in whatever state the fighter is; other hits sound only outside
    // state 47 and before the current animation has played through. Both cases still need a sound
    // id and the full wait.
    if (just_died || (state(rdram, b) != 47 && !played_through(rdram, b))) {
        const uint32_t c = read_u32(rdram, a + ac::class_record);
        const uint16_t id = c == 0 ? 0 : read_u16(rdram, c + fg::class_pain_sound);
        if (id != 0 && read_u8(rdram, b + fg::pain_counter) >= k_pain_wait) {
            call_stacked(snd_play, rdram, ctx,
                         {id, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
                          read_u32(rdram, a + ac::position + 8), 0, a});
            write_u8(rdram, b + fg::pain_counter, 0);
        }
    }

    // The skill byte grows by the damage even for types that keep their health. It saturates: 200
    // + 100 = 300 is stored as 255 and does not wrap to 44.
    const int64_t skill = static_cast<int64_t>(read_u8(rdram, b + bh::skill)) + damage;
    write_u8(rdram, b + bh::skill, skill > 255 ? 255 : static_cast<uint8_t>(skill));

    uint32_t kind = read_u32(rdram, m + actor_message::kind);
    if (kind == fg::kind_blast || kind == fg::kind_knock) {
        // Remainders 0 to 499 of 1000 pass, about half of the draws, and raise a blast to heavy or
        // a knock to hard. A random number is used up only for these two kinds, so moving the draw
        // would shift the sequence for later users.
        const bool lucky = call(rand_next, rdram, ctx, {}) % 1000 <= 499;
        if (lucky) kind = kind == fg::kind_blast ? fg::kind_heavy : fg::kind_hard;
    }
    // The old kind bits are cleared along with setting the new ones, so the flags describe the
    // latest hit and do not pile up.
    set_behaviour_flags(rdram, b, kind & fg::damage_kinds, fg::damage_kinds);

    const uint32_t ch = attacker_character(rdram, read_u32(rdram, b + fg::last_attacker));
    const bool single = read_u8(rdram, multiplayer) == 0;
    // Tests the kind as the draw above left it, not as the message brought it.
    const bool blast = (kind & fg::kind_blast) != 0;
    if (just_died) {
        call(actor_stop_attached_sound, rdram, ctx, {a, b});
        if (single && ch != 0) {
            const float max = static_cast<float>(read_u16(rdram, b + bh::start_health));
            // Adds the victim's starting health times the score factor, in floats, so a large
            // starting health is worth more; score_word then brings the sum back into the word's
            // range.
            const float sum = static_cast<float>(read_u32(rdram, ch + character::word_a7c)) +
                              max * kf(rdram, k_score);
            write_u32(rdram, ch + character::word_a7c, score_word(sum));
        }
        set_state(rdram, ctx, a, b, 40);
    } else if (!dead) {
        // A living fighter hit in state 18 or 19 goes back to state 4, but only once that state's
        // animation has played through.
        const int8_t s = state(rdram, b);
        if ((s == 18 || s == 19) && played_through(rdram, b)) set_state(rdram, ctx, a, b, 4);
        if (single && ch != 0) call(cue_voice_by_actor_type, rdram, ctx, {ch, a});
    }

    const float reach = read_f32(rdram, m + actor_message::reach);
    // Only a killing blast with a known source throws the body. The test on reach also keeps the
    // division below away from 0 and lets no NaN through.
    if (!just_died || !blast || party == 0 || !(reach > 0.0f)) return;
    constexpr uint32_t frame = 0x18 + 16;
    // The offset vector lies in console memory because vec3_heading takes an address. The frame
    // opened here must be closed at the end, so a new early return has to come before this line.
    const uint32_t d = kalvo::open_frame(ctx, frame) + 0x18;
    float len2 = 0.0f;
    for (uint32_t i = 0; i < 12; i += 4) {
        const float v = read_f32(rdram, a + ac::position + i) - read_f32(rdram, party + ac::position + i);
        write_f32(rdram, d + i, v);
        len2 += v * v;
    }
    const float length = collision::call_float(sqrtf, rdram, ctx, len2);
    if (reach > length) {
        // The push falls off linearly with distance and takes the damage in steps of 256: reach
        // 200, length 50 and damage 1024 give 150 / 200 * 4 = 3, while damage below 256 gives 0.
        // The upward speed is replaced, the sideways speed is added to.
        const float s = (reach - length) / reach * static_cast<float>(damage >> 8);
        write_f32(rdram, a + ac::velocity + 4, s * kf(rdram, k_knock_up));
        call(vec3_heading, rdram, ctx, {d});
        // The heading comes back in f0 and must be saved before the cosine and sine calls use that
        // register. The vector runs from the source to the body, so the push leads away from the
        // source.
        const float h = ctx->f0.fl;
        const float side = s * kf(rdram, k_knock_side);
        const float cos_h = collision::call_float(cosf, rdram, ctx, h);
        const float sin_h = collision::call_float(sinf, rdram, ctx, h);
        write_f32(rdram, a + ac::velocity, read_f32(rdram, a + ac::velocity) + side * cos_h);
        write_f32(rdram, a + ac::velocity + 8, read_f32(rdram, a + ac::velocity + 8) + side * sin_h);
    }
    kalvo::close_frame(ctx, frame);
}

namespace {
struct StageLook {
    // Console address of the effect time, not the time itself; it is read through kf.
    uint32_t time;
    uint16_t v, r;
};
// The effect time and the event's two sizes of each stage, by model kind.
StageLook stage_look(int16_t model_kind, int stage) {
    if (model_kind == 78) return stage == 2 ? StageLook{0x800A8ABC, 100, 400} : StageLook{0x800A8ACC, 50, 300};
    if (model_kind == 77) return stage == 2 ? StageLook{0x800A8AC0, 150, 600} : StageLook{0x800A8AD0, 90, 400};
    return stage == 2 ? StageLook{0x800A8AC4, 220, 800} : StageLook{0x800A8AD4, 120, 500};
}
}  // namespace

// fighter_draw_stages 0x00244268  a0=actor a1=behaviour a2=draw record
// A class record's variant byte that would shift by 32 or more, or by a
// negative count, shows no variant in the mask.
void fighter_draw_stages(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), d = U32(ctx->r6);
    count_down(rdram, b + fg::stage_effect_time);
    const float max = static_cast<float>(read_u16(rdram, b + bh::start_health));
    const float health = static_cast<float>(read_u16(rdram, b + bh::health));
    int stage = 0;
    // The later stage is tested first, so a fighter that satisfies both tests gets stage 2. With a
    // starting health of 0 the test is 0 <= 0 and also gives stage 2.
    if (health <= kf(rdram, k_stage2_share) * max) {
        stage = 2;
        set_actor_flags(rdram, a, 0, ac::collision_move);
    } else if (health <= kf(rdram, k_stage1_share) * max) {
        stage = 1;
    }
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    // Each stage has its own word, which lets its effect, event and timer start once although this
    // hook runs for every draw. A fall straight to stage 2 leaves the stage 1 word untouched.
    const uint32_t shown = b + (stage == 2 ? fg::stage2_shown : fg::stage1_shown);
    if (stage != 0 && read_u32(rdram, shown) == 0) {
        const int16_t model_kind = c == 0 ? 0 : read_s16(rdram, c + fg::class_model_kind);
        const uint32_t px = read_u32(rdram, a + ac::position), py = read_u32(rdram, a + ac::position + 4),
                       pz = read_u32(rdram, a + ac::position + 8);
        // The effect number is the model kind plus 2000, so kind 78 asks for 2078 and a missing
        // class record for 2000.
        call_stacked(actor_emit_effect_forward, rdram, ctx,
                     {a, static_cast<uint32_t>(model_kind + 2000), px, py, pz});
        const StageLook look = stage_look(model_kind, stage);
        write_f32(rdram, b + fg::stage_effect_time, kf(rdram, look.time));
        write_u32(rdram, shown, 1);
        write_u32(rdram, k_stage_word, 1);
        // Two 16-bit sizes share each word: 100 and 400 become 0x00640064 and 0x00640190. They are
        // the event's w3 and w4, after the three position words; the -1 before those fills an
        // argument the broadcast does not use.
        const uint32_t vv = (static_cast<uint32_t>(look.v) << 16) | look.v;
        const uint32_t vr = (static_cast<uint32_t>(look.v) << 16) | look.r;
        call_stacked(actor_broadcast_event, rdram, ctx,
                     {a, a, static_cast<uint32_t>(k_event_stage), 0xFFFFFFFFu, px, py, pz, vv, vr});
        if (stage == 2) {
            // Only an attacker whose first byte marks it as an actor has a behaviour at this
            // offset, so the byte is checked before the flag is set and the extra block's word is
            // handed to free_word.
            const uint32_t attacker = read_u32(rdram, b + fg::last_attacker);
            if (attacker != 0 && read_u8(rdram, attacker) == ac::type_actor) {
                set_behaviour_flags(rdram, attacker + ac::behaviour, fg::stage_bringer, 0);
                free_word(rdram, ctx, attacker + ac::behaviour + bh::extra_block);
            }
            const uint32_t tri = read_u32(rdram, a + ac::floor_tri);
            if (tri != 0) call(tri_flood_clear_1000, rdram, ctx, {tri});
        }
    }

    // While the effect time runs, the model of the stage before stays up: first 3 and stage 2 give
    // 4, then 5 once the time is 0. The comparison with exactly 0 needs count_down to stop there.
    const int32_t first = c == 0 ? 0 : read_s8(rdram, c + class_rec::part_groups);
    const int32_t variant = first + stage - (read_f32(rdram, b + fg::stage_effect_time) != 0.0f ? 1 : 0);
    write_u32(rdram, d + 0x18, static_cast<uint32_t>(variant));
    write_u32(rdram, b + bh::part_groups, variant >= 0 && variant < 32 ? 1u << variant : 0);
    // A draw record that starts with 0 queues no model, but the stage and the part mask above are
    // already up to date.
    if (read_u32(rdram, d) == 0) return;
    // The display list parity picks one of two lighting blocks, lighting_size apart.
    const uint32_t parity = read_u32(rdram, kernel::loop::dl_parity) & 1;
    call_stacked(gfx_queue_model, rdram, ctx,
                 {read_u32(rdram, d + 0x0C), read_u32(rdram, a + ac::node_matrices), 1,
                  a + ac::lighting + ac::lighting_size * parity, read_u32(rdram, a + ac::flags) & ac::drawn, 0,
                  static_cast<uint32_t>(static_cast<int8_t>(variant)),
                  static_cast<uint32_t>(read_s8(rdram, b + bh::draw_byte)), 0});
}

// fighter_init 0x00244644  a0=actor a1=behaviour
// Without a class record the slots are 0 and no class flag is read or set.
void fighter_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    for (uint32_t i = 0; i < 4; ++i) write_u8(rdram, b + bh::flinch_chain + i, 0xFF);
    write_u8(rdram, b + bh::flinch_countdown, 0);
    write_u8(rdram, b + bh::byte_0e, 20);
    write_u32(rdram, b + 0x18, 0);
    write_u32(rdram, b + 0x1C, 0);
    write_f32(rdram, b + 0x14, kf(rdram, k_setup));
    write_f32(rdram, b + fg::setup_164, kf(rdram, k_setup));

    // Only the starting table: the think hook replaces it as soon as the behaviour set of the
    // current mode names another one.
    write_u32(rdram, b + bh::state_table, k_state_table);
    write_u32(rdram, b + bh::think_hook, k_hook_think);
    write_u32(rdram, b + bh::transform_hook, k_hook_transform);
    write_u32(rdram, b + bh::hit_hook, k_hook_hit);
    write_u32(rdram, b + bh::after_move_hook, k_hook_contact);
    write_u32(rdram, b + bh::message_hook, k_hook_message);
    write_u32(rdram, b + bh::node_hook, k_hook_node);

    for (uint32_t f : {fg::tilt_x, fg::tilt_z, fg::carried, fg::word_160, fg::cooldown, fg::lookout_timer})
        write_u32(rdram, b + f, 0);
    // A random start, so fighters set up together need not change mode in the same think.
    write_f32(rdram, b + fg::mode_timer, rand_range(rdram, ctx, kf(rdram, k_timer_lo), kf(rdram, k_timer_hi)));
    for (uint32_t f : {fg::stage1_shown, fg::stage2_shown, fg::stage_effect_time, fg::unpushable})
        write_u32(rdram, b + f, 0);

    const uint32_t c = read_u32(rdram, a + ac::class_record);
    for (uint32_t m = 0; m < 3; ++m)
        write_u8(rdram, b + fg::slots + m, c == 0 ? 0 : read_u8(rdram, c + fg::class_slots + m));
    uint8_t mode = 0;
    // The fighter starts in the first mode that has a slot: slots 0, 7, 3 give mode 1, and three
    // empty slots give mode 0. The slots must have been copied before this.
    if (slot(rdram, b, 0) != 0) mode = 0;
    else if (slot(rdram, b, 1) != 0) mode = 1;
    else if (slot(rdram, b, 2) != 0) mode = 2;
    write_u8(rdram, b + bh::movement_mode, mode);

    const uint32_t class_flags = c == 0 ? 0 : read_u32(rdram, c + fg::class_flags);
    if ((read_u32(rdram, a + ac::flags) & ac::pooled) == 0) {
        if (class_flags & fg::class_inactive) set_actor_flags(rdram, a, 0, ac::pooled | ac::active | ac::state_changed);
        if (class_flags & fg::class_keep_quiet) set_actor_flags(rdram, a, 0, ac::state_changed);
    }

    const uint16_t type = type_code(rdram, a);
    // The flags are read afresh for the choice between states 2 and 0, because the class flags may
    // just have changed them.
    if (scout_type(type) && slot(rdram, b, 0) != 10) set_state(rdram, ctx, a, b, state_row::reenterable);
    else set_state(rdram, ctx, a, b, (read_u32(rdram, a + ac::flags) & ac::pooled) != 0 ? 2 : 0);
    write_u8(rdram, b + fg::alerted, 0);

    // Other types keep the draw hook they already have.
    if (large_type(type)) write_u32(rdram, b + bh::draw_hook, k_hook_flash);
    else if (type == 7300) write_u32(rdram, b + bh::draw_hook, k_hook_stages);

    if (call(world_actor_bit_test, rdram, ctx, {world_rec, a}) == 1) set_actor_flags(rdram, a, 0, ac::state_changed);
    // The flag goes into the class record, not the actor, so it also holds for whatever reads that
    // record afterwards. The local class_flags keeps the value from before.
    if (c != 0 && (read_u16(rdram, c + fg::class_mask_15) & 0x1F) == 0)
        write_u32(rdram, c + fg::class_flags, read_u32(rdram, c + fg::class_flags) | fg::class_no_action_15);
    // Starts these fighters alerted, with the alert raised at their own position. As the byte is
    // already 1, alert_step counts this alert down instead of entering state 13; the store must
    // follow the one that clears the byte.
    if ((class_flags & fg::class_calm) == 0 && type != 7300 && !quiet_type(type)) {
        write_u8(rdram, b + fg::alerted, 1);
        call(actor_raise_alert_to_tier, rdram, ctx, {a, b, a + ac::position, 3});
    }
}

// fighter_mode_step 0x00244948  a0=actor a1=behaviour -> v0=the movement mode
void fighter_mode_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    // The timer runs down even when the blending test below ends the step early.
    const float timer = count_down(rdram, b + fg::mode_timer);
    // While an animation blends, the result is 0 whatever the mode is, unless the state row allows
    // mode steps.
    if ((read_u32(rdram, b + bh::row_flags) & fg::row_mode_step) == 0 &&
        (read_u32(rdram, a + ac::flags) & ac::blending) != 0)
        return kalvo::set_result_u32(ctx, 0);
    if (has_health(rdram, b) && state(rdram, b) == 4 && class_id(rdram, a) != k_class_boss && timer == 0.0f) {
        // The timer restarts before the slots are looked at, so a fighter without a second mode
        // waits a full period again too.
        write_f32(rdram, b + fg::mode_timer, rand_range(rdram, ctx, kf(rdram, k_reload_lo), kf(rdram, k_reload_hi)));
        const int8_t m = mode(rdram, b);
        // Mode 0 leaves through state 29 and mode 1 through state 31, each only if the other mode
        // has a slot. The mode byte is not written here.
        if (m == 0 && slot(rdram, b, 1) != 0) set_state(rdram, ctx, a, b, 29);
        else if (m == 1 && slot(rdram, b, 0) != 0) set_state(rdram, ctx, a, b, 31);
    }
    // Read again, since set_state may have changed the mode.
    kalvo::set_result_s32(ctx, mode(rdram, b));
}

// fighter_think 0x00244A6C  a0=actor a1=behaviour
void fighter_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    // An inactive actor gets only this flag update; timers, hooks and the alert wait for a later
    // think.
    if ((read_u32(rdram, a + ac::flags) & ac::active) == 0) {
        set_actor_flags(rdram, a, 0, ac::active | ac::state_changed);
        return;
    }
    const uint16_t type = type_code(rdram, a);
    if (large_type(type) && read_u32(rdram, b + fg::hit_notice) != 0) {
        // Cleared at once so that one hit shows the bar once.
        write_u32(rdram, b + fg::hit_notice, 0);
        const uint32_t attacker = read_u32(rdram, b + fg::last_attacker);
        if (attacker != 0 && read_u8(rdram, attacker) == ac::type_actor) show_health_bar(rdram, b, attacker);
    }
    // The flag falls when the cooldown is over outside state 7; the line after the mode changes
    // raises it again during state 7.
    if (state(rdram, b) != 7 && read_f32(rdram, b + fg::cooldown) <= 0.0f)
        set_behaviour_flags(rdram, b, 0, fg::close_ready);
    // Stops at 99, so the byte cannot wrap to 0 and silence a fighter that has long been ready to
    // sound again.
    const uint32_t pain = read_u8(rdram, b + fg::pain_counter) + 1u;
    if (pain <= 99) write_u8(rdram, b + fg::pain_counter, static_cast<uint8_t>(pain));
    // Stores the scaled step in the shared frame_time word before the hooks run, so code that
    // reads this word from here on works in the fighters' own time.
    write_f32(rdram, frame_time, ft(rdram) * kf(rdram, k_frame_scale));
    call(actor_timer0_ramp, rdram, ctx, {a});

    // The behaviour set of the current mode's slot: its table becomes the state
    // table, and its entry hook runs once each time it does.
    const int8_t m = mode(rdram, b);
    const uint8_t set_slot = read_u8(rdram, b + fg::slots + static_cast<uint8_t>(m));
    const uint32_t set = read_u32(rdram, k_behaviour_sets + 4 * set_slot);
    if (set != 0) {
        // A mode outside 0 to 2 has no entry in the set and gives table 0.
        const uint32_t table = m >= 0 && m <= 2 ? read_u32(rdram, set + k_set_tables + 4 * static_cast<uint32_t>(m)) : 0;
        if (table != read_u32(rdram, b + bh::state_table)) {
            write_u32(rdram, b + bh::state_table, table);
            const uint32_t entry = read_u32(rdram, set + k_set_entry);
            if (entry != 0) call(kalvo::get_function(entry), rdram, ctx, {a, b});
        }
        // Runs in the think of a switch as well, after the entry hook.
        const uint32_t each = read_u32(rdram, set + k_set_frame);
        if (each != 0) call(kalvo::get_function(each), rdram, ctx, {a, b});
    }

    const int8_t s = state(rdram, b);
    // States 18 and 19 hold the cooldown where it is.
    if (s != 18 && s != 19) count_down(rdram, b + fg::cooldown);
    // Called directly with ctx as it stands, so r4 and r5 must hold the actor and the behaviour
    // here; its result is taken from r2 before another call can overwrite it.
    fighter_mode_step(rdram, ctx);
    const int32_t now = static_cast<int32_t>(ctx->r2);
    const uint32_t flags = read_u32(rdram, b + bh::flags);
    if (has_health(rdram, b)) {
        const int8_t st = state(rdram, b);
        // A request for mode 2 is met through state 32 from mode 1 or state 30 from mode 0, if
        // slot 2 is filled. Leaving out these two states keeps the change from restarting in every
        // think.
        if (now != 2 && (flags & fg::mode2_request) && st != 30 && st != 32 && slot(rdram, b, 2) != 0) {
            if (now == 1) set_state(rdram, ctx, a, b, 32);
            else if (now == 0) set_state(rdram, ctx, a, b, 30);
        }
        const int8_t st2 = state(rdram, b);
        // The way back: once the request is gone, mode 2 leaves through state 33, which needs slot
        // 0. The flags are read anew because set_state above may have changed them.
        if (now == 2 && (read_u32(rdram, b + bh::flags) & fg::mode2_request) == 0 && st2 != 33 && st2 != 34 &&
            slot(rdram, b, 0) != 0)
            set_state(rdram, ctx, a, b, 33);
    }
    if (state(rdram, b) == 7) set_behaviour_flags(rdram, b, fg::close_ready, 0);

    // Read after the mode changes, so the hook that runs belongs to the row now in force.
    const uint32_t row = read_u32(rdram, b + bh::state_row);
    if (row != 0) {
        const uint32_t hook = read_u32(rdram, row + state_row::frame_hook);
        if (hook != 0) call(kalvo::get_function(hook), rdram, ctx, {a, b});
    }

    // The mode is looked up again, since the hooks and state changes above may have moved it.
    const int8_t current_slot = read_s8(rdram, b + fg::slots + static_cast<uint8_t>(mode(rdram, b)));
    if (has_health(rdram, b) && current_slot == 2) {
        // Copies x and z only; the wanted height stays as it was.
        write_u32(rdram, b + bh::wanted, read_u32(rdram, b + bh::position_88));
        write_u32(rdram, b + bh::wanted + 8, read_u32(rdram, b + bh::position_88 + 8));
        set_actor_flags(rdram, a, 0, ac::root_motion);
    }

    // Fighters that do not update their look angles: type 7300, the quiet types, type 2003 in
    // state 4, and those with 12 in slot 0 unless special_4 is set.
    const bool still = type == 7300 || quiet_type(type) || (type == 2003 && state(rdram, b) == 4) ||
                       (slot(rdram, b, 0) == 12 && (read_u32(rdram, b + fg::special) & fg::special_4) == 0);
    if (!still) call(actor_update_look_angles, rdram, ctx, {a, b});

    // The bit follows the time as it was before the subtraction: with 0.25 left and a step of 0.25
    // the highlight still shows in this think and goes off in the next.
    const float highlight = read_f32(rdram, b + 0xBC);
    const uint16_t display = read_u16(rdram, a + ac::attach_mask);
    if (highlight > 0.0f) {
        write_f32(rdram, b + 0xBC, highlight - ft(rdram));
        write_u16(rdram, a + ac::attach_mask, display | fg::highlight);
    } else {
        write_u16(rdram, a + ac::attach_mask, display & static_cast<uint16_t>(~fg::highlight));
    }

    if (has_health(rdram, b)) alert_step(rdram, ctx, a, b, k_alert_threshold);
}

// fighter_node_turn 0x00246804  a0=node matrix a1=node-walk context
// Turns the nodes of the model header's upper-body range by the look angles; a
// walk without a model header or an actor turns nothing.
void fighter_node_turn(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t matrix = U32(ctx->r4), walk = U32(ctx->r5);
    const uint32_t header = read_u32(rdram, walk + 0x14), actor_at = read_u32(rdram, walk);
    if (header == 0 || actor_at == 0) return;
    const int32_t index = read_s32(rdram, walk + 0x7C);
    // Both ends of the range belong to it, so equal bytes turn exactly one node.
    if (index < read_s8(rdram, header + 0x18) || index > read_s8(rdram, header + 0x19)) return;
    const uint32_t b = actor_at + ac::behaviour;
    // Each node in the range gets the full yaw and pitch, the yaw about z first; swapping the two
    // calls would give a different pose.
    call(mtx_post_rotate_z, rdram, ctx, {matrix, read_u32(rdram, b + bh::look_yaw)});
    call(mtx_post_rotate_x, rdram, ctx, {matrix, read_u32(rdram, b + bh::look_pitch)});
}

// fighter_draw_flash 0x00246ED4  a0=actor a1=behaviour a2=draw record
void fighter_draw_flash(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), d = U32(ctx->r6);
    const float flash = read_f32(rdram, b + fg::flash_time);
    if (flash > 0.0f) {
        const float colour = kf(rdram, k_flash_colour);
        // One value fills all three channels, so the flash has no tint of its own.
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, models::env_effect_colour + i, colour);
        // The alpha is proportional to the time left, taken before this draw's countdown, so the
        // flash fades out evenly.
        write_f32(rdram, models::mesh_override_alpha, kf(rdram, k_flash_alpha) * flash);
        write_u32(rdram, models::mesh_override_mode, 3);
        count_down(rdram, b + fg::flash_time);
    }
    call(actor_draw_plain, rdram, ctx, {a, b, d});
    // Reset with or without a flash, so the override cannot carry over to the next model.
    write_u32(rdram, models::mesh_override_mode, 0);
}


// fighter_transform_plain 0x00246FA0  a0=actor a1=behaviour
void fighter_transform_plain(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    // 0x18 bytes at the bottom of the frame are kept free for calls, followed by the 48 bytes
    // heading_rotation needs.
    constexpr uint32_t frame = 0x18 + 48;
    const uint32_t scratch = kalvo::open_frame(ctx, frame) + 0x18;
    heading_rotation(rdram, ctx, a, k_half_yaw_plain, a + ac::world_matrix, scratch);
    finish_matrix(rdram, ctx, a);
    kalvo::close_frame(ctx, frame);
}

// fighter_contact 0x002471A0  a0=actor a1=behaviour
void fighter_contact(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (!has_health(rdram, b)) return;
    // The first word of the default query names what the move touched; 0 means nothing was hit.
    const uint32_t t = read_u32(rdram, default_query);
    if (t == 0) return;
    // Picks up a carriable object only if it is the one the fighter was heading for and the state
    // row does not forbid it. The push test below still runs for it afterwards.
    if (t == read_u32(rdram, b + bh::route_goal) && (read_u32(rdram, b + bh::row_flags) & fg::row_no_pickup) == 0 &&
        class_id(rdram, t) == k_class_carried) {
        write_u32(rdram, b + fg::carried, t);
        call(carry_set_carrier, rdram, ctx, {t, t + ac::behaviour, a});
        set_state(rdram, ctx, a, b, 22);
    }
    // Reading the type and slots below assumes an actor's layout, so other kinds of record stop
    // here.
    if (read_u8(rdram, t) != ac::type_actor) return;
    // True for types 1005 to 1008 with 7 or 8 in slot 0 while the unpushable word is exactly 1.
    // One such partner is enough to cancel the push, whichever side moved.
    auto unpushable = [&](uint32_t x) {
        const uint16_t type = type_code(rdram, x);
        const int8_t s0 = slot(rdram, x + ac::behaviour, 0);
        return type >= 1005 && type <= 1008 && (s0 == 7 || s0 == 8) &&
               read_u32(rdram, x + ac::behaviour + fg::unpushable) == 1;
    };
    if (unpushable(a) || unpushable(t)) return;
    call(actor_push_target, rdram, ctx, {a, t});
}

// func_002472EC 0x002472EC  a0=actor a1=behaviour: the hit-by-object hook, empty
void func_002472EC(uint8_t*, kalvo_context*) {}

// fighter_transform 0x002472F4  a0=actor a1=behaviour
// The heading rotation turned first by the bank about z and the pitch about x.
void fighter_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    // Room for calls, three quaternions in 48 bytes, and two matrices of 64 bytes: the tilt at
    // scratch + 48 and the turn at scratch + 112.
    constexpr uint32_t frame = 0x18 + 48 + 128;
    const uint32_t scratch = kalvo::open_frame(ctx, frame) + 0x18;
    const uint32_t tilt = scratch + 48, turn_m = scratch + 48 + 64;
    call(mtx_rotate_z, rdram, ctx, {tilt, read_u32(rdram, b + fg::tilt_z)});
    call(mtx_post_rotate_x, rdram, ctx, {tilt, read_u32(rdram, b + fg::tilt_x)});
    // The turn goes to a scratch matrix instead of the actor's, because it still has to be
    // combined with the tilt.
    heading_rotation(rdram, ctx, a, k_half_yaw, turn_m, scratch);
    // The order of the factors matters: the tilt comes first, so the body leans along its own axes
    // and the heading then turns the leaning body.
    call(mtx_mul_affine, rdram, ctx, {a + ac::world_matrix, tilt, turn_m});
    finish_matrix(rdram, ctx, a);
    kalvo::close_frame(ctx, frame);
}

}  // namespace game
