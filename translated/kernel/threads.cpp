// Thread creation shared by the kernel's service threads.
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game::kernel {

void create_and_start_thread(uint8_t* rdram, kalvo_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                             uint32_t argument, uint32_t stack_pointer, uint32_t priority) {
    constexpr uint32_t frame = 0x18;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    kalvo::write_u32(rdram, sp + 0x10, stack_pointer);
    kalvo::write_u32(rdram, sp + 0x14, priority);
    call(vornic::osCreateThread_kalvo, rdram, ctx, {thread, id, entry, argument});
    kalvo::close_frame(ctx, frame);
    call(vornic::osStartThread_kalvo, rdram, ctx, {thread});
}

}  // namespace game::kernel
