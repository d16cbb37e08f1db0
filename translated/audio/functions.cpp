// Function table of the game's audio area, one row per function, by console address.
#include "audio/audio.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x00273AA0, snd_init, 0),
    GAME_ROW(0x00273AC4, snd_play, 0),
    GAME_ROW(0x00273BFC, snd_play_flat, 0),
    GAME_ROW(0x00273E34, snd_play_stream, 0),
    GAME_ROW(0x00273E6C, snd_stream_stop, 0),
    GAME_ROW(0x00273EE0, snd_stop_key, 0),
    GAME_ROW(0x00273F08, snd_stop_all, 0),
    GAME_ROW(0x00273F50, snd_set_ambient_sound, 0),
    GAME_ROW(0x00273F98, snd_music_play, 0),
    GAME_ROW(0x00274020, snd_music_stop, 0),
    GAME_ROW(0x00274068, snd_music_unmute, 0),
    GAME_ROW(0x0027408C, snd_listener_update_off, 0),
    GAME_ROW(0x002740B0, snd_listener_update_on, 0),
    GAME_ROW(0x00274204, snd_attached_play, 0),
    GAME_ROW(0x002742DC, snd_attached_stop, 0),
    GAME_ROW(0x002743C4, snd_attached_restart_all, 0),
    GAME_ROW(0x00274524, snd_attached_list, 0),
};
}  // namespace

std::span<const FunctionRow> audio_functions() { return g_rows; }

}  // namespace game
