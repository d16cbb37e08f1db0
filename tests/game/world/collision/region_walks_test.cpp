// The region hooks through the move with collision: the path hook's triangle
// walk (edge crossings, walls, level crossings, the crossing limit) and the
// radius hook's walls and edge-end cylinders, with the radius walk's stack
// guard and depth limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision_fixture.h"
#include "support/seams.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace region_walks_test {

using world_test::fbits;
using Std = fh_test::StandardLevel;

// The query pointer is a word holding the address of the record in which a move leaves its
// contacts, and the hook list is a run of function addresses ended by 0.
constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8, hook_list = 0x800B1F80;
// The two hooks are the game's own functions; recorder_at is an address that the fixture binds to
// the recorder below, so it can stand in the hook list like a game function.
constexpr uint32_t path_hook = 0x0027C8E8, radius_hook = 0x0027C748, recorder_at = 0x00300000;

// What the mover was at the start of each pass.
struct Pass {
    V3 position;
    uint32_t tri;
};
// The recorder is a plain function and cannot capture the fixture, so it reaches the current
// test's list through this pointer. SetUp points it there and TearDown clears it, because the list
// dies with the fixture.
std::vector<Pass>* g_passes = nullptr;
// Its first argument points to the move's record, whose word 0 is the mover; position and floor
// triangle are read from the mover at +4 and +0x10.
void recorder(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = kalvo::read_u32(rdram, static_cast<uint32_t>(ctx->r4));
    g_passes->push_back({{kalvo::read_f32(rdram, m + 4), kalvo::read_f32(rdram, m + 8), kalvo::read_f32(rdram, m + 0xC)},
                         kalvo::read_u32(rdram, m + 0x10)});
}

class RegionTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        g_passes = &passes;
        level.set_u32(query_pointer, default_query);
        mover = level.alloc(872);
        cls = scratch + 0x100;
        kalvo::write_u8(rdram, mover, 2);
    }
    void TearDown() override { g_passes = nullptr; }

    // The hooks are written in the order given, then a 0 ends the list, which also cuts off longer
    // lists from before. The recorder goes first wherever it is used, so it notes the mover's
    // state before the path hook changes it.
    void use_hooks(std::initializer_list<uint32_t> hooks) {
        uint32_t at_ = hook_list;
        for (uint32_t h : hooks) level.set_u32(at_, h), at_ += 4;
        level.set_u32(at_, 0);
    }
    // The class block is the flag word followed by four bytes, of which the second and third are
    // the wall and floor types.
    void set_class(uint32_t flags, uint8_t walls, uint8_t floor) { at(cls).u32(flags).u8(0).u8(walls).u8(floor).u8(0); }
    // Position and triangle must agree, since the path walk starts from the stored triangle and
    // not from a search at the position.
    void place(float x, float y, float z, uint32_t tri) {
        set_vec(mover + 4, x, y, z);
        level.set_u32(mover + 0x10, tri);
    }
    uint32_t move(float x, float y, float z) { return call(game::coll_move, {mover, fbits(x), fbits(y), fbits(z), cls}).v0; }
    V3 position() const { return vec(mover + 4); }
    uint32_t floor_tri() const { return word(mover + 0x10); }
    // Counts the triangles still carrying bit 0x8000, the mark the radius walk puts on those it
    // has visited. A mark left behind would outlast the move, so tests that go through move()
    // expect 0.
    uint32_t flagged_8000(uint32_t count) const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) n += (kalvo::read_u16(rdram, level.tri(i) + 2) & 0x8000) != 0;
        return n;
    }

    std::vector<Pass> passes;
    fh_test::GameSections code{{recorder_at, recorder}};
    fh_test::ActorServicesFake services{fakes, {}};
    uint32_t mover = 0, cls = 0;
};

// Flag 0x1000 follows the floor, so a mover on it is grounded; the walls stop (type 1).
constexpr uint32_t grounded = 0x1000;

TEST_F(RegionTest, GroundedMoverChangesTriangleExactlyAtTheEdge) {
    Std s(level);
    use_hooks({recorder_at, path_hook});
    set_class(grounded, 1, 1);
    place(2, 0, 2, s.tri(Std::flat_a));
    // The straight path from (2, 2) to (8, 8) meets the edge between the two flat triangles at (5,
    // 5), so the second pass must start there, already on flat_b.
    EXPECT_EQ(move(8, 0, 8), 0u);
    ASSERT_EQ(passes.size(), 2u) << "the step is cut at the edge, then goes on from the next triangle";
    EXPECT_EQ(passes[1].tri, s.tri(Std::flat_b));
    EXPECT_EQ(passes[1].position.x, 5);
    EXPECT_EQ(passes[1].position.z, 5);
    EXPECT_EQ(position().x, 8);
    EXPECT_EQ(position().z, 8);
    EXPECT_EQ(floor_tri(), s.tri(Std::flat_b));
}

TEST_F(RegionTest, AirborneMoveCrossesSeveralTrianglesInOnePass) {
    fh_test::build_strip(level, 8, 2);
    use_hooks({recorder_at, path_hook});
    // No 0x1000 here, so the mover is not tied to the floor: crossing an edge changes its triangle
    // without cutting the step, and the recorder runs once where the grounded mover above needs
    // two passes.
    set_class(0, 1, 1);
    place(0.2f, 2, 0.5f, level.tri(0));
    EXPECT_EQ(move(1.7f, 2, 0.5f), 0u);
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(floor_tri(), level.tri(3)) << "three edges crossed";
    EXPECT_EQ(position().x, 1.7f);
}

TEST_F(RegionTest, OpenEdgeIsAWallReportedInTheQuery) {
    Std s(level);
    use_hooks({path_hook, radius_hook});
    struct Row {
        float tx, tz;
        uint32_t edge;
        V3 contact;
    };
    // Both targets lie 3 units beyond an open side of flat_a. Moving from (2, 2) straight along
    // one axis keeps the other coordinate, so the contacts are (0, 2) and (2, 0), and a stopping
    // wall leaves the mover exactly there.
    for (const Row& r : {Row{-3, 2, 0, {0, 0, 2}}, Row{2, -3, 2, {2, 0, 0}}}) {
        SCOPED_TRACE(r.edge);
        set_class(grounded, 1, 1);
        place(2, 0, 2, s.tri(Std::flat_a));
        EXPECT_EQ(move(r.tx, 0, r.tz), 1u);
        EXPECT_EQ(word(default_query + 0x98), s.tri(Std::flat_a));
        EXPECT_EQ(word(default_query + 0xA8), r.edge);
        EXPECT_EQ(vec(default_query + 0x9C).x, r.contact.x);
        EXPECT_EQ(vec(default_query + 0x9C).z, r.contact.z);
        EXPECT_EQ(position().x, r.contact.x);
        EXPECT_EQ(position().z, r.contact.z);
    }
}

TEST_F(RegionTest, PathStopsAfterOneHundredCrossings) {
    fh_test::build_strip(level, 120, 2);
    use_hooks({recorder_at, path_hook});
    set_class(0, 1, 1);
    place(0.2f, 2, 0.5f, level.tri(0));
    EXPECT_EQ(move(59.8f, 2, 0.5f), 0u);
    EXPECT_EQ(passes.size(), 1u);
    // From triangle 0, one hundred crossings end at triangle 100, although the target lies farther
    // along. The stored triangle and the position therefore disagree after such a move.
    EXPECT_EQ(floor_tri(), level.tri(100)) << "the triangle beyond the hundredth edge";
    EXPECT_EQ(position().x, 59.8f) << "no response: the pass reaches its target";
}

TEST_F(RegionTest, LevelCrossingIsReportedOncePerMove) {
    // A quad at y = -10 whose two triangles carry levels at 0 and -2.
    fh_test::LevelBuilder::MeshTri a, b;
    a.v = {0, 1, 2};
    a.adjacent = {-1, 1, -1};
    b.v = {3, 2, 1};
    b.adjacent = {-1, 0, -1};
    b.surface = 1;
    // Both triangles carry flag 0x1, so passing from one to the other changes nothing that needs a
    // permission for it.
    a.flags = b.flags = 0x1;
    level.mesh(2, {{0, -10, 0, 0}, {0, -10, 10, 0}, {10, -10, 0, 0}, {10, -10, 10, 0}}, {a, b},
               {{0, 0, 10, 10, 2}});
    kalvo::write_f32(rdram, level.surface(0) + 0x20, 0);
    kalvo::write_f32(rdram, level.surface(1) + 0x20, -2);
    level.set_u32(level.surface(1) + 0x44, 0x400000);
    use_hooks({path_hook});
    // With 0 the surfaces differ in flag 0x400000 and the crossing needs the enter permission;
    // with 0x400000 they match. The second value also changes the kind reported at +0xD0 from 2 to
    // 8.
    for (uint32_t first_flags : {0u, 0x400000u}) {
        SCOPED_TRACE(first_flags);
        level.set_u32(level.surface(0) + 0x44, first_flags);
        set_class(0x8 | 0xC00000, 1, 1);  // reports levels; enters and leaves surfaces of flag 0x400000
        // Going from y 5 to -5, the path meets level 0 halfway at (5, 0, 5), right above the
        // shared edge, and level -2 later at 0.7 of the way. Both would count, so the record shows
        // whether the first report is kept.
        place(2, 5, 2, level.tri(0));
        EXPECT_EQ(move(8, -5, 8), 0u);
        EXPECT_EQ(word(default_query + 0xC0), level.tri(0));
        EXPECT_EQ(vec(default_query + 0xC4).y, 0) << "the first level, not the second triangle's";
        EXPECT_EQ(vec(default_query + 0xC4).x, 5);
        EXPECT_EQ(word(default_query + 0xD0), first_flags ? 8u : 2u);
        EXPECT_EQ(floor_tri(), level.tri(1));
        EXPECT_EQ(position().y, -5);
    }
}

TEST_F(RegionTest, RadiusMoverStaysItsRadiusFromWallsAndCorners) {
    Std s(level);
    use_hooks({path_hook, radius_hook});
    services.set_size(mover, {0, 0, 0, 1});
    std::vector<V3> tested;
    // Notes the vertex each cylinder test is given and then runs the real function, so the
    // movement itself is unaffected.
    fh_test::ScopedSeam seam("game::coll_cylinder_response", [&](uint8_t* rd, kalvo_context* ctx) {
        tested.push_back(vec(static_cast<uint32_t>(ctx->r5)));
        fh_test::call_real("game::coll_cylinder_response", rd, ctx);
    });
    struct Row {
        V3 from, to;
    };
    for (const Row& r : {Row{{3, 0, 5}, {-2, 0, 5}}, Row{{5, 0, 3}, {5, 0, -2}}, Row{{3, 0, 3}, {-2, 0, -2}}}) {
        SCOPED_TRACE(testing::Message() << r.to.x << ", " << r.to.z);
        // Cleared for each row, so after the loop the list holds the corner row alone, which the
        // count of 3 below relies on.
        tested.clear();
        set_class(0x2 | grounded, 1, 1);
        place(float(r.from.x), 0, float(r.from.z), s.tri(Std::flat_a));
        EXPECT_EQ(move(float(r.to.x), 0, float(r.to.z)), 1u);
        const V3 p = position();
        EXPECT_GE(p.x, 1 - 1e-6) << "the wall at x = 0";
        EXPECT_GE(p.z, 1 - 1e-6) << "the wall at z = 0";
        EXPECT_GE(std::hypot(p.x, p.z), 1 - 1e-6) << "the corner vertex";
        EXPECT_EQ(word(default_query + 0x98), s.tri(Std::flat_a));
        // Each vertex of the one triangle visited with blocking edges once.
        for (size_t i = 0; i < tested.size(); ++i)
            for (size_t j = i + 1; j < tested.size(); ++j)
                EXPECT_FALSE(tested[i].x == tested[j].x && tested[i].z == tested[j].z) << i << " and " << j;
    }
    // Two blocking edges have four ends; counting the shared corner once leaves three cylinders.
    EXPECT_EQ(tested.size(), 3u) << "the corner's two edges share vertex (0, 0, 0)";
    EXPECT_EQ(flagged_8000(Std::strip_first + Std::strip_length), 0u);
}

TEST_F(RegionTest, WallBeyondItsEndIsAnsweredByItsEndCylinder) {
    // A square (x 0..10, z 0..10) whose x = 0 edge is a wall, and above it a
    // floor from x = -10 to 10 (z 10..20): the wall ends at (0, 10).
    using MeshTri = fh_test::LevelBuilder::MeshTri;
    // Takes three vertices, then the neighbour across each edge, with -1 for an open one. Edge i
    // starts at vertex i, so both lists must keep the same order.
    auto tri = [](uint16_t a, uint16_t b, uint16_t c, int32_t e0, int32_t e1, int32_t e2) {
        MeshTri t;
        t.v = {a, b, c};
        t.adjacent = {e0, e1, e2};
        return t;
    };
    level.mesh(1, {{0, 0, 0, 0}, {0, 0, 10, 0}, {10, 0, 0, 0}, {10, 0, 10, 0}, {0, 0, 20, 0}, {10, 0, 20, 0},
                   {-10, 0, 10, 0}, {-10, 0, 20, 0}},
               {tri(0, 1, 2, -1, 1, -1), tri(3, 2, 1, -1, 0, 2), tri(1, 4, 3, 5, 3, 1), tri(5, 3, 4, -1, 2, -1),
                tri(6, 7, 1, -1, 5, -1), tri(4, 1, 7, 2, 4, -1)},
               {{-10, 0, 10, 20, 6}});
    use_hooks({path_hook, radius_hook});
    services.set_size(mover, {0, 0, 0, 1});
    set_class(0x2 | grounded, 1, 1);
    // Passing the wall's end 0.5 beyond it: the moved wall would be met at
    // x = 1, but that lies past the edge, so the end's cylinder answers.
    place(3, 0, 10.5f, level.tri(2));
    EXPECT_EQ(move(-5, 0, 10.5f), 1u);
    // The mover passes the end (0, 10) at a z distance of 0.5, so a cylinder of radius 1 stops it
    // at x = sqrt(1 - 0.25), about 0.866.
    EXPECT_NEAR(position().x, std::sqrt(0.75), 1e-5);
    EXPECT_EQ(position().z, 10.5f);
    EXPECT_EQ(flagged_8000(6), 0u);
}

TEST_F(RegionTest, RadiusOffForUnposedActorsAndWithoutDepth) {
    Std s(level);
    // Without the path hook nothing stops the centre at x = 0, so the final x tells the cases
    // apart: -2 means the radius was not applied, 1 that it was.
    use_hooks({radius_hook});
    set_class(0x2 | grounded, 1, 1);
    kalvo::write_u8(rdram, mover, 1);
    services.set_size(mover, {0, 0, 0, 1});
    // For an actor, any one of the three bits at +0xF4 is enough to give it a body; with none of
    // them the size is ignored.
    for (uint32_t actor_flags : {0u, 0x10000u, 0x08000000u, 0x10000000u}) {
        SCOPED_TRACE(actor_flags);
        level.set_u32(mover + 0xF4, actor_flags);
        place(3, 0, 5, s.tri(Std::flat_a));
        move(-2, 0, 5);
        EXPECT_EQ(position().x, actor_flags ? 1 : -2);
    }
    kalvo::write_u8(rdram, mover, 2);
    services.set_size(mover, {0, 0, 0, 0});
    place(3, 0, 5, s.tri(Std::flat_a));
    move(-2, 0, 5);
    EXPECT_EQ(position().x, -2) << "no depth, no body";
    // Class flag 0x4 scales the radius by 2.
    services.set_size(mover, {0, 0, 0, 1});
    set_class(0x2 | 0x4 | grounded, 1, 1);
    place(3, 0, 5, s.tri(Std::flat_a));
    move(-2, 0, 5);
    EXPECT_EQ(position().x, 2);
}

TEST_F(RegionTest, RadiusWalkOverALongStripLeavesNoMark) {
    fh_test::build_strip(level, 20000, 2);
    use_hooks({path_hook, radius_hook});
    services.set_size(mover, {0, 0, 0, 0.25f});
    // 0x2 turns the radius on. Climb and drop, 0x6000, are granted up front, so no class query has
    // to decide the strip's many edges.
    set_class(0x2 | 0x10 | 0x6000, 1, 1);
    place(0.2f, 2, 0.5f, level.tri(0));
    move(9999.8f, 2, 0.5f);
    // All 20000 triangles are checked, not just those near the start, because a mark could remain
    // anywhere along the path.
    EXPECT_EQ(flagged_8000(20000), 0u);
    EXPECT_EQ(floor_tri(), level.tri(100)) << "the path hook's own limit";
}

TEST_F(RegionTest, RadiusWalkStopsAtTheStackGuard) {
    fh_test::build_strip(level, 40, 2);
    set_class(0x2 | 0x10 | 0x6000, 1, 1);
    place(0.2f, 2, 0.5f, level.tri(0));
    // Four levels fit above the guard: the walk marks four triangles of the strip.
    const uint32_t guard = 0x800F83B0, top = guard + 16 + 3 * 0x30;
    // The stack grows down from top, so records placed above it cannot be overwritten by the walk.
    // The first is 0xAC bytes long from top + 0x40 and ends before the second begins at top +
    // 0x100.
    const uint32_t mr = top + 0x40, rec = top + 0x100;
    for (uint32_t i = 0; i < 0xAC; i += 4) level.set_u32(mr + i, 0);
    level.set_u32(mr, mover);
    level.set_u32(mr + 4, cls);
    set_vec(mr + 0x4C, 19, 2, 0.5f);
    // The displacement matches the target: 19 - 0.2 = 18.8 along x.
    set_vec(mr + 0x58, 18.8f, 0, 0);
    for (uint32_t i = 0; i < 0x84; i += 4) level.set_u32(rec + i, 0);
    level.set_u32(rec, mr);
    kalvo::write_f32(rdram, rec + 0x54, 0.25f);
    level.set_floats(rec + 0x74, {-1, -1, 30, 2});
    // The walk is called with a triangle alone, so it has to find the rest through this word.
    level.set_u32(0x800EA220, rec);
    // Starting at guard + 0xA0 and going down 0x30 per level, four levels begin at 0xA0, 0x70,
    // 0x40 and 0x10 above the guard; a fifth would begin 0x20 below it.
    fh_test::GameCaller caller(rdram, top);
    caller.call(game::coll_region_walk, {level.tri(0)});
    // The walk is called directly here, so its marks are still set and can be counted as the
    // levels reached.
    EXPECT_EQ(flagged_8000(40), 4u);
}

}  // namespace
}  // namespace collision_test
