// Ground and platform queries: riding tolerances, the higher of floor and
// platform, standing on the ground, floor surfaces and triangle extremes.
#include <gtest/gtest.h>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"

namespace services_test {
namespace {

// Asks the ground and platform queries about small records placed over hand-made triangles and
// platforms. The answers depend on the floor triangle at offset 0x10, the platform at 0x30, the
// position and the record type, since a type 3 prop is treated differently from an actor. Each
// test sets those words, makes a call and compares the returned address or height. World lookups
// that would need a loaded level are faked.
class GroundTest : public ServicesTest {
protected:
    // A class-2 floor-square platform without a triangle: its top is its y.
    uint32_t square_platform(float y) {
        uint32_t p = actor();
        class_of(2, p).u16(0x18, 0);
        set_pos(p, 0, y, 0);
        // The snapshot position is at 0x1AC. Making it equal to the current position gives a rise
        // of 0, so only the gap itself is measured.
        set_vec(p + 0x168 + 0x44, 0, y, 0);  // snapshot where it is: no shift
        return p;
    }
    uint32_t flat_floor(float y) { return lone({{{-50, y, -50, 0}, {50, y, -50, 0}, {0, y, 50, 0}}}); }
};

// The range is lopsided and includes both ends: an actor may be up to 2 above the top or 1 below
// it. 2.01 and -1.01 are just outside.
TEST_F(GroundTest, RidingToleranceAboveAndBelowThePlatformTop) {
    struct Case {
        float gap;
        bool rides;
    };
    for (Case c : {Case{2.0f, true}, Case{2.01f, false}, Case{0.0f, true}, Case{-1.0f, true}, Case{-1.01f, false}}) {
        uint32_t p = square_platform(10.0f);
        uint32_t a = actor();
        set_pos(a, 0, 10.0f + c.gap, 0);
        set_word(a + 0x30, p);
        // A ridden platform is returned as its own address, and 0 means that there is none.
        EXPECT_EQ(call(game::actor_riding_platform, {a}).v0, c.rides ? p : 0u) << c.gap;
    }
}

TEST_F(GroundTest, ThePlatformsRiseSinceItsSnapshotCountsInTheGap) {
    uint32_t p = square_platform(10.0f);
    set_vec(p + 0x168 + 0x44, 0, 8.5f, 0);  // it rose 1.5 this frame
    uint32_t a = actor();
    set_word(a + 0x30, p);
    set_pos(a, 0, 10.25f, 0);  // 0.25 + 1.5 = 1.75: within 2
    EXPECT_EQ(call(game::actor_riding_platform, {a}).v0, p);
    // Measured from the current top alone, 0.75 would be well within 2. The refusal shows that the
    // rise of 1.5 is added to the gap.
    set_pos(a, 0, 10.75f, 0);  // 0.75 + 1.5 = 2.25: left behind
    EXPECT_EQ(call(game::actor_riding_platform, {a}).v0, 0u);
}

TEST_F(GroundTest, OtherPlatformsAndOtherRecords) {
    uint32_t p = actor();
    class_of(5, p);
    // The actor is 150 above this platform, far outside the range that applies to class 2.
    set_pos(p, 0, -100, 0);
    uint32_t a = actor();
    set_pos(a, 0, 50, 0);
    set_word(a + 0x30, p);
    EXPECT_EQ(call(game::actor_riding_platform, {a}).v0, p);  // class 5: always ridden
    set_word(a + 0x30, 0);
    EXPECT_EQ(call(game::actor_riding_platform, {a}).v0, 0u);
    uint32_t prop = record(3);
    set_word(prop + 0x30, p);
    // The prop's word at 0x30 points to the same platform, but a record that is not an actor has
    // no platform in either query.
    EXPECT_EQ(call(game::actor_riding_platform, {prop}).v0, 0u);
    EXPECT_EQ(call(game::actor_platform, {prop}).v0, 0u);
    set_word(a + 0x30, p);
    EXPECT_EQ(call(game::actor_platform, {a}).v0, p);
}

TEST_F(GroundTest, GroundIsTheHigherOfFloorAndPlatform) {
    uint32_t tri = flat_floor(1.0f);
    uint32_t a = actor();
    // The actor's own height of 7 is above both surfaces, so an answer of 1 or 3 can't have come
    // from its position.
    set_pos(a, 2, 7, 3);
    set_word(a + 0x10, tri);
    EXPECT_EQ(call(game::actor_ground_height, {a}).f0, 1.0f);
    uint32_t p = actor();
    class_of(5, p);
    set_word(a + 0x30, p);
    set_pos(p, 0, 3.0f, 0);
    EXPECT_EQ(call(game::actor_ground_height, {a}).f0, 3.0f);
    // The platform is now below the floor at 1, so the floor wins although the platform is still
    // ridden.
    set_pos(p, 0, -2.0f, 0);
    EXPECT_EQ(call(game::actor_ground_height, {a}).f0, 1.0f);
    // Without a triangle: its own y, also for the floor and near-floor queries.
    set_word(a + 0x10, 0);
    // The platform word is still set at -2, so the 7 also shows that the actor's own height takes
    // the floor's place in the comparison.
    EXPECT_EQ(call(game::actor_ground_height, {a}).f0, 7.0f);
    EXPECT_EQ(call(game::actor_floor_height, {a, 0}).f0, 7.0f);
    EXPECT_EQ(call(game::actor_near_floor, {a}).v0, 1u);
    // A prop's platform word is not read.
    uint32_t prop = record(3);
    set_pos(prop, 0, 9, 0);
    set_word(prop + 0x10, tri);
    set_word(prop + 0x30, p);
    // At 5 the platform is higher than the floor at 1, so a prop that used it would get 5.
    set_pos(p, 0, 5.0f, 0);
    EXPECT_EQ(call(game::actor_ground_height, {prop}).f0, 1.0f);
}

TEST_F(GroundTest, FloorHeightFollowsTheSlopeAndTheOffset) {
    uint32_t tri = lone({{{0, 0, -50, 0}, {0, 0, 50, 0}, {50, 50, 0, 0}}});  // y = x
    uint32_t a = record(3);
    // The record's own height of 20 must not matter: at x = 4 the plane y = x gives 4.
    set_pos(a, 4, 20, 0);
    set_word(a + 0x10, tri);
    EXPECT_FLOAT_EQ(call(game::actor_floor_height, {a, 0}).f0, 4.0f);
    uint32_t off = take(16);
    // The offset moves the sample point to x = 4 + 3 = 7, so the height is 7. Its y of 100 has no
    // effect on the result.
    set_vec(off, 3, 100, 0);
    EXPECT_FLOAT_EQ(call(game::actor_floor_height, {a, off}).f0, 7.0f);
}

TEST_F(GroundTest, OnGroundAtTheToleranceAndByFlags) {
    uint32_t tri = flat_floor(0.0f);
    uint32_t r = record(3);
    set_word(r + 0x10, tri);
    // A height exactly at the tolerance still counts as on the ground, while 0.126 is already too
    // high.
    set_pos(r, 1, K(0x800A8088), 1);
    EXPECT_EQ(call(game::actor_on_ground, {r}).v0, 1u);
    set_pos(r, 1, 0.126f, 1);
    EXPECT_EQ(call(game::actor_on_ground, {r}).v0, 0u);
    uint32_t a = actor();
    set_word(a + 0x10, tri);
    set_pos(a, 1, 5, 1);
    EXPECT_EQ(call(game::actor_on_ground, {a}).v0, 0u);
    // The actor hangs 5 above the floor, so the distance test fails and this flag alone puts it on
    // the ground.
    set_flags(a, 0x80000);
    EXPECT_EQ(call(game::actor_on_ground, {a}).v0, 1u);
    set_flags(a, 0);
    set_word(a + 0x168, 0x40000);
    EXPECT_EQ(call(game::actor_on_ground, {a}).v0, 1u);
    // Bit 0x40000 of this word grounds the actor, but adding 0x20000 cancels that and the distance
    // decides again.
    set_word(a + 0x168, 0x60000);
    EXPECT_EQ(call(game::actor_on_ground, {a}).v0, 0u);
    // Near the floor by its own tolerance.
    set_word(a + 0x168, 0);
    // The near-floor limit is wider than the on-ground one and includes its end as well; 0.38 is
    // just past it.
    set_pos(a, 1, K(0x800A808C), 1);
    EXPECT_EQ(call(game::actor_near_floor, {a}).v0, 1u);
    set_pos(a, 1, 0.38f, 1);
    EXPECT_EQ(call(game::actor_near_floor, {a}).v0, 0u);
}

TEST_F(GroundTest, TriangleExtremesAndNoTriangle) {
    uint32_t tri = lone({{{0, -1, 0, 0}, {5, 4, 0, 0}, {0, 2, 5, 0}}});
    uint32_t r = record(3);
    set_pos(r, 1, 1.5f, 1);
    set_word(r + 0x10, tri);
    EXPECT_EQ(call(game::tri_max_vertex_above, {r}).f0, 2.5f);
    EXPECT_EQ(call(game::tri_min_vertex_below, {r}).f0, 2.5f);
    set_word(r + 0x10, 0);
    EXPECT_EQ(call(game::tri_max_vertex_above, {r}).f0, 0.0f);
    EXPECT_EQ(call(game::tri_min_vertex_below, {r}).f0, 0.0f);
}

TEST_F(GroundTest, SurfaceQueries) {
    uint32_t tri = flat_floor(0.0f);
    uint32_t surface = take(0x80);
    set_float(surface + 0x20, 6.5f);
    fakes.fake("world_surface_record").args({"world", "tri"}).returns(surface);
    uint32_t r = record(3);
    // The fake would hand out a surface for any triangle, so 0 shows that a record without one
    // gets no surface.
    EXPECT_EQ(call(game::actor_surface_record, {r}).v0, 0u);
    EXPECT_EQ(call(game::actor_surface_param, {r}).f0, 0.0f);
    set_word(r + 0x10, tri);
    EXPECT_EQ(call(game::actor_surface_record, {r}).v0, surface);
    EXPECT_EQ(call(game::actor_surface_param, {r}).f0, 0.0f);  // no level flag on the triangle
    // Bit 0 of the triangle's halfword at offset 2 is the level flag. The surface value at 0x20 is
    // given out only when it is set.
    kalvo::write_u16(rdram, tri + 2, 0x1);
    EXPECT_EQ(call(game::actor_surface_param, {r}).f0, 6.5f);
    // A character's actor: less its view's eye height.
    uint32_t a = actor(), character = take(0xB00), view = take(0x300);
    set_word(a + 0x10, tri);
    set_flags(a, 0x08000000);
    set_word(a + 0x1CC, character);
    set_word(character + 0xA54, view);
    // The eye height is reached from the actor through its owner at 0x1CC and that character's
    // view at 0xA54: 6.5 - 1.25 = 5.25.
    set_float(view + 0x270, 1.25f);
    EXPECT_EQ(call(game::actor_surface_param_view, {a}).f0, 5.25f);
    // The owner word stays in place, so the full 6.5 shows that the flag decides whether the view
    // is used at all.
    set_flags(a, 0);
    EXPECT_EQ(call(game::actor_surface_param_view, {a}).f0, 6.5f);
    kalvo::write_u16(rdram, tri + 2, 0);
    EXPECT_EQ(call(game::actor_surface_param_view, {a}).f0, 0.0f);
}

TEST_F(GroundTest, TypeCodeAndFlag) {
    uint32_t a = actor();
    kalvo::write_u16(rdram, a + 0xD8, 7300);
    // Two bits are set, so a result of 1 shows that the query picks out the lowest bit.
    set_flags(a, 0x3);
    EXPECT_EQ(call(game::actor_type_code, {a}).v0, 7300u);
    EXPECT_EQ(call(game::actor_flag_0001, {a}).v0, 1u);
    uint32_t prop = record(3);
    // A prop has no type code of its own: the halfword at offset 2 is an index that world_id_at
    // turns into the id.
    kalvo::write_u16(rdram, prop + 2, 4);
    set_flags(prop, 0x3);
    fakes.fake("world_id_at").args({"world", "i"}).returns(1234);
    EXPECT_EQ(call(game::actor_type_code, {prop}).v0, 1234u);
    EXPECT_EQ(fakes.calls_of("world_id_at").at(0).a[1], 4u);
    EXPECT_EQ(call(game::actor_flag_0001, {prop}).v0, 0u);
}

}  // namespace
}  // namespace services_test
