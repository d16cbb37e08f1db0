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

// ---- interface.cpp: the entry points the rest of the game makes and stops sounds with -------
KALVO_FUNC void snd_play(uint8_t* rdram, kalvo_context* ctx);                 // 0x00273AC4
KALVO_FUNC void snd_play_ex(uint8_t* rdram, kalvo_context* ctx);              // 0x00273B58
KALVO_FUNC void snd_play_flat(uint8_t* rdram, kalvo_context* ctx);            // 0x00273BFC
KALVO_FUNC void snd_play_voice(uint8_t* rdram, kalvo_context* ctx);           // 0x00273CE8
KALVO_FUNC void snd_play_voice_flat(uint8_t* rdram, kalvo_context* ctx);      // 0x00273D54
KALVO_FUNC void snd_channel_count(uint8_t* rdram, kalvo_context* ctx);        // 0x00273E0C
KALVO_FUNC void snd_play_stream(uint8_t* rdram, kalvo_context* ctx);          // 0x00273E34
KALVO_FUNC void snd_stream_stop(uint8_t* rdram, kalvo_context* ctx);          // 0x00273E6C
KALVO_FUNC void snd_stop_handle(uint8_t* rdram, kalvo_context* ctx);          // 0x00273E90
KALVO_FUNC void snd_stop_id(uint8_t* rdram, kalvo_context* ctx);              // 0x00273EB8
KALVO_FUNC void snd_stop_key(uint8_t* rdram, kalvo_context* ctx);             // 0x00273EE0
KALVO_FUNC void snd_stop_all(uint8_t* rdram, kalvo_context* ctx);             // 0x00273F08
KALVO_FUNC void snd_set_ambient_sound(uint8_t* rdram, kalvo_context* ctx);    // 0x00273F50
KALVO_FUNC void snd_set_flat_mode(uint8_t* rdram, kalvo_context* ctx);        // 0x00273F60
KALVO_FUNC void snd_music_current(uint8_t* rdram, kalvo_context* ctx);        // 0x00273F88
KALVO_FUNC void snd_music_play(uint8_t* rdram, kalvo_context* ctx);           // 0x00273F98
KALVO_FUNC void snd_music_fade_out(uint8_t* rdram, kalvo_context* ctx);       // 0x00273FFC
KALVO_FUNC void snd_music_stop(uint8_t* rdram, kalvo_context* ctx);           // 0x00274020
KALVO_FUNC void snd_music_mute(uint8_t* rdram, kalvo_context* ctx);           // 0x00274044
KALVO_FUNC void snd_music_unmute(uint8_t* rdram, kalvo_context* ctx);         // 0x00274068
KALVO_FUNC void snd_listener_update_off(uint8_t* rdram, kalvo_context* ctx);  // 0x0027408C
KALVO_FUNC void snd_listener_update_on(uint8_t* rdram, kalvo_context* ctx);   // 0x002740B0
KALVO_FUNC void snd_set_listener_view(uint8_t* rdram, kalvo_context* ctx);    // 0x002740D4
KALVO_FUNC void snd_channel_reset_marks(uint8_t* rdram, kalvo_context* ctx);  // 0x002740FC
KALVO_FUNC void func_00274178(uint8_t* rdram, kalvo_context* ctx);            // 0x00274178
KALVO_FUNC void func_00274534(uint8_t* rdram, kalvo_context* ctx);            // 0x00274534
KALVO_FUNC void func_0027540C(uint8_t* rdram, kalvo_context* ctx);            // 0x0027540C

// ---- attached.cpp: the sounds that belong to something in the level ---------------------
KALVO_FUNC void snd_attached_list_init(uint8_t* rdram, kalvo_context* ctx);    // 0x00274180
KALVO_FUNC void snd_attached_play(uint8_t* rdram, kalvo_context* ctx);         // 0x00274204
KALVO_FUNC void snd_attached_stop(uint8_t* rdram, kalvo_context* ctx);         // 0x002742DC
KALVO_FUNC void snd_attached_pause_all(uint8_t* rdram, kalvo_context* ctx);    // 0x00274368
KALVO_FUNC void snd_attached_restart_all(uint8_t* rdram, kalvo_context* ctx);  // 0x002743C4
KALVO_FUNC void snd_attached_refresh(uint8_t* rdram, kalvo_context* ctx);      // 0x00274440
KALVO_FUNC void snd_attached_stop_all(uint8_t* rdram, kalvo_context* ctx);     // 0x002744A4
KALVO_FUNC void snd_attached_list(uint8_t* rdram, kalvo_context* ctx);         // 0x00274524

}  // namespace game
