// The music record's state machine over the real compressed sequence player.
#include <gtest/gtest.h>

#include "audio/player/player_kit.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace mu = game::snd::mu;

// A piece that cannot end during a test: at 500000 us per 96 ticks a tick is about 5208 us, so
// 100000 ticks last roughly 520 seconds.
std::vector<uint8_t> long_piece() {
    CseqTrack t;
    t.delta(0).tempo(500000).delta(100000).end();
    return cseq_data({{0, t}}, 96);
}

// Fixture with two long pieces, 3 and 4, that differ in volume and fade time, and a short piece 6
// that runs out. Tests write requests into the music record and advance it one update at a time
// with step().
class SoundMusic : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        CseqTrack short_track;
        short_track.delta(0).tempo(500000).delta(4).end();  // 4 ticks of 5208 us
        set_up({.defs = {DefSpec{.id = 1}},
                .pieces = {PieceSpec{.id = 3, .header = 50, .fade = 0.2f, .data = long_piece()},
                           PieceSpec{.id = 4, .header = 40, .fade = 2.0f, .data = long_piece()},
                           PieceSpec{.id = 6, .header = 50, .data = cseq_data({{0, short_track}}, 96)}}});
        // The music record holds this address only after the player's initialisation, so it has to
        // be read after set_up.
        player = kalvo::read_u32(rdram, music() + mu::seqp);
    }
    int32_t field(uint32_t offset) const { return kalvo::read_s32(rdram, music() + offset); }
    float ffield(uint32_t offset) const { return kalvo::read_f32(rdram, music() + offset); }
    int32_t playing() const { return kalvo::read_s32(rdram, mu::playing_id); }
    // Writes the request field directly, so the split of ids at 255 done by snd_music_play does
    // not apply here.
    void request(int32_t id) { at(music() + mu::requested).s32(id); }
    // One sound-player update's music part, then the sequence player's events of one frame.
    void step() {
        call(game::snd_music_fade_update, {music()});
        call(game::snd_music_update, {music()});
        // One microsecond lets events that are already due run while hardly moving the piece
        // forward.
        run_until(clock() + 1);
    }
    // Steps until the piece plays; the number of steps.
    int play(int32_t id) {
        // Returns 0 if the piece is already playing, and 100 if it never started.
        request(id);
        int n = 0;
        while (playing() != id && n < 100) step(), ++n;
        return n;
    }
};

TEST_F(SoundMusic, RequestedPieceStartsAndTheSameIdChangesNothing) {
    EXPECT_EQ(play(3), 2) << "16 -> 64, then the lookup starts it at once";
    EXPECT_EQ(state(), 1) << "the sequence player plays";
    EXPECT_EQ(field(mu::base_volume), 50);
    EXPECT_FLOAT_EQ(ffield(mu::sent), 50.0f);
    EXPECT_EQ(field(mu::started), 1);
    // The queue length is the evidence here: a restart or a repeated volume message would make it
    // grow.
    const auto before = queued().size();
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(field(mu::state), mu::idle);
    EXPECT_EQ(playing(), 3);
    EXPECT_EQ(queued().size(), before) << "no new events for the same id";
}

// The fade length comes from the piece being left, not the new one. At 10 steps per unit, 0.2 is
// raised to 0.5 and takes 5 steps, while 2.0 takes 20.
TEST_F(SoundMusic, NewIdFadesOverAtLeastTheMinimumAndStartsAfterTheFade) {
    struct Row {
        int32_t from;
        float fade;  // as the piece gives it
        int fade_steps;
    } rows[] = {{3, 0.2f, 5}, {4, 2.0f, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from);
        // In the second round piece 4 is already playing from the end of the first, so this takes
        // no steps.
        play(r.from);
        // Has to be read before the request, because the fade starts from it: piece 3 at 50 gives
        // a fade volume of 5000.
        const float sent = ffield(mu::sent);
        request(r.from == 3 ? 4 : 3);
        step();  // the fade begins: from 100 x the sent volume
        EXPECT_EQ(field(mu::state), mu::fading);
        const float t = r.fade < 0.5f ? 0.5f : r.fade;
        EXPECT_FLOAT_EQ(ffield(mu::fade_time), t);
        EXPECT_EQ(field(mu::fade_volume), static_cast<int32_t>(100.0f * sent));
        // The step that began the fade is not counted in n.
        int n = 0;
        while (field(mu::state) == mu::fading && n < 100) step(), ++n;
        EXPECT_EQ(n, r.fade_steps);
        EXPECT_EQ(playing(), -1);
        EXPECT_EQ(field(mu::state), mu::lookup);
        step();
        EXPECT_EQ(playing(), r.from == 3 ? 4 : 3) << "started on the update after the fade";
    }
}

TEST_F(SoundMusic, MissingIdIsLookedUpEveryEleventhUpdate) {
    {
        request(9);
        std::vector<int> lookups;
        for (int i = 0; i < 30; ++i) {
            // The state before the step tells which updates did a lookup, since the step itself
            // moves it on to missing.
            const int32_t before = field(mu::state);
            step();
            if (before == mu::lookup) {
                lookups.push_back(i);
                EXPECT_EQ(field(mu::state), mu::missing);
                EXPECT_EQ(field(mu::data), 0);
            }
        }
        ASSERT_GE(lookups.size(), 2u);
        // With the first update spent going from 16 to 64, the lookups fall on steps 1, 12 and 23.
        for (size_t k = 1; k < lookups.size(); ++k) EXPECT_EQ(lookups[k] - lookups[k - 1], 11);
        request(-1);
        // Twelve steps are one more than the gap between lookups, so the wait is over wherever in
        // it the request changed.
        for (int i = 0; i < 12; ++i) step();
        EXPECT_EQ(field(mu::state), mu::idle);
    }
}

// The fixture has no piece 0, so the lookup that follows the fade ends in the missing state.
TEST_F(SoundMusic, BeginFadeLeavesRequestZero) {
    play(3);
    call(game::snd_music_begin_fade, {music()});
    EXPECT_EQ(field(mu::requested), 0);
    EXPECT_EQ(field(mu::state), mu::fading);
    EXPECT_EQ(field(mu::flags), 2);
    int n = 0;
    while (field(mu::state) == mu::fading && n < 100) step(), ++n;
    EXPECT_EQ(field(mu::state), mu::lookup) << "the request 0 is looked up next";
    step();
    EXPECT_EQ(field(mu::state), mu::missing);
}

TEST_F(SoundMusic, DuckFallsOneStepPerUpdateAndDuckOffSendsTheFullVolume) {
    play(3);
    call(game::snd_music_duck_on, {music()});
    // The second 0.0 shows that the level stops at the target instead of going below it. At 0.75
    // the sent volume is 37.5.
    const float levels[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (float level : levels) {
        step();
        EXPECT_FLOAT_EQ(ffield(mu::duck_level), level);
        EXPECT_FLOAT_EQ(ffield(mu::sent), 50.0f * level);
    }
    call(game::snd_music_duck_off, {music()});
    // The level is still 0 here while the full 50 goes out, so the level counts only while ducking
    // is on.
    step();
    EXPECT_FLOAT_EQ(ffield(mu::sent), 50.0f) << "at once";
    EXPECT_FLOAT_EQ(ffield(mu::duck_level), 0.0f) << "the level stays where it was";
    EXPECT_FLOAT_EQ(ffield(mu::duck_target), 1.0f);
}

TEST_F(SoundMusic, PieceThatEndsByItselfResetsTheRequest) {
    play(6);
    EXPECT_EQ(state(), 1);
    // The piece lasts 4 ticks, about 20832 us, so running on for 52080 us takes it well past its
    // end.
    run_until(clock() + 10 * 5208);
    EXPECT_EQ(state(), 0) << "the sequence has ended";
    step();
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(field(mu::requested), 0);
    // Works because the request went back to 0; if 6 had stayed there, asking for it again would
    // change nothing.
    EXPECT_EQ(play(6), 2) << "the same id can be asked for again";
}

TEST_F(SoundMusic, HaltStopsThePlayerAndReturnsToIdle) {
    play(3);
    call(game::snd_music_halt, {music()});
    EXPECT_EQ(field(mu::requested), -1);
    // Thirty steps outlast the longest fade in the fixture, which is 20.
    for (int i = 0; i < 30; ++i) step();
    EXPECT_EQ(field(mu::state), mu::idle);
    EXPECT_EQ(state(), 0);
}

}  // namespace
}  // namespace fh_test
