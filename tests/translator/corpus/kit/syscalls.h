/* The raw Linux system calls of the MIPS programs that qemu runs (they link no
 * C library): write and exit, for o32 and n64, and a word printed as a line of
 * eight hex digits. Shared by the corpus's driver and the live benchmark's
 * reference programs. */
#ifndef FH_TRANSLATOR_SYSCALLS_H
#define FH_TRANSLATOR_SYSCALLS_H

#if defined(__mips64) && _MIPS_SIM == _ABI64
#define SYS_WRITE 5001
#define SYS_EXIT 5058
#else
#define SYS_WRITE 4004
#define SYS_EXIT 4001
#endif

static inline long raw_syscall3(long number, long a, long b, long c) {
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

/* `value` as eight hex digits and a line break on standard output. */
static inline void write_hex_line(unsigned int value) {
    char line[9];
    for (int k = 0; k < 8; ++k) line[k] = "0123456789abcdef"[(value >> (28 - 4 * k)) & 15];
    line[8] = '\n';
    raw_syscall3(SYS_WRITE, 1, (long)line, 9);
}

static inline void exit_program(void) {
    raw_syscall3(SYS_EXIT, 0, 0, 0);
    for (;;) {
    }
}

#endif
