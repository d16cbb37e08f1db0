// Function table of the game's audio area, one row per function, by console address.
#include "audio/audio.h"
#include "audio/manager.h"
#include "audio/library/library.h"
#include "functions.h"

namespace game {

namespace {
// Pairs console addresses with the C++ functions that stand for them, across the game's sound
// entry points, the event queue, the synthesizer calls and the filter routines. Rows run in
// ascending address order, and a new one should keep its place in that order. A routine reached
// only by a direct C++ call can do without a row: snd_play_ex has none, and the attached sounds
// call it by name. The closing block matters to the library's pull helper, which reads a handler
// address out of a filter record and looks the function up by it.
const FunctionRow g_rows[] = {
    GAME_ROW(0x0026E5D0, audio_dma_new, 0),
    GAME_ROW(0x0026E954, audio_dma_callback, 0),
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
    GAME_ROW(0x00293268, evtq_init, 0),
    GAME_ROW(0x002932E4, evtq_next_event, 0),
    GAME_ROW(0x0029337C, evtq_post, 0),
    GAME_ROW(0x00293488, evtq_flush, 0),
    GAME_ROW(0x00293500, evtq_flush_kind, 0),
    GAME_ROW(0x002935B0, audlib_copy, 0),
    GAME_ROW(0x002935E0, alHeapDBAlloc, 0),
    GAME_ROW(0x00293628, audlib_heap_init, 0),
    GAME_ROW(0x002956D8, alUnlink, 0),
    GAME_ROW(0x00295708, alLink, 0),
    GAME_ROW(0x00295728, alInit, 0),
    GAME_ROW(0x00295758, alClose, 0),
    GAME_ROW(0x00296208, syn_add_player, 0),
    GAME_ROW(0x00296258, syn_alloc_voice, 0),
    GAME_ROW(0x00296448, syn_free_voice, 0),
    GAME_ROW(0x002964E8, syn_set_fxmix, 0),
    GAME_ROW(0x00296598, syn_set_pan, 0),
    GAME_ROW(0x00296628, syn_set_pitch, 0),
    GAME_ROW(0x002966B8, syn_set_priority, 0),
    GAME_ROW(0x002966C0, syn_set_vol, 0),
    GAME_ROW(0x00296810, syn_start_voice_params, 0),
    GAME_ROW(0x00296918, syn_stop_voice, 0),
    GAME_ROW(0x00296998, alSynNew, 0),
    GAME_ROW(0x00296C6C, alAudioFrame, 0),
    GAME_ROW(0x002970FC, audlib_aux_bus_param, 0),
    GAME_ROW(0x002975C4, audlib_load_new, 0),
    GAME_ROW(0x00297674, audlib_main_bus_new, 0),
    GAME_ROW(0x002976D0, audlib_aux_bus_new, 0),
    GAME_ROW(0x0029772C, audlib_resample_new, 0),
    GAME_ROW(0x002977B8, audlib_save_new, 0),
    GAME_ROW(0x002977FC, audlib_envmix_new, 0),
    GAME_ROW(0x002983D0, audlib_envmix_param, 0),
    GAME_ROW(0x00298750, audlib_main_bus_param, 0),
    GAME_ROW(0x00298940, audlib_resample_param, 0),
    GAME_ROW(0x00299688, audlib_save_param, 0),
    GAME_ROW(0x002996C0, audlib_fx_alloc, 0),
    GAME_ROW(0x0029D1F0, audlib_report, 0),
    GAME_ROW(0x002A12C0, alAdpcmPull, 0),
    GAME_ROW(0x002A1704, alRaw16Pull, 0),
    GAME_ROW(0x002A1C94, alLoadParam, 0),
    GAME_ROW(0x002A1E24, _decodeChunk, 0),
    // The port's block: filter pulls that records hold but that have no console address.
    GAME_ROW(0x002C2000, alSavePull, 0),
    GAME_ROW(0x002C2010, alMainBusPull, 0),
    GAME_ROW(0x002C2020, alAuxBusPull, 0),
    GAME_ROW(0x002C2030, alResamplePull, 0),
    GAME_ROW(0x002C2040, alEnvmixerPull, 0),
};
}  // namespace

// The rows sit in an unnamed namespace, so this view is how other files reach them. Its length
// comes from the array type, so adding or dropping a row needs no count changed here. The array
// has static storage, which keeps the returned span valid for the whole run, and its const
// elements keep callers from altering a row.
std::span<const FunctionRow> audio_functions() { return g_rows; }

}  // namespace game
