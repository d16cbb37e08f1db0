// Playback of a decoded animation given as keyframe tables: the advance with
// its wrap, events and root motion against hand-computed values (in double), the
// hold, the frame pairs, the yaw track, and the node samplers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "actors/actors.h"
#include "anim_cache_fixture.h"
#include "math/data.h"

namespace anim_test {
namespace {

namespace st = game::anim::state;
namespace pack = fh_test::anim_pack;
using C = AnimConstants;

// F = 10. Node 0: translation (k^2, 2k, -k) and a turn of 0.1 k about z at
// frame k; yaw track 100 k. Node 1: constant translation (1, 2, 3) and rotation
// (0, 0, 0.5, -0.25) in 1/16384 steps; node 2 names translation channel 5, which
// the block does not have. Events at frames 4, 5, 8 and 9, with ids alike.
fh_test::AnimationRom keyframes(uint16_t loop) {
    fh_test::AnimationRom a;
    a.frames = 10;
    a.loop = loop;
    a.mode = 2;
    a.translation_channels = 1;
    a.rotation_channels = 1;
    a.nodes.resize(3);
    a.nodes[0].translation_channel = 0;
    a.nodes[0].rotation_channel = 0;
    a.nodes[1].translation = {1.0f, 2.0f, 3.0f};
    a.nodes[1].rotation = {0, 0, 8192, -4096};
    a.nodes[2].translation_channel = 5;
    a.nodes[2].translation = {7.0f, 8.0f, 9.0f};
    std::vector<float> x, y, z, qx(10, 0.0f), qz, qw;
    for (int k = 0; k < 10; ++k) {
        x.push_back(float(k * k));
        y.push_back(2.0f * k);
        z.push_back(-float(k));
        qz.push_back(std::sin(0.05f * k));
        qw.push_back(std::cos(0.05f * k));
        a.yaw.push_back(static_cast<int16_t>(100 * k));
    }
    pack::raw(a.translations, x);
    pack::raw(a.translations, y);
    pack::raw(a.translations, z);
    pack::raw(a.rotations, qx);
    pack::raw(a.rotations, qx);
    pack::raw(a.rotations, qz);
    pack::raw(a.rotations, qw);
    for (uint16_t f : {4, 5, 8, 9}) a.events.push_back({f, f, -1, {}, 0, 0});
    return a;
}

class PlaybackTest : public AnimCacheTest {
protected:
    static constexpr uint32_t actor = scratch + 0x1000;
    static constexpr uint32_t delta = scratch + 0x800, turn = scratch + 0x810;
    static constexpr uint32_t sampler = scratch + 0x900, out = scratch + 0xA00;

    // Plays the animation, held for the frame, at time t.
    void play(const fh_test::AnimationRom& a, float t) {
        install({a});
        call(game::anim_state_init, {state});
        set();
        cache->deliver(bank.animation_rom(0));
        ASSERT_EQ(set(), 1u);
        at(state + st::time).f32(t);
        fakes->fake("actor_broadcast_event").args({"", "", "event"});
    }
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> ids;
        for (const fh_test::FakeCall& c : fakes->calls_of("actor_broadcast_event")) ids.push_back(c.a[2]);
        return ids;
    }
    void advance() { call(game::anim_advance, {state, delta, turn, actor}); }
    std::array<float, 4> floats(uint32_t a, int n) const {
        std::array<float, 4> v{};
        for (int i = 0; i < n; ++i) v[i] = f32(a + 4 * i);
        return v;
    }
};

double yaw(double k, double scale) { return 100.0 * k * scale; }

TEST_F(PlaybackTest, AStepPastTheEndWrapsToTheLoopFrame) {
    play(keyframes(4), 8.0f);
    at(game::math_data::frame_time_factor).f32(1.5f);
    advance();
    EXPECT_EQ(f32(state + st::time), 4.5f);  // 4 + 9.5 - 9
    EXPECT_EQ(s16(state + st::wrapped), 1);
    EXPECT_EQ(events(), (std::vector<uint32_t>{8, 9, 4}));
    // Up to frame 9 from 8, then from the loop frame 4 to 4.5.
    auto p = [](double t) {
        double k = std::floor(t), f = t - k;
        return std::array<double, 3>{(1 - f) * k * k + f * (k + 1) * (k + 1), 2 * t, -t};
    };
    for (int i = 0; i < 3; ++i) {
        double want = (p(9)[i] - p(8)[i]) + (p(4.5)[i] - p(4)[i]);
        EXPECT_NEAR(f32(delta + 4 * i), want, 1e-5) << i;
    }
    double turned = (yaw(9, C::advance_yaw_scale) - yaw(8, C::advance_yaw_scale)) +
                    (yaw(4.5, C::final_yaw_scale) - yaw(4, C::loop_yaw_scale));
    EXPECT_NEAR(f32(turn), turned, 1e-6);
    release();
}

TEST_F(PlaybackTest, AStepInsideMovesByTheDifference) {
    play(keyframes(0xFFFF), 2.0f);
    at(game::math_data::frame_time_factor).f32(2.5f);
    advance();
    EXPECT_EQ(f32(state + st::time), 4.5f);
    EXPECT_EQ(s16(state + st::wrapped), 0);
    EXPECT_EQ(events(), (std::vector<uint32_t>{4}));
    EXPECT_NEAR(f32(delta), 20.5 - 4.0, 1e-5);
    EXPECT_NEAR(f32(delta + 4), 5.0, 1e-5);
    EXPECT_NEAR(f32(turn), yaw(4.5, C::final_yaw_scale) - yaw(2, C::advance_yaw_scale), 1e-6);

    // Far past the end: one wrap, then the loop frame (0 without one).
    at(state + st::time).f32(8.0f);
    at(game::math_data::frame_time_factor).f32(30.0f);
    advance();
    EXPECT_EQ(f32(state + st::time), 0.0f);
    release();
}

TEST_F(PlaybackTest, HoldingTheLastFrameStandsStill) {
    play(keyframes(4), 3.0f);
    // The start and final yaw readings with one scale, as the game's data has them.
    at(game::anim::final_yaw_scale).f32(C::advance_yaw_scale);
    call(game::anim_hold_last_frame, {state});
    at(game::math_data::frame_time_factor).f32(1.0f);
    at(delta).f32(5.0f);
    at(turn).f32(5.0f);
    advance();
    EXPECT_EQ(f32(state + st::time), 9.0f);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(floats(delta, 3), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f32(turn), 0.0f);
    EXPECT_EQ(s16(state + st::wrapped), 0);
    release();
}

// The frame pairs of the sampler record: translations wrap to the loop frame
// (0 without one); rotations use the loop frame in place of the last frame.
TEST_F(PlaybackTest, FramePairs) {
    struct Row {
        uint16_t loop;
        float t;
        int32_t ri, rj, ti, tj;
        float fraction;
    };
    const Row rows[] = {
        {0xFFFF, 9.5f, 9, 0, 9, 0, 0.5f},
        {4, 9.5f, 4, 5, 9, 4, 0.5f},
        {4, 8.25f, 8, 4, 8, 9, 0.25f},
        {4, 2.0f, 2, 3, 2, 3, 0.0f},
        // Kept inside the channel: a negative or NaN time is frame 0, a loop
        // frame past the end is 0.
        {4, -3.5f, 0, 1, 0, 1, 0.0f},
        {4, std::numeric_limits<float>::quiet_NaN(), 0, 1, 0, 1, 0.0f},
        {20, 9.5f, 0, 1, 9, 0, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.loop << " " << r.t);
        fresh_cache();
        play(keyframes(r.loop), r.t);
        for (uint32_t i = 0; i < 9; ++i) at(sampler + 4 * i).u32(0xBAD);
        call(game::anim_sampler_setup, {state, sampler});
        EXPECT_EQ(static_cast<int32_t>(word(sampler + 0x10)), r.ri);
        EXPECT_EQ(static_cast<int32_t>(word(sampler + 0x14)), r.rj);
        EXPECT_EQ(static_cast<int32_t>(word(sampler + 0x18)), r.ti);
        EXPECT_EQ(static_cast<int32_t>(word(sampler + 0x1C)), r.tj);
        EXPECT_EQ(f32(sampler + 0x20), r.fraction);
        release();
    }
    // Nothing held: the record is left as it was.
    at(sampler).u32(0xBAD);
    call(game::anim_sampler_setup, {state, sampler});
    EXPECT_EQ(word(sampler), 0xBADu);
}

TEST_F(PlaybackTest, TheYawTrackClampsAtTheLastFrame) {
    play(keyframes(4), 0.0f);
    EXPECT_EQ(call(game::anim_yaw_at, {state, fbits(9.5f)}).f0, 900.0f * C::yaw_scale);
    EXPECT_NEAR(call(game::anim_yaw_at, {state, fbits(2.5f)}).f0, yaw(2.5, C::yaw_scale), 1e-6);
    EXPECT_EQ(call(game::anim_yaw_at, {state, fbits(-1.0f)}).f0, 0.0f);
    EXPECT_EQ(call(game::anim_yaw_at, {state, fbits(1e20f)}).f0, 900.0f * C::yaw_scale);
    release();
}

TEST_F(PlaybackTest, NodeSamplers) {
    play(keyframes(4), 2.5f);
    call(game::anim_sample_channel, {state, 0, fbits(2.5f), out});
    EXPECT_EQ(floats(out, 3), (std::array<float, 4>{6.5f, 5.0f, -2.5f, 0}));
    for (uint32_t node : {1u, 2u}) {
        call(game::anim_sample_channel, {state, node, fbits(6.0f), out});
        EXPECT_EQ(floats(out, 3), node == 1 ? (std::array<float, 4>{1, 2, 3, 0}) : (std::array<float, 4>{7, 8, 9, 0}));
    }
    call(game::anim_sample_rotation, {state, 0, fbits(2.5f), out});
    EXPECT_NEAR(f32(out + 8), std::sin(0.125), 1e-4);
    EXPECT_NEAR(f32(out + 12), std::cos(0.125), 1e-4);
    call(game::anim_sample_rotation, {state, 1, fbits(2.5f), out});
    EXPECT_EQ(floats(out, 4), (std::array<float, 4>{0, 0, 0.5f, -0.25f}));

    call(game::anim_sampler_setup, {state, sampler});
    call(game::sampler_node_translation, {sampler, 0, out});
    EXPECT_EQ(floats(out, 3), (std::array<float, 4>{6.5f, 5.0f, -2.5f, 0}));
    call(game::sampler_node_translation, {sampler, 2, out});
    EXPECT_EQ(floats(out, 3), (std::array<float, 4>{7, 8, 9, 0}));
    call(game::sampler_node_rotation, {sampler, 0, out});
    EXPECT_NEAR(f32(out + 8), std::sin(0.125), 1e-4);
    call(game::sampler_node_rotation, {sampler, 1, out});
    EXPECT_EQ(floats(out, 4), (std::array<float, 4>{0, 0, 0.5f, -0.25f}));
    EXPECT_EQ(kalvo::read_u16(rdram, call(game::anim_get_motion_header, {state}).v0 + 2), 4u);
    release();
}

// The event count word may claim more records than the event entry holds.
TEST_F(PlaybackTest, EventsStopAtTheirEntry) {
    fh_test::AnimationRom a = keyframes(4);
    a.event_count = 1000;
    a.events = {{1, 11, -1, {}, 0, 0}, {2, 12, -1, {}, 0, 0}};
    play(a, 0.0f);
    call(game::actor_fire_anim_events, {actor, state, fbits(0.0f), fbits(1e9f)});
    EXPECT_EQ(events(), (std::vector<uint32_t>{11, 12}));
    release();
}

}  // namespace
}  // namespace anim_test
