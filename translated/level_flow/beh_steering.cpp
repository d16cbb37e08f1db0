// The steering that the walkers and the gunner share: contact with the level's
// ordered marker actors (class 13), the return to a remembered point, a flying
// actor's lean, bank and climb, and the turn toward the target.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/ai.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/behaviours.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace bh = behaviour;
using namespace beh;

constexpr int32_t class_marker = 13;
// An ordered marker's class record: its order and the two radii.
constexpr uint32_t marker_order_at = 0xC, outer_radius = 0x18, inner_radius = 0x1C;
constexpr uint32_t objective_words = 0xF8, objective_count = 32;  // world record
constexpr uint32_t replan = 0x40000000;
constexpr uint32_t remembered_reach = 4200;  // squared plan distance
constexpr int32_t state_reached = 45, state_29 = 29;
constexpr uint16_t type_halts_at_marker = 1003, type_no_marker = 2003, type_slow_turn = 1018;

const FlightData k_walker_flight{0x800AA0B8, 0x800AA0C0, 0x800AA0BC, 0x800AA0C4, 0x800AA0CC,
                                 0x800AA0C8, 0x800AA0D0, 0x800AA0D8, 0x800AA0D4, 1.0f};

// A float's square truncated to an unsigned word; a value no word holds gives
// the conversion's defined result.
uint32_t truncated(float v) { return static_cast<uint32_t>(TRUNC_L_S(v)); }

int32_t class_id_of(uint8_t* rdram, uint32_t actor) {
    const uint32_t c = read_u32(rdram, actor + actor::class_record);
    return c != 0 ? read_s32(rdram, c) : -1;
}
}  // namespace

// beh_marker_contact 0x0028528C  a0=actor a1=behaviour a2=marker actor a3=steer record
// Inside the marker's inner radius: the first marker (order 0) is reached; a later
// one becomes the current marker, the next one the highest order below it, and the
// route is planned afresh. Inside the outer radius of the first: its voice line
// once, and a walker of type 1003 halts.
void beh_marker_contact(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), m = arg(ctx, 2), steer = arg(ctx, 3);
    const uint32_t mc = read_u32(rdram, m + actor::class_record);
    const int32_t order = read_s16(rdram, mc + marker_order_at);
    const float dx = read_f32(rdram, steer + steer_offset), dz = read_f32(rdram, steer + steer_offset + 8);
    const float d2 = static_cast<float>(truncated(dx * dx + dz * dz));
    const float inner = read_f32(rdram, mc + inner_radius), outer = read_f32(rdram, mc + outer_radius);
    if (d2 <= inner * inner) {
        if (order == 0) return set_state(rdram, ctx, a, b, state_reached);
        if (read_s32(rdram, b + marker_order) < order) return;
        write_u32(rdram, b + bh::flags, read_u32(rdram, b + bh::flags) | replan);
        write_u32(rdram, b + marker_order, static_cast<uint32_t>(order));
        int32_t next = 0;
        for (uint32_t i = 0; i < objective_count; ++i) {
            const uint32_t o = read_u32(rdram, world::record + objective_words + 4 * i);
            if (o == 0 || class_id_of(rdram, o) != class_marker) continue;
            const int32_t n = read_s16(rdram, read_u32(rdram, o + actor::class_record) + marker_order_at);
            if (n < order && n > next) next = n;
        }
        write_u32(rdram, b + next_marker, static_cast<uint32_t>(next));
        ai::free_route(rdram, ctx, b);
        return;
    }
    if (d2 <= outer * outer && order == 0) {
        if (read_u16(rdram, b + marker_voice) == 0) {
            write_u16(rdram, b + marker_voice, 1);
            call(cue_voice_event_140, rdram, ctx, {});
        }
        if (beh::type_code(rdram, a) == type_halts_at_marker && read_u8(rdram, b + bh::movement_mode) != 1)
            set_state(rdram, ctx, a, b, state_29);
    }
}

// beh_steer_to_target 0x002854A0  a0=actor a1=behaviour a2=steer record a3=relation record
void beh_steer_to_target(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), steer = arg(ctx, 2), relation = arg(ctx, 3);
    const uint32_t target = read_u32(rdram, steer + steer_actor);
    const uint16_t type = beh::type_code(rdram, a);
    if (target != 0 && !has_form(rdram, b, form_gunner) && type != type_no_marker &&
        class_id_of(rdram, target) == class_marker)
        call(beh_marker_contact, rdram, ctx, {a, b, target, steer});

    const uint32_t flags = read_u32(rdram, b + bh::second_flags);
    if (flags & returning) {
        const float dx = read_f32(rdram, a + actor::position) - read_f32(rdram, b + remembered);
        const float dz = read_f32(rdram, a + actor::position + 8) - read_f32(rdram, b + remembered + 8);
        if (truncated(dx * dx + dz * dz) < remembered_reach)
            write_u32(rdram, b + bh::second_flags, flags & ~returning);
    }
    if (read_u8(rdram, b + bh::movement_mode) == 1) fly(rdram, ctx, a, b, steer, relation, k_walker_flight);

    float rate = 0.2094395f;  // 12 degrees per frame-time unit
    if (has_form(rdram, b, form_11) || has_form(rdram, b, form_gunner)) rate = 0.04f;
    else if (type == type_slow_turn) rate = 0.08f;
    call(actor_turn_toward, rdram, ctx,
         {a, b, std::bit_cast<uint32_t>(rate), read_u32(rdram, steer + steer_yaw)});
}

}  // namespace game
