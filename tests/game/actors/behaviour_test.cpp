// The behaviour record's set-up by class and descriptor, and the ride on a
// platform or another actor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;

// SetUp installs init_hook at this address through use_code, so a descriptor whose first word
// holds it makes the set-up call the recorder.
constexpr uint32_t init_hook_at = 0x00300000;
// SetUp stores 0.25 and 7.5 here. The descriptor test then finds 0.25 in three fields of the
// record and 7.5 in float_f8.
constexpr uint32_t axis_constant = 0x800A88F0, f8_constant = 0x800A88F4;

// The hook is a plain function and can capture nothing, so it reaches the running fixture's list
// through this pointer. It is null outside a test, so the hook may run only between SetUp and
// TearDown.
std::vector<std::pair<uint32_t, uint32_t>>* g_init_calls = nullptr;
// Keeps the first two argument registers of each call, which the test compares with the actor and
// its behaviour record.
void init_hook(uint8_t*, kalvo_context* ctx) {
    g_init_calls->push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
}

class BehaviourInitTest : public ActorTest {
protected:
    // Tests also call this in their own body to start over, so it empties the call list and takes
    // a fresh actor with a newly filled record.
    void SetUp() override {
        ActorTest::SetUp();
        init_calls.clear();
        g_init_calls = &init_calls;
        use_code({{init_hook_at, init_hook}});
        level.set_f32(axis_constant, 0.25f);
        level.set_f32(f8_constant, 7.5f);
        actor = level.alloc(ac::size);
        b = actor + ac::behaviour;
        // Whatever the record held before, except the owner, must go.
        for (uint32_t i = 0; i < bh::size; i += 4) level.set_u32(b + i, 0xABABABAB);
        // Written after the fill, so the owner differs from the 0xABABABAB pattern and a set-up
        // that cleared or replaced it would be noticed.
        level.set_u32(b + bh::owner, 0x80123450);
        // Three different coordinates expose a swapped component. The y of 9 also lies well off
        // the sloped floor used below, so the floor height and the actor's own height can't be
        // confused.
        level.set_floats(actor + ac::position, {2.0f, 9.0f, 3.0f});
        level.set_f32(actor + ac::heading, 1.25f);
    }
    // The list belongs to the fixture and dies with it, so the pointer must not outlive the test.
    void TearDown() override { g_init_calls = nullptr; }

    // A class record with every field the set-up may read.
    uint32_t class_of(uint32_t id) {
        uint32_t c = level.class_record(id);
        // Each field gets its own number, so a result tells which one was read: 9 comes back as
        // the draw byte, 70 as the health of class 7, 41 as the health of classes 1, 4 and 12, and
        // 0x33 as the skill of classes 1 and 12.
        kalvo::write_u8(rdram, c + 0x12, 9);
        kalvo::write_u16(rdram, c + 0x18, 70);
        kalvo::write_u16(rdram, c + 0x1A, 41);
        kalvo::write_u8(rdram, c + 0x38, 0x33);
        return c;
    }
    // A descriptor of 0 means none: the class values are filled in but the AI is not started.
    void init(uint32_t descriptor) { call(game::ai_behaviour_init, {actor, b, descriptor}); }

    uint32_t actor = 0, b = 0;
    std::vector<std::pair<uint32_t, uint32_t>> init_calls;
};

// Health falls back to 100 and skill to 0x80 where the class is not one that supplies its own. The
// draw byte follows the class record whenever there is one, even for class 0.
TEST_F(BehaviourInitTest, ValuesByClass) {
    struct Row {
        int32_t class_id;  // -1: no class record
        int16_t health;
        uint8_t skill, draw_byte;
    } rows[] = {
        {-1, 100, 0x80, 0}, {0, 100, 0x80, 9}, {4, 41, 0x80, 9}, {7, 70, 0x80, 9},
        {1, 41, 0x33, 9},   {12, 41, 0x33, 9}, {15, 100, 0x80, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.class_id);
        // Refills the record with the pattern, so a value left by the previous row can't make this
        // one pass.
        SetUp();
        // A negative id stores a null class pointer, the case in which no class field can be read.
        level.set_u32(actor + ac::class_record, r.class_id < 0 ? 0 : class_of(static_cast<uint32_t>(r.class_id)));
        init(0);
        EXPECT_EQ(s16(b + bh::health), r.health);
        EXPECT_EQ(s16(b + bh::start_health), r.health);
        EXPECT_EQ(byte(b + bh::skill), r.skill);
        EXPECT_EQ(byte(b + bh::draw_byte), r.draw_byte);
        EXPECT_EQ(word(b + bh::flags), 0x40u);
        EXPECT_EQ(word(b + bh::part_groups), 0xFFFFFFFFu);
        EXPECT_EQ(word(b + bh::transform_hook), 0x00219E18u);
        EXPECT_EQ(word(b + bh::draw_hook), 0x00219190u);
        EXPECT_EQ(word(b + bh::owner), 0x80123450u) << "the owning character is kept";
        // No descriptor: the AI fields stay cleared and no hook runs.
        EXPECT_EQ(byte(b + bh::state), 0);
        // The actor stands at (2, 9, 3), so zeros here show that its position is copied only when
        // a descriptor is given.
        EXPECT_VEC_EQ(vec(b + bh::wanted), 0, 0, 0);
        EXPECT_VEC_EQ(vec(b + bh::snapshot), 0, 0, 0);
        EXPECT_EQ(word(b + 0x60), 0u);
        EXPECT_EQ(word(b + 0x1C4), 0u);
        EXPECT_TRUE(init_calls.empty());
    }
}

TEST_F(BehaviourInitTest, DescriptorStartsTheAiAndRunsItsHook) {
    // y = x over the floor triangle: the floor point lies at x, not at the actor's y.
    uint32_t tri = lone({{{0, 0, 0, 0}, {0, 0, 10, 0}, {10, 10, 0, 0}}});
    level.set_u32(actor + ac::floor_tri, tri);
    level.set_u32(actor + ac::class_record, class_of(1));
    uint32_t descriptor = level.alloc(16);
    // The descriptor's first word is the address of its init hook.
    level.set_u32(descriptor, init_hook_at);
    init(descriptor);

    // Read as signed: with a descriptor the state begins at -1, while without one it stays at the
    // cleared 0.
    EXPECT_EQ(kalvo::read_s8(rdram, b + bh::state), -1);
    EXPECT_EQ(kalvo::read_s8(rdram, b + bh::entered_state), -1);
    EXPECT_EQ(word(b + bh::state_row), 0u);
    for (uint32_t f : {bh::snapshot, bh::wanted, bh::position_88}) EXPECT_VEC_EQ(vec(b + f), 2, 9, 3);
    // Only the height is taken from the floor. On the plane y = x the actor's x of 2 gives a
    // height of 2, and x and z stay as they were.
    EXPECT_VEC_EQ(vec(b + bh::floor_point), 2, 2, 3);
    for (uint32_t f : {bh::snapshot_yaw, bh::heading_7c, bh::heading_84}) EXPECT_EQ(f32(b + f), 1.25f);
    EXPECT_EQ(word(b + bh::floor_tri_94), tri);
    EXPECT_EQ(word(b + bh::floor_tri_a4), tri);
    EXPECT_EQ(byte(b + bh::byte_0e), 20);
    EXPECT_EQ(byte(b + bh::path), 0);
    EXPECT_EQ(byte(b + bh::path_id), 0xFF);
    EXPECT_EQ(s16(b + bh::path_point), -1);
    EXPECT_EQ(s16(b + bh::row_anim), -1);
    EXPECT_EQ(kalvo::read_s8(rdram, b + bh::row_variant), -1);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(kalvo::read_s8(rdram, b + bh::flinch_chain + i), -1);
    EXPECT_EQ(f32(b + bh::flinch_axis), 0.25f);
    EXPECT_EQ(f32(b + bh::anim_speed_factor), 0.25f);
    EXPECT_EQ(f32(b + bh::row_anim_speed), 0.25f);
    EXPECT_EQ(f32(b + bh::float_f8), 7.5f);
    EXPECT_EQ(word(b + bh::flags), 0x40u);
    EXPECT_EQ(s16(b + bh::health), 41) << "the class values stay";
    EXPECT_EQ(word(b + bh::owner), 0x80123450u);
    ASSERT_EQ(init_calls.size(), 1u);
    // One call, with the actor first and its behaviour record second.
    EXPECT_EQ(init_calls[0], std::make_pair(actor, b));

    // Without a floor triangle the floor point keeps the actor's own y; a
    // descriptor without an init hook runs none.
    SetUp();
    level.set_u32(actor + ac::class_record, class_of(4));
    uint32_t empty = level.alloc(16);
    init(empty);
    EXPECT_VEC_EQ(vec(b + bh::floor_point), 2, 9, 3);
    // Even an empty descriptor starts the AI: what counts is that the pointer is not null, and the
    // hook word is looked at separately.
    EXPECT_EQ(kalvo::read_s8(rdram, b + bh::state), -1);
    EXPECT_TRUE(init_calls.empty());
}

// The ride: a rider on a platform (class 2) or on another actor, over a flat
// floor, with the platform's motion and turn answered by fakes.
class RideTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        fh_test::StandardLevel std_level(level);
        level.set_u32(0x800EA618, 0);  // the ride's collision class: no physics, no hooks
        rider = level.alloc(ac::size);
        platform = level.alloc(ac::size);
        kalvo::write_u8(rdram, rider, 1);
        kalvo::write_u8(rdram, platform, 1);
        level.set_u32(rider + ac::class_record, level.class_record(1));
        level.set_u32(platform + ac::class_record, level.class_record(2));
        level.set_floats(rider + ac::position, {2.0f, 0.0f, 2.0f});
        level.set_u32(rider + ac::floor_tri, std_level.tri(Std::flat_a));
        // Nonzero on each axis, so a ride that left its own motion in the velocity, or cleared it,
        // would show.
        level.set_floats(rider + ac::velocity, {0.5f, -3.0f, 0.25f});
        level.set_floats(platform + ac::position, {5.0f, 0.0f, 5.0f});
        // Reads the member when called, so a test can put something else under the rider between
        // two rides. Zero means it stands on nothing.
        fakes.fake("actor_riding_platform").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, below);
        });
        // The shift is returned through memory: three floats at the address in the second argument
        // register.
        fakes.fake("actor_platform_shift").args({"platform"}).then([this](uint8_t* r, kalvo_context* ctx) {
            kalvo::write_f32(r, U32(ctx->r5), motion.x);
            kalvo::write_f32(r, U32(ctx->r5) + 4, motion.y);
            kalvo::write_f32(r, U32(ctx->r5) + 8, motion.z);
        });
        // The turn is an angle in radians, returned in the float register.
        fakes.fake("actor_platform_turn").args({"platform"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = turn;
        });
    }
    // The flag word is the first word of the behaviour record. Each ride overwrites it, so a test
    // chooses which flags are left over from the step before.
    void ride(uint32_t behaviour_flags) {
        level.set_u32(rider + ac::behaviour, behaviour_flags);
        call(game::actor_physics_step, {rider, rider + ac::behaviour});
    }
    uint32_t behaviour_flags() const { return word(rider + ac::behaviour); }

    using Std = fh_test::StandardLevel;
    uint32_t rider = 0, platform = 0, below = 0;
    struct {
        float x, y, z;
    } motion{};
    float turn = 0;
};

// Bit 0x20000 marks a platform underfoot and 0x40000 another actor. Each ride begins with a stale
// bit to prove that the step clears the old answer before setting the new one, and bit 0 must pass
// through untouched.
TEST_F(RideTest, WhatTheRiderStandsOnSetsItsFlags) {
    ride(0x60001);
    EXPECT_EQ(behaviour_flags(), 0x00001u) << "standing on nothing";
    EXPECT_VEC_EQ(vec(rider + ac::position), 2, 0, 2);

    below = level.alloc(ac::size);
    level.set_u32(below + ac::class_record, level.class_record(4));
    ride(0x20001);
    EXPECT_EQ(behaviour_flags(), 0x40001u) << "another actor only marks the rider";
    EXPECT_VEC_EQ(vec(rider + ac::position), 2, 0, 2);
    // The shift is asked for only when the thing underfoot is a platform, so an ordinary actor
    // can't carry the rider.
    EXPECT_TRUE(fakes.calls_of("actor_platform_shift").empty());

    below = platform;
    ride(0x40001);
    EXPECT_EQ(behaviour_flags(), 0x20001u);
}

TEST_F(RideTest, PlatformCarriesAndTurnsTheRiderAndKeepsItsVelocity) {
    below = platform;
    motion = {1.0f, 0.0f, 0.5f};
    turn = 0.5f;
    level.set_f32(rider + ac::heading, 0.25f);
    ride(0);
    // Moved by the motion, then turned about the platform's centre.
    double ox = 2.0 + 1.0 - 5.0, oz = 2.0 + 0.5 - 5.0, c = std::cos(0.5), s = std::sin(0.5);
    // The order matters. The shift takes (2, 2) to (3, 2.5), which is (-2, -2.5) from the centre
    // at (5, 5), and turning that by 0.5 gives about (2.046, 3.765). Turning before shifting would
    // end elsewhere.
    V3 p = vec(rider + ac::position);
    EXPECT_NEAR(p.x, 5.0 + ox * c + oz * s, 1e-5);
    EXPECT_NEAR(p.z, 5.0 - ox * s + oz * c, 1e-5);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(f32(rider + ac::heading), 0.75f);
    EXPECT_VEC_EQ(vec(rider + ac::velocity), 0.5f, -3.0f, 0.25f);
}

TEST_F(RideTest, RisingOnlyRiderIsNotCarriedDownButTurns) {
    below = platform;
    // The shift goes down, so all of it is refused, including the 1 along x.
    motion = {1.0f, -1.0f, 0.0f};
    turn = 1.0f;
    ride(bh::rising_rides_only);
    double ox = 2.0 - 5.0, oz = 2.0 - 5.0, c = std::cos(1.0), s = std::sin(1.0);
    // The offset from the centre is the unshifted (-3, -3). Turned by 1 radian it puts the rider
    // at about (0.855, 5.904), so the refused shift does not stop the turn.
    V3 p = vec(rider + ac::position);
    EXPECT_NEAR(p.x, 5.0 + ox * c + oz * s, 1e-5) << "the sinking platform's shift is not taken";
    EXPECT_NEAR(p.z, 5.0 - ox * s + oz * c, 1e-5);
    EXPECT_EQ(f32(rider + ac::heading), 1.0f);
    EXPECT_EQ(behaviour_flags(), bh::rising_rides_only | bh::on_platform);

    // A rising platform carries it.
    level.set_floats(rider + ac::position, {2.0f, 0.0f, 2.0f});
    // With no turn and a shift straight up, the height alone changes, from 0 to 0.5.
    motion = {0.0f, 0.5f, 0.0f};
    turn = 0.0f;
    ride(bh::rising_rides_only);
    EXPECT_NEAR(vec(rider + ac::position).y, 0.5, 1e-6);
}

}  // namespace
}  // namespace actor_test
