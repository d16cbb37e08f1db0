/*
 * Adapts the console's OS calls to the emulation layer: a wrapper unpacks its arguments from the
 * context's registers, and from the console stack past the fourth, calls the matching operation
 * and puts the result back in the context. The wrappers hold no state of their own; it lives in
 * the modules they call and in console memory. How a result is widened matters, because translated
 * code sees the whole 64-bit register: signed results and framebuffer addresses are sign-extended,
 * while rates, counts and physical addresses are zero-extended. Empty wrappers leave the context
 * untouched.
 */
#include "os/entry_points.h"

#include "audio/audio.h"
#include "events/hooks.h"
#include "input/controllers.h"
#include "queues/queues.h"
#include "threads/threads.h"
#include "timers/timers.h"
#include "vi/vi.h"

namespace vornic {

namespace {

using kalvo::read_arg0;
using kalvo::read_arg1;
using kalvo::read_arg2;
using kalvo::read_arg3;
using kalvo::write_return_s32;

// Results the console defines as unsigned: v0 holds them zero-extended.
inline void write_return_u32_zero_extended(kalvo_context* ctx, uint32_t v) { ctx->r2 = v; }

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined. The
// words 1 and 2 give 0x0000000100000002.
inline uint64_t register_pair(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }

}  // namespace

// ---- audio interface ----------------------------------------------------------------

void osAiSetFrequency_kalvo(uint8_t*, kalvo_context* ctx) {
    const uint32_t rate = read_arg0(ctx);
    set_audio_frequency(rate);
    // Hands back the requested rate itself, not a value obtained from the audio module.
    write_return_u32_zero_extended(ctx, rate);
}

void osAiSetNextBuffer_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    queue_ai_buffer(rdram, read_arg0(ctx), read_arg1(ctx));
    write_return_s32(ctx, 0);
}

void osAiGetLength_kalvo(uint8_t*, kalvo_context* ctx) { write_return_s32(ctx, static_cast<int32_t>(ai_pending_bytes())); }

// ---- controllers and rumble -------------------------------------------------------------

void osContStartQuery_kalvo(uint8_t*, kalvo_context* ctx) {
    // No query is under way at this point: the device information is gathered later, when
    // osContGetQuery fills the records.
    send_si_done();
    write_return_s32(ctx, 0);
}

// The pattern of present channels is dropped here, and v0 is left as it was; only osContInit
// passes the pattern on to the game.
void osContGetQuery_kalvo(uint8_t* rdram, kalvo_context* ctx) { fill_controller_status(rdram, read_arg0(ctx)); }

void osContStartReadData_kalvo(uint8_t*, kalvo_context* ctx) {
    // Polling comes before the completion message, so a thread woken by that message reads pads
    // after the host has been polled.
    if (auto poll = host_callbacks().input.poll) poll();
    send_si_done();
    write_return_s32(ctx, 0);
}

void osContGetReadData_kalvo(uint8_t* rdram, kalvo_context* ctx) { read_controller_pads(rdram, read_arg0(ctx)); }

void osContInit_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t bit_pattern = read_arg1(ctx);
    const uint32_t status = read_arg2(ctx);
    // Must precede the fill, which stops at the channel count: a smaller count set earlier would
    // leave the later status records unwritten.
    set_controller_channels(max_controllers);
    kalvo::write_u8(rdram, bit_pattern, fill_controller_status(rdram, status));
    write_return_s32(ctx, 0);
}

void osContReset_kalvo(uint8_t*, kalvo_context* ctx) { write_return_s32(ctx, 0); }

// Start and stop differ only in the flag. Both return motor_not_initialised until osMotorInit has
// succeeded on the same record.
void osMotorStop_kalvo(uint8_t* rdram, kalvo_context* ctx) { write_return_s32(ctx, motor_set(rdram, read_arg0(ctx), false)); }

void osMotorStart_kalvo(uint8_t* rdram, kalvo_context* ctx) { write_return_s32(ctx, motor_set(rdram, read_arg0(ctx), true)); }

void osMotorInit_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_return_s32(ctx, motor_init(rdram, read_arg0(ctx), read_arg1(ctx), static_cast<int32_t>(read_arg2(ctx))));
}

// ---- RSP and RDP ---------------------------------------------------------------------------

void osDpSetNextBuffer_kalvo(uint8_t*, kalvo_context*) {}
void osSpTaskLoad_kalvo(uint8_t*, kalvo_context*) {}
void task_table_noop_kalvo(uint8_t*, kalvo_context*) {}
void osSpTaskYield_kalvo(uint8_t*, kalvo_context*) {}
void osSpTaskYielded_kalvo(uint8_t*, kalvo_context* ctx) { write_return_s32(ctx, 0); }

// ---- video interface ----------------------------------------------------------------------

void osViBlack_kalvo(uint8_t*, kalvo_context* ctx) { vi_black((read_arg0(ctx) & 0xFF) != 0); }

// Only the low byte counts as the flag: 0x100 reads as off, 0x101 as on.
void osViRepeatLine_kalvo(uint8_t*, kalvo_context* ctx) { vi_repeat_line((read_arg0(ctx) & 0xFF) != 0); }

void osViGetCurrentFramebuffer_kalvo(uint8_t*, kalvo_context* ctx) {
    // The cast to signed makes the address sign-extend as a console pointer does: 0x80200000 is
    // returned as 0xFFFFFFFF80200000.
    write_return_s32(ctx, static_cast<int32_t>(vi_current_framebuffer()));
}

void osViGetNextFramebuffer_kalvo(uint8_t*, kalvo_context* ctx) {
    write_return_s32(ctx, static_cast<int32_t>(vi_next_framebuffer()));
}

void osCreateViManager_kalvo(uint8_t*, kalvo_context*) {}

void osViSetEvent_kalvo(uint8_t*, kalvo_context* ctx) { vi_set_event(read_arg0(ctx), read_arg1(ctx), read_arg2(ctx)); }

void osViSetMode_kalvo(uint8_t* rdram, kalvo_context* ctx) { vi_set_mode(rdram, read_arg0(ctx)); }

void osViSetSpecialFeatures_kalvo(uint8_t*, kalvo_context* ctx) { vi_set_special_features(read_arg0(ctx)); }

void osViSetXScale_kalvo(uint8_t*, kalvo_context*) {}
void osViSetYScale_kalvo(uint8_t*, kalvo_context*) {}

void osViSwapBuffer_kalvo(uint8_t*, kalvo_context* ctx) { vi_swap_buffer(read_arg0(ctx)); }

// ---- message queues and events ---------------------------------------------------------

void osCreateMesgQueue_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    create_mesg_queue(rdram, read_arg0(ctx), read_arg1(ctx), read_arg2(ctx));
}

void osJamMesg_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    // Jam, send and receive share this register layout, and the flag is reinterpreted as signed
    // before it is passed on.
    write_return_s32(ctx, jam_console_message(rdram, read_arg0(ctx), read_arg1(ctx), static_cast<int32_t>(read_arg2(ctx))));
}

void osSendMesg_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_return_s32(ctx, send_console_message(rdram, read_arg0(ctx), read_arg1(ctx), static_cast<int32_t>(read_arg2(ctx))));
}

void osRecvMesg_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_return_s32(ctx,
                     receive_console_message(rdram, read_arg0(ctx), read_arg1(ctx), static_cast<int32_t>(read_arg2(ctx))));
}

void osSetEventMesg_kalvo(uint8_t*, kalvo_context* ctx) { set_event_message(read_arg0(ctx), read_arg1(ctx), read_arg2(ctx)); }

// ---- threads --------------------------------------------------------------------------------

void osCreateThread_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t thread = read_arg0(ctx);
    const auto id = static_cast<int32_t>(read_arg1(ctx));
    const uint32_t entry = read_arg2(ctx);
    const uint32_t argument = read_arg3(ctx);
    // The index counts arguments from zero and the word lies at sp + 4 * index, so 4 is sp + 0x10
    // and 5 is sp + 0x14.
    const uint32_t stack_pointer = kalvo::arg_u32(rdram, ctx, 4);
    const int32_t priority = kalvo::arg_s32(rdram, ctx, 5);
    create_console_thread(rdram, thread, id, entry, argument, stack_pointer, priority);
}

void osGetThreadPri_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_return_s32(ctx, get_console_thread_priority(rdram, read_arg0(ctx)));
}

void osSetThreadPri_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    set_console_thread_priority(rdram, read_arg0(ctx), static_cast<int32_t>(read_arg1(ctx)));
}

void osStartThread_kalvo(uint8_t* rdram, kalvo_context* ctx) { start_console_thread(rdram, read_arg0(ctx)); }

// Keep the call last: when a thread destroys itself, control does not come back here, so code
// placed after it would be skipped.
void osDestroyThread_kalvo(uint8_t* rdram, kalvo_context* ctx) { destroy_console_thread(rdram, read_arg0(ctx)); }

void osStopThread_kalvo(uint8_t* rdram, kalvo_context* ctx) { stop_console_thread(rdram, read_arg0(ctx)); }

void osGetThreadId_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_return_s32(ctx, get_console_thread_id(rdram, read_arg0(ctx)));
}

// ---- clock and timers -------------------------------------------------------------------------

void osGetCount_kalvo(uint8_t*, kalvo_context* ctx) { write_return_u32_zero_extended(ctx, console_count()); }

// Splits the 64-bit time into the high and low words that osSetTime joins again through
// register_pair.
void osGetTime_kalvo(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u64(ctx, console_time()); }

void osSetTime_kalvo(uint8_t*, kalvo_context* ctx) { set_console_time(register_pair(read_arg0(ctx), read_arg1(ctx))); }

void osSetTimer_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t timer = read_arg0(ctx);
    // a1 is the pair's alignment slot: the 64-bit countdown starts at a2.
    const uint64_t countdown = register_pair(read_arg2(ctx), read_arg3(ctx));
    // The stack pair needs no alignment slot, as sp + 0x10 is already a multiple of 8. High and
    // low words of 0 and 5 give an interval of 5.
    const uint64_t interval = register_pair(kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5));
    const uint32_t queue = kalvo::arg_u32(rdram, ctx, 6);
    const uint32_t message = kalvo::arg_u32(rdram, ctx, 7);
    write_return_s32(ctx, set_console_timer(rdram, timer, countdown, interval, queue, message));
}

void osStopTimer_kalvo(uint8_t* rdram, kalvo_context* ctx) { write_return_s32(ctx, stop_console_timer(rdram, read_arg0(ctx))); }

// ---- processor ---------------------------------------------------------------------------------

void osInitialize_kalvo(uint8_t*, kalvo_context*) {}
// The caller finds in v0 whatever was there before, not a saved mask. That is harmless for the
// restore call, which ignores its argument.
void __osDisableInt_kalvo(uint8_t*, kalvo_context*) {}
void __osRestoreInt_kalvo(uint8_t*, kalvo_context*) {}
void osSetIntMask_kalvo(uint8_t*, kalvo_context*) {}
void osInvalDCache_kalvo(uint8_t*, kalvo_context*) {}
void osInvalICache_kalvo(uint8_t*, kalvo_context*) {}
void osWritebackDCache_kalvo(uint8_t*, kalvo_context*) {}
void osWritebackDCacheAll_kalvo(uint8_t*, kalvo_context*) {}

// Reports a previous control word of 0 whatever was set before, so a caller that saves and
// restores it passes 0 back.
void __osSetFpcCsr_kalvo(uint8_t*, kalvo_context* ctx) { write_return_s32(ctx, 0); }

void osVirtualToPhysical_kalvo(uint8_t*, kalvo_context* ctx) {
    // A physical address is not a sign-extended pointer: 0x80001000 and 0xA0001000 both return
    // 0x00001000 with the upper half clear.
    write_return_u32_zero_extended(ctx, virtual_to_physical(read_arg0(ctx)));
}

}  // namespace vornic
