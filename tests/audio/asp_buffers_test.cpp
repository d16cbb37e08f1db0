// The parameter, data-movement and mixing commands.
#include <gtest/gtest.h>

#include "audio/asp_fixture.h"

namespace fh_test {
namespace {

using BuffersTest = AspTest;

// Sample i is first + step·i, worked out as an int and cut to 16 bits, so ramp(3, 100, 1) gives
// 100, 101, 102. Neighbouring samples differ, so after a load or move each value shows which
// position it came from.
std::vector<int16_t> ramp(uint32_t n, int16_t first, int16_t step) {
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(first + step * static_cast<int16_t>(i)));
    return v;
}

TEST_F(BuffersTest, SetBuffersWithAndWithoutAux) {
    ASSERT_EQ(run({cmd(op_buffers, 0, 0x0010, halves(0x0020, 0x0140)),
                   cmd(op_buffers, f_aux, 0x0030, halves(0x0040, 0x0050))}),
              1u);
    // The offsets are stored as DMEM addresses: 0x0010 plus the buffer base 0x5C0 gives 0x5D0.
    EXPECT_EQ(dmem16(0x360), 0x5D0);
    EXPECT_EQ(dmem16(0x362), 0x5E0);
    EXPECT_EQ(dmem16(0x364), 0x140);  // the count has no base added
    EXPECT_EQ(dmem16(0x36A), 0x5F0);
    EXPECT_EQ(dmem16(0x36C), 0x600);
    EXPECT_EQ(dmem16(0x36E), 0x610);
    // Each form leaves the other's fields alone.
    ASSERT_EQ(run({cmd(op_buffers, f_aux, 0x0030, halves(0x0040, 0x0050)),
                   cmd(op_buffers, 0, 0x0010, halves(0x0020, 0x0140)), cmd(op_buffers, 0, 0x0110, halves(0x0120, 8))}),
              1u);
    // Two plain commands ran after the aux one and the later wins: 0x0110 + 0x5C0 = 0x6D0.
    EXPECT_EQ(dmem16(0x360), 0x6D0);
    EXPECT_EQ(dmem16(0x364), 8);
    EXPECT_EQ(dmem16(0x36A), 0x5F0);
    EXPECT_EQ(dmem16(0x36E), 0x610);
}

TEST_F(BuffersTest, SetVolumeFormsAndTheLoopAddressSharingItsBytes) {
    struct Row {
        uint32_t flags;
        uint32_t address;   // the field the form writes
        uint32_t expected;  // 16 bits, or 32 for the rates
        bool wide;
    };
    const Row rows[] = {
        {f_aux, 0x37C, 0x1234, false},           // dry gain from w0
        {f_aux, 0x37E, 0xBEEF, false},           // wet gain from w1
        {f_volume | f_loop, 0x366, 0x1234, false},
        {f_volume, 0x368, 0x1234, false},
        {f_loop, 0x370, 0x1234, false},          // left target
        {f_loop, 0x372, 0xCAFEBEEF, true},       // left rate, across a word boundary
        {0, 0x376, 0x1234, false},
        {0, 0x378, 0xCAFEBEEF, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.address);
        // Each row sends the same two command words and varies the flags alone, so the value found
        // at the address shows which field the flags selected and how much of w1 it took.
        ASSERT_EQ(run({cmd(op_volume, r.flags, 0x1234, 0xCAFEBEEF)}), 1u);
        // The cast keeps a 16-bit value such as 0xBEEF from being compared in sign-extended form.
        EXPECT_EQ(r.wide ? dmem32(r.address) : static_cast<uint16_t>(dmem16(r.address)), r.expected);
    }
    // The aux form wins over volume and left; volume over left.
    ASSERT_EQ(run({cmd(op_volume, 0, 0x0101, 0), cmd(op_volume, f_aux | f_volume | f_loop, 0x7777, 0x8888),
                   cmd(op_volume, f_volume | f_loop, 0x5555, 0x99999999)}),
              1u);
    EXPECT_EQ(dmem16(0x376), 0x0101);
    EXPECT_EQ(dmem16(0x366), 0x5555);
    EXPECT_EQ(dmem32(0x370), 0u);  // untouched by either: as the data segment left it

    seg.segments[3] = 0x00200000;
    // The loop command resolves its segment before storing: entry 3 holds 0x00200000, and the
    // offset 0x40 is added to it.
    ASSERT_EQ(run({cmd(op_loop, 0, 0, 0x03000040)}), 1u);
    EXPECT_EQ(dmem32(0x370), 0x00200040u);
    // The left target at 0x370 takes 0x1111 and the rate at 0x372 begins with 0x2222, so the word
    // that held the loop address now reads 0x11112222.
    ASSERT_EQ(run({cmd(op_loop, 0, 0, 0x03000040), cmd(op_volume, f_loop, 0x1111, 0x22223333)}), 1u);
    EXPECT_EQ(dmem32(0x370), 0x11112222u);  // the loop address is gone
}

TEST_F(BuffersTest, LoadAndSaveMoveExactlyTheCount) {
    write_samples(sample_address, {0x0102, 0x0304});
    // The odd counts would expose rounding to a sample or a DMA unit, and 0 would expose a
    // transfer that moves something before it checks the count.
    for (uint32_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        // The target is refilled in each pass, so a byte saved past the count shows up, and so
        // does one left over from the pass before.
        write_samples(sample_address + 0x100, {0x7F7F, 0x7F7F});
        ASSERT_EQ(run({cmd(op_clear, 0, 0, 16), cmd(op_buffers, 0, 0, halves(0, count)),
                       cmd(op_load, 0, 0, sample_address), cmd(op_save, 0, 0, sample_address + 0x100)}),
                  1u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(dmem8(buffer_base + i), i < count ? i + 1 : 0) << i;
            EXPECT_EQ(kalvo::read_u8(rdram, sample_address + 0x100 + i), i < count ? i + 1 : 0x7F) << i;
        }
    }
    // A codebook of length 0 loads nothing.
    write_samples(sample_address, ramp(16, 1, 1));
    ASSERT_EQ(run({cmd(op_codebook, 0, 0, sample_address)}), 1u);
    EXPECT_EQ(dmem16(0x4C0), 0);
    // The length counts bytes: 4 loads the samples 1 and 2 and leaves the third at 0.
    ASSERT_EQ(run({cmd(op_codebook, 0, 4, sample_address)}), 1u);
    EXPECT_EQ(dmem16(0x4C2), 2);
    EXPECT_EQ(dmem16(0x4C4), 0);
}

TEST_F(BuffersTest, ClearAndMoveWorkInWhole16ByteBlocks) {
    struct Row {
        uint32_t bytes;
        uint32_t touched;  // bytes changed from the start of the target
    };
    write_samples(sample_address, ramp(32, 1, 1));
    for (const Row r : {Row{0, 0}, Row{1, 16}, Row{16, 16}, Row{17, 32}}) {
        SCOPED_TRACE(r.bytes);
        // Fill 0x000-0x03F with 1..32, then clear from 0x20 and move 0x00 to 0x40.
        ASSERT_EQ(run({cmd(op_buffers, 0, 0, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                       cmd(op_clear, 0, 0x20, r.bytes), cmd(op_move, 0, 0x00, halves(0x40, r.bytes))}),
                  1u);
        for (uint32_t i = 0; i < 32; i += 2) {
            // Offset 0x20 holds sample 16 of the ramp, whose value is 17, so 17 + i / 2 is what
            // remains where the clear did not reach.
            EXPECT_EQ(dmem16(buffer_base + 0x20 + i), i < r.touched ? 0 : static_cast<int16_t>(17 + i / 2)) << i;
            EXPECT_EQ(dmem16(buffer_base + 0x40 + i), i < r.touched ? static_cast<int16_t>(1 + i / 2) : 0) << i;
        }
    }
}

TEST_F(BuffersTest, OverlappingMovesCopyForwardBlockByBlock) {
    write_samples(sample_address, ramp(32, 1, 1));
    // Down by 16: a plain copy. Up by 16: every block repeats the first.
    ASSERT_EQ(run({cmd(op_buffers, 0, 0x10, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                   cmd(op_move, 0, 0x10, halves(0x00, 48))}),
              1u);
    EXPECT_EQ(buffer(0x00, 24), ramp(24, 1, 1));
    // The first block puts 1..8 at 0x10, and the second reads its source from there. A copy that
    // read all 48 bytes before writing would leave 9..16 at 0x20 instead.
    ASSERT_EQ(run({cmd(op_buffers, 0, 0x00, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                   cmd(op_move, 0, 0x00, halves(0x10, 48))}),
              1u);
    EXPECT_EQ(buffer(0x00, 32), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8,
                                                      1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(BuffersTest, MixRoundsTheWeightedSumAndSaturates) {
    struct Row {
        int16_t k;      // C0[6]
        int16_t gain;
        int16_t d, s;
        int16_t want;
    };
    // Each result is (d·k + s·gain + 0x4000) >> 15, clamped to 16 bits. For 1000 and 2000 with
    // both factors 0x7FFF that is 98317384 >> 15 = 3000.
    const Row rows[] = {
        {0x4000, 0, 1, 0, 1},              // (0x4000 + 0x4000) >> 15
        {0x4000, 0, -1, 0, 0},             // (-0x4000 + 0x4000) >> 15
        {0x4000, 0, -2, 0, -1},
        {0x7FFF, 0x7FFF, 1000, 2000, 3000},
        {0x7FFF, 0x7FFF, 30000, 30000, 32767},
        {0x7FFF, 0x7FFF, -30000, -30000, -32768},
        {0x4000, -0x8000, 100, 50, 0},     // 50 - 50 (+ rounding)
        {-0x8000, -0x8000, -0x8000, -0x8000, 32767},  // the one sum past 32 bits
        {0, 0x2000, 0, 7, 2},              // (7·0x2000 + 0x4000) >> 15
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.k << " " << r.gain << " " << r.d << " " << r.s);
        seg.c0[6] = r.k;
        // The 64-byte load puts d at 0x00-0x1F and s at 0x20-0x3F. Load and mix take their size
        // from the same count field, so the list sets the buffers again, with 16, before the mix.
        write_samples(sample_address, std::vector<int16_t>(16, r.d));
        write_samples(sample_address + 0x20, std::vector<int16_t>(16, r.s));
        // Count 16 still mixes a whole block of 16 samples; the next block stays.
        ASSERT_EQ(run({cmd(op_buffers, 0, 0x00, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                       cmd(op_buffers, 0, 0x00, halves(0, 16)), cmd(op_mix, 0, static_cast<uint16_t>(r.gain), halves(0x20, 0x00))}),
                  1u);
        EXPECT_EQ(buffer(0x00, 16), std::vector<int16_t>(16, r.want));
        // The source at 0x20 is also where a second mixed block would be written, so this checks
        // the block limit as well as the source being left alone.
        EXPECT_EQ(buffer(0x20, 2), std::vector<int16_t>(2, r.s));
    }
    // A count of 0 mixes nothing.
    seg.c0[6] = 0;
    write_samples(sample_address, std::vector<int16_t>(16, 5));
    ASSERT_EQ(run({cmd(op_buffers, 0, 0x00, halves(0, 32)), cmd(op_load, 0, 0, sample_address),
                   cmd(op_buffers, 0, 0x00, halves(0, 0)), cmd(op_mix, 0, 0, halves(0x40, 0x00))}),
              1u);
    EXPECT_EQ(buffer(0x00, 16), std::vector<int16_t>(16, 5));
}

TEST_F(BuffersTest, InterleaveAlternatesLeftAndRight) {
    write_samples(sample_address, ramp(16, 100, 1));          // left
    write_samples(sample_address + 0x20, ramp(16, -100, -1));  // right
    // The first set-buffers serves the load, which puts left at 0x00-0x1F and right at 0x20-0x3F.
    // The second names the output and the count for the interleave.
    ASSERT_EQ(run({cmd(op_buffers, 0, 0x00, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                   cmd(op_buffers, 0, 0, halves(0x80, 17)), cmd(op_interleave, 0, 0, halves(0x00, 0x20))}),
              1u);
    std::vector<int16_t> want;
    for (int16_t i = 0; i < 16; ++i) {
        want.push_back(static_cast<int16_t>(100 + i));
        want.push_back(static_cast<int16_t>(-100 - i));
    }
    EXPECT_EQ(buffer(0x80, 32), want);  // 17 bytes: two blocks of eight frames
    // Two blocks fill 64 bytes, 0x80-0xBF, so 0xC0 is the first sample that a third block would
    // change.
    EXPECT_EQ(buffer(0xC0, 1), std::vector<int16_t>{0});
}

}  // namespace
}  // namespace fh_test
