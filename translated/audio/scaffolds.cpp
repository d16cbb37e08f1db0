// Audio routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "audio/audio.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_snd_set_ambient_sound_noted{false};
std::atomic<bool> g_snd_music_play_noted{false};
}  // namespace

// snd_set_ambient_sound 0x00273F50  a0=ambient sound byte of the region
void snd_set_ambient_sound(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_set_ambient_sound_noted, "snd_set_ambient_sound", 0x00273F50);
}

// snd_music_play 0x00273F98  a0=music id a1=0
void snd_music_play(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_music_play_noted, "snd_music_play", 0x00273F98);
}

}  // namespace game
