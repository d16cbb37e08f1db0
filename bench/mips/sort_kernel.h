/* The sorting kernel of the MIPS live benchmark: a quicksort of words (small
 * ranges finished by insertion), built three ways (for the console's CPU,
 * translated live; natively; and as a reference program run under qemu). */
#ifndef FH_BENCH_SORT_KERNEL_H
#define FH_BENCH_SORT_KERNEL_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
typedef unsigned int uint32_t;
#endif

/* Fills `count` words from `seed`, sorts them ascending and returns a
 * checksum of the sorted words (0xBAD when they are out of order). */
uint32_t sort_pass(uint32_t* words, uint32_t count, uint32_t seed);

#ifdef __cplusplus
}
#endif

#endif
