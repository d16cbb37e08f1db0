// What the library's routines share: appending commands, physical addresses,
// calls through a filter's header, and the checked heap of the set-ups.
#include <cstdio>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "events/errors.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game::audlib {

using kalvo::read_u32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;

// Builds two-word audio commands in console memory and carries calls between filters. Each writer
// returns the address just past what it wrote, so a caller must pass that result on as the next
// ptr or the following command overwrites this one. Filters are reached through function addresses
// kept in their own records, and set-up code takes its memory through a heap call that ends in the
// error exit when no room is left.
uint32_t emit(uint8_t* rdram, uint32_t ptr, uint32_t w0, uint32_t w1) {
    write_u32(rdram, ptr, w0);
    write_u32(rdram, ptr + 4, w1);
    return ptr + command_bytes;
}

uint32_t command(uint32_t opcode, uint32_t flags, uint32_t low16) {
    // The masks keep a negative or oversized value out of its neighbours: opcode 0x08, flags 0x101
    // and low16 0xFFFF8000 give 0x08018000.
    return (opcode << 24) | ((flags & 0xFF) << 16) | (low16 & 0xFFFF);
}

uint32_t halves(uint32_t high, uint32_t low) { return ((high & 0xFFFF) << 16) | (low & 0xFFFF); }

uint32_t clear_buffer(uint8_t* rdram, uint32_t ptr, uint32_t dmem, uint32_t bytes) {
    // The address takes 24 bits here, more than command's 16-bit field would keep, so it is merged
    // in afterwards.
    return emit(rdram, ptr, command(op::clearbuff, 0, 0) | (dmem & 0xFFFFFF), bytes);
}

PullArgs pull_args(uint8_t* rdram, const kalvo_context* ctx) {
    return {kernel::arg(ctx, 0), kernel::arg(ctx, 1), static_cast<int32_t>(kernel::arg(ctx, 2)),
            static_cast<int32_t>(kernel::arg(ctx, 3)), kalvo::arg_u32(rdram, ctx, 4)};
}

uint32_t physical(uint8_t* rdram, kalvo_context* ctx, uint32_t address) {
    return call(vornic::osVirtualToPhysical_kalvo, rdram, ctx, {address});
}

uint32_t current_synth(uint8_t* rdram) { return read_u32(rdram, globals_word); }

uint32_t pull(uint8_t* rdram, kalvo_context* ctx, uint32_t filter, uint32_t position, int32_t count, int32_t offset,
              uint32_t ptr) {
    // The handler is looked up on each call, so the record decides which function runs. Five
    // arguments need the stacked call; pull_args reads the fifth back as argument 4.
    return call_stacked(kalvo::get_function(read_u32(rdram, filter + filter::handler)), rdram, ctx,
                        {filter, position, static_cast<uint32_t>(count), static_cast<uint32_t>(offset), ptr});
}

void set_param(uint8_t* rdram, kalvo_context* ctx, uint32_t filter, int32_t id, uint32_t value) {
    call(kalvo::get_function(read_u32(rdram, filter + filter::set_param)), rdram, ctx,
         {filter, static_cast<uint32_t>(id), value});
}

void report(uint8_t* rdram, kalvo_context* ctx) { call(audlib_report, rdram, ctx, {0, 0, 0}); }

uint32_t heap_take(uint8_t* rdram, kalvo_context* ctx, uint32_t heap, uint32_t count, uint32_t size, const char* what,
                   const char* caller) {
    const uint32_t block = call_stacked(alHeapDBAlloc, rdram, ctx, {0, 0, heap, count, size});
    if (block == 0) {
        char line[200];
        std::snprintf(line, sizeof line, "The audio heap at 0x%08X (%d bytes) has no room for %s (%u bytes) in %s.",
                      heap, kalvo::read_s32(rdram, heap + heap::length), what, count * size, caller);
        vornic::report_error(line);
        vornic::exit_with_error(__FILE__, __LINE__, caller, 1);
    }
    return block;
}

}  // namespace game::audlib
