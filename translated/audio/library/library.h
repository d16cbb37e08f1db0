// The console audio library the game carries: its bump heap, lists and event
// queues; the synthesizer that runs its clients and pulls its filter chain into
// one audio command list per frame; voices and their timed updates; the buses,
// output filter, resampler and envelope mixer; and the sample loaders. Every
// routine takes its arguments in the context's registers and the console stack
// as the game calls it; the records are laid out in records.h.
//
// Routines held in records (filter pulls and parameter routines, client handlers,
// the DMA set-up routine and callback) are called through get_function by their
// console address, so a record written by other code reaches the same routine.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- heap.cpp: the bump heap, links and byte copy ------------------------------------------
KALVO_FUNC void audlib_copy(uint8_t* rdram, kalvo_context* ctx);       // 0x002935B0
KALVO_FUNC void alHeapDBAlloc(uint8_t* rdram, kalvo_context* ctx);     // 0x002935E0
KALVO_FUNC void audlib_heap_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00293628
KALVO_FUNC void alUnlink(uint8_t* rdram, kalvo_context* ctx);          // 0x002956D8
KALVO_FUNC void alLink(uint8_t* rdram, kalvo_context* ctx);            // 0x00295708

// ---- events.cpp: time-ordered event queues ----------------------------------------------------
KALVO_FUNC void evtq_init(uint8_t* rdram, kalvo_context* ctx);        // 0x00293268
KALVO_FUNC void evtq_next_event(uint8_t* rdram, kalvo_context* ctx);  // 0x002932E4
KALVO_FUNC void evtq_post(uint8_t* rdram, kalvo_context* ctx);        // 0x0029337C
KALVO_FUNC void evtq_flush(uint8_t* rdram, kalvo_context* ctx);       // 0x00293488
KALVO_FUNC void evtq_flush_kind(uint8_t* rdram, kalvo_context* ctx);  // 0x00293500

// ---- synth.cpp: opening and closing the library ------------------------------------------------
KALVO_FUNC void alInit(uint8_t* rdram, kalvo_context* ctx);        // 0x00295728
KALVO_FUNC void alClose(uint8_t* rdram, kalvo_context* ctx);       // 0x00295758
KALVO_FUNC void alSynNew(uint8_t* rdram, kalvo_context* ctx);      // 0x00296998
KALVO_FUNC void audlib_report(uint8_t* rdram, kalvo_context* ctx); // 0x0029D1F0
KALVO_FUNC void alSynDelete(uint8_t* rdram, kalvo_context* ctx);

// ---- frame.cpp: the audio frame, time conversion, the update pool ----------------------------
KALVO_FUNC void alAudioFrame(uint8_t* rdram, kalvo_context* ctx);  // 0x00296C6C
KALVO_FUNC void __nextSampleTime(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void _timeToSamplesNoRound(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void _timeToSamples(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void __allocParam(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void __freeParam(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void _collectPVoices(uint8_t* rdram, kalvo_context* ctx);

// ---- voices.cpp: voices, physical voices and posted updates -----------------------------------
KALVO_FUNC void syn_add_player(uint8_t* rdram, kalvo_context* ctx);          // 0x00296208
KALVO_FUNC void syn_alloc_voice(uint8_t* rdram, kalvo_context* ctx);         // 0x00296258
KALVO_FUNC void syn_free_voice(uint8_t* rdram, kalvo_context* ctx);          // 0x00296448
KALVO_FUNC void syn_set_fxmix(uint8_t* rdram, kalvo_context* ctx);           // 0x002964E8
KALVO_FUNC void syn_set_pan(uint8_t* rdram, kalvo_context* ctx);             // 0x00296598
KALVO_FUNC void syn_set_pitch(uint8_t* rdram, kalvo_context* ctx);           // 0x00296628
KALVO_FUNC void syn_set_priority(uint8_t* rdram, kalvo_context* ctx);        // 0x002966B8
KALVO_FUNC void syn_set_vol(uint8_t* rdram, kalvo_context* ctx);             // 0x002966C0
KALVO_FUNC void syn_start_voice_params(uint8_t* rdram, kalvo_context* ctx);  // 0x00296810
KALVO_FUNC void syn_stop_voice(uint8_t* rdram, kalvo_context* ctx);          // 0x00296918
KALVO_FUNC void alSynStartVoice(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void _allocatePVoice(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void _freePVoice(uint8_t* rdram, kalvo_context* ctx);

// ---- filters.cpp: filter headers, buses, the output filter, the resampler ------------------------
KALVO_FUNC void audlib_aux_bus_param(uint8_t* rdram, kalvo_context* ctx);   // 0x002970FC
KALVO_FUNC void audlib_load_new(uint8_t* rdram, kalvo_context* ctx);        // 0x002975C4
KALVO_FUNC void audlib_main_bus_new(uint8_t* rdram, kalvo_context* ctx);    // 0x00297674
KALVO_FUNC void audlib_aux_bus_new(uint8_t* rdram, kalvo_context* ctx);     // 0x002976D0
KALVO_FUNC void audlib_resample_new(uint8_t* rdram, kalvo_context* ctx);    // 0x0029772C
KALVO_FUNC void audlib_save_new(uint8_t* rdram, kalvo_context* ctx);        // 0x002977B8
KALVO_FUNC void audlib_main_bus_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00298750
KALVO_FUNC void audlib_resample_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00298940
KALVO_FUNC void audlib_save_param(uint8_t* rdram, kalvo_context* ctx);      // 0x00299688
KALVO_FUNC void alSavePull(uint8_t* rdram, kalvo_context* ctx);             // 0x002C2000
KALVO_FUNC void alMainBusPull(uint8_t* rdram, kalvo_context* ctx);          // 0x002C2010
KALVO_FUNC void alAuxBusPull(uint8_t* rdram, kalvo_context* ctx);           // 0x002C2020
KALVO_FUNC void alResamplePull(uint8_t* rdram, kalvo_context* ctx);         // 0x002C2030
KALVO_FUNC void alFilterNew(uint8_t* rdram, kalvo_context* ctx);

// ---- envmixer.cpp: the envelope mixer and its timed updates -----------------------------------
KALVO_FUNC void audlib_envmix_new(uint8_t* rdram, kalvo_context* ctx);    // 0x002977FC
KALVO_FUNC void audlib_envmix_param(uint8_t* rdram, kalvo_context* ctx);  // 0x002983D0
KALVO_FUNC void alEnvmixerPull(uint8_t* rdram, kalvo_context* ctx);       // 0x002C2040
KALVO_FUNC void _pullSubFrame(uint8_t* rdram, kalvo_context* ctx);
// f12 current volume, f14 target (doubles), a2 count, a3 where the u16 fraction
// goes -> v0 the rate's s16 integer part.
KALVO_FUNC void _getRate(uint8_t* rdram, kalvo_context* ctx);
// f12 volume (single), a1 samples, a2 rate integer part, a3 rate fraction -> f0.
KALVO_FUNC void _getVol(uint8_t* rdram, kalvo_context* ctx);

// ---- loaders.cpp: the sample loaders ----------------------------------------------------------
KALVO_FUNC void alAdpcmPull(uint8_t* rdram, kalvo_context* ctx);  // 0x002A12C0
KALVO_FUNC void alRaw16Pull(uint8_t* rdram, kalvo_context* ctx);  // 0x002A1704
KALVO_FUNC void alLoadParam(uint8_t* rdram, kalvo_context* ctx);  // 0x002A1C94
KALVO_FUNC void _decodeChunk(uint8_t* rdram, kalvo_context* ctx); // 0x002A1E24

}  // namespace game

namespace game::audlib {

// ---- commands.cpp: what every routine of the library shares -------------------------------------
// Appends one command at `ptr`; returns the address after it.
uint32_t emit(uint8_t* rdram, uint32_t ptr, uint32_t w0, uint32_t w1);
// Word 0 from the opcode, the flags byte and the low 16 bits.
uint32_t command(uint32_t opcode, uint32_t flags, uint32_t low16);
// Word 1 from two 16-bit halves.
uint32_t halves(uint32_t high, uint32_t low);
// A_CLEARBUFF of `bytes` at a DMEM address.
uint32_t clear_buffer(uint8_t* rdram, uint32_t ptr, uint32_t dmem, uint32_t bytes);
// A record's address for a command (osVirtualToPhysical).
uint32_t physical(uint8_t* rdram, kalvo_context* ctx, uint32_t address);
// The synthesizer the global word names (0 while the library is closed).
uint32_t current_synth(uint8_t* rdram);
// A filter's pull routine through its header: (filter, DMEM position word, count,
// sample offset, command pointer) -> the command pointer after its commands.
uint32_t pull(uint8_t* rdram, kalvo_context* ctx, uint32_t filter, uint32_t position, int32_t count, int32_t offset,
              uint32_t ptr);
// The arguments every pull routine receives: a0 filter, a1 the DMEM position
// word, a2 count, a3 sample offset, sp+16 command pointer.
struct PullArgs {
    uint32_t filter, position;
    int32_t count, offset;
    uint32_t ptr;
};
PullArgs pull_args(uint8_t* rdram, const kalvo_context* ctx);
// A filter's parameter routine through its header.
void set_param(uint8_t* rdram, kalvo_context* ctx, uint32_t filter, int32_t id, uint32_t value);
// The library's assertion report (audlib_report, which does nothing).
void report(uint8_t* rdram, kalvo_context* ctx);
// A record of `count` x `size` bytes from an audio heap for a set-up. A heap
// without room ends the program through the runtime's fatal path, naming the
// heap, `what` and `caller`, instead of handing out address 0.
uint32_t heap_take(uint8_t* rdram, kalvo_context* ctx, uint32_t heap, uint32_t count, uint32_t size, const char* what,
                   const char* caller);

}  // namespace game::audlib
