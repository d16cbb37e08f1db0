// The library's bump heap, its doubly linked lists and its byte copy.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
namespace hp = audlib::heap;
namespace ln = audlib::link;
}  // namespace

// audlib_copy 0x002935B0  a0=source a1=destination a2=byte count (s32)
// Byte by byte from the lowest address up; a count of 0 or less copies nothing.
void audlib_copy(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t from = arg(ctx, 0), to = arg(ctx, 1);
    int32_t count = static_cast<int32_t>(arg(ctx, 2));
    for (int32_t i = 0; i < count; ++i) kalvo::write_u8(rdram, to + i, kalvo::read_u8(rdram, from + i));
}

// alHeapDBAlloc 0x002935E0  a0, a1 unused a2=heap a3=element count sp+16=element size -> v0=block or 0
// The request is rounded up to 16 bytes in 32-bit arithmetic; a heap without room
// hands out 0 and stays as it was. Nothing is cleared.
void alHeapDBAlloc(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t heap = arg(ctx, 2), count = arg(ctx, 3), size = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t bytes = (count * size + 15) & ~15u;
    uint32_t current = read_u32(rdram, heap + hp::current);
    uint32_t end = read_u32(rdram, heap + hp::base) + read_u32(rdram, heap + hp::length);
    if (end < current + bytes) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, heap + hp::current, current + bytes);
    kalvo::set_result_u32(ctx, current);
}

// audlib_heap_init 0x00293628  a0=heap a1=area start a2=area length
// The base moves up to a 16-byte boundary but the length is kept as given, so a
// caller whose area is misaligned leaves up to 15 bytes of slack after it.
void audlib_heap_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t heap = arg(ctx, 0), start = arg(ctx, 1), length = arg(ctx, 2);
    uint32_t base = (start & 15) != 0 ? (start & ~15u) + 16 : start;
    write_u32(rdram, heap + hp::base, base);
    write_u32(rdram, heap + hp::current, base);
    write_u32(rdram, heap + hp::length, length);
    write_u32(rdram, heap + hp::count, 0);
}

// alUnlink 0x002956D8  a0=node
// Joins the neighbours around the node; the node's own links keep their values.
void alUnlink(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t node = arg(ctx, 0);
    uint32_t next = read_u32(rdram, node + ln::next), prev = read_u32(rdram, node + ln::prev);
    if (next != 0) write_u32(rdram, next + ln::prev, prev);
    if (prev != 0) write_u32(rdram, prev + ln::next, next);
}

// alLink 0x00295708  a0=node to insert a1=node to insert after
void alLink(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t node = arg(ctx, 0), after = arg(ctx, 1);
    uint32_t next = read_u32(rdram, after + ln::next);
    write_u32(rdram, node + ln::next, next);
    write_u32(rdram, node + ln::prev, after);
    if (next != 0) write_u32(rdram, next + ln::prev, node);
    write_u32(rdram, after + ln::next, node);
}

}  // namespace game
