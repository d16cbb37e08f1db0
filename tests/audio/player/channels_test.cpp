// The channel slots: the volume curve, pitch ratios, the choice of a channel by
// priority with stealing and the staging slot, the random detune, and the
// per-frame update (hearing range, ramps, stereo, delays and stops).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/player/player_kit.h"
#include "support/maths_data.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace sp = game::snd::sp;
namespace ch = game::snd::ch;

class SoundChannels : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        SoundData d;
        d.defs = {DefSpec{.id = 1}};
        d.vol_envs = {EnvSpec{.base = 0, .start = 1.0f, .target = 0.0f, .length = 2},
                      EnvSpec{.base = 0, .start = 1.0f, .target = 0.25f, .length = 2}};
        set_up(d);
        write_game_maths_data(rdram);
        at(player_address + sp::view).u32(view);
        at(player_address + sp::start_header).u32(call(game::snd_def_entry, {player_address, 0}).v0);
        at(sn::cg::range_sq).f32(1e6f);
        clear_ops();
    }
    // A layer record in console memory.
    uint32_t layer(const LayerSpec& l) {
        const uint32_t a = place(0x18);
        at(a).s16(l.sound).s16(l.delay).u8(static_cast<uint8_t>(l.priority)).u8(static_cast<uint8_t>(l.chance)).u16(l.flags)
            .s16(l.vol_env).s16(l.pitch_env).s16(l.pan_env).u8(static_cast<uint8_t>(l.fx)).u8(static_cast<uint8_t>(l.volume))
            .s16(l.pitch).s16(l.random_lo).s16(l.random_hi);
        return a;
    }
    // Claims a channel for the layer and starts it as snd_start_layer does.
    uint32_t claim(const LayerSpec& l, uint32_t handle = 1) {
        const uint32_t def = layer(l);
        const uint32_t s = call(game::snd_channel_claim, {array(), def, 0, handle}).v0;
        if (s == 0) return 0;
        const uint32_t pos = place(12);
        call(game::snd_channel_set_position, {s, pos, 0});
        call(game::snd_channel_init_params, {s, def, 0});
        call(game::snd_lock, {player_address});
        call(game::snd_play_request, {player_address, kalvo::read_u32(rdram, s + ch::request), 0, pos});
        call(game::snd_unlock, {player_address});
        return s;
    }
    int32_t pick_for(int16_t priority) {
        return static_cast<int32_t>(call(game::snd_channel_pick, {array(), 0, 0, static_cast<uint32_t>(priority)}).v0);
    }
    void set_priorities(std::initializer_list<int16_t> list) {
        int k = 0;
        for (int16_t p : list) {
            at(slot(k) + ch::sound).u32(static_cast<uint32_t>(k));
            at(slot(k) + ch::priority).s16(p);
            at(player_address + sp::sound_ids + 2 * static_cast<uint32_t>(k)).s16(static_cast<int16_t>(k));
            allocated[k] = 1;
            states[k] = 1;
            ++k;
        }
    }
    bool stop_requested(int k) const { return slot_word(k, ch::stop) != 0; }
};

TEST_F(SoundChannels, VolumeCurveIsTheFifthPowerTable) {
    for (int a = 0; a <= 90; ++a) {
        const double x = static_cast<double>(a) * static_cast<double>(1.0f / 90.0f);
        const int want = static_cast<int>(std::trunc(30000.0 * std::pow(x, 5)));
        EXPECT_EQ(kalvo::read_s16(rdram, sn::cg::curve + 2 * static_cast<uint32_t>(90 - a)), want) << a;
    }
}

TEST_F(SoundChannels, PitchRatioInterpolatesTheTable) {
    // snd_pitch_ratio reads position s + 48.25: a quarter of the way to the next entry.
    for (float s : {-12.0f, 0.0f, 5.0f, 11.0f}) {
        GameCaller caller(rdram);
        caller.context().f12.fl = s;
        const float got = caller.call(game::snd_pitch_ratio, {}).f0;
        const int i = static_cast<int>(s) + 48;
        const float t0 = static_cast<float>(std::pow(2.0, (i - 48) / 12.0));
        const float t1 = static_cast<float>(std::pow(2.0, (i - 47) / 12.0));
        EXPECT_FLOAT_EQ(got, t0 + (t1 - t0) * 0.25f) << s;
    }
}

TEST_F(SoundChannels, PriorityChoiceStealsOnlyStrictlyLowerTheLaterOfEquals) {
    // A free slot comes first.
    EXPECT_EQ(pick_for(5), 0);
    set_priorities({50, 20, 100, 20, 60, 70, 80, 90, 50, 50, 50, 50, 50, 50, 50, 50});
    // 16 busy: p = 20 finds nothing strictly lower.
    EXPECT_EQ(pick_for(20), -1);
    EXPECT_FALSE(stop_requested(1));
    // p = 30 steals the later of the two 20s: slot 3 is stopped and the start is staged.
    EXPECT_EQ(pick_for(30), 16);
    EXPECT_TRUE(stop_requested(3));
    EXPECT_FALSE(stop_requested(1));
    // The staging slot is taken: the next steal gives -1, but its victim still stops.
    at(slot(16) + ch::request).u32(7);
    at(slot(3) + ch::stop).u32(0);
    EXPECT_EQ(pick_for(30), -1);
    EXPECT_TRUE(stop_requested(3));
    // Priority 100 is never stolen, not even by 127.
    for (int k = 0; k < 16; ++k) at(slot(k) + ch::priority).s16(100);
    EXPECT_EQ(pick_for(127), -1);
}

TEST_F(SoundChannels, StealOfAChannelWithoutSoundDefersToTheQueue) {
    set_priorities({50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    at(player_address + sp::sound_ids + 2 * 15).s16(-1);
    // Queue empty: the channel itself.
    EXPECT_EQ(pick_for(60), 15);
    // A waiting start of priority 70 comes first.
    const uint32_t node = queue() + game::snd::rq::nodes;
    call(game::snd_node_unlink, {node});
    call(game::snd_node_insert_after, {queue() + game::snd::rq::waiting, node});
    at(node + game::snd::rq::slot + ch::priority).s16(70);
    EXPECT_EQ(pick_for(60), -1);
    EXPECT_EQ(pick_for(70), 15);
}

TEST_F(SoundChannels, ClaimWithAllBusyStagesInSlot16) {
    set_priorities({50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    at(player_address + sp::requests).u32(40);
    at(player_address + sp::updates).u32(3);  // the busy slots were claimed earlier
    const uint32_t s = call(game::snd_channel_claim, {array(), layer({.priority = 60}), 0, 9}).v0;
    EXPECT_EQ(s, slot(16));
    EXPECT_EQ(slot_word(16, ch::sound), 99u);
    EXPECT_EQ(slot_word(16, ch::request), 40u);
    EXPECT_EQ(slot_word(16, ch::handle), 9u);
    EXPECT_TRUE(stop_requested(15));
    EXPECT_EQ(ops_of("stop"), (std::vector<SndpOp>{{"stop", 15, 0}}));
    EXPECT_EQ(static_cast<int32_t>(slot_word(15, ch::handle)), -1);
    EXPECT_TRUE(ops_of("alloc").empty()) << "the staging slot takes no library sound";
}

TEST_F(SoundChannels, SlotClaimedAndStolenInOneUpdateKeepsItsHandle) {
    set_priorities({50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
    for (int k = 0; k < 16; ++k) at(slot(k) + ch::handle).u32(100 + static_cast<uint32_t>(k));
    at(slot(15) + ch::claimed_at).u32(0);  // claimed in this update (the counter is 0)
    EXPECT_EQ(pick_for(60), 16);
    EXPECT_TRUE(stop_requested(15));
    EXPECT_EQ(slot_word(15, ch::handle), 115u);
    EXPECT_TRUE(ops_of("stop").empty()) << "its own update stops it";
}

TEST_F(SoundChannels, DetuneStaysWithinItsBoundsAndTakesTheFirstDrawsSign) {
    struct Row {
        int16_t lo, hi;
        float r1, r2;
        int32_t want;
    } rows[] = {
        {0, 3, 2.0f, 0.0f, 0},
        {0, 3, 2.0f, 3.0f, 3},
        {0, 3, 1.0f, 2.7f, 2},
        {-2, 2, -1.0f, 1.5f, -3},  // negative first draw: lo - r2
        {-2, 2, 1.0f, 1.5f, -0},   // positive: lo + r2, truncated toward 0
        {-2, 2, 0.5f, -2.0f, -4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.lo << ".." << r.hi << " draws " << r.r1 << ", " << r.r2);
        rand_range_values = {r.r1, r.r2};
        EXPECT_EQ(static_cast<int16_t>(call(game::snd_random_detune, {static_cast<uint32_t>(r.lo), static_cast<uint32_t>(r.hi)}).v0),
                  r.want);
    }
    // At the claim: the detune is added to the base pitch before the table lookup.
    rand_range_values = {1.0f, 3.0f};
    const uint32_t s = claim({.pitch = 2, .random_lo = 0, .random_hi = 3});
    ASSERT_NE(s, 0u);
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, s + ch::pitch), std::pow(2.0f, 5.0f / 12.0f));
}

TEST_F(SoundChannels, BeyondTheHearingRangeStopsAtTheNextUpdate) {
    place_view(view, 0, 0, 0, 100.0f);
    const uint32_t s = claim({.flags = 0x0400});
    ASSERT_NE(s, 0u);
    EXPECT_EQ(ops_of("play").size(), 1u);
    // Moved out of range: the update's positional gain becomes 0 ...
    at(s + ch::position).f32(200).f32(0).f32(0);
    update();
    EXPECT_FLOAT_EQ(kalvo::read_f32(rdram, s + ch::gain), 0.0f);
    // ... and the next update stops it.
    clear_ops();
    update();
    EXPECT_EQ(ops_of("stop").size(), 1u);
    EXPECT_NE(slot_word(0, ch::stop), 0u);
    update();
    EXPECT_EQ(static_cast<int32_t>(slot_word(0, ch::sound)), -1) << "released once stopped";
}

TEST_F(SoundChannels, FallingRampToZeroStopsOneToNonZeroStopsSending) {
    const uint32_t falling = claim({.flags = 0x0004, .vol_env = 0});
    ASSERT_EQ(falling, slot(0));
    const uint32_t levelling = claim({.flags = 0x0004, .vol_env = 1});
    ASSERT_EQ(levelling, slot(1));
    clear_ops();
    update();  // both step 0.5 down
    update();  // both reach their targets: 0 stops the first
    std::vector<uint32_t> vols0, vols1;
    for (const SndpOp& o : ops_of("vol")) (o.sound == 0 ? vols0 : vols1).push_back(o.value);
    EXPECT_EQ(vols0.size(), 2u) << "the last step is still sent";
    EXPECT_EQ(vols1.size(), 2u);
    EXPECT_EQ(ops_of("stop"), (std::vector<SndpOp>{{"stop", 0, 0}}));
    clear_ops();
    update();
    for (const SndpOp& o : ops_of("vol")) EXPECT_NE(o.sound, 1) << "a reached non-zero target sends nothing";
}

TEST_F(SoundChannels, StereoOffHoldsEveryChannelAtTheCentre) {
    at(sn::opts::stereo).u8(0);
    claim({.flags = 0x0400});
    for (int i = 0; i < 3; ++i) {
        clear_ops();
        update();
        EXPECT_EQ(ops_of("pan"), (std::vector<SndpOp>{{"pan", 0, 64}})) << i;
    }
}

TEST_F(SoundChannels, DelayedStartPlaysAtTheFourthUpdateOnce) {
    const uint32_t s = claim({.delay = 3});
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(ops_of("play").empty());
    for (int i = 1; i <= 3; ++i) {
        update();
        EXPECT_TRUE(ops_of("play").empty()) << i;
    }
    update();
    EXPECT_EQ(ops_of("play").size(), 1u) << "the fourth update plays it";
    EXPECT_NE(slot_word(0, ch::flags) & 0x08, 0u);
    // The one-shot ends: the channel is released instead of being played again.
    states[0] = 0;
    update();
    update();
    EXPECT_EQ(ops_of("play").size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(slot_word(0, ch::sound)), -1);
}

TEST_F(SoundChannels, StopDuringTheDelayStillPlaysThenStops) {
    const uint32_t s = claim({.delay = 2});
    ASSERT_NE(s, 0u);
    update();
    call(game::snd_channel_stop, {array(), 0});
    update();
    update();
    EXPECT_EQ(ops_of("play").size(), 1u);
    EXPECT_TRUE(ops_of("stop").empty());
    update();
    EXPECT_EQ(ops_of("stop").size(), 1u);
}

}  // namespace
}  // namespace fh_test
