// A caller whose reliance on a patchable callee's registers lies in its cold part, laid out as
// GCC lays out a function's unlikely paths: a symbol "NAME.cold" in .text.unlikely that the hot
// part jumps into. The hot part writes every register it reads after the call; the cold part
// stores rcx, which the call left undefined. The check must follow the jump to find it.
    .intel_syntax noprefix

    .section .text.unlikely,"ax",@progbits
    .type fh_cold_caller.cold, @function
fh_cold_caller.cold:
    mov QWORD PTR [rbx + 16], rcx
    pop rbx
    ret
    .size fh_cold_caller.cold, .-fh_cold_caller.cold

    .text
    .globl fh_cold_caller
    .type fh_cold_caller, @function
    .p2align 4
fh_cold_caller:
    push rbx
    mov rbx, rsi
    mov rcx, QWORD PTR [rsi + 32]
    call fh_pair_increment
    mov rax, QWORD PTR [rbx + 16]
    test rax, rax
    je fh_cold_caller.cold
    pop rbx
    ret
    .size fh_cold_caller, .-fh_cold_caller

    .globl main
    .type main, @function
    .p2align 4
main:
    xor eax, eax
    ret
    .size main, .-main

    .section .note.GNU-stack,"",@progbits
