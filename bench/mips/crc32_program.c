/* The reference program of the MIPS live benchmark, run under qemu: PASSES
 * checksums of 64 KiB (0 for the start-up alone), then the result printed as
 * 8 hex digits through raw Linux system calls (no C library). */
#include "crc32_kernel.h"
#include "kit/syscalls.h"

static uint32_t table[256];
static uint8_t data[65536];

void __start(void) {
    crc32_table(table);
    crc32_fill(data, sizeof(data), 1);
    uint32_t crc = 0;
    for (int i = 0; i < PASSES; ++i) crc = crc32_update(crc, data, sizeof(data), table);
    write_hex_line(crc);
    exit_program();
}
