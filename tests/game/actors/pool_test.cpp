// The pooled lists under one header and the world's repeller pool: taking and
// giving back records, and the push of the active repellers on a position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace rp = game::repeller;
namespace pl = game::pool;

// Strength is copied into the records by the set-up. k1 and k2 shape the push, (k1 - distance /
// radius) * k2, which with these values falls from 2 on the point to 0 at the radius.
constexpr uint32_t strength_constant = 0x800A7AF0, k1_constant = 0x800A7AE8, k2_constant = 0x800A7AEC;
constexpr float k1 = 1.0f, k2 = 2.0f;

class PoolTest : public ActorTest {
protected:
    static constexpr uint32_t header = game::light_list;

    void SetUp() override {
        ActorTest::SetUp();
        level.set_f32(strength_constant, 0.75f);
        level.set_f32(k1_constant, k1);
        level.set_f32(k2_constant, k2);
        // The world's repeller table: entry i's radius is 10 * (i + 1).
        table = level.stride_table(0x84, 8, 4);
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_u16(rdram, entry(i), static_cast<uint16_t>(10 * (i + 1)));
        // Comes after the constants, because the set-up writes the strength of 0.75 into all eight
        // records.
        call(game::actor_init_small_pool8, {header});
    }
    // The table starts with an 8-byte head, followed by 8-byte entries whose first halfword is the
    // radius. A taken record stores the address of its entry, not the index.
    uint32_t entry(uint32_t i) const { return table + 8 + 8 * i; }
    uint32_t record(uint32_t i) const { return header + pl::header_size + rp::size * i; }
    uint32_t take(uint32_t table_index) { return call(game::repel_take_for_entry, {header, table_index}).v0; }
    void give_back(uint32_t r) { call(game::obj_list_unlink, {header, r}); }
    // The used list from its head, following the next links.
    std::vector<uint32_t> used() const {
        std::vector<uint32_t> list;
        // Eight records exist, so stopping at nine turns a looped list into a failed comparison
        // instead of an endless walk.
        for (uint32_t r = word(header + pl::used_head); r != 0 && list.size() < 9; r = word(r + pl::next)) list.push_back(r);
        return list;
    }
    std::vector<uint32_t> free_list() const {
        std::vector<uint32_t> list;
        for (uint32_t r = word(header + pl::free_head); r != 0 && list.size() < 9; r = word(r + pl::next)) list.push_back(r);
        return list;
    }

    uint32_t table = 0;
};

TEST_F(PoolTest, SetUpLinksEightFreeRecords) {
    EXPECT_EQ(free_list(), (std::vector<uint32_t>{record(0), record(1), record(2), record(3), record(4), record(5),
                                                 record(6), record(7)}));
    EXPECT_EQ(word(header + pl::used_head), 0u);
    EXPECT_EQ(word(header + pl::used_tail), 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(word(record(i) + pl::previous), i == 0 ? 0 : record(i - 1));
        EXPECT_EQ(f32(record(i) + rp::strength), 0.75f);
    }
}

// Both lists work from their heads: the record given back last is the next one taken. After take,
// take the used list is 1, 0 and the free list starts at 2. Giving back record 0 removes the used
// tail, so record 1 has to become head and tail with both links cleared.
TEST_F(PoolTest, TakingAndGivingBack) {
    uint32_t a = take(2);
    EXPECT_EQ(a, record(0));
    EXPECT_EQ(word(a + rp::entry), entry(2));
    uint32_t b = take(0);
    EXPECT_EQ(used(), (std::vector<uint32_t>{b, a})) << "taken to the head";
    EXPECT_EQ(word(header + pl::used_tail), a);
    EXPECT_EQ(word(header + pl::free_head), record(2));
    EXPECT_EQ(word(record(2) + pl::previous), 0u);

    // Giving back the first taken leaves the other as head and tail.
    give_back(a);
    EXPECT_EQ(used(), (std::vector<uint32_t>{b}));
    EXPECT_EQ(word(header + pl::used_tail), b);
    EXPECT_EQ(word(b + pl::previous), 0u);
    EXPECT_EQ(word(b + pl::next), 0u);
    EXPECT_EQ(free_list().front(), a);
    // Putting a record at the front of the free list must also set the back link of the old front,
    // or a later removal would follow a stale link.
    EXPECT_EQ(word(record(2) + pl::previous), a);

    // Giving back the only one empties the used list.
    give_back(b);
    EXPECT_TRUE(used().empty());
    EXPECT_EQ(word(header + pl::used_tail), 0u);
    EXPECT_EQ(free_list().size(), 8u);

    // A taken record starts inactive, whatever it held.
    ASSERT_EQ(take(1), b);
    kalvo::write_u16(rdram, b + rp::active, 1);
    give_back(b);
    EXPECT_EQ(u16(b + rp::active), 1u) << "giving back leaves the record's fields";
    EXPECT_EQ(take(1), b);
    EXPECT_EQ(u16(b + rp::active), 0u);
}

TEST_F(PoolTest, NinthTakeGivesNothingAndChangesNothing) {
    for (uint32_t i = 0; i < 8; ++i) ASSERT_NE(take(i % 4), 0u);
    std::vector<uint32_t> before;
    // Copies the header and all eight records word by word; record(8) is the address just past the
    // last one. Comparing everything catches a failed take that touches a link before it notices
    // the empty list.
    for (uint32_t a = header; a < record(8); a += 4) before.push_back(word(a));
    EXPECT_EQ(take(1), 0u);
    std::vector<uint32_t> after;
    for (uint32_t a = header; a < record(8); a += 4) after.push_back(word(a));
    EXPECT_EQ(after, before);
}

// Adds points to the pool and compares the game's single-precision push with a double-precision
// model of it.
class RepelTest : public PoolTest {
protected:
    struct Point {
        float x, y, z;
        uint32_t table_index;  // radius 10 * (index + 1)
        bool active;
    };
    void points(const std::vector<Point>& list) {
        for (const Point& p : list) {
            // The active flag is written after the take, because taking clears it. Coordinates are
            // stored as signed 16-bit whole numbers, so the points in the rows must be whole, and
            // the cast goes through int16_t to keep negative ones well defined.
            uint32_t r = take(p.table_index);
            kalvo::write_u16(rdram, r + rp::position, static_cast<uint16_t>(static_cast<int16_t>(p.x)));
            kalvo::write_u16(rdram, r + rp::position + 2, static_cast<uint16_t>(static_cast<int16_t>(p.y)));
            kalvo::write_u16(rdram, r + rp::position + 4, static_cast<uint16_t>(static_cast<int16_t>(p.z)));
            kalvo::write_u16(rdram, r + rp::active, p.active ? 1 : 0);
        }
    }
    // The push at a position, added to a sum (1, 1, 1) and taken from a level of 10.
    void push(float x, float y, float z) {
        level.set_floats(sum, {1.0f, 1.0f, 1.0f});
        level.set_f32(level_word, 10.0f);
        call(game::repel_push_point, {header, fbits(x), fbits(y), fbits(z), sum, level_word});
    }
    // The same in double precision.
    static void expect_push(const std::vector<Point>& list, V3 at, V3 sum, double level, V3* want_sum, double* want_level) {
        // The radius test uses |x| + |y| + |z|, while the direction uses the true length. For the
        // point (10, 0, 0) of radius 20 seen from (4, 1, -2), the difference is (6, -1, 2) and the
        // distance 9. The strength is then (1 - 9 / 20) * 2 = 1.1, added along that difference and
        // taken off the level, which drops to 8.9.
        for (const Point& p : list) {
            if (!p.active) continue;
            V3 d{p.x - at.x, p.y - at.y, p.z - at.z};
            double dist = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z), r = 10.0 * (p.table_index + 1);
            if (dist >= r) continue;
            double len = collision_test::length(d);
            V3 v = len == 0 ? V3{0, 0, 0} : collision_test::scale(d, 1 / len);
            double s = (k1 - dist / r) * k2;
            sum = {sum.x + v.x * s, sum.y + v.y * s, sum.z + v.z * s};
            level -= s;
        }
        *want_sum = sum;
        *want_level = level;
    }

    uint32_t sum = scratch + 0x10, level_word = scratch + 0x20;
};

TEST_F(RepelTest, ActivePointsInsideTheirRadiusPush) {
    // The rows sit on the edges of the rule. The third has a distance of 6 + 2 + 2 = 10, equal to
    // its radius, and does not push. The inactive one lies well inside its radius of 40, so the
    // flag alone excludes it.
    struct Row {
        const char* what;
        std::vector<Point> points;
        V3 at;
    } rows[] = {
        {"inside one", {{10, 0, 0, 1, true}}, {4, 1, -2}},
        {"two add up", {{10, 0, 0, 1, true}, {0, 5, 5, 3, true}}, {4, 1, -2}},
        {"exactly at the radius", {{10, 0, 0, 0, true}}, {4, 2, -2}},
        {"beyond the radius", {{10, 0, 0, 0, true}}, {-4, 2, -2}},
        {"inactive", {{10, 0, 0, 3, false}}, {4, 1, -2}},
        {"on the point", {{3, 4, 5, 0, true}}, {3, 4, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rebuilds the pool, since the points of the previous row would otherwise still be in use
        // and push as well.
        SetUp();
        points(row.points);
        push(float(row.at.x), float(row.at.y), float(row.at.z));
        V3 want;
        double want_level;
        expect_push(row.points, row.at, {1, 1, 1}, 10, &want, &want_level);
        V3 got = vec(sum);
        EXPECT_NEAR(got.x, want.x, 1e-5);
        EXPECT_NEAR(got.y, want.y, 1e-5);
        EXPECT_NEAR(got.z, want.z, 1e-5);
        EXPECT_NEAR(f32(level_word), want_level, 1e-5);
    }
    // The rows that push nothing leave the prepared values exactly.
    SetUp();
    points({{10, 0, 0, 0, true}, {10, 0, 0, 3, false}});
    push(4, 2, -2);
    EXPECT_VEC_EQ(vec(sum), 1, 1, 1);
    EXPECT_EQ(f32(level_word), 10.0f);
    // A position on the point: no direction, the full strength off the level.
    SetUp();
    points({{3, 4, 5, 0, true}});
    push(3, 4, 5);
    EXPECT_VEC_EQ(vec(sum), 1, 1, 1);
    // The distance is 0, so the whole k1 * k2 = 2 comes off and the level is 8, while the sum
    // stays as it was because a zero difference has no direction to scale.
    EXPECT_EQ(f32(level_word), 10.0f - k1 * k2);
}

}  // namespace
}  // namespace actor_test
