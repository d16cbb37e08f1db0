// Argument passing between the kernel's routines and the console-OS entry points:
// word arguments go into a0-a3 sign-extended, as the console's registers hold them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"

namespace game::kernel {

inline gpr sign_extend(uint32_t v) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// A signed half-word store (the console's sh).
inline void write_s16(uint8_t* rdram, uint32_t address, int16_t v) {
    kalvo::write_u16(rdram, address, static_cast<uint16_t>(v));
}

// Word argument n (0 to 3) as the routine received it in a0-a3.
inline uint32_t arg(const kalvo_context* ctx, int n) { return static_cast<uint32_t>(ctx->r[4 + n]); }

// Puts up to four word arguments into a0-a3 and calls the routine; returns v0.
inline uint32_t call(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args) {
    int n = 0;
    for (uint32_t a : args) ctx->r[4 + n++] = sign_extend(a);
    routine(rdram, ctx);
    return static_cast<uint32_t>(ctx->r2);
}

// The same for routines of more than four arguments: the fifth and later go to
// sp + 16 and up of a frame opened for the call, as the console passes them.
uint32_t call_stacked(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args);

// osCreateThread_kalvo(thread, id, entry, argument, stack pointer, priority)
// and osStartThread_kalvo(thread).
void create_and_start_thread(uint8_t* rdram, kalvo_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                             uint32_t argument, uint32_t stack_pointer, uint32_t priority);

}  // namespace game::kernel
