// The per-level bit tables and the counters that let a level remember what
// happened in it. Block +0x74 of the world holds, in entry 0, one bit set per
// level (four bit tables each) and, in entry 1, the byte counters shared by all
// levels; a table's or the counters' bytes are entry 1 of their own block. Bit n
// lives in byte n / 8 under 1 << (n % 8).
// Every level, table and index is checked against the counts and sizes of the
// blocks it goes through: a patched level with too few levels or too short a
// table must not make a set write into the next block, so a set or a decrement
// out of range changes nothing, and a test or an address out of range gives 0.
#include "kernel/calls.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"

namespace game {

namespace {
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_u8;
using kernel::arg;
using namespace world;

// The bytes of entry 1 of `block`, and how many there are; false when the block
// has no entry 1.
bool entry1_bytes(uint8_t* rdram, uint32_t block, uint32_t& bytes, uint32_t& size) {
    if (block_count(rdram, block) < 2) return false;
    bytes = block_entry(rdram, block, 1);
    size = block_entry_end(rdram, block, 1) - bytes;
    return true;
}

// The bytes of bit table k of level L.
bool bit_table(uint8_t* rdram, uint32_t w, uint32_t k, uint32_t level, uint32_t& bytes, uint32_t& size) {
    uint32_t bits = read_u32(rdram, w + wr::bits);
    if (block_count(rdram, bits) < 1) return false;
    uint32_t levels = block_entry(rdram, bits, 0);
    if (level >= block_count(rdram, levels)) return false;
    uint32_t set = block_entry(rdram, levels, level);
    if (k >= 4 || k >= block_count(rdram, set)) return false;
    return entry1_bytes(rdram, block_entry(rdram, set, k), bytes, size);
}

// The byte holding bit n of table k of level L, or 0 when out of range.
uint32_t bit_byte(uint8_t* rdram, uint32_t w, uint32_t k, uint32_t level, uint32_t bit) {
    uint32_t bytes = 0, size = 0;
    if (!bit_table(rdram, w, k, level, bytes, size) || bit / 8 >= size) return 0;
    return bytes + bit / 8;
}

void set_bit(uint8_t* rdram, uint32_t w, uint32_t k, uint32_t level, uint32_t bit, uint32_t on) {
    uint32_t at = bit_byte(rdram, w, k, level, bit);
    if (at == 0) return;
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    uint8_t v = read_u8(rdram, at);
    write_u8(rdram, at, on != 0 ? v | mask : v & ~mask);
}

uint32_t test_bit(uint8_t* rdram, uint32_t w, uint32_t k, uint32_t level, uint32_t bit) {
    uint32_t at = bit_byte(rdram, w, k, level, bit);
    return at != 0 && (read_u8(rdram, at) >> (bit % 8) & 1) != 0 ? 1 : 0;
}

uint32_t current_level(uint8_t* rdram, uint32_t w) { return read_u32(rdram, w + wr::current_level); }

// Counter i's byte, or 0 when out of range.
uint32_t counter(uint8_t* rdram, uint32_t w, uint32_t i) {
    uint32_t block = read_u32(rdram, w + wr::bits), bytes = 0, size = 0;
    if (block_count(rdram, block) < 2 || !entry1_bytes(rdram, block_entry(rdram, block, 1), bytes, size) || i >= size)
        return 0;
    return bytes + i;
}

// The actor's index in the world's actor array, or -1 outside it.
int32_t actor_index(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t a) {
    return static_cast<int32_t>(kernel::call(world_actor_index, rdram, ctx, {w, a}));
}
}  // namespace

// world_actor_bit_test 0x00200528  a0=world a1=actor -> v0=its bit in table 1 of
// the current level; 0 for an address outside the actor array
void world_actor_bit_test(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    int32_t i = actor_index(rdram, ctx, w, arg(ctx, 1));
    set_result_u32(ctx, i < 0 ? 0 : test_bit(rdram, w, 1, current_level(rdram, w), i));
}

// world_bit_set_indexed 0x00203E94  a0=world a1=level a2=bit a3=on: table 1
void world_bit_set_indexed(uint8_t* rdram, kalvo_context* ctx) {
    set_bit(rdram, arg(ctx, 0), 1, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// world_actor_bit_set 0x00203F6C  a0=world a1=actor a2=on: the actor's bit in table 1
// of the current level; an address outside the actor array is ignored
void world_actor_bit_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), on = arg(ctx, 2);
    int32_t i = actor_index(rdram, ctx, w, arg(ctx, 1));
    if (i >= 0) set_bit(rdram, w, 1, current_level(rdram, w), i, on);
}

// world_bit_set_by_id 0x0020418C  a0=world a1=actor a2=on: bit u16 +0x16E of table 2
void world_bit_set_by_id(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_bit(rdram, w, 2, current_level(rdram, w), read_u16(rdram, arg(ctx, 1) + actor::bit_id), arg(ctx, 2));
}

// world_bit_test_by_id  a0=world a1=actor -> v0=bit u16 +0x16E of table 2
void world_bit_test_by_id(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_result_u32(ctx, test_bit(rdram, w, 2, current_level(rdram, w), read_u16(rdram, arg(ctx, 1) + actor::bit_id)));
}

// world_bit_set_by_slot 0x002043DC  a0=world a1=trigger a2=on: the slot's bit of table 3
void world_bit_set_by_slot(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_bit(rdram, w, 3, current_level(rdram, w), read_u8(rdram, arg(ctx, 1) + trig::slot), arg(ctx, 2));
}

// world_bit_test_by_slot  a0=world a1=trigger -> v0=the slot's bit of table 3
void world_bit_test_by_slot(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_result_u32(ctx, test_bit(rdram, w, 3, current_level(rdram, w), read_u8(rdram, arg(ctx, 1) + trig::slot)));
}

// world_counter_dec 0x00204554  a0=world a1=i -> v0=counter i after it went down by
// one (0 wraps to 255)
void world_counter_dec(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t at = counter(rdram, arg(ctx, 0), arg(ctx, 1));
    if (at == 0) return set_result_u32(ctx, 0);
    uint8_t v = static_cast<uint8_t>(read_u8(rdram, at) - 1);
    write_u8(rdram, at, v);
    set_result_u32(ctx, v);
}

// world_counter_is_zero 0x002045B4  a0=world a1=i -> v0=1 when counter i reads 0
void world_counter_is_zero(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t at = counter(rdram, arg(ctx, 0), arg(ctx, 1));
    set_result_u32(ctx, at != 0 && read_u8(rdram, at) == 0 ? 1 : 0);
}

// world_counter_at  a0=world a1=i -> v0=address of counter i
void world_counter_at(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, counter(rdram, arg(ctx, 0), arg(ctx, 1))); }

// world_bit0_set_at_level  a0=world a1=level a2=bit a3=on
void world_bit0_set_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_bit(rdram, arg(ctx, 0), 0, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// world_bit0_set  a0=world a1=bit a2=on: table 0 of the current level
void world_bit0_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_bit(rdram, w, 0, current_level(rdram, w), arg(ctx, 1), arg(ctx, 2));
}

// world_bit0_test  a0=world a1=bit -> v0=the bit of table 0 of the current level
void world_bit0_test(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_result_u32(ctx, test_bit(rdram, w, 0, current_level(rdram, w), arg(ctx, 1)));
}

// world_bit2_set_at_level  a0=world a1=level a2=bit a3=on
void world_bit2_set_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_bit(rdram, arg(ctx, 0), 2, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// world_bit3_set_at_level  a0=world a1=level a2=bit a3=on
void world_bit3_set_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_bit(rdram, arg(ctx, 0), 3, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

// world_bit_table  a0=world a1=table a2=level -> v0=its bit bytes, or 0 out of range
void world_bit_table(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t bytes = 0, size = 0;
    set_result_u32(ctx, bit_table(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), bytes, size) ? bytes : 0);
}

// world_bit_set_at  a0=world a1=table a2=level a3=bit sp+16=on
void world_bit_set_at(uint8_t* rdram, kalvo_context* ctx) {
    set_bit(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4));
}

// world_bit_test_at  a0=world a1=table a2=level a3=bit -> v0=the bit
void world_bit_test_at(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, test_bit(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)));
}

// world_bit0_test_at_level .. world_bit3_test_at_level  a0=world a1=level a2=bit -> v0=the bit
void world_bit0_test_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, test_bit(rdram, arg(ctx, 0), 0, arg(ctx, 1), arg(ctx, 2)));
}
void world_bit1_test_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, test_bit(rdram, arg(ctx, 0), 1, arg(ctx, 1), arg(ctx, 2)));
}
void world_bit2_test_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, test_bit(rdram, arg(ctx, 0), 2, arg(ctx, 1), arg(ctx, 2)));
}
void world_bit3_test_at_level(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, test_bit(rdram, arg(ctx, 0), 3, arg(ctx, 1), arg(ctx, 2)));
}

}  // namespace game
