// Audio routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "audio/audio.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_snd_stream_stop_noted{false};
std::atomic<bool> g_snd_stop_all_noted{false};
std::atomic<bool> g_snd_set_ambient_sound_noted{false};
std::atomic<bool> g_snd_music_play_noted{false};
std::atomic<bool> g_snd_music_stop_noted{false};
std::atomic<bool> g_snd_music_unmute_noted{false};
std::atomic<bool> g_snd_listener_update_off_noted{false};
std::atomic<bool> g_snd_listener_update_on_noted{false};
std::atomic<bool> g_snd_attached_restart_all_noted{false};
std::atomic<bool> g_snd_attached_list_noted{false};
std::atomic<bool> g_snd_stop_key_noted{false};
std::atomic<bool> g_snd_attached_play_noted{false};
std::atomic<bool> g_snd_attached_stop_noted{false};
std::atomic<bool> g_snd_player_reset_noted{false};
std::atomic<bool> g_snd_release_id_noted{false};
std::atomic<bool> g_snd_play_noted{false};
std::atomic<bool> g_snd_play_flat_noted{false};
std::atomic<bool> g_snd_play_stream_noted{false};
}  // namespace

// snd_stream_stop 0x00273E6C  (no arguments)
void snd_stream_stop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_stream_stop_noted, "snd_stream_stop", 0x00273E6C);
}

// snd_stop_all 0x00273F08  (no arguments)
void snd_stop_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_stop_all_noted, "snd_stop_all", 0x00273F08);
}

// snd_set_ambient_sound 0x00273F50  a0=ambient sound byte of the region
void snd_set_ambient_sound(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_set_ambient_sound_noted, "snd_set_ambient_sound", 0x00273F50);
}

// snd_music_play 0x00273F98  a0=music id a1=0
void snd_music_play(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_music_play_noted, "snd_music_play", 0x00273F98);
}

// snd_music_stop 0x00274020  (no arguments)
void snd_music_stop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_music_stop_noted, "snd_music_stop", 0x00274020);
}

// snd_music_unmute 0x00274068  (no arguments)
void snd_music_unmute(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_music_unmute_noted, "snd_music_unmute", 0x00274068);
}

// snd_listener_update_off 0x0027408C  (no arguments)
void snd_listener_update_off(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_listener_update_off_noted, "snd_listener_update_off", 0x0027408C);
}

// snd_listener_update_on 0x002740B0  (no arguments)
void snd_listener_update_on(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_listener_update_on_noted, "snd_listener_update_on", 0x002740B0);
}

// snd_attached_restart_all 0x002743C4  a0=attached-sound list
void snd_attached_restart_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_attached_restart_all_noted, "snd_attached_restart_all", 0x002743C4);
}

// snd_attached_list 0x00274524  -> v0=0
void snd_attached_list(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_snd_attached_list_noted, "snd_attached_list", 0x00274524);
    kalvo::set_result_u32(ctx, 0);
}

// snd_player_reset (no address)  (no arguments)
void snd_player_reset(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_player_reset_noted, "snd_player_reset");
}

// snd_play 0x00273AC4  a0=sound id a1-a3=position (float bits) sp+0x10=word sp+0x14=owner -> v0=-1
void snd_play(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_snd_play_noted, "snd_play", 0x00273AC4);
    kalvo::set_result_s32(ctx, -1);
}

// snd_play_flat 0x00273BFC  a0=sound id a1=owner or 0
void snd_play_flat(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_play_flat_noted, "snd_play_flat", 0x00273BFC);
}

// snd_play_stream 0x00273E34  a0=stream id a1=speaker or 0
void snd_play_stream(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_play_stream_noted, "snd_play_stream", 0x00273E34);
}

// snd_stop_key 0x00273EE0  a0=owner
void snd_stop_key(uint8_t*, kalvo_context*) { note_scaffold_once(g_snd_stop_key_noted, "snd_stop_key", 0x00273EE0); }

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

// snd_release_id (no address)  a0=sound id
void snd_release_id(uint8_t*, kalvo_context*) { note_scaffold_once(g_snd_release_id_noted, "snd_release_id"); }

// ---- services the level loads call --------------------------------------------
// snd_channel_reset_marks 0x002740FC  (no arguments)
void snd_channel_reset_marks(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "snd_channel_reset_marks", 0x002740FC);
}

// snd_attached_list_init 0x00274180  a0=list a1=entries a2=entry count
void snd_attached_list_init(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "snd_attached_list_init", 0x00274180);
}

// snd_attached_stop_all 0x002744A4  a0=attached-sound list
void snd_attached_stop_all(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "snd_attached_stop_all", 0x002744A4);
}

namespace {
std::atomic<bool> g_snd_play_ex_noted{false};
}  // namespace

// snd_play_ex 0x00273B58  a0=sound id a1-a3=position (float bits) sp+0x10, 0x14=words
// sp+0x18=owner -> v0=-1
void snd_play_ex(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_snd_play_ex_noted, "snd_play_ex", 0x00273B58);
    kalvo::set_result_s32(ctx, -1);
}

}  // namespace game
