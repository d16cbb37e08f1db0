// What the host adds to the runtime for this one game: its entry function, the
// per-thread context set-up, the VI tick, and the host functions the translated
// game calls directly in place of console-SDK routines (`_fh`) or at the points
// where this port changes the game's behaviour. Each takes the two arguments of
// every translated function; arguments come from a0-a3 (the fifth from the word at
// sp + 16) and results go to v0. None of them is in the game's function table.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace fh {

// ---- entry.cpp: the game's entry and its thread contexts ---------------------------
// The game's entry (registered at console address 0x80000400): records the console
// memory base, maps the code view, registers both code sections, clears the game's
// zero-initialised data, sets the stack pointer and runs `boot_game`; returns when
// that returns. A code view that cannot be mapped ends the process (status 1).
void kalvo_entrypoint(uint8_t* rdram, kalvo_context* ctx);
// The game's init and thread-create callback: every odd floating-point register
// gets its own slot (64-bit register mode), as the game's code was built for.
void enable_fpr64_mode(uint8_t* rdram, kalvo_context* ctx);

// ---- memory.cpp: TLB entries and ROM-backed regions -----------------------------------
// a0 index, a1 page mask, a2 virtual address, a3 even physical page, sp + 16 odd
// physical page (0xFFFFFFFF: none). Both pages become views of RDRAM; pages below
// 64 KiB cannot be placed and are left unmapped (one line each). No result.
void osMapTLB_fh(uint8_t* rdram, kalvo_context* ctx);
// a0 index: reported and ignored, a mapping stays until it is replaced.
void osUnmapTLB_fh(uint8_t* rdram, kalvo_context* ctx);
// Inserted into the game's region set-up: v0 console address, s2 size, s3 ROM
// offset. Commits the whole region and fills it from the ROM (up to the ROM's
// end), so the game's page-fault path is never needed. Regions over the code
// views are refused. No result.
void commit_vm_region(uint8_t* rdram, kalvo_context* ctx);

// ---- events.cpp: event registrations, PI DMA, serial access ------------------------------
struct EventSlot {
    uint32_t queue = 0;  // 0: nothing registered
    uint32_t message = 0;
};
// The game's registrations for the AI (6) and PI (8) events.
EventSlot ai_event_slot();
EventSlot pi_event_slot();
// a0 event, a1 queue, a2 message. The AI event stays here (the VI tick sends it);
// the PI event is kept here and passed on; every other event is passed on.
void osSetEventMesg_fh(uint8_t* rdram, kalvo_context* ctx);
// a0 direction (0 read), a1 device address, a2 RDRAM address, a3 size -> v0 = 0.
// A read copies the ROM bytes before it returns; a cartridge write copies nothing.
// Either way the registered PI message is sent.
void osPiRawStartDma_fh(uint8_t* rdram, kalvo_context* ctx);
// Nothing to arbitrate: the serial requests complete at once.
void __osSiGetAccess_fh(uint8_t* rdram, kalvo_context* ctx);
void __osSiRelAccess_fh(uint8_t* rdram, kalvo_context* ctx);
// v0 = 0: no thread is ever faulted.
void __osGetCurrFaultedThread_fh(uint8_t* rdram, kalvo_context* ctx);

// ---- audio.cpp: the audio interface and the VI tick ----------------------------------------
// a0 buffer, a1 length in bytes -> v0 = 0; the samples are handed over at once.
void osAiSetNextBuffer_fh(uint8_t* rdram, kalvo_context* ctx);
// v0 = 0 (idle), 0x40000000 (busy) or 0xC0000000 sign-extended (full and busy),
// from how much of the last buffer is still pending.
void osAiGetStatus_fh(uint8_t* rdram, kalvo_context* ctx);
// The VI thread's callback, once per tick: the optional VI trace, then one AI
// message for every drop of the pending buffer count since the last tick.
void vi_tick_hook();

// ---- task.cpp: task start ------------------------------------------------------------------
// a0 OSTask: noted in the debug ring and handed to the runtime; also the timed
// level-end aid (FH_LEVEL_END).
void osSpTaskStartGo_fh(uint8_t* rdram, kalvo_context* ctx);

// ---- camera.cpp: field of view ---------------------------------------------------------------
// Inserted into the camera update, where the angle is f21 × f22: for a window
// wider than 4:3 (window_aspect), rewrites f21 so the product is the angle widened
// to keep the original vertical view.
void widen_fov(uint8_t* rdram, kalvo_context* ctx);

// ---- pak.cpp: the controller pak of port 0 ----------------------------------------------------
// Called by the game's pak file system; each completes at once and posts no
// serial message (the queue argument is not read). Result 1 is the SDK's "no pak":
// any channel but 0, FH_NOPAK set, or an image file that could not be used.
// a0 queue, a1 channel, a2 block (16 bits), a3 console address of 32 bytes -> v0.
void __osContRamRead_fh(uint8_t* rdram, kalvo_context* ctx);
// Same arguments (the fifth, force, is not read) -> v0; blocks past the card's
// 1024 are ignored and answer 0.
void __osContRamWrite_fh(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 channel -> v0 = 0 with a pak, 1 without.
void __osPfsGetStatus_fh(uint8_t* rdram, kalvo_context* ctx);

}  // namespace fh
