// The cross-compiled corpus: the reference programs under qemu print what the
// same C computes natively (the kit works), the ELF reader's context and mod
// files agree with each other, and the analysis finds exactly the jump tables
// of gcc's own switches that the image's relocations describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "N64Kalvo/analysis.h"
#include "N64Kalvo/symbol_file.h"
#include "corpus_files.h"
#include "fh_paths.h"
#include "kit/corpus.h"

namespace corpus_test {

// The corpus functions, compiled natively for the expected results.
struct Row {
    const char* name;
    int signature;
    void (*function)();
    uint64_t args[4];
};

#define DECLARE(function, signature, a0, a1, a2, a3) extern "C" void function();
#define ROW(function, signature, a0, a1, a2, a3) {#function, signature, function, {a0, a1, a2, a3}},

#include "switches_cases.h"
CORPUS_CASES(DECLARE)
const Row kSwitchesRows[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES

#include "arith64_cases.h"
CORPUS_CASES(DECLARE)
const Row kArith64Rows[] = {CORPUS_CASES(ROW)};
#undef CORPUS_CASES

// "name i result" for every row, as the reference driver prints it.
template <size_t N>
std::string nativeLines(const Row (&rows)[N]) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        const Row& r = rows[i];
        std::string result;
        switch (r.signature) {
        case CORPUS_W: {
            using Fn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
            result = fmt::format("{:08x}", reinterpret_cast<Fn>(r.function)(
                                               static_cast<uint32_t>(r.args[0]), static_cast<uint32_t>(r.args[1]),
                                               static_cast<uint32_t>(r.args[2]), static_cast<uint32_t>(r.args[3])));
            break;
        }
        case CORPUS_L: {
            using Fn = uint64_t (*)(uint64_t, uint64_t);
            result = fmt::format("{:016x}", reinterpret_cast<Fn>(r.function)(r.args[0], r.args[1]));
            break;
        }
        default:
            ADD_FAILURE() << "no native caller for signature " << r.signature;
        }
        out += fmt::format("{} {} {}\n", r.name, i, result);
    }
    return out;
}

using translator_test::read_image;
using translator_test::run_reference;

// The native functions keep state between calls (arith64's packed slots), so
// their lines are taken once, as a fresh program prints them.
TEST(MipsCorpus, ReferenceProgramsPrintWhatTheCComputes) {
    const std::string switches = nativeLines(kSwitchesRows);
    const std::string arith64 = nativeLines(kArith64Rows);
    for (const char* level : {"O0", "O2", "O3", "Os"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(run_reference(FH_QEMU_MIPS, std::string("switches_") + level), switches);
        EXPECT_EQ(run_reference(FH_QEMU_MIPS64, std::string("arith64_") + level), arith64);
    }
}

TEST(MipsCorpus, ImagesAtTheirLinkAddresses) {
    const fh_test::MipsElfImage elf32 = read_image("switches_O2");
    ASSERT_EQ(elf32.segments.size(), 1u);
    EXPECT_FALSE(elf32.is64);
    EXPECT_EQ(elf32.segments[0].vram, 0x80400000u);
    std::vector<std::string> names;
    for (const fh_test::MipsElfFunction& f : elf32.functions) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"switch_seven", "switch_twelve_gaps", "switch_two", "switch_values"}));

    const fh_test::MipsElfImage elf64 = read_image("arith64_O2");
    ASSERT_EQ(elf64.segments.size(), 1u);
    EXPECT_TRUE(elf64.is64);
    EXPECT_EQ(elf64.segments[0].vram, 0x80500000u);
    EXPECT_GT(elf64.segments[0].bssSize, 0u);  // the packed slots
    EXPECT_EQ(elf64.functions.size(), 3u);
    // The packed slots are addressed with a HI16/LO16 pair into .bss.
    size_t pairs = 0;
    for (const fh_test::MipsElfReloc& r : elf64.relocations) {
        if (r.type == 5 || r.type == 6) {
            ++pairs;
            EXPECT_GE(r.target, elf64.segments[0].vram + elf64.segments[0].fileSize);
        }
    }
    EXPECT_EQ(pairs % 2, 0u);
    EXPECT_GE(pairs, 2u);
}

TEST(MipsCorpus, ModFilesReadBackAsTheContextAtLinkAddress) {
    for (const char* name : {"switches_O2", "arith64_O2", "dispatch64_O2", "interpreters_O0"}) {
        SCOPED_TRACE(name);
        const fh_test::MipsElfImage elf = read_image(name);
        const N64Kalvo::TranslationContext linked = fh_test::context_at_link_address(elf);
        std::vector<uint8_t> symbols, binary;
        ASSERT_TRUE(fh_test::mod_files(elf, symbols, binary));
        N64Kalvo::TranslationContext mod;
        ASSERT_EQ(N64Kalvo::loadSymbolFile(symbols, binary, {}, mod), 0);
        ASSERT_EQ(mod.functions.size(), linked.functions.size());
        for (size_t i = 0; i < mod.functions.size(); ++i) {
            EXPECT_EQ(mod.functions[i].name, linked.functions[i].name);
            EXPECT_EQ(mod.functions[i].vram, linked.functions[i].vram);
            EXPECT_EQ(mod.functions[i].words, linked.functions[i].words);
        }
        ASSERT_EQ(mod.sections.size(), linked.sections.size());
        ASSERT_EQ(mod.sections[0].relocations.size(), linked.sections[0].relocations.size());
        EXPECT_FALSE(mod.sections[0].relocations.empty());
        for (size_t i = 0; i < mod.sections[0].relocations.size(); ++i) {
            const N64Kalvo::RelocInfo& a = mod.sections[0].relocations[i];
            const N64Kalvo::RelocInfo& b = linked.sections[0].relocations[i];
            EXPECT_EQ(a.address, b.address);
            EXPECT_EQ(a.type, b.type);
            EXPECT_EQ(a.targetSection, b.targetSection);
            EXPECT_EQ(a.targetSectionOffset, b.targetSectionOffset);
        }
    }
}

TEST(MipsCorpus, AnalysisFindsTheTablesOfGccSwitches) {
    const fh_test::MipsElfImage elf = read_image("switches_O2");
    const N64Kalvo::TranslationContext context = fh_test::context_at_link_address(elf);
    std::map<std::string, size_t> tablesPerFunction, entriesOfFirst;
    // The .rodata addresses: a table is a .rodata object.
    struct Range {
        uint32_t from = 0, to = 0;
        bool contains(uint32_t a) const { return a >= from && a < to; }
    } rodata;
    for (const fh_test::MipsElfReloc& r : elf.relocations) {
        if (r.sectionName == ".rodata") {
            rodata.from = rodata.from == 0 ? r.address : std::min(rodata.from, r.address);
            rodata.to = std::max(rodata.to, r.address + 4);
        }
    }
    for (size_t index = 0; index < context.functions.size(); ++index) {
        const N64Kalvo::FunctionInfo& function = context.functions[index];
        SCOPED_TRACE(function.name);
        const uint32_t start = function.vram;
        const uint32_t end = start + 4 * static_cast<uint32_t>(function.words.size());

        // What the relocations say: a table starts at each .rodata address the
        // function's code builds with a HI16/LO16 pair, and holds the run of
        // R_MIPS_32 words from there whose targets lie in the function, up to
        // the next table.
        std::set<uint32_t> starts;
        for (const fh_test::MipsElfReloc& r : elf.relocations) {
            if (r.type == 6 && r.address >= start && r.address < end && rodata.contains(r.target)) {
                starts.insert(r.target);
            }
        }
        std::map<uint32_t, uint32_t> wordTargets;  // R_MIPS_32 words of .rodata
        for (const fh_test::MipsElfReloc& r : elf.relocations) {
            if (r.type == 2 && r.sectionName == ".rodata") wordTargets[r.address] = r.target;
        }
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected;
        for (auto it = starts.begin(); it != starts.end(); ++it) {
            const uint32_t bound = std::next(it) == starts.end() ? 0xFFFFFFFF : *std::next(it);
            std::vector<uint32_t> entries;
            for (uint32_t a = *it; a < bound && wordTargets.contains(a); a += 4) {
                if (wordTargets[a] < start || wordTargets[a] >= end) break;
                entries.push_back(wordTargets[a]);
            }
            if (!entries.empty()) expected.push_back({*it, entries});
        }

        std::vector<N64Kalvo::Instruction> instructions;
        for (size_t i = 0; i < function.words.size(); ++i) {
            instructions.push_back(N64Kalvo::decodeImageWord(function.words[i], start + 4 * static_cast<uint32_t>(i)));
        }
        std::vector<N64Kalvo::JumpTable> tables;
        testing::internal::CaptureStdout();
        const bool ok = N64Kalvo::analyzeFunction(context, function, instructions, tables);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(ok);
        ASSERT_EQ(tables.size(), expected.size());
        for (size_t t = 0; t < tables.size(); ++t) {
            EXPECT_EQ(tables[t].vram, expected[t].first);
            EXPECT_EQ(tables[t].entries, expected[t].second);
            EXPECT_EQ(tables[t].rom, tables[t].vram - elf.segments[0].vram);
        }
        tablesPerFunction[function.name] = tables.size();
        if (!tables.empty()) entriesOfFirst[function.name] = tables[0].entries.size();
    }
    // The fixture holds what it claims: one table each, two in one function, and
    // a switch of constants that gcc turned into a table of values.
    EXPECT_EQ(tablesPerFunction["switch_seven"], 1u);
    EXPECT_EQ(tablesPerFunction["switch_twelve_gaps"], 1u);
    EXPECT_EQ(tablesPerFunction["switch_two"], 2u);
    EXPECT_EQ(tablesPerFunction["switch_values"], 0u);
    EXPECT_EQ(entriesOfFirst["switch_seven"], 7u);
    EXPECT_EQ(entriesOfFirst["switch_twelve_gaps"], 17u);  // cases 10 to 26, the gaps going to the default
}

}  // namespace
