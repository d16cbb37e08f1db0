// Resampling. The test data segment lays the lanes out so that output n of a
// command sits at input position fraction + n·pitch (pitch in 1/65536 of a
// sample), two bytes per sample and eight bytes per filter row; a window starts
// four samples before the integer position, so tap 3 reads the sample just
// before it.
#include <gtest/gtest.h>

#include "audio/asp_fixture.h"

namespace fh_test {
namespace asp_resample_test {

constexpr uint32_t in_offset = 0x100;   // the input; history and carry-over go below it
constexpr uint32_t out_offset = 0x200;
constexpr int16_t marker = 0x7777;

class ResampleTest : public AspTest {
protected:
    // A marker over the output area, input samples at in_offset, then one resample.
    std::vector<Cmd> resample_list(const std::vector<int16_t>& input, uint32_t flags, uint32_t pitch, uint32_t count,
                                   uint32_t in = in_offset, uint32_t out = out_offset) {
        write_samples(sample_address, input);
        write_samples(sample_address + 0x200, std::vector<int16_t>(64, marker));
        return {cmd(op_buffers, 0, out, halves(0, 128)), cmd(op_load, 0, 0, sample_address + 0x200),
                cmd(op_buffers, 0, in, halves(0, static_cast<uint32_t>(2 * input.size()))),
                cmd(op_load, 0, 0, sample_address),
                cmd(op_buffers, 0, in, halves(out, count)), cmd(op_resample, flags, pitch, state_address)};
    }
    void all_rows(int16_t t0, int16_t t1, int16_t t2, int16_t t3) {
        for (auto& row : seg.filter) row[0] = t0, row[1] = t1, row[2] = t2, row[3] = t3;
    }
    std::vector<int16_t> state_after() const { return samples_at(state_address, 16); }
};

std::vector<int16_t> counting(uint32_t n, int16_t from) {
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(from + static_cast<int16_t>(i)));
    return v;
}

TEST_F(ResampleTest, IdentityRowsPassTheInputThrough) {
    all_rows(0, 0, 0, 0x7FFF);
    // Half speed: every input sample twice, after the (zero) history's last one.
    ASSERT_EQ(run(resample_list(counting(32, 10), f_init, 0x8000, 64)), 1u);  // 64 bytes: 32 outputs
    std::vector<int16_t> want = {0, 0};
    for (int16_t i = 0; i < 15; ++i) want.insert(want.end(), {static_cast<int16_t>(10 + i), static_cast<int16_t>(10 + i)});
    EXPECT_EQ(buffer(out_offset, 32), want);
    // The next output sits at sample 16: history = inputs 12-15, fraction 0, no
    // carry-over length, carry block = inputs 16-23.
    const std::vector<int16_t> state = state_after();
    EXPECT_EQ(std::vector<int16_t>(state.begin(), state.begin() + 6), (std::vector<int16_t>{22, 23, 24, 25, 0, 0}));
    EXPECT_EQ(std::vector<int16_t>(state.begin() + 8, state.end()), counting(8, 26));
}

// Resampling in place: later groups read what earlier groups wrote over their
// input, as the command reads DMEM group by group.
TEST_F(ResampleTest, InPlaceGroupsReadEarlierOutputs) {
    all_rows(0, 0, 0, 0x7FFF);
    ASSERT_EQ(run(resample_list(counting(32, 10), f_init, 0x8000, 32, in_offset, in_offset)), 1u);
    EXPECT_EQ(buffer(in_offset, 16), (std::vector<int16_t>{0, 0, 10, 10, 11, 11, 12, 12, 10, 10, 11, 11, 11, 11, 12, 12}));
}

TEST_F(ResampleTest, TheFractionPicksTheFilterRow) {
    // Row r weighs the sample before the position by r/128: with inputs (and a
    // history) of 0x4000 the output is 128·r.
    for (int r = 0; r < 64; ++r) seg.filter[r][3] = static_cast<int16_t>(r * 256);
    std::vector<int16_t> state = {0x4000, 0x4000, 0x4000, 0x4000};
    state.resize(16, 0);
    struct Row {
        uint32_t pitch;
        std::vector<int16_t> want;  // the first eight outputs
    };
    const Row rows[] = {
        {0x0400, {0, 128, 256, 384, 512, 640, 768, 896}},         // row n
        {0x4000, {0, 2048, 4096, 6144, 0, 2048, 4096, 6144}},      // rows 0, 16, 32, 48, ...
        {0xFFFF, {0, 8064, 8064, 8064, 8064, 8064, 8064, 8064}},   // fraction 65536 - n: row 63
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pitch);
        write_samples(state_address, state);
        ASSERT_EQ(run(resample_list(std::vector<int16_t>(32, 0x4000), 0, r.pitch, 8)), 1u);
        EXPECT_EQ(buffer(out_offset, 8), r.want);
    }
}

TEST_F(ResampleTest, CountsRunWholeGroupsAndAtLeastOne) {
    all_rows(0, 0, 0, 0x7FFF);
    struct Row {
        uint32_t count;
        uint32_t written;
    };
    for (const Row r : {Row{0, 8}, Row{1, 8}, Row{16, 8}, Row{17, 16}, Row{48, 24}}) {
        SCOPED_TRACE(r.count);
        ASSERT_EQ(run(resample_list(counting(32, 1), f_init, 0x8000, r.count)), 1u);
        const std::vector<int16_t> out = buffer(out_offset, 32);
        for (uint32_t i = 0; i < 32; ++i) {
            if (i < r.written) {
                EXPECT_NE(out[i], marker) << i;
            } else {
                EXPECT_EQ(out[i], marker) << i;
            }
        }
    }
}

TEST_F(ResampleTest, HistoryAndFractionComeFromTheStateUnlessInit) {
    all_rows(0, 0, 0, 0x7FFF);
    std::vector<int16_t> state = {-4, -3, -2, -1, static_cast<int16_t>(0x8000), 0, 0, 0};
    state.resize(16, 0);
    struct Row {
        uint32_t flags;
        std::vector<int16_t> want;
    };
    // From the state: positions 0.5, 1.5, ... read the sample before each: the
    // history's last, then the inputs. With init: positions 0, 0.99, 1.99, ...
    for (const Row& r : {Row{0, {-1, 100, 101, 102}}, Row{f_init, {0, 0, 100, 101}}}) {
        SCOPED_TRACE(r.flags);
        write_samples(state_address, state);
        ASSERT_EQ(run(resample_list(counting(32, 100), r.flags, 0xFFFF, 8)), 1u);
        EXPECT_EQ(buffer(out_offset, 4), r.want);
        if (r.flags == 0) {
            EXPECT_EQ(static_cast<uint16_t>(state_after()[4]), 0x7FF8u);  // 0x8000 + 8·0xFFFF
        }
    }
}

TEST_F(ResampleTest, CarryOverRestoresTheUnconsumedInput) {
    for (int r = 0; r < 64; ++r) {
        seg.filter[r][0] = static_cast<int16_t>(r * 7 - 200);
        seg.filter[r][1] = static_cast<int16_t>(0x2000 + r * 50);
        seg.filter[r][2] = static_cast<int16_t>(0x3000 - r * 30);
        seg.filter[r][3] = static_cast<int16_t>(r * 11);
    }
    std::vector<int16_t> input;
    for (int i = 0; i < 48; ++i) input.push_back(static_cast<int16_t>((i * 7919) % 20000 - 10000));
    const uint32_t pitch = 0xB333;  // about 0.7

    ASSERT_EQ(run(resample_list(input, f_init, pitch, 64)), 1u);
    const std::vector<int16_t> whole = buffer(out_offset, 32);

    // First half: outputs 0-15. Output 16 sits at 11.2: the saved carry-over block
    // is inputs 8-15, its length the 10 bytes from input 11 on.
    ASSERT_EQ(run(resample_list(input, f_init, pitch, 32)), 1u);
    std::vector<int16_t> pieces = buffer(out_offset, 16);
    EXPECT_EQ(state_after()[5], 10);
    // Second half: the input goes on at input 16, after the carried block.
    ASSERT_EQ(run(resample_list(std::vector<int16_t>(input.begin() + 16, input.end()), f_loop, pitch, 32)), 1u);
    const std::vector<int16_t> second = buffer(out_offset, 16);
    pieces.insert(pieces.end(), second.begin(), second.end());
    EXPECT_EQ(pieces, whole);
}

TEST_F(ResampleTest, GatherVectorsPickAndScaleTheOutputs) {
    all_rows(0, 0, 0, 0x7FFF);
    // Swap C7 and C8 and make C9 five: outputs 0 and 1 trade places, output 2 is
    // five times its sum, taken to 16 bits.
    seg.gather[0][0] = 0, seg.gather[0][1] = 1, seg.gather[0][4] = 0, seg.gather[0][5] = 1;
    seg.gather[1][0] = 1, seg.gather[1][1] = 0, seg.gather[1][4] = 1, seg.gather[1][5] = 0;
    seg.gather[2][2] = 5, seg.gather[2][6] = 5;
    std::vector<int16_t> input = counting(32, 10000);
    ASSERT_EQ(run(resample_list(input, f_init, 0xFFFF, 8)), 1u);
    // Sums per lane: the (zero) history twice, then inputs 0-5 (output n reads input n-2).
    const std::vector<int16_t> sums = {0, 0, 10000, 10001, 10002, 10003, 10004, 10005};
    EXPECT_EQ(buffer(out_offset, 8),
              (std::vector<int16_t>{sums[1], sums[0], static_cast<int16_t>(static_cast<uint16_t>(5 * sums[2])), sums[3],
                                    sums[5], sums[4], static_cast<int16_t>(static_cast<uint16_t>(5 * sums[6])), sums[7]}));
}

}  // namespace
}  // namespace fh_test
