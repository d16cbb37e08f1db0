// The envelope mixer: sub-frames split at its timed updates, the volume commands
// of a fresh start, and the ramp arithmetic against a double-precision model.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

constexpr uint32_t envmixer_pull = 0x002C2040, envmixer_param = 0x002983D0;
constexpr int32_t t0 = 1000;  // the sample time of the pulls' first sample

// Drives the mixer through its two routines. Updates go in by param 3, pull runs a slice, and the
// result shows in three places: the commands returned, the mixer's fields read at offsets from e,
// and the sample counts and params recorded by the test filter wired in as its source.
class EnvMixerTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        build_synth({.voices = 1, .updates = 8, .rate = 32000});  // the update pool and a voice
        e = place(76);
        call(game::audlib_envmix_new, {e, heap});
        source = add_filter(0x555);
        param(1, source->record);
        position = place(4);
        // The top three address bits are masked off because the mix command carries the state
        // buffer's physical address, not the 0x80000000-based one the record holds.
        state = kalvo::read_u32(rdram, e + 0x14) & 0x1FFFFFFF;
    }
    void param(int32_t id, uint32_t value) { call_at(envmixer_param, {e, static_cast<uint32_t>(id), value}); }
    // Queues an update of `type` due `at` samples after t0.
    uint32_t post(int16_t type, int32_t at, uint32_t data, int32_t more = 0) {
        const uint32_t p = place(28);
        // A plain update fills only the first 20 of the 28 bytes; a start needs all of them. Both
        // are placed outside the synth's pool, which matters where a test counts the pool
        // afterwards.
        BeWriter(rdram, p).u32(0).s32(t0 + at).s16(type).s16(0).u32(data).s32(more);
        param(3, p);
        return p;
    }
    uint32_t post_start(int32_t at, int16_t volume, uint8_t pan, uint8_t mix, int32_t ramp, int16_t unity = 0) {
        const uint32_t p = place(28);
        BeWriter(rdram, p).u32(0).s32(t0 + at).s16(13).s16(unity).f32(1.5f).s16(volume).u8(pan).u8(mix).s32(ramp).u32(table);
        param(3, p);
        return p;
    }
    std::vector<AudioCommand> pull(int32_t count, int32_t offset = t0) {
        // Commands are written from list_start on each pull, so a later pull overwrites an earlier
        // list in memory. The time does not advance by itself either: a following slice must pass
        // its own offset, such as t0 + 160.
        const uint32_t end =
            call_at(envmixer_pull, {e, position, static_cast<uint32_t>(count), static_cast<uint32_t>(offset), list_start}).v0;
        return read_commands(rdram, list_start, end);
    }
    int16_t s16(uint32_t offset) const { return kalvo::read_s16(rdram, e + offset); }
    // Gain and volume multiply as 15-bit fractions. The left side takes eqpower(pan) and the right
    // eqpower(127 - pan), hence the pairs 64 and 63 in the tests.
    int16_t target(int pan, int volume) const { return static_cast<int16_t>((eqpower(pan) * volume) >> 15); }
    // The mixer works with the square of the volume it is given: 0x6000 becomes 24576 * 24576 >>
    // 15 = 18432, and 0x4000 becomes 8192.
    static int32_t squared(int32_t v) { return (v * v) >> 15; }

    uint32_t e = 0, position = 0, state = 0;
    const uint32_t table = 0x80345670;
    std::shared_ptr<TestFilter> source;
};

TEST_F(EnvMixerTest, AStartAtFullVolumeWritesFiveVolumeCommandsThenAnInitialisingMixThenPlainMixes) {
    post_start(0, 0x6000, 64, 0, 0, 1);
    const int32_t volume = squared(0x6000);
    const int16_t left = target(64, volume), right = target(63, volume);
    const std::vector<AudioCommand> first = pull(160);
    // The buffers at 0x440, 0x580, 0x6C0 and 0x800 lie 320 bytes apart, exactly 160 samples of two
    // bytes, so a full slice just fills each. With no ramp the current volume already equals the
    // target, and the rate is the one a ramp of no samples gives, whole 0x7FFF and fraction
    // 0xFFFF. Flag 1 in the mix's 9 marks the initialising mix.
    EXPECT_EQ(first, (std::vector<AudioCommand>{
                         audio_command(aop::segment, 0, 0, 0x555),
                         audio_command(aop::setbuff, 0, 0, (0x440u << 16) | 320),
                         audio_command(aop::setbuff, 8, 0x580, (0x6C0u << 16) | 0x800),
                         audio_command(aop::setvol, 6, static_cast<uint16_t>(left), 0),
                         audio_command(aop::setvol, 4, static_cast<uint16_t>(right), 0),
                         audio_command(aop::setvol, 2, static_cast<uint16_t>(left), 0x7FFFFFFF),  // ramp 0: at once
                         audio_command(aop::setvol, 0, static_cast<uint16_t>(right), 0x7FFFFFFF),
                         audio_command(aop::setvol, 8, static_cast<uint16_t>(eqpower(0)), 0),     // all dry
                         audio_command(aop::envmixer, 9, 0, state)}));
    // The start reached the source: unity pitch, wave table, start, then the pitch.
    EXPECT_EQ(source->params, (std::vector<std::pair<int32_t, uint32_t>>{
                                  {8, 0}, {5, table}, {9, 0}, {7, std::bit_cast<uint32_t>(1.5f)}}));
    // Nothing changed since the first slice, so no volume command is repeated and the mix drops
    // flag 1, carrying on from the saved state.
    EXPECT_EQ(pull(160, t0 + 160),
              (std::vector<AudioCommand>{audio_command(aop::segment, 0, 0, 0x555),
                                         audio_command(aop::setbuff, 0, 0, (0x440u << 16) | 320),
                                         audio_command(aop::setbuff, 8, 0x580, (0x6C0u << 16) | 0x800),
                                         audio_command(aop::envmixer, 8, 0, state)}));
}

TEST_F(EnvMixerTest, AStartSetsItsVolumesByRampAndPan) {
    struct Row {
        int32_t ramp;
        uint8_t pan;
        int16_t left, right;  // the current volumes the start leaves
    };
    const int32_t volume = squared(0x6000);
    const Row rows[] = {{0, 64, target(64, volume), target(63, volume)},
                        {0, 0, target(0, volume), 0},  // pan 0: eqpower[0] left, eqpower[127] right
                        {64, 30, 1, 1}};               // a fade in from 1
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ramp);
        post_start(0, 0x6000, r.pan, 100, r.ramp);
        // A pull of no samples still applies what is due at its end, here t0 itself. The fields
        // can then be read as the start left them, before any mixing moves them.
        pull(0);
        EXPECT_EQ(s16(0x1C), r.left);
        EXPECT_EQ(s16(0x1E), r.right);
        EXPECT_EQ(s16(0x18), r.pan);
        EXPECT_EQ(s16(0x20), eqpower(100));
        // The dry gain is eqpower(mix) and the wet gain eqpower(127 - mix), so a mix of 100 pairs
        // with 27.
        EXPECT_EQ(s16(0x22), eqpower(27));
        EXPECT_EQ(kalvo::read_s32(rdram, e + 0x34), r.ramp);
    }
}

TEST_F(EnvMixerTest, AnUpdateDueAtTheSliceEndAppliesInThisPullOneSampleLaterWaits) {
    post_start(0, 0x4000, 64, 0, 0);
    pull(0);
    struct Row {
        int32_t at;
        bool applied;
    };
    // The late update runs first because it stays queued, which shows that the check on the queue
    // word can fail as well as pass.
    for (const Row r : {Row{161, false}, Row{160, true}}) {
        SCOPED_TRACE(r.at);
        // Both queue words are cleared so that the update left waiting by the first row cannot
        // apply in the second, where its pull covers the same 160 samples again.
        kalvo::write_u32(rdram, e + 0x3C, 0);
        kalvo::write_u32(rdram, e + 0x40, 0);
        post(12, r.at, 20);
        source->counts.clear();
        pull(160);
        // An update at the very end does not split the slice: the source is asked once for 160
        // samples and gets no extra request for none.
        EXPECT_EQ(source->counts, std::vector<int32_t>{160});
        EXPECT_EQ(s16(0x18), r.applied ? 20 : 64);
        EXPECT_EQ(kalvo::read_u32(rdram, e + 0x3C) == 0, r.applied);
    }
}

TEST_F(EnvMixerTest, UpdatesSplitThePullAndASecondOneAtTheSameTimeWritesNothing) {
    post_start(0, 0x4000, 64, 0, 0);
    // Both updates fall due at sample 32, so the slice splits once, into 32 and 128. The second
    // finds no samples between itself and the first, and must not add an empty mix.
    post(11, 32, 0x2000, 0);
    post(12, 32, 10);
    const std::vector<AudioCommand> list = pull(160);
    EXPECT_EQ(source->counts, (std::vector<int32_t>{32, 128}));
    std::vector<AudioCommand> mixes, dry_buffers;
    for (const AudioCommand& c : list) {
        if (c.op() == aop::envmixer) mixes.push_back(c);
        // Flags 0 picks the command with the input and main left buffers; the one with flags 8
        // names the other three outputs.
        if (c.op() == aop::setbuff && c.flags() == 0) dry_buffers.push_back(c);
    }
    EXPECT_EQ(mixes.size(), 2u) << describe(list);
    ASSERT_EQ(dry_buffers.size(), 2u);
    // Two bytes a sample, so the 32 samples already mixed move both input and output on by 64
    // bytes.
    EXPECT_EQ(dry_buffers[1].low(), 64u) << "the input moves on by the samples made";
    EXPECT_EQ(dry_buffers[1].high1(), 0x440u + 64) << "the output starts at the update's sample";
    EXPECT_EQ(s16(0x1A), squared(0x2000));
    EXPECT_EQ(s16(0x18), 10);
    // The synth began with eight updates in its pool. The three posted here came from elsewhere,
    // yet join the same list once applied, making eleven.
    EXPECT_EQ(list_members(globals + 0x2C).size(), 8u + 3u) << "applied updates return to the pool";
}

TEST_F(EnvMixerTest, AVolumeRampedToZeroIsKeptAsOne) {
    post_start(0, 0x4000, 64, 0, 0);
    // This is due at the same time as the start and was posted after it, so it applies to a mixer
    // already running.
    post(11, 0, 0, 0);   // volume 0 at once
    // The pan change makes the mixer settle its current volumes before setting new targets. A
    // volume of 0 would leave no ratio for the next ramp to grow from, so 1 is the floor.
    post(12, 16, 64);    // the next change finds the ramp over: targets 0, kept as 1
    pull(160);
    EXPECT_EQ(s16(0x1C), 1);
    EXPECT_EQ(s16(0x1E), 1);
}

TEST_F(EnvMixerTest, AStopMakesTheSamplesBeforeItThenNothingUntilAStart) {
    post_start(0, 0x4000, 64, 0, 0);
    post(15, 96, 0);
    pull(160);
    // Only the 96 samples before the stop are asked for; the remaining 64 of the slice are never
    // requested from the source.
    EXPECT_EQ(source->counts, std::vector<int32_t>{96});
    EXPECT_EQ(source->params.back(), (std::pair<int32_t, uint32_t>{4, 0}));
    EXPECT_EQ(kalvo::read_s32(rdram, e + 0x48), 0);
    EXPECT_EQ(s16(0x1A), 1);
    EXPECT_TRUE(pull(160, t0 + 160).empty());
}

TEST_F(EnvMixerTest, OtherUpdatesReachTheSourceAfterTheSamplesBeforeThem) {
    post_start(0, 0x4000, 64, 0, 0);
    // The mixer passes the type on as the param id and the data as its value. The split at 48
    // makes the pitch change take effect at its own sample and not at the slice's start.
    post(7, 48, std::bit_cast<uint32_t>(0.5f));
    pull(160);
    EXPECT_EQ(source->counts, (std::vector<int32_t>{48, 112}));
    EXPECT_EQ(source->params.back(), (std::pair<int32_t, uint32_t>{7, std::bit_cast<uint32_t>(0.5f)}));
}

TEST_F(EnvMixerTest, TheReleaseOfAStolenVoiceMovesItToTheLameList) {
    const uint32_t pv = pvoice(0);
    // A value other than 0 is put in first, so that the 0 read afterwards proves the release
    // cleared it.
    kalvo::write_u32(rdram, pv + 0xD8, 512);
    post(0, 0, pv);
    pull(160);
    EXPECT_EQ(kalvo::read_s32(rdram, pv + 0xD8), 0);
    EXPECT_EQ(list_members(globals + 0x14), std::vector<uint32_t>{pv});
    EXPECT_TRUE(source->counts.empty()) << "a stopped mixer makes no samples";
}

// ---- the ramp arithmetic -----------------------------------------------------------------

// The rate the game's ramp routine approximates with the constants of the kit:
// log2 of the ratio from its exponent and a 3-bit mantissa table, then
// (1 + ln2 * y / 2^20)^(8 * trunc(2^20 / count)), evaluated with frexp and pow.
double rate_model(double current, double target, int32_t count) {
    // The inverse is taken in single precision before the truncation. A count of 160 gives 6553
    // steps, not 6553.6, and the model has to lose the same fraction to agree within one unit.
    const float inverse = 1.0f / static_cast<float>(count);
    if (target < 1.0) target = 1.0;
    if (current <= 0.0) current = 1.0;
    const double steps = std::trunc(1048576.0 * inverse);
    int exponent;
    // frexp returns a mantissa in [0.5, 1), so it is doubled here and the exponent lowered by one
    // below.
    const double m = 2.0 * std::frexp(target / current, &exponent);  // [1, 2)
    // The mantissa is floored to eighths. For 300 to 700 the ratio 2.333 is 2 * 1.1667, taken as 2
    // * 1.125, so y is about 1.170 where the true log2 is 1.222.
    const double y = (exponent - 1) + std::log2(1.0 + std::floor(8.0 * (m - 1.0)) / 8.0);
    // The rate is the factor for eight samples. For 1000 to 2000 over 16, y is 1 and steps 65536,
    // so the power is close to e^(ln2 / 2), the square root of 2.
    return std::pow(1.0 + 0.69314718055994530942 * y / 1048576.0, 8.0 * steps);
}

TEST_F(EnvMixerTest, TheRampRateMatchesADoublePrecisionEvaluation) {
    struct Row {
        double current, target;
        int32_t count;
        double ideal;  // (target / current)^(8 / count) where the table is exact
    };
    // An ideal of 0 means the row is checked against the model alone.
    const Row rows[] = {
        {1000, 2000, 16, std::sqrt(2.0)}, {2000, 1000, 16, std::sqrt(0.5)}, {1000, 1000, 64, 1.0},
        {1, 18432, 64, 0},                {18432, 1, 448, 0},               {300, 700, 160, 0},
        {0, 512, 32, 0},  // no current volume counts as 1
        {100, 0.25, 32, 0},  // a target below 1 counts as 1
    };
    const uint32_t fraction = place(4);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.current << " -> " << r.target << " over " << r.count);
        GameCaller caller(rdram);
        caller.context().f12.d = r.current;
        caller.context().f14.d = r.target;
        const int16_t whole = static_cast<int16_t>(caller.call(game::_getRate, {0, 0, static_cast<uint32_t>(r.count), fraction}).v0);
        // Whole and fraction join as a 16.16 number: the square root of 2 comes back as 1 and
        // 0x6A09, or 92681.
        const int64_t got = int64_t{whole} * 65536 + kalvo::read_u16(rdram, fraction);
        const double model = rate_model(r.current, r.target, r.count);
        EXPECT_NEAR(static_cast<double>(got), std::floor(model * 65536.0), 1.0);
        if (r.ideal != 0) {
            EXPECT_NEAR(static_cast<double>(got), r.ideal * 65536.0, 2.0);
        }
    }
    struct Flat {
        double current, target;
        uint32_t whole, fraction;
    };
    // With no samples there is no inverse to take, so the routine answers with an extreme: the
    // largest rate for a rising or level target, 0 for a falling one.
    for (const Flat f : {Flat{50, 100, 0x7FFF, 0xFFFF}, Flat{100, 100, 0x7FFF, 0xFFFF}, Flat{100, 50, 0, 0}}) {
        SCOPED_TRACE(f.target);
        GameCaller caller(rdram);
        caller.context().f12.d = f.current;
        caller.context().f14.d = f.target;
        EXPECT_EQ(caller.call(game::_getRate, {0, 0, 0, fraction}).v0, f.whole) << "a ramp of no samples";
        EXPECT_EQ(kalvo::read_u16(rdram, fraction), f.fraction);
    }
}

TEST_F(EnvMixerTest, TheVolumeAfterARampMatchesADoublePrecisionEvaluation) {
    struct Row {
        float volume;
        int32_t samples;
        int16_t ratem;
        uint16_t ratel;
    };
    // The volume steps once per eight samples, so 7 samples leave 500 as it is, and 8 at rate
    // 0x8000 halve 30000. The negative volume checks that the sign survives.
    const Row rows[] = {{1000, 64, 1, 0x6A09}, {18432, 160, 0, 0xF000}, {500, 7, 2, 0},
                        {1, 448, 1, 0x0800},  {30000, 8, 0, 0x8000},   {-200, 400, 1, 0x0100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.samples);
        GameCaller caller(rdram);
        caller.context().f12.fl = r.volume;
        const float got = caller.call(game::_getVol, {0, static_cast<uint32_t>(r.samples),
                                                      static_cast<uint32_t>(static_cast<int32_t>(r.ratem)), r.ratel}).f0;
        // The integer division is meant: an unfinished group of eight does not count.
        const double model = r.volume * std::pow(r.ratem + r.ratel / 65536.0, r.samples / 8);
        EXPECT_NEAR(got, model, std::fabs(model) * 1e-5 + 1e-6);
    }
}

}  // namespace
}  // namespace fh_test
