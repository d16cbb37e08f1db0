// Calls with arguments on the console stack, and the thread creation shared by
// the kernel's service threads.
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game::kernel {

// Opens a console stack frame, places the arguments, runs the routine and returns the low 32 bits
// of r2; thread creation below relies on it because two of its six arguments go on the stack.
uint32_t call_stacked(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args) {
    const uint32_t stacked = args.size() > 4 ? static_cast<uint32_t>(args.size()) - 4 : 0;
    // The first 16 bytes are the home space of the four register arguments, kept even when nothing
    // is stacked. Five arguments need 20 bytes and round up to 24; six need exactly 24.
    const uint32_t frame = (16 + 4 * stacked + 7) & ~7u;
    kalvo::open_frame(ctx, frame);
    unsigned n = 0;
    // Must follow open_frame, since arguments from index 4 on are stored relative to the lowered
    // stack pointer, starting at sp+16.
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, ctx, n++, a);
    routine(rdram, ctx);
    kalvo::close_frame(ctx, frame);
    return static_cast<uint32_t>(ctx->r2);
}

void create_and_start_thread(uint8_t* rdram, kalvo_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                             uint32_t argument, uint32_t stack_pointer, uint32_t priority) {
    call_stacked(vornic::osCreateThread_kalvo, rdram, ctx, {thread, id, entry, argument, stack_pointer, priority});
    // Starting comes second because it needs the thread object that the create call fills in.
    call(vornic::osStartThread_kalvo, rdram, ctx, {thread});
}

}  // namespace game::kernel
