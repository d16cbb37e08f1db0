// Small services many actor kinds share: the five-word message and its delivery
// to the behaviour's handler, a behaviour's class defaults, a burst of effects
// once per flag bit, the tier of a type code, the behaviour's attached sound, and
// an object spawned from a record toward a point.
#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using collision::fbits;
using kalvo::arg_u32;
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

// Record kinds (byte +0 of a placed record) and the sound owner each stands for.
constexpr uint8_t k_kind_scenery = 0, k_kind_actor = 1, k_kind_object = 2, k_kind_prop = 3;
constexpr uint32_t k_scenery_owner = 0x80;  // the scenery record's owner word

// The sound owner of a record: the word at +0x80 for scenery, the record itself
// for actors and objects, and `none` for the other kinds.
uint32_t sound_owner(uint8_t* rdram, uint32_t r, uint32_t none) {
    switch (read_u8(rdram, r + ac::type)) {
    case k_kind_scenery: return read_u32(rdram, r + k_scenery_owner);
    case k_kind_actor:
    case k_kind_object: return r;
    default: return none;
    }
}

// The drops' effect table {u32 mask, u32 effect id}, ended by a mask of 0, and
// the range of their random parameter.
constexpr uint32_t k_drop_effects = 0x800AE4FC;
constexpr uint32_t k_drop_low = 0x800A89F4, k_drop_high = 0x800A89F8;

// The object manager, and the w of the orientation of objects spawned from
// scenery and objects (game data).
constexpr uint32_t k_object_manager = 0x800C40FC;
constexpr uint32_t k_spawn_w = 0x800A8A50;
}  // namespace

// actor_msg_init 0x00241518  a0=message a1=second party a2=amount a3=reach (float bits)
// sp+0x10=kind flags sp+0x14=extra word
void actor_msg_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = U32(ctx->r4);
    write_u32(rdram, m + actor_message::party, U32(ctx->r5));
    write_u32(rdram, m + actor_message::amount, U32(ctx->r6));
    write_u32(rdram, m + actor_message::reach, U32(ctx->r7));
    write_u32(rdram, m + actor_message::kind, arg_u32(rdram, ctx, 4));
    write_u32(rdram, m + actor_message::extra, arg_u32(rdram, ctx, 5));
}

// beh_defaults_from_class 0x00241538  a0=behaviour record a1=class record or 0 -> v0=the health set
void beh_defaults_from_class(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r4), c = U32(ctx->r5);
    const uint16_t health = behaviour_class_defaults(rdram, b, c);
    write_u32(rdram, b + bh::group_override, 0);
    kalvo::set_result_u32(ctx, health);
}

// actor_spawn_drops_once 0x00241E88  a0=actor a1=flags word a2=bit(s) a3=effect mask
// -> v0=0 when the burst ran, else the bits already set
// Every effect of the drops' table whose mask meets a3 appears where a probe
// from the actor's position stops, each with its own random parameter.
void actor_spawn_drops_once(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), w = U32(ctx->r5), bits = U32(ctx->r6), mask = U32(ctx->r7);
    const uint32_t done = read_u32(rdram, w) & bits;
    if (done != 0) return kalvo::set_result_u32(ctx, done);
    write_u32(rdram, w, read_u32(rdram, w) | bits);
    for (uint32_t e = k_drop_effects; read_u32(rdram, e) != 0; e += 8) {
        if ((read_u32(rdram, e) & mask) == 0) continue;
        ctx->f12.fl = read_f32(rdram, k_drop_low);
        ctx->f14.fl = read_f32(rdram, k_drop_high);
        rand_float_range(rdram, ctx);
        const float r = ctx->f0.fl;
        call_stacked(fx_spawn_at_probe_hit, rdram, ctx,
                     {a, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
                      read_u32(rdram, a + ac::position + 8), read_u32(rdram, e + 4), fbits(r)});
    }
    kalvo::set_result_u32(ctx, 0);
}

// actor_deliver_message 0x00241F34  a0=actor a1=behaviour record a2=message a3=passed on
// -> v0=what the handler answers; without a handler the message is dropped
void actor_deliver_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handler = read_u32(rdram, U32(ctx->r5) + bh::message_hook);
    if (handler != 0) kalvo::get_function(handler)(rdram, ctx);
}

// actor_tier_of 0x00241FFC  a0=record -> v0=the tier of its type code
// Types 1 to 12 pair up into tiers 0 to 5, 17 and 18 are tier 8, 19 and 20
// tier 9, 100 to 149 tier 5; every other type is tier 0.
void actor_tier_of(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t t = static_cast<int32_t>(call(actor_type_code, rdram, ctx, {U32(ctx->r4)}));
    int32_t tier = 0;
    if (t >= 1 && t <= 12) tier = (t - 1) / 2;
    else if (t == 17 || t == 18) tier = 8;
    else if (t == 19 || t == 20) tier = 9;
    else if (t >= 100 && t <= 149) tier = 5;
    kalvo::set_result_s32(ctx, tier);
}

// actor_attach_sound 0x00242088  a0=record a1=behaviour record a2=sound id
// The sound that already plays goes on; another one is stopped first. The new
// one starts at the record's position and follows it.
void actor_attach_sound(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4), b = U32(ctx->r5), id = U32(ctx->r6);
    const uint32_t entry = read_u32(rdram, b + bh::attached_sound);
    if (entry != 0) {
        if (read_u32(rdram, entry + attached_sound::sound) == id) return;
        call(snd_attached_stop, rdram, ctx, {call(snd_attached_list, rdram, ctx, {}), entry});
    }
    const uint32_t owner = sound_owner(rdram, r, 0xFFFFFFFF);
    const uint32_t list = call(snd_attached_list, rdram, ctx, {});
    write_u32(rdram, b + bh::attached_sound,
              call_stacked(snd_attached_play, rdram, ctx, {list, id, r + ac::position, r + ac::position, owner}));
}

// actor_stop_attached_sound 0x00242140  a0=record a1=behaviour record
// Stops every effect sound the record's owner has on the sound player and drops
// its pending requests, then the attached entry itself.
void actor_stop_attached_sound(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t owner = sound_owner(rdram, r, 0);
    if (read_u32(rdram, b + bh::attached_sound) == 0) return;
    call(snd_stop_key, rdram, ctx, {owner});
    const uint32_t entry = read_u32(rdram, b + bh::attached_sound);
    if (entry == 0) return;
    call(snd_attached_stop, rdram, ctx, {call(snd_attached_list, rdram, ctx, {}), entry});
    write_u32(rdram, b + bh::attached_sound, 0);
}

// actor_emit_effect_forward 0x002421C4  a0=record a1=object kind a2, a3, sp+0x10=target
// point (float bits)
// The object starts where a probe from the record toward the point stops: from
// an actor with its velocity, aim and target, from a prop with its velocity and
// the floor's tilt, from any other record at rest and upright.
void actor_emit_effect_forward(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = U32(ctx->r4), kind = U32(ctx->r5);
    const uint32_t px = U32(ctx->r6), py = U32(ctx->r7), pz = arg_u32(rdram, ctx, 4);
    constexpr uint32_t frame = 0x18 + 16 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame), spot = sp + 0x18, region = spot + 12, q = spot + 16;
    call_stacked(actor_move_with_query, rdram, ctx, {r, px, py, pz, spot, region, 0, 1});

    uint32_t velocity[3] = {0, 0, 0}, aimed = 0;
    const uint8_t record_kind = read_u8(rdram, r + ac::type);
    if (record_kind == k_kind_actor || record_kind == k_kind_prop) {
        for (uint32_t i = 0; i < 3; ++i) velocity[i] = read_u32(rdram, r + ac::velocity + 4 * i);
    }
    if (record_kind == k_kind_actor) {
        call(actor_aim_dir, rdram, ctx, {q, r});
        aimed = read_u32(rdram, r + ac::behaviour + bh::target);
    } else if (record_kind == k_kind_prop) {
        call(actor_tilt_to_floor_call, rdram, ctx, {q, r});
    } else {
        // Kinds 4 and up are treated as scenery and objects: at rest and upright.
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, q + i, 0);
        write_u32(rdram, q + 12, read_u32(rdram, k_spawn_w));
    }
    call_stacked(obj_spawn_from_params, rdram, ctx,
                 {k_object_manager, r, r, 0, aimed, kind, velocity[0], velocity[1], velocity[2],
                  read_u32(rdram, q), read_u32(rdram, q + 4), read_u32(rdram, q + 8), read_u32(rdram, q + 12),
                  read_u32(rdram, spot), read_u32(rdram, spot + 4), read_u32(rdram, spot + 8), read_u32(rdram, region),
                  0xFFFFFFFF, 1, 0});
    kalvo::close_frame(ctx, frame);
}

}  // namespace game
