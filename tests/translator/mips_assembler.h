// Hand assembly for the translator's tests: the few instruction words they use.
#pragma once

#include <cstdint>

namespace translator_test {

constexpr uint32_t kZero = 0, kGp = 28, kSp = 29, kRa = 31;

constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}

constexpr uint32_t nop() { return 0; }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return immediate(0x0F, 0, rt, static_cast<int32_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return immediate(0x09, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return immediate(0x0D, rs, rt, static_cast<int32_t>(imm)); }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x23, base, rt, offset); }
constexpr uint32_t lh(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x21, base, rt, offset); }
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return immediate(0x2B, base, rt, offset); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x21); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x20); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x25); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 0x2D); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 0x00); }
constexpr uint32_t mfhi(uint32_t rd) { return special(0, 0, rd, 0, 0x10); }
constexpr uint32_t jr(uint32_t rs) { return special(rs, 0, 0, 0, 0x08); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return special(rs, 0, rd, 0, 0x09); }
constexpr uint32_t mfc1(uint32_t rt, uint32_t fs) { return 0x44000000u | rt << 16 | fs << 11; }

}  // namespace translator_test
