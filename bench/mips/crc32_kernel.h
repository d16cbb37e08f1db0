/* The checksum kernel of the MIPS live benchmark: table-driven CRC-32, built
 * three ways (for the console's CPU, translated live; natively; and as a
 * reference program run under qemu). */
#ifndef FH_BENCH_CRC32_KERNEL_H
#define FH_BENCH_CRC32_KERNEL_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
typedef unsigned int uint32_t;
typedef unsigned char uint8_t;
#endif

/* The 256 entries of the reflected CRC-32 polynomial 0xEDB88320. */
void crc32_table(uint32_t* table);
/* `length` bytes of a fixed pseudo-random pattern from `seed`. */
void crc32_fill(uint8_t* data, uint32_t length, uint32_t seed);
/* The CRC of `length` bytes, continuing from `crc`. */
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t length, const uint32_t* table);

#ifdef __cplusplus
}
#endif

#endif
