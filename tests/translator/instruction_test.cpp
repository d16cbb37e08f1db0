// Translation of single instructions with a recording generator: the direct
// cases, the rewrites at jump-table loads and global-pointer adds, the checks
// around FPU operations, and how a relocation reaches the generator.
#include <gtest/gtest.h>

#include <functional>

#include "mips_assembler.h"
#include "translation_fixture.h"

namespace instruction_test {

using namespace translator_test;
using Strings = std::vector<std::string>;

// The expected comments and messages contain 0x80001000 literally and depend on this base.
constexpr uint32_t F = ContextBuilder::kBase;
constexpr uint32_t kT0 = 8, kT1 = 9, kA0 = 4, kA1 = 5, kA2 = 6;

// One instruction with the context and settings it is translated under. The defaults stand for
// success without an error message, so failing rows have to set ok and err.
struct InstructionRow {
    const char* name;
    uint32_t word;  // the instruction, first of function f at F (a nop follows it)
    // Runs after f has been added and before the translation, so it can change both the finished
    // context and the per-instruction setting.
    std::function<void(ContextBuilder&, InstructionSetting&)> setUp;
    Strings ops;  // without the comment
    bool ok = true;
    const char* err = "";
    // Null means the stream is not compared. The rows that set it pin down the indentation and
    // line breaks, which ops cannot show.
    const char* text = nullptr;  // the stream with the records echoed, when checked
};

TEST(InstructionTranslation, DirectCasesAndRewrites) {
    const auto none = [](ContextBuilder&, InstructionSetting&) {};
    // The rewrite needs both conditions: the section uses a GOT and the instruction's address is
    // listed in gpAdds. A later row lists the address without setting the section flag and expects
    // an ordinary addition.
    const auto usesGot = [](ContextBuilder& c, InstructionSetting& s) {
        c.context.sections[0].usesGot = true;
        s.gpAdds = {F};
    };
    // Numbers in the expected operations are register numbers, such as 8 for t0. At a jump table's
    // load the addition leaves the entry's address in t0 instead of its contents. For add.s
    // $f0,$f2,$f4 the mode is checked on all three registers, but NaN only on the sources 2 and 4.
    const InstructionRow rows[] = {
        {"an lw at a jump table's load is an addiu; its comment still shows lw", lw(kT0, 0x10, kT0),
         [](ContextBuilder&, InstructionSetting& s) { s.jumpTableLoads = {F}; },
         {"binaryOperation Add32"},
         true,
         "",
         "    <comment 0x80001000: lw t0,16(t0)>    <binaryOperation Add32>"},
        {"an addu at a global-pointer add is a nop where the section uses a GOT", addu(kT0, kT0, kGp), usesGot,
         {},
         true,
         "",
         "    <comment 0x80001000: addu t0,t0,gp>\n"},
        {"the same addu in a section without a GOT is an addition", addu(kT0, kT0, kGp),
         [](ContextBuilder&, InstructionSetting& s) { s.gpAdds = {F}; },
         {"binaryOperation Add32"}},
        {"mfc0 of the status register", mfc0(kT0, 12), none, {"readStatusRegister 8"}},
        {"mtc0 of the status register", mtc0(kT0, 12), none, {"writeStatusRegister 8"}},
        {"mfc0 of another register", mfc0(kT0, 13), none, {}, false, "Unhandled cop0 register in mfc0: 13\n"},
        {"mtc0 of another register", mtc0(kT0, 13), none, {}, false, "Unhandled cop0 register in mtc0: 13\n"},
        {"cfc1 of the control and status register", cfc1(kT0, 31), none, {"readFpuControl 8"}},
        {"ctc1 of the control and status register", ctc1(kT0, 31), none, {"writeFpuControl 8"}},
        {"cfc1 of another register", cfc1(kT0, 30), none, {}, false, "Invalid FP control register for cfc1: 30\n"},
        {"ctc1 of another register", ctc1(kT0, 30), none, {}, false, "Invalid FP control register for ctc1: 30\n"},
        {"a syscall ends the function", syscall(), none, {"systemCall 0x80001000", "returnFromFunction 0"}},
        {"break", break_(), none, {"breakTrap 0x80001000"}},
        {"mult", mult(kA0, kA1), none, {"multiplyDivide mult 4 5"}},
        {"div", div_(kA0, kA1), none, {"multiplyDivide div 4 5"}},
        {"a nop writes a line break and no operation", nop(), none, {}, true, "", "    <comment 0x80001000: nop>\n"},
        {"teq is not translated", teq(kT0, kT1), none, {}, false,
         "Unhandled instruction: teq at 0x80001000 in f (teq t0,t1)\n"},
        {"a float operation with both checks", add_s(0, 2, 4), none,
         {"checkFloatMode 0", "checkFloatMode 2", "checkFloatMode 4", "checkNan 2 single", "checkNan 4 single",
          "binaryOperation AddSingle"},
         true,
         "",
         "    <comment 0x80001000: add.s $f0,$f2,$f4>"
         "    <checkFloatMode 0><checkFloatMode 2><checkFloatMode 4><checkNan 2 single><checkNan 4 single>\n"
         "    <binaryOperation AddSingle>"},
        {"sdc1 checks the stored register's mode", sdc1(6, 8, kSp), none, {"checkFloatMode 6", "storeOperation SDC1"}},
        {"lwc1 carries no check", lwc1(7, 8, kSp), none, {"binaryOperation LoadW"}},
        {"a delay slot nested in a branch is indented once more", addiu(kT0, kT0, 1),
         [](ContextBuilder&, InstructionSetting& s) { s.indent = true; },
         {"binaryOperation Add32"},
         true,
         "",
         "    <comment 0x80001000: addiu t0,t0,1>        <binaryOperation Add32>"},
    };
    for (const InstructionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh context for each row keeps flags set by one setUp, such as usesGot, from
        // reaching the next row.
        ContextBuilder c;
        c.function("f", F, {row.word, nop()});
        InstructionSetting setting;
        row.setUp(c, setting);
        const Translation t = translateOne(c.context, 0, 0, setting);
        EXPECT_EQ(t.ok, row.ok);
        EXPECT_EQ(t.ops, row.ops);
        EXPECT_EQ(t.err, row.err);
        // Failures must report through err alone, so out stays empty for failing rows too.
        EXPECT_EQ(t.out, "");
        if (row.text) {
            EXPECT_EQ(t.text, row.text);
        }
        // Both flags report work left over for whoever translates the whole function. No row here
        // is a call or a branch-likely, so they must stay false even after a failure.
        EXPECT_FALSE(t.needsLinkBranch);
        EXPECT_FALSE(t.branchLikely);
    }
}

// The instructions left untranslated name themselves, where they are and in
// which function; gcc's check of a divisor (teq after a division, or with its
// divide-by-zero code 7) says how mods are built without it.
TEST(InstructionTranslation, UntranslatedInstructionsNameThemselves) {
    // The trap code of teq starts at bit 6, so code 7 adds 0x1C0 to the word and appears as the
    // third operand, 0x7, in the disassembly.
    constexpr uint32_t kDivideByZeroCode = 7u << 6;
    // Ending shared by the messages for recognized divisor checks. Rows without it expect the
    // plain line, so a hint given too freely fails as well.
    const char* const hint =
        ": a check for division by zero, which mods leave out by building with -mno-check-zero-division\n";
    struct Row {
        const char* name;
        std::vector<uint32_t> code;
        // Which instruction of code is translated. A division in front of it serves as context
        // only and is not translated itself.
        size_t index;
        std::string err;
    } rows[] = {
        {"teq after a division by its register", {div_(kA0, kA1), teq(kA1, kZero), nop()}, 1,
         std::string("Unhandled instruction: teq at 0x80001004 in f (teq a1,zero)") + hint},
        {"teq with the divide-by-zero code", {teq(kA1, kZero) | kDivideByZeroCode, nop()}, 0,
         std::string("Unhandled instruction: teq at 0x80001000 in f (teq a1,zero,0x7)") + hint},
        {"teq after a division by another register", {div_(kA0, kA2), teq(kA1, kZero), nop()}, 1,
         "Unhandled instruction: teq at 0x80001004 in f (teq a1,zero)\n"},
        {"sync", {0x0000000Fu, nop()}, 0, "Unhandled instruction: sync at 0x80001000 in f (sync)\n"},
        {"ll", {0xC0880004u, nop()}, 0, "Unhandled instruction: ll at 0x80001000 in f (ll t0,4(a0))\n"},
        {"trunc.l.s", {0x46000009u | 2u << 11 | 4u << 6, nop()}, 0,
         "Unhandled instruction: trunc.l.s at 0x80001000 in f (trunc.l.s $f4,$f2)\n"},
    };
    // The hint appears for a teq on a1 after a division by a1, or for code 7 with no division in
    // sight. A division by a2 followed by a teq on a1 meets neither condition and gets the plain
    // message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ContextBuilder c;
        c.function("f", F, row.code);
        const Translation t = translateOne(c.context, 0, row.index);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.err, row.err);
    }
}

// Section 0 (the function's) and section 2 stay where they were linked,
// section 1 is relocatable and renumbered 7 by the context's remap. Of the
// base game's sections, 2 is relocatable and 0 and 3 are not.
struct RelocRow {
    const char* name;
    bool onJal;  // the relocation lies on the jal (second instruction), else on the addiu
    // MIPS ELF relocation number: 4 is R_26, 5 is HI16 and 6 is LO16. With 0 no relocation is
    // added at all.
    uint8_t type;
    // Section index before any remapping, or one of the special values the rows use: 0xFFFE for an
    // absolute address and 0xFFFD for an import.
    uint16_t target;
    // Selects which list target indexes: the base game's sections when true, the context's own
    // when false. Index 2 is relocatable in the first and fixed in the second.
    bool reference;
    // Keeps HI16 and LO16 relocations even when the game section is fixed. The two rows for LO16
    // into section 0 differ in this flag alone: type 6 with it, type 0 without.
    bool keepLo16Hi16 = false;
    // Turning this off clears only the reference mark; type, section and offset still reach the
    // generator.
    bool tag = true;
    bool elsewhere = false;  // the relocation lies on the next instruction
    // What the addiu's fields carry, or the call the jal becomes.
    uint8_t wantType = 0;
    // For a local relocatable section this is the remapped number, 7 for section 1. A resolved
    // relocation may still carry its section, as 0xFFFE does for an absolute target, so it is a
    // type of 0 that says nothing is left to relocate.
    uint32_t wantSection = 0;
    uint32_t wantOffset = 0;
    bool wantReference = false;
    // Null in the addiu rows, where it is not read; a jal row has to set it.
    const char* wantCall = nullptr;
};

TEST(InstructionTranslation, RelocationResolution) {
    // Differs from the addiu's immediate 0x10, so a mix-up of the two values would show in the
    // fields.
    constexpr uint32_t kOffset = 0x120;
    const RelocRow rows[] = {
        {"no relocation", false, 0, 0, false},
        {"a relocation of the next instruction", false, 6, 1, false, false, true, true, 0, 0, 0, false},
        {"local, absolute", false, 6, 0xFFFE, false, false, true, false, 0, 0xFFFE, 0, false},
        {"local, a section linked in place", false, 6, 2, false, false, true, false, 0, 2, 0, false},
        {"local, a relocatable section", false, 6, 1, false, false, true, false, 6, 7, kOffset, false},
        {"reference, LO16 into a relocatable game section", false, 6, 2, true, false, true, false, 6, 2, kOffset, true},
        {"reference, HI16 of an import", false, 5, 0xFFFD, true, false, true, false, 5, 0xFFFD, kOffset, true},
        {"reference, LO16 into a fixed game section kept for mods", false, 6, 0, true, true, true, false, 6, 0,
         kOffset, true},
        {"reference, LO16 into a fixed game section", false, 6, 0, true, false, true, false, 0, 0, kOffset, false},
        {"reference, HI16 of an absolute address", false, 5, 0xFFFE, true, false, true, false, 0, 0xFFFE, kOffset,
         false},
        {"reference of another type", false, 2, 3, true, false, true, false, 2, 3, kOffset, false},
        {"reference with tagging off", false, 6, 2, true, false, false, false, 6, 2, kOffset, false},
        {"jal, R_26 into a relocatable game section", true, 4, 2, true, false, true, false, 0, 0, 0, false,
         "callReferenceSymbol 0x0002 5 0x120"},
        {"jal, R_26 into a fixed game section keeps its symbol", true, 4, 3, true, false, true, false, 0, 0, 0, false,
         "callReferenceSymbol 0x0003 5 0x120"},
        {"jal, R_26 to an absolute address keeps its symbol", true, 4, 0xFFFE, true, false, true, false, 0, 0, 0,
         false, "callReferenceSymbol 0xFFFE 5 0x120"},
    };
    for (const RelocRow& row : rows) {
        SCOPED_TRACE(row.name);
        ContextBuilder c;
        // The context starts out with section 0, so these two calls create sections 1 and 2. Their
        // order fixes the indices that the rows and the remap use.
        c.section(0x80400000, 0x1000, true);
        c.section(0x80500000, 0x1000, false);
        c.context.sectionRemap[1] = 7;
        c.context.referenceSections = {{0x1000, false}, {0x2000, false}, {0x3000, true}, {0x4000, false}};
        // Makes 5, the symbol index given to every relocation below, the last valid one.
        c.context.referenceSymbols.resize(6);
        c.context.keepReferenceLo16Hi16 = row.keepLo16Hi16;
        // The addiu is instruction 0 and the jal instruction 1; the nop gives the jal a delay
        // slot.
        c.function("f", F, {addiu(kT0, kT0, 0x10), jal(F + 0x100), nop()});
        // The jal's own target field points at g, a local function. Rows that relocate the jal
        // must yield a reference symbol call all the same, so the relocation has to win over the
        // address in the word.
        c.function("g", F + 0x100, {jr(kRa), nop()});
        // An elsewhere row puts the relocation on the jal at F + 4 but translates the addiu at F,
        // which must then come out untouched.
        const uint32_t relocated = F + (row.onJal || row.elsewhere ? 4 : 0);
        if (row.type != 0) c.reloc(0, relocated, row.type, row.target, kOffset, row.reference, 5);
        InstructionSetting setting;
        setting.tagReferences = row.tag;
        const Translation t = translateOne(c.context, 0, row.onJal ? 1 : 0, setting);
        ASSERT_TRUE(t.ok) << t.err;
        if (row.onJal) {
            // Only the jal is translated here, so after_0 is jumped to but not yet placed. The
            // flag checked next reports that the label is still owed.
            EXPECT_EQ(t.ops, (Strings{row.wantCall, "jumpToLabel after_0"}));
            EXPECT_TRUE(t.needsLinkBranch);
            // The remaining checks read the fields recorded for the addiu, so jal rows stop here.
            continue;
        }
        ASSERT_EQ(t.fields.size(), 1u);
        const N64Kalvo::InstrFields& f = t.fields[0];
        EXPECT_EQ(f.relocType, row.wantType);
        EXPECT_EQ(f.relocSection, row.wantSection);
        EXPECT_EQ(f.relocTargetOffset, row.wantOffset);
        EXPECT_EQ(f.relocIsReference, row.wantReference);
        // The immediate stays as encoded even when a relocation applies: the target offset travels
        // beside it and is not added in.
        EXPECT_EQ(f.imm16, 0x10);
        // The cast avoids comparing a signed register field with an unsigned constant.
        EXPECT_EQ(f.rt, static_cast<int32_t>(kT0));
    }
}

// A local relocation naming a section the context does not have cannot be
// resolved: the instruction fails instead of reading past the section list.
TEST(InstructionTranslation, RelocationIntoAMissingSectionFails) {
    ContextBuilder c;
    c.function("f", F, {addiu(kT0, kT0, 0x10), nop()});
    // Type 6 is LO16 and target 9 is a local section index, while the context built here has just
    // its initial section.
    c.reloc(0, F, 6, 9, 0);
    const Translation t = translateOne(c.context, 0, 0);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.err, "Relocation at 0x80001000 in f targets section 9, which the context lacks\n");
    // The failure must come before the generator is asked for an addition, so no half-resolved
    // operation is left behind.
    EXPECT_TRUE(t.ops.empty());
}

}  // namespace
