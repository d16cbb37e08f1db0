// Console memory and the CPU context's run-time operations.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace kalvo {

// Builds the console-memory window once (reservation plus the RDRAM view at its
// base). Returns false when the platform refused any step; calling it again after
// success returns true and keeps the same base.
bool build_console_memory();
// The window's base, or null before build_console_memory succeeded.
uint8_t* rdram_base();

// Maps [offset, offset + size) of RDRAM at `address`, replacing an earlier view
// there. All three must be multiples of 64 KiB. False, and nothing changed, when
// a page lies in the RDRAM view or holds committed pages.
bool map_rdram_view(uint32_t address, uint32_t offset, uint32_t size);
// Backs each 64 KiB page that [address, address + size) touches with private,
// zero-filled memory, once per page for the life of the process. False when a
// page lies in the RDRAM view (console 0x80000000-0x9FFFFFFF) or holds a view;
// pages before it stay committed.
bool commit_rdram_pages(uint32_t address, uint32_t size);

// Runs a console thread's entry on a fresh context; returns when the entry does.
void run_thread_entry(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument);
// The started game's hook for every new console thread's context (null: none).
// Kept for the life of the process, so threads created after a quit request
// still get the same context set-up.
void set_thread_create_callback(kalvo_func callback);

// Prepares a zero-filled context with a valid odd-register view (32-bit mode).
void init_context(kalvo_context* ctx);

// Console-OS routines of the memory model.
KALVO_FUNC void osGetMemSize_kalvo(uint8_t* rdram, kalvo_context* ctx);
void osUnmapTLBAll_kalvo(uint8_t* rdram, kalvo_context* ctx);

}  // namespace kalvo
