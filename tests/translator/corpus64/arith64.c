/* 64-bit integer work for the mips64 build: arithmetic, shifts by constants
 * and by variables, and 64-bit fields packed at every byte offset. */
#include "../corpus/kit/corpus.h"

uint64_t add_mul64(uint64_t a, uint64_t b) { return a * 3 + b; }

uint64_t shifts64(uint64_t a, uint64_t b) {
    const uint32_t s = (uint32_t)b & 63;
    return (a << s) ^ (a >> (63 - s)) ^ (uint64_t)((int64_t)a >> 40) ^ (a << 33);
}

struct __attribute__((packed)) packed64 {
    uint8_t pad;
    uint64_t value;
};

static struct packed64 packed_slots[8];

uint64_t packed_store_load64(uint64_t a, uint64_t b) {
    const uint32_t at = (uint32_t)b & 7;
    packed_slots[at].value = a;
    return packed_slots[at].value ^ packed_slots[(at + 1) & 7].value;
}
