// The buses, the output filter and the resampler, each over test filters as sources.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

constexpr uint32_t save_pull = 0x002C2000, main_bus_pull = 0x002C2010, aux_bus_pull = 0x002C2020,
                   resample_pull = 0x002C2030;

// Each filter under test is pulled on its own, with test filters as its sources. A source writes
// one segment command carrying its tag, so the place of the tag in the list shows when that source
// was pulled in relation to the filter's own commands.
class FiltersTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
        position = place(4);
    }
    // Pulls `filter` through its routine for `count` samples; the commands written.
    std::vector<AudioCommand> pull(uint32_t routine, uint32_t filter, int32_t count) {
        // The sample offset is 0 for every pull here, so repeated pulls differ only by the state
        // the filter keeps.
        const uint32_t end = call_at(routine, {filter, position, static_cast<uint32_t>(count), 0, list_start}).v0;
        return read_commands(rdram, list_start, end);
    }
    uint32_t position = 0;  // the caller's DMEM position word
};

AudioCommand cmd(uint32_t op, uint32_t flags, uint32_t low, uint32_t w1) { return audio_command(op, flags, low, w1); }
AudioCommand tagged(uint32_t tag) { return cmd(aop::segment, 0, 0, tag); }
uint32_t halves(uint32_t high, uint32_t low) { return (high << 16) | low; }

TEST_F(FiltersTest, BusesClearTheirBuffersAndTheMainBusMixesTheWetSignalAfterEachSource) {
    const auto first = add_filter(0x111), second = add_filter(0x222);
    const uint32_t main = place(32), aux = place(76), sources = place(8), aux_sources = place(8);
    call(game::audlib_main_bus_new, {main, sources, 2});
    call(game::audlib_aux_bus_new, {aux, aux_sources, 2});
    for (uint32_t bus : {main, aux}) {
        for (const auto& f : {first, second}) {
            // The param routine's address is read from the bus's own record, which also checks
            // that the constructor stored it. Code 2 adds a source and may be sent again, up to
            // the two slots given at creation.
            call_at(kalvo::read_u32(rdram, bus + 8), {bus, 2, f->record});
            // Code 1 is how the other filters take their single source. A bus must ignore it, or
            // this false address would end up in its record.
            call_at(kalvo::read_u32(rdram, bus + 8), {bus, 1, 0x1234});  // not a bus's code
        }
    }
    EXPECT_EQ(kalvo::read_u32(rdram, main), 0u);
    // Counts are in bytes, 200 for 100 samples. The buffer command is repeated after each source
    // because the source's commands may have set another count.
    const AudioCommand mix_set = cmd(aop::setbuff, 0, 0, halves(0, 200));
    // The wet left buffer at 0x6C0 is added to the main left at 0x440 with a gain of 0x7FFF, just
    // under one; the right pair is 0x800 into 0x580.
    const AudioCommand mix_left = cmd(aop::mixer, 0, 0x7FFF, halves(0x6C0, 0x440));
    const AudioCommand mix_right = cmd(aop::mixer, 0, 0x7FFF, halves(0x800, 0x580));
    EXPECT_EQ(pull(main_bus_pull, main, 100),
              (std::vector<AudioCommand>{cmd(aop::clearbuff, 0, 0x440, 200), cmd(aop::clearbuff, 0, 0x580, 200),
                                         tagged(0x111), mix_set, mix_left, mix_right, tagged(0x222), mix_set, mix_left,
                                         mix_right}));
    // The auxiliary bus only clears its wet buffers and pulls its sources. Mixing them into the
    // main pair is left to the main bus.
    EXPECT_EQ(pull(aux_bus_pull, aux, 100),
              (std::vector<AudioCommand>{cmd(aop::clearbuff, 0, 0x6C0, 200), cmd(aop::clearbuff, 0, 0x800, 200),
                                         tagged(0x111), tagged(0x222)}));
    // Both buses share this source, so it is asked once by each.
    EXPECT_EQ(first->counts, (std::vector<int32_t>{100, 100}));
}

TEST_F(FiltersTest, TheOutputFilterInterleavesTheMainBuffersToItsOutput) {
    const uint32_t out = place(28);
    call(game::audlib_save_new, {out});
    EXPECT_TRUE(pull(save_pull, out, 48).empty()) << "no source: nothing to pull";
    const auto source = add_filter(0x333);
    call_at(0x00299688, {out, 1, source->record});
    call_at(0x00299688, {out, 6, 0x80123458});
    // Each input channel is 48 samples of two bytes, 96 in all, and the interleaved pair takes
    // 192. The count is therefore set twice, once for the interleave and once for the save. The
    // output address is passed on unmasked.
    EXPECT_EQ(pull(save_pull, out, 48),
              (std::vector<AudioCommand>{tagged(0x333), cmd(aop::setbuff, 0, 0, halves(0, 96)),
                                         cmd(aop::interleave, 0, 0, halves(0x440, 0x580)),
                                         cmd(aop::setbuff, 0, 0, halves(0, 192)), cmd(aop::savebuff, 0, 0, 0x80123458)}));
}

class ResamplerTest : public FiltersTest {
protected:
    void SetUp() override {
        FiltersTest::SetUp();
        r = place(52);
        call(game::audlib_resample_new, {r, heap});
        source = add_filter(0x444);
        param(1, source->record);
        // The position is where the resampler must leave its output. A value other than 0 makes it
        // visible in the commands, apart from the 0x140 where the source's samples are read.
        kalvo::write_u16(rdram, position, 0x20);
        state = kalvo::read_u32(rdram, r + 0x14) & 0x1FFFFFFF;
    }
    void param(int32_t id, uint32_t value) { call_at(0x00298940, {r, static_cast<uint32_t>(id), value}); }
    float ratio() const { return kalvo::read_f32(rdram, r + 0x18); }
    float carry() const { return kalvo::read_f32(rdram, r + 0x20); }
    uint32_t r = 0, state = 0;
    std::shared_ptr<TestFilter> source;
};

TEST_F(ResamplerTest, RatioOneStillResamplesAndOnlyTheFirstCommandAfterAResetInitialises) {
    // Input at 0x140, output at the caller's position 0x20, 320 bytes for 160 samples.
    const AudioCommand set = cmd(aop::setbuff, 0, 0x140, halves(0x20, 320));
    for (uint32_t flags : {1u, 0u}) {
        // The pitch is in steps of 1/32768, so 0x8000 is a ratio of one. Equal rates alone do not
        // skip the resampler; that takes the unity flag of the next test.
        EXPECT_EQ(pull(resample_pull, r, 160),
                  (std::vector<AudioCommand>{tagged(0x444), set, cmd(aop::resample, flags, 0x8000, state)}));
    }
    EXPECT_EQ(source->counts, (std::vector<int32_t>{160, 160}));
    param(4, 77);
    EXPECT_EQ(source->params.back(), (std::pair<int32_t, uint32_t>{4, 0})) << "a reset reaches the source with 0";
    EXPECT_EQ(pull(resample_pull, r, 160).back(), cmd(aop::resample, 1, 0x8000, state));
    EXPECT_TRUE(pull(resample_pull, r, 0).empty());
}

TEST_F(ResamplerTest, TheUnityFlagMovesTheSourcesSamplesWhereverItLeftThem) {
    param(8, 0);
    // The source moves the input position from 0x140 to 0x146, and the copy has to start there, or
    // it would take six bytes of the wrong samples.
    source->move = 6;  // a misaligned load moves the input position
    EXPECT_EQ(pull(resample_pull, r, 96),
              (std::vector<AudioCommand>{tagged(0x444), cmd(aop::dmemmove, 0, 0x146, halves(0x20, 192))}));
    param(4, 0);  // a reset drops unity pitch
    EXPECT_EQ(opcodes(pull(resample_pull, r, 96)), (std::vector<uint32_t>{aop::segment, aop::setbuff, aop::resample}));
}

TEST_F(ResamplerTest, AnOverLargeRatioIsStoredClamped) {
    param(7, std::bit_cast<uint32_t>(5.0f));
    const std::vector<AudioCommand> list = pull(resample_pull, r, 160);
    // The pitch field has 16 bits, so 0xFFFF is the largest ratio, just below two. The clamped
    // value is stored back because the input count is worked out from it: 160 * 1.99997 = 319.995,
    // of which 319 are asked for now.
    EXPECT_EQ(ratio(), 65535.0f / 32768.0f);
    EXPECT_EQ(list.back().low(), 0xFFFFu);
    EXPECT_EQ(source->counts, (std::vector<int32_t>{319}));  // 160 x 1.99997
}

TEST_F(ResamplerTest, AThirdAsksForWholeSamplesAndCarriesTheFraction) {
    param(7, std::bit_cast<uint32_t>(1.0f / 3.0f));
    // 32768 / 3 is cut to 10922, slightly less than a third. After three pulls the sum is 159.99,
    // so 159 samples have been asked for, where an exact third would give 160.
    const double quantised = std::trunc(32768.0 / 3.0) / 32768.0;  // the pitch's own step
    int64_t asked = 0;
    for (int n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const std::vector<AudioCommand> list = pull(resample_pull, r, 160);
        const int32_t count = source->counts.back();
        EXPECT_TRUE(count == 53 || count == 54) << count;
        asked += count;
        // The running total is checked, not just each count: a fraction dropped in any pull would
        // let the input drift away from the output.
        EXPECT_EQ(asked, static_cast<int64_t>(std::trunc(160.0 * n * quantised)));
        EXPECT_GE(carry(), 0.0f);
        EXPECT_LT(carry(), 1.0f);
        EXPECT_EQ(list.back().low(), 10922u);
    }
    EXPECT_EQ(ratio(), static_cast<float>(quantised));
}

TEST_F(ResamplerTest, CodesItDoesNotKeepGoOnToTheSource) {
    struct Row {
        int32_t id;
        uint32_t value;
        bool reaches;
        uint32_t passed;
    };
    // The codes 1, 7 and 8 are used by the resampler and stop there. Code 9 is used and also
    // passed on, with its value replaced by 0. The first row sets the same source again, so the
    // later rows still reach it.
    const Row rows[] = {{1, source->record, false, 0}, {2, 5, true, 5},  {3, 6, true, 6},   {5, 7, true, 7},
                        {6, 8, true, 8},               {7, 9, false, 0}, {8, 10, false, 0}, {9, 11, true, 0},
                        {13, 12, true, 12}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        source->params.clear();
        param(row.id, row.value);
        if (row.reaches) {
            EXPECT_EQ(source->params, (std::vector<std::pair<int32_t, uint32_t>>{{row.id, row.passed}}));
        } else {
            EXPECT_TRUE(source->params.empty());
        }
    }
    EXPECT_EQ(kalvo::read_u32(rdram, r + 0x30), 1u) << "start sets motion";
}

}  // namespace
}  // namespace fh_test
