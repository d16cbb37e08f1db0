// The compressed and MIDI-file readers: numbers, back-references, loops, meta
// events, the merge of tracks, time conversion and markers, on data the kit writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <tuple>

#include "audio/library/sequence_kit.h"
#include "audio/library/sequences.h"

namespace fh_test {
namespace {

// Checks the two sequence readers, one for the compressed format and one for MIDI files, by
// writing small tracks into memory and reading them back event by event. The fixture builds a
// reader over the data and copies each event the game code writes into an Ev, so both formats are
// compared in the same shape. Reading moves the reader's position, so the order of calls within a
// test matters. Some tests also look at or set reader fields directly, to check a position or to
// start from a chosen byte.
struct Ev {
    // Values met below: 1 a note, 3 a tempo, 4 the end of the sequence, 18 the end of one track
    // while others go on, 19 a loop start and 20 a loop end.
    int16_t kind;
    uint32_t delta;
    uint8_t status, b1, b2;
    uint32_t duration;
    // Built from bytes 11 to 13 of the event, which overlap the duration word at 12, so it depends
    // on the kind which of the two has a meaning.
    uint32_t tempo;
};

class ReaderTest : public SequenceTest {
protected:
    uint32_t cseq(const std::vector<std::pair<int, CseqTrack>>& tracks, uint32_t division = 96) {
        data = put(cseq_data(tracks, division));
        const uint32_t seq = place(248);
        call(game::cseq_init, {seq, data});
        return seq;
    }
    // The reader is given the file's size, which lets it report the end of the data.
    uint32_t mseq(const std::vector<uint8_t>& file) {
        data = put(file);
        const uint32_t seq = place(28);
        call(game::mseq_init, {seq, data, static_cast<uint32_t>(file.size())});
        return seq;
    }
    // A new event is placed for each read, so nothing from the previous event shows through in the
    // same memory.
    Ev read_event(uint32_t seq, bool midi_file = false) {
        const uint32_t e = place(16);
        call(midi_file ? game::mseq_next_event : game::cseq_next_event, {seq, e});
        return {kalvo::read_s16(rdram, e),
                kalvo::read_u32(rdram, e + 4),
                kalvo::read_u8(rdram, e + 8),
                kalvo::read_u8(rdram, e + 9),
                kalvo::read_u8(rdram, e + 10),
                kalvo::read_u32(rdram, e + 12),
                (static_cast<uint32_t>(kalvo::read_u8(rdram, e + 11)) << 16) |
                    (static_cast<uint32_t>(kalvo::read_u8(rdram, e + 12)) << 8) | kalvo::read_u8(rdram, e + 13)};
    }
    // Reads through the reader's own byte routine on track 0, so back-references arrive already
    // expanded.
    std::vector<uint32_t> track_bytes(uint32_t seq, int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) out.push_back(call(game::cseq_read_track_byte, {seq, 0}).v0);
        return out;
    }
    // Address of the data written last. A further cseq() or mseq() call replaces it, so positions
    // have to be worked out before then.
    uint32_t data = 0;
};

TEST_F(ReaderTest, VariableLengthNumbersOfBothReaders) {
    struct Row {
        std::vector<uint8_t> bytes;
        uint32_t want;
    };
    // Each byte gives 7 bits, high ones first, and a set top bit means that more follow: 0x81 0x00
    // is 1 * 128 + 0 = 128, and 0xFF 0x7F is 127 * 128 + 127 = 16383.
    const Row rows[] = {{{0x81, 0x00}, 128}, {{0x7F}, 127}, {{0xFF, 0x7F}, 16383}, {{0x00}, 0},
                        {{0x81, 0x80, 0x80, 0x00}, 1u << 21}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        CseqTrack t;
        // Setting up the reader consumes this first delta, which leaves the read position on the
        // number under test.
        t.delta(0);
        for (uint8_t b : r.bytes) t.bytes({b});
        t.bytes({0x42});
        const uint32_t seq = cseq({{0, t}});
        EXPECT_EQ(call(game::cseq_read_varlen, {seq, 0}).v0, r.want);
        EXPECT_EQ(call(game::cseq_read_track_byte, {seq, 0}).v0, 0x42u) << "the number ends where it should";

        const uint32_t bytes = put(r.bytes);
        const uint32_t m = place(28);
        // The read position is the one field set here; the number is read without a file header or
        // a call to init.
        kalvo::write_u32(rdram, m + 8, bytes);
        EXPECT_EQ(call(game::mseq_read_varlen, {m}).v0, r.want);
        EXPECT_EQ(kalvo::read_u32(rdram, m + 8), bytes + r.bytes.size());
    }
}

TEST_F(ReaderTest, BackReferencesRepeatEarlierBytesAndEscapeTheCode) {
    {
        SCOPED_TRACE("A B C D, then three from four back");
        // The code is 0xFE, a two-byte distance back from the 0xFE itself, and a length. Four back
        // is the 0xA, three bytes give A B C, and reading goes on after the code at 0x77.
        const uint32_t seq = cseq({{0, CseqTrack().delta(0).bytes({0xA, 0xB, 0xC, 0xD, 0xFE, 0x00, 0x04, 0x03, 0x77})}});
        EXPECT_EQ(track_bytes(seq, 8), (std::vector<uint32_t>{0xA, 0xB, 0xC, 0xD, 0xA, 0xB, 0xC, 0x77}));
    }
    {
        SCOPED_TRACE("FE FE");
        // A doubled 0xFE stands for one literal 0xFE, and the 0x33 shows that both bytes were
        // consumed.
        const uint32_t seq = cseq({{0, CseqTrack().delta(0).bytes({0xFE, 0xFE, 0x33})}});
        EXPECT_EQ(track_bytes(seq, 2), (std::vector<uint32_t>{0xFE, 0x33}));
    }
    {
        SCOPED_TRACE("len 0 is 256 bytes; codes inside a repeat are not expanded again");
        CseqTrack t;
        t.delta(0);
        std::vector<uint32_t> want;
        for (int i = 0; i < 300; ++i) {
            // The remainder of 250 keeps the other values below 0xFE, so the one at 10 is the
            // single code byte in the source.
            const uint8_t b = static_cast<uint8_t>(i == 10 ? 0xFE : i % 250);  // a raw 0xFE sits in the source
            t.bytes({b});
            if (i < 256) want.push_back(b);
        }
        // The 0xFE at 10 was written unescaped, so reading the source expands it:
        // skip the source and read only the repeat.
        t.bytes({0xFE, 0x01, 0x2C, 0x00, 0x55});
        const uint32_t seq = cseq({{0, t}});
        // Moves the read position of track 0 past the 300 source bytes, straight onto the code.
        kalvo::write_u32(rdram, seq + 0x18, kalvo::read_u32(rdram, seq + 0x18) + 300);
        std::vector<uint32_t> got = track_bytes(seq, 256);
        EXPECT_EQ(got, want);
        EXPECT_EQ(call(game::cseq_read_track_byte, {seq, 0}).v0, 0x55u);
    }
}

TEST_F(ReaderTest, LoopEndsJumpBackByTheirCountAndRestoreIt) {
    // The second argument of loop_end, the running count, is what varies: 2 runs out, while 0xFF
    // repeats without end.
    for (uint8_t count : {uint8_t{2}, uint8_t{0xFF}}) {
        SCOPED_TRACE(count);
        CseqTrack t;
        t.delta(0).loop_start();
        // Taken after the loop start event, so a jump back lands on the note's delta and the loop
        // start is not read again.
        const uint32_t body = t.size();
        t.delta(10).note(0, 60, 100, 1).delta(0);
        const uint32_t loop_end_at = t.size();
        t.loop_end(2, count, body).delta(0).end();
        const uint32_t seq = cseq({{0, t}});
        // Track 0 begins 0x44 bytes into the data, after sixteen 4-byte track offsets and the
        // 4-byte division.
        const uint32_t current = data + 0x44 + loop_end_at + 3;  // the current count byte
        EXPECT_EQ(read_event(seq).kind, 19);
        std::vector<uint32_t> counts;
        int notes = 0;
        // Six passes are enough to show that a count of 0xFF is left unchanged; the finite loop
        // leaves after three.
        for (int n = 0; n < 6; ++n) {
            const Ev note = read_event(seq);
            ASSERT_EQ(note.kind, 1);
            EXPECT_EQ(note.delta, 10u);
            ++notes;
            EXPECT_EQ(read_event(seq).kind, 20);
            counts.push_back(kalvo::read_u8(rdram, current));
            if (count == 2 && counts.size() == 3) break;
        }
        if (count == 2) {
            // The first two loop ends count down to 1 and 0 and jump back. The third finds 0, puts
            // the 2 back for a later pass and does not jump, so the body plays three times.
            EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0, 2}));
            EXPECT_EQ(notes, 3);
            EXPECT_EQ(read_event(seq).kind, 4) << "falls through to the end";
            // Three passes of 10 ticks each; the other deltas are 0.
            EXPECT_EQ(call(game::cseq_get_ticks, {seq}).v0, 30u);
        } else {
            EXPECT_EQ(counts, std::vector<uint32_t>(6, 0xFF));
        }
    }
}

TEST_F(ReaderTest, EventsOfEveryKindWithTheirBytes) {
    CseqTrack t;
    // The second note leaves out its status byte and gives key, velocity and length, so it must
    // take 0x92 from the note before it.
    t.delta(0).tempo(0x07A120).delta(3).note(2, 60, 100, 200).delta(1).bytes({62, 90, 7});  // running status
    t.delta(0).program(3, 9).delta(0).bytes({0xB3, 7, 99}).delta(4).end();
    const uint32_t seq = cseq({{0, t}});
    const Ev tempo = read_event(seq);
    EXPECT_EQ(tempo.kind, 3);
    EXPECT_EQ(tempo.status, 0xFF);
    EXPECT_EQ(tempo.b1, 0x51);
    EXPECT_EQ(tempo.tempo, 500000u);
    const Ev on = read_event(seq);
    EXPECT_EQ((std::vector<uint32_t>{uint32_t(on.kind), on.delta, on.status, on.b1, on.b2, on.duration}),
              (std::vector<uint32_t>{1, 3, 0x92, 60, 100, 200}));
    const Ev running = read_event(seq);
    EXPECT_EQ((std::vector<uint32_t>{running.status, running.b1, running.b2, running.duration}),
              (std::vector<uint32_t>{0x92, 62, 90, 7}));
    const Ev program = read_event(seq);
    // A program change has one data byte, so the second must come back as 0 and not as the byte
    // that follows in the track.
    EXPECT_EQ((std::vector<uint32_t>{program.status, program.b1, program.b2}), (std::vector<uint32_t>{0xC3, 9, 0}));
    const Ev control = read_event(seq);
    EXPECT_EQ((std::vector<uint32_t>{control.status, control.b1, control.b2}), (std::vector<uint32_t>{0xB3, 7, 99}));
    EXPECT_EQ(read_event(seq).kind, 4);
}

TEST_F(ReaderTest, TracksMergeInTickOrderLowerTrackFirstAndEndOneByOne) {
    // The tracks are listed out of order on purpose: their notes fall at ticks 5, 5 and 2, and
    // their ends at 6, 8 and 12.
    const uint32_t seq = cseq({{5, CseqTrack().delta(5).note(0, 50, 1, 0).delta(1).end()},
                               {2, CseqTrack().delta(5).note(0, 52, 1, 0).delta(3).end()},
                               {9, CseqTrack().delta(2).note(0, 54, 1, 0).delta(10).end()}});
    uint32_t word = 0;
    const uint32_t w = place(4);
    // Looking at the delta does not consume it, as the first event read below still has a delta of
    // 2.
    ASSERT_EQ(call(game::cseq_next_delta, {seq, w}).v0, 1u);
    word = kalvo::read_u32(rdram, w);
    EXPECT_EQ(word, 2u);
    struct Want {
        int16_t kind;
        uint32_t delta;
        uint8_t key;
    };
    // Deltas count from the previous event of any track. Track 2 goes before track 5 at tick 5, so
    // the latter's delta is 0. The first two ends are kind 18, and the last, at 12 - 8 = 4, is
    // kind 4.
    const Want want[] = {{1, 2, 54}, {1, 3, 52}, {1, 0, 50}, {18, 1, 0}, {18, 2, 0}, {4, 4, 0}};
    for (const Want& x : want) {
        SCOPED_TRACE(x.key);
        const Ev e = read_event(seq);
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_EQ(e.delta, x.delta);
        if (x.kind == 1) {
            EXPECT_EQ(e.b1, x.key);
        }
    }
    // A marker value, so that a write at the end would show.
    kalvo::write_u32(rdram, w, 0xDEAD);
    EXPECT_EQ(call(game::cseq_next_delta, {seq, w}).v0, 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, w), 0xDEADu) << "no delta written at the end";
}

TEST_F(ReaderTest, TicksAndSecondsAgreeWithADoubleEvaluation) {
    const uint32_t c = cseq({{0, CseqTrack().delta(0).end()}}, 96);
    const uint32_t m = mseq(midi_file(MidiTrack().delta(0).end(), 480));
    using Conv = std::tuple<uint32_t, kalvo_func, double>;
    struct Row {
        int32_t ticks;
        uint32_t tempo;
    };
    // 96 ticks at 500000 are 0.5 s with a division of 96 and 0.1 s with 480. The last row checks
    // that ticks are taken as signed.
    const Row rows[] = {{96, 500000}, {1, 1}, {123457, 612345}, {-96, 500000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ticks);
        for (auto [seq, f, division] : {Conv{c, game::cseq_ticks_to_sec, 96.0}, Conv{m, game::mseq_ticks_to_sec, 480.0}}) {
            const double want = r.ticks * static_cast<double>(r.tempo) / (division * 1e6);
            EXPECT_NEAR(call(f, {seq, static_cast<uint32_t>(r.ticks), r.tempo}).f0, want, std::abs(want) * 1e-6);
        }
    }
    // With a tempo of 1000 the last one comes to 2.88e9 ticks, which fits an unsigned 32-bit
    // result but not a signed one.
    const double seconds[] = {0.5, 1.0 / 3.0, 2.0, 30000.0};
    for (double s : seconds) {
        SCOPED_TRACE(s);
        for (auto [seq, f, division] : {Conv{c, game::cseq_sec_to_ticks, 96.0}, Conv{m, game::mseq_sec_to_ticks, 480.0}}) {
            const uint32_t tempo = s > 1000 ? 1000 : 500000;
            const double sec = s * 96.0 / division;  // the same ticks from both: 30000 s is past 2^31 of them
            const double want = sec * division * 1e6 / tempo;
            // The seconds go in as the bits of a float, since the arguments are passed as 32-bit
            // words.
            const double got = call(f, {seq, std::bit_cast<uint32_t>(static_cast<float>(sec)), tempo}).v0;
            // The result is a whole number of ticks, so a difference of one is allowed where the
            // relative tolerance would be smaller.
            EXPECT_NEAR(got, want, std::max(1.0, want * 1e-6));
        }
    }
}

TEST_F(ReaderTest, AMarkerResumesAtTheEventThatReachedItsTick) {
    CseqTrack t;
    t.delta(0);
    // Notes 60 to 63 land on ticks 0, 10, 20 and 30, and the end on 40.
    for (int k = 0; k < 4; ++k) t.note(0, static_cast<uint8_t>(60 + k), 100, 0).delta(10);
    t.end();
    const uint32_t seq = cseq({{0, t}});
    // Moves the reader off its start, so the checks after the marker can show that its position
    // was kept.
    read_event(seq);
    const uint32_t marker = place(236);
    // No event lies on tick 15; the marker stops before the first one at or past it, which is key
    // 62 at tick 20.
    call(game::cseq_new_marker, {seq, marker, 15});
    EXPECT_EQ(call(game::cseq_get_ticks, {seq}).v0, 0u) << "the caller's reader is not moved";
    EXPECT_EQ(read_event(seq).b1, 61);
    call(game::cseq_set_loc, {seq, marker});
    const Ev e = read_event(seq);
    EXPECT_EQ(e.b1, 62) << "the event at tick 20 reached 15";
    EXPECT_EQ(call(game::cseq_get_ticks, {seq}).v0, 20u);
    EXPECT_EQ(read_event(seq).b1, 63);

    const uint32_t far = place(236);
    call(game::cseq_new_marker, {seq, far, 1000});
    call(game::cseq_set_loc, {seq, far});
    EXPECT_EQ(read_event(seq).kind, 4) << "a position past the end stops before the end event";
}

TEST_F(ReaderTest, MidiFileHeaderIsCheckedAndAFormatOneFileIsRefused) {
    const MidiTrack track = MidiTrack().delta(0).end();
    const uint32_t good = mseq(midi_file(track, 96));
    // The header chunk takes 14 bytes and the track chunk's name and length another 8, giving 22.
    EXPECT_EQ(kalvo::read_u32(rdram, good + 4), data + 22) << "track start after the MTrk header";
    EXPECT_EQ(kalvo::read_s16(rdram, good + 0x18), 96);
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, good + 0x14), 1.0f / 96.0f);
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> wrong_chunk = midi_file(track, 96);
    wrong_chunk[0] = 'X';
    // The last two arguments are the format and the track count; each row spoils one thing and
    // leaves the rest valid.
    const Row rows[] = {{"format 1", midi_file(track, 96, 1)},
                        {"two tracks", midi_file(track, 96, 0, 2)},
                        {"not MThd", wrong_chunk}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint32_t seq = mseq(r.file);
        EXPECT_EQ(kalvo::read_u32(rdram, seq + 4), 0u) << "track start unset";
        EXPECT_EQ(kalvo::read_s16(rdram, seq + 0x18), 0) << "division unread";
    }
    // In the MIDI file standard a set top bit in the division means time code: 0xE7 is -25 for 25
    // frames a second, and 0x28 is 40 ticks a frame.
    const uint32_t smpte = mseq(midi_file(track, 0xE728));
    EXPECT_EQ(kalvo::read_u32(rdram, smpte + 4), 0u) << "time-code division refused";
}

TEST_F(ReaderTest, MidiEventsRunningStatusAndMetaEvents) {
    MidiTrack t;
    // Unlike the compressed format, a note here carries no length; it ends with its own message,
    // as the 0x81 further on does.
    t.delta(0).bytes({0x91, 60, 100}).delta(10).bytes({62, 80}).delta(0).tempo(0x07A120);
    t.delta(5).bytes({0xC1, 5}).delta(2).bytes({0x81, 60, 0}).delta(3).end();
    const std::vector<uint8_t> file = midi_file(t, 96);
    const uint32_t seq = mseq(file);
    const uint32_t w = place(4);
    ASSERT_EQ(call(game::mseq_next_delta, {seq, w}).v0, 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, w), 0u);
    const Ev on = read_event(seq, true);
    EXPECT_EQ((std::vector<uint32_t>{uint32_t(on.kind), on.delta, on.status, on.b1, on.b2}),
              (std::vector<uint32_t>{1, 0, 0x91, 60, 100}));
    // Called between two reads without disturbing them: the next event still reports its delta of
    // 10.
    call(game::mseq_next_delta, {seq, w});
    EXPECT_EQ(kalvo::read_u32(rdram, w), 10u) << "the delta is read ahead";
    const Ev running = read_event(seq, true);
    EXPECT_EQ((std::vector<uint32_t>{running.delta, running.status, running.b1, running.b2}),
              (std::vector<uint32_t>{10, 0x91, 62, 80}));
    const Ev tempo = read_event(seq, true);
    EXPECT_EQ(tempo.kind, 3);
    EXPECT_EQ(tempo.b2, 3) << "the length byte";
    EXPECT_EQ(tempo.tempo, 500000u);
    // This is why the program change after the tempo is written with its status byte.
    EXPECT_EQ(kalvo::read_u16(rdram, seq + 0x1A), 0) << "a meta event clears the running status";
    const Ev program = read_event(seq, true);
    EXPECT_EQ((std::vector<uint32_t>{program.status, program.b1, program.b2}), (std::vector<uint32_t>{0xC1, 5, 0}));
    EXPECT_EQ(read_event(seq, true).status, 0x81);
    const Ev end = read_event(seq, true);
    EXPECT_EQ((std::vector<uint32_t>{uint32_t(end.kind), end.delta, end.status, end.b1}),
              (std::vector<uint32_t>{4, 3, 0xFF, 0x2F}));
    // The deltas add up to 10 + 5 + 2 + 3 = 20.
    EXPECT_EQ(call(game::mseq_get_ticks, {seq}).v0, 20u);
    EXPECT_EQ(call(game::mseq_next_delta, {seq, w}).v0, 0u) << "at the data's end";
}

TEST_F(ReaderTest, MidiMarkersHoldThePositionBeforeTheEventThatReachedTheTick) {
    MidiTrack t;
    t.delta(0);
    for (int k = 0; k < 4; ++k) t.bytes({0x90, static_cast<uint8_t>(60 + k), 100}).delta(10);
    t.end();
    const uint32_t seq = mseq(midi_file(t, 96));
    const uint32_t start = kalvo::read_u32(rdram, seq + 4);
    read_event(seq, true);
    const uint32_t at0 = place(16), at15 = place(16), past = place(16);
    // One event has already been read, yet the marker holds the track's start, so the search runs
    // from the beginning and not from the reader's position.
    call(game::mseq_new_marker, {seq, at0, 0});
    EXPECT_EQ(kalvo::read_u32(rdram, at0), start);
    call(game::mseq_new_marker, {seq, at15, 15});
    // The search stops at the event on tick 20, the first to reach 15, and the marker keeps that
    // tick as well as the 10 of the event before.
    EXPECT_EQ(kalvo::read_u32(rdram, at15 + 8), 20u) << "the tick of the event at the position";
    EXPECT_EQ(kalvo::read_u32(rdram, at15 + 4), 10u) << "ticks before it";
    EXPECT_EQ(call(game::mseq_get_ticks, {seq}).v0, 0u) << "the reader is put back";
    // Making two markers has not moved the reader, which goes on with the second note.
    EXPECT_EQ(read_event(seq, true).b1, 61);
    call(game::mseq_set_loc, {seq, at15});
    EXPECT_EQ(read_event(seq, true).b1, 62);
    EXPECT_EQ(kalvo::read_u16(rdram, seq + 0x1A), 0x90) << "the running status came back with the position";
    EXPECT_EQ(call(game::mseq_get_ticks, {seq}).v0, 20u);
    call(game::mseq_new_marker, {seq, past, 1000});
    // Tick 1000 is never reached, so the search ends at the end event: four notes followed by 10
    // ticks each.
    EXPECT_EQ(kalvo::read_u32(rdram, past + 8), 40u) << "the end event's tick";
}

}  // namespace
}  // namespace fh_test
