// Audio routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "audio/audio.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_snd_attached_restart_all_noted{false};
std::atomic<bool> g_snd_attached_list_noted{false};
std::atomic<bool> g_snd_attached_play_noted{false};
std::atomic<bool> g_snd_attached_stop_noted{false};
}  // namespace

// snd_attached_restart_all 0x002743C4  a0=attached-sound list
void snd_attached_restart_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_attached_restart_all_noted, "snd_attached_restart_all", 0x002743C4);
}

// snd_attached_list 0x00274524  -> v0=0
void snd_attached_list(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_snd_attached_list_noted, "snd_attached_list", 0x00274524);
    kalvo::set_result_u32(ctx, 0);
}

// snd_attached_play 0x00274204  a0=list a1=sound id a2=start position a3=position to follow
// sp+0x10=owner -> v0=0 (no entry)
void snd_attached_play(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_snd_attached_play_noted, "snd_attached_play", 0x00274204);
    kalvo::set_result_u32(ctx, 0);
}

// snd_attached_stop 0x002742DC  a0=list a1=entry
void snd_attached_stop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_attached_stop_noted, "snd_attached_stop", 0x002742DC);
}

}  // namespace game
