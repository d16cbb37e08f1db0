/* The reference program of the sorting kernel, run under qemu: PASSES sorts
 * of 4096 words (0 for the start-up alone), then the folded checksums printed
 * as 8 hex digits through raw Linux system calls (no C library). */
#include "sort_kernel.h"

#define SYS_WRITE 4004
#define SYS_EXIT 4001

static long raw_syscall3(long number, long a, long b, long c) {
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                       "memory");
    return v0;
}

static uint32_t words[4096];

void __start(void) {
    uint32_t folded = 0;
    for (int i = 0; i < PASSES; ++i) folded = folded * 3 + sort_pass(words, 4096, (uint32_t)i + 1);
    char line[9];
    for (int k = 0; k < 8; ++k) line[k] = "0123456789abcdef"[(folded >> (28 - 4 * k)) & 15];
    line[8] = '\n';
    raw_syscall3(SYS_WRITE, 1, (long)line, 9);
    raw_syscall3(SYS_EXIT, 0, 0, 0);
    for (;;) {
    }
}
