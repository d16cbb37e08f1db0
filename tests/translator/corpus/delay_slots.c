/* Hand-written control flow whose delay slots the translation must place
 * exactly: a store in a jal's delay slot that the callee reads, branch-likely
 * forms whose slot runs only when taken (a loop and a forward skip), a
 * conditional branch whose slot runs on both paths, a branch-and-link, and a
 * j inside the function. */
#include "kit/corpus.h"

__asm__(".set push\n"
        ".set noreorder\n"
        ".set nomacro\n"
        ".data\n"
        ".align 2\n"
        "slot_cell: .word 0\n"
        ".text\n"

        /* uint32_t read_slot_cell(void): three times the cell. */
        ".globl read_slot_cell\n"
        ".type read_slot_cell, @function\n"
        "read_slot_cell:\n"
        "  lui $9, %hi(slot_cell)\n"
        "  lw $2, %lo(slot_cell)($9)\n"
        "  sll $3, $2, 1\n"
        "  jr $31\n"
        "  addu $2, $2, $3\n"
        ".size read_slot_cell, .-read_slot_cell\n"

        /* uint32_t slot_store_in_jal(a, b): 3a + b, a stored in the jal's slot. */
        ".globl slot_store_in_jal\n"
        ".type slot_store_in_jal, @function\n"
        "slot_store_in_jal:\n"
        "  addiu $29, $29, -24\n"
        "  sw $31, 20($29)\n"
        "  lui $8, %hi(slot_cell)\n"
        "  jal read_slot_cell\n"
        "  sw $4, %lo(slot_cell)($8)\n"
        "  addu $2, $2, $5\n"
        "  lw $31, 20($29)\n"
        "  jr $31\n"
        "  addiu $29, $29, 24\n"
        ".size slot_store_in_jal, .-slot_store_in_jal\n"

        /* uint32_t likely_loop(n, step): n * step + 7 (n - 1); 0 for n = 0. */
        ".globl likely_loop\n"
        ".type likely_loop, @function\n"
        "likely_loop:\n"
        "  beq $4, $0, 2f\n"
        "  or $2, $0, $0\n"
        "1:\n"
        "  addiu $4, $4, -1\n"
        "  addu $2, $2, $5\n"
        "  bnel $4, $0, 1b\n"
        "  addiu $2, $2, 7\n"
        "2:\n"
        "  jr $31\n"
        "  nop\n"
        ".size likely_loop, .-likely_loop\n"

        /* uint32_t likely_skip(a, b): a + 100 when a == b, else a + 1. */
        ".globl likely_skip\n"
        ".type likely_skip, @function\n"
        "likely_skip:\n"
        "  or $2, $4, $0\n"
        "  beql $4, $5, 1f\n"
        "  addiu $2, $2, 100\n"
        "  addiu $2, $2, 1\n"
        "1:\n"
        "  jr $31\n"
        "  nop\n"
        ".size likely_skip, .-likely_skip\n"

        /* uint32_t slot_both_paths(a, b): 1005 when a != b, else 1015. */
        ".globl slot_both_paths\n"
        ".type slot_both_paths, @function\n"
        "slot_both_paths:\n"
        "  or $2, $0, $0\n"
        "  bne $4, $5, 1f\n"
        "  addiu $2, $2, 5\n"
        "  addiu $2, $2, 10\n"
        "1:\n"
        "  jr $31\n"
        "  addiu $2, $2, 1000\n"
        ".size slot_both_paths, .-slot_both_paths\n"

        /* uint32_t add_b_to_v0(void): v0 + a1. */
        ".globl add_b_to_v0\n"
        ".type add_b_to_v0, @function\n"
        "add_b_to_v0:\n"
        ".Ladd_b_to_v0:\n" /* a local name: a branch to it needs no relocation */
        "  jr $31\n"
        "  addu $2, $2, $5\n"
        ".size add_b_to_v0, .-add_b_to_v0\n"

        /* uint32_t link_branch(a, b): 3 + b when a >= 0 (signed), else 3. */
        ".globl link_branch\n"
        ".type link_branch, @function\n"
        "link_branch:\n"
        "  addiu $29, $29, -24\n"
        "  sw $31, 20($29)\n"
        "  or $2, $0, $0\n"
        "  bgezal $4, .Ladd_b_to_v0\n"
        "  addiu $2, $2, 3\n"
        "  lw $31, 20($29)\n"
        "  jr $31\n"
        "  addiu $29, $29, 24\n"
        ".size link_branch, .-link_branch\n"

        /* uint32_t jump_inside(a, b): a + 1 + b. */
        ".globl jump_inside\n"
        ".type jump_inside, @function\n"
        "jump_inside:\n"
        "  j 1f\n"
        "  addiu $2, $4, 1\n"
        "  addiu $2, $2, 50\n"
        "1:\n"
        "  jr $31\n"
        "  addu $2, $2, $5\n"
        ".size jump_inside, .-jump_inside\n"
        ".set pop\n");
