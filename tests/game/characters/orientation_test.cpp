// Floor tilt and aim quaternions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"

namespace services_test {
namespace {

// Checks the quaternions that the floor tilt and the aim routine write, mostly against values
// worked out in double. The helpers give each routine a fresh 16-byte buffer, require that its
// address comes back, and read four floats from it in the order x, y, z, w. Floor tests hang a
// triangle on the actor's word at +0x10; aim tests fake the search for the nearest character, so
// its answer alone picks the target.
struct Q {
    double x, y, z, w;
};

class OrientationTest : public ServicesTest {
protected:
    Q quat(uint32_t a) { return {f32(a), f32(a + 4), f32(a + 8), f32(a + 12)}; }
    Q tilt(uint32_t r) {
        uint32_t out = take(16);
        EXPECT_EQ(call(game::actor_tilt_to_floor, {out, r}).v0, out);
        return quat(out);
    }
    Q aim(uint32_t shooter, float x, float y, float z) {
        uint32_t out = take(16);
        EXPECT_EQ(call(game::proj_aim_at_nearest_char, {out, shooter, fbits(x), fbits(y), fbits(z)}).v0, out);
        return quat(out);
    }
    // A character body at (x, y, z) whose aim point lies `fraction` of its height 2 above y.
    uint32_t character_at(float x, float y, float z) {
        uint32_t c = actor();
        class_of(1, c).f(0x2C, 2.0f);
        kalvo::write_u16(rdram, c + 0x16C, 10);
        set_pos(c, x, y, z);
        return c;
    }
    void nearest_is(uint32_t c) { fakes.fake("player_find_nearest").args({"pool", "point"}).returns(c); }
};

// The quaternion expression is evaluated once, since tilt and aim take memory and call game code
// each time. A tolerance of 0 demands exact equality.
#define EXPECT_QUAT_NEAR(q, x_, y_, z_, w_, eps) \
    do {                                          \
        Q q_ = (q);                               \
        EXPECT_NEAR(q_.x, (x_), eps) << "x";      \
        EXPECT_NEAR(q_.y, (y_), eps) << "y";      \
        EXPECT_NEAR(q_.z, (z_), eps) << "z";      \
        EXPECT_NEAR(q_.w, (w_), eps) << "w";      \
    } while (0)

TEST_F(OrientationTest, UprightWithoutTriangleOrForAFixedActor) {
    uint32_t r = record(3);
    EXPECT_QUAT_NEAR(tilt(r), 0, 0, 0, K(0x800A8010), 0);
    uint32_t tri = lone({{{0, 0, -50, 0}, {0, 0, 50, 0}, {50, 50, 0, 0}}});
    uint32_t a = actor();
    // The 45 degree face is attached this time, so it is flag 0x1 and not a missing triangle that
    // keeps the actor upright.
    set_word(a + 0x10, tri);
    set_flags(a, 0x1);
    EXPECT_QUAT_NEAR(tilt(a), 0, 0, 0, K(0x800A8010), 0);
}

TEST_F(OrientationTest, GeneralTiltRotatesUpOntoTheFaceNormal) {
    uint32_t tri = lone({{{0, 0, -50, 0}, {0, 0, 50, 0}, {50, 50, 0, 0}}});  // 45 degrees
    V3 n = floor_normal(tri);
    ASSERT_GT(n.y, 0);
    n = collision_test::scale(n, 1 / collision_test::length(n));
    // For this face n is about (-0.707, 0.707, 0), so the axis, up x n, is +z. A quaternion holds
    // half the angle, 45 / 2 = 22.5 degrees or pi / 8, which gives about (0, 0, 0.383, 0.924).
    V3 axis = collision_test::cross({0, 1, 0}, n);
    axis = collision_test::scale(axis, 1 / collision_test::length(axis));
    double s = std::sin(std::numbers::pi / 8), c = std::cos(std::numbers::pi / 8);
    for (uint8_t kind : {3, 1}) {
        uint32_t r = record(kind);
        set_pos(r, 10, 10, 0);
        set_word(r + 0x10, tri);
        EXPECT_QUAT_NEAR(tilt(r), axis.x * s, axis.y * s, axis.z * s, c, 2e-3);
    }
}

TEST_F(OrientationTest, CharacterOnASteepFaceStaysUpright) {
    uint32_t tri = lone({{{0, 0, -50, 0}, {0, 0, 50, 0}, {50, 50, 0, 0}}});
    // The same face tilts the records of the test above; here the nonzero answer makes the
    // character stay exactly upright.
    fakes.fake("floor_wall_faces").args({"tri"}).returns(1);
    uint32_t a = actor(), owner = actor();
    set_flags(a, 0x08000000);
    set_word(a + 0x1CC, owner);
    set_word(a + 0x10, tri);
    EXPECT_QUAT_NEAR(tilt(a), 0, 0, 0, K(0x800A8010), 0);
    EXPECT_EQ(fakes.calls_of("floor_wall_faces").at(0).a[0], tri);
}

TEST_F(OrientationTest, CharacterOnLevelGroundBlendsTwoUprightRotations) {
    uint32_t tri = lone({{{-50, 0, -50, 0}, {-50, 0, 50, 0}, {50, 0, 0, 0}}});
    ASSERT_GT(floor_normal(tri).y, 0);
    fakes.fake("floor_wall_faces").returns(0);
    uint32_t a = actor(), owner = actor();
    set_flags(a, 0x08000000);
    set_word(a + 0x1CC, owner);
    set_float(owner + 0x70, 1.2f);
    set_word(a + 0x10, tri);
    Q q = tilt(a);
    EXPECT_NEAR(q.x, 0, 1e-3);
    EXPECT_NEAR(q.y, 0, 1e-3);
    EXPECT_NEAR(q.z, 0, 1e-3);
    // Expecting +1 also fixes the sign, as w = -1 would describe the same rotation.
    EXPECT_NEAR(q.w, 1, 1e-3);
}

TEST_F(OrientationTest, AimWithoutAnyCharacterIsTheIdentity) {
    nearest_is(0);
    EXPECT_QUAT_NEAR(aim(0, 1, 2, 3), 0, 0, 0, K(0x800A7FC8), 0);
    auto calls = fakes.calls_of("player_find_nearest");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], 0x800CBE48u);
    EXPECT_VEC_EQ(vec(calls[0].a[1]), 1, 2, 3);
    // The special aim of a kind-12 shooter in state 16 too.
    uint32_t s = actor();
    kalvo::write_u8(rdram, s + 0x2DC, 12);
    kalvo::write_u8(rdram, s + 0x198, 16);
    EXPECT_QUAT_NEAR(aim(s, 1, 2, 3), 0, 0, 0, K(0x800A7FC8), 0);
}

TEST_F(OrientationTest, AimTurnsTheForwardVectorTowardTheCharacter) {
    // The aim point is half the height (2) above y: y = -1 puts it level with the start.
    nearest_is(character_at(0, -1, 10));
    // From the origin the aim point is (0, 0, 10), straight along the forward axis +z, so there is
    // nothing to turn.
    EXPECT_QUAT_NEAR(aim(0, 0, 0, 0), 0, 0, 0, 1, 1e-3);
}

TEST_F(OrientationTest, AimAtACharacterToTheSideIsAQuarterTurn) {
    nearest_is(character_at(10, -1, 0));
    // Turning +z onto +x is 90 degrees about y, so the half angle is pi / 4, and y and w are both
    // about 0.707.
    double h = std::numbers::pi / 4;
    EXPECT_QUAT_NEAR(aim(0, 0, 0, 0), 0, std::sin(h), 0, std::cos(h), 2e-3);
}

}  // namespace
}  // namespace services_test
