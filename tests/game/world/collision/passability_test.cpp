// Edge passability: the permission pairs with the class flags and queries that
// grant them, the probing rules, one-way edges, walls and the climb and drop
// table over vertex heights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision_fixture.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace {

using world_test::fbits;

// Addresses of two words in game memory that the rows of the blocking test write. With N marked
// 0x1000, 500 in the second word blocks the crossing and 499 does not; a probing word of 1 lifts
// that block, yet it also brings in the check of the surface bit 0x8 at +0x54.
constexpr uint32_t probing_word = 0x800AE4F8, world_word_500 = 0x800C42FC;
// Classes of the mover: every query answers yes for class 1, none for class 2.
constexpr uint32_t granted = 1, refused = 2;

// Two triangles sharing T's edge 1 (from (0, 0, 10) to (10, 0, 0)): T over the
// origin corner and N over the far corner (10, h, 10); a third triangle C, a
// copy of T at y = -5, lies below them. Surface 0 is T's, 1 is N's, 2 is C's.
class PassTest : public CollisionTest {
protected:
    // Links the records the passability call reads: word 0 of mr holds the mover and word 1 the
    // class block, so a later flags() call takes effect without touching mr. The mover starts with
    // the refused class, so an ability missing from the class flags stays missing until a test
    // calls mover_class(granted).
    void SetUp() override {
        CollisionTest::SetUp();
        for (const std::string& q : fh_test::ActorServicesFake::class_queries()) services.grant(q, granted);
        mover = level.alloc(872);
        cls = scratch + 0x100;
        mr = scratch + 0x200;
        point = scratch + 0x300;
        level.set_u32(mr, mover);
        level.set_u32(mr + 4, cls);
        // Byte 0 tells the mover kinds apart: 2 here for an object, 1 in the row that needs an
        // actor.
        kalvo::write_u8(rdram, mover, 2);
        set_vec(mover + 4, 2, 1, 2);
        classes[granted] = level.class_record(granted);
        classes[refused] = level.class_record(refused);
        level.set_class(mover, classes[refused]);
        set_vec(point, 5, 0, 5);
        build(0, true);
    }

    // T lists the shared vertices as 1, 2 and N as 2, 1, so edge 1 of both is the same line walked
    // in opposite directions. With links_back false T still names N but N answers -1, which makes
    // the link one-way. Triangle flags have to be set after this call, because it lays the mesh
    // out again.
    void build(float h, bool links_back) {
        fh_test::LevelBuilder::MeshTri t, n, c;
        t.v = {0, 1, 2};
        t.adjacent = {-1, 1, -1};
        n.v = {3, 2, 1};
        n.adjacent = {-1, links_back ? 0 : -1, -1};
        n.surface = 1;
        c.v = {4, 5, 6};
        c.surface = 2;
        // The fourth number, 3 on the vertices of T and N, is the height the upper-plane rows test
        // against: with flag 0x40 on N a point at y 3 passes and one at 3.5 does not. Raising h
        // lifts N's far corner alone, so the shared edge stays at y 0.
        level.mesh(3, {{0, 0, 0, 3}, {0, 0, 10, 3}, {10, 0, 0, 3}, {10, h, 10, 3}, {0, -5, 0, 0}, {0, -5, 10, 0},
                       {10, -5, 0, 0}},
                   {t, n, c}, {{-100, -100, 100, 100, 3}});
        T = level.tri(0);
        N = level.tri(1);
        C = level.tri(2);
    }
    void flags(uint32_t f) { at(cls).u32(f); }
    void tri_flags(uint32_t tri, uint16_t f) { kalvo::write_u16(rdram, tri + 2, f); }
    void surface_u32(uint32_t i, uint32_t offset, uint32_t v) { level.set_u32(level.surface(i) + offset, v); }
    void surface_u16(uint32_t i, uint32_t offset, uint16_t v) { kalvo::write_u16(rdram, level.surface(i) + offset, v); }
    void mover_class(uint32_t id) { level.set_class(mover, classes[id]); }
    // Returns the triangle the mover would enter, or 0 when the edge blocks. The record of asked
    // queries is cleared first, so the counts a test reads afterwards belong to this one call.
    uint32_t pass(uint32_t edge = 1) {
        services.clear_asked();
        return call(game::coll_edge_passable, {mr, T, edge, point}).v0;
    }

    fh_test::ActorServicesFake services{fakes, {{granted, 1}}};
    uint32_t mover = 0, cls = 0, mr = 0, point = 0, T = 0, N = 0, C = 0;
    // Indexed by the class ids 1 and 2, hence three slots.
    uint32_t classes[3] = {};
};

// Both abilities from the class flags, so no climb or drop question is asked.
constexpr uint32_t climb_and_drop = 0x6000;

// Runs 4 properties by 4 directions by class flag and query answer, 64 cases in all. A permission
// matters when exactly one side has the property: N alone needs the enter permission, T alone the
// leave permission. The class flag is looked at first, and the query is asked when the flag is
// missing.
TEST_F(PassTest, PermissionPairsAskOnlyWhatTheCrossingNeeds) {
    enum class Side { tri, surface_44, surface_52 };
    struct Pair {
        const char* name;
        Side side;
        uint32_t property;
        uint32_t enter_flag;
        const char* enter_query;
        uint32_t leave_flag;
        const char* leave_query;
    };
    const Pair pairs[] = {
        {"triangle 0x1000", Side::tri, 0x1000, 0x200, "class_bflags_0200", 0x400, "class_bflags_0400"},
        {"surface 0x400000", Side::surface_44, 0x400000, 0x400000, "class_active_bflags_0010", 0x800000,
         "class_bflags_0020"},
        {"surface +0x52 0x80", Side::surface_52, 0x80, 0x1000000, "class_active_bflags_0800", 0x2000000,
         "class_bflags_1000"},
        {"triangle 0x1", Side::tri, 0x1, 0x8000, "class_active_bflags_0004", 0x10000, "class_bflags_0008"},
    };
    struct Direction {
        const char* name;
        bool on_t, on_n;
    };
    const Direction directions[] = {{"entering", false, true}, {"leaving", true, false}, {"both have it", true, true},
                                    {"neither has it", false, false}};
    for (const Pair& p : pairs)
        for (const Direction& d : directions)
            for (bool flag : {false, true})
                for (bool answer : {false, true}) {
                    SCOPED_TRACE(std::string(p.name) + ", " + d.name + (flag ? ", class flag" : "") +
                                 (answer ? ", query yes" : ""));
                    // Both triangles and both surfaces are written in full for each case, zeros
                    // included, so that a property set for the previous pair cannot linger and ask
                    // for a second permission.
                    for (uint32_t i = 0; i < 2; ++i) {
                        const bool on = i == 0 ? d.on_t : d.on_n;
                        const uint32_t tri = i == 0 ? T : N;
                        tri_flags(tri, p.side == Side::tri && on ? static_cast<uint16_t>(p.property) : 0);
                        surface_u32(i, 0x44, p.side == Side::surface_44 && on ? p.property : 0);
                        surface_u16(i, 0x52, p.side == Side::surface_52 && on ? static_cast<uint16_t>(p.property) : 0);
                    }
                    // Null means that both sides agree and nothing has to be granted. For the
                    // triangle 0x1000 pair, "entering" gives class_bflags_0200 with flag 0x200, so
                    // the class flags below become 0x6210 with the flag and 0x6010 without it.
                    const char* needed = d.on_t == d.on_n ? nullptr : d.on_n ? p.enter_query : p.leave_query;
                    const uint32_t needed_flag = d.on_n ? p.enter_flag : p.leave_flag;
                    flags(0x10 | climb_and_drop | (flag && needed ? needed_flag : 0));
                    mover_class(answer ? granted : refused);
                    const bool passes = needed == nullptr || flag || answer;
                    EXPECT_EQ(pass(), passes ? N : 0u);
                    // One query is expected whenever a needed flag is missing, even if the answer
                    // is no; a present flag must spare the question altogether.
                    EXPECT_EQ(services.asked().size(), needed && !flag ? 1u : 0u);
                    // The emptiness check keeps a failed count above from turning into a read past
                    // the end of the list.
                    if (needed && !flag && !services.asked().empty()) {
                        EXPECT_EQ(services.asked()[0].name, needed);
                    }
                }
}

TEST_F(PassTest, BlockingRulesBeforeTheWallTest) {
    // The setup runs after the mesh, the two world words, the mover and the point are back at
    // their defaults, so a row states just what differs from a plain crossing of edge 1.
    struct Row {
        const char* name;
        std::function<void()> setup;
        uint32_t class_flags;
        bool passes;
    };
    // Rows come in near pairs that differ in one condition, which pins the cause of the block.
    // Those marking N 0x1000 carry class flag 0x200, the enter permission for that property, so
    // the world word alone decides them. With upper planes on both triangles even a point at y 9
    // passes, so that check concerns entering from a triangle without one.
    const Row rows[] = {
        {"open edge", [] {}, 0x10 | climb_and_drop, false},
        {"N marked 0x2 without 0x4 and no class flag 0x10", [&] { tri_flags(N, 0x2); }, climb_and_drop, false},
        {"N marked 0x2 with class flag 0x10", [&] { tri_flags(N, 0x2); }, 0x10 | climb_and_drop, true},
        {"N marked 0x6 without class flag 0x10", [&] { tri_flags(N, 0x6); }, climb_and_drop, true},
        {"world word 500 and N 0x1000", [&] { level.set_u32(world_word_500, 500), tri_flags(N, 0x1000); },
         0x10 | 0x200 | climb_and_drop, false},
        {"world word 500 and N 0x1000 while probing",
         [&] { level.set_u32(world_word_500, 500), tri_flags(N, 0x1000), level.set_u32(probing_word, 1); },
         0x10 | 0x200 | climb_and_drop, true},
        {"world word 499", [&] { level.set_u32(world_word_500, 499), tri_flags(N, 0x1000); },
         0x10 | 0x200 | climb_and_drop, true},
        {"probing into a surface with +0x54 bit 0x8", [&] { surface_u16(1, 0x54, 0x8), level.set_u32(probing_word, 1); },
         0x10 | climb_and_drop, false},
        {"probing within such surfaces",
         [&] { surface_u16(0, 0x54, 0x8), surface_u16(1, 0x54, 0x8), level.set_u32(probing_word, 1); },
         0x10 | climb_and_drop, true},
        {"not probing into such a surface", [&] { surface_u16(1, 0x54, 0x8); }, 0x10 | climb_and_drop, true},
        {"N's upper plane below the point", [&] { tri_flags(N, 0x40), set_vec(point, 5, 3.5f, 5); },
         0x10 | climb_and_drop, false},
        {"N's upper plane at the point", [&] { tri_flags(N, 0x40), set_vec(point, 5, 3, 5); }, 0x10 | climb_and_drop,
         true},
        {"both with upper planes", [&] { tri_flags(T, 0x40), tri_flags(N, 0x40), set_vec(point, 5, 9, 5); },
         0x10 | climb_and_drop, true},
        {"actor on a platform", [&] { kalvo::write_u8(rdram, mover, 1), level.set_u32(mover + 0x168, 0x20000); },
         0x10 | climb_and_drop, false},
        {"object with the platform bit", [&] { level.set_u32(mover + 0x168, 0x40000); }, 0x10 | climb_and_drop, true},
        {"N 0x80 without class flag 0x100", [&] { tri_flags(N, 0x80); }, 0x10 | climb_and_drop, false},
        {"N 0x80 with class flag 0x100", [&] { tri_flags(N, 0x80); }, 0x110 | climb_and_drop, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        build(0, true);
        level.set_u32(world_word_500, 0);
        level.set_u32(probing_word, 0);
        kalvo::write_u8(rdram, mover, 2);
        level.set_u32(mover + 0x168, 0);
        set_vec(point, 5, 0, 5);
        r.setup();
        flags(r.class_flags);
        // The row's name picks the edge: "open edge" goes through edge 0, which has no neighbour,
        // and the other rows use edge 1. Renaming that row would send it across the shared edge
        // and change its result.
        EXPECT_EQ(pass(std::string(r.name) == "open edge" ? 0 : 1), r.passes ? N : 0u);
    }
}

TEST_F(PassTest, OneWayEdgeNeedsDropAndFallsToTheFloorBelow) {
    build(0, false);
    tri_flags(T, 0x20);
    // Climb is granted and drop is not, so the call has to ask for drop, and the refused class
    // answers no.
    flags(0x10 | 0x2000);
    EXPECT_EQ(pass(), 0u) << "no drop";
    EXPECT_EQ(services.count("class_active_bflags_0002"), 1u);
    mover_class(granted);
    EXPECT_EQ(pass(), N) << "drop from the class query, the point on N";
    flags(0x10 | climb_and_drop);
    // (2, 0, 2) lies under T's own corner, off N, so the drop looks for a floor below and finds C
    // at y -5.
    set_vec(point, 2, 0, 2);
    EXPECT_EQ(pass(), C) << "the point outside N: the floor below it";
    // The search starts from the mover's height: at y -6 it is already beneath C, so there is
    // nothing left to land on.
    set_vec(mover + 4, 2, -6, 2);
    EXPECT_EQ(pass(), 0u) << "no floor below the mover's height";
    // A one-way flag with N linking back is an ordinary edge.
    build(0, true);
    tri_flags(T, 0x20);
    flags(0x10 | 0x2000);
    mover_class(refused);
    set_vec(mover + 4, 2, 1, 2);
    EXPECT_EQ(pass(), N);
}

// With this flag the kind of the target decides, not that of the triangle left behind: the floor N
// is refused, while the wall N is entered from a floor and from a wall alike. Climb and drop are
// both granted, so they cannot cause the refusal.
TEST_F(PassTest, ClassFlag0x80EntersWallsOnly) {
    flags(0x10 | 0x80 | climb_and_drop);
    EXPECT_EQ(pass(), 0u) << "a floor triangle";
    tri_flags(N, 0x8);
    EXPECT_EQ(pass(), N) << "a wall";
    tri_flags(T, 0x8);
    EXPECT_EQ(pass(), N) << "from a wall too";
}

TEST_F(PassTest, ClimbAndDropOverVertexHeights) {
    // Climb alone passes when N's vertex sum is above T's, drop alone when it is equal or lower.
    // Without climb a higher N can still be entered from above: for h 5 the mover must be over 5 +
    // 2 = 7, so 7.01 passes and 7 does not, and probing closes this way even at 10.
    struct Row {
        bool climb, drop, probing;
        float h, mover_y;
        bool passes;
    };
    // N is a wall (flag 0x8); its vertex sum is h against T's 0. The step height is 2.
    const Row rows[] = {
        {true, true, false, 5, 1, true},    {true, true, false, -5, 1, true},   {true, false, false, 5, 1, true},
        {true, false, false, 0, 1, false},  {true, false, false, -5, 1, false}, {false, true, false, -5, 1, true},
        {false, true, false, 0, 1, true},   {false, true, false, 5, 10, true},  {false, true, false, 5, 7, false},
        {false, false, false, 5, 7.01f, true}, {false, false, false, 5, 7, false}, {false, false, true, 5, 10, false},
        {false, false, false, 0, 10, false}, {false, false, false, -5, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "climb " << r.climb << " drop " << r.drop << " probing " << r.probing
                                        << " h " << r.h << " y " << r.mover_y);
        build(r.h, true);
        // Rebuilding for the row's h comes first, since the wall flag belongs to the triangle just
        // laid out.
        tri_flags(N, 0x8);
        level.set_u32(probing_word, r.probing);
        set_vec(mover + 4, 2, r.mover_y, 2);
        flags(0x10 | (r.climb ? 0x2000 : 0) | (r.drop ? 0x4000 : 0));
        EXPECT_EQ(pass(), r.passes ? N : 0u);
        // Each ability missing from the flags is asked about once, even where the heights make its
        // answer irrelevant, as in the rows with drop alone and a lower N.
        EXPECT_EQ(services.count("class_bflags_0001"), r.climb ? 0u : 1u);
        EXPECT_EQ(services.count("class_active_bflags_0002"), r.drop ? 0u : 1u);
    }
}

TEST_F(PassTest, LeavingAWallAndHeadingIntoAFacingWall) {
    // Leaving a wall with class flag 0x40: a floor beyond always passes.
    tri_flags(T, 0x8);
    flags(0x10 | 0x40);
    EXPECT_EQ(pass(), N);
    // From a facing wall to a wall that does not face: only from above T's floor
    // plane (y 0) plus the margin 0.5.
    tri_flags(T, 0x8 | 0x10);
    tri_flags(N, 0x8);
    set_vec(mover + 4, 2, 0.4f, 2);
    EXPECT_EQ(pass(), 0u);
    // The bound is inclusive: 0 + 0.5 passes exactly at 0.5, a value a float holds without
    // rounding.
    set_vec(mover + 4, 2, 0.5f, 2);
    EXPECT_EQ(pass(), N);

    // Into a higher facing wall from the floor: edge 1 heads pi/4, so the mover
    // climbs when its heading is within 0.5 above or 0.25 below 3 pi / 4.
    build(5, true);
    tri_flags(N, 0x8 | 0x10);
    flags(0x10 | 0x40);
    set_vec(mover + 4, 2, 1, 2);
    const float a = 3 * static_cast<float>(M_PI) / 4;
    struct Row {
        float heading;
        bool passes;
    };
    // The accepted headings run from about 2.11 to 2.86 around 3 pi / 4, which is about 2.36. The
    // offsets sit 0.05 to either side of both limits, far enough that rounding cannot flip a row.
    for (Row r : {Row{a, true}, Row{a + 0.45f, true}, Row{a + 0.55f, false}, Row{a - 0.2f, true}, Row{a - 0.3f, false}}) {
        SCOPED_TRACE(r.heading);
        kalvo::write_f32(rdram, mover + 0x70, r.heading);
        EXPECT_EQ(pass(), r.passes ? N : 0u);
    }
}

}  // namespace
}  // namespace collision_test
