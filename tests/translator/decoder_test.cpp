// The decoder on hand-picked words: ids, the three pseudo-forms and no others,
// texts with labels, targets, register-write facts, and other ISAs' words.
#include <gtest/gtest.h>

#include "N64Kalvo/instruction.h"

namespace decoder_test {

using N64Kalvo::ControlKind;
using N64Kalvo::InstrId;
using N64Kalvo::Instruction;

struct TextRow {
    uint32_t word;
    InstrId id;
    const char* text;  // at 0x80001000
};

TEST(Decoder, IdsAndTextsOfHandPickedWords) {
    const TextRow rows[] = {
        {0x00000000, InstrId::Nop, "nop"},
        {0x10000003, InstrId::B, "b L_80001010"},
        {0x00041023, InstrId::Negu, "negu v0,a0"},
        // Base forms where other decoders show aliases: or with $zero (move),
        // beq against $zero (beqz), bgezal $zero (bal), nor with $zero (not).
        {0x00801025, InstrId::Or, "or v0,a0,zero"},
        {0x10800002, InstrId::Beq, "beq a0,zero,L_8000100C"},
        {0x14A0FFFF, InstrId::Bne, "bne a1,zero,L_80001000"},
        {0x04110001, InstrId::Bgezal, "bgezal zero,L_80001008"},
        {0x00801027, InstrId::Nor, "nor v0,a0,zero"},
        {0x0080102D, InstrId::Daddu, "daddu v0,a0,zero"},
        // subu with a non-zero rs stays subu; sub with $zero is not negu.
        {0x00A41023, InstrId::Subu, "subu v0,a1,a0"},
        {0x00041022, InstrId::Sub, "sub v0,zero,a0"},
        // A shift by zero of a register other than $zero is sll, not nop.
        {0x00021000, InstrId::Sll, "sll v0,v0,0x0"},
        {0x0C100040, InstrId::Jal, "jal 0x80400100"},
        {0x08100040, InstrId::J, "j L_80400100"},
        {0x03E00008, InstrId::Jr, "jr ra"},
        {0x0320F809, InstrId::Jalr, "jalr t9"},
        {0x03201009, InstrId::Jalr, "jalr v0,t9"},
        {0x27BDFFE8, InstrId::Addiu, "addiu sp,sp,-24"},
        {0x3C088012, InstrId::Lui, "lui t0,0x8012"},
        {0x8FBF0014, InstrId::Lw, "lw ra,20(sp)"},
        {0xC7A0FFF8, InstrId::Lwc1, "lwc1 $f0,-8(sp)"},
        {0x46062100, InstrId::AddS, "add.s $f4,$f4,$f6"},
        {0x4620103C, InstrId::CLtD, "c.lt.d $f2,$f0"},
        {0x44C2F800, InstrId::Ctc1, "ctc1 v0,c1_fcsr"},
        {0x40026000, InstrId::Mfc0, "mfc0 v0,$12"},
        {0x45010004, InstrId::Bc1t, "bc1t L_80001014"},
        {0x0085001A, InstrId::Div, "div zero,a0,a1"},
        {0x0000000D, InstrId::Break, "break"},
        {0x0007000D, InstrId::Break, "break 0x7"},
        {0x0000000C, InstrId::Syscall, "syscall"},
        {0x00A4003C, InstrId::Invalid, ".word 0xa4003c"},  // dsll32 with rs set
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.word);
        const Instruction instruction(row.word, 0x80001000);
        EXPECT_EQ(instruction.id(), row.id);
        EXPECT_EQ(instruction.disassemble(), row.text);
    }
}

TEST(Decoder, WordsOfOtherIsasAreInvalid) {
    const uint32_t words[] = {
        0x70851002,  // mul (MIPS32 SPECIAL2)
        0x70801020,  // clz
        0x0085100A,  // movz (MIPS IV)
        0x0085100B,  // movn
        0x00A01001,  // movf
        0x74000010,  // jalx (MIPS16)
        0x42000020,  // wait
        0xCC850010,  // pref (MIPS IV), lwc3 on MIPS I
        0x4C000000,  // COP3 / COP1X
        0x4C850001,  // ldxc1
        0x000000CF,  // sync with a stype
        0x00A01000,  // sll with rs set
        0x7C0000C0,  // MIPS32r2 ext/ins space
        0x44600000,  // mfhc1 (MIPS32r2)
        0x40A10001,  // dmtc0 with a low bit set: bits 0-10 must be clear
        0x46010004,  // sqrt.s with ft set
        0x45040000,  // bc1 with cc 1 (MIPS IV)
    };
    for (uint32_t word : words) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        const Instruction instruction(word, 0x80000000);
        // Bit 25 under COP0/COP1 is the coprocessor's generic operation.
        if ((word >> 26) >= 0x10 && (word >> 26) <= 0x12 && (word & 0x02000000)) {
            EXPECT_TRUE(instruction.id() == InstrId::Cop0 || instruction.id() == InstrId::Cop1);
        } else {
            EXPECT_EQ(instruction.id(), InstrId::Invalid);
        }
    }
}

TEST(Decoder, ControlKindsAndTargets) {
    struct Row {
        uint32_t word;
        uint32_t vram;
        ControlKind kind;
        bool likely;
        uint32_t target;
    };
    const Row rows[] = {
        {0x1000FFFF, 0x80001000, ControlKind::Branch, false, 0x80001000},  // b to itself
        {0x5080FFFE, 0x80001000, ControlKind::Branch, true, 0x80000FFC},   // beql backwards
        {0x4503FFFE, 0x80001000, ControlKind::Branch, true, 0x80000FFC},   // bc1tl
        {0x0411FFFF, 0x80001000, ControlKind::Branch, false, 0x80001000},  // bgezal
        {0x08000000, 0x8FFFFFF8, ControlKind::Jump, false, 0x80000000},    // j: region of the delay slot
        {0x0BFFFFFF, 0x8FFFFFFC, ControlKind::Jump, false, 0x9FFFFFFC},    // ... which may be the next region
        {0x0C000001, 0x80001000, ControlKind::Call, false, 0x80000004},
        {0x00800008, 0x80001000, ControlKind::JumpRegister, false, 0},
        {0x0080F809, 0x80001000, ControlKind::CallRegister, false, 0},
        {0x24020001, 0x80001000, ControlKind::None, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.word);
        const Instruction instruction(row.word, row.vram);
        EXPECT_EQ(instruction.controlKind(), row.kind);
        EXPECT_EQ(instruction.isBranchLikely(), row.likely);
        EXPECT_EQ(instruction.branchTarget(), row.target);
    }
}

TEST(Decoder, RegisterWriteFacts) {
    struct Row {
        uint32_t word;
        bool rd;
        bool rt;
    };
    const Row rows[] = {
        {0x00041080, true, false},   // sll v0,a0,2
        {0x0080F809, true, false},   // jalr a0
        {0x00001010, true, false},   // mfhi v0
        {0x34820001, false, true},   // ori v0,a0,1
        {0x84820000, false, true},   // lh v0,0(a0)
        {0x44020000, false, true},   // mfc1 v0,$f0
        {0xAC820000, false, false},  // sw v0,0(a0)
        {0xC4800000, false, false},  // lwc1 $f0,0(a0): an FPU register, not rt's GPR
        {0x0C000000, false, false},  // jal writes ra, named by neither field
        {0x00850018, false, false},  // mult
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.word);
        const Instruction instruction(row.word, 0x80000000);
        EXPECT_EQ(instruction.writesRd(), row.rd);
        EXPECT_EQ(instruction.writesRt(), row.rt);
    }
}

TEST(Decoder, ImageWordsAreByteSwappedAndSetUpIsRepeatable) {
    N64Kalvo::initLiveTranslator();
    N64Kalvo::initLiveTranslator();
    // 0x27BDFFE8 as the image's bytes read by a little-endian host.
    const Instruction instruction = N64Kalvo::decodeImageWord(0xE8FFBD27, 0x80000000);
    EXPECT_EQ(instruction.id(), InstrId::Addiu);
    EXPECT_EQ(instruction.signedImmediate(), -24);
    EXPECT_STREQ(N64Kalvo::mnemonicOf(InstrId::CNgleD), "c.ngle.d");
}

}  // namespace
