// The compressed sequence player on its own queue and clock: the handler's
// schedule, sequence steps and note lengths, tempo changes, stops, the sustain
// pedal, pitch bend, controllers, program changes and oscillators, with the
// synthesizer's voice operations recorded by the kit's fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/library/library.h"
#include "audio/library/sequence_kit.h"
#include "audio/library/sequences.h"

namespace fh_test {
namespace {

// Runs the compressed sequence player on its event queue, one handler call at a time, and checks
// the player's memory, its queued events and the recorded voice operations. A test can post a
// written sequence with start(), or call ready() and send single MIDI messages to a player that
// has no sequence. Posted commands take effect in a later handler call, so each check depends on
// how far the clock has run. Times are in microseconds and a queued event's time counts from the
// current clock, so tests add clock() to get an absolute time.
class SequencePlayerTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        InstrumentSpec spec;
        // The two releases lie on either side of the 50000 fade that a stop applies, so the stop
        // test can tell a release that is left alone (20000) from one that is cut short (80000).
        spec.sounds = {SoundSpec{.key_min = 0, .key_max = 79, .release = 20000},
                       SoundSpec{.key_min = 80, .key_max = 127, .release = 80000}};
        inst = write_instrument(spec);
        // Two instruments make program 2 the first one out of range, which the program change test
        // relies on.
        bank = write_bank({inst, write_instrument({})});
    }
    // Sequence, bank and play posted; nothing handled yet.
    uint32_t start(const std::vector<std::pair<int, CseqTrack>>& tracks, uint32_t division = 96) {
        const uint32_t seq = place(248);
        call(game::cseq_init, {seq, put(cseq_data(tracks, division))});
        // Sequence and bank are posted ahead of the play, so both are in place when the play is
        // handled.
        call(game::cseqp_set_seq, {player, seq});
        call(game::cseqp_set_bank, {player, bank});
        call(game::cseqp_play, {player});
        return seq;
    }
    // A playing player without a sequence, its channels set from the bank.
    void ready() {
        call(game::cseqp_set_bank, {player, bank});
        call(game::cseqp_play, {player});
        // The fatal check below returns from this helper alone, so the calling test carries on
        // even if the player did not start.
        handler();
        ASSERT_EQ(state(), 1);
    }
    // Channel records are 16 bytes each in an array reached through the pointer at 0x60, so
    // channel 2 starts 32 bytes into it.
    uint32_t chan(int c) const { return kalvo::read_u32(rdram, player + 0x60) + 16 * static_cast<uint32_t>(c); }
    // Keeps the recorded order and lists a voice once per operation, so comparing the result with
    // a list checks order and count as well.
    std::vector<uint32_t> voices_of(const std::string& name) const {
        std::vector<uint32_t> v;
        for (const VoiceOp& op : ops_named(name)) v.push_back(op.voice);
        return v;
    }
    // The tests meet 0 for a note started with the pedal up, 2 for one started with it down, 3
    // once released, and 4 for a note-off that the pedal holds back.
    uint8_t note_phase(uint32_t state) const { return kalvo::read_u8(rdram, state + 0x35); }
    // start() and ready() read bank when they are called, so a test that needs another bank must
    // assign it first.
    uint32_t inst = 0, bank = 0;
};

TEST_F(SequencePlayerTest, TheFirstCallSchedulesTheApiTickAndPlayWithoutASequenceOnlyTicks) {
    new_player();
    EXPECT_EQ(kalvo::read_s16(rdram, player + 0x38), 9) << "a new player's current event";
    // The handler returns the time to the next event and the clock moves on by it, as the clock
    // check below confirms.
    EXPECT_EQ(handler(), 16000);
    EXPECT_EQ(kalvo::read_s16(rdram, player + 0x38), 9);
    // The pending tick is held as the player's current event at 0x38, so the queue itself is
    // empty.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(clock(), 16000);

    call(game::cseqp_play, {player});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(handler(), 16000);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(clock(), 5 * 16000);
    EXPECT_TRUE(queued().empty()) << "no sequence step";
    // Microseconds per tick before a sequence is posted; with one at 96 ticks per beat the next
    // test finds 5208.
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x24), 488);
}

TEST_F(SequencePlayerTest, NoteLengthsFollowTheTickAndATempoChangeRescalesQueuedNoteOffs) {
    struct Row {
        const char* what;
        bool tempo_change;
        int32_t uspt, note_off, next_step;
    };
    // A tick is the tempo divided by the division, rounded down: 500000 / 96 = 5208 and 250000 /
    // 96 = 2604. The 10-tick note therefore ends at 52080 or 26040.
    const Row rows[] = {{"default tempo", false, 5208, 52080, 500 * 5208}, {"twice as fast", true, 2604, 26040, 500 * 2604}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        new_player();
        CseqTrack t;
        t.delta(0).note(0, 60, 100, 10);
        // Placed after the note at the same tick, so the note-off is already queued at 52080 when
        // the tempo changes and has to be moved to 26040.
        if (r.tempo_change) t.delta(0).tempo(250000);
        t.delta(500).note(0, 62, 100, 10).delta(0).end();
        start({{0, t}});
        EXPECT_EQ(handler(), 1000) << "the note's decay comes first";
        EXPECT_EQ(kalvo::read_s32(rdram, player + 0x24), r.uspt);
        ASSERT_EQ(queued(21).size(), 1u);
        EXPECT_EQ(queued(21)[0].at + clock(), r.note_off);
        EXPECT_EQ(queued(21)[0].w8, 0x803C0000u) << "note-off on channel 0 for key 60";
        ASSERT_EQ(queued(0).size(), 1u);
        EXPECT_EQ(queued(0)[0].at + clock(), r.next_step);
        ASSERT_EQ(ops_named("start").size(), 1u);
        EXPECT_EQ(ops_named("start")[0].clock, 0);
        // The recorder is shared by both rows, and the next one expects a single start.
        ops.clear();
    }
}

TEST_F(SequencePlayerTest, ATempoOfZeroThenATempoChangeKeepsThePlayerPlaying) {
    new_player();
    CseqTrack t;
    // The tempo of 0 gives no usable tick length for the change that follows it at the same tick.
    // What must survive is the later timing: 20 ticks of 2604 put the second note at 52080.
    t.delta(0).note(0, 60, 100, 10).delta(0).tempo(0).delta(0).tempo(250000).delta(20).note(0, 62, 100, 1).delta(0).end();
    start({{0, t}});
    handler();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x24), 2604);
    ASSERT_EQ(queued(0).size(), 1u);
    EXPECT_EQ(queued(0)[0].at + clock(), 20 * 2604);
    run_until(20 * 2604);
    EXPECT_EQ(ops_named("start").size(), 2u) << "the note after the tempo changes plays";
}

TEST_F(SequencePlayerTest, AStopDropsStepsAndCommandsFadesLongNotesAndEndsAtTheQueuesEnd) {
    new_player();
    CseqTrack t;
    // Held (no note end queued), released with a short release, released with a long one.
    t.delta(0).note(0, 60, 100, 0).delta(0).note(1, 61, 100, 1).delta(0).note(2, 90, 100, 1).delta(1000).end();
    start({{0, t}});
    handler();
    // One tick, enough to reach the note-offs of the two 1-tick notes and leave them in their
    // releases.
    run_until(5208);
    const std::vector<uint32_t> started = voices_of("start");
    ASSERT_EQ(started.size(), 3u);
    std::vector<Queued> ends = upcoming(5);
    ASSERT_EQ(ends.size(), 2u) << "the two released notes' ends";
    // Kept as an absolute time, because the queue's relative times shrink as the clock runs.
    const int32_t short_end = clock() + std::min(ends[0].at, ends[1].at);

    ops.clear();
    call(game::cseqp_stop, {player});
    // Posted behind the stop to show that a command still waiting when the stop is handled is
    // dropped and not carried out.
    call(game::cseqp_set_channel_fx, {player, 3, 40});
    handler();
    EXPECT_EQ(state(), 2);
    EXPECT_TRUE(queued(0).empty());
    EXPECT_TRUE(queued(21).empty());
    EXPECT_TRUE(queued(2).empty()) << "the effect-mix command after the stop";
    EXPECT_TRUE(ops_named("fxmix").empty());
    std::vector<int32_t> end_times;
    for (const Queued& q : upcoming(5)) end_times.push_back(clock() + q.at);
    std::sort(end_times.begin(), end_times.end());
    // Taken from the first recorded fade, since clock() has already moved on to the next event
    // when the handler returns.
    const int32_t stop_time = ops_named("vol").at(0).clock;
    // The 20000 release would finish before a 50000 fade, so its end stays. The 80000 release and
    // the held note both get new ends at the stop time plus 50000.
    EXPECT_EQ(end_times, (std::vector<int32_t>{short_end, stop_time + 50000, stop_time + 50000}));
    std::vector<uint32_t> faded;
    for (const VoiceOp& op : ops_named("vol")) {
        EXPECT_EQ(op.args, (std::vector<uint32_t>{0, 50000}));
        faded.push_back(op.voice);
    }
    EXPECT_EQ(faded, (std::vector<uint32_t>{started[0], started[2]})) << "the held note and the long release";

    const std::vector<Queued> all = queued();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, 16) << "the stop comes after everything queued";
    run_until(stop_time + 50000);
    // The count bounds the loop, so a player that never reaches state 0 fails the next check
    // instead of hanging the test.
    for (int i = 0; i < 4 && state() != 0; ++i) handler();
    EXPECT_EQ(state(), 0);
    EXPECT_TRUE(allocated().empty());
    EXPECT_EQ(voices_of("free").size(), 3u);
}

TEST_F(SequencePlayerTest, TheSustainPedalHoldsANoteOffUntilItIsLifted) {
    new_player();
    ready();
    // The pedal goes down before the note starts, which is why the note begins in phase 2 and not
    // 0.
    midi(0xB0, 64, 127);
    midi(0x90, 60, 100);
    const uint32_t s = allocated().at(0);
    EXPECT_EQ(note_phase(s), 2);
    midi(0x80, 60, 0);
    EXPECT_EQ(note_phase(s), 4);
    EXPECT_TRUE(ops_named("priority").empty()) << "still sounding";
    EXPECT_TRUE(queued(5).empty());
    midi(0xB0, 64, 0);
    EXPECT_EQ(note_phase(s), 3);
    ASSERT_EQ(ops_named("vol").size(), 1u);
    // Key 60 falls in the lower sound, whose release is 20000; the fade runs to volume 0.
    EXPECT_EQ(ops_named("vol")[0].args, (std::vector<uint32_t>{0, 20000})) << "released over the sound's release time";
    EXPECT_EQ(queued(5).size(), 1u);
}

TEST_F(SequencePlayerTest, NoteOnsNeedAPlayingPlayerAndVelocityZeroReleases) {
    new_player();
    ready();
    midi(0x90, 60, 100);
    midi(0x90, 62, 100);
    const std::vector<uint32_t> two = allocated();
    ASSERT_EQ(two.size(), 2u);
    midi(0x90, 60, 0);
    EXPECT_EQ(note_phase(two[0]), 3) << "velocity 0 is a note-off";
    // Writing the state word directly leaves both notes and the queue as they were, whereas a
    // posted stop would fade the notes.
    kalvo::write_u32(rdram, player + 0x2C, 0);
    midi(0x90, 64, 100);
    EXPECT_EQ(allocated().size(), 2u) << "a note-on while stopped is ignored";
    midi(0x80, 62, 0);
    EXPECT_EQ(note_phase(two[1]), 3) << "a note-off while stopped is handled";
}

TEST_F(SequencePlayerTest, PitchBendByTheChannelsRange) {
    new_player();
    ready();
    midi(0x90, 60, 100);
    const uint32_t s = allocated().at(0);
    struct Row {
        uint8_t lsb, msb;
        int cents;
    };
    // The bend is msb * 128 + lsb around 8192, over 200 cents. Full up is 8191 * 200 / 8192 =
    // 199.98, cut to 199, and full down is exactly -200. The 1e-4 tolerance is tight enough to
    // tell 199 cents from 200.
    for (const Row& r : {Row{0, 64, 0}, Row{0x7F, 0x7F, 199}, Row{0, 0, -200}}) {
        SCOPED_TRACE(r.cents);
        ops.clear();
        midi(0xE0, r.lsb, r.msb);
        const double want = std::pow(2.0, r.cents / 1200.0);
        EXPECT_NEAR(kalvo::read_f32(rdram, chan(0) + 0x0C), want, want * 1e-4);
        ASSERT_EQ(ops_named("pitch").size(), 1u);
        // The voice sits 4 bytes into its note state, and the operations record the voice's
        // address.
        EXPECT_EQ(ops_named("pitch")[0].voice, s + 4);
        EXPECT_NEAR(std::bit_cast<float>(ops_named("pitch")[0].args[0]), want, want * 1e-4);
    }
}

TEST_F(SequencePlayerTest, ControllersChangeOnlyTheirChannelsVoices) {
    new_player();
    ready();
    midi(0x90, 60, 100);
    midi(0x91, 60, 100);
    const uint32_t on1 = allocated().at(1) + 4;
    struct Row {
        uint8_t number, value;
        const char* op;
        uint32_t field;
    };
    // Field is the byte offset in the channel record where the controller's value is kept.
    for (const Row& r : {Row{7, 50, "vol", 9}, Row{10, 20, "pan", 7}, Row{91, 33, "fxmix", 10}}) {
        SCOPED_TRACE(r.op);
        ops.clear();
        midi(0xB1, r.number, r.value);
        EXPECT_EQ(kalvo::read_u8(rdram, chan(1) + r.field), r.value);
        // This needs row values that differ from the untouched defaults of channel 0.
        EXPECT_NE(kalvo::read_u8(rdram, chan(0) + r.field), r.value);
        EXPECT_EQ(voices_of(r.op), (std::vector<uint32_t>{on1}));
    }
    // The operations are cleared at the start of a row, so this reads what the last one left; the
    // effect row has to stay last.
    EXPECT_EQ(ops_named("fxmix")[0].args[0], 33u);
}

TEST_F(SequencePlayerTest, ProgramChangesBeyondTheBankAreIgnored) {
    new_player();
    midi(0xC2, 1, 0);
    EXPECT_EQ(reports, 1) << "no bank yet";
    ready();
    const uint32_t second = kalvo::read_u32(rdram, bank + 0x10);
    midi(0xC2, 1, 0);
    EXPECT_EQ(kalvo::read_u32(rdram, chan(2)), second);
    // Programs count from 0, so with two instruments this is the smallest number that must be
    // refused.
    midi(0xC2, 2, 0);
    EXPECT_EQ(kalvo::read_u32(rdram, chan(2)), second) << "at the instrument count";
    midi(0xC2, 0x7F, 0);
    EXPECT_EQ(kalvo::read_u32(rdram, chan(2)), second);
}

TEST_F(SequencePlayerTest, ASequenceThatEndsLetsItsNotesPlayOutThenStops) {
    new_player();
    // The end comes at tick 1 while the note lasts 100 ticks, so the note-off at 520800 is still
    // queued when the sequence runs out.
    start({{0, CseqTrack().delta(0).note(0, 60, 100, 100).delta(1).end()}});
    handler();
    run_until(5208);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(queued(21).size(), 1u) << "the note-off is not flushed";
    EXPECT_EQ(note_phase(allocated().at(0)), 0) << "no early release";
    EXPECT_EQ(queued().back().kind, 16);
    run_until(100 * 5208);
    for (int i = 0; i < 4 && state() != 0; ++i) handler();
    EXPECT_EQ(state(), 0);
    EXPECT_TRUE(allocated().empty());
    EXPECT_FALSE(ops_named("free").empty());
}

TEST_F(SequencePlayerTest, OscillatorsTickTheirVoiceAndStopWithIt) {
    std::vector<uint32_t> inits, stops;
    int updates = 0;
    // The routine stores a handle through r4 and a first value through r5, and returns the delay
    // to the first update. Handles are 0x1000 plus the type, so later calls show which oscillator
    // they belong to.
    const uint32_t init = set_routine([&](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t type = static_cast<uint32_t>(ctx->r6);
        inits.push_back(type);
        kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r4), 0x1000 + type);
        kalvo::write_f32(rdram, static_cast<uint32_t>(ctx->r5), type == 1 ? 64.0f : 1.5f);
        kalvo::set_result_u32(ctx, 3000);
    });
    const uint32_t update = set_routine([&](uint8_t* rdram, kalvo_context* ctx) {
        ++updates;
        kalvo::write_f32(rdram, static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r4) == 0x1001 ? 32.0f : 2.0f);
        kalvo::set_result_u32(ctx, 4000);
    });
    const uint32_t stop = set_routine([&](uint8_t*, kalvo_context* ctx) { stops.push_back(static_cast<uint32_t>(ctx->r4)); });
    InstrumentSpec spec;
    spec.tremolo[0] = 1;
    spec.vibrato[0] = 2;
    // Replaces the bank from SetUp before ready() posts it.
    bank = write_bank({write_instrument(spec)});
    new_player({.osc_init = init, .osc_update = update, .osc_stop = stop});
    ready();
    midi(0x90, 60, 100);
    const uint32_t s = allocated().at(0);
    EXPECT_EQ(inits, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(kalvo::read_u8(rdram, s + 0x36), 64);
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, s + 0x2C), 1.5f);
    EXPECT_EQ(kalvo::read_u8(rdram, s + 0x37), 3);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(ops_named("start").at(0).args[1]), 1.5f) << "vibrato in the start pitch";
    ASSERT_EQ(queued(22).size(), 1u);
    // The event carries the handle that the update routine receives in r4: 0x1001 for tremolo,
    // 0x1002 for vibrato.
    EXPECT_EQ(queued(22)[0].w8, 0x1001u);
    EXPECT_EQ(queued(23)[0].w8, 0x1002u);

    ops.clear();
    run_until(clock() + 3000);
    // One update for each oscillator, both due 3000 after the note began; the next ones are 4000
    // further on.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(kalvo::read_u8(rdram, s + 0x36), 32);
    ASSERT_EQ(ops_named("pitch").size(), 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(ops_named("pitch")[0].args[0]), 2.0f);
    EXPECT_EQ(upcoming(22).size(), 1u) << "ticking on";

    midi(0x80, 60, 0);
    // Long enough for the release to end and the voice to be freed, which is when the stop routine
    // gets each handle.
    run_until(clock() + 3000 + 1);
    EXPECT_EQ(stops, (std::vector<uint32_t>{0x1001, 0x1002}));
    EXPECT_TRUE(queued(22).empty());
    EXPECT_TRUE(queued(23).empty());
    EXPECT_TRUE(allocated().empty());
}

}  // namespace
}  // namespace fh_test
