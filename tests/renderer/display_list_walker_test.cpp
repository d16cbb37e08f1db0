// The display-list walker: HLE flow (calls, branches, ends), microcode selection,
// raw RDP lists with commands cut between lists, and the bounds that keep hostile
// lists from hanging the walk or reading outside console memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include <xxhash.h>

#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace display_list_walker_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::GBIFamily;
using Vesmer::RendererState;

// An opcode no family uses: its handler records the command's second word, so a
// table row can say which commands ran and in what order.
constexpr uint8_t TraceOpcode = 0x10;
// Shared by the handler and the tests. WalkerTest::SetUp clears it, and a test that walks more
// than once with different expectations clears it again between walks, because entries otherwise
// pile up across walks.
std::vector<uint32_t> g_trace;

// The cursor is left where it is, so stepping to the following command stays with the walker.
// Handlers get the cursor by reference and can move it.
void traceHandler(RendererState&, const uint8_t*& cursor) { g_trace.push_back(Vesmer::commandWord(cursor, 1)); }

// The opcode fills the top byte of the first word, giving 0x10000000, and the value travels alone
// in the second word, where traceHandler reads it.
Command trace(uint32_t value) { return f3dex2::raw(uint32_t(TraceOpcode) << 24, value); }

// Plain globals, since the hooks receive nothing but the renderer state. SelectionTest::SetUp sets
// both back to zero.
int g_taskHooks = 0;
int g_loadHooks = 0;
void countTask(RendererState&) { ++g_taskHooks; }
void countLoad(RendererState&) { ++g_loadHooks; }

// Lines the renderer reported, counted by their tag.
int reportedLines(const std::string& text) {
    int count = 0;
    // Counts occurrences of the tag, not line breaks: a message without the tag adds nothing.
    // Resuming one character further on cannot count a tag twice, because the tag does not overlap
    // itself.
    for (size_t at = text.find("[vesmer] "); at != std::string::npos; at = text.find("[vesmer] ", at + 1)) {
        ++count;
    }
    return count;
}

class WalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table pointer is dereferenced on the next line, so the harness has to come with its
        // F3DEX2 table already selected.
        harness = RendererHarness::withF3DEX2(memory);
        harness->walker.currentTable->handlers[TraceOpcode] = traceHandler;
        g_trace.clear();
    }

    // Declared before the harness, which is built on it, so that it is destroyed after it. The
    // size is 0x100000 bytes, which is the limit the out-of-memory rows in BoundedWalkTest are
    // measured against.
    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

// Each row writes its lists, walks from main and compares the traced values with the expected
// order. Values written as 9 sit behind a branch or a final end and must not show up.
TEST_F(WalkerTest, FlowTable) {
    // Lists at fixed offsets: main at 0x1000, A at 0x2000, B at 0x3000. Segment 6
    // points at 0x2000 for the segmented row.
    struct Row {
        const char* name;
        std::vector<Command> main, a, b;
        std::vector<uint32_t> expected;
    };
    // In the nested row, main traces 1 and calls A, A traces 2 and calls B, B traces 3. The end of
    // B resumes A at 4, the end of A resumes main at 5, and the end of main finds the stack empty
    // and stops. In the last row, 0x2005 with its low three bits cleared is 0x2000, the start of
    // A.
    const std::vector<Row> rows = {
        {"call returns after the call", {trace(1), f3dex2::dl(0x2000), trace(3), f3dex2::end()},
         {trace(2), f3dex2::end()}, {}, {1, 2, 3}},
        {"branch does not return", {trace(1), f3dex2::branch(0x2000), trace(9), f3dex2::end()},
         {trace(2), f3dex2::end()}, {}, {1, 2}},
        {"nested calls unwind in order",
         {trace(1), f3dex2::dl(0x2000), trace(5), f3dex2::end()},
         {trace(2), f3dex2::dl(0x3000), trace(4), f3dex2::end()},
         {trace(3), f3dex2::end()}, {1, 2, 3, 4, 5}},
        {"branch inside a call returns to the caller",
         {f3dex2::dl(0x2000), trace(4), f3dex2::end()},
         {trace(1), f3dex2::branch(0x3000), trace(9), f3dex2::end()},
         {trace(2), f3dex2::end()}, {1, 2, 4}},
        {"end on an empty stack ends the walk", {f3dex2::end(), trace(9)}, {}, {}, {}},
        {"null entries are ignored", {f3dex2::raw(0x77000000, 0), f3dex2::raw(0x11223344, 5), trace(1), f3dex2::end()},
         {}, {}, {1}},
        {"segmented call", {f3dex2::dl(0x06000000), trace(3), f3dex2::end()}, {trace(2), f3dex2::end()}, {},
         {2, 3}},
        {"call target bits 0-2 are dropped", {f3dex2::dl(0x2005), trace(3), f3dex2::end()},
         {trace(2), f3dex2::end()}, {}, {2, 3}},
    };
    // The top byte of 0x06000000 picks segment 6 and the offset is zero, so that call lands on
    // 0x2000, where A is written.
    harness->rsp().setSegment(6, 0x2000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_trace.clear();
        // Memory is not cleared between rows. Where a row leaves a list empty, commands of an
        // earlier row are still there, so a row must not send the walk to a list it does not fill,
        // and each filled list has to finish with an end or a branch.
        DisplayListBuilder main(memory, 0x1000), a(memory, 0x2000), b(memory, 0x3000);
        for (const Command& c : row.main) main << c;
        for (const Command& c : row.a) a << c;
        for (const Command& c : row.b) b << c;
        harness->runDisplayList(0x1000);
        EXPECT_EQ(g_trace, row.expected);
        // A leftover entry would make the final end of a later list return into an old one.
        EXPECT_TRUE(harness->state.returnStack.empty());
    }
}

TEST_F(WalkerTest, ExtendedOpcodeWinsOverTheTable) {
    DisplayListBuilder list(memory, 0x1000);
    list << trace(1) << trace(2) << f3dex2::end();
    // With the extended opcode equal to the trace opcode, both trace commands are taken as
    // extended commands before the table is consulted, so the handler is not called. The end
    // command has another opcode and still finishes the list.
    harness->state.setExtendedOpcode(TraceOpcode);
    harness->runDisplayList(0x1000);
    EXPECT_TRUE(g_trace.empty());

    harness->state.clearExtendedOpcode();
    // The same list is walked again, now through the table, which shows that clearing the opcode
    // restores the handler without a new selection.
    harness->runDisplayList(0x1000);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{1, 2}));
}

TEST_F(WalkerTest, EveryListIsCountedAndNamed) {
    DisplayListBuilder list(memory, 0x1400);
    list << f3dex2::end();
    // Compared as a difference, so the test does not depend on where the counter starts.
    const uint64_t before = harness->state.displayListCounter;
    harness->runDisplayList(0x1400);
    EXPECT_EQ(harness->state.displayListCounter, before + 1);
    EXPECT_EQ(harness->state.displayListAddress, 0x1400u);
}

// Microcode selection: detection only for a new pair, hooks every time.
class SelectionTest : public ::testing::Test {
protected:
    // Unlike WalkerTest, this selects no microcode. Each test makes its own first selection and
    // can decide what is installed or damaged before the next one.
    void SetUp() override {
        ex2 = addSyntheticBuild(memory, database, "Test F3DEX2", GBIFamily::F3DEX2, 0x10000, 0x12000, 1);
        harness = std::make_unique<RendererHarness>(memory, database);
        g_taskHooks = g_loadHooks = 0;
    }

    // Call this after the first selection. Installed earlier, the task hook would also count that
    // selection, and the expected counts would be one too high.
    void installHooks() {
        Vesmer::GBIHandlerTable& table = harness->walker.registry.table(GBIFamily::F3DEX2);
        table.taskHook = countTask;
        table.loadHook = countLoad;
    }

    // The harness uses both the memory and the database, so it is declared last and destroyed
    // first.
    TestRdram memory{1u << 20};
    Vesmer::GBIDatabase database;
    SyntheticMicrocode ex2;
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(SelectionTest, ARepeatedMicrocodeRunsOnlyTheTaskHook) {
    harness->selectMicrocode(ex2);
    ASSERT_NE(harness->walker.currentTable, nullptr);
    installHooks();
    // Spoil the text: a second detection would now fail.
    memory.pattern(ex2.textAddress, 0x400, 99);
    // Capture starts after the first selection, so only output from the repeated ones can fail the
    // comparison.
    testing::internal::CaptureStderr();
    harness->selectMicrocode(ex2);
    harness->selectMicrocode(ex2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(harness->walker.currentTable, &harness->walker.registry.table(GBIFamily::F3DEX2));
    // One run for each of the two repeated selections. Both start a task, so the load hook stays
    // at zero.
    EXPECT_EQ(g_taskHooks, 2);
    EXPECT_EQ(g_loadHooks, 0);
}

TEST_F(SelectionTest, AddressBitsBelow3AndAbove23AreIgnored) {
    harness->selectMicrocode(ex2);
    installHooks();
    memory.pattern(ex2.textAddress, 0x400, 99);
    // With text at 0x10000, the address passed is 0xA4010005, and keeping bits 3 to 23 gives
    // 0x10000 again. The data address 0x03012007 becomes 0x12000 in the same way. The pair
    // therefore equals the selected one. Were the extra bits kept, it would count as a new pair
    // and detection would run on the spoiled text.
    harness->walker.selectMicrocode(ex2.textAddress | 0xA4000005, ex2.dataAddress | 0x03000007, true);
    EXPECT_NE(harness->walker.currentTable, nullptr);
    EXPECT_EQ(harness->walker.textAddress, ex2.textAddress);
    EXPECT_EQ(harness->walker.dataAddress, ex2.dataAddress);
    EXPECT_EQ(g_taskHooks, 1);
}

TEST_F(SelectionTest, ALoadMidListFlushesAndRunsTheLoadHook) {
    harness->selectMicrocode(ex2);
    installHooks();
    DisplayListBuilder setup(memory, 0x1000);
    // The colour image is set by a list of its own, so the triangles recorded next already have a
    // target and are the only pending work when the load arrives.
    setup << rdp::setColorImage(0, 2, 320, 0x100000) << f3dex2::end();
    harness->runDisplayList(0x1000);
    harness->recordTriangles(2);
    // The triangles are still being gathered and are not a draw yet. This makes the single draw
    // found later evidence of a flush.
    ASSERT_EQ(describeDraws(harness->workload()).size(), 0u);

    // The load-microcode command takes its data address from RDP half word 1.
    DisplayListBuilder list(memory, 0x1100);
    // The half word must come first, since the load command carries only the text address and
    // size. The pair is the one already selected, so this also shows that the flush and the hook
    // do not depend on a change of microcode.
    list << f3dex2::rdpHalf1(ex2.dataAddress) << f3dex2::loadUcode(ex2.textAddress, 0x800) << f3dex2::end();
    harness->runDisplayList(0x1100);
    EXPECT_EQ(describeDraws(harness->workload()).size(), 1u);
    EXPECT_EQ(g_loadHooks, 1);
    EXPECT_EQ(g_taskHooks, 0);
}

TEST_F(SelectionTest, AFailedDetectionIsRememberedAndWalksNothing) {
    testing::internal::CaptureStderr();
    // The database holds no build for these addresses, so detection fails. The pair is stored all
    // the same, and the second call is treated as a repeat.
    harness->walker.selectMicrocode(0x20000, 0x22000, true);
    harness->walker.selectMicrocode(0x20000, 0x22000, true);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(harness->walker.currentTable, nullptr);
    // Reported once: the same pair is not examined again.
    EXPECT_EQ(reportedLines(report), 1) << report;

    DisplayListBuilder list(memory, 0x1000);
    // Had the list been interpreted, the fill colour would be 0x12345678. It stays zero, while the
    // list is still counted.
    list << rdp::setFillColor(0x12345678) << f3dex2::end();
    const uint64_t before = harness->state.displayListCounter;
    harness->runDisplayList(0x1000);
    EXPECT_EQ(harness->rdp().fillColor(), 0u);
    EXPECT_EQ(harness->state.displayListCounter, before + 1);

    // A first pair of (0, 0) is the initial pair: nothing is examined.
    RendererHarness fresh(memory, database);
    testing::internal::CaptureStderr();
    // A new harness is needed because the first one already remembers another pair. Here (0, 0)
    // matches the stored values, so it passes as a repeat and leaves the table null without a
    // report.
    fresh.walker.selectMicrocode(0, 0, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fresh.walker.currentTable, nullptr);
}

// Raw RDP lists.
constexpr uint8_t RawTriangle = 0x0F;  // shade, texture and depth: 22 units
// One entry for each dispatched triangle, so its size tells how often the handler ran and its
// contents whether the command arrived whole.
std::vector<std::vector<uint32_t>> g_rawTriangles;

void recordRawTriangle(RendererState&, const uint8_t*& cursor) {
    // 22 units of 8 bytes are 176 bytes, or 44 words. The handler reads them all from one cursor,
    // so a command joined from several pieces has to be presented as one continuous run.
    std::vector<uint32_t> words(44);
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = Vesmer::commandWord(cursor, i);
    }
    g_rawTriangles.push_back(words);
}

class RawWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<RendererHarness>(memory);
        // Raw lists are dispatched through the registry's RDP table, so no microcode is selected
        // for these tests.
        harness->walker.registry.rdpTable().handlers[RawTriangle] = recordRawTriangle;
        g_rawTriangles.clear();
        RawRdpBuilder list(memory, 0x4000);
        list.triangle(RawTriangle, 0xA000) << rdp::setFillColor(0xCAFEF00D);
        // The address just past the fill colour command: 0x4000 plus 176 bytes of triangle plus 8
        // gives 0x40B8.
        end = list.next();
        for (uint32_t i = 0; i < 44; ++i) {
            // The expected words are read back from console memory, so the comparison is with what
            // the walk itself is given.
            triangleWords.push_back(memory.word(0x4000 + 4 * i));
        }
    }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
    uint32_t end = 0;
    std::vector<uint32_t> triangleWords;
};

TEST_F(RawWalkTest, ATriangleCutAtAnyByteIsDispatchedOnceWhole) {
    // Runs from 1 to 175, which leaves at least one byte of the triangle on each side. Most cuts
    // fall inside a unit, and many inside a word.
    for (uint32_t cut = 1; cut < 176; ++cut) {
        SCOPED_TRACE(cut);
        g_rawTriangles.clear();
        // The previous cut left 0xCAFEF00D here. Without the reset, the later check would pass
        // even if the second command were lost.
        harness->rdp().setFillColor(0);
        harness->runRawCommands(0x4000, 0x4000 + cut);
        EXPECT_TRUE(g_rawTriangles.empty());
        // Whatever has arrived and whatever is still awaited must add up to the full command. A
        // cut at 40 leaves 40 carried and 136 missing.
        EXPECT_EQ(harness->rdp().carriedBytes + harness->rdp().missingBytes, 176u);
        harness->runRawCommands(0x4000 + cut, end);
        // Stops the test on a wrong count, because the next line indexes the first entry.
        ASSERT_EQ(g_rawTriangles.size(), 1u);
        EXPECT_EQ(g_rawTriangles[0], triangleWords);
        // The walk goes on with the command after the triangle.
        EXPECT_EQ(harness->rdp().fillColor(), 0xCAFEF00Du);
        EXPECT_EQ(harness->rdp().carriedBytes, 0u);
        EXPECT_EQ(harness->rdp().missingBytes, 0u);
    }
}

TEST_F(RawWalkTest, EmptyCallsKeepTheCarryAndShortOnesGrowIt) {
    // The host pointer for offset 0x4028, directly behind the 40 bytes handed over first, so the
    // empty calls look like a continuation of the same list.
    const uint8_t* start = memory.base() + 0x4000 + 40;
    harness->runRawCommands(0x4000, 0x4000 + 40);
    // A null end and an end equal to the start interpret nothing.
    harness->walker.interpretRDPCommands(0x4028, start, nullptr);
    harness->walker.interpretRDPCommands(0x4028, start, start);
    EXPECT_EQ(harness->rdp().carriedBytes, 40u);
    EXPECT_EQ(harness->rdp().missingBytes, 136u);
    // Fewer bytes than missing: appended, nothing dispatched.
    harness->runRawCommands(0x4000 + 40, 0x4000 + 100);
    // 60 more bytes join the 40 already carried, and 176 less 100 leaves 76.
    EXPECT_EQ(harness->rdp().carriedBytes, 100u);
    EXPECT_EQ(harness->rdp().missingBytes, 76u);
    EXPECT_TRUE(g_rawTriangles.empty());
    harness->runRawCommands(0x4000 + 100, end);
    ASSERT_EQ(g_rawTriangles.size(), 1u);
    EXPECT_EQ(g_rawTriangles[0], triangleWords);
}

TEST_F(RawWalkTest, TexturedRectanglesTakeTwoUnitsAndSyncsRaiseDP) {
    RawRdpBuilder list(memory, 0x6000);
    // The second unit starts with s = 0x3700: read as a command of its own it
    // would set the fill colour.
    list.textureRect(0, 0, 4 * 32, 4 * 32, 0, 0x3700, 0, 1024, 1024) << rdp::setEnvColor(0xFF000080)
                                                                    << rdp::fullSync();
    // Cleared first, so that the bit checked below can only have been raised by this list.
    harness->miRegister = 0;
    harness->runRawCommands(0x6000, list.next());
    // The second unit's top byte is 0x37, the six-bit opcode for setting the fill colour. A colour
    // still at zero shows that the unit was consumed as part of the rectangle.
    EXPECT_EQ(harness->rdp().fillColor(), 0u);
    // The bytes of 0xFF000080 are divided by 255: 0xFF gives 1 and 0x80 gives 128 / 255, printed
    // as 0.502. This also proves that the walk resumed at the right command after the rectangle.
    EXPECT_EQ(describeRdp(harness->rdp(), "env"), "1 0 0 0.502");
    // Bit 5 of the interrupt register is the DP interrupt, raised here by the full sync.
    EXPECT_EQ(harness->miRegister, 0x20u);
}

// Bounds: every walk ends, with one line, and reads nothing outside memory.
class BoundedWalkTest : public WalkerTest {
protected:
    // Returns what a single walk printed. The capture is opened and closed inside, so it must not
    // be called while another capture is active.
    std::string walk(uint32_t offset) {
        testing::internal::CaptureStderr();
        harness->runDisplayList(offset);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(BoundedWalkTest, ABranchToItselfEndsAtTheCommandBudget) {
    EXPECT_EQ(Vesmer::DisplayListWalker::CommandBudget, uint64_t(1) << 24);
    // The budget is a member with the constant as its full size, so a test can lower it for one
    // walker.
    harness->walker.commandBudget = 1u << 16;
    DisplayListBuilder list(memory, 0x1000);
    list << trace(1) << f3dex2::branch(0x1000);
    const std::string report = walk(0x1000);
    EXPECT_EQ(reportedLines(report), 1) << report;
    EXPECT_NE(report.find("ran past 65536 commands"), std::string::npos) << report;
    // Each turn of the loop spends two commands, the trace and the branch, so 65536 commands give
    // 32768 traces.
    EXPECT_EQ(g_trace.size(), 1u << 15);
}

TEST_F(BoundedWalkTest, ACallOfItselfEndsAtTheCallDepth) {
    DisplayListBuilder list(memory, 0x1000);
    list << trace(1) << f3dex2::dl(0x1000);
    const std::string report = walk(0x1000);
    EXPECT_EQ(reportedLines(report), 1) << report;
    EXPECT_NE(report.find("more than 1024 deep"), std::string::npos) << report;
    // The outermost pass traces once and each of the 1024 accepted calls once more. The call after
    // that is refused and ends the walk.
    EXPECT_EQ(g_trace.size(), 1025u);
    EXPECT_TRUE(harness->state.returnStack.empty());

    // The next list starts with an empty return stack.
    DisplayListBuilder next(memory, 0x2000);
    // A return address left from the aborted walk would let this end resume behind the call at
    // 0x1000. Value 3 would appear only if the walk ran on past the end.
    next << trace(2) << f3dex2::end() << trace(3);
    g_trace.clear();
    walk(0x2000);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{2}));
}

TEST_F(BoundedWalkTest, ListsLeavingConsoleMemoryEnd) {
    struct Row {
        const char* name;
        std::vector<Command> list;
    };
    // The first two targets lie beyond the 0x100000 bytes of memory. The last two rows are empty
    // because their commands must sit at the very end of memory and are written in the loop, which
    // recognises them by index, so adding or moving rows means adjusting those indices.
    const std::vector<Row> rows = {
        {"branch past the end", {trace(1), f3dex2::branch(0x00FFFFF0)}},
        {"call past the end", {trace(1), f3dex2::dl(0x00F00000)}},
        {"running off the last command", {}},
        {"texture rectangle missing its second half", {}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        g_trace.clear();
        uint32_t start = 0x1000;
        if (i == 2) {
            // Leaves room for exactly two commands of 8 bytes. Both traces run, and the next
            // command would begin at the first byte past memory.
            start = memory.size() - 16;
            DisplayListBuilder(memory, start) << trace(1) << trace(2);
        } else if (i == 3) {
            // The rectangle's first unit takes the last 8 bytes, so it can be fetched, but the
            // unit it still needs would lie outside.
            start = memory.size() - 16;
            DisplayListBuilder(memory, start) << trace(1) << rdp::textureRect(0, 0, 16, 16, 0);
        } else {
            DisplayListBuilder list(memory, start);
            for (const Command& c : rows[i].list) list << c;
        }
        const std::string report = walk(start);
        EXPECT_EQ(reportedLines(report), 1) << report;
        EXPECT_NE(report.find("outside console memory"), std::string::npos) << report;
        EXPECT_EQ(g_trace.front(), 1u);
    }
}

TEST_F(BoundedWalkTest, AMicrocodeWithoutCommandSetWalksNothing) {
    TestRdram local(1u << 20);
    Vesmer::GBIDatabase database;
    // The build is in the database, so detection recognises it and can name it in the report. It
    // is the family that has no commands.
    const SyntheticMicrocode unsupported =
        addSyntheticBuild(local, database, "Test without commands", GBIFamily::Unsupported, 0x10000, 0x12000, 3);
    RendererHarness other(local, database);
    testing::internal::CaptureStderr();
    other.selectMicrocode(unsupported);
    DisplayListBuilder list(local, 0x1000);
    // There is no end command, so nothing in the list itself would stop a walk that started.
    list << rdp::setFillColor(0x11111111) << rdp::setFillColor(0x22222222);
    other.runDisplayList(0x1000);
    // The capture spans selection and walk, so the single line shows that running the list adds no
    // second report.
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reportedLines(report), 1) << report;
    EXPECT_NE(report.find("\"Test without commands\" has no command set"), std::string::npos) << report;
    EXPECT_EQ(other.walker.currentTable, nullptr);
    EXPECT_EQ(other.rdp().fillColor(), 0u);
}

// Random buffers: opcodes drawn mostly from the ones the tables handle, targets
// and fields random. Every walk must end, leave the return stack empty, write
// nothing into console memory and keep the raw carry consistent.
TEST(DisplayListRobustness, TenThousandRandomHleAndRawBuffers) {
    TestRdram memory(1u << 18);
    auto harness = RendererHarness::withF3DEX2(memory);
    // The buffer holds 1024 commands, so random branches easily form loops. This limit ends such a
    // walk after 16384 commands.
    harness->walker.commandBudget = 1u << 14;
    // Remembered because a random load-microcode command can replace the selected pair. Selecting
    // this one before each HLE round restores a usable table.
    const SyntheticMicrocode microcode{harness->walker.textAddress, harness->walker.dataAddress};
    const std::vector<uint8_t> hleOpcodes = {0x00, 0x01, 0x05, 0x06, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD,
                                             0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE9, 0xED, 0xEF,
                                             0xF1, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xFA, 0xFC, 0xFD, 0xFF};
    // The seed is fixed and the generator's sequence is defined by the standard, so a failing
    // round number can be reproduced. Adding or removing a draw changes all the data after it.
    std::mt19937 random(26);
    constexpr uint32_t Region = 0x1000;
    constexpr uint32_t RegionSize = 0x2000;

    testing::internal::CaptureStderr();
    for (int round = 0; round < 10000; ++round) {
        // Even rounds walk HLE lists and odd rounds raw ones, 5000 of each, on the same harness,
        // so state left by one round is carried into the next.
        const bool hle = (round & 1) == 0;
        for (uint32_t at = Region; at < Region + RegionSize; at += 8) {
            uint32_t w0 = random();
            // About three in four HLE commands get an opcode from the list and the rest stay fully
            // random. Raw rounds stop at the first operand and keep the random word.
            if (hle && (random() & 3) != 0) {
                w0 = (w0 & 0x00FFFFFF) | (uint32_t(hleOpcodes[random() % hleOpcodes.size()]) << 24);
            }
            uint32_t w1 = random();
            if ((random() & 3) == 0) {
                w1 = Region + (random() % RegionSize);  // a target inside the buffer
            }
            memory.word(at, w0);
            memory.word(at + 4, w1);
        }
        // Taken after the buffer is filled, over all of memory and not just the buffer, so a stray
        // write anywhere in it changes the hash.
        const uint64_t before = XXH3_64bits(memory.base(), memory.size());
        const uint32_t start = Region + 8 * (random() % (RegionSize / 8));
        if (hle) {
            harness->selectMicrocode(microcode);
            // About one round in eight gets a random extended opcode, which may collide with a
            // handled one. The others set zero, so no value survives from an earlier round.
            harness->walker.extendedOpcode = (random() & 7) == 0 ? static_cast<uint8_t>(random()) : 0;
            harness->runDisplayList(start);
            ASSERT_TRUE(harness->state.returnStack.empty()) << round;
        } else {
            // Raw opcodes have six bits, so a larger value could not match a command.
            harness->walker.extendedOpcode = (random() & 7) == 0 ? static_cast<uint8_t>(random() & 0x3F) : 0;
            uint32_t at = start;
            for (int piece = 0; piece < 3; ++piece) {
                // Pieces are 1 to 512 bytes long and may end inside a command. At the end of the
                // region the length shrinks to zero: from 0x2FF8 a long piece stops at 0x3000, and
                // the following ones are empty calls.
                const uint32_t next = std::min<uint32_t>(Region + RegionSize, at + 1 + random() % 512);
                harness->runRawCommands(at, next);
                at = next;
            }
            const Vesmer::RDP& rdp = harness->rdp();
            // 176 bytes is the longest raw command, so a partly received one can never account for
            // more.
            ASSERT_LE(rdp.carriedBytes + rdp.missingBytes, 176u) << round;
            // Either no command is pending and both are zero, or one is pending and both are not.
            // A complete command must not stay in the carry.
            ASSERT_EQ(rdp.carriedBytes == 0, rdp.missingBytes == 0) << round;
        }
        ASSERT_EQ(XXH3_64bits(memory.base(), memory.size()), before) << round;
    }
    testing::internal::GetCapturedStderr();
}

} // namespace
