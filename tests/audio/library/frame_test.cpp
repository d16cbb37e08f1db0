// The audio frame: clients due within the frame, then the chain pulled in slices.
#include <gtest/gtest.h>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

class FrameTest : public LibraryTest {
protected:
    static constexpr int32_t never = 100000000;  // microseconds: not again this test
    // Due times are absolute sample times, so the offset is added to the synth's current count. It
    // must be set after the client is added and before the frame runs.
    void set_due(const Client& c, int32_t samples_from_now) {
        kalvo::write_u32(rdram, c.record + 0x10, synth_word(0x20) + static_cast<uint32_t>(samples_from_now));
    }
};

TEST_F(FrameTest, AFrameIsPulledInSlicesOfAtMost160EachWithItsSegmentAndOutput) {
    build_synth({.voices = 1});
    // A frame without clients writes nothing, so one is added even though it does no work.
    add_client([](Client&) { return never; });
    const std::vector<AudioCommand> list = audio_frame(368);
    // A stopped voice adds nothing: every slice is the buses and the output filter.
    const std::vector<uint32_t> slice = {aop::segment,  aop::clearbuff, aop::clearbuff, aop::clearbuff, aop::clearbuff,
                                         aop::setbuff,  aop::mixer,     aop::mixer,     aop::setbuff,   aop::interleave,
                                         aop::setbuff,  aop::savebuff};
    std::vector<uint32_t> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), slice.begin(), slice.end());
    ASSERT_EQ(opcodes(list), want) << describe(list);
    struct Row {
        uint32_t samples, out;
    };
    // 368 splits into 160, 160 and a rest of 48. The output moves by four bytes per sample pair,
    // so 160 samples advance it by 640.
    const Row rows[] = {{160, output}, {160, output + 640}, {48, output + 1280}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AudioCommand* s = &list[12 * static_cast<size_t>(i)];
        EXPECT_EQ(s[0].w1, 0u) << "segment 0, base 0";
        EXPECT_EQ(s[1].w1, 2 * rows[i].samples) << describe(s[1]);
        EXPECT_EQ(s[10].low1(), 4 * rows[i].samples) << describe(s[10]);
        EXPECT_EQ(s[11].w1, rows[i].out) << "the output address as given, 4 bytes a sample pair";
    }
    EXPECT_EQ(kalvo::read_u32(rdram, count_word), 36u);
    EXPECT_EQ(frame_end, list_start + 36 * 8);
    EXPECT_EQ(synth_word(0x20), 368u);
}

TEST_F(FrameTest, WithoutClientsOrAnOpenLibraryNothingIsWritten) {
    // The count starts at 99 so that a 0 afterwards proves the frame wrote it on its early way
    // out.
    kalvo::write_u32(rdram, count_word, 99);
    EXPECT_TRUE(audio_frame(368).empty());
    EXPECT_EQ(kalvo::read_u32(rdram, count_word), 0u) << "library closed";
    build_synth();
    kalvo::write_u32(rdram, count_word, 99);
    EXPECT_TRUE(audio_frame(368).empty());
    EXPECT_EQ(frame_end, list_start);
    EXPECT_EQ(kalvo::read_u32(rdram, count_word), 0u) << "no clients";
    // The sample time stands still too when there are no clients.
    EXPECT_EQ(synth_word(0x20), 0u);
}

TEST_F(FrameTest, AClientRunsWhenDueBeforeTheFrameEndsAtItsTimeRoundedDownTo16) {
    build_synth();
    struct Row {
        int32_t due;
        std::vector<int32_t> seen;  // paramSamples at each call, relative to the frame's start
    };
    // The frame's end is excluded: 367 runs and 368 waits. The client sees its time rounded down
    // to 16, so 367 becomes 352 and 37 becomes 32.
    const Row rows[] = {{367, {352}}, {368, {}}, {37, {32}}, {0, {0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.due);
        kalvo::write_u32(rdram, globals, 0);  // no clients left from the row before
        auto c = add_client([](Client&) { return never; });
        set_due(*c, r.due);
        // The sample time carries over between rows. As 368 is 23 * 16, each row starts on a
        // multiple of 16 and the rounding comes out the same relative to its start.
        const int32_t start = static_cast<int32_t>(synth_word(0x20));
        audio_frame(368);
        std::vector<int32_t> seen;
        for (int32_t p : c->param_samples) seen.push_back(p - start);
        EXPECT_EQ(seen, r.seen);
    }
}

TEST_F(FrameTest, AClientAskingForLessThanAFrameRunsAgainWithinIt) {
    build_synth({.rate = 32000});
    auto c = add_client([](Client&) { return 100; });  // 3.2 samples: called again 3 samples later
    audio_frame(368);
    std::vector<int32_t> want;
    // The calls are 3 samples apart, but the client sees them rounded, so 15 still reads as 0 and
    // 18 as 16.
    for (int32_t t = 0; t < 368; t += 3) want.push_back(t & ~15);
    EXPECT_EQ(c->param_samples, want);
    // The due time itself is kept unrounded: 123 calls of 3 samples lead to 369, the first one
    // past the frame.
    EXPECT_EQ(kalvo::read_s32(rdram, c->record + 0x10), 369) << "next due after the frame";
}

TEST_F(FrameTest, ClientsRunInTimeOrderAndTiesInListOrder) {
    build_synth();
    std::vector<char> order;
    auto a = add_client([&](Client&) { order.push_back('a'); return never; });
    auto b = add_client([&](Client&) { order.push_back('b'); return never; });  // now first in the list
    auto c = add_client([&](Client&) { order.push_back('c'); return never; });
    set_due(*a, 40);
    set_due(*b, 20);
    set_due(*c, 40);
    audio_frame(160);
    // New clients go to the front, so the list is c, b, a. b is due first, and c precedes a in the
    // tie at 40.
    EXPECT_EQ(order, (std::vector<char>{'b', 'c', 'a'}));
}

}  // namespace
}  // namespace fh_test
