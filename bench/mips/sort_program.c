/* The reference program of the sorting kernel, run under qemu: PASSES sorts
 * of 4096 words (0 for the start-up alone), then the folded checksums printed
 * as 8 hex digits through raw Linux system calls (no C library). */
#include "sort_kernel.h"
#include "kit/syscalls.h"

static uint32_t words[4096];

void __start(void) {
    uint32_t folded = 0;
    for (int i = 0; i < PASSES; ++i) folded = folded * 3 + sort_pass(words, 4096, (uint32_t)i + 1);
    write_hex_line(folded);
    exit_program();
}
