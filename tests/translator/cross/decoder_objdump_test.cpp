// The decoder against the cross binutils' disassembler for the VR4300, over
// every opcode, SPECIAL and REGIMM function, COP0 and COP1 format x function
// and the coprocessor branches, with random fields: same text on every line
// (our pseudo-forms against its base forms, our labels against its addresses),
// and every word it shows as data invalid for us.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "N64Kalvo/instruction.h"
#include "fh_paths.h"
#include "support/program_run.h"

namespace decoder_objdump_test {

using N64Kalvo::ControlKind;
using N64Kalvo::InstrId;
using N64Kalvo::Instruction;

constexpr uint32_t kBase = 0x80000000;

// Encoding slots: the bits a slot fixes, and their value.
struct Slot {
    uint32_t mask;
    uint32_t value;
};

std::vector<Slot> allSlots() {
    std::vector<Slot> slots;
    for (uint32_t op = 0; op < 64; ++op) slots.push_back({0xFC000000u, op << 26});
    for (uint32_t fn = 0; fn < 64; ++fn) slots.push_back({0xFC00003Fu, fn});
    for (uint32_t rt = 0; rt < 32; ++rt) slots.push_back({0xFC1F0000u, 0x04000000u | rt << 16});
    for (uint32_t cop = 0; cop < 3; ++cop) {
        const uint32_t opcode = (0x10u + cop) << 26;
        for (uint32_t rs = 0; rs < 32; ++rs) slots.push_back({0xFFE00000u, opcode | rs << 21});
        for (uint32_t rt = 0; rt < 32; ++rt) slots.push_back({0xFFFF0000u, opcode | 8u << 21 | rt << 16});
    }
    for (uint32_t fn = 0; fn < 64; ++fn) slots.push_back({0xFE00003Fu, 0x42000000u | fn});
    for (uint32_t fmt = 16; fmt < 32; ++fmt) {
        for (uint32_t fn = 0; fn < 64; ++fn) slots.push_back({0xFFE0003Fu, 0x44000000u | fmt << 21 | fn});
    }
    return slots;
}

// Words for every slot: its fields all zero, and random words whose register
// fields are each zero half of the time (so fields a row requires to be zero
// are met often enough to be checked).
std::vector<uint32_t> wordsToCheck() {
    std::mt19937 random(0x4300);
    std::vector<uint32_t> words;
    for (const Slot& slot : allSlots()) {
        words.push_back(slot.value);
        for (int variant = 0; variant < 6; ++variant) {
            uint32_t w = random();
            for (int field = 0; field < 4; ++field) {
                if (random() & 1) w &= ~(31u << (6 + 5 * field));
            }
            if (random() % 4 == 0) w &= ~63u;
            words.push_back((w & ~slot.mask) | slot.value);
        }
    }
    return words;
}

std::string hexAddress(uint32_t address) { return fmt::format("0x{:x}", address); }

// Our instruction written the way the disassembler writes it: its base forms
// for our pseudo-forms, its own aliases for a few base forms, addresses for
// labels.
std::string asTheirs(const Instruction& ours) {
    const char* rd = N64Kalvo::gprName(ours.rd());
    const char* rt = N64Kalvo::gprName(ours.rt());
    switch (ours.id()) {
    case InstrId::Nop:
        return "sll zero,zero,0x0";
    case InstrId::B:
        return "beq zero,zero," + hexAddress(ours.branchTarget());
    case InstrId::Ori:
        if (ours.rs() == 0) return fmt::format("dli {},0x{:x}", rt, ours.immediate());
        break;
    case InstrId::Sub:
    case InstrId::Dsub:
    case InstrId::Dsubu:
        if (ours.rs() == 0) {
            const char* alias = ours.id() == InstrId::Sub ? "neg" : ours.id() == InstrId::Dsub ? "dneg" : "dnegu";
            return fmt::format("{} {},{}", alias, rd, rt);
        }
        break;
    default:
        break;
    }
    std::string text = ours.disassemble();
    if (ours.controlKind() == ControlKind::Branch || ours.controlKind() == ControlKind::Jump) {
        const std::string label = fmt::format("L_{:08X}", ours.branchTarget());
        text.replace(text.find(label), label.size(), hexAddress(ours.branchTarget()));
    } else if (ours.controlKind() == ControlKind::Call) {
        text = "jal " + hexAddress(ours.branchTarget());
    }
    return text;
}

TEST(DecoderAgainstDisassembler, EveryEncodingSlotWithRandomFields) {
    const std::vector<uint32_t> words = wordsToCheck();
    char path[] = "/tmp/fh_decoder_words_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        for (uint32_t w : words) {
            const char be[4] = {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8),
                                static_cast<char>(w)};
            out.write(be, 4);
        }
    }
    fh_test::ProgramSpec spec;
    spec.path = FH_MIPS_OBJDUMP;
    spec.args = {"-D", "-z", "-b", "binary", "-m", "mips:4300", "-EB", "-M", "no-aliases",
                 "--adjust-vma=" + hexAddress(kBase), path};
    const fh_test::ProgramRun run = fh_test::run_program(spec);
    std::remove(path);
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.output;

    // Lines "address:\tword \tmnemonic\toperands".
    std::vector<std::string> theirs;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) continue;
        const size_t text = line.find('\t', colon + 2);
        if (text == std::string::npos) continue;
        std::string t = line.substr(text + 1);
        if (const size_t tab = t.find('\t'); tab != std::string::npos) t[tab] = ' ';
        while (!t.empty() && t.back() == ' ') t.pop_back();
        theirs.push_back(t);
    }
    ASSERT_EQ(theirs.size(), words.size());

    int mismatches = 0;
    for (size_t i = 0; i < words.size() && mismatches < 20; ++i) {
        const Instruction ours(words[i], kBase + 4 * static_cast<uint32_t>(i));
        const std::string& t = theirs[i];
        SCOPED_TRACE(fmt::format("{:08x}: theirs \"{}\", ours \"{}\"", words[i], t, ours.disassemble()));
        bool same;
        if (t.rfind(".word ", 0) == 0) {
            same = ours.id() == InstrId::Invalid;
        } else if (t.rfind("jalx ", 0) == 0) {
            // The MIPS16 mode switch, which the disassembler accepts for every
            // ISA; the VR4300 reserves the opcode.
            same = ours.id() == InstrId::Invalid;
        } else if (t == "wait") {
            // Not a VR4300 instruction: an undefined COP0 operation to us.
            same = ours.id() == InstrId::Cop0;
        } else {
            same = asTheirs(ours) == t;
        }
        EXPECT_TRUE(same);
        if (!same) ++mismatches;
    }
}

}  // namespace
