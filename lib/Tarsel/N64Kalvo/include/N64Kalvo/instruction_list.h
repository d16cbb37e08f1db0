// Every instruction the VR4300 decoder knows (MIPS III with COP0, the FPU's S,
// D, W and L formats, and the coprocessor-2 encodings the CPU reserves), one row
// each: X(id, mnemonic, text format, control kind, flags, match, mask). A word is
// the instruction when (word & mask) == match; the mask holds the opcode and
// function bits and every field the architecture requires to be zero.
//
// Rows marked Pseudo are forms of the row before them that the decoder reports
// under their own id (the zero word, beq $0,$0 and subu rd,$0,rt); the generic
// coprocessor operations (c0, c1, c2) take every word of their coprocessor's
// operation space that no other row claims.
#pragma once

// Field masks that the rows require to be zero.
#define N64KALVO_RS 0x03E00000u
// Bits 16 to 20, the field Instruction::rt() and ft() read. Rows that take no second register add
// it to their mask, so blez with rt 1 (0x18010000) keeps that bit after masking and differs from
// the match 0x18000000. What happens to a word refused this way depends on the opcode: that blez
// fits no other row and is Invalid, while sqrt.s with a nonzero ft still has the shape of a
// coprocessor-1 operation and lands on the generic c1 row.
#define N64KALVO_RT 0x001F0000u
// Bits 11 to 15, the field Instruction::rd() and fs() read. Multiplies and divides put their
// result in hi and lo, so they require it to be zero: 0x00001018, a mult naming rd 2, masks to
// itself instead of 0x18 and no row accepts it. The jalr row leaves this mask out on purpose,
// because its rd names the register that receives the return address; adding it there would reject
// the usual jalr that links through $31.
#define N64KALVO_RD 0x0000F800u
// Bits 6 to 10, the field Instruction::sa() and fd() read. Three-register arithmetic and the
// variable shifts have no shift amount, so they require zero here; this keeps later encodings that
// reuse the field from passing as older ones, for example 0x00000046 (rotrv) is not taken for
// srlv, whose match is 0x06. In the FPU compares the same bits would hold a condition-code number.
// The VR4300 has a single condition bit, so c.eq.s with code 1 (0x46000132) misses its row and
// falls to c1.
#define N64KALVO_SA 0x000007C0u

// Only the top six bits decide, and the other 26 stay free for operands: PRIMARY(0x09) gives match
// 0x24000000, and 0x27BDFFE0 masked with 0xFC000000 equals it, so the word is addiu. The argument
// is pasted to the u suffix before any expansion, so it has to be a literal number, not a named
// constant. Rows that also need a zero field, such as blez and lui, write their pair out by hand.
// A word like 0x10000003 fits both Beq and the narrower B row, so a lookup must let the pseudo row
// win.
#define N64KALVO_PRIMARY(op) ((op##u) << 26), 0xFC000000u
// The opcode of this group is 0, so the match is the function code alone and the mask has to
// include the opcode bits to keep other groups out. For jr the mask grows to 0xFC1FFFFF, and jr
// $ra (0x03E00008) reduces to 0x00000008. The zero argument is not pasted, so it may be an OR of
// field masks. Syscall, break and the traps pass 0u because the bits between their fields and the
// function code carry a free code number. The zero word also satisfies Sll, and every negu
// satisfies Subu, so the pseudo rows must take precedence.
#define N64KALVO_SPECIAL(fn, zero) (fn##u), (0xFC00003Fu | (zero))
// Opcode 1 has no function code; the five rt bits choose the operation instead, which leaves rs
// and the low 16 bits free. REGIMM(0x11) gives match 0x04110000, so a bgezal with any rs and
// offset fits it. For these instructions Instruction::rt() therefore returns the selector and not
// a register number. The rows carry no WritesRt flag, and that includes the linking branches: the
// register they write is $31, which no field of the word names.
#define N64KALVO_REGIMM(rt) (0x04000000u | ((rt##u) << 16)), 0xFC1F0000u
// The base 0x40000000 is opcode 0x10 with its two low bits clear, so OR-ing in the coprocessor
// number gives opcodes 0x10 to 0x12, and rs then picks the direction and width of the move.
// MOVE(1, 0x04) is 0x44800000; mtc1 $at,$f12 (0x44816000) loses its rt and rd under the mask and
// equals it. The low eleven bits must be zero, which refuses later forms that put a register
// select there. All the rs values used are below 0x10, so bit 25 stays clear and a move can never
// also fit the generic c0, c1 or c2 rows.
#define N64KALVO_MOVE(cop, rs) (0x40000000u | ((cop##u) << 26) | ((rs##u) << 21)), 0xFFE007FFu
// The extra 0x01000000 in the base is rs value 8, which marks a coprocessor branch. In the rt
// value bit 0 tells true from false and bit 1 marks the likely form, so BC(1, 0x01) is bc1t at
// 0x45010000 and BC(1, 0x03) is bc1tl at 0x45030000. The mask pins the whole upper half and leaves
// the 16-bit offset free. Since all five rt bits count, a branch on a numbered condition code,
// such as 0x45050000, fits no row; bit 25 is clear, so the generic c1 row does not take it either.
#define N64KALVO_BC(cop, rt) (0x41000000u | ((cop##u) << 26) | ((rt##u) << 16)), 0xFFFF0000u
// Opcode 0x11 with the operand format in the rs position: 16 is S, 17 is D, 20 is W and 21 is L.
// FPU(20, 0x20, ...) gives 0x46800020, cvt.s.w. Arithmetic on two operands passes 0u for zero and
// keeps all three register fields free; one-operand rows pass the ft mask and compares the fd
// mask, so c.lt.s has mask 0xFFE007FF and 0x4602003C reduces to its match 0x4600003C. Each of
// these formats sets bit 25, so every word matched here fits the Cop1 row too, which may be chosen
// only when none of these does, as for function 0x20 with format 16.
#define N64KALVO_FPU(fmt, fn, zero) (0x44000000u | ((fmt##u) << 21) | (fn##u)), (0xFFE0003Fu | (zero))

// X(id, mnemonic, format, control, flags, match, mask); X takes match and mask
// as its variadic part, since the encoding helpers above expand to both.
#define N64KALVO_INSTRUCTION_LIST(X)                                                              \
    X(Invalid, "invalid", None, None, 0, 0xFFFFFFFFu, 0u)                                         \
    /* Primary opcodes */                                                                         \
    X(J, "j", Jump, Jump, 0, N64KALVO_PRIMARY(0x02))                                              \
    X(Jal, "jal", Call, Call, 0, N64KALVO_PRIMARY(0x03))                                          \
    X(Beq, "beq", RsRtBranch, Branch, 0, N64KALVO_PRIMARY(0x04))                                  \
    X(B, "b", Branch, Branch, Pseudo, 0x10000000u, 0xFFFF0000u)                                   \
    X(Bne, "bne", RsRtBranch, Branch, 0, N64KALVO_PRIMARY(0x05))                                  \
    X(Blez, "blez", RsBranch, Branch, 0, (0x06u << 26), 0xFC000000u | N64KALVO_RT)                \
    X(Bgtz, "bgtz", RsBranch, Branch, 0, (0x07u << 26), 0xFC000000u | N64KALVO_RT)                \
    X(Addi, "addi", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x08))                             \
    X(Addiu, "addiu", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x09))                           \
    X(Slti, "slti", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x0A))                             \
    X(Sltiu, "sltiu", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x0B))                           \
    X(Andi, "andi", RtRsUimm, None, WritesRt, N64KALVO_PRIMARY(0x0C))                             \
    X(Ori, "ori", RtRsUimm, None, WritesRt, N64KALVO_PRIMARY(0x0D))                               \
    X(Xori, "xori", RtRsUimm, None, WritesRt, N64KALVO_PRIMARY(0x0E))                             \
    X(Lui, "lui", RtUimm, None, WritesRt, (0x0Fu << 26), 0xFC000000u | N64KALVO_RS)               \
    X(Beql, "beql", RsRtBranch, Branch, Likely, N64KALVO_PRIMARY(0x14))                           \
    X(Bnel, "bnel", RsRtBranch, Branch, Likely, N64KALVO_PRIMARY(0x15))                           \
    X(Blezl, "blezl", RsBranch, Branch, Likely, (0x16u << 26), 0xFC000000u | N64KALVO_RT)         \
    X(Bgtzl, "bgtzl", RsBranch, Branch, Likely, (0x17u << 26), 0xFC000000u | N64KALVO_RT)         \
    X(Daddi, "daddi", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x18))                           \
    X(Daddiu, "daddiu", RtRsSimm, None, WritesRt, N64KALVO_PRIMARY(0x19))                         \
    X(Ldl, "ldl", Mem, None, WritesRt, N64KALVO_PRIMARY(0x1A))                                    \
    X(Ldr, "ldr", Mem, None, WritesRt, N64KALVO_PRIMARY(0x1B))                                    \
    X(Lb, "lb", Mem, None, WritesRt, N64KALVO_PRIMARY(0x20))                                      \
    X(Lh, "lh", Mem, None, WritesRt, N64KALVO_PRIMARY(0x21))                                      \
    X(Lwl, "lwl", Mem, None, WritesRt, N64KALVO_PRIMARY(0x22))                                    \
    X(Lw, "lw", Mem, None, WritesRt, N64KALVO_PRIMARY(0x23))                                      \
    X(Lbu, "lbu", Mem, None, WritesRt, N64KALVO_PRIMARY(0x24))                                    \
    X(Lhu, "lhu", Mem, None, WritesRt, N64KALVO_PRIMARY(0x25))                                    \
    X(Lwr, "lwr", Mem, None, WritesRt, N64KALVO_PRIMARY(0x26))                                    \
    X(Lwu, "lwu", Mem, None, WritesRt, N64KALVO_PRIMARY(0x27))                                    \
    X(Sb, "sb", Mem, None, 0, N64KALVO_PRIMARY(0x28))                                             \
    X(Sh, "sh", Mem, None, 0, N64KALVO_PRIMARY(0x29))                                             \
    X(Swl, "swl", Mem, None, 0, N64KALVO_PRIMARY(0x2A))                                           \
    X(Sw, "sw", Mem, None, 0, N64KALVO_PRIMARY(0x2B))                                             \
    X(Sdl, "sdl", Mem, None, 0, N64KALVO_PRIMARY(0x2C))                                           \
    X(Sdr, "sdr", Mem, None, 0, N64KALVO_PRIMARY(0x2D))                                           \
    X(Swr, "swr", Mem, None, 0, N64KALVO_PRIMARY(0x2E))                                           \
    X(Cache, "cache", Cache, None, 0, N64KALVO_PRIMARY(0x2F))                                     \
    X(Ll, "ll", Mem, None, WritesRt, N64KALVO_PRIMARY(0x30))                                      \
    X(Lwc1, "lwc1", MemFpu, None, 0, N64KALVO_PRIMARY(0x31))                                      \
    X(Lwc2, "lwc2", MemCop, None, 0, N64KALVO_PRIMARY(0x32))                                      \
    X(Lld, "lld", Mem, None, WritesRt, N64KALVO_PRIMARY(0x34))                                    \
    X(Ldc1, "ldc1", MemFpu, None, 0, N64KALVO_PRIMARY(0x35))                                      \
    X(Ldc2, "ldc2", MemCop, None, 0, N64KALVO_PRIMARY(0x36))                                      \
    X(Ld, "ld", Mem, None, WritesRt, N64KALVO_PRIMARY(0x37))                                      \
    X(Sc, "sc", Mem, None, WritesRt, N64KALVO_PRIMARY(0x38))                                      \
    X(Swc1, "swc1", MemFpu, None, 0, N64KALVO_PRIMARY(0x39))                                      \
    X(Swc2, "swc2", MemCop, None, 0, N64KALVO_PRIMARY(0x3A))                                      \
    X(Scd, "scd", Mem, None, WritesRt, N64KALVO_PRIMARY(0x3C))                                    \
    X(Sdc1, "sdc1", MemFpu, None, 0, N64KALVO_PRIMARY(0x3D))                                      \
    X(Sdc2, "sdc2", MemCop, None, 0, N64KALVO_PRIMARY(0x3E))                                      \
    X(Sd, "sd", Mem, None, 0, N64KALVO_PRIMARY(0x3F))                                             \
    /* SPECIAL */                                                                                 \
    X(Sll, "sll", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x00, N64KALVO_RS))                    \
    X(Nop, "nop", None, None, Pseudo, 0u, 0xFFFFFFFFu)                                            \
    X(Srl, "srl", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x02, N64KALVO_RS))                    \
    X(Sra, "sra", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x03, N64KALVO_RS))                    \
    X(Sllv, "sllv", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x04, N64KALVO_SA))                  \
    X(Srlv, "srlv", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x06, N64KALVO_SA))                  \
    X(Srav, "srav", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x07, N64KALVO_SA))                  \
    X(Jr, "jr", Rs, JumpRegister, 0, N64KALVO_SPECIAL(0x08, N64KALVO_RT | N64KALVO_RD | N64KALVO_SA)) \
    X(Jalr, "jalr", Jalr, CallRegister, WritesRd, N64KALVO_SPECIAL(0x09, N64KALVO_RT | N64KALVO_SA)) \
    X(Syscall, "syscall", Syscall, None, 0, N64KALVO_SPECIAL(0x0C, 0u))                           \
    X(Break, "break", Break, None, 0, N64KALVO_SPECIAL(0x0D, 0u))                                 \
    X(Sync, "sync", None, None, 0, 0x0000000Fu, 0xFFFFFFFFu)                                      \
    X(Mfhi, "mfhi", Rd, None, WritesRd, N64KALVO_SPECIAL(0x10, N64KALVO_RS | N64KALVO_RT | N64KALVO_SA)) \
    X(Mthi, "mthi", Rs, None, 0, N64KALVO_SPECIAL(0x11, N64KALVO_RT | N64KALVO_RD | N64KALVO_SA)) \
    X(Mflo, "mflo", Rd, None, WritesRd, N64KALVO_SPECIAL(0x12, N64KALVO_RS | N64KALVO_RT | N64KALVO_SA)) \
    X(Mtlo, "mtlo", Rs, None, 0, N64KALVO_SPECIAL(0x13, N64KALVO_RT | N64KALVO_RD | N64KALVO_SA)) \
    X(Dsllv, "dsllv", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x14, N64KALVO_SA))                \
    X(Dsrlv, "dsrlv", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x16, N64KALVO_SA))                \
    X(Dsrav, "dsrav", RdRtRs, None, WritesRd, N64KALVO_SPECIAL(0x17, N64KALVO_SA))                \
    X(Mult, "mult", RsRt, None, 0, N64KALVO_SPECIAL(0x18, N64KALVO_RD | N64KALVO_SA))             \
    X(Multu, "multu", RsRt, None, 0, N64KALVO_SPECIAL(0x19, N64KALVO_RD | N64KALVO_SA))           \
    X(Div, "div", ZeroRsRt, None, 0, N64KALVO_SPECIAL(0x1A, N64KALVO_RD | N64KALVO_SA))           \
    X(Divu, "divu", ZeroRsRt, None, 0, N64KALVO_SPECIAL(0x1B, N64KALVO_RD | N64KALVO_SA))         \
    X(Dmult, "dmult", RsRt, None, 0, N64KALVO_SPECIAL(0x1C, N64KALVO_RD | N64KALVO_SA))           \
    X(Dmultu, "dmultu", RsRt, None, 0, N64KALVO_SPECIAL(0x1D, N64KALVO_RD | N64KALVO_SA))         \
    X(Ddiv, "ddiv", ZeroRsRt, None, 0, N64KALVO_SPECIAL(0x1E, N64KALVO_RD | N64KALVO_SA))         \
    X(Ddivu, "ddivu", ZeroRsRt, None, 0, N64KALVO_SPECIAL(0x1F, N64KALVO_RD | N64KALVO_SA))       \
    X(Add, "add", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x20, N64KALVO_SA))                    \
    X(Addu, "addu", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x21, N64KALVO_SA))                  \
    X(Sub, "sub", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x22, N64KALVO_SA))                    \
    X(Subu, "subu", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x23, N64KALVO_SA))                  \
    X(Negu, "negu", RdRt, None, WritesRd | Pseudo, 0x00000023u, 0xFFE007FFu)                      \
    X(And, "and", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x24, N64KALVO_SA))                    \
    X(Or, "or", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x25, N64KALVO_SA))                      \
    X(Xor, "xor", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x26, N64KALVO_SA))                    \
    X(Nor, "nor", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x27, N64KALVO_SA))                    \
    X(Slt, "slt", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2A, N64KALVO_SA))                    \
    X(Sltu, "sltu", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2B, N64KALVO_SA))                  \
    X(Dadd, "dadd", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2C, N64KALVO_SA))                  \
    X(Daddu, "daddu", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2D, N64KALVO_SA))                \
    X(Dsub, "dsub", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2E, N64KALVO_SA))                  \
    X(Dsubu, "dsubu", RdRsRt, None, WritesRd, N64KALVO_SPECIAL(0x2F, N64KALVO_SA))                \
    X(Tge, "tge", Trap, None, 0, N64KALVO_SPECIAL(0x30, 0u))                                      \
    X(Tgeu, "tgeu", Trap, None, 0, N64KALVO_SPECIAL(0x31, 0u))                                    \
    X(Tlt, "tlt", Trap, None, 0, N64KALVO_SPECIAL(0x32, 0u))                                      \
    X(Tltu, "tltu", Trap, None, 0, N64KALVO_SPECIAL(0x33, 0u))                                    \
    X(Teq, "teq", Trap, None, 0, N64KALVO_SPECIAL(0x34, 0u))                                      \
    X(Tne, "tne", Trap, None, 0, N64KALVO_SPECIAL(0x36, 0u))                                      \
    X(Dsll, "dsll", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x38, N64KALVO_RS))                  \
    X(Dsrl, "dsrl", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x3A, N64KALVO_RS))                  \
    X(Dsra, "dsra", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x3B, N64KALVO_RS))                  \
    X(Dsll32, "dsll32", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x3C, N64KALVO_RS))              \
    X(Dsrl32, "dsrl32", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x3E, N64KALVO_RS))              \
    X(Dsra32, "dsra32", RdRtSa, None, WritesRd, N64KALVO_SPECIAL(0x3F, N64KALVO_RS))              \
    /* REGIMM */                                                                                  \
    X(Bltz, "bltz", RsBranch, Branch, 0, N64KALVO_REGIMM(0x00))                                   \
    X(Bgez, "bgez", RsBranch, Branch, 0, N64KALVO_REGIMM(0x01))                                   \
    X(Bltzl, "bltzl", RsBranch, Branch, Likely, N64KALVO_REGIMM(0x02))                            \
    X(Bgezl, "bgezl", RsBranch, Branch, Likely, N64KALVO_REGIMM(0x03))                            \
    X(Tgei, "tgei", RsSimm, None, 0, N64KALVO_REGIMM(0x08))                                       \
    X(Tgeiu, "tgeiu", RsSimm, None, 0, N64KALVO_REGIMM(0x09))                                     \
    X(Tlti, "tlti", RsSimm, None, 0, N64KALVO_REGIMM(0x0A))                                       \
    X(Tltiu, "tltiu", RsSimm, None, 0, N64KALVO_REGIMM(0x0B))                                     \
    X(Teqi, "teqi", RsSimm, None, 0, N64KALVO_REGIMM(0x0C))                                       \
    X(Tnei, "tnei", RsSimm, None, 0, N64KALVO_REGIMM(0x0E))                                       \
    X(Bltzal, "bltzal", RsBranch, Branch, 0, N64KALVO_REGIMM(0x10))                               \
    X(Bgezal, "bgezal", RsBranch, Branch, 0, N64KALVO_REGIMM(0x11))                               \
    X(Bltzall, "bltzall", RsBranch, Branch, Likely, N64KALVO_REGIMM(0x12))                        \
    X(Bgezall, "bgezall", RsBranch, Branch, Likely, N64KALVO_REGIMM(0x13))                        \
    /* COP0 */                                                                                    \
    X(Mfc0, "mfc0", RtCopReg, None, WritesRt, N64KALVO_MOVE(0, 0x00))                             \
    X(Dmfc0, "dmfc0", RtCopReg, None, WritesRt, N64KALVO_MOVE(0, 0x01))                           \
    X(Cfc0, "cfc0", RtCopReg, None, WritesRt, N64KALVO_MOVE(0, 0x02))                             \
    X(Mtc0, "mtc0", RtCopReg, None, 0, N64KALVO_MOVE(0, 0x04))                                    \
    X(Dmtc0, "dmtc0", RtCopReg, None, 0, N64KALVO_MOVE(0, 0x05))                                  \
    X(Ctc0, "ctc0", RtCopReg, None, 0, N64KALVO_MOVE(0, 0x06))                                    \
    X(Bc0f, "bc0f", Branch, Branch, 0, N64KALVO_BC(0, 0x00))                                      \
    X(Bc0t, "bc0t", Branch, Branch, 0, N64KALVO_BC(0, 0x01))                                      \
    X(Bc0fl, "bc0fl", Branch, Branch, Likely, N64KALVO_BC(0, 0x02))                               \
    X(Bc0tl, "bc0tl", Branch, Branch, Likely, N64KALVO_BC(0, 0x03))                               \
    X(Tlbr, "tlbr", None, None, 0, 0x42000001u, 0xFFFFFFFFu)                                      \
    X(Tlbwi, "tlbwi", None, None, 0, 0x42000002u, 0xFFFFFFFFu)                                    \
    X(Tlbwr, "tlbwr", None, None, 0, 0x42000006u, 0xFFFFFFFFu)                                    \
    X(Tlbp, "tlbp", None, None, 0, 0x42000008u, 0xFFFFFFFFu)                                      \
    X(Eret, "eret", None, None, 0, 0x42000018u, 0xFFFFFFFFu)                                      \
    X(Cop0, "c0", CopOperation, None, 0, 0x42000000u, 0xFE000000u)                                \
    /* COP1: moves and branches */                                                                \
    X(Mfc1, "mfc1", RtFs, None, WritesRt, N64KALVO_MOVE(1, 0x00))                                 \
    X(Dmfc1, "dmfc1", RtFs, None, WritesRt, N64KALVO_MOVE(1, 0x01))                               \
    X(Cfc1, "cfc1", RtFpuControl, None, WritesRt, N64KALVO_MOVE(1, 0x02))                         \
    X(Mtc1, "mtc1", RtFs, None, 0, N64KALVO_MOVE(1, 0x04))                                        \
    X(Dmtc1, "dmtc1", RtFs, None, 0, N64KALVO_MOVE(1, 0x05))                                      \
    X(Ctc1, "ctc1", RtFpuControl, None, 0, N64KALVO_MOVE(1, 0x06))                                \
    X(Bc1f, "bc1f", Branch, Branch, 0, N64KALVO_BC(1, 0x00))                                      \
    X(Bc1t, "bc1t", Branch, Branch, 0, N64KALVO_BC(1, 0x01))                                      \
    X(Bc1fl, "bc1fl", Branch, Branch, Likely, N64KALVO_BC(1, 0x02))                               \
    X(Bc1tl, "bc1tl", Branch, Branch, Likely, N64KALVO_BC(1, 0x03))                               \
    /* COP1, single precision */                                                                  \
    X(AddS, "add.s", FdFsFt, None, 0, N64KALVO_FPU(16, 0x00, 0u))                                 \
    X(SubS, "sub.s", FdFsFt, None, 0, N64KALVO_FPU(16, 0x01, 0u))                                 \
    X(MulS, "mul.s", FdFsFt, None, 0, N64KALVO_FPU(16, 0x02, 0u))                                 \
    X(DivS, "div.s", FdFsFt, None, 0, N64KALVO_FPU(16, 0x03, 0u))                                 \
    X(SqrtS, "sqrt.s", FdFs, None, 0, N64KALVO_FPU(16, 0x04, N64KALVO_RT))                        \
    X(AbsS, "abs.s", FdFs, None, 0, N64KALVO_FPU(16, 0x05, N64KALVO_RT))                          \
    X(MovS, "mov.s", FdFs, None, 0, N64KALVO_FPU(16, 0x06, N64KALVO_RT))                          \
    X(NegS, "neg.s", FdFs, None, 0, N64KALVO_FPU(16, 0x07, N64KALVO_RT))                          \
    X(RoundLS, "round.l.s", FdFs, None, 0, N64KALVO_FPU(16, 0x08, N64KALVO_RT))                   \
    X(TruncLS, "trunc.l.s", FdFs, None, 0, N64KALVO_FPU(16, 0x09, N64KALVO_RT))                   \
    X(CeilLS, "ceil.l.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0A, N64KALVO_RT))                     \
    X(FloorLS, "floor.l.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0B, N64KALVO_RT))                   \
    X(RoundWS, "round.w.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0C, N64KALVO_RT))                   \
    X(TruncWS, "trunc.w.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0D, N64KALVO_RT))                   \
    X(CeilWS, "ceil.w.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0E, N64KALVO_RT))                     \
    X(FloorWS, "floor.w.s", FdFs, None, 0, N64KALVO_FPU(16, 0x0F, N64KALVO_RT))                   \
    X(CvtDS, "cvt.d.s", FdFs, None, 0, N64KALVO_FPU(16, 0x21, N64KALVO_RT))                       \
    X(CvtWS, "cvt.w.s", FdFs, None, 0, N64KALVO_FPU(16, 0x24, N64KALVO_RT))                       \
    X(CvtLS, "cvt.l.s", FdFs, None, 0, N64KALVO_FPU(16, 0x25, N64KALVO_RT))                       \
    X(CFS, "c.f.s", FsFt, None, 0, N64KALVO_FPU(16, 0x30, N64KALVO_SA))                           \
    X(CUnS, "c.un.s", FsFt, None, 0, N64KALVO_FPU(16, 0x31, N64KALVO_SA))                         \
    X(CEqS, "c.eq.s", FsFt, None, 0, N64KALVO_FPU(16, 0x32, N64KALVO_SA))                         \
    X(CUeqS, "c.ueq.s", FsFt, None, 0, N64KALVO_FPU(16, 0x33, N64KALVO_SA))                       \
    X(COltS, "c.olt.s", FsFt, None, 0, N64KALVO_FPU(16, 0x34, N64KALVO_SA))                       \
    X(CUltS, "c.ult.s", FsFt, None, 0, N64KALVO_FPU(16, 0x35, N64KALVO_SA))                       \
    X(COleS, "c.ole.s", FsFt, None, 0, N64KALVO_FPU(16, 0x36, N64KALVO_SA))                       \
    X(CUleS, "c.ule.s", FsFt, None, 0, N64KALVO_FPU(16, 0x37, N64KALVO_SA))                       \
    X(CSfS, "c.sf.s", FsFt, None, 0, N64KALVO_FPU(16, 0x38, N64KALVO_SA))                         \
    X(CNgleS, "c.ngle.s", FsFt, None, 0, N64KALVO_FPU(16, 0x39, N64KALVO_SA))                     \
    X(CSeqS, "c.seq.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3A, N64KALVO_SA))                       \
    X(CNglS, "c.ngl.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3B, N64KALVO_SA))                       \
    X(CLtS, "c.lt.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3C, N64KALVO_SA))                         \
    X(CNgeS, "c.nge.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3D, N64KALVO_SA))                       \
    X(CLeS, "c.le.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3E, N64KALVO_SA))                         \
    X(CNgtS, "c.ngt.s", FsFt, None, 0, N64KALVO_FPU(16, 0x3F, N64KALVO_SA))                       \
    /* COP1, double precision */                                                                  \
    X(AddD, "add.d", FdFsFt, None, 0, N64KALVO_FPU(17, 0x00, 0u))                                 \
    X(SubD, "sub.d", FdFsFt, None, 0, N64KALVO_FPU(17, 0x01, 0u))                                 \
    X(MulD, "mul.d", FdFsFt, None, 0, N64KALVO_FPU(17, 0x02, 0u))                                 \
    X(DivD, "div.d", FdFsFt, None, 0, N64KALVO_FPU(17, 0x03, 0u))                                 \
    X(SqrtD, "sqrt.d", FdFs, None, 0, N64KALVO_FPU(17, 0x04, N64KALVO_RT))                        \
    X(AbsD, "abs.d", FdFs, None, 0, N64KALVO_FPU(17, 0x05, N64KALVO_RT))                          \
    X(MovD, "mov.d", FdFs, None, 0, N64KALVO_FPU(17, 0x06, N64KALVO_RT))                          \
    X(NegD, "neg.d", FdFs, None, 0, N64KALVO_FPU(17, 0x07, N64KALVO_RT))                          \
    X(RoundLD, "round.l.d", FdFs, None, 0, N64KALVO_FPU(17, 0x08, N64KALVO_RT))                   \
    X(TruncLD, "trunc.l.d", FdFs, None, 0, N64KALVO_FPU(17, 0x09, N64KALVO_RT))                   \
    X(CeilLD, "ceil.l.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0A, N64KALVO_RT))                     \
    X(FloorLD, "floor.l.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0B, N64KALVO_RT))                   \
    X(RoundWD, "round.w.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0C, N64KALVO_RT))                   \
    X(TruncWD, "trunc.w.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0D, N64KALVO_RT))                   \
    X(CeilWD, "ceil.w.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0E, N64KALVO_RT))                     \
    X(FloorWD, "floor.w.d", FdFs, None, 0, N64KALVO_FPU(17, 0x0F, N64KALVO_RT))                   \
    X(CvtSD, "cvt.s.d", FdFs, None, 0, N64KALVO_FPU(17, 0x20, N64KALVO_RT))                       \
    X(CvtWD, "cvt.w.d", FdFs, None, 0, N64KALVO_FPU(17, 0x24, N64KALVO_RT))                       \
    X(CvtLD, "cvt.l.d", FdFs, None, 0, N64KALVO_FPU(17, 0x25, N64KALVO_RT))                       \
    X(CFD, "c.f.d", FsFt, None, 0, N64KALVO_FPU(17, 0x30, N64KALVO_SA))                           \
    X(CUnD, "c.un.d", FsFt, None, 0, N64KALVO_FPU(17, 0x31, N64KALVO_SA))                         \
    X(CEqD, "c.eq.d", FsFt, None, 0, N64KALVO_FPU(17, 0x32, N64KALVO_SA))                         \
    X(CUeqD, "c.ueq.d", FsFt, None, 0, N64KALVO_FPU(17, 0x33, N64KALVO_SA))                       \
    X(COltD, "c.olt.d", FsFt, None, 0, N64KALVO_FPU(17, 0x34, N64KALVO_SA))                       \
    X(CUltD, "c.ult.d", FsFt, None, 0, N64KALVO_FPU(17, 0x35, N64KALVO_SA))                       \
    X(COleD, "c.ole.d", FsFt, None, 0, N64KALVO_FPU(17, 0x36, N64KALVO_SA))                       \
    X(CUleD, "c.ule.d", FsFt, None, 0, N64KALVO_FPU(17, 0x37, N64KALVO_SA))                       \
    X(CSfD, "c.sf.d", FsFt, None, 0, N64KALVO_FPU(17, 0x38, N64KALVO_SA))                         \
    X(CNgleD, "c.ngle.d", FsFt, None, 0, N64KALVO_FPU(17, 0x39, N64KALVO_SA))                     \
    X(CSeqD, "c.seq.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3A, N64KALVO_SA))                       \
    X(CNglD, "c.ngl.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3B, N64KALVO_SA))                       \
    X(CLtD, "c.lt.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3C, N64KALVO_SA))                         \
    X(CNgeD, "c.nge.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3D, N64KALVO_SA))                       \
    X(CLeD, "c.le.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3E, N64KALVO_SA))                         \
    X(CNgtD, "c.ngt.d", FsFt, None, 0, N64KALVO_FPU(17, 0x3F, N64KALVO_SA))                       \
    /* COP1, 32- and 64-bit integers */                                                           \
    X(CvtSW, "cvt.s.w", FdFs, None, 0, N64KALVO_FPU(20, 0x20, N64KALVO_RT))                       \
    X(CvtDW, "cvt.d.w", FdFs, None, 0, N64KALVO_FPU(20, 0x21, N64KALVO_RT))                       \
    X(CvtSL, "cvt.s.l", FdFs, None, 0, N64KALVO_FPU(21, 0x20, N64KALVO_RT))                       \
    X(CvtDL, "cvt.d.l", FdFs, None, 0, N64KALVO_FPU(21, 0x21, N64KALVO_RT))                       \
    X(Cop1, "c1", CopOperation, None, 0, 0x46000000u, 0xFE000000u)                                \
    /* COP2 (reserved on the console; decoded so the translator can name them) */                \
    X(Mfc2, "mfc2", RtCopReg, None, WritesRt, N64KALVO_MOVE(2, 0x00))                             \
    X(Dmfc2, "dmfc2", RtCopReg, None, WritesRt, N64KALVO_MOVE(2, 0x01))                           \
    X(Cfc2, "cfc2", RtCopReg, None, WritesRt, N64KALVO_MOVE(2, 0x02))                             \
    X(Mtc2, "mtc2", RtCopReg, None, 0, N64KALVO_MOVE(2, 0x04))                                    \
    X(Dmtc2, "dmtc2", RtCopReg, None, 0, N64KALVO_MOVE(2, 0x05))                                  \
    X(Ctc2, "ctc2", RtCopReg, None, 0, N64KALVO_MOVE(2, 0x06))                                    \
    X(Bc2f, "bc2f", Branch, Branch, 0, N64KALVO_BC(2, 0x00))                                      \
    X(Bc2t, "bc2t", Branch, Branch, 0, N64KALVO_BC(2, 0x01))                                      \
    X(Bc2fl, "bc2fl", Branch, Branch, Likely, N64KALVO_BC(2, 0x02))                               \
    X(Bc2tl, "bc2tl", Branch, Branch, Likely, N64KALVO_BC(2, 0x03))                               \
    X(Cop2, "c2", CopOperation, None, 0, 0x4A000000u, 0xFE000000u)
