// Hits: a blow, shot or explosion that reached an actor as an event becomes
// damage handed to the receiver's own message handler, a camera shake for a
// player hit hard, a turn toward the attacker and a push.
#include <bit>
#include <climits>
#include <cmath>

#include "actors/actors.h"
#include "actors/ai.h"
#include "actors/character_record.h"
#include "actors/drawing.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"

namespace game {

namespace {
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using kalvo::arg_u32;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

// Game data: the reach, damage and push scales, the vertical push factors of
// class 12, the angle added to the attacker's heading, the push of a source that
// is not an actor, the weak-spot factors of type 2004, the hit marker's value,
// the two shakes' timings and the turn fraction.
constexpr uint32_t k_reach_scale = 0x800A97A8, k_damage_scale = 0x800A97AC, k_push_scale = 0x800A97E0;
constexpr uint32_t k_class12_up = 0x800A97E4, k_push_angle = 0x800A97E8, k_source_push = 0x800A97EC;
constexpr uint32_t k_source_up = 0x800A97F0, k_class12_source_up = 0x800A97F4;
constexpr uint32_t k_weak_spot = 0x800A97F8, k_weak_spot_armoured = 0x800A97FC, k_marker_value = 0x800A9800;
constexpr uint32_t k_hard_shake[2] = {0x800A9804, 0x800A9808}, k_light_shake[2] = {0x800A980C, 0x800A9810};
constexpr uint32_t k_turn_fraction = 0x800A9814;
constexpr uint32_t k_level_number = 0x800C42FC;

// Actor fields only the hits read or write.
constexpr uint32_t k_owner_character = 0x1CC, k_target_word = 0x1E0, k_last_attacker = 0x270;
constexpr uint32_t k_hit_marker = 0x274, k_hit_value = 0x278, k_armoured = 0x2E8;
// World objects: their u16 kind, owner actor and bound actor.
constexpr uint32_t k_object_kind = 0x02, k_object_owner = 0xF8, k_object_bound = 0x108;
// Characters: the factor that doubles their projectiles' damage.
constexpr uint32_t k_char_double = 0xAD4;
constexpr uint32_t k_part_factor = 0x64;  // of the 108-byte hit-part record

constexpr uint8_t k_kind_actor = 1, k_kind_object = 2;
constexpr uint32_t k_row_hard_shake = 0x4000, k_row_light_shake = 0x2000, k_row_lift = 0x2000;
constexpr uint32_t k_hit_attacker = 0x800000;
constexpr uint32_t k_splash = 0x200000;
constexpr int32_t k_stay_level = 500;

bool one_of(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (v == s) return true;
    return false;
}

// The damage as the message's signed word, truncated toward zero. The console's
// conversion turns a value past the signed range into the most negative one,
// which would heal; here it is the largest instead.
int32_t damage_word(float damage) {
    if (damage >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(damage);
}

float result_f0(uint8_t* rdram, kalvo_context* ctx, kalvo_func f, std::initializer_list<uint32_t> args) {
    call(f, rdram, ctx, args);
    return ctx->f0.fl;
}
}  // namespace

// actor_apply_hit 0x002631B4  a0=receiver a1=second party a2=event (unused) a3=w0
// sp+0x10..0x1C=w1..w4 sp+0x20=X (check the reach) sp+0x24=Y (turn toward the
// attacker) sp+0x28=F (damage kind bits)
void actor_apply_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4), o = U32(ctx->r5);
    const Vec3 impact{std::bit_cast<float>(U32(ctx->r7)), std::bit_cast<float>(arg_u32(rdram, ctx, 4)),
                      std::bit_cast<float>(arg_u32(rdram, ctx, 5))};
    const uint32_t w3 = arg_u32(rdram, ctx, 6), w4 = arg_u32(rdram, ctx, 7);
    const uint32_t check_reach = arg_u32(rdram, ctx, 8), turn = arg_u32(rdram, ctx, 9), kind = arg_u32(rdram, ctx, 10);
    const uint32_t b = r + ac::behaviour;

    float reach = static_cast<float>(static_cast<int16_t>(w3 >> 16)) * read_f32(rdram, k_reach_scale);
    float damage = static_cast<float>(static_cast<int16_t>(w3 & 0xFFFF)) * read_f32(rdram, k_damage_scale);
    int8_t push[4] = {static_cast<int8_t>(w4 >> 24), static_cast<int8_t>(w4 >> 16), static_cast<int8_t>(w4 >> 8),
                      static_cast<int8_t>(w4)};
    const uint32_t r_flags = read_u32(rdram, r + ac::flags);
    const uint32_t c = (r_flags & ac::of_character) != 0 ? read_u32(rdram, r + k_owner_character) : 0;
    const uint16_t r_type = read_u16(rdram, r + ac::type_code);
    const int32_t r_class = ai::class_id(rdram, r);
    const uint8_t o_kind = o == 0 ? 0 : read_u8(rdram, o + ac::type);

    if (r == o && c == 0) return;
    if (r_type == 1004 && o_kind == k_kind_object && one_of(read_u16(rdram, o + k_object_kind), {2099, 2121})) return;
    if (c == 0 && (r_flags & ac::collision_move) == 0) return;

    uint32_t attacker = 0, shooter = 0;
    if (o_kind == k_kind_actor) {
        attacker = o;
        if (r_class == ai::class_id(rdram, o) || !one_of(r_class, {1, 4, 7, 11, 12})) return;
        reach *= result_f0(rdram, ctx, actor_scale_magnitude, {o});
        if ((read_u32(rdram, o + ac::behaviour + bh::row_flags) & k_row_lift) != 0) {
            push[0] = 5;
            push[1] = 0;
            push[2] = 35;
            push[3] = 0;
        }
    } else if (o_kind == k_kind_object) {
        shooter = read_u32(rdram, o + k_object_bound);
        const uint32_t owner = read_u32(rdram, o + k_object_owner);
        if (shooter == r && owner != 0 && (read_u32(rdram, owner) & 0x40) != 0) return;
    }

    // The push: along the attacker's heading, or away from the impact in plan.
    Vec3 d{};
    const float strength = static_cast<float>(push[0]) * read_f32(rdram, k_push_scale);
    if (attacker != 0) {
        d = {static_cast<float>(push[1]) * strength, static_cast<float>(push[2]) * strength,
             static_cast<float>(push[3]) * strength};
        if (r_class == 12) d.y *= read_f32(rdram, k_class12_up);
        const uint32_t sp = kalvo::open_frame(ctx, 0x60), m = sp + 0x10, p = sp + 0x50;
        const float angle = read_f32(rdram, attacker + ac::heading) + read_f32(rdram, k_push_angle);
        call(mtx_rotate_y, rdram, ctx, {m, fbits(angle)});
        collision::write_vec(rdram, p, d);
        call(mtx_mul_points, rdram, ctx, {m, p, p, 1});
        d = read_vec(rdram, p);
        kalvo::close_frame(ctx, 0x60);
    } else {
        const Vec3 at = read_vec(rdram, r + ac::position);
        Vec3 v{at.x - impact.x, 0.0f, at.z - impact.z};
        const float len = std::sqrt(v.x * v.x + v.z * v.z);
        if (len > 0.0f) {  // straight above or below: no sideways push
            v.x /= len;
            v.z /= len;
        }
        v.y = read_f32(rdram, k_source_up);
        const float k = strength * read_f32(rdram, k_source_push);
        d = {v.x * k, v.y * k, v.z * k};
        if (r_class == 12) d.y *= read_f32(rdram, k_class12_source_up);
    }

    // The source the reach check may waive: a class-11 one, or one whose target word names the receiver.
    const uint32_t source = shooter != 0 ? shooter : attacker;
    bool class11 = false;
    uint32_t target = 0;
    if (source != 0) {
        if (ai::class_id(rdram, source) == 11) class11 = true;
        else target = read_u32(rdram, source + k_target_word);
    }
    const bool waived = read_s32(rdram, k_level_number) == k_stay_level && c == 0 && !class11 && source != 0 &&
                        target == r;
    if (check_reach != 0 && !waived) {
        const float bottom = read_f32(rdram, r + ac::position + 4) + read_f32(rdram, r + ac::lift);
        const float top = bottom + result_f0(rdram, ctx, actor_height, {r});
        const float y = impact.y < bottom ? bottom : (impact.y > top ? top : impact.y);
        const Vec3 at = read_vec(rdram, r + ac::position);
        const float dx = impact.x - at.x, dy = impact.y - y, dz = impact.z - at.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float radius = result_f0(rdram, ctx, actor_radius, {r});
        if (distance > reach + radius) return;
        if (read_s32(rdram, collision::default_query + collision::query::node) == -1 && c != 0 &&
            (kind & k_splash) != 0) {
            // A splash right at the receiver divides by one unit, not by zero.
            const float divisor = distance == 0.0f ? 1.0f : distance;
            damage = damage * (reach + radius - distance) / divisor;
        }
    }
    write_u32(rdram, r + k_last_attacker, source);

    // The part hit: the one the collision found for an object, else the node nearest the impact.
    // Stack words of the calls below, then the local part record and the message.
    constexpr uint32_t locals = 0x20 + 0x70 + 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, locals);
    const uint32_t local_part = sp + 0x20, message = local_part + 0x70;
    uint32_t part = 0;
    const uint32_t q = collision::default_query;
    if (o_kind == k_kind_object && read_u32(rdram, q + collision::query::hit) == r &&
        read_s32(rdram, q + collision::query::node) != -1) {
        part = q + collision::query::node_box;
    } else if (call_stacked(actor_nearest_node, rdram, ctx,
                            {r, fbits(impact.x), fbits(impact.y), fbits(impact.z), local_part}) != 0) {
        part = local_part;
    }
    if (part != 0) {
        const float factor = read_f32(rdram, part + k_part_factor);
        if (r_type == 2004) {
            const float weak = read_f32(rdram, read_u32(rdram, r + k_armoured) == 0 ? k_weak_spot : k_weak_spot_armoured);
            if (factor != weak) damage = 0.0f;
        } else {
            damage *= factor;
        }
    }

    if (damage > 0.0f) {
        write_u32(rdram, r + k_hit_marker, 1);
        write_u32(rdram, r + k_hit_value, read_u32(rdram, k_marker_value));
        if (shooter != 0 && (read_u32(rdram, shooter + ac::flags) & ac::of_character) != 0) {
            const uint32_t owner = read_u32(rdram, shooter + k_owner_character);
            if (owner != 0 && read_f32(rdram, owner + k_char_double) != 0.0f) damage *= 2.0f;
        }
        call_stacked(actor_msg_init, rdram, ctx,
                     {message, o, static_cast<uint32_t>(damage_word(damage)), fbits(reach), kind, part});
        call(actor_deliver_message, rdram, ctx, {r, b, message});
        if (attacker != 0) {
            const uint32_t ab = attacker + ac::behaviour;
            write_u32(rdram, ab + bh::flags, read_u32(rdram, ab + bh::flags) | k_hit_attacker);
            const uint32_t row = read_u32(rdram, ab + bh::row_flags);
            const uint32_t view = c != 0 ? read_u32(rdram, c + character::view) : 0;
            const uint32_t* timing = (row & k_row_hard_shake) != 0   ? k_hard_shake
                                     : (row & k_row_light_shake) != 0 ? k_light_shake
                                                                      : nullptr;
            if (view != 0 && timing != nullptr) {
                // The strength shakes the vertical axis, the first timing both
                // plan axes; the second is the shake's radius, on channel 0.
                const float level = timing == k_hard_shake ? 100.0f : 50.0f;
                const uint32_t t0 = read_u32(rdram, timing[0]);
                call_stacked(cam_shake_view, rdram, ctx,
                             {view, t0, fbits(level), t0, read_u32(rdram, timing[1]), 0, fbits(impact.x),
                              fbits(impact.y), fbits(impact.z)});
            }
            if (turn != 0) {
                const Vec3 a = read_vec(rdram, attacker + ac::position);
                const float delta = result_f0(rdram, ctx, actor_yaw_delta_to_point, {r, fbits(a.x), fbits(a.y), fbits(a.z)});
                write_f32(rdram, r + ac::heading,
                          read_f32(rdram, r + ac::heading) + delta * read_f32(rdram, k_turn_fraction));
            }
        }
    }
    kalvo::close_frame(ctx, locals);

    const bool fixed = one_of(r_type, {7300, 2000, 1018, 1004, 1009, 2003, 1024, 2004, 1201, 2005}) || r_class == 2 ||
                       (r_type == 1206 && !(attacker != 0 && read_u16(rdram, attacker + ac::type_code) == 1017));
    if (fixed) return;
    const Vec3 v = read_vec(rdram, r + ac::velocity);
    collision::write_vec(rdram, r + ac::velocity, {v.x + d.x, v.y + d.y, v.z + d.z});
}

}  // namespace game
