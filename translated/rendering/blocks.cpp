// Offset-table blocks and array blocks, the two shapes of nearly all the game's
// ROM data. An offset-table block is a count, count + 1 byte offsets from the
// block's first byte (the last one is the end of the last entry) and the entries;
// its table form keeps the same header apart from the data, and its offsets count
// from a separate base. An array block is an element size, an element count and
// the elements. None of the accessors checks an index or a block: callers walk
// entries in loops bounded by the count word. Address and size arithmetic is
// 32-bit and wraps, as on the console.
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_arg_u32;
using kalvo::set_result_u32;
using kalvo::write_u32;
using kalvo::write_u8;

constexpr uint32_t k_array_header_bytes = 8;

// The offset word i of a block or an offset table.
uint32_t offset_word(uint8_t* rdram, uint32_t table, uint32_t i) { return read_u32(rdram, table + 4 + (i << 2)); }
}  // namespace

// blk_total_size 0x00210968  a0=block -> v0=offset[count]
// Asks blk_describe, with two words of its own stack frame to receive the answers.
void blk_total_size(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4);
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    set_arg_u32(rdram, ctx, 0, block);
    set_arg_u32(rdram, ctx, 1, sp + 0x18);
    set_arg_u32(rdram, ctx, 2, sp + 0x1C);
    blk_describe(rdram, ctx);
    kalvo::close_frame(ctx, 0x20);
}

// blk_entry 0x0021098C  a0=block a1=i -> v0=block + offset[i]
// With i equal to the count this is the end of the block's data.
void blk_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), i = U32(ctx->r5);
    set_result_u32(ctx, block + offset_word(rdram, block, i));
}

// blk_entry_sized 0x002109A0  a0=block a1=i a2=size out -> v0=block + offset[i]
// The entry's size, offset[i + 1] - offset[i], goes to the size word.
void blk_entry_sized(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), i = U32(ctx->r5), size_out = U32(ctx->r6);
    uint32_t start = offset_word(rdram, block, i);
    write_u32(rdram, size_out, offset_word(rdram, block, i + 1) - start);
    set_result_u32(ctx, block + start);
}

// blk_entry_size 0x002109D0  a0=block a1=i -> v0=offset[i + 1] - offset[i]
void blk_entry_size(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), i = U32(ctx->r5);
    set_result_u32(ctx, offset_word(rdram, block, i + 1) - offset_word(rdram, block, i));
}

// blk_table_entry 0x00210A00  a0=offset table a1=base a2=i -> v0=base + offset[i]
void blk_table_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t table = U32(ctx->r4), base = U32(ctx->r5), i = U32(ctx->r6);
    set_result_u32(ctx, base + offset_word(rdram, table, i));
}

// blk_table_entry_sized 0x00210A14  a0=offset table a1=base a2=i a3=size out -> v0=base + offset[i]
void blk_table_entry_sized(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t table = U32(ctx->r4), base = U32(ctx->r5), i = U32(ctx->r6), size_out = U32(ctx->r7);
    uint32_t start = offset_word(rdram, table, i);
    write_u32(rdram, size_out, offset_word(rdram, table, i + 1) - start);
    set_result_u32(ctx, base + start);
}

// blk_entry_offset_sized 0x00210A44  a0=block a1=i a2=size out -> v0=offset[i] (not added to the block)
void blk_entry_offset_sized(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), i = U32(ctx->r5), size_out = U32(ctx->r6);
    uint32_t start = offset_word(rdram, block, i);
    write_u32(rdram, size_out, offset_word(rdram, block, i + 1) - start);
    set_result_u32(ctx, start);
}

// blk_describe 0x00210A74  a0=block a1=address out a2=size out -> v0=offset[count]
void blk_describe(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), address_out = U32(ctx->r5), size_out = U32(ctx->r6);
    uint32_t size = offset_word(rdram, block, read_u32(rdram, block));
    write_u32(rdram, address_out, block);
    write_u32(rdram, size_out, size);
    set_result_u32(ctx, size);
}

// blk_array_bytes 0x00210A90  a0=array block -> v0=element size x element count + 8
void blk_array_bytes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4);
    set_result_u32(ctx, read_u32(rdram, block) * read_u32(rdram, block + 4) + k_array_header_bytes);
}

// blk_array_describe 0x00210AA8  a0=array block a1=address out a2=size out -> v0=the same byte count
void blk_array_describe(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), address_out = U32(ctx->r5), size_out = U32(ctx->r6);
    uint32_t bytes = read_u32(rdram, block) * read_u32(rdram, block + 4) + k_array_header_bytes;
    write_u32(rdram, address_out, block);
    write_u32(rdram, size_out, bytes);
    set_result_u32(ctx, bytes);
}

// blk_array_data 0x00210AC8  a0=array block a1=bytes out -> v0=the first element
// The data's size without the header goes to the bytes word.
void blk_array_data(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), bytes_out = U32(ctx->r5);
    write_u32(rdram, bytes_out, read_u32(rdram, block) * read_u32(rdram, block + 4));
    set_result_u32(ctx, block + k_array_header_bytes);
}

// blk_transpose 0x00210AE4  a0=source a1=buffer a2=copy back
// Level record tables are stored planar: plane k holds byte k of every element.
// The buffer receives the same header and the elements one after another; with
// copy back set the result goes back over the source under its header. Source and
// buffer must not overlap, and the buffer must hold the whole block. Elements of
// no bytes give nothing to move however many the header counts: the walk over
// them is skipped, since a damaged count of two billion would take seconds for
// the same result.
void blk_transpose(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t source = U32(ctx->r4), buffer = U32(ctx->r5), copy_back = U32(ctx->r6);
    set_arg_u32(rdram, ctx, 0, buffer);
    set_arg_u32(rdram, ctx, 1, source);
    set_arg_u32(rdram, ctx, 2, k_array_header_bytes);
    memcpy(rdram, ctx);
    int32_t element_size = read_s32(rdram, source);
    int32_t element_count = read_s32(rdram, source + 4);
    uint32_t planes = source + k_array_header_bytes;
    uint32_t out = buffer + k_array_header_bytes;
    for (int32_t e = 0; element_size > 0 && e < element_count; ++e) {
        for (int32_t k = 0; k < element_size; ++k) {
            write_u8(rdram, out, read_u8(rdram, planes + U32(k) * U32(element_count) + U32(e)));
            ++out;
        }
    }
    if (copy_back != 0) {
        set_arg_u32(rdram, ctx, 0, source);
        set_arg_u32(rdram, ctx, 1, buffer);
        set_arg_u32(rdram, ctx, 2, U32(element_size) * U32(element_count) + k_array_header_bytes);
        memcpy(rdram, ctx);
    }
}

}  // namespace game
