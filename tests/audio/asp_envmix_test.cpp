// Envelope mixing. The test data segment's C5 is all 1 and C11 spreads the
// starting envelope over the lanes in steps of 1/8 (0, 0x2000, ... 0xE000).
#include <gtest/gtest.h>

#include "audio/asp_fixture.h"
#include "kalvo/rsp.h"

namespace fh_test {
namespace asp_envmix_test {

constexpr uint32_t in = 0x000, dry_l = 0x100, dry_r = 0x140, wet_l = 0x180, wet_r = 0x1C0;
constexpr int16_t marker = 0x7777;

struct Volumes {
    int16_t left = 0x4000, right = 0x2000;
    int16_t target_l = 0x7FFF, target_r = 0x7FFF;
    uint32_t rate_l = 0x00010000, rate_r = 0x00010000;  // 1.0
    int16_t dry = 0x7FFF, wet = 0x4000;
};

class EnvMixTest : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        seg.c0[6] = 0;  // K = 0: old buffer contents drop out of the sums
    }

    // Input x everywhere, every output buffer filled with the marker, then the
    // set-volume commands (with init) and one envelope mix.
    uint32_t mix(const Volumes& v, uint32_t flags, uint32_t count, int16_t x, uint32_t opcode = op_envmix) {
        write_samples(sample_address, std::vector<int16_t>(32, x));
        write_samples(sample_address + 0x100, std::vector<int16_t>(160, marker));
        std::vector<Cmd> list = {cmd(op_buffers, 0, in, halves(0, 64)), cmd(op_load, 0, 0, sample_address),
                                 cmd(op_buffers, 0, dry_l, halves(0, 320)), cmd(op_load, 0, 0, sample_address + 0x100)};
        if (flags & f_init) {
            list.push_back(cmd(op_volume, f_volume | f_loop, static_cast<uint16_t>(v.left), 0));
            list.push_back(cmd(op_volume, f_volume, static_cast<uint16_t>(v.right), 0));
            list.push_back(cmd(op_volume, f_loop, static_cast<uint16_t>(v.target_l), v.rate_l));
            list.push_back(cmd(op_volume, 0, static_cast<uint16_t>(v.target_r), v.rate_r));
            list.push_back(cmd(op_volume, f_aux, static_cast<uint16_t>(v.dry), static_cast<uint16_t>(v.wet)));
        }
        list.push_back(cmd(op_buffers, f_aux, dry_r, halves(wet_l, wet_r)));
        list.push_back(cmd(op_buffers, 0, in, halves(dry_l, count)));
        list.push_back(cmd(opcode, flags, 0, state_address));
        return run(list);
    }

    std::vector<int16_t> left_volumes() const { return samples_at(state_address, 8); }
    std::vector<int16_t> right_volumes() const { return samples_at(state_address + 32, 8); }
};

TEST_F(EnvMixTest, RateOneHoldsAndTheGainsWeighTheInput) {
    ASSERT_EQ(mix(Volumes{}, f_init | f_aux, 32, 1000), 1u);
    // Dry: 0x4000·0x7FFF rounds to 0x4000, half of 1000. Wet: 0x4000·0x4000 = 0x2000.
    EXPECT_EQ(buffer(dry_l, 16), std::vector<int16_t>(16, 500));
    EXPECT_EQ(buffer(dry_r, 16), std::vector<int16_t>(16, 250));
    EXPECT_EQ(buffer(wet_l, 16), std::vector<int16_t>(16, 250));
    EXPECT_EQ(buffer(wet_r, 16), std::vector<int16_t>(16, 125));
    EXPECT_EQ(buffer(dry_l + 32, 8), std::vector<int16_t>(8, marker));
    EXPECT_EQ(left_volumes(), std::vector<int16_t>(8, 0x4000));
    EXPECT_EQ(right_volumes(), std::vector<int16_t>(8, 0x2000));
    // The saved parameters: targets, rates, gains.
    EXPECT_EQ(samples_at(state_address + 64, 8),
              (std::vector<int16_t>{0x7FFF, 1, 0, 0x7FFF, 1, 0, 0x7FFF, 0x4000}));
}

TEST_F(EnvMixTest, BlocksPerCountWithAndWithoutInit) {
    struct Row {
        uint32_t flags;
        uint32_t count;
        uint32_t blocks;
    };
    const Row rows[] = {
        {f_init, 0, 2}, {f_init, 16, 2}, {f_init, 32, 2}, {f_init, 33, 3},
        {0, 0, 1}, {0, 16, 1}, {0, 17, 2}, {0, 48, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.count);
        ASSERT_EQ(mix(Volumes{}, f_init, 0, 0), 1u);  // leaves a state record with volume 0x4000
        ASSERT_EQ(mix(Volumes{}, r.flags | f_aux, r.count, 1000), 1u);
        const std::vector<int16_t> out = buffer(dry_l, 32);
        for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(out[i], i < 8 * r.blocks ? 500 : marker) << i;
    }
}

TEST_F(EnvMixTest, EnvelopesStopAtTheirTargets) {
    struct Row {
        const char* what;
        int16_t volume;
        uint32_t rate;
        int16_t target;
        std::vector<int16_t> block2;  // dry output of the second block: volume / 2
    };
    const Row rows[] = {
        // Start 0x1000 + 0x200·lane, doubled per block, up to 0x3000.
        {"rising", 0x1000, 0x00020000, 0x3000, {0x1000, 0x1200, 0x1400, 0x1600, 0x1800, 0x1800, 0x1800, 0x1800}},
        // Start 0x4000 - 0x400·lane, halved per block, down to 0x1800.
        {"falling", 0x4000, 0x00008000, 0x1800, {0x1000, 0xF00, 0xE00, 0xD00, 0xC00, 0xC00, 0xC00, 0xC00}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Volumes v;
        v.left = r.volume;
        v.rate_l = r.rate;
        v.target_l = r.target;
        ASSERT_EQ(mix(v, f_init | f_aux, 48, 0x4000), 1u);
        EXPECT_EQ(buffer(dry_l + 16, 8), r.block2);
        EXPECT_EQ(buffer(dry_l + 32, 8), std::vector<int16_t>(8, r.target / 2));
        EXPECT_EQ(left_volumes(), std::vector<int16_t>(8, r.target));
    }
    // Without init the saved envelope is multiplied once before the block.
    Volumes v;
    v.rate_l = 0x00020000;
    v.target_l = 0x7FFF;
    v.left = 0x0800;
    ASSERT_EQ(mix(v, f_init | f_aux, 0, 0), 1u);  // 0x800..0xF00, then 0x1000..0x1E00 after one step
    ASSERT_EQ(mix(v, f_aux, 16, 0x4000), 1u);
    EXPECT_EQ(left_volumes(), (std::vector<int16_t>{0x2000, 0x2400, 0x2800, 0x2C00, 0x3000, 0x3400, 0x3800, 0x3C00}));
    EXPECT_EQ(buffer(dry_l, 8), (std::vector<int16_t>{0x1000, 0x1200, 0x1400, 0x1600, 0x1800, 0x1A00, 0x1C00, 0x1E00}));
}

TEST_F(EnvMixTest, WithoutAuxOnlyTheDiscardAreaTakesTheWetOutputs) {
    // The same list with a no-operation in place of the mix, and with the mix:
    // DMEM may differ only in the list itself, the dry blocks, the state scratch
    // and the discard area.
    ASSERT_EQ(mix(Volumes{}, f_init, 16, 1000, op_noop), 1u);
    const std::vector<uint8_t> before(kalvo::dmem(), kalvo::dmem() + 4096);
    ASSERT_EQ(mix(Volumes{}, f_init, 16, 1000), 1u);
    for (uint32_t a = 0; a < 4096; ++a) {
        const uint32_t offset = a - buffer_base;
        const bool dry = (offset >= dry_l && offset < dry_l + 32) || (offset >= dry_r && offset < dry_r + 32);
        const bool scratch = a >= 0xF90 && a < 0xFF0;
        const bool list = a >= 0x380 && a < 0x4C0;
        if (!dry && !scratch && !list) {
            EXPECT_EQ(kalvo::dmem()[a ^ 3], before[a ^ 3]) << std::hex << a;
        }
    }
    EXPECT_EQ(dmem16(0x36C), static_cast<int16_t>(buffer_base + wet_l));
    // The right side is written last: 1000 at volume 0x2000 and wet gain 0x4000.
    EXPECT_EQ(dmem16(0xFE0), 125);
}

}  // namespace
}  // namespace fh_test
