// The floor route search on grid meshes with the real edge test behind a
// recording stand-in that can block one edge: the early answers, the box, the
// goal point near the goal and the point two steps ahead farther off, the kept
// route followed and freed, the marks cleared, the candidates' order, the stack
// floor, the entry budget and a failed allocation; and an actor walked to the
// goal around a wall one frame at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "actors/actor_record.h"
#include "game/world/collision/collision_fixture.h"
#include "level_flow/level_flow.h"
#include "route_mesh.h"
#include "support/seams.h"

namespace level_flow_test {
namespace {

using collision_test::V3;
using world_test::fbits;

constexpr uint32_t box_half_size = 0x800AA00C, crossing_word = 0x800A8918, probing_word = 0x800AE4F8;
constexpr uint32_t search_pointer = 0x800EA890;
constexpr uint32_t route_tag = 0x800AA000;

class FloorRouteTest : public collision_test::CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        level.set_f32(box_half_size, 1000.0f);
        level.set_u32(crossing_word, 0);
        level.set_u32(probing_word, 1);
        actor_array = level.actors(1);
        a = level.actor(0);
        b = a + game::actor::behaviour;
        fakes.fake("coll_edge_passable").args({"mover", "tri", "edge"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t n = static_cast<uint32_t>(ctx->r5), edge = static_cast<uint32_t>(ctx->r6) % 3;
            const uint32_t t = kalvo::read_u32(r, n + 0x10 + 4 * edge);
            tested.push_back({n, t});
            EXPECT_EQ(kalvo::read_u32(r, static_cast<uint32_t>(ctx->r4)), a) << "the mover record names the actor";
            EXPECT_EQ(kalvo::read_u32(r, static_cast<uint32_t>(ctx->r4) + 4), crossing_word);
            if (blocked == std::make_pair(n, t) || blocked == std::make_pair(t, n)) return kalvo::set_result_u32(ctx, 0);
            fh_test::call_real("game::coll_edge_passable", r, ctx);
        });
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            if (fail_alloc) return kalvo::set_result_u32(ctx, 0);
            const uint32_t handle = next_block;
            kalvo::write_u32(r, handle, handle + 16);
            next_block += 16 + ((static_cast<uint32_t>(ctx->r5) + 15) & ~15u);
            kalvo::set_result_u32(ctx, handle);
        });
        fakes.fake("heap_free").args({"", "handle"});
    }

    void use(const RouteMesh& m) {
        mesh = m;
        m.build(level);
    }
    uint32_t tri(uint32_t i) const { return level.tri(i); }
    V3 centroid(uint32_t t) const {
        V3 c{0, 0, 0};
        for (uint32_t i = 0; i < 3; ++i) {
            V3 v = corner(t, i);
            c.x += v.x / 3;
            c.z += v.z / 3;
        }
        return c;
    }
    // Puts the actor on triangle i (at its centre unless a point is given).
    void stand_on(uint32_t i) {
        const V3 c = centroid(tri(i));
        stand_at(i, static_cast<float>(c.x), static_cast<float>(c.z));
    }
    void stand_at(uint32_t i, float x, float z) {
        level.set_floats(a + 4, {x, 0.0f, z});
        level.set_u32(a + 0x10, tri(i));
    }
    // One call with the goal at the centre of triangle i; the output at `out`.
    uint32_t route(uint32_t goal_index, bool keep, uint32_t stack_top = fh_test::GameCaller::default_stack_top) {
        const V3 g = centroid(tri(goal_index));
        goal = {static_cast<float>(g.x), 5.0f, static_cast<float>(g.z)};
        level.set_floats(out, {-1.0f, -1.0f, -1.0f});
        fh_test::GameCaller caller(rdram, stack_top);
        const uint32_t v0 = caller
                                .call(game::floor_route_next_point,
                                      {a, fbits(goal.x), fbits(goal.y), fbits(goal.z), tri(goal_index), crossing_word,
                                       out, keep ? 1u : 0u})
                                .v0;
        for (uint32_t i = 0; i < mesh.tris.size(); ++i)
            EXPECT_EQ(kalvo::read_u16(rdram, tri(i) + 2) & 0x8000, 0) << "a mark left on triangle " << i;
        return v0;
    }
    void expect_out_goal() const { EXPECT_VEC_POINT(vec(out), goal.x, goal.y, goal.z); }
    void expect_out_centre(uint32_t i) const {
        const V3 c = centroid(tri(i));
        EXPECT_NEAR(vec(out).x, c.x, 1e-4);
        EXPECT_EQ(vec(out).y, 0.0);
        EXPECT_NEAR(vec(out).z, c.z, 1e-4);
    }
    static void EXPECT_VEC_POINT(V3 got, float x, float y, float z) {
        EXPECT_EQ(got.x, x);
        EXPECT_EQ(got.y, y);
        EXPECT_EQ(got.z, z);
    }
    // The search record of the last search and its entries' triangles, in order.
    uint32_t record() const { return word(search_pointer); }
    std::vector<uint32_t> entry_tris() const {
        std::vector<uint32_t> tris;
        for (uint32_t i = 0; i < word(record() + 0xCB4); ++i) tris.push_back(word(record() + 0x30 + 16 * i));
        return tris;
    }
    uint32_t route_handle() const { return word(b + 0x100); }
    std::vector<uint32_t> route_tris() const {
        std::vector<uint32_t> tris;
        const uint32_t data = word(route_handle());
        for (uint32_t i = 0; i < kalvo::read_u8(rdram, b + 0x106); ++i) tris.push_back(word(data + 16 * i));
        return tris;
    }

    RouteMesh mesh;
    uint32_t actor_array = 0, a = 0, b = 0;
    const uint32_t out = scratch;
    struct {
        float x, y, z;
    } goal{};
    std::pair<uint32_t, uint32_t> blocked{0, 0};
    std::vector<std::pair<uint32_t, uint32_t>> tested;
    bool fail_alloc = false;
    uint32_t next_block = scratch + 0x1000;
};

TEST_F(FloorRouteTest, EarlyAnswersGiveTheGoalPointWithoutASearch) {
    use(RouteMesh::grid(4, 1, 10.0f));
    stand_on(3);
    EXPECT_EQ(route(3, true), 1u);
    expect_out_goal();
    EXPECT_TRUE(tested.empty());
    EXPECT_EQ(route_handle(), 0u);

    level.set_u32(a + 0x30, actor_array);  // standing on another actor
    EXPECT_EQ(route(7, true), 1u);
    expect_out_goal();
    level.set_u32(a + 0x30, 0);
    level.set_u32(a + 0x10, 0);  // no floor triangle
    EXPECT_EQ(route(7, true), 1u);
    expect_out_goal();
    EXPECT_TRUE(tested.empty());
}

TEST_F(FloorRouteTest, AGoalOutsideTheBoxIsNotReached) {
    use(RouteMesh::grid(20, 1, 10.0f));
    level.set_f32(box_half_size, 30.0f);
    stand_on(0);
    EXPECT_EQ(route(39, true), 0u);  // x 190..200, the box ends near 40
    expect_out_goal();
    EXPECT_EQ(word(record() + 0xCB4), 0u) << "the goal triangle gets no entry";
    EXPECT_EQ(route_handle(), 0u);
}

TEST_F(FloorRouteTest, NearGoalsGiveTheGoalPointFartherOnesTheCentreTwoStepsAhead) {
    use(RouteMesh::grid(6, 1, 10.0f));  // a strip of 12: each step one triangle
    struct Row {
        uint32_t actor, goal;
        int ahead;  // -1: the goal point
    };
    for (Row r : {Row{0, 1, -1}, Row{0, 2, -1}, Row{0, 3, 2}, Row{4, 11, 6}, Row{9, 2, 7}}) {
        SCOPED_TRACE(testing::Message() << r.actor << " to " << r.goal);
        stand_on(r.actor);
        EXPECT_EQ(route(r.goal, false), 1u);
        if (r.ahead < 0) expect_out_goal();
        else expect_out_centre(static_cast<uint32_t>(r.ahead));
        EXPECT_EQ(route_handle(), 0u) << "no route kept";
    }
}

TEST_F(FloorRouteTest, AKeptRouteIsFollowedAndFreedAtItsEnd) {
    use(RouteMesh::grid(6, 1, 10.0f));
    stand_on(1);
    EXPECT_EQ(route(6, true), 1u);
    expect_out_centre(3);
    ASSERT_NE(route_handle(), 0u);
    const uint32_t handle = route_handle();
    auto alloc = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(alloc.size(), 1u);
    EXPECT_EQ(alloc[0].a[1], 6u * 16);
    EXPECT_EQ(alloc[0].a[2], 3u);
    EXPECT_EQ(alloc[0].a[3], route_tag);
    std::vector<uint32_t> want;
    for (uint32_t i = 1; i <= 6; ++i) want.push_back(tri(i));
    EXPECT_EQ(route_tris(), want);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x104), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x105), 2);

    // Later frames follow the route whatever the goal: on entry 3 steer for entry 5.
    tested.clear();
    stand_on(4);
    EXPECT_EQ(route(0, true), 1u);
    expect_out_centre(6);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x104), 3);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x105), 5);
    EXPECT_TRUE(tested.empty()) << "no search while a route is kept";
    // Off the route: the indices stay.
    stand_on(11);
    EXPECT_EQ(route(0, true), 1u);
    expect_out_centre(6);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x104), 3);
    // On the last entry the route is used up: freed, result 0, the output untouched.
    stand_on(6);
    EXPECT_EQ(route(0, true), 0u);
    EXPECT_EQ(vec(out).x, -1.0);
    EXPECT_EQ(route_handle(), 0u);
    auto freed = fakes.calls_of("heap_free");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a[1], handle);
}

TEST_F(FloorRouteTest, AFailedRouteAllocationKeepsTheAnswerAndStoresNothing) {
    use(RouteMesh::grid(6, 1, 10.0f));
    stand_on(0);
    fail_alloc = true;
    EXPECT_EQ(route(8, true), 1u);
    expect_out_centre(2);
    EXPECT_EQ(route_handle(), 0u);
    EXPECT_TRUE(fakes.calls_of("heap_free").empty());
}

TEST_F(FloorRouteTest, CandidatesAreTriedNearestFirstAndEqualKeysInTheGamesOrder) {
    // A goal triangle whose three edges lead to triangles placed at chosen
    // spots: triangles at the same spot share their corners, so their keys are
    // equal; the actor stands on a triangle the search cannot reach.
    struct Row {
        const char* what;
        std::vector<int> spot;  // per edge of the goal: the spot of its neighbour, -1 none
        std::vector<int> order;  // the goal's edges in the order their neighbours get entries
    };
    const Row rows[] = {
        {"two equal: the later edge first", {0, 0, -1}, {1, 0}},
        {"two equal on edges 0 and 2", {0, -1, 0}, {2, 0}},
        {"two unequal: the nearer first", {1, 0, -1}, {1, 0}},
        {"two unequal, nearer on the first edge", {0, 1, -1}, {0, 1}},
        {"three equal: edge order", {0, 0, 0}, {0, 1, 2}},
        {"three by distance", {2, 0, 1}, {1, 2, 0}},
        {"three, two equal nearest", {1, 0, 0}, {1, 2, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level = fh_test::LevelBuilder{rdram};
        fh_test::ConsoleMemoryTest::SetUp();
        fh_test::write_collision_data(rdram);
        level.set_f32(box_half_size, 1000.0f);
        level.set_u32(probing_word, 1);
        actor_array = level.actors(1);
        a = level.actor(0);
        b = a + game::actor::behaviour;
        RouteMesh m;
        m.vertices = {{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}};
        // Spot s: a small triangle 10 + 10 s units from the actor, who stands at -5, -5.
        for (int s = 0; s < 3; ++s) {
            const float x = 5.0f + 10.0f * static_cast<float>(s);
            m.vertices.push_back({x, 0, 0, 0});
            m.vertices.push_back({x, 0, 1, 0});
            m.vertices.push_back({x + 1, 0, 0, 0});
        }
        fh_test::LevelBuilder::MeshTri goal_tri;
        goal_tri.v = {0, 1, 2};
        m.tris.push_back(goal_tri);
        std::vector<uint32_t> by_edge(3, 0);
        for (uint32_t k = 0; k < 3; ++k) {
            if (r.spot[k] < 0) continue;
            fh_test::LevelBuilder::MeshTri n;
            const uint16_t v0 = static_cast<uint16_t>(3 + 3 * r.spot[k]);
            n.v = {v0, static_cast<uint16_t>(v0 + 1), static_cast<uint16_t>(v0 + 2)};
            n.adjacent = {-1, 0, -1};
            m.tris[0].adjacent[k] = static_cast<int32_t>(m.tris.size());
            by_edge[k] = static_cast<uint32_t>(m.tris.size());
            m.tris.push_back(n);
        }
        const uint32_t lone = m.add_lone({-9, -9, -8}, {-9, -8, -9});
        use(m);
        stand_at(lone, -5.0f, -5.0f);
        EXPECT_EQ(route(0, false), 0u);
        std::vector<uint32_t> want{tri(0)};
        for (int k : r.order) want.push_back(tri(by_edge[static_cast<uint32_t>(k)]));
        EXPECT_EQ(entry_tris(), want);
    }
}

TEST_F(FloorRouteTest, TheStackFloorEndsTheSearch) {
    use(RouteMesh::grid(6, 1, 10.0f));
    stand_on(0);
    // The search's own frame takes the stack pointer below the floor.
    EXPECT_EQ(route(6, true, 0x800F83B0 + 0x100), 0u);
    expect_out_goal();
    EXPECT_EQ(word(record() + 0xCB4), 0u);
    // Each level of the search opens a frame of 48 bytes: with room for about
    // four levels, a route six triangles long is out of reach, a shorter one not.
    const uint32_t top = 0x800F83B0 + 0xDA0 + 16 + 48 * 4;
    EXPECT_EQ(route(6, false, top), 0u);
    int32_t deepest = -1;
    for (uint32_t i = 0; i < word(record() + 0xCB4); ++i)
        deepest = std::max(deepest, static_cast<int32_t>(word(record() + 0x30 + 16 * i + 8)));
    EXPECT_EQ(deepest, 3) << "four levels: the goal and three steps";
    EXPECT_EQ(route(3, false, top), 1u);
    expect_out_centre(2);
}

TEST_F(FloorRouteTest, ABigMeshMakesNoMoreThan200Entries) {
    RouteMesh m = RouteMesh::grid(15, 10, 10.0f);  // 300 triangles, all linked
    const uint32_t lone = m.add_lone({-50, -50, -49}, {-50, -49, -50});
    use(m);
    stand_at(lone, 0.0f, 0.0f);
    EXPECT_EQ(route(m.b(14, 9), true), 0u);
    expect_out_goal();
    EXPECT_EQ(word(record() + 0xCB4), 200u);
    EXPECT_EQ(word(record() + 0xCB0), record() + 0x30 + 200 * 16);
}

// An actor moved each frame to the point the search gives, on a strip of two
// rows of twelve triangles, with the edge between b(2, 0) and a(3, 0) a wall.
TEST_F(FloorRouteTest, AnActorWalksAroundAWallToTheGoal) {
    RouteMesh m = RouteMesh::grid(6, 2, 10.0f);
    use(m);
    blocked = {tri(m.b(2, 0)), tri(m.a(3, 0))};
    const uint32_t goal = m.b(5, 0);
    stand_on(m.a(0, 0));
    auto on_tri = [&](V3 p) {
        for (uint32_t i = 0; i < m.tris.size(); ++i) {
            const V3 c = centroid(tri(i));
            if (std::abs(c.x - p.x) < 1e-3 && std::abs(c.z - p.z) < 1e-3) return i;
        }
        return ~0u;
    };
    std::vector<uint32_t> walked{m.a(0, 0)};
    int frames = 0;
    while (word(a + 0x10) != tri(goal) && frames < 20) {
        ASSERT_EQ(route(goal, true), 1u) << "frame " << frames;
        if (frames == 0) {
            // The route kept: neighbours each step, never across the wall.
            const std::vector<uint32_t> r = route_tris();
            ASSERT_EQ(r.size(), 14u);
            EXPECT_EQ(r.front(), tri(m.a(0, 0)));
            EXPECT_EQ(r.back(), tri(goal));
            for (size_t i = 0; i + 1 < r.size(); ++i) {
                bool linked = false;
                for (uint32_t k = 0; k < 3; ++k) linked |= word(r[i] + 0x10 + 4 * k) == r[i + 1];
                EXPECT_TRUE(linked) << i;
                EXPECT_FALSE((std::make_pair(r[i], r[i + 1]) == blocked) ||
                             (std::make_pair(r[i + 1], r[i]) == blocked));
            }
        }
        const uint32_t next = on_tri(vec(out));
        ASSERT_NE(next, ~0u);
        stand_on(next);
        walked.push_back(next);
        ++frames;
    }
    EXPECT_EQ(frames, 7) << "two route triangles a frame over thirteen steps";
    EXPECT_EQ(route(goal, true), 0u) << "on the last triangle the route is used up";
    EXPECT_EQ(route_handle(), 0u);
    EXPECT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_alloc_tagged").size(), 1u) << "one search for the whole walk";
}

}  // namespace
}  // namespace level_flow_test
