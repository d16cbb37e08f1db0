// Disassembly text: signed immediates and offsets in decimal, unsigned
// immediates, shift amounts and codes in lower-case hexadecimal.
#include <fmt/format.h>

#include "instruction_table.h"

namespace N64Kalvo {

namespace {

constexpr const char* kGprNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                       "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                       "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// Registers 0 and 31 have names of their own; another number is printed as it is, so 5 gives $5.
std::string fpuControlName(uint32_t reg) {
    if (reg == 0) return "c1_fir";
    if (reg == 31) return "c1_fcsr";
    return fmt::format("${}", reg);
}

}  // namespace

// The mask keeps the index inside the table, so 33 yields the name of register 1.
const char* gprName(uint32_t reg) { return kGprNames[reg & 31]; }

// The format in the instruction's table row selects the operand layout, and the mnemonic is put in
// front at the end. The translator writes this text into the generated code as a comment and into
// its error messages.
std::string Instruction::disassemble() const {
    using detail::Format;
    const detail::InstrInfo& info = detail::infoOf(m_id);
    // A word without a known instruction is shown as data, which keeps its raw value visible.
    if (m_id == InstrId::Invalid) return fmt::format(".word 0x{:x}", m_word);

    const char* rsName = gprName(rs());
    const char* rtName = gprName(rt());
    const char* rdName = gprName(rd());
    // Built for every instruction, with address 0 where there is no target, but printed only by
    // the branch and jump formats. The spelling has to match labelName, so that the comments in
    // the generated code name its real labels.
    const std::string label = fmt::format("L_{:08X}", branchTarget());
    std::string operands;
    switch (info.format) {
    case Format::None:
        break;
    case Format::RdRsRt:
        operands = fmt::format("{},{},{}", rdName, rsName, rtName);
        break;
    // The sources are swapped here, as in the assembler syntax of the variable shifts: sllv rd,
    // rt, rs.
    case Format::RdRtRs:
        operands = fmt::format("{},{},{}", rdName, rtName, rsName);
        break;
    case Format::RdRtSa:
        operands = fmt::format("{},{},0x{:x}", rdName, rtName, sa());
        break;
    case Format::RdRt:
        operands = fmt::format("{},{}", rdName, rtName);
        break;
    case Format::Rs:
        operands = rsName;
        break;
    case Format::Rd:
        operands = rdName;
        break;
    case Format::Jalr:
        // The link register is left out when it is ra, the usual one.
        operands = rd() == 31 ? std::string(rsName) : fmt::format("{},{}", rdName, rsName);
        break;
    case Format::RsRt:
        operands = fmt::format("{},{}", rsName, rtName);
        break;
    case Format::ZeroRsRt:
        operands = fmt::format("zero,{},{}", rsName, rtName);
        break;
    case Format::Syscall: {
        // The code fills the 20 bits above the function field and is left out when zero:
        // 0x0000004C prints 0x1, while 0x0000000C prints the mnemonic alone.
        const uint32_t code = (m_word >> 6) & 0xFFFFF;
        if (code != 0) operands = fmt::format("0x{:x}", code);
        break;
    }
    case Format::Break: {
        // The 20 code bits are split into two halves of ten. 0x0007000D has 7 in the first and 0
        // in the second, so it prints 0x7. A nonzero second half forces the first to be printed
        // even when it is zero, or the two could not be told apart.
        const uint32_t first = (m_word >> 16) & 0x3FF;
        const uint32_t second = (m_word >> 6) & 0x3FF;
        if (second != 0) {
            operands = fmt::format("0x{:x},0x{:x}", first, second);
        } else if (first != 0) {
            operands = fmt::format("0x{:x}", first);
        }
        break;
    }
    case Format::Trap: {
        // Ten code bits lie between the registers and the function field; zero means that no code
        // is printed.
        const uint32_t code = (m_word >> 6) & 0x3FF;
        operands = code != 0 ? fmt::format("{},{},0x{:x}", rsName, rtName, code) : fmt::format("{},{}", rsName, rtName);
        break;
    }
    case Format::RtRsSimm:
        operands = fmt::format("{},{},{}", rtName, rsName, signedImmediate());
        break;
    case Format::RtRsUimm:
        operands = fmt::format("{},{},0x{:x}", rtName, rsName, immediate());
        break;
    case Format::RtUimm:
        operands = fmt::format("{},0x{:x}", rtName, immediate());
        break;
    case Format::RsRtBranch:
        operands = fmt::format("{},{},{}", rsName, rtName, label);
        break;
    case Format::RsBranch:
        operands = fmt::format("{},{}", rsName, label);
        break;
    case Format::Branch:
    case Format::Jump:
        operands = label;
        break;
    case Format::Call:
        // A plain address is printed because the translator makes no labels for jal targets.
        operands = fmt::format("0x{:08X}", branchTarget());
        break;
    case Format::RsSimm:
        operands = fmt::format("{},{}", rsName, signedImmediate());
        break;
    case Format::Mem:
        operands = fmt::format("{},{}({})", rtName, signedImmediate(), rsName);
        break;
    case Format::MemFpu:
        operands = fmt::format("$f{},{}({})", ft(), signedImmediate(), rsName);
        break;
    case Format::MemCop:
        operands = fmt::format("${},{}({})", rt(), signedImmediate(), rsName);
        break;
    case Format::Cache:
        // In this format the rt field is a number, not a register, so it is printed in
        // hexadecimal.
        operands = fmt::format("0x{:x},{}({})", rt(), signedImmediate(), rsName);
        break;
    case Format::RtCopReg:
        operands = fmt::format("{},${}", rtName, rd());
        break;
    case Format::RtFs:
        operands = fmt::format("{},$f{}", rtName, fs());
        break;
    case Format::RtFpuControl:
        // The control register's number sits in the rd field.
        operands = fmt::format("{},{}", rtName, fpuControlName(rd()));
        break;
    case Format::CopOperation:
        // Drops the opcode and bit 25, which the mnemonic already implies: 0x4A000001 leaves 0x1.
        operands = fmt::format("0x{:x}", m_word & 0x01FFFFFF);
        break;
    case Format::FdFsFt:
        operands = fmt::format("$f{},$f{},$f{}", fd(), fs(), ft());
        break;
    case Format::FdFs:
        operands = fmt::format("$f{},$f{}", fd(), fs());
        break;
    case Format::FsFt:
        operands = fmt::format("$f{},$f{}", fs(), ft());
        break;
    }
    // Returning here avoids a trailing space after a mnemonic without operands, such as a syscall
    // with code zero.
    if (operands.empty()) return info.mnemonic;
    return fmt::format("{} {}", info.mnemonic, operands);
}

}  // namespace N64Kalvo
