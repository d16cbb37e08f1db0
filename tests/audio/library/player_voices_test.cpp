// The players' shared channel, voice-state and instrument routines, with the
// synthesizer's voice operations recorded by the kit's fakes.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/library/library.h"
#include "audio/library/sequence_kit.h"
#include "audio/library/sequences.h"

namespace fh_test {
namespace {

// Calls the routines that manage a player's channels, voice states and instruments one at a time,
// without playing a sequence. The fixture makes a player and one instrument; map() takes a voice
// state for a note and attaches that instrument's sound, and the tests then change bytes in the
// channel, state or sound and call the routine that reads them. Voice states come from a small
// pool and move between an allocated and a free list, so the order of mapping and unmapping
// decides which state a later note gets.
class PlayerVoicesTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        new_player();
        inst = write_instrument({});
        sound = sound_records(inst)[0];
    }
    uint32_t chan(int c) const { return kalvo::read_u32(rdram, player + 0x60) + 16 * static_cast<uint32_t>(c); }
    uint32_t map(uint8_t key, uint8_t channel, uint8_t velocity = 100) {
        const uint32_t s = call(game::seqp_map_voice, {player, key, velocity, channel}).v0;
        kalvo::write_u32(rdram, s + 0x20, sound);
        return s;
    }
    uint32_t inst = 0, sound = 0;
};

TEST_F(PlayerVoicesTest, PanAddsChannelAndSampleAboutTheCentre) {
    struct Row {
        uint8_t channel, sample, want;
    };
    // The sum is taken about 64 and held to 0..127: 100 + 10 - 64 = 46, 0 + 0 - 64 becomes 0, and
    // 127 + 65 - 64 = 128 becomes 127.
    const Row rows[] = {{64, 64, 64}, {0, 0, 0}, {127, 127, 127}, {100, 10, 46}, {64, 0, 0}, {127, 65, 127}};
    const uint32_t s = map(60, 3);
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.channel) * 1000 + r.sample);
        kalvo::write_u8(rdram, chan(3) + 7, r.channel);
        kalvo::write_u8(rdram, sound + 0x0C, r.sample);
        EXPECT_EQ(call(game::seqp_voice_pan, {s, player}).v0, r.want);
    }
}

TEST_F(PlayerVoicesTest, VolumeScalesTremoloVelocityGainAgainstPlayerSampleAndChannel) {
    struct Row {
        uint8_t tremolo, velocity, gain, sample, channel;
        int16_t player_volume;
        int32_t want;
    };
    // The first row worked through: 127 x 127 x 127 / 64 = 32005 for the note, 32767 x 127 x 127 /
    // 16384 = 32257 for player, sample and channel, and 32005 x 32257 / 32768 = 31505. Each
    // division drops its fraction, so the order of the steps shows in the result.
    const Row rows[] = {
        {127, 127, 127, 127, 127, 0x7FFF, 31505},
        {127, 127, 127, 127, 127, 0, 0},
        {127, 64, 127, 127, 127, 0x7FFF, 15877},
        // 259083 x 130046 passes 2^32: the product wraps and its low half reads negative.
        {255, 255, 255, 255, 255, 0x7FFF, -20357},
    };
    const uint32_t s = map(60, 2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        kalvo::write_u8(rdram, s + 0x36, r.tremolo);
        kalvo::write_u8(rdram, s + 0x33, r.velocity);
        kalvo::write_u8(rdram, s + 0x30, r.gain);
        kalvo::write_u8(rdram, sound + 0x0D, r.sample);
        kalvo::write_u8(rdram, chan(2) + 9, r.channel);
        kalvo::write_u16(rdram, player + 0x32, static_cast<uint16_t>(r.player_volume));
        EXPECT_EQ(static_cast<int32_t>(call(game::seqp_voice_vol, {s, player}).v0), r.want);
    }
}

TEST_F(PlayerVoicesTest, DeltaIsWhatIsLeftOfTheSegmentOrAThousand) {
    const uint32_t s = map(60, 0);
    // The segment ends at 1500. At exactly that time 0 is left; once the time has passed, the
    // answer is the fixed 1000 and not a negative difference.
    kalvo::write_u32(rdram, s + 0x24, 1500);
    EXPECT_EQ(call(game::seqp_voice_delta, {s, 1000}).v0, 500u);
    EXPECT_EQ(call(game::seqp_voice_delta, {s, 1500}).v0, 0u);
    EXPECT_EQ(call(game::seqp_voice_delta, {s, 2000}).v0, 1000u);
}

TEST_F(PlayerVoicesTest, VoiceStatesMapInOrderAndLookupSkipsReleasedNotes) {
    const uint32_t a = map(60, 1), b = map(60, 1), c = map(62, 1);
    EXPECT_EQ(allocated(), (std::vector<uint32_t>{a, b, c}));
    EXPECT_EQ(kalvo::read_u32(rdram, a + 4 + 0x10), a) << "the voice's client word names its state";
    EXPECT_EQ(call(game::seqp_lookup_voice, {player, 60, 1}).v0, a);
    // Phases 3 and 4 in byte 0x35 both count as released. The lookup passes over a to the second
    // note on the same key, then finds none.
    kalvo::write_u8(rdram, a + 0x35, 3);
    EXPECT_EQ(call(game::seqp_lookup_voice, {player, 60, 1}).v0, b);
    kalvo::write_u8(rdram, b + 0x35, 4);
    EXPECT_EQ(call(game::seqp_lookup_voice, {player, 60, 1}).v0, 0u);
    EXPECT_EQ(call(game::seqp_lookup_voice, {player, 62, 2}).v0, 0u) << "another channel";

    // Unmapping takes the address of the voice, 4 bytes into the state, not the address of the
    // state.
    call(game::seqp_unmap_voice, {player, b + 4});
    EXPECT_EQ(allocated(), (std::vector<uint32_t>{a, c}));
    call(game::seqp_unmap_voice, {player, c + 4});
    EXPECT_EQ(kalvo::read_u32(rdram, player + 0x68), a) << "the tail follows an unmapped last state";
    EXPECT_EQ(kalvo::read_u32(rdram, player + 0x6C), c) << "freed states go to the front of the free list";
    // The state freed last is handed out first, and it joins the allocated list at the tail.
    EXPECT_EQ(map(64, 0), c);
    EXPECT_EQ(allocated(), (std::vector<uint32_t>{a, c}));
    EXPECT_NE(map(65, 0), 0u);
    EXPECT_NE(map(66, 0), 0u);
    // Called directly because map() writes the sound through whatever address it is given, and
    // here the routine returns 0.
    EXPECT_EQ(call(game::seqp_map_voice, {player, 67, 1, 0}).v0, 0u) << "four states, none taken over";
}

TEST_F(PlayerVoicesTest, NeedsKillKeepsANoteEndWithinTheLimitAndDropsALaterOne) {
    struct Row {
        int32_t end;
        uint32_t want;
    };
    for (const Row& r : {Row{40000, 0}, Row{60000, 1}}) {
        SCOPED_TRACE(r.end);
        // States are reused between rows: the one freed last, `other`, becomes the next row's `s`.
        // Without the flush its old note end at 1000 would be taken for the new note's.
        call(game::evtq_flush, {player + 0x48});
        const uint32_t s = map(60, 0), other = map(61, 0);
        // Another voice's note end comes first in the queue, so the search must match the voice
        // and not stop at the first event of type 5.
        post(5, other + 4, 0, 0, 1000);
        post(5, s + 4, 0, 0, r.end);
        post(9, 0, 0, 0, 70000);
        EXPECT_EQ(call(game::seqp_voice_needs_kill, {player, s + 4, 50000}).v0, r.want);
        std::vector<int32_t> ends;
        for (const Queued& q : queued(5))
            if (q.w4 == s + 4) ends.push_back(q.at);
        EXPECT_EQ(ends.size(), r.want == 0 ? 1u : 0u);
        // An event's delay is kept relative to the one before it. Dropping the note end at 60000
        // must therefore hand its share on, or the event at 70000 would come early.
        EXPECT_EQ(queued(9).at(0).at, 70000) << "the later event keeps its time";
        call(game::seqp_unmap_voice, {player, s + 4});
        call(game::seqp_unmap_voice, {player, other + 4});
    }
    call(game::evtq_flush, {player + 0x48});
    const uint32_t lone = map(70, 0);
    EXPECT_EQ(call(game::seqp_voice_needs_kill, {player, lone + 4, 50000}).v0, 1u) << "no note end queued";
}

TEST_F(PlayerVoicesTest, BankGivesEveryChannelTheFirstInstrumentAndChannelNineItsPercussion) {
    InstrumentSpec first_spec;
    first_spec.pan = 20;
    first_spec.volume = 90;
    first_spec.priority = 7;
    first_spec.bend_range = 1200;
    const uint32_t first = write_instrument(first_spec);
    InstrumentSpec drums_spec;
    drums_spec.pan = 100;
    const uint32_t drums = write_instrument(drums_spec);
    // The first two slots are empty, so the channels must get the first instrument present, not
    // the one in slot 0.
    const uint32_t bank = write_bank({0, 0, first, inst}, drums);
    kalvo::write_u8(rdram, chan(4) + 0x0B, 127);  // a sustain left from before is reset
    call(game::seqp_init_from_bank, {player, bank});
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        const uint32_t at = chan(c);
        EXPECT_EQ(kalvo::read_u32(rdram, at), c == 9 ? drums : first);
        EXPECT_EQ(kalvo::read_u8(rdram, at + 7), c == 9 ? 100 : 20);
        // The percussion instrument sets just its pan here, so the remaining values belong to the
        // other channels.
        if (c == 9) continue;
        EXPECT_EQ(kalvo::read_u8(rdram, at + 9), 90);
        EXPECT_EQ(kalvo::read_u8(rdram, at + 8), 7);
        EXPECT_EQ(kalvo::read_s16(rdram, at + 4), 1200);
        EXPECT_EQ(kalvo::read_u8(rdram, at + 0x0B), 0);
        EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, at + 0x0C), 1.0f);
    }
}

TEST_F(PlayerVoicesTest, ABankWithoutInstrumentsLeavesChannelsWithoutOneAndTheirNotesFindNoSound) {
    const uint32_t bank = write_bank({0, 0});
    // With a count of 2 the slots lie at 0x0C and 0x10; 0x14 is the third.
    kalvo::write_u32(rdram, bank + 0x14, inst);  // past the count: must not be taken
    call(game::seqp_init_from_bank, {player, bank});
    for (int c = 0; c < 16; ++c) EXPECT_EQ(kalvo::read_u32(rdram, chan(c)), 0u) << c;
    EXPECT_EQ(call(game::seqp_lookup_sound, {player, 60, 100, 0}).v0, 0u);
}

TEST_F(PlayerVoicesTest, CentsToRatioByPowersOfTheOneCentConstants) {
    // An odd value shows that 0 cents returns the constant from memory. It must be 1 again before
    // the ratios below are compared with powers of two.
    at(0x800AA8B0).f32(0.75f);
    EXPECT_EQ(call(game::audlib_cents_to_ratio, {0}).f0, 0.75f) << "the 0-cent constant, unchanged";
    at(0x800AA8B0).f32(1.0f);
    // 1200 and 199 have several bits set, so several squared powers are multiplied together; the
    // negative counts use the downward constant.
    for (int32_t cents : {1200, -700, 1, -1, 2400, 199}) {
        SCOPED_TRACE(cents);
        // The float one-cent ratio raised by squaring drifts by up to about 10^-4 over
        // two octaves; a cent's step is 6 x 10^-4.
        const double want = std::pow(2.0, cents / 1200.0);
        EXPECT_NEAR(call(game::audlib_cents_to_ratio, {static_cast<uint32_t>(cents)}).f0, want, want * 1e-4);
    }
    // Negating this count gives the same number back, and a signed right shift of it would settle
    // at -1 and never reach 0. The check asks just that the call returns something not negative.
    EXPECT_GE(call(game::audlib_cents_to_ratio, {0x80000000u}).f0, 0.0f) << "the most negative count ends";
}

TEST_F(PlayerVoicesTest, SoundLookupByKeyThenVelocity) {
    InstrumentSpec spec;
    // Ranges include both ends and are sorted by key, then velocity. Keys 80 to 89 belong to no
    // sound, so the search has to give up inside the gap as well as find its neighbours.
    spec.sounds = {SoundSpec{.key_min = 0, .key_max = 39},
                   SoundSpec{.key_min = 40, .key_max = 59, .vel_min = 0, .vel_max = 63},
                   SoundSpec{.key_min = 40, .key_max = 59, .vel_min = 64, .vel_max = 127},
                   SoundSpec{.key_min = 60, .key_max = 79},
                   SoundSpec{.key_min = 90, .key_max = 127}};
    const uint32_t five = write_instrument(spec);
    const std::vector<uint32_t> s = sound_records(five);
    // The lookup is given a channel, not an instrument, so the instrument must be set on channel 5
    // first.
    call(game::seqp_set_inst_chan, {player, five, 5});
    struct Row {
        uint8_t key, velocity;
        int want;  // sound index, -1 none
    };
    const Row rows[] = {{20, 50, 0}, {0, 0, 0},   {39, 127, 0}, {40, 63, 1}, {40, 0, 1},   {40, 64, 2},
                        {59, 127, 2}, {60, 0, 3},  {79, 127, 3}, {80, 10, -1}, {89, 127, -1}, {90, 0, 4},
                        {127, 127, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.key) * 1000 + r.velocity);
        const uint32_t got = call(game::seqp_lookup_sound, {player, r.key, r.velocity, 5}).v0;
        EXPECT_EQ(got, r.want < 0 ? 0u : s.at(static_cast<size_t>(r.want)));
    }
}

}  // namespace
}  // namespace fh_test
