// Hand assembly for the translator's tests: the few instruction words they use.
#pragma once

#include <cstdint>

namespace translator_test {

// These are the conventional MIPS numbers of $zero, $gp, $sp and $ra. The helpers take registers
// as plain numbers and don't mask them, so a number above 31 would spill into the neighbouring
// field.
constexpr uint32_t kZero = 0, kGp = 28, kSp = 29, kRa = 31;

// Masking to 16 bits keeps a negative immediate from overwriting the register and opcode fields.
// addiu(29, 29, -24) gives 0x24000000 | 0x03A00000 | 0x001D0000 | 0xFFE8 = 0x27BDFFE8.
constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
// The opcode field stays 0 and fn selects the operation: addu(2, 4, 5) gives 0x00800000 |
// 0x00050000 | 0x1000 | 0x21 = 0x00851021.
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}

constexpr uint32_t nop() { return 0; }
// The immediate is the upper half itself, not a full address: lui(4, 0x8040) gives 0x3C048040,
// whereas passing 0x80400000 would leave 0 after the mask.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return immediate(0x0F, 0, rt, static_cast<int32_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return immediate(0x09, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return immediate(0x0D, rs, rt, static_cast<int32_t>(imm)); }
// Loads and stores take their arguments in assembly order, value register, offset, base. The base
// goes into the rs field.
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x23, base, rt, offset); }
constexpr uint32_t lh(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x21, base, rt, offset); }
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x2B, base, rt, offset); }
constexpr uint32_t sh(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x29, base, rt, offset); }
constexpr uint32_t lbu(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x24, base, rt, offset); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x21); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x20); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x25); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x2D); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 0x00); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 0x03); }
// The CPU adds 32 to sa, so dsll32(rd, rt, 0) shifts left by 32.
constexpr uint32_t dsll32(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 0x3C); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x2B); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x26); }
// The product goes to HI and LO, so there is no rd; mflo and mfhi fetch the halves.
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 0x19); }
constexpr uint32_t mflo(uint32_t rd) { return special(0, 0, rd, 0, 0x12); }
constexpr uint32_t mfhi(uint32_t rd) { return special(0, 0, rd, 0, 0x10); }
constexpr uint32_t jr(uint32_t rs) { return special(rs, 0, 0, 0, 0x08); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return special(rs, 0, rd, 0, 0x09); }
constexpr uint32_t mfc1(uint32_t rt, uint32_t fs) { return 0x44000000u | rt << 16 | fs << 11; }

// Control transfers: branch offsets count instructions from the delay slot.
constexpr uint32_t j(uint32_t target) { return 0x02u << 26 | ((target >> 2) & 0x03FFFFFF); }
// Only 26 bits of the word address fit, and the CPU takes the top four address bits from the delay
// slot. jal(0x80400008) gives 0x0C100002, so caller and target must share a 256 MiB region.
constexpr uint32_t jal(uint32_t target) { return 0x03u << 26 | ((target >> 2) & 0x03FFFFFF); }
// Signed arithmetic makes backward branches negative: from 0x80400010 to 0x80400004 is (0x04 -
// 0x14) / 4 = -4.
constexpr int32_t offsetTo(uint32_t from, uint32_t target) {
    return (static_cast<int32_t>(target) - static_cast<int32_t>(from + 4)) / 4;
}
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) { return immediate(0x04, rs, rt, offset); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset) { return immediate(0x05, rs, rt, offset); }
// The likely forms skip the delay slot when the branch is not taken.
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t offset) { return immediate(0x14, rs, rt, offset); }
constexpr uint32_t bnel(uint32_t rs, uint32_t rt, int32_t offset) { return immediate(0x15, rs, rt, offset); }
constexpr uint32_t b(int32_t offset) { return beq(0, 0, offset); }
// The rt field holds the condition code 0x11 here, not a register.
constexpr uint32_t bgezal(uint32_t rs, int32_t offset) { return immediate(0x01, rs, 0x11, offset); }

// System and coprocessor moves.
constexpr uint32_t syscall() { return 0x0000000Cu; }
constexpr uint32_t break_() { return 0x0000000Du; }
constexpr uint32_t teq(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 0x34); }
// Moves to and from a coprocessor differ only in the rs field: 0 reads and 4 writes, hence
// 0x40000000 and 0x40800000.
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | rt << 16 | rd << 11; }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x40800000u | rt << 16 | rd << 11; }
constexpr uint32_t cfc1(uint32_t rt, uint32_t fs) { return 0x44400000u | rt << 16 | fs << 11; }
constexpr uint32_t ctc1(uint32_t rt, uint32_t fs) { return 0x44C00000u | rt << 16 | fs << 11; }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 0x18); }
constexpr uint32_t div_(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 0x1A); }

// FPU.
constexpr uint32_t add_s(uint32_t fd, uint32_t fs, uint32_t ft) { return 0x46000000u | ft << 16 | fs << 11 | fd << 6; }
constexpr uint32_t lwc1(uint32_t ft, int32_t offset, uint32_t base) { return immediate(0x31, base, ft, offset); }
constexpr uint32_t sdc1(uint32_t ft, int32_t offset, uint32_t base) { return immediate(0x3D, base, ft, offset); }

}  // namespace translator_test
