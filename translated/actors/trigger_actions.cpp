// The common trigger actions. The game's action table names them by console
// address, so each lives at its own fixed address. The own-level form gets the
// target actor, its behaviour record and the trigger; the other-level form the
// trigger alone. Most act once: they clear the trigger's slot bit afterwards so
// that entering the level again does not replay them, and they do nothing at all
// while the level flow fires a running sequence's triggers.
#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace trig = world::trig;

constexpr uint32_t k_sequence_firing = 0x800AC990;  // event_catch_up
constexpr uint32_t k_end_fade = 0x800B2FD0;
constexpr uint32_t k_end_results = 0x800B2FD4;
constexpr uint32_t k_scripted_voice = 24000;  // and 24001

bool sequence_firing(uint8_t* rdram) { return read_u32(rdram, k_sequence_firing) != 0; }
void clear_slot(uint8_t* rdram, kalvo_context* ctx, uint32_t t) {
    call(world_bit_set_by_slot, rdram, ctx, {world::record, t, 0});
}
uint32_t parameter(uint8_t* rdram, uint32_t t) { return read_u16(rdram, t + trig::parameter); }
uint32_t signed_parameter(uint8_t* rdram, uint32_t t) {
    return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, t + trig::parameter)));
}

// The music and listener actions of both forms: `routine` (parameter, 0).
void act_on_parameter(uint8_t* rdram, kalvo_context* ctx, kalvo_func routine, uint32_t t) {
    if (sequence_firing(rdram)) return;
    call(routine, rdram, ctx, {parameter(rdram, t), 0});
    clear_slot(rdram, ctx, t);
}
}  // namespace

// trig_act_clear_actor_flag 0x0021B854  a0=actor a1=behaviour a2=trigger: out of drawing
void trig_act_clear_actor_flag(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4);
    write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~actor::active);
}

// trig_act_sequence 0x0021B86C  a0=actor a1=behaviour a2=trigger
// The level sequence of the trigger's level and actor; a voice cue that plays
// instead leaves the trigger ready and its slot bit set.
void trig_act_sequence(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), t = U32(ctx->r6);
    if (sequence_firing(rdram)) return;
    uint32_t v = read_u16(rdram, t + trig::value);
    if (v == 197) call(actor_disable_class_1_12, rdram, ctx, {});
    if (call(cue_voice_trigger_144, rdram, ctx, {v, 1}) != 0) {
        kalvo::write_u8(rdram, t + trig::flags, kalvo::read_u8(rdram, t + trig::flags) & ~trig::flag_fired);
        return;
    }
    call(levelflow_queue_by_id, rdram, ctx, {a, t});
    clear_slot(rdram, ctx, t);
}

// trig_act_sequence_remote 0x0021B900  a0=trigger
void trig_act_sequence_remote(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    if (sequence_firing(rdram)) return;
    call(levelflow_queue_by_id, rdram, ctx, {0, t});
    clear_slot(rdram, ctx, t);
}

// trig_act_music 0x0021B94C  a0=actor a1=behaviour a2=trigger
void trig_act_music(uint8_t* rdram, kalvo_context* ctx) { act_on_parameter(rdram, ctx, snd_music_play, U32(ctx->r6)); }

// trig_act_sound 0x0021B998  a0=actor a1=behaviour a2=trigger
// At the actor; flat inside a running sequence's window.
void trig_act_sound(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), t = U32(ctx->r6);
    if (sequence_firing(rdram)) return;
    uint32_t id = signed_parameter(rdram, t);
    if (call(levelflow_in_window, rdram, ctx, {}) != 0) {
        call(snd_play_flat, rdram, ctx, {id, a});
    } else {
        call_stacked(snd_play, rdram, ctx,
                     {id, read_u32(rdram, a + actor::position), read_u32(rdram, a + actor::position + 4),
                      read_u32(rdram, a + actor::position + 8), 0, a});
    }
    clear_slot(rdram, ctx, t);
}

// trig_act_music_remote 0x0021BA28  a0=trigger
void trig_act_music_remote(uint8_t* rdram, kalvo_context* ctx) {
    act_on_parameter(rdram, ctx, snd_music_play, U32(ctx->r4));
}

// trig_act_sound_remote 0x0021BA74  a0=trigger
void trig_act_sound_remote(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    if (sequence_firing(rdram)) return;
    call(snd_play_flat, rdram, ctx, {signed_parameter(rdram, t), 0});
    clear_slot(rdram, ctx, t);
}

// trig_act_listeners 0x0021BAC0  a0=actor a1=behaviour a2=trigger
void trig_act_listeners(uint8_t* rdram, kalvo_context* ctx) {
    act_on_parameter(rdram, ctx, snd_set_ambient_sound, U32(ctx->r6));
}

// trig_act_listeners_remote 0x0021BB0C  a0=trigger
void trig_act_listeners_remote(uint8_t* rdram, kalvo_context* ctx) {
    act_on_parameter(rdram, ctx, snd_set_ambient_sound, U32(ctx->r4));
}

// trig_act_voice 0x0021BB58  a0=actor a1=behaviour a2=trigger
// 24000 and 24001 are scripted lines; other values are voice sets the actor speaks.
void trig_act_voice(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), t = U32(ctx->r6);
    if (sequence_firing(rdram)) return;
    uint32_t p = parameter(rdram, t);
    if ((p & ~1u) == k_scripted_voice)
        call(cue_voice_scripted, rdram, ctx, {p});
    else
        call(cue_voice_group, rdram, ctx, {a, p});
    clear_slot(rdram, ctx, t);
}

// trig_act_voice_remote 0x0021BBCC  a0=trigger: a group line without a speaker
void trig_act_voice_remote(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    if (sequence_firing(rdram)) return;
    call(cue_voice_group, rdram, ctx, {0, parameter(rdram, t)});
    clear_slot(rdram, ctx, t);
}

// trig_act_end_fade 0x0021BC18  a0=actor a1=behaviour a2=trigger: the sequence's
// end returns the player to the level's start (0 takes the request back)
void trig_act_end_fade(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, k_end_fade, read_u16(rdram, U32(ctx->r6) + trig::value));
}

// trig_act_nop_1 0x0021BC2C
void trig_act_nop_1(uint8_t*, kalvo_context*) {}

// trig_act_end_results 0x0021BC34: the sequence's end shows the level results
void trig_act_end_results(uint8_t* rdram, kalvo_context*) { write_u32(rdram, k_end_results, 1); }

// trig_act_nop_2 0x0021BC48
void trig_act_nop_2(uint8_t*, kalvo_context*) {}

}  // namespace game
