// The VR4300 instruction decoder: one 32-bit MIPS word at a console address
// becomes an instruction id (the key of the operation tables), its fields, its
// kind of control transfer and target, which general register it writes, and
// its disassembly text.
//
// The decoder reports three pseudo-forms and no others: the zero word as nop,
// beq $0,$0 as b and subu rd,$0,rt as negu. Everything else arrives as its base
// instruction (beq with one zero register stays beq, or with $0 stays or,
// bgezal $0 stays bgezal). Words the VR4300 does not define (MIPS II/IV/32
// additions, COP3, unused function codes) decode as Invalid.
#pragma once

#include <cstdint>
#include <string>

#include "N64Kalvo/instruction_list.h"

namespace N64Kalvo {

enum class InstrId : uint16_t {
#define N64KALVO_ID(id, ...) id,
    N64KALVO_INSTRUCTION_LIST(N64KALVO_ID)
#undef N64KALVO_ID
    Count
};

inline constexpr int instrIdCount = static_cast<int>(InstrId::Count);

enum class ControlKind : uint8_t {
    None,
    Branch,        // pc-relative: conditional branches, b, bc0/bc1/bc2 (target = address + 4 + offset x 4)
    Jump,          // j (target inside the 256 MiB region of the delay slot)
    Call,          // jal
    JumpRegister,  // jr
    CallRegister,  // jalr
};

// The mnemonic of an id ("invalid" for Invalid).
const char* mnemonicOf(InstrId id);

class Instruction {
public:
    Instruction() = default;
    // Decodes `word` (the instruction's value, not the image's byte order) at
    // console address `vram`.
    Instruction(uint32_t word, uint32_t vram);

    InstrId id() const { return m_id; }
    uint32_t word() const { return m_word; }
    uint32_t vram() const { return m_vram; }
    bool isValid() const { return m_id != InstrId::Invalid; }
    const char* mnemonic() const { return mnemonicOf(m_id); }

    // Fields, whatever the instruction uses of them.
    uint32_t opcode() const { return m_word >> 26; }
    uint32_t rs() const { return (m_word >> 21) & 31; }
    uint32_t rt() const { return (m_word >> 16) & 31; }
    uint32_t rd() const { return (m_word >> 11) & 31; }
    uint32_t sa() const { return (m_word >> 6) & 31; }
    uint32_t fs() const { return rd(); }
    uint32_t ft() const { return rt(); }
    uint32_t fd() const { return sa(); }
    uint32_t function() const { return m_word & 63; }
    uint16_t immediate() const { return static_cast<uint16_t>(m_word); }
    int32_t signedImmediate() const { return static_cast<int16_t>(m_word); }
    uint32_t jumpIndex() const { return m_word & 0x03FFFFFF; }

    ControlKind controlKind() const;
    // A pc-relative branch (ControlKind::Branch).
    bool isBranch() const { return controlKind() == ControlKind::Branch; }
    // A branch whose delay slot runs only when it is taken.
    bool isBranchLikely() const;
    // The target of a Branch, Jump or Call; 0 for anything else.
    uint32_t branchTarget() const;
    // Whether the instruction writes the general register named by rd or by rt.
    bool writesRd() const;
    bool writesRt() const;

    // The instruction as text: the mnemonic, a space and the operands separated
    // by commas (general registers by their ABI names, FPU registers as $fN);
    // branch and j targets as "L_XXXXXXXX", jal targets as "0xXXXXXXXX". An
    // invalid word reads ".word 0x..." with its value.
    std::string disassemble() const;

private:
    uint32_t m_word = 0;
    uint32_t m_vram = 0;
    InstrId m_id = InstrId::Nop;
};

// The instruction of a word as it is stored in a code image (big-endian bytes
// read as a host u32, as FunctionInfo::words keeps them).
Instruction decodeImageWord(uint32_t imageWord, uint32_t vram);

// The general register's ABI name ("zero", "at", "v0" ... "ra").
const char* gprName(uint32_t reg);

// Builds the decoder's lookup tables; the decoder calls it on first use, and
// the runtime's start-up calls it before any mod is loaded so that no
// translation pays for it. Safe to call any number of times from any thread.
void initLiveTranslator();

}  // namespace N64Kalvo
