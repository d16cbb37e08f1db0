// A level's start-up content (target total, gauge, item kind, carried items at
// random points on the real floor), the single spawns, rumble effects by id and
// the reset of a level change's fields.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace setup_test {

using Tri = fh_test::LevelBuilder::Tri;

constexpr uint32_t item_selection = 0x800C437C;
constexpr uint32_t selected_entry = 0x800C2264;
constexpr uint32_t selected_kind_index = 0x800AB53C;
constexpr uint32_t picks = 0x800C2220;
constexpr uint32_t first_character = 0x800CBE4C;
constexpr uint32_t carried = 0x1585;
constexpr uint32_t sentinel = 0xDEADBEEF;

// Arguments 0 to n - 1 of a call, the stacked ones read from the caller's stack.
std::vector<uint32_t> args_of(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    std::vector<uint32_t> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(kalvo::arg_u32(rdram, ctx, i));
    return v;
}

// A level with a flat floor at height 0 over x and z 0 to 1000 (two triangles),
// the five item kinds in the kind-id list, level entries of kind 12 for the
// entry ids, a first character, and fakes of the points, the random numbers and
// the pool that record what they were asked.
class SetupTest : public WorldTest {
protected:
    static constexpr uint32_t points = scratch + 0x1000;
    static constexpr uint32_t character = scratch + 0x2000;
    static constexpr uint32_t spawned = scratch + 0x4000;  // actors the pool hands out

    void SetUp() override {
        WorldTest::SetUp();
        for (uint32_t i = 0; i < 3; ++i) level.set_u32(0x800A9A98 + 4 * i, (i + 1) % 3);
        level.set_f32(0x800A9B38, -30000.0f);
        level.set_f32(0x800A9B3C, 0.25f);
        Tri a, b;
        a.v = {{{0, 0, 0}, {0, 0, 1000}, {1000, 0, 0}}};
        b.v = {{{1000, 0, 1000}, {1000, 0, 0}, {0, 0, 1000}}};
        level.collision(1, {{0, 0, 1000, 1000, {a, b}}});
        level.u16_ids(0x78, {7, 1003, 1021, 1018, 1012, 1017});
        std::vector<std::vector<uint32_t>> entries;
        for (uint32_t id : {601u, 602u, 603u, 604u, 605u, 606u, 999u}) entries.push_back({12, 0, 0, id << 16});
        entries.push_back({11, 0, 0, 607u << 16});
        level.block(0x44, entries);
        level.set_f32(0x800A7464, 1.5f);  // the carried items' scale
        level.set_f32(0x800A75A4, 0.5f);  // the single spawns' scale
        level.set_u32(first_character, character);

        // Ten points of id 501, indices 4 to 13 of the level's points.
        for (uint32_t i = 0; i < 14; ++i) level.set_floats(points + 20 * i, {100.0f + 10 * i, 50.0f, 200.0f + i});
        fakes.fake("level_find_points").then([this](uint8_t* rd, kalvo_context* ctx) {
            find_ids.push_back(static_cast<uint32_t>(ctx->r5));
            if (points_at != 0) {
                kalvo::write_u32(rd, static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(points_first));
                kalvo::write_u32(rd, static_cast<uint32_t>(ctx->r7), static_cast<uint32_t>(points_last));
            }
            kalvo::set_result_u32(ctx, points_at);
        });
        // The scripted numbers, then 0, 1, 2... once they are used up.
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            if (random.empty()) {
                kalvo::set_result_u32(ctx, unscripted++);
                return;
            }
            kalvo::set_result_u32(ctx, random.front());
            random.pop_front();
        });
        fakes.fake("actor_spawn_from_pool").then([this](uint8_t* rd, kalvo_context* ctx) {
            spawn_args.push_back(args_of(rd, ctx, 16));
            const uint32_t actor = pool.empty() ? spawned + 0x400 * static_cast<uint32_t>(spawn_args.size()) : pool.front();
            if (!pool.empty()) pool.pop_front();
            kalvo::set_result_u32(ctx, actor);
        });
    }

    // The run of points level_find_points reports (at 0: none).
    void fake_points(int32_t first, int32_t last, uint32_t address = points) {
        points_first = first;
        points_last = last;
        points_at = address;
    }

    void setup(uint32_t selection, uint8_t carried_count) {
        level.set_u32(item_selection, selection);
        kalvo::write_u8(rdram, character + carried, carried_count);
        call(game::world_setup_actors, {W});
    }

    int32_t points_first = 4, points_last = 13;
    uint32_t points_at = points;
    std::deque<uint32_t> random;
    uint32_t unscripted = 0;
    std::deque<uint32_t> pool;  // the actors the pool hands out, in order (default: fresh ones)
    std::vector<std::vector<uint32_t>> spawn_args;
    std::vector<uint32_t> find_ids;
};

TEST_F(SetupTest, TargetTotalAndGauge) {
    level.actors(5);
    level.set_f32(0x800A7444, 1.5f);
    level.set_f32(0x800A7448, 30.0f);
    level.set_f32(0x800A744C, 40.0f);
    struct Actor {
        uint16_t type, total, done;
    } actors[] = {{7300, 10, 0}, {7300, 4, 2}, {7300, 4, 3}, {7301, 5, 0}, {7300, 0, 0}};
    for (uint32_t i = 0; i < 5; ++i) {
        kalvo::write_u16(rdram, level.actor(i) + 0xD8, actors[i].type);
        kalvo::write_u16(rdram, level.actor(i) + 0x16C, actors[i].total);
        kalvo::write_u16(rdram, level.actor(i) + 0x16E, actors[i].done);
    }
    setup(0, 0);
    // 10 counts; 2 x 1.5 < 4 counts; 3 x 1.5 is not below 4; the wrong type and an empty total add nothing.
    EXPECT_EQ(word(W + 0x188C), 14u);
    EXPECT_EQ(word(W + 0x1890), 14u);
    EXPECT_EQ(kalvo::read_f32(rdram, W + 0x1894 + 0xC), 30.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, W + 0x1894 + 0x10), 40.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, W + 0x1894 + 8), 1.0f);
}

TEST_F(SetupTest, SelectionGivesEntryIdAndKindIndex) {
    struct Row {
        uint32_t selection, entry_id, kind_index;
    } rows[] = {{1, 602, 1}, {2, 604, 2}, {3, 601, 3}, {4, 605, 4}, {5, 606, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selection);
        setup(r.selection, 0);
        EXPECT_EQ(word(selected_entry), r.entry_id);
        EXPECT_EQ(word(selected_kind_index), r.kind_index);
    }
}

// The selection word is also the overlay's shadow offset: outside 1 to 5 nothing
// is chosen or spawned and the carried count stays.
TEST_F(SetupTest, SelectionOutsideTheTableChoosesNothing) {
    for (uint32_t s : {0u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(s);
        level.set_u32(selected_entry, sentinel);
        level.set_u32(selected_kind_index, sentinel);
        setup(s, 5);
        EXPECT_EQ(word(selected_entry), sentinel);
        EXPECT_EQ(word(selected_kind_index), sentinel);
        EXPECT_EQ(byte(character + carried), 5u);
    }
    EXPECT_TRUE(find_ids.empty());
    EXPECT_TRUE(spawn_args.empty());
}

TEST_F(SetupTest, CarriedItemsSpawnAtTheirPointsOnTheFloor) {
    struct Row {
        uint8_t carried, spawns, left;
    } rows[] = {{0, 0, 0}, {2, 2, 0}, {4, 3, 1}, {5, 3, 2}, {6, 3, 3}, {7, 3, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.carried));
        spawn_args.clear();
        random = {7, 2, 9, 0, 5, 3};
        setup(4, r.carried);
        EXPECT_EQ(byte(character + carried), r.left);
        ASSERT_EQ(spawn_args.size(), r.spawns);
        const uint32_t order[] = {7, 2, 9};
        for (uint32_t s = 0; s < r.spawns; ++s) {
            SCOPED_TRACE(s);
            const uint32_t p = points + 20 * (4 + order[s]);
            const std::vector<uint32_t>& a = spawn_args[s];
            EXPECT_EQ(a[0], W + 0x171C);
            EXPECT_EQ(a[1], 4u) << "kind index of kind 1012";
            EXPECT_EQ(a[2], 0u);
            EXPECT_EQ(kalvo::read_s16(rdram, a[3] + 0xC), 605) << "the level entry of kind 12 and id 605";
            EXPECT_EQ(word(a[3]), 12u);
            EXPECT_EQ(a[4], level.tri(0)) << "the floor under the point";
            EXPECT_EQ(a[5], word(p));
            EXPECT_EQ(a[6], word(p + 4));
            EXPECT_EQ(a[7], word(p + 8));
            EXPECT_EQ((std::vector<uint32_t>(a.begin() + 8, a.end())),
                      (std::vector<uint32_t>{0, 0, 0, 0, fbits(1.5f), fbits(1.5f), fbits(1.5f), 0}));
            EXPECT_EQ(kalvo::read_u16(rdram, spawned + 0x400 * (s + 1) + 0xD8), 1012u);
        }
    }
    EXPECT_EQ(find_ids.front(), 501u);
}

TEST_F(SetupTest, FloorTriangleIsTheOneUnderThePoint) {
    // The first point lies in the first triangle's half (x + z < 1000), the second in the other's.
    level.set_floats(points + 20 * 4, {100.0f, 5.0f, 100.0f});
    level.set_floats(points + 20 * 5, {900.0f, 5.0f, 900.0f});
    fake_points(4, 9);
    random = {0, 1, 2, 3, 4, 5};
    setup(1, 2);
    ASSERT_EQ(spawn_args.size(), 2u);
    EXPECT_EQ(spawn_args[0][4], level.tri(0));
    EXPECT_EQ(spawn_args[1][4], level.tri(1));
}

TEST_F(SetupTest, ScriptedRepeatsStillGiveSixDistinctPicks) {
    random = {13, 3, 23, 5, 3, 15, 1, 0, 2, 12, 22, 4};
    setup(1, 0);
    std::vector<uint32_t> got;
    for (uint32_t s = 0; s < 6; ++s) got.push_back(word(picks + 4 * s));
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 5, 1, 0, 2, 4}));
    EXPECT_TRUE(random.empty());
}

// Fewer than six points: only as many picks as points, the others stay unset and
// spawn nothing, so the draw ends.
TEST_F(SetupTest, FewerPointsThanPicksLeavesTheRestUnset) {
    fake_points(4, 5);
    random = {1, 1, 0};
    setup(2, 5);
    std::vector<uint32_t> got;
    for (uint32_t s = 0; s < 6; ++s) got.push_back(word(picks + 4 * s));
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    ASSERT_EQ(spawn_args.size(), 2u);
    EXPECT_EQ(spawn_args[0][5], word(points + 20 * 5));
    EXPECT_EQ(spawn_args[1][5], word(points + 20 * 4));
    EXPECT_EQ(byte(character + carried), 2u);
}

TEST_F(SetupTest, NoPointsNoEntryOrNoActorSpawnsNothingThere) {
    // No point of id 501.
    fake_points(0, 0, 0);
    setup(3, 3);
    EXPECT_TRUE(spawn_args.empty());
    EXPECT_EQ(byte(character + carried), 3u) << "nothing consumed without points";

    // No first character: nothing to carry.
    fake_points(4, 13);
    level.set_u32(first_character, 0);
    level.set_u32(item_selection, 1);
    call(game::world_setup_actors, {W});
    EXPECT_TRUE(spawn_args.empty());
    EXPECT_EQ(word(selected_entry), 602u) << "the item kind is still chosen";
    level.set_u32(first_character, character);

    // No level entry of kind 12 with the id: entry 607 is of kind 11.
    random = {0, 1, 2, 3, 4, 5};
    call(game::world_spawn_entry_effect, {W, fbits(10), fbits(0), fbits(10), 2, 607});
    EXPECT_TRUE(spawn_args.empty());

    // A pool without a free actor leaves that one out.
    // (A type code written through the null actor would fault on the unmapped page 0.)
    pool = {spawned + 0x100, 0, spawned + 0x300};
    setup(1, 3);
    ASSERT_EQ(spawn_args.size(), 3u);
    EXPECT_EQ(kalvo::read_u16(rdram, spawned + 0x100 + 0xD8), 1003u);
    EXPECT_EQ(kalvo::read_u16(rdram, spawned + 0x300 + 0xD8), 1003u);
}

TEST_F(SetupTest, SingleSpawnTypeCodesByEntryId) {
    struct Row {
        uint32_t entry_id;
        uint16_t type;
    } rows[] = {{602, 1003}, {604, 1021}, {605, 1012}, {606, 1017}, {601, 1018}, {603, 1018}, {999, 1018}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.entry_id);
        spawn_args.clear();
        call(game::world_spawn_entry_effect, {W, fbits(600), fbits(3), fbits(700), 9, r.entry_id});
        ASSERT_EQ(spawn_args.size(), 1u);
        const std::vector<uint32_t>& a = spawn_args[0];
        EXPECT_EQ(a[1], 9u);
        EXPECT_EQ(kalvo::read_s16(rdram, a[3] + 0xC), static_cast<int16_t>(r.entry_id));
        EXPECT_EQ(a[4], level.tri(1));
        EXPECT_EQ((std::vector<uint32_t>(a.begin() + 5, a.end())),
                  (std::vector<uint32_t>{fbits(600), fbits(3), fbits(700), 0, 0, 0, 0, fbits(0.5f), fbits(0.5f),
                                         fbits(0.5f), 0}));
        EXPECT_EQ(kalvo::read_u16(rdram, spawned + 0x400 + 0xD8), r.type);
    }
}

TEST_F(SetupTest, EffectSpawnAndRumbleEventsById) {
    std::vector<std::vector<uint32_t>> fx;
    fakes.fake("fx_spawn_at_point").then([&](uint8_t* rd, kalvo_context* ctx) { fx.push_back(args_of(rd, ctx, 11)); });
    call(game::world_spawn_effect_at, {W, 77, fbits(1), fbits(2), fbits(3), 5, fbits(9)});
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0], (std::vector<uint32_t>{W + 0x16EC, 0, 5, 0, 0, 0, fbits(1), fbits(2), fbits(3), 77, fbits(9)}));

    level.u32_ids(0x8C, {5, 7, 7, 7, 9});
    const uint32_t table = level.stride_table(0x90, 16, 5);
    std::vector<std::vector<uint32_t>> posted;
    fakes.fake("reqpool_add").then([&](uint8_t* rd, kalvo_context* ctx) { posted.push_back(args_of(rd, ctx, 8)); });
    struct Row {
        uint32_t id;
        std::vector<uint32_t> definitions;
    } rows[] = {{7, {1, 2, 3}}, {5, {0}}, {9, {4}}, {8, {}}, {0, {}}, {10, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        posted.clear();
        call(game::world_post_events_by_id,
             {W, 0x80510000, r.id, fbits(1), fbits(2), fbits(3), fbits(40), fbits(0.5f)});
        ASSERT_EQ(posted.size(), r.definitions.size());
        for (size_t i = 0; i < posted.size(); ++i)
            EXPECT_EQ(posted[i], (std::vector<uint32_t>{0x80510000, table + 8 + 16 * r.definitions[i], fbits(1),
                                                        fbits(2), fbits(3), fbits(40), fbits(0.5f), 0}));
    }
}

TEST_F(SetupTest, ClearTransitionResetsTheFields) {
    for (uint32_t off = 0x1858; off <= 0x1888; off += 4) level.set_word(off, sentinel);
    call(game::world_clear_transition, {W});
    struct Row {
        uint32_t offset, want;
    } rows[] = {{0x1858, 2}, {0x185C, 0}, {0x1860, 0}, {0x1864, 0}, {0x1868, sentinel}, {0x1878, sentinel},
                {0x187C, 0}, {0x1880, 0}, {0x1884, 0}, {0x1888, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(level.word(r.offset), r.want);
    }
}

}  // namespace
}  // namespace world_test
