// The translated game's sound: its set-up and audio manager thread, the sound player, sound effects,
// music and the sounds attached to objects. Every routine takes its arguments in the
// context's registers and the console stack, as the game calls it. The audio manager's
// records and routines are declared in manager.h, the console audio library beneath
// them in library/library.h.
#pragma once

#include <cstdint>

#include "audio/player/player.h"
#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void snd_channel_reset_marks(uint8_t* rdram, kalvo_context* ctx);  // 0x002740FC
KALVO_FUNC void snd_attached_list_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00274180
KALVO_FUNC void snd_attached_stop_all(uint8_t* rdram, kalvo_context* ctx);  // 0x002744A4
KALVO_FUNC void snd_stream_stop(uint8_t* rdram, kalvo_context* ctx);  // 0x00273E6C
KALVO_FUNC void snd_stop_all(uint8_t* rdram, kalvo_context* ctx);  // 0x00273F08
KALVO_FUNC void snd_set_ambient_sound(uint8_t* rdram, kalvo_context* ctx);  // 0x00273F50
KALVO_FUNC void snd_music_play(uint8_t* rdram, kalvo_context* ctx);  // 0x00273F98
KALVO_FUNC void snd_music_stop(uint8_t* rdram, kalvo_context* ctx);  // 0x00274020
KALVO_FUNC void snd_music_unmute(uint8_t* rdram, kalvo_context* ctx);  // 0x00274068
KALVO_FUNC void snd_listener_update_off(uint8_t* rdram, kalvo_context* ctx);  // 0x0027408C
KALVO_FUNC void snd_listener_update_on(uint8_t* rdram, kalvo_context* ctx);  // 0x002740B0
KALVO_FUNC void snd_attached_restart_all(uint8_t* rdram, kalvo_context* ctx);  // 0x002743C4
KALVO_FUNC void snd_attached_list(uint8_t* rdram, kalvo_context* ctx);  // 0x00274524
KALVO_FUNC void snd_player_reset(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void snd_release_id(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void snd_play(uint8_t* rdram, kalvo_context* ctx);  // 0x00273AC4
KALVO_FUNC void snd_play_ex(uint8_t* rdram, kalvo_context* ctx);  // 0x00273B58
KALVO_FUNC void snd_play_flat(uint8_t* rdram, kalvo_context* ctx);  // 0x00273BFC
KALVO_FUNC void snd_play_stream(uint8_t* rdram, kalvo_context* ctx);  // 0x00273E34
KALVO_FUNC void snd_stop_key(uint8_t* rdram, kalvo_context* ctx);  // 0x00273EE0
KALVO_FUNC void snd_attached_play(uint8_t* rdram, kalvo_context* ctx);  // 0x00274204
KALVO_FUNC void snd_attached_stop(uint8_t* rdram, kalvo_context* ctx);  // 0x002742DC

}  // namespace game
