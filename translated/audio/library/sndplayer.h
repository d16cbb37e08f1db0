// The library's sound player: single sounds with an attack, decay and release
// envelope, one synthesizer voice each. The game's sound code selects a sound
// state and posts changes to it; the player's client handler turns them into
// voice updates inside the audio frame. The routines keep the library's own
// names: none of them has a console address except the handler, which the
// player's client record names (port-chosen 0x002C2080).
#pragma once

#include <cstdint>

#include "audio/library/sequences.h"  // ALSound and ALEnvelope, shared with the sequence players
#include "kalvo/runtime.h"

namespace game {

KALVO_FUNC void alSndpNew(uint8_t* rdram, kalvo_context* ctx);          // a0 player a1 ALSndpConfig
KALVO_FUNC void alSndpAllocate(uint8_t* rdram, kalvo_context* ctx);     // a0 player a1 ALSound -> v0 index or -1
KALVO_FUNC void alSndpDeallocate(uint8_t* rdram, kalvo_context* ctx);   // a0 player a1 index
KALVO_FUNC void alSndpSetSound(uint8_t* rdram, kalvo_context* ctx);     // a0 player a1 index
KALVO_FUNC void alSndpGetState(uint8_t* rdram, kalvo_context* ctx);     // a0 player -> v0 the target's state
KALVO_FUNC void alSndpSetPriority(uint8_t* rdram, kalvo_context* ctx);  // a0 player a1 index a2 priority
KALVO_FUNC void alSndpPlay(uint8_t* rdram, kalvo_context* ctx);         // a0 player
KALVO_FUNC void alSndpStop(uint8_t* rdram, kalvo_context* ctx);         // a0 player
KALVO_FUNC void alSndpSetVol(uint8_t* rdram, kalvo_context* ctx);       // a0 player a1 volume
KALVO_FUNC void alSndpSetPan(uint8_t* rdram, kalvo_context* ctx);       // a0 player a1 pan
KALVO_FUNC void alSndpSetPitch(uint8_t* rdram, kalvo_context* ctx);     // a0 player a1 pitch (f32 bits)
KALVO_FUNC void alSndpSetFXMix(uint8_t* rdram, kalvo_context* ctx);     // a0 player a1 mix
KALVO_FUNC void _sndpVoiceHandler(uint8_t* rdram, kalvo_context* ctx);  // 0x002C2080
KALVO_FUNC void _handleEvent(uint8_t* rdram, kalvo_context* ctx);       // a0 player a1 ALEvent
KALVO_FUNC void _removeEvents(uint8_t* rdram, kalvo_context* ctx);      // a0 queue a1 sound state
KALVO_FUNC void _DivS32ByF32(uint8_t* rdram, kalvo_context* ctx);       // a0 integer a1 divisor (f32 bits)

}  // namespace game

namespace game::audlib {

// ALSndPlayer: the client record first, so the player is its own client data.
namespace sndp {
inline constexpr uint32_t node = 0x00;
inline constexpr uint32_t evtq = 0x14;
inline constexpr uint32_t next_event = 0x28;
inline constexpr uint32_t drvr = 0x38;
inline constexpr uint32_t target = 0x3C;      // s32, -1 none
inline constexpr uint32_t states = 0x40;
inline constexpr uint32_t max_sounds = 0x44;  // s32
inline constexpr uint32_t frame_time = 0x48;  // s32 microseconds of the tick
inline constexpr uint32_t next_delta = 0x4C;  // s32
inline constexpr uint32_t cur_time = 0x50;    // s32
inline constexpr uint32_t size = 0x54;
inline constexpr int32_t tick_us = 16000;
inline constexpr uint32_t handler = 0x002C2080;
}  // namespace sndp

// ALSndpConfig.
namespace sndp_config {
inline constexpr uint32_t max_sounds = 0x0;
inline constexpr uint32_t max_events = 0x4;
inline constexpr uint32_t heap = 0x8;
}  // namespace sndp_config

// ALSoundState (48 bytes).
namespace sound_state {
inline constexpr uint32_t voice = 0x00;
inline constexpr uint32_t sound = 0x1C;     // 0: free
inline constexpr uint32_t priority = 0x20;  // s16
inline constexpr uint32_t pitch = 0x24;     // f32
inline constexpr uint32_t state = 0x28;     // s32, below
inline constexpr uint32_t vol = 0x2C;       // s16
inline constexpr uint32_t pan = 0x2E;       // byte
inline constexpr uint32_t fx_mix = 0x2F;    // byte
inline constexpr uint32_t size = 48;
inline constexpr int32_t stopped = 0, playing = 1, stopping = 2;
inline constexpr int16_t default_priority = 5;
}  // namespace sound_state

// The sound player's events: the ALEvent's message holds the sound state at 0x04
// and its parameter at 0x08.
namespace sndp_event {
inline constexpr uint32_t state = 0x04;
inline constexpr uint32_t param = 0x08;
inline constexpr int16_t play = 0, stop = 1, pan = 2, vol = 3, pitch = 4, tick = 5, decay = 6, end = 7, fx = 8;
}  // namespace sndp_event

namespace constants {
inline constexpr uint32_t sndp_default_pitch = 0x800AA980;  // single
inline constexpr uint32_t sndp_min_pitch = 0x800AA9AC;      // single
inline constexpr uint32_t sndp_time_limit = 0x800AA9C8;     // double: larger quotients saturate
}  // namespace constants

}  // namespace game::audlib
