// The console-OS routines the runtime serves in place of the game's own: each
// has the translated-function shape, reads its arguments from the context the
// way the console's calling convention passes them, calls the emulation
// operation and writes its result back.
//
// Calling convention: arguments 1-4 are the low 32 bits of a0-a3; a 64-bit
// argument takes an aligned register pair (or stack pair), high word first;
// arguments 5 and on are words at sp + 0x10, 0x14, ... A 32-bit result goes to v0
// sign-extended unless noted; a 64-bit result goes high word to v0, low word to
// v1. Routines noted as empty change no register at all, v0 included.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace vornic {

// ---- audio interface ----------------------------------------------------------------
// a0 rate -> v0 = the same rate, zero-extended.
KALVO_FUNC void osAiSetFrequency_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 buffer, a1 length in bytes -> v0 = 0. Not bound in this game (the host hooks it).
void osAiSetNextBuffer_kalvo(uint8_t* rdram, kalvo_context* ctx);
// -> v0 = bytes still pending beyond one video frame. Not bound in this game.
void osAiGetLength_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- controllers and rumble -------------------------------------------------------------
// a0 queue (unused) -> v0 = 0; the SI completion is posted at once.
KALVO_FUNC void osContStartQuery_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 OSContStatus[4]; no result.
KALVO_FUNC void osContGetQuery_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue (unused) -> v0 = 0; polls the host, then posts the SI completion.
KALVO_FUNC void osContStartReadData_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 OSContPad[4]; no result. Pads that did not answer keep their values.
KALVO_FUNC void osContGetReadData_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue (unused), a1 address of the bit-pattern byte, a2 OSContStatus[4] -> v0 = 0.
KALVO_FUNC void osContInit_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 status array -> v0 = 0; nothing else. Called directly by the game.
void osContReset_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 OSPfs -> v0 = error code.
KALVO_FUNC void osMotorStop_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osMotorStart_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 OSPfs, a2 channel -> v0 = error code.
KALVO_FUNC void osMotorInit_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- RSP and RDP (tasks are submitted whole when they start) --------------------------
// Empty.
KALVO_FUNC void osDpSetNextBuffer_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osSpTaskLoad_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void task_table_noop_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osSpTaskYield_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 task -> v0 = 0: a task never yields.
KALVO_FUNC void osSpTaskYielded_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- video interface ----------------------------------------------------------------------
// a0 flag (low byte); no result.
KALVO_FUNC void osViBlack_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 flag (low byte); no result. Not bound in this game.
void osViRepeatLine_kalvo(uint8_t* rdram, kalvo_context* ctx);
// -> v0 = the framebuffer of the current (latched) state.
KALVO_FUNC void osViGetCurrentFramebuffer_kalvo(uint8_t* rdram, kalvo_context* ctx);
// -> v0 = the framebuffer of the pending state. Not bound in this game.
void osViGetNextFramebuffer_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 priority. Empty: the VI thread exists already.
KALVO_FUNC void osCreateViManager_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 message, a2 retrace count; no result.
KALVO_FUNC void osViSetEvent_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 OSViMode; no result.
KALVO_FUNC void osViSetMode_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 feature flags; no result.
KALVO_FUNC void osViSetSpecialFeatures_kalvo(uint8_t* rdram, kalvo_context* ctx);
// f12 scale: accepted and ignored (empty).
void osViSetXScale_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osViSetYScale_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 framebuffer; no result.
KALVO_FUNC void osViSwapBuffer_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- message queues and events ---------------------------------------------------------
// a0 queue, a1 array, a2 count; no result.
KALVO_FUNC void osCreateMesgQueue_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 message, a2 flag (1 blocks) -> v0 = 0 or -1.
KALVO_FUNC void osJamMesg_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osSendMesg_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 queue, a1 address that receives the message or 0, a2 flag -> v0 = 0 or -1.
KALVO_FUNC void osRecvMesg_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 event, a1 queue, a2 message; no result. Not bound in this game (the host hooks it).
void osSetEventMesg_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- threads --------------------------------------------------------------------------------
// a0 thread, a1 id, a2 entry, a3 argument, sp + 0x10 stack pointer, sp + 0x14
// priority; no result. The thread is not runnable until it is started.
KALVO_FUNC void osCreateThread_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread or 0 -> v0 = priority.
KALVO_FUNC void osGetThreadPri_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread or 0, a1 priority; no result.
KALVO_FUNC void osSetThreadPri_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread; no result.
KALVO_FUNC void osStartThread_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread or 0; no result. Destroying the caller does not return.
KALVO_FUNC void osDestroyThread_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread or 0; no result. Not bound in this game.
void osStopThread_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 thread or 0 -> v0 = id. Not bound in this game.
void osGetThreadId_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- clock and timers -------------------------------------------------------------------------
// -> v0 = the low 32 bits of the count, zero-extended.
KALVO_FUNC void osGetCount_kalvo(uint8_t* rdram, kalvo_context* ctx);
// -> v0 high word, v1 low word of the console time.
KALVO_FUNC void osGetTime_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0:a1 time; no result. Not bound in this game.
void osSetTime_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 timer, a2:a3 countdown, sp + 0x10:0x14 interval, sp + 0x18 queue, sp + 0x1C
// message -> v0 = 0.
KALVO_FUNC void osSetTimer_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 timer -> v0 = 0. Not bound in this game.
void osStopTimer_kalvo(uint8_t* rdram, kalvo_context* ctx);

// ---- processor: interrupts, caches, address translation -------------------------------------
// Empty: only one console thread runs at a time, so the game's critical sections
// need no interrupt mask, and console memory is ordinary host memory, so there is
// no cache to maintain.
KALVO_FUNC void osInitialize_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void __osDisableInt_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void __osRestoreInt_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osSetIntMask_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osInvalDCache_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osInvalICache_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osWritebackDCache_kalvo(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osWritebackDCacheAll_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 value -> v0 = 0; the host's floating-point state is not changed.
KALVO_FUNC void __osSetFpcCsr_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 address -> v0 = the physical address, zero-extended: kseg0 and kseg1
// addresses lose their top three bits, other addresses are returned unchanged.
KALVO_FUNC void osVirtualToPhysical_kalvo(uint8_t* rdram, kalvo_context* ctx);

}  // namespace vornic
