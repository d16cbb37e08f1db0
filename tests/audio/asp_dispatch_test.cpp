// The microcode's fetch loop, dispatch, DMA and segments, through the runtime's
// task runner.
#include <gtest/gtest.h>

#include "audio/asp_fixture.h"
#include "kalvo/rsp.h"

namespace fh_test {
namespace {

using DispatchTest = AspTest;

// A set-segment command that leaves a mark in the segment table.
Cmd mark(uint32_t segment, uint32_t value) { return cmd(op_segment, 0, 0, (segment << 24) | value); }

TEST_F(DispatchTest, ListsLoadInBlocksOf40CommandsReadWhenTheBlockIsUsedUp) {
    struct Row {
        uint32_t commands;
        uint32_t dmem_0x380_w1;  // what the first command slot holds afterwards
    };
    // The 41st command comes from console memory only after the first 40 ran, so
    // a save inside the first block can still rewrite it.
    for (const Row r : {Row{40, 0x01000001}, Row{41, 0x02000777}}) {
        SCOPED_TRACE(r.commands);
        clear_console_memory();
        std::vector<Cmd> list = {mark(1, 1)};
        // Console memory at `patch` holds a set-segment for segment 2, saved over the 41st slot.
        write_samples(sample_address, {0x0700, 0x0000, 0x0200, 0x0777});
        list.push_back(cmd(op_buffers, 0, 0x100, halves(0x100, 8)));
        list.push_back(cmd(op_load, 0, 0, sample_address));
        list.push_back(cmd(op_save, 0, 0, list_address + 8 * 40));
        while (list.size() < r.commands) list.push_back(cmd(op_noop, 0, 0, 0));
        if (r.commands == 41) list.back() = mark(3, 3);  // overwritten before it is fetched
        EXPECT_EQ(run(list), 1u);
        EXPECT_EQ(dmem32(0x384), r.dmem_0x380_w1);
        EXPECT_EQ(dmem32(0x324), 1u);
        EXPECT_EQ(dmem32(0x328), r.commands == 41 ? 0x777u : 0u);
        EXPECT_EQ(dmem32(0x32C), 0u);
    }
}

TEST_F(DispatchTest, ExactBlockSizesAndAnEmptyList) {
    struct Row {
        int32_t size;
        uint32_t commands_run;  // marks set in segments 1..
    };
    for (const Row r : {Row{320, 40}, Row{328, 41}, Row{8, 1}, Row{0, 0}, Row{-16, 0}}) {
        SCOPED_TRACE(r.size);
        clear_console_memory();
        std::vector<Cmd> list;
        for (uint32_t i = 0; i < 41; ++i) list.push_back(cmd(op_volume, 0, i + 1, 0));  // right target = i + 1
        // The data segment's slot at 0x380 is what a size of 0 (or less) runs.
        seg.at_0x380[0] = cmd(op_volume, 0, 0x5A5A, 0).w0;
        seg.at_0x380[1] = 0;
        write_list(list_address, list);
        EXPECT_EQ(run_at(list_address, r.size), 1u);
        EXPECT_EQ(static_cast<uint16_t>(dmem16(0x376)), r.commands_run == 0 ? 0x5A5Au : r.commands_run);
    }
}

TEST_F(DispatchTest, OpcodeBit7IsIgnored) {
    EXPECT_EQ(run({cmd(0x80 | op_segment, 0, 0, 0x05000123), cmd(0x80 | op_loop, 0, 0, 0x00001234)}), 1u);
    EXPECT_EQ(dmem32(0x334), 0x123u);
    EXPECT_EQ(dmem32(0x370), 0x1234u);
}

TEST_F(DispatchTest, SegmentZeroIsResetForEveryTask) {
    seg.segments[0] = 0x00ABCDE0;  // the data segment's own entry 0 never shows
    seg.segments[1] = 0x00001000;
    write_samples(sample_address, {0x1111, 0x2222, 0x3333, 0x4444});
    write_samples(0x80001000 + 0x70000, {0x5555, 0x6666, 0x7777, 0x0000});
    // Segment 0 addresses are physical until the list sets segment 0.
    EXPECT_EQ(run({cmd(op_buffers, 0, 0x0, halves(0, 8)), cmd(op_load, 0, 0, 0x00070000),
                   mark(0, 0x1000), cmd(op_buffers, 0, 0x10, halves(0, 8)), cmd(op_load, 0, 0, 0x00070000)}),
              1u);
    EXPECT_EQ(buffer(0x0, 4), (std::vector<int16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
    EXPECT_EQ(buffer(0x10, 4), (std::vector<int16_t>{0x5555, 0x6666, 0x7777, 0x0000}));
    EXPECT_EQ(run({cmd(op_buffers, 0, 0x20, halves(0, 8)), cmd(op_load, 0, 0, 0x00070000),
                   cmd(op_buffers, 0, 0x30, halves(0, 8)), cmd(op_load, 0, 0, 0x01070000)}),
              1u);
    EXPECT_EQ(dmem32(0x320), 0u);
    EXPECT_EQ(buffer(0x20, 4), (std::vector<int16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
    EXPECT_EQ(buffer(0x30, 4), (std::vector<int16_t>{0x5555, 0x6666, 0x7777, 0x0000}));
}

TEST_F(DispatchTest, DmaStartsAtTheEightByteBoundaryBelowWithinSixteenMiB) {
    write_samples(sample_address, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C});
    seg.segments[2] = 0x00F00000;
    // Segment numbers past the table read DMEM beyond it: 128 reads the word at
    // 0x520, which the codebook load below fills.
    write_samples(sample_address + 0x100, std::vector<int16_t>(48, 0));
    write_samples(sample_address + 0x160, {0x0007, 0x0000});
    struct Row {
        uint32_t source;
        uint32_t count;
    };
    for (const Row r : {Row{0x00070005, 6}, Row{0x00070007, 3}, Row{0x02170000, 6}, Row{0x80000005, 6}}) {
        SCOPED_TRACE(r.source);
        ASSERT_EQ(run({cmd(op_codebook, 0, 0x64, sample_address + 0x100), cmd(op_clear, 0, 0x40, 16),
                       cmd(op_buffers, 0, 0x40, halves(0, r.count)), cmd(op_load, 0, 0, r.source)}),
                  1u);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(dmem8(buffer_base + 0x40 + i), i < r.count ? i + 1 : 0) << i;
    }
}

TEST_F(DispatchTest, UnknownEntriesEndTheTaskWithTheRegisterDump) {
    struct Row {
        uint32_t opcode;
        uint16_t entry;
        const char* printed;
    };
    const Row rows[] = {
        {op_noop, 0x1178, "0x1178"},        // an internal point, not a handler entry
        {op_clear, 0x8000, "0xFFFF8000"},   // sign-extended
        {16, 0, "0xFFFFF000"},              // past the table: the first mask, sign-extended
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.printed);
        if (r.opcode < 16) seg.jump[r.opcode] = r.entry;
        write_samples(sample_address, {1, 2, 3, 4});
        const Cmd bad = cmd(r.opcode, 0x12, 0x3456, 0x789ABCDE);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const uint32_t ok = run({cmd(op_buffers, 0, 0, halves(0, 8)), cmd(op_load, 0, 0, sample_address), bad,
                                 mark(1, 1)});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 0u);
        EXPECT_EQ(err, "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
        char expected[1024];
        // r25 w1, r26 w0, r27 the size left (32 - 24), r28 the list position, r29
        // the block position, r30 the bytes left in the block, r31 the load's entry.
        std::snprintf(expected, sizeof expected,
                      "Unhandled jump target %s in microcode aspMain, coming from [rsp/aspMain.cpp:112]\n"
                      "Register dump: r0  = 00000000 r1  = 00000000 r2  = 00000000 r3  = 00000000 r4  = 00000000 "
                      "r5  = 00000000 r6  = 00000000 r7  = 00000000\n"
                      "               r8  = 00000000 r9  = 00000000 r10 = 00000000 r11 = 00000000 r12 = 00000000 "
                      "r13 = 00000000 r14 = 00000000 r15 = 00000000\n"
                      "               r16 = 00000000 r17 = 00000000 r18 = 00000000 r19 = 00000000 r20 = 00000000 "
                      "r21 = 00000000 r22 = 00000000 r23 = 00000000\n"
                      "               r24 = 00000000 r25 = 789ABCDE r26 = %08X r27 = 00000008 r28 = %08X "
                      "r29 = 00000398 r30 = 00000008 r31 = 00001214\n",
                      r.printed, bad.w0, list_address + 24);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(dmem32(0x324), 0u);  // nothing after the failure ran
        seg = Segment{};
    }
}

TEST_F(DispatchTest, NoOperationEntriesAndTheFetchShortcuts) {
    // Every no-operation entry continues; 0x1130 fetches on without the block
    // check; 0x10C0 also resets segment 0 first.
    const uint16_t noops[] = {0x1118, 0x1240, 0x1280, 0x12BC, 0x16F8, 0x1868, 0x1B24, 0x1E10};
    for (uint16_t e : noops) {
        SCOPED_TRACE(e);
        seg.jump[op_noop] = e;
        EXPECT_EQ(run({cmd(op_noop, 0, 0, 0), mark(1, e)}), 1u);
        EXPECT_EQ(dmem32(0x324), e);
    }
    seg.jump[op_noop] = 0x1118;
    seg.jump[op_move] = 0x10C0;
    seg.jump[op_codebook] = 0x1130;
    EXPECT_EQ(run({mark(0, 0x40), cmd(op_codebook, 0, 0, 0), mark(2, 2), cmd(op_move, 0, 0, 0), mark(3, 3)}), 1u);
    EXPECT_EQ(dmem32(0x320), 0u);
    EXPECT_EQ(dmem32(0x328), 2u);
    EXPECT_EQ(dmem32(0x32C), 3u);
}

// A list ending in a shortcut runs on into whatever DMEM holds after it. When all
// of DMEM reads as shortcuts it would never end: the task is stopped instead.
TEST_F(DispatchTest, ARunawayListIsStopped) {
    // Entry 0x0130 counts as 0x1130, and its own bytes read as opcode 1.
    for (uint16_t& e : seg.jump) e = 0x0130;
    for (uint16_t& m : seg.masks) m = 0;
    for (uint16_t& m : seg.mults) m = 0;
    for (uint16_t& c : seg.c11) c = 0;
    for (uint32_t a = 0xF80; a < 0xFC0; ++a) kalvo::dmem()[a] = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({cmd(op_noop, 0, 0, 0)}), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Command list of microcode aspMain runs on past its end; task stopped\n");
}

}  // namespace
}  // namespace fh_test
