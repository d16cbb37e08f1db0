// The sweeping gunner: the shot angles worked out at the start of a sweep, the
// shots fired as the aim passes them, the aim back to 0 at health 0, the tuning
// after a sweep by sub-phase and at the width's floor, and the start of a run.
#include <gtest/gtest.h>

#include <bit>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace {

using world_test::fbits;

// These are fixed addresses in game memory, not offsets into the actor. The five shot angles fill
// 0x800EA8C8 to 0x800EA8D8, so width comes directly after the fifth; target_point takes three
// floats, and second_side follows its z.
constexpr uint32_t phase = 0x800EAC58, sweep_flag = 0x800EAC6C, shots = 0x800EAC70, first_side = 0x800EAC74;
constexpr uint32_t sub_phase = 0x800EAC78, threshold = 0x800EAC80, aim_step = 0x800EA8C0, shot_angles = 0x800EA8C8;
constexpr uint32_t width = 0x800EA8DC, target_point = 0x800EA8E0, second_side = 0x800EA8EC;

// Tests steer the gunner through two members that the fakes read at the moment of the call: toward
// is the yaw difference to the target, nearest the character found. The aim itself is the float at
// b + 0x20, which tests both preset and check.
class GunnerTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        set_form(12);
        // The kind's animation table: one resource entry whose block's first entry
        // names the gun's nodes (bytes +24 and +25).
        const uint32_t block = level.offset_block({32});
        table = level.alloc(16);
        level.set_u32(table, block);
        level.set_f32(0x800AA174, 0.5f);       // target height share
        level.set_f32(0x800AA178, 1.0f / 3);   // shot spacing K
        level.set_f32(0x800AA17C, 0.01f);      // arrival below
        level.set_f32(0x800AA180, 0.01f);      // arrival above
        if (!first_set_up()) return;
        // Reached only while first_set_up() is true, so a repeated set-up rewrites the memory
        // above but does not register the fakes again. The result is read from table at each call,
        // so it follows a newly allocated table.
        fakes.fake("res_get").args({"", "id", "size", "flags"}).stack(0x18, "tag").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, table);
        });
        fakes.fake("res_release").args({"", "entry"});
        fakes.fake("actor_yaw_delta_to_point").args({"", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = toward;
        });
        fakes.fake("actor_height").returns_f0(4.0f);
        fakes.fake("player_find_nearest").args({"pool", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, nearest);
        });
        // The aim is read inside the call because it moves on afterwards. This is what shows that
        // the aim was already set to the shot's angle when the shot went off.
        fakes.fake("actor_emit_effect_forward").args({"", "effect", "x", "y"}).then([this](uint8_t* r, kalvo_context*) {
            fired_at.push_back(frame);
            fired_aim.push_back(kalvo::read_f32(r, b + 0x20));
        });
        fakes.fake("actor_drive_movement");
        fakes.fake("actor_relation_compute");
        fakes.fake("beh_steer_to_target");
        fakes.fake("path_waypoint_advance");
    }
    // The floats travel as raw bits because the arguments are passed as words. The last argument
    // is the address of the sweep flag, not its value, or 0 for an aim without a sweep. The result
    // is 1 on the frame the aim arrives, otherwise 0.
    uint32_t aim(float w, float step, uint32_t flag) {
        return call(game::beh_gunner_aim, {a, fbits(w), fbits(step), flag}).v0;
    }

    uint32_t table = 0, nearest = 0;
    float toward = 0.0f;
    int frame = 0;
    std::vector<int> fired_at;
    std::vector<float> fired_aim;
};

TEST_F(GunnerTest, ASweepWorksOutItsShotAnglesOnce) {
    level.set_u32(phase, 1);
    level.set_u32(sweep_flag, 1);
    level.set_f32(first_side, 0.6f);
    level.set_f32(b + 0x20, 0.6f);
    toward = 0.85f;  // target to the left: the second side is W - A = -0.6
    aim(0.25f, 0.25f, sweep_flag);
    EXPECT_NEAR(f32(second_side), -0.6, 1e-6);
    EXPECT_EQ(word(sweep_flag), 0u);
    // The sweep covers 0.6 to -0.6, a span of 1.2, and the spacing of 1/3 puts the shots 0.4
    // apart: 0.6, 0.2, -0.2, -0.6. The fifth repeats the end.
    const double want[] = {0.6, 0.2, -0.2, -0.6, -0.6};
    for (uint32_t n = 0; n < 5; ++n) EXPECT_NEAR(f32(shot_angles + 4 * n), want[n], 1e-6) << n;
    EXPECT_EQ(f32(shot_angles + 16), f32(second_side)) << "the fifth is the second side";
    // Later frames leave them: the flag is down.
    toward = 0.1f;
    // With the target now at 0.1 the second side would be 0.25 - 0.1 = 0.15, and angles worked out
    // anew would put the second shot at 0.45 instead of 0.2.
    aim(0.25f, 0.25f, sweep_flag);
    EXPECT_NEAR(f32(shot_angles + 4), 0.2, 1e-6);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 2u) << "the table is released every frame";
}

TEST_F(GunnerTest, ShotsFireAsTheAimReachesEachAngle) {
    level.set_u32(phase, 1);
    level.set_u32(sweep_flag, 1);
    level.set_f32(first_side, 0.6f);
    level.set_f32(b + 0x20, 0.6f);
    toward = 0.85f;
    std::vector<uint32_t> arrived;
    // The loop counts in the member frame, which the effect fake stores with each shot. Setting
    // the aim back to the shot's angle decides the timing: from 0.6 it goes 0.35, 0.1, so a gap of
    // 0.4 takes two frames. If it went on from where it had stepped to, the shots would come
    // earlier.
    for (frame = 1; frame <= 10; ++frame) arrived.push_back(aim(0.25f, 0.25f, sweep_flag));
    // The aim moves 0.25 a frame and is set to each shot's angle as it fires:
    // 0.6 at once, 0.2 on passing it at 0.1, -0.2 at -0.3, -0.6 on arrival, and
    // the fifth, also at -0.6, the frame after.
    EXPECT_EQ(fired_at, (std::vector<int>{1, 3, 5, 7, 8}));
    ASSERT_EQ(fired_aim.size(), 5u);
    const double want[] = {0.6, 0.2, -0.2, -0.6, -0.6};
    for (uint32_t n = 0; n < 5; ++n) EXPECT_NEAR(fired_aim[n], want[n], 1e-6) << n;
    for (const auto& c : fakes.calls_of("actor_emit_effect_forward")) EXPECT_EQ(c.a[1], 2012u);
    EXPECT_EQ(word(shots), 5u);
    // arrived counts from 0, so index 5 is frame 6. Arrival is reported on frame 7 with the fourth
    // shot, before the fifth is out, so one more call after the arrival is needed to fire them
    // all.
    EXPECT_EQ(arrived[5], 0u);
    EXPECT_EQ(arrived[6], 1u) << "arrival at the second side on frame 7";
}

// The target is put at 1.0 to show that it has no pull at health 0: the yaw to it is not even
// asked for. The aim goes 0.5, 0.25, 0 by the step, while the second angle at b + 0x24 is cleared
// on the first call. Reaching 0 counts as an arrival.
TEST_F(GunnerTest, AtHealthZeroTheAimGoesBackToZero) {
    set_health(0, 100);
    level.set_f32(b + 0x20, 0.5f);
    level.set_f32(b + 0x24, 0.3f);
    toward = 1.0f;
    EXPECT_EQ(aim(0.25f, 0.25f, 0), 0u);
    EXPECT_EQ(f32(b + 0x20), 0.25f);
    EXPECT_EQ(f32(b + 0x24), 0.0f);
    EXPECT_EQ(aim(0.25f, 0.25f, 0), 1u);
    EXPECT_EQ(f32(b + 0x20), 0.0f);
    EXPECT_TRUE(fakes.calls_of("actor_yaw_delta_to_point").empty());
}

TEST_F(GunnerTest, WithoutTheGunsNodesNothingMoves) {
    // The word at block + 4 is the offset of the first entry, whose byte 25 is one of the two gun
    // nodes; 0xFF there means no node. The aim must then stay put, yet the table still has to be
    // released once.
    kalvo::write_u8(rdram, word(table) + kalvo::read_u32(rdram, word(table) + 4) + 25, 0xFF);
    level.set_f32(b + 0x20, 0.5f);
    EXPECT_EQ(aim(0.25f, 0.25f, 0), 0u);
    EXPECT_EQ(f32(b + 0x20), 0.5f);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);
}

// The amounts use different digits for width (tenths), threshold (hundredths) and step
// (thousandths), so a result shows which amounts were applied. The set-up leaves a sweep with its
// angles worked out and its five shots counted, so that the step under test deals with the
// arrival.
class GunnerTuningTest : public GunnerTest {
protected:
    void SetUp() override {
        GunnerTest::SetUp();
        const std::pair<uint32_t, float> data[] = {
            {0x800AA18C, 0.1f},  {0x800AA190, 0.01f}, {0x800AA194, 0.001f}, {0x800AA198, 0.02f},
            {0x800AA19C, 0.002f}, {0x800AA1A4, 0.3f},  {0x800AA1A0, 0.03f},  {0x800AA1B8, 0.003f},
            {0x800AA1A8, 0.04f}, {0x800AA1AC, 0.004f}, {0x800AA1B4, 0.5f},   {0x800AA1B0, 0.05f},
            {0x800AA188, 1.0f},
        };
        for (auto [at, v] : data) level.set_f32(at, v);
        level.set_u32(phase, 1);
        level.set_u32(sweep_flag, 0);
        level.set_u32(shots, 5);
    }
    // One step that arrives at once: the aim already at the second side W - A.
    void arrive(float w) {
        // The aim is placed from the same w and yaw that give the second side: for w = 1 both are
        // 0.75.
        level.set_f32(width, w);
        toward = 0.25f;
        level.set_f32(b + 0x20, w - 0.25f);
        call2(game::beh_gunner_step);
    }
};

TEST_F(GunnerTuningTest, EachSubPhaseChangesTheTuningByItsRow) {
    struct Row {
        int32_t sub;
        float width, threshold, step;
    };
    // Sub-phase 0 takes 0.1 from the width and 0.01 from the threshold and adds 0.001 to the step:
    // 1.0, 0.8, 0.2 become 0.9, 0.79, 0.201. Values outside 0 to 3, here 5 and -1, share one row,
    // which has its own width and threshold amounts but the step amount of sub-phase 2.
    for (Row r : {Row{0, 0.9f, 0.79f, 0.201f}, Row{1, 0.9f, 0.78f, 0.202f}, Row{2, 0.7f, 0.77f, 0.203f},
                  Row{3, 0.9f, 0.76f, 0.204f}, Row{5, 0.5f, 0.75f, 0.203f}, Row{-1, 0.5f, 0.75f, 0.203f}}) {
        SCOPED_TRACE(r.sub);
        states.clear();
        level.set_u32(sub_phase, static_cast<uint32_t>(r.sub));
        // The starting values are written again for each row, since the step changes them in place
        // and the rows would otherwise add up.
        level.set_f32(threshold, 0.8f);
        level.set_f32(aim_step, 0.2f);
        arrive(1.0f);
        EXPECT_FLOAT_EQ(f32(width), r.width);
        EXPECT_FLOAT_EQ(f32(threshold), r.threshold);
        EXPECT_FLOAT_EQ(f32(aim_step), r.step);
        EXPECT_EQ(states, (std::vector<int32_t>{4}));
        EXPECT_EQ(word(phase), 1u) << "the phase stays until the next run";
    }
}

TEST_F(GunnerTuningTest, AtTheWidthsFloorTheThresholdDropsToZero) {
    level.set_f32(threshold, 0.8f);
    level.set_f32(aim_step, 0.2f);
    // At a width of 0.1 the usual amounts no longer apply: width and step keep their values and
    // the threshold goes straight to 0. The gunner still asks for state 4, as after an ordinary
    // sweep.
    arrive(0.1f);
    EXPECT_EQ(f32(threshold), 0.0f);
    EXPECT_EQ(f32(width), 0.1f);
    EXPECT_EQ(f32(aim_step), 0.2f);
    EXPECT_EQ(states, (std::vector<int32_t>{4}));
    // Without an arrival nothing changes.
    states.clear();
    level.set_f32(threshold, 0.8f);
    // An aim of 3.0 is far from the sides, so one step cannot arrive. The threshold was put back
    // to 0.8 first, because the arrival above left it at 0 and a second drop would not show.
    level.set_f32(b + 0x20, 3.0f);
    call2(game::beh_gunner_step);
    EXPECT_EQ(f32(threshold), 0.8f);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(fakes.calls_of("beh_steer_to_target").size(), 2u) << "steering every frame";
}

TEST_F(GunnerTest, TakingAimArrivesIntoTheSweep) {
    level.set_u32(phase, 0);
    level.set_f32(width, 1.0f);
    level.set_f32(0x800AA184, 0.5f);
    toward = 0.25f;  // to the right: the first side is -A - W = -0.75
    level.set_f32(b + 0x20, -0.3f);
    call2(game::beh_gunner_step);
    EXPECT_EQ(word(phase), 0u) << "-0.55 after a step of 0.25";
    EXPECT_FLOAT_EQ(f32(first_side), -0.75f);
    // The second step would take the aim from -0.55 to -0.8, past the side at -0.75. It is held at
    // the side, and that arrival moves the phase from 0 to 1.
    call2(game::beh_gunner_step);
    EXPECT_EQ(word(phase), 1u);
    EXPECT_FLOAT_EQ(f32(b + 0x20), -0.75f);
}

TEST_F(GunnerTest, AcquireStartsARunAtTheNearestCharacter) {
    level.set_u32(phase, 1);
    // The flag, shot count and phase start at values left by a run under way, so the resets can be
    // seen. They happen even when no character is found, as nearest is still 0 in the first call.
    level.set_u32(sweep_flag, 0);
    level.set_u32(shots, 4);
    level.set_u32(b + 0x74, 0x80111110);
    set_vec(target_point, 1.0f, 2.0f, 3.0f);
    call2(game::beh_gunner_acquire);
    EXPECT_EQ(word(phase), 0u);
    EXPECT_EQ(word(sweep_flag), 1u);
    EXPECT_EQ(word(shots), 0u);
    EXPECT_EQ(word(b + 0x74), 0x80111110u) << "no character: the target stays";
    EXPECT_EQ(f32(target_point), 1.0f);
    nearest = level.actor(2);
    // The position at +4 of the character found is copied into target_point, along with the
    // pointer at b + 0x74.
    set_vec(nearest + 4, 7.0f, 8.0f, 9.0f);
    call2(game::beh_gunner_acquire);
    EXPECT_EQ(word(b + 0x74), nearest);
    EXPECT_EQ(f32(target_point), 7.0f);
    EXPECT_EQ(f32(target_point + 8), 9.0f);
    EXPECT_EQ(fakes.calls_of("player_find_nearest")[0].a[0], 0x800CBE48u);
}

}  // namespace
}  // namespace level_flow_test
