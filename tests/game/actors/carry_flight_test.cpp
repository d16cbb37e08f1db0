// Carried objects and flight: the grip between the carrier's hands or at its
// position, the glide into it, the throw and the drop, the hit of a thrown
// object, the unlinking out of reach and the rest; the flight clamps, the end of
// a flight on a hit, the state byte set without a row, and the levelling out.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace cy = game::carry;
namespace fl = game::flyer;

// Each hand's record is a node index followed by the three floats of a point in that node's space.
constexpr uint32_t grip_a = 0x800B0938, grip_b = 0x800B0948;

class CarryFlightTest : public ActorTest {
protected:
    // Builds an object and a carrier that are not yet linked. The recorded states and the queued
    // draws are emptied each time, but the fakes are registered only on the first pass because
    // some tests call this in a loop.
    void SetUp() override {
        ActorTest::SetUp();
        object = level.alloc(ac::size);
        ob = object + ac::behaviour;
        carrier = level.alloc(ac::size);
        cb = carrier + ac::behaviour;
        kalvo::write_u8(rdram, object, 1);
        kalvo::write_u8(rdram, carrier, 1);
        // With a factor of 1, one call advances by exactly one frame's worth.
        level.set_f32(frame_time_factor, 1.0f);
        level.set_f32(0x800A8F2C, 0.5f);  // weight of each grip point
        states.clear();
        ranges.clear();
        if (!first_set_up()) return;
        // Stores the state byte as well as recording the request, so code that reads the state
        // afterwards sees the change. No state row is looked up and no on-enter hook runs.
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t* m, kalvo_context* x) {
            states.push_back(static_cast<int32_t>(x->r6));
            kalvo::write_u8(m, static_cast<uint32_t>(x->r5) + bh::state, static_cast<uint8_t>(x->r6));
        });
        // The height of 4 lifts the grip point. The radius of 1 for both actors gives a reach of
        // 2, or 4 when squared.
        fakes.fake("actor_height").returns_f0(4.0f);
        fakes.fake("actor_radius").returns_f0(1.0f);
        // A squared distance, so the target is 10 away.
        fakes.fake("actor_dist2_to_target").returns_f0(100.0f);
        // Hands out the values a test queued, in order. Drawing more than were queued fails the
        // test, and leftovers can be checked for, so the number of draws is fixed too.
        fakes.fake("rand_float_range").then([this](uint8_t*, kalvo_context* x) {
            ASSERT_FALSE(ranges.empty()) << "an unexpected draw";
            x->f0.fl = ranges.front();
            ranges.pop_front();
        });
        fakes.fake("actor_deliver_message").args({"actor", "behaviour", "message"}).then(
            [this](uint8_t* m, kalvo_context* x) {
                // Copies the five words during the call, so the test does not depend on the
                // message's memory once the call has returned.
                const uint32_t msg = static_cast<uint32_t>(x->r6);
                for (uint32_t i = 0; i < 5; ++i) delivered.push_back(kalvo::read_u32(m, msg + 4 * i));
            });
        // A node matrix that only translates by (100 x node + 1, 0, 0).
        fakes.fake("guMtxL2F").args({"out", "fixed"}).then([this](uint8_t* m, kalvo_context* x) {
            const uint32_t out = static_cast<uint32_t>(x->r4);
            // A matrix takes 64 bytes, so its address gives the node: nodes + 128 is node 2, which
            // moves points by 201 along x. The member nodes must therefore be set before a posed
            // carrier is used.
            const uint32_t node = (static_cast<uint32_t>(x->r5) - nodes) / 64;
            // Every fifth element of the sixteen lies on the diagonal, which makes an identity
            // matrix. The translation sits in the last row, at byte 48.
            for (uint32_t i = 0; i < 16; ++i) kalvo::write_f32(m, out + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
            kalvo::write_f32(m, out + 48, 100.0f * static_cast<float>(node) + 1.0f);
        });
        // This fake and the next do nothing, so the velocity and the relation record keep what the
        // test wrote into them.
        fakes.fake("actor_drive_movement");
        fakes.fake("actor_relation_compute");
        fakes.fake("actor_turn_toward").args({"actor", "behaviour", "rate", "delta"});
        // Zero stands for no action picked.
        fakes.fake("actor_pick_weighted_action").returns(0);
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }
    // The link runs both ways, from the object to its carrier and from the carrier's word 0x15C to
    // the object. Whatever unlinks them has to clear both.
    void link() {
        level.set_u32(ob + cy::carrier, carrier);
        level.set_u32(cb + 0x15C, object);
    }
    V3 grip() {
        const uint32_t out = level.alloc(16);
        call(game::carry_grip_point, {object, ob, out});
        return vec(out);
    }

    uint32_t object = 0, ob = 0, carrier = 0, cb = 0, nodes = 0;
    std::vector<int32_t> states;
    std::deque<float> ranges;
    std::vector<uint32_t> delivered;
};

TEST_F(CarryFlightTest, GripAtTheCarrierOrBetweenItsHands) {
    link();
    level.set_floats(carrier + ac::position, {1.0f, 2.0f, 3.0f});
    // Unposed: its position raised by the object's height.
    EXPECT_VEC_EQ(grip(), 1, 6, 3);
    // Without node matrices there is nothing to convert, so the carrier's height of 2 plus the
    // object's 4 gives the 6.
    EXPECT_EQ(count("guMtxL2F"), 0u);
    // Posed: the two hands' nodes, each point moved by its node.
    nodes = level.alloc(64 * 8);
    // A pointer to matrices is what switches the grip from the carrier's position to its hands.
    level.set_u32(carrier + ac::node_matrices, nodes);
    level.set_u32(grip_a, 2);
    // Node 2 takes x = 10 to 211 and node 5 takes x = 0 to 501. The object's height of 4 is added
    // to each point's y before they are averaged with weight 0.5.
    level.set_floats(grip_a + 4, {10.0f, 0.0f, 0.0f});
    level.set_u32(grip_b, 5);
    level.set_floats(grip_b + 4, {0.0f, 0.0f, 8.0f});
    // (211 + 501, 4 + 4, 0 + 8) / 2
    EXPECT_VEC_EQ(grip(), 356, 4, 4);
    // A node past the model's takes node 0.
    level.set_u32(grip_b, 999);
    // Index 999 lies far outside the eight matrices. Node 0 moves by 1 only, so x becomes (211 +
    // 1) / 2 = 106.
    EXPECT_VEC_EQ(grip(), 106, 4, 4);
}

// The glide waits until the carrier's animation has reached a share of its length, then closes
// part of the distance per call up to a limit. It ends as soon as the carrier leaves the lifting
// state.
TEST_F(CarryFlightTest, FollowGlidesAfterTheFractionUpToTheLimit) {
    level.set_f32(0x800A8F30, 0.5f);  // share of the lift before following
    level.set_f32(0x800A8F34, 0.25f);
    level.set_f32(0x800A8F38, 0.6f);
    level.set_f32(0x800A8F3C, 0.75f);
    level.set_f32(0x800A8F40, 0.125f);
    level.set_f32(0x800A8F44, 0.0625f);
    link();
    kalvo::write_u8(rdram, cb + bh::state, 22);
    kalvo::write_u16(rdram, cb + bh::row_anim, 10000);
    // The animation is 40 frames long, so with a share of 0.5 the glide begins at frame 20: at
    // 19.5 nothing moves yet, at 20.0 it does.
    kalvo::write_u16(rdram, carrier + ac::current_anim + 8, 40);
    level.set_floats(carrier + ac::position, {8.0f, 0.0f, 0.0f});
    level.set_f32(carrier + ac::heading, 1.0f);
    // Starts at 2 so that the reset to 0 is visible. It happens on each follow, even before the
    // glide begins.
    kalvo::write_u8(rdram, 0x800EA75C, 2);
    level.set_f32(carrier + ac::current_anim, 19.5f);
    call(game::carry_follow, {object, ob});
    EXPECT_EQ(f32(ob + cy::grip_progress), 0.0f) << "no glide before the fraction";
    EXPECT_EQ(byte(0x800EA75C), 0);
    std::vector<float> progress;
    level.set_f32(carrier + ac::current_anim, 20.0f);
    // The frame stays at 20, so progress comes from the calls and not from the animation. It adds
    // 0.25 a time, and the third step is cut from 0.75 to the limit of 0.6.
    for (int i = 0; i < 4; ++i) {
        call(game::carry_follow, {object, ob});
        progress.push_back(f32(ob + cy::grip_progress));
    }
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.6f, 0.6f}));
    EXPECT_EQ(f32(ob + cy::tilt), 0.5f) << "grows until the tilt share";
    // The tilt takes its direction from the carrier's heading.
    EXPECT_EQ(f32(ob + cy::tilt_direction), 1.0f);
    EXPECT_VEC_EQ(vec(ob + bh::wanted), 4.8f, 2.4f, 0.0f);  // 0.6 of the way to (8, 4, 0)
    EXPECT_TRUE(states.empty());
    // The carrier leaves 22: the object is dropped.
    kalvo::write_u8(rdram, cb + bh::state, 11);
    call(game::carry_follow, {object, ob});
    // State 2 is the loose state, the one in which a moving object can hit something.
    EXPECT_EQ(states, std::vector<int32_t>{2});
}

// There are three ways to let go: a throw at a target, a throw without one, and a drop when the
// carrier is not in state 22. Each has its own speeds and number of draws.
TEST_F(CarryFlightTest, LaunchSpeeds) {
    level.set_f32(0x800EA760, -2.0f);   // g
    level.set_f32(0x800A8F58, 10.0f);   // flight-time factor
    level.set_f32(0x800A8F5C, 7.0f);    // throw without target
    level.set_f32(0x800A8F60, 8.0f);
    level.set_f32(0x800A8F48, 3.0f);    // drop
    level.set_f32(0x800A8F4C, 4.0f);
    link();
    const uint32_t target = level.alloc(ac::size);
    kalvo::write_u8(rdram, cb + bh::state, 22);
    level.set_u32(cb + bh::target, target);
    // The first draw sets the flight time as well as the speed across, the second is extra lift.
    ranges = {0.1f, 0.5f};
    call(game::carry_launch, {object, ob});
    // 10 away at r = 0.1: 1 across (yaw 0: along z), 2 / (10 x 0.1) + 0.5 up.
    EXPECT_NEAR(f32(object + ac::velocity), 0.0, 1e-6);
    // The flight time is 10 x 0.1 = 1, so the lift is 2 / 1 plus the second draw of 0.5.
    EXPECT_EQ(f32(object + ac::velocity + 4), 2.5f);
    EXPECT_EQ(f32(object + ac::velocity + 8), 1.0f);
    level.set_u32(cb + bh::target, 0);
    // Without a target there is a single draw. At 0 it adds nothing, so the two configured speeds
    // come out unchanged.
    ranges = {0.0f};
    call(game::carry_launch, {object, ob});
    EXPECT_EQ(f32(object + ac::velocity + 4), 8.0f);
    EXPECT_EQ(f32(object + ac::velocity + 8), 7.0f);
    // Any state but 22 would do to turn the throw into a drop. The target is still null from the
    // step before.
    kalvo::write_u8(rdram, cb + bh::state, 4);
    ranges = {0.0f};
    call(game::carry_launch, {object, ob});
    EXPECT_EQ(f32(object + ac::velocity + 4), 4.0f);
    EXPECT_EQ(f32(object + ac::velocity + 8), 3.0f);
    // Two, one and one draws were queued, and all of them must have been used.
    EXPECT_TRUE(ranges.empty());
}

TEST_F(CarryFlightTest, ThrownObjectHitsOnlyInStateTwo) {
    // This global holds the actor that was run into during the move; zero means none.
    level.set_u32(0x800EA4C8, carrier);
    for (int8_t s : {0, 1}) {
        kalvo::write_u8(rdram, ob + bh::state, static_cast<uint8_t>(s));
        call(game::carry_on_moved, {object, ob});
    }
    EXPECT_TRUE(delivered.empty());
    kalvo::write_u8(rdram, ob + bh::state, 2);
    call(game::carry_on_moved, {object, ob});
    // The sender comes first and the damage is carried as float bits. The kind 0x80000 is the same
    // plain hit that breakable objects accept.
    EXPECT_EQ(delivered, (std::vector<uint32_t>{object, 5, fbits(25.6f), 0x80000, 0}));
    EXPECT_EQ(fakes.calls_of("actor_deliver_message")[0].a[0], carrier);
    // After one hit the object goes to rest in state 0, so it can't strike again on the next move.
    EXPECT_EQ(states, std::vector<int32_t>{0});
}

TEST_F(CarryFlightTest, ThrownObjectUnlinksOutOfReachAndRests) {
    link();
    // The speed is 5, from sides 3 and 4, and with the factor 0.5 below the object rolls by 2.5.
    level.set_floats(object + ac::velocity, {0.0f, 3.0f, 4.0f});
    level.set_f32(0x800A8F6C, 0.5f);
    level.set_floats(carrier + ac::position, {2.0f, 0.0f, 0.0f});  // d2 = 4 = r2: still in reach
    call(game::carry_thrown_step, {object, ob});
    EXPECT_EQ(word(ob + cy::carrier), carrier);
    EXPECT_EQ(f32(ob + cy::tilt), 2.5f) << "rolls by its speed";
    // Now the squared distance is 6.25, above 4, so the link is cut. At exactly 4 it was kept,
    // which makes the comparison a strict one.
    level.set_floats(carrier + ac::position, {2.5f, 0.0f, 0.0f});
    call(game::carry_thrown_step, {object, ob});
    EXPECT_EQ(word(ob + cy::carrier), 0u);
    // The carrier's side is cleared as well; otherwise it would still point at an object it no
    // longer holds.
    EXPECT_EQ(word(cb + 0x15C), 0u);
    EXPECT_EQ(byte(0x800EA75C), 0);
    EXPECT_TRUE(states.empty());
    // Standing still is what ends the flight, and the unlinking above did not do so by itself.
    level.set_floats(object + ac::velocity, {0.0f, 0.0f, 0.0f});
    call(game::carry_thrown_step, {object, ob});
    EXPECT_EQ(byte(0x800EA75C), 2);
    EXPECT_EQ(states, std::vector<int32_t>{0});
    // No actor is passed, so the answer has to come from the behaviour record alone.
    EXPECT_EQ(call(game::actor_word_154, {0, ob}).v0, 0u);
}

TEST_F(CarryFlightTest, FlightClampsTakeTheUpperLimitFirst) {
    // Inverted limits show the order: upper first.
    level.set_f32(0x800A8CE8, -0.05f);  // pitch per unit of vertical speed
    level.set_f32(0x800A8D00, 1.0f);    // acceleration limit per unit of distance
    // Both pairs are set with the lower limit above the upper one. A value between them breaks
    // both limits, so the result shows which was checked first.
    level.set_f32(0x800A8CF0, 0.5f);   // pitch lower
    level.set_f32(0x800A8CEC, -0.5f);  // pitch upper
    level.set_f32(0x800A8D08, 5.0f);   // vertical lower
    level.set_f32(0x800A8D04, 3.0f);   // vertical upper
    kalvo::write_u8(rdram, ob + bh::movement_mode, 1);
    level.set_f32(object + ac::velocity + 4, 4.0f);  // pitch target 0.2, between the limits
    const uint32_t g = level.alloc(game::goal::record_size), rel = level.alloc(game::relation::size);
    // At 1 per unit of distance, 100 away allows an acceleration of 100.
    level.set_f32(rel + game::relation::distance, 100.0f);
    call(game::flyer_fly, {object, ob, g, rel});
    // That is 5 degrees in radians. The pitch turns from 0 towards the upper limit of -0.5 and
    // gets only one step of the way. Had the lower limit won, it would have turned to the positive
    // side.
    EXPECT_NEAR(f32(ob + fl::pitch), -0.0872665, 1e-6);
    EXPECT_EQ(f32(object + ac::velocity + 4), 3.0f);
    // Off the flight mode the tilts and the speed stay.
    kalvo::write_u8(rdram, ob + bh::movement_mode, 0);
    // Above both limits, so any clamp would change it.
    level.set_f32(object + ac::velocity + 4, 9.0f);
    call(game::flyer_fly, {object, ob, g, rel});
    EXPECT_EQ(f32(object + ac::velocity + 4), 9.0f);
    EXPECT_NEAR(f32(ob + fl::pitch), -0.0872665, 1e-6);
}

// Three things must hold together: flight mode 1, an actor that was hit, and state 4. Each of the
// later rows breaks exactly one of them.
TEST_F(CarryFlightTest, FlightEndsOnAHitInModeOne) {
    struct Case {
        uint8_t mode;
        bool hit;
        int8_t state;
        bool ends;
    } cases[] = {{1, true, 4, true}, {0, true, 4, false}, {1, false, 4, false}, {1, true, 5, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.mode) << k.hit << int(k.state));
        SetUp();
        kalvo::write_u8(rdram, ob + bh::movement_mode, k.mode);
        kalvo::write_u8(rdram, ob + bh::state, static_cast<uint8_t>(k.state));
        // The hit global is written on each pass, since a hit left from the previous row would end
        // the flight wrongly.
        level.set_u32(0x800EA4C8, k.hit ? carrier : 0);
        call(game::flyer_on_moved, {object, ob});
        EXPECT_EQ(states, k.ends ? std::vector<int32_t>{7} : std::vector<int32_t>{});
    }
}

TEST_F(CarryFlightTest, AfterFlightStateWithoutARow) {
    const uint32_t row = level.alloc(32);
    level.set_u32(ob + bh::state_row, row);
    kalvo::write_u8(rdram, ob + bh::state, 9);
    // The three draws become the x, y and z of the goal offset, in that order.
    ranges = {1.0f, 2.0f, 3.0f};
    call(game::func_00248BD4, {object, ob});
    // The state byte is written directly: the row pointer still names the old row and
    // actor_set_state is not called, so code that follows must not expect the two to agree.
    EXPECT_EQ(byte(ob + bh::state), 7);
    EXPECT_EQ(word(ob + bh::state_row), row);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(word(ob + bh::after_move_hook), 0x00248AD4u);
    EXPECT_VEC_EQ(vec(ob + bh::goal_offset), 1, 2, 3);
}

TEST_F(CarryFlightTest, LevellingOnlyOutsideModeOne) {
    level.set_f32(0x800A8D18, 0.25f);
    // One tilt is positive and the other negative, to show that each moves towards zero and not
    // simply downwards.
    level.set_f32(ob + fl::bank, 1.0f);
    level.set_f32(ob + fl::pitch, -1.0f);
    kalvo::write_u8(rdram, ob + bh::movement_mode, 1);
    call(game::func_00248A74, {object, ob});
    EXPECT_EQ(f32(ob + fl::bank), 1.0f);
    EXPECT_EQ(f32(ob + fl::pitch), -1.0f);
    // Any mode other than 1 lets the tilts level out; in mode 1 the flight steers them itself.
    kalvo::write_u8(rdram, ob + bh::movement_mode, 2);
    call(game::func_00248A74, {object, ob});
    EXPECT_EQ(f32(ob + fl::bank), 0.75f);
    EXPECT_EQ(f32(ob + fl::pitch), -0.75f);
}

TEST_F(CarryFlightTest, AirborneActionOnlyWhileFacingTheTarget) {
    // The facing rate is looked up by this code, so the type and the rate written below belong
    // together.
    kalvo::write_u16(rdram, object + ac::type_code, 1);
    level.set_f32(0x800A8BDC, 0.5f);  // the facing rate of the type
    call(game::func_0024870C, {object, ob});
    EXPECT_EQ(states, std::vector<int32_t>{11}) << "facing (delta 0) with nothing to pick";
    // The picker is asked once. Its answer of 0 is what leads to state 11 as the fallback.
    EXPECT_EQ(count("actor_pick_weighted_action"), 1u);
}

}  // namespace
}  // namespace actor_test
