// The MIDI-file sequence player where it differs from the compressed one: its
// loop between markers, what a stop flushes, its clock after a stop, tempo
// changes that leave queued events alone, and note-ons without note-offs.
#include <gtest/gtest.h>

#include "audio/library/library.h"
#include "audio/library/sequence_kit.h"
#include "audio/library/sequences.h"

namespace fh_test {
namespace {

// Plays short MIDI tracks through the sequence player and checks the notes it starts, the events
// left in its queue and its clock. A test loads a track, which also sets the sequence that play()
// hands to the player, and then calls the handler or runs it up to a given time. Events posted by
// a test join the player's own in one queue, so their delays and the order of posting decide what
// is handled first.
class MidiPlayerTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        bank = write_bank({write_instrument({})});
        new_player({.midi = true});
    }
    uint32_t load(const MidiTrack& track) {
        // At 96 ticks to the quarter note and MIDI's default of 500000 microseconds a quarter, a
        // tick lasts 500000 / 96 = 5208 microseconds, the step the tests count in.
        const std::vector<uint8_t> file = midi_file(track, 96);
        seq = place(28);
        call(game::mseq_init, {seq, put(file), static_cast<uint32_t>(file.size())});
        return seq;
    }
    void play() {
        call(game::cseqp_set_seq, {player, seq});
        call(game::cseqp_set_bank, {player, bank});
        call(game::cseqp_play, {player});
    }
    // Notes 60 (ticks 0-10), 62 (10-19) and 64 (20-30), then the end at 40.
    MidiTrack three_notes() {
        MidiTrack t;
        t.delta(0).bytes({0x90, 60, 100}).delta(10).bytes({0x80, 60, 0}).delta(0).bytes({0x90, 62, 100});
        t.delta(9).bytes({0x80, 62, 0}).delta(1).bytes({0x90, 64, 100}).delta(10).bytes({0x80, 64, 0}).delta(10).end();
        return t;
    }
    uint32_t bank = 0, seq = 0;
};

TEST_F(MidiPlayerTest, ALoopCountOfTwoPlaysTheSectionThreeTimesAndMinusOneForEver) {
    for (int32_t count : {2, -1}) {
        SCOPED_TRACE(count);
        new_player({.midi = true});
        ops.clear();
        load(three_notes());
        const uint32_t start = place(16), end = place(16);
        call(game::mseq_new_marker, {seq, start, 10});
        call(game::mseq_new_marker, {seq, end, 20});
        // Posted without delay and ahead of play(), so the loop is in force before the sequence
        // reaches tick 10.
        post(11, start, end, static_cast<uint32_t>(count), 0);
        play();
        handler();
        // The section runs from before tick 10's events to tick 20: note 62 each time.
        run_until(count == 2 ? 80 * 5208 : 400 * 5208);
        // Two repeats of ten ticks stretch the 40-tick track to 60, so a run of 80 reaches its
        // end. In 400 ticks an endless loop goes round some 39 times.
        const size_t starts = ops_named("start").size();
        if (count == 2) {
            EXPECT_EQ(starts, 5u) << "60 once, 62 three times, 64 once";
            EXPECT_EQ(kalvo::read_s32(rdram, player + 0x84), 0);
            EXPECT_EQ(state(), 0) << "played to the end";
            EXPECT_TRUE(queued(21).empty()) << "no note-offs of its own";
        } else {
            EXPECT_GT(starts, 20u);
            EXPECT_EQ(kalvo::read_s32(rdram, player + 0x84), -1);
            EXPECT_EQ(state(), 1);
        }
    }
}

TEST_F(MidiPlayerTest, AStopFlushesStepsAndCommandsOnlyAndTheClockRestartsAfterIt) {
    load(three_notes());
    play();
    handler();
    // The upper three bytes hold a MIDI message: here a note-off for key 60, next a change of
    // controller 0x5B. Both are due well after the stop, so one that disappears was flushed, not
    // played.
    post(21, 0, 0x803C0000, 0, 30000);
    post(2, 0, 0xB05B1000, 0, 20000);
    ASSERT_FALSE(queued(0).empty());
    call(game::cseqp_stop, {player});
    handler();
    EXPECT_EQ(state(), 2);
    EXPECT_TRUE(queued(0).empty());
    EXPECT_TRUE(queued(2).empty());
    EXPECT_EQ(queued(21).size(), 1u) << "left alone";
    ASSERT_GT(clock(), 0);
    int32_t last = 0;
    // The stop completes in a later handler call; the limit of 100 keeps a player that never stops
    // from hanging the test.
    for (int i = 0; i < 100 && state() != 0; ++i) last = handler();
    ASSERT_EQ(state(), 0);
    EXPECT_EQ(clock(), last) << "counted from 0 when the stop completed";
    EXPECT_TRUE(allocated().empty());
}

TEST_F(MidiPlayerTest, ATempoChangeAltersLaterStepsOnly) {
    MidiTrack t;
    t.delta(0).bytes({0x90, 60, 100}).delta(10).tempo(250000).delta(10).bytes({0x80, 60, 0}).delta(10).end();
    load(t);
    play();
    handler();
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x24), 5208);
    ASSERT_EQ(upcoming(0).size(), 1u);
    EXPECT_EQ(upcoming(0)[0].at + clock(), 10 * 5208);
    // Delays count from the present clock, so subtracting it makes the event due at 100000
    // exactly.
    post(21, 0, 0x803C0000, 0, 100000 - clock());
    run_until(10 * 5208);
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x24), 2604);
    ASSERT_EQ(upcoming(0).size(), 1u);
    // Ten ticks at 5208 and ten at 250000 / 96 = 2604 give 52080 + 26040 = 78120.
    EXPECT_EQ(upcoming(0)[0].at + clock(), 10 * 5208 + 10 * 2604);
    ASSERT_EQ(upcoming(21).size(), 1u);
    EXPECT_EQ(upcoming(21)[0].at + clock(), 100000) << "queued events keep their delays";
}

}  // namespace
}  // namespace fh_test
