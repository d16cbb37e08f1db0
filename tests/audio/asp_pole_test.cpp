// The pole filter: y(i) = (A(i)·p1 + B(i)·p2 + sum over j < i of B'(i-1-j)·x(j)
// + g·x(i)) · 4 >> 16, with B' = B scaled by 4·g.
#include <gtest/gtest.h>

#include <array>

#include "audio/asp_fixture.h"
#include "kalvo/rsp.h"

namespace fh_test {
namespace asp_pole_test {

constexpr uint32_t in = 0x000, out = 0x100;
constexpr uint32_t rows_address = 0x80080000;
constexpr int16_t marker = 0x7777;

using Row8 = std::array<int16_t, 8>;

class PoleTest : public AspTest {
protected:
    // Input, coefficient rows and a marker over the output, then the filters.
    std::vector<Cmd> pole_list(const std::vector<int16_t>& input, const Row8& a, const Row8& b, uint32_t count,
                               std::initializer_list<Cmd> filters) {
        write_samples(sample_address, input);
        write_samples(sample_address + 0x100, std::vector<int16_t>(32, marker));
        BeWriter w(rdram, rows_address);
        for (int16_t v : a) w.s16(v);
        for (int16_t v : b) w.s16(v);
        std::vector<Cmd> list = {cmd(op_buffers, 0, in, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                                 cmd(op_buffers, 0, out, halves(0, 64)), cmd(op_load, 0, 0, sample_address + 0x100),
                                 cmd(op_codebook, 0, 32, rows_address), cmd(op_buffers, 0, in, halves(out, count))};
        list.insert(list.end(), filters);
        return list;
    }
    Cmd pole(uint32_t flags, int16_t gain) { return cmd(op_pole, flags, static_cast<uint16_t>(gain), state_address); }
};

TEST_F(PoleTest, GainAloneScalesByFourGOver65536) {
    struct Row {
        int16_t gain, x, y;
    };
    const Row rows[] = {
        {0x2000, 1000, 500},
        {0x2000, -1001, -501},          // arithmetic shift: rounds down
        {-0x8000, 0x4000, -32768},
        {0x7FFF, 0x7FFF, 32767},        // saturates
        {0, 12345, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.gain << " " << r.x);
        write_samples(state_address, {0, 0, 0, 0});
        ASSERT_EQ(run(pole_list(std::vector<int16_t>(16, r.x), {}, {}, 16, {pole(0, r.gain)})), 1u);
        EXPECT_EQ(buffer(out, 8), std::vector<int16_t>(8, r.y));
        EXPECT_EQ(buffer(out + 16, 8), std::vector<int16_t>(8, marker));  // a count of 16 is one block
        EXPECT_EQ(samples_at(state_address, 4), std::vector<int16_t>(4, r.y));
    }
}

TEST_F(PoleTest, RowBIsScaledInPlaceAndTheSecondFilterUsesTheScaledRow) {
    const Row8 b = {0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000};
    std::vector<int16_t> impulse(16, 0);
    impulse[0] = 1000;
    struct Row {
        int16_t gain;
        int filters;
        int16_t scaled;   // row B afterwards
        int16_t y1;       // B'(0)·1000·4 >> 16
    };
    const Row rows[] = {
        {0x1000, 1, 0x1000, 250},
        {0x1000, 2, 0x0400, 62},
        {0x4000, 1, 0, 0},         // 4·g = 0x10000: u is 0
        {-0x1000, 1, 0x3000, 750},  // u = 0xC000, taken unsigned
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.gain << " x" << r.filters);
        write_samples(state_address, {0, 0, 0, 0});
        std::vector<Cmd> list = pole_list(impulse, {}, b, 16, {pole(0, r.gain)});
        // The second filter (init: the zero scratch, not the first one's state).
        if (r.filters == 2) list.push_back(pole(f_init, r.gain));
        ASSERT_EQ(run(list), 1u);
        EXPECT_EQ(dmem16(0x4D0), r.scaled);
        EXPECT_EQ(dmem16(0x4DE), r.scaled);
        EXPECT_EQ(buffer(out + 2, 1), std::vector<int16_t>{r.y1});
    }
}

TEST_F(PoleTest, PreviousOutputsComeFromTheStateOrTheScratch) {
    // A(i) = 1.0 / 4 on every lane: each output repeats p1 with zero input.
    const Row8 a = {0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000};
    write_samples(state_address, {0, 0, 1234, -5});
    ASSERT_EQ(run(pole_list(std::vector<int16_t>(16, 0), a, {}, 1, {pole(0, 0)})), 1u);
    EXPECT_EQ(buffer(out, 8), std::vector<int16_t>(8, 1234));  // a count of 1 is one block

    // With init the state record is not read: p1 and p2 are what an envelope mix
    // left in the scratch, its left volumes of lanes 2 and 3.
    // y0 = p1 + p2 / 2
    std::vector<Cmd> list =
        pole_list(std::vector<int16_t>(16, 0), {0x4000, 0, 0, 0, 0, 0, 0, 0}, {0x2000, 0, 0, 0, 0, 0, 0, 0}, 16, {});
    const std::vector<Cmd> envmix = {
        cmd(op_volume, f_volume | f_loop, 0x1000, 0), cmd(op_volume, f_loop, 0x7FFF, 0x00020000),
        cmd(op_volume, f_aux, 0x7FFF, 0), cmd(op_buffers, f_aux, 0x280, halves(0x2C0, 0x300)),
        cmd(op_buffers, 0, 0x200, halves(0x240, 0)),
        cmd(op_envmix, f_init, 0, state_address + 0x100)};
    list.insert(list.end() - 1, envmix.begin(), envmix.end());
    list.push_back(pole(f_init, 0));
    write_samples(state_address, {1, 1, 1, 1});
    ASSERT_EQ(run(list), 1u);
    // The envelope after one step: 0x2000 + 0x400·lane; lanes 2 and 3: 0x2800, 0x2C00.
    EXPECT_EQ(samples_at(state_address + 0x100 + 4, 2), (std::vector<int16_t>{0x2800, 0x2C00}));
    EXPECT_EQ(buffer(out, 1), std::vector<int16_t>{0x2800 + 0x1600});
    EXPECT_EQ(samples_at(state_address, 4), (std::vector<int16_t>{0, 0, 0, 0}));  // y4-y7 of the block
}

TEST_F(PoleTest, ACountOfZeroDoesNothing) {
    write_samples(state_address, {9, 9, 9, 9});
    ASSERT_EQ(run(pole_list(std::vector<int16_t>(16, 100), {}, {0x4000}, 0, {pole(0, 0x2000)})), 1u);
    EXPECT_EQ(buffer(out, 8), std::vector<int16_t>(8, marker));
    EXPECT_EQ(samples_at(state_address, 4), std::vector<int16_t>(4, 9));
    EXPECT_EQ(dmem16(0x4D0), 0x4000);  // not even the row is scaled
}

}  // namespace
}  // namespace fh_test
