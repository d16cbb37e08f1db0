// The library's sound player on the real synthesizer: states, the events its API
// posts, the envelope stages its handler schedules and the voice updates they
// become.
#include <gtest/gtest.h>

#include <bit>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"
#include "audio/library/sndplayer.h"

namespace fh_test {
namespace sndplayer_test {

// Runs the sound player against emulated memory and checks what it leaves there: the state
// records, the queued events and the updates that reach the envelope mixer. A test calls build()
// first, since it makes the synthesizer, the player and the wave that sound() points at. It then
// allocates a sound, selects the state and calls the API, which queues events. The handler, run
// directly or from an audio frame, takes those events, changes the states and posts voice updates.
// Tests that look at updates install the recorder after build() and before the handler runs.
constexpr uint32_t handler = 0x002C2080;
constexpr uint32_t envmixer_param = 0x002983D0;
constexpr float default_pitch = 1.0f, least_pitch = 0.25f;
// Singles just below 2^31 are 128 apart, so the largest one is 2147483648 - 128 = 2147483520.
constexpr double time_limit = 2147483520.0;  // the largest single below 2^31

class SoundPlayerTest : public LibraryTest {
protected:
    // Puts the three constants at their fixed addresses before a test builds a player. The pitch
    // tests compare against the same C++ constants, so a value changed above changes both sides
    // together.
    void SetUp() override {
        LibraryTest::SetUp();
        at(0x800AA980).f32(default_pitch);
        at(0x800AA9AC).f32(least_pitch);
        at(0x800AA9C8).f64(time_limit);
    }
    // A synthesizer of one voice at 32000 Hz (10000 us = 320 samples) and a player.
    void build(int32_t sounds = 4, int32_t events = 16) {
        // With a single physical voice two sounds cannot both hold one, so a test that plays
        // several in turn has to let each go before the next starts.
        build_synth({.voices = 1, .updates = 64, .rate = 32000});
        player = place(0x54);
        const uint32_t cfg = place(12);
        // Three words fill the 12 bytes: the number of states, the number of event items and the
        // heap they come from.
        at(cfg).s32(sounds).s32(events).u32(heap);
        call(game::alSndpNew, {player, cfg});
        table = raw_wave(0, 0x4000);
    }
    // An ALSound with its envelope.
    uint32_t sound(int32_t attack, int32_t decay, int32_t release, uint8_t attack_vol = 127, uint8_t decay_vol = 100,
                   uint8_t pan = 64, uint8_t volume = 127) {
        // The envelope is three 32-bit times in microseconds followed by two volume bytes. The
        // tests pass a decay of -1 for a sound that goes on playing until it is stopped.
        const uint32_t env = place(16), snd = place(16);
        at(env).s32(attack).s32(decay).s32(release).u8(attack_vol).u8(decay_vol);
        at(snd).u32(env).skip(4).u32(table).u8(pan).u8(volume);
        return snd;
    }
    // Gives the index of the state taken, or -1 when none is left. A -1 must not go on to state(),
    // which would then point 48 bytes before the array.
    int32_t allocate(uint32_t snd) { return static_cast<int32_t>(call(game::alSndpAllocate, {player, snd}).v0); }
    void select(int32_t i) { call(game::alSndpSetSound, {player, static_cast<uint32_t>(i)}); }
    void api(kalvo_func f, uint32_t value = 0) { call(f, {player, value}); }
    // One call works through everything due now; the result is the wait in microseconds until the
    // handler wants to run again.
    int32_t run_handler() { return static_cast<int32_t>(call_at(handler, {player}).v0); }
    uint32_t state(int32_t i) const { return kalvo::read_u32(rdram, player + 0x40) + 48 * static_cast<uint32_t>(i); }
    // The tests read this word as 0 for stopped, 1 for playing and 2 for stopping, that is, in its
    // release.
    int32_t state_word(int32_t i) const { return kalvo::read_s32(rdram, state(i) + 0x28); }
    // The queued events: (type, state, delta).
    struct Queued {
        int16_t type;
        uint32_t state;
        int32_t delta;
        bool operator==(const Queued&) const = default;
    };
    // The state is printed in hex because it is an address; the stream goes back to decimal so
    // that the delta reads as microseconds.
    friend std::ostream& operator<<(std::ostream& o, const Queued& q) {
        return o << "{" << q.type << ", 0x" << std::hex << q.state << std::dec << ", " << q.delta << "}";
    }
    std::vector<Queued> queued() const {
        std::vector<Queued> list;
        // The queue sits at player + 0x14 and its first event hangs from the word at +8. Each
        // delta counts from the event before it, not from now. The limit of 100 ends the walk if a
        // broken list loops back on itself.
        for (uint32_t it = kalvo::read_u32(rdram, player + 0x14 + 8); it != 0 && list.size() < 100; it = kalvo::read_u32(rdram, it))
            list.push_back({kalvo::read_s16(rdram, it + 12), kalvo::read_u32(rdram, it + 16), kalvo::read_s32(rdram, it + 8)});
        return list;
    }
    // Every update handed to the physical voice's envelope mixer, recorded on the
    // way through its parameter routine.
    struct Update {
        // For a volume change (type 11) the data is the target level and the last field the ramp
        // length in samples; for a pitch (type 7) the data holds the bits of a float.
        int16_t type;
        int32_t time;
        uint32_t data;
        int32_t more;
        bool operator==(const Update&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& o, const Update& u) {
        return o << "{" << u.type << ", " << u.time << ", " << u.data << ", " << u.more << "}";
    }
    void record_updates() {
        // Swaps the mixer's parameter routine, the word at +8, for one that notes the update and
        // then calls the real routine. The physical voice must already exist, and updates posted
        // before the swap are not seen.
        const uint32_t mixer = pvoice(0) + 0x8C;
        const uint32_t recorder = set_routine([this](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t p = static_cast<uint32_t>(ctx->r6);
            // Only parameter 3 is read as an update record; with other parameters r6 need not
            // point to one, so they are passed on without being recorded.
            if (static_cast<int32_t>(ctx->r5) == 3)
                updates.push_back({kalvo::read_s16(rdram, p + 8), kalvo::read_s32(rdram, p + 4), kalvo::read_u32(rdram, p + 12),
                                   kalvo::read_s32(rdram, p + 16)});
            // Passing the same three arguments on and returning the real result keeps the mixer
            // working as if nothing stood in between.
            kalvo::set_result_u32(ctx, call_at(envmixer_param, {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                                                                static_cast<uint32_t>(ctx->r6)})
                                           .v0);
        });
        kalvo::write_u32(rdram, mixer + 8, recorder);
    }
    std::vector<Update> of_type(int16_t type) const {
        std::vector<Update> r;
        for (const Update& u : updates)
            if (u.type == type) r.push_back(u);
        return r;
    }

    uint32_t player = 0, table = 0;
    std::vector<Update> updates;
};

// The volume expected for the second state is the sample volume scaled to 16 bits: 64 * 32767 /
// 127 = 16512 after truncation, while 127 gives the full 32767.
TEST_F(SoundPlayerTest, StatesAreTakenInOrderWithTheSamplesVolumeAndOnlyStoppedOnesAreFreed) {
    build(2);
    const uint32_t loud = sound(0, -1, 0, 127, 127, 64, 127), half = sound(0, -1, 0, 127, 127, 64, 64);
    EXPECT_EQ(allocate(loud), 0);
    EXPECT_EQ(allocate(half), 1);
    EXPECT_EQ(allocate(loud), -1) << "every state in use";
    EXPECT_EQ(kalvo::read_s16(rdram, state(0) + 0x2C), 32767);
    EXPECT_EQ(kalvo::read_s16(rdram, state(1) + 0x2C), 16512);
    EXPECT_EQ(kalvo::read_s16(rdram, state(1) + 0x20), 5);
    EXPECT_EQ(kalvo::read_f32(rdram, state(1) + 0x24), default_pitch);
    EXPECT_EQ(kalvo::read_u8(rdram, state(1) + 0x2E), 64);

    select(0);
    api(game::alSndpPlay);
    run_handler();
    ASSERT_EQ(state_word(0), 1);
    // The state is still playing, so the call must leave both its sound pointer and the player's
    // selection at +0x3C as they were.
    call(game::alSndpDeallocate, {player, 0});
    EXPECT_EQ(kalvo::read_u32(rdram, state(0) + 0x1C), loud) << "a playing state stays allocated";
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x3C), 0);

    select(1);
    call(game::alSndpDeallocate, {player, 1});
    EXPECT_EQ(kalvo::read_u32(rdram, state(1) + 0x1C), 0u);
    EXPECT_EQ(kalvo::read_s32(rdram, player + 0x3C), -1) << "the freed target is no longer selected";
    EXPECT_EQ(allocate(half), 1);
}

// The release of 5000 matters here: with a release of 0 the stop would take the state straight
// from 1 to 0, and the stopping case could not be seen.
TEST_F(SoundPlayerTest, PlayPostsOnlyForAStoppedTarget) {
    build();
    select(allocate(sound(10000, -1, 5000)));
    api(game::alSndpPlay);
    EXPECT_EQ(queued().size(), 1u);
    run_handler();
    ASSERT_EQ(state_word(0), 1);
    // Running the handler queues events of its own, so the later checks compare with the count
    // just before the call and not with a fixed number.
    const size_t before = queued().size();
    api(game::alSndpPlay);
    EXPECT_EQ(queued().size(), before) << "playing";
    api(game::alSndpStop);
    run_handler();
    ASSERT_EQ(state_word(0), 2);
    const size_t stopping = queued().size();
    api(game::alSndpPlay);
    EXPECT_EQ(queued().size(), stopping) << "stopping";
}

TEST_F(SoundPlayerTest, AnAttackOfZeroHandlesTheDecayInTheSameRun) {
    build();
    record_updates();
    select(allocate(sound(0, 20000, 5000, 127, 64)));
    api(game::alSndpPlay);
    run_handler();
    const int32_t decay_level = 64 * 32767 / 127;
    // Both changes are stamped 0: a jump to full level with no ramp, then the decay to 64 * 32767
    // / 127 = 16512 over 20000 us, which is 640 samples.
    EXPECT_EQ(of_type(11), (std::vector<Update>{{11, 0, 32767, 0}, {11, 0, static_cast<uint32_t>(decay_level), 640}}));
    // What remains: the stop, 20000 us after the start, so 4000 us after the tick at 16000.
    EXPECT_EQ(queued(), (std::vector<Queued>{{1, state(0), 4000}}));
}

TEST_F(SoundPlayerTest, AReleaseOfZeroStopsAndFreesTheVoiceAtOnceAndDropsTheStatesEvents) {
    build();
    record_updates();
    const uint32_t snd = sound(0, -1, 0);
    // Two states share one sound, so the events can only be told apart by the state they name.
    select(allocate(snd));
    const uint32_t other = static_cast<uint32_t>(allocate(snd));
    api(game::alSndpPlay);
    run_handler();
    ASSERT_NE(kalvo::read_u32(rdram, state(0) + 8), 0u) << "bound to the physical voice";
    // Changes queued ahead for this state and one for another state.
    call(game::alSndpSetSound, {player, other});
    api(game::alSndpSetPan, 10);
    select(0);
    // The order is the point: the volume change stands behind the stop in the queue. Ending the
    // release removes it before the handler gets to it, so the volume keeps its old value.
    api(game::alSndpStop);
    api(game::alSndpSetVol, 100);
    run_handler();
    EXPECT_EQ(state_word(0), 0);
    EXPECT_EQ(kalvo::read_u32(rdram, state(0) + 8), 0u) << "the voice is freed";
    EXPECT_EQ(of_type(15).size(), 1u) << "and stopped";
    EXPECT_EQ(kalvo::read_s16(rdram, state(0) + 0x2C), 32767) << "the volume change queued after the stop was dropped";
    EXPECT_EQ(kalvo::read_u8(rdram, state(other) + 0x2E), 10) << "another state's event still ran";
    for (const Queued& q : queued()) EXPECT_NE(q.state, state(0));
}

TEST_F(SoundPlayerTest, APitchBelowTheLeastIsRaisedToIt) {
    build();
    record_updates();
    select(allocate(sound(0, -1, 0)));
    api(game::alSndpPlay);
    api(game::alSndpSetPitch, std::bit_cast<uint32_t>(0.1f));
    api(game::alSndpSetPitch, std::bit_cast<uint32_t>(0.5f));
    run_handler();
    const std::vector<Update> pitches = of_type(7);
    // Starting the sound posts the first pitch and the two calls post the others. 0.1 is below
    // 0.25 and is raised to it, while 0.5 goes through unchanged.
    ASSERT_EQ(pitches.size(), 3u);
    EXPECT_EQ(std::bit_cast<float>(pitches[1].data), least_pitch);
    EXPECT_EQ(std::bit_cast<float>(pitches[2].data), 0.5f);
}

TEST_F(SoundPlayerTest, TheVoicesPanIsTheSoundsPanMovedByTheSamplesAndClamped) {
    struct Row {
        uint8_t pan, sample_pan;
        uint32_t voice_pan;
    };
    build();
    record_updates();
    std::vector<uint32_t> expected;
    // The expected pan is pan + sample pan - 64, held within 0 to 127: 100 + 100 - 64 = 136
    // becomes 127, 10 + 10 - 64 = -44 becomes 0, and 70 + 60 - 64 = 66 stays.
    for (const Row r : {Row{100, 100, 127}, Row{10, 10, 0}, Row{70, 60, 66}}) {
        const int32_t i = allocate(sound(0, -1, 0, 127, 127, r.sample_pan));
        select(i);
        api(game::alSndpSetPan, r.pan);
        api(game::alSndpPlay);
        api(game::alSndpStop);  // release 0: the voice is free again for the next row
        run_handler();
        expected.push_back(r.voice_pan);
    }
    std::vector<uint32_t> pans;
    for (const Update& u : of_type(12)) pans.push_back(u.data);
    EXPECT_EQ(pans, expected);
}

TEST_F(SoundPlayerTest, RemovingAMiddleEventKeepsTheLaterEventsTimes) {
    build(4, 8);
    const uint32_t q = player + 0x14;
    const uint32_t ev = place(16);
    auto post = [&](uint32_t s, int32_t delay) {
        at(ev).s16(3).skip(2).u32(s).u32(0).u32(0);
        call(game::evtq_post, {q, ev, static_cast<uint32_t>(delay)});
    };
    // The deltas queued are 1000, 2000 and 4000. Removing the middle event has to add its 2000 to
    // the next one, giving 6000, or the last event would come at 5000 instead of 7000.
    post(state(0), 1000);
    post(state(1), 3000);
    post(state(0), 7000);
    call(game::_removeEvents, {q, state(1)});
    // Absolute times from now: the tick was taken at creation, so only ours remain.
    std::vector<std::pair<uint32_t, int32_t>> absolute;
    int32_t t = 0;
    for (const Queued& e : queued()) absolute.emplace_back(e.state, t += e.delta);
    EXPECT_EQ(absolute, (std::vector<std::pair<uint32_t, int32_t>>{{state(0), 1000}, {state(0), 7000}}));
    call(game::_removeEvents, {q, state(0)});
    EXPECT_TRUE(queued().empty());
}

TEST_F(SoundPlayerTest, TimesAreDividedByThePitchAndSaturate) {
    build();
    struct Row {
        int32_t n;
        float divisor;
        int32_t result;
    };
    // The quotient is cut toward zero, so 10000 / 3 gives 3333. 2000000000 / 0.5 is 4000000000,
    // which does not fit and becomes the largest int. With a divisor of zero a positive time gives
    // that same limit, and a negative or zero time gives 0.
    for (const Row r : {Row{1000, 0.5f, 2000}, Row{10000, 3.0f, 3333}, Row{-1000, 0.5f, -2000},
                        Row{2000000000, 0.5f, 0x7FFFFFFF}, Row{1000, 0.0f, 0x7FFFFFFF}, Row{-5, 0.0f, 0},
                        Row{0, 0.0f, 0}})
        EXPECT_EQ(static_cast<int32_t>(call(game::_DivS32ByF32, {static_cast<uint32_t>(r.n), std::bit_cast<uint32_t>(r.divisor)}).v0),
                  r.result)
            << r.n << " / " << r.divisor;
}

TEST_F(SoundPlayerTest, TheEnvelopesVolumeChangesLandAtTheirSampleTimesAcrossFrames) {
    build();
    record_updates();
    // 32000 Hz: attack 10000 us = 320 samples, decay 20000 = 640, release 5000 = 160.
    select(allocate(sound(10000, 20000, 5000, 127, 100)));
    api(game::alSndpPlay);
    std::vector<int32_t> states;
    // The four frames cover samples 0-367, 368-735, 736-1103 and 1104-1471. The release starting
    // at 960 therefore shows after the third frame and the end at 1120 after the fourth.
    for (int f = 0; f < 4; ++f) {
        audio_frame(368);
        states.push_back(state_word(0));
    }
    const int32_t decay_level = 100 * 32767 / 127;
    // Play at 0; decay at 320; the stop at 320 + 640 = 960 starts the release.
    EXPECT_EQ(of_type(11), (std::vector<Update>{{11, 0, 32767, 320},
                                                {11, 320, static_cast<uint32_t>(decay_level), 640},
                                                {11, 960, 0, 160}}));
    // The end at 960 + 160 = 1120 stops the voice in the fourth frame.
    EXPECT_EQ(of_type(15), (std::vector<Update>{{15, 1120, 0, 0}}));
    EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 2, 0}));
}

TEST_F(SoundPlayerTest, APlayerWithoutEventItemsDoesNotSpinOnItsEmptyQueue) {
    // With no event items nothing can be queued, not even the player's own tick. The handler must
    // still return a positive wait; if it kept asking the empty queue for events due now, this
    // call would not come back.
    build(1, 0);
    EXPECT_EQ(run_handler(), 16000);
}

}  // namespace
}  // namespace fh_test
