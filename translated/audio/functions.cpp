// Function table of the game's audio area, one row per function, by console address.
#include "audio/audio.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x00273F50, snd_set_ambient_sound, 0),
    GAME_ROW(0x00273F98, snd_music_play, 0),
};
}  // namespace

std::span<const FunctionRow> audio_functions() { return g_rows; }

}  // namespace game
