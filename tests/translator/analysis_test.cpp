// Function analysis on hand-assembled functions: the table shapes it finds,
// what forgets a tracked value and what keeps it, the stack checks, the GOT
// shape, table bounds, and reads that stay inside the section's image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "N64Kalvo/analysis.h"
#include "mips_assembler.h"

namespace analysis_test {

using namespace translator_test;
using N64Kalvo::JumpTable;

constexpr uint32_t kSection = 0x80123000;  // section vram; its image starts at romBytes offset 0
constexpr uint32_t kTable = 0x80123450;    // lui 0x8012 + 0x3450
constexpr uint32_t kR8 = 8, kR9 = 9, kR10 = 10, kR2 = 2, kR25 = 25;

struct Result {
    bool ok;
    std::vector<JumpTable> tables;
    std::string out;
    std::string err;
};

// Function at the section's start (code words as instruction values), padded
// to 64 words so that table entries have room to point into it; `data` puts
// words at addresses of the 0x1000-byte section image.
// `adjust` changes the context last (other functions, relocations).
Result analyze(std::vector<uint32_t> code, const std::vector<std::pair<uint32_t, uint32_t>>& data = {},
               uint32_t imageSize = 0x1000, bool usesGot = false, uint32_t gotAddress = 0,
               const std::function<void(N64Kalvo::TranslationContext&)>& adjust = {}) {
    code.resize(64, nop());
    N64Kalvo::TranslationContext context;
    context.romBytes.assign(imageSize, 0);
    auto put = [&](uint32_t address, uint32_t value) {
        const uint32_t at = address - kSection;
        for (int i = 0; i < 4; ++i) context.romBytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    for (size_t i = 0; i < code.size(); ++i) put(kSection + 4 * static_cast<uint32_t>(i), code[i]);
    for (const auto& [address, value] : data) put(address, value);
    N64Kalvo::SectionInfo section;
    section.vram = kSection;
    section.size = imageSize;
    section.usesGot = usesGot;
    section.gotAddress = gotAddress;
    context.sections.push_back(section);
    N64Kalvo::FunctionInfo function;
    function.vram = kSection;
    function.rom = 0;
    std::vector<N64Kalvo::Instruction> instructions;
    for (size_t i = 0; i < code.size(); ++i) {
        function.words.push_back(__builtin_bswap32(code[i]));
        instructions.emplace_back(code[i], kSection + 4 * static_cast<uint32_t>(i));
    }
    if (adjust) adjust(context);
    Result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.ok = N64Kalvo::analyzeFunction(context, function, instructions, r.tables);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

uint32_t at(uint32_t index) { return kSection + 4 * index; }

// Three targets inside the function, then a word outside it.
const std::vector<std::pair<uint32_t, uint32_t>> kEntries = {
    {kTable, at(20)}, {kTable + 4, at(24)}, {kTable + 8, at(28)}, {kTable + 12, 0x80000000}};

TEST(Analysis, AbsoluteTableThroughLuiAndAddiu) {
    const Result r = analyze({lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR8, kR8, kR9), lw(kR8, 0, kR8),
                              jr(kR8), nop()},
                             kEntries);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.tables.size(), 1u);
    const JumpTable& t = r.tables[0];
    EXPECT_EQ(t.vram, kTable);
    EXPECT_EQ(t.addendReg, kR9);
    EXPECT_EQ(t.addendVram, at(2));
    EXPECT_EQ(t.loadVram, at(3));
    EXPECT_EQ(t.jrVram, at(4));
    EXPECT_EQ(t.rom, kTable - kSection);
    EXPECT_EQ(t.sectionIndex, 0);
    EXPECT_FALSE(t.isGotRelative);
    EXPECT_EQ(t.gpAddVram, 0u);
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{at(20), at(24), at(28)}));
    EXPECT_EQ(r.out, "");
}

TEST(Analysis, AbsoluteTableThroughTheLoadOffset) {
    const Result r = analyze({lui(kR8, 0x8012), addu(kR8, kR8, kR9), lw(kR8, 0x3450, kR8), jr(kR8), nop()}, kEntries);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0].vram, kTable);
    EXPECT_EQ(r.tables[0].entries.size(), 3u);
}

TEST(Analysis, WhatForgetsOrKeepsATrackedValue) {
    struct Row {
        const char* what;
        std::vector<uint32_t> code;
        size_t tables;
    };
    const uint32_t start[] = {lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450)};
    auto with = [&](std::vector<uint32_t> middle, std::vector<uint32_t> end) {
        std::vector<uint32_t> code(std::begin(start), std::end(start));
        code.insert(code.end(), middle.begin(), middle.end());
        code.insert(code.end(), end.begin(), end.end());
        return code;
    };
    const std::vector<uint32_t> load = {addu(kR8, kR8, kR9), lw(kR8, 0, kR8)};
    auto loadThen = [&](std::vector<uint32_t> tail) {
        std::vector<uint32_t> v = load;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const Row rows[] = {
        {"a second addiu clears", with({addiu(kR8, kR8, 0x10)}, loadThen({jr(kR8)})), 0},
        {"a load offset on an address with a low part clears", with({addu(kR8, kR8, kR9), lw(kR8, 4, kR8)}, {jr(kR8)}),
         0},
        {"add is not addu", with({add(kR8, kR8, kR9), lw(kR8, 0, kR8)}, {jr(kR8)}), 0},
        {"sll writes rd", with(loadThen({sll(kR8, kR8, 0)}), {jr(kR8)}), 0},
        {"mfhi writes rd", with(loadThen({mfhi(kR8)}), {jr(kR8)}), 0},
        {"jalr writes rd", with(loadThen({jalr(kR8, kR10)}), {jr(kR8)}), 0},
        {"ori writes rt", with(loadThen({ori(kR8, kR10, 1)}), {jr(kR8)}), 0},
        {"lh writes rt", with(loadThen({lh(kR8, 0, kR10)}), {jr(kR8)}), 0},
        {"mfc1 writes rt", with(loadThen({mfc1(kR8, 0)}), {jr(kR8)}), 0},
        {"sw elsewhere writes neither", with(loadThen({sw(kR8, 0, kR10)}), {jr(kR8)}), 1},
        {"saved and reloaded through the stack",
         with(loadThen({sw(kR8, 16, kSp), ori(kR8, kZero, 1), lw(kR10, 16, kSp)}), {jr(kR10)}), 1},
        {"addu with r0 as rt copies", with(loadThen({addu(kR10, kR8, kZero)}), {jr(kR10)}), 1},
        {"addu with r0 as rs copies", with(loadThen({addu(kR10, kZero, kR8)}), {jr(kR10)}), 1},
        {"or with r0 copies", with(loadThen({or_(kR10, kR8, kZero)}), {jr(kR10)}), 1},
        {"daddu with r0 copies", with(loadThen({daddu(kR10, kZero, kR8)}), {jr(kR10)}), 1},
        {"addu of two registers clears", with(loadThen({addu(kR10, kR8, kR9)}), {jr(kR10)}), 0},
        {"jr ra is a return", with(loadThen({addu(kRa, kR8, kZero)}), {jr(kRa)}), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint32_t> code = row.code;
        code.push_back(nop());
        const Result r = analyze(code, kEntries);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.tables.size(), row.tables);
        if (row.tables == 1 && !r.tables.empty()) {
            EXPECT_EQ(r.tables[0].entries.size(), 3u);
        }
    }
}

TEST(Analysis, StackOffsetChecks) {
    struct Row {
        uint32_t word;
        bool ok;
        const char* err;
    };
    const Row rows[] = {
        {lw(kR8, -2, kSp), false, "Invalid alignment on offset for lw from stack: -2\n"},
        {lw(kR8, -4, kSp), false, "Negative offset for lw from stack: -4\n"},
        {lw(kR8, 6, kSp), false, "Invalid alignment on offset for lw from stack: 6\n"},
        {sw(kR8, -2, kSp), false, "Invalid alignment on offset for sw to stack: -2\n"},
        {sw(kR8, -8, kSp), false, "Negative offset for sw to stack: -8\n"},
        {lw(kR8, 0x7FFC, kSp), true, ""},
        {sw(kR8, -2, kR10), true, ""},  // only r29 bases are stack slots
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.err);
        const Result r = analyze({row.word});
        EXPECT_EQ(r.ok, row.ok);
        EXPECT_EQ(r.err, row.err);
    }
}

// A dispatch repeated after every handler: each jr reads the one table.
TEST(Analysis, TwinTablesShareTheirEntries) {
    const Result r = analyze({lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR8, kR8, kR9), lw(kR8, 0, kR8), jr(kR8),
                              nop(), lui(kR10, 0x8012), addiu(kR10, kR10, 0x3450), addu(kR10, kR10, kR9),
                              lw(kR10, 0, kR10), jr(kR10), nop()},
                             kEntries);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.tables.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.tables[i].vram, kTable);
        EXPECT_EQ(r.tables[i].jrVram, at(i == 0 ? 4 : 10));
        EXPECT_EQ(r.tables[i].entries, (std::vector<uint32_t>{at(20), at(24), at(28)}));
        EXPECT_FALSE(r.tables[i].dispatchOnTarget);
    }
    EXPECT_EQ(r.out, "");
}

// return table[i](x) at -O2: the "entries" are functions, so the jr is a tail
// call through the table and not a jump table of this function. Words outside
// the function that start no function still make an unsized table.
TEST(Analysis, ATableOfFunctionsIsNoJumpTable) {
    const std::vector<uint32_t> code = {lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR8, kR8, kR9),
                                        lw(kR25, 0, kR8), jr(kR25), nop()};
    const std::vector<std::pair<uint32_t, uint32_t>> functions = {
        {kTable, kSection + 0x800}, {kTable + 4, kSection + 0x840}, {kTable + 8, kSection + 0x880}};
    const auto withFunctions = [](N64Kalvo::TranslationContext& context) {
        for (uint32_t f : {kSection + 0x800, kSection + 0x840, kSection + 0x880}) {
            context.functionsByVram[f].push_back(context.functions.size());
            N64Kalvo::FunctionInfo function;
            function.vram = f;
            context.functions.push_back(function);
        }
    };
    const Result r = analyze(code, functions, 0x1000, false, 0, withFunctions);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.tables.empty());
    EXPECT_EQ(r.out, "");

    // A word relocated to a game function counts as a function too.
    const Result game = analyze(code, {{kTable, 0x80200400}}, 0x1000, false, 0, [](N64Kalvo::TranslationContext& c) {
        N64Kalvo::RelocInfo reloc;
        reloc.address = kTable;
        reloc.type = N64Kalvo::kRelocMips32;
        reloc.targetSection = 1;
        reloc.referenceSymbol = true;
        c.sections[0].relocations.push_back(reloc);
    });
    EXPECT_TRUE(game.ok);
    EXPECT_TRUE(game.tables.empty());

    const Result unknown = analyze(code, functions);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.out, "Failed to determine size of jump table at 0x80123450 for instruction at 0x80123010\n");
}

// The index kept at a table's addu serves only a jr that no other path
// reaches: a label after the addu (here the jr itself, a branch's target)
// makes the jr look its register's value up among the labels instead, and
// the table's load is then no address computation for any jr that shares it.
TEST(Analysis, DispatchOnTheTargetWhereOtherPathsReachTheJr) {
    const Result r = analyze({lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR10, kR8, kR9), lw(kR10, 0, kR10),
                              jr(kR10), nop(), beq(kR9, kZero, offsetTo(at(6), at(4))), lw(kR10, 4, kR8)},
                             kEntries);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_TRUE(r.tables[0].dispatchOnTarget);
    EXPECT_FALSE(r.tables[0].missFallsThrough);
    EXPECT_EQ(r.tables[0].entries, (std::vector<uint32_t>{at(20), at(24), at(28)}));

    // The same dispatch reached only through its own addu and load keeps the index.
    const Result straight = analyze(
        {lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR10, kR8, kR9), lw(kR10, 0, kR10), jr(kR10), nop()},
        kEntries);
    ASSERT_EQ(straight.tables.size(), 1u);
    EXPECT_FALSE(straight.tables[0].dispatchOnTarget);
}

// A jr through a value kept where the pass cannot follow it (a frame
// pointer's slot at -O0): the relocations of the section show which labels
// have their address taken, and the jr looks its register up among them
// before it leaves the function as a tail call.
TEST(Analysis, AddressTakenLabelsGiveAJrWithoutTableALookup) {
    const std::vector<uint32_t> code = {lw(kR2, 8, 30), jr(kR2), nop()};
    const auto takenAt = [](std::vector<uint32_t> targets) {
        return [targets](N64Kalvo::TranslationContext& context) {
            for (uint32_t target : targets) {
                N64Kalvo::RelocInfo reloc;
                reloc.address = kTable;
                reloc.type = N64Kalvo::kRelocMips32;
                reloc.targetSection = 0;
                reloc.targetSectionOffset = target - kSection;
                context.sections[0].relocations.push_back(reloc);
            }
        };
    };
    // The function's own start names the function; words past its end, others.
    const Result r = analyze(code, {}, 0x1000, false, 0, takenAt({at(40), at(12), kSection, at(64), at(12)}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.tables.size(), 1u);
    const JumpTable& t = r.tables[0];
    EXPECT_EQ(t.jrVram, at(1));
    EXPECT_EQ(t.vram, 0u);
    EXPECT_TRUE(t.dispatchOnTarget);
    EXPECT_TRUE(t.missFallsThrough);
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{at(12), at(40)}));

    EXPECT_TRUE(analyze(code).tables.empty());  // no label taken: a plain tail call
}

// 64-bit code: the table's address through daddiu and daddu, its .dword
// entries loaded with ld; an entry whose upper word is not its sign ends it.
TEST(Analysis, DoublewordTables) {
    constexpr uint32_t daddiu = 0x19, ld = 0x37;
    const Result r = analyze({lui(kR8, 0x8012), immediate(daddiu, kR8, kR8, 0x3450), daddu(kR8, kR8, kR9),
                              immediate(ld, kR8, kR8, 0), jr(kR8), nop()},
                             {{kTable, 0xFFFFFFFF}, {kTable + 4, at(20)}, {kTable + 8, 0xFFFFFFFF},
                              {kTable + 12, at(24)}, {kTable + 16, 0}, {kTable + 20, at(28)}});
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0].entrySize, 8u);
    EXPECT_EQ(r.tables[0].addendVram, at(2));
    EXPECT_EQ(r.tables[0].loadVram, at(3));
    EXPECT_EQ(r.tables[0].entries, (std::vector<uint32_t>{at(20), at(24)}));
}

TEST(Analysis, EntriesStopOutsideTheFunctionOrAtTheNextTable) {
    // Table A at kTable runs into table B at kTable + 8; B ends at a word outside.
    const Result r = analyze(
        {lui(kR8, 0x8012), addiu(kR8, kR8, 0x3458), addu(kR8, kR8, kR9), lw(kR8, 0, kR8), jr(kR8), nop(),
         lui(kR10, 0x8012), addiu(kR10, kR10, 0x3450), addu(kR10, kR10, kR9), lw(kR10, 0, kR10), jr(kR10), nop()},
        {{kTable, at(30)}, {kTable + 4, at(31)}, {kTable + 8, at(32)}, {kTable + 12, at(33)}, {kTable + 16, at(63)},
         {kTable + 20, at(64)}});
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.tables.size(), 2u);
    EXPECT_EQ(r.tables[0].vram, kTable);  // sorted by address
    EXPECT_EQ(r.tables[0].jrVram, at(10));
    EXPECT_EQ(r.tables[0].entries, (std::vector<uint32_t>{at(30), at(31)}));
    EXPECT_EQ(r.tables[1].vram, kTable + 8);
    EXPECT_EQ(r.tables[1].entries, (std::vector<uint32_t>{at(32), at(33), at(63)}));  // at(64) is the function's end
}

TEST(Analysis, TableReadsStayInsideTheSectionImage) {
    const std::vector<uint32_t> code = {lui(kR8, 0x8012), addiu(kR8, kR8, 0x3450), addu(kR8, kR8, kR9),
                                        lw(kR8, 0, kR8), jr(kR8), nop()};
    // The image ends two entries into the table: the table is those two.
    const Result cut = analyze(code, {{kTable, at(20)}, {kTable + 4, at(24)}}, kTable - kSection + 8);
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.tables[0].entries, (std::vector<uint32_t>{at(20), at(24)}));
    // A table outside the image cannot be sized.
    const Result outside = analyze(code, {}, 0x400);
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.out, "Failed to determine size of jump table at 0x80123450 for instruction at 0x80123010\n");
}

TEST(Analysis, GotRelativeTable) {
    constexpr uint32_t kGot = 0x80123800;
    // GOT slot 0x10 holds the table's base relative to the section: 0x400; the
    // load adds 0x20, so the table is at section + 0x420. Entries are relative
    // to the GOT.
    const std::vector<uint32_t> code = {lw(kR2, 0x10, kGp), addu(kR2, kR2, kR9), lw(kR2, 0x20, kR2),
                                        addu(kR2, kR2, kGp), jr(kR2), nop()};
    const uint32_t table = kSection + 0x420;
    const Result r = analyze(code, {{kGot + 0x10, 0x400}, {table, at(20) - kGot}, {table + 4, at(21) - kGot},
                                    {table + 8, 0}},
                             0x1000, true, kGot);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.tables.size(), 1u);
    const JumpTable& t = r.tables[0];
    EXPECT_TRUE(t.isGotRelative);
    EXPECT_EQ(t.vram, table);
    EXPECT_EQ(t.gotOffset, 0x10u);
    EXPECT_EQ(t.addendReg, kR9);
    EXPECT_EQ(t.addendVram, at(1));
    EXPECT_EQ(t.loadVram, at(2));
    EXPECT_EQ(t.gpAddVram, at(3));
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{at(20), at(21)}));

    // Without a GOT the same code is no table at all.
    EXPECT_TRUE(analyze(code, {}, 0x1000, false, 0).tables.empty());
    // A GOT slot outside the section's image cannot give the table's address.
    const Result far = analyze(code, {}, 0x1000, true, 0x80200000);
    EXPECT_FALSE(far.ok);
    EXPECT_NE(far.out.find("Failed to determine size of jump table at 0x00000020"), std::string::npos) << far.out;
}

}  // namespace
