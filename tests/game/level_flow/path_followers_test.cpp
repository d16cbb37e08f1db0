// Path followers on level-builder paths: the advance by mode and direction from
// a follower's state, the stop at the start for form-12 walkers, the placement on
// the nearest point, and the point read back clamped into the path's points.
#include <gtest/gtest.h>

#include <vector>

#include "actors/actor_record.h"
#include "game/world/world_fixture.h"
#include "level_flow/level_flow.h"

namespace level_flow_test {
namespace {

// SetUp puts -1.0f here, so the index is held as a float and each test begins from the same value.
constexpr uint32_t node_start = 0x800A75A0;  // the nearest-point search's start index
// path() writes one of these into the first halfword of the path header. They decide what an
// advance does beyond an end: turn round, wrap to the other end, or let the index run on to 5 or
// -1 on a five-point path.
constexpr int16_t back_and_forth = 0, loop = 1, one_way = 2;

// The follower under test is four bytes inside an actor record: the state byte, the path number
// byte, then a signed halfword index. Forward states are 2 (fresh) and 1, backward ones 4 and 3;
// an advance turns 2 into 1 and 4 into 3.
class PathFollowerTest : public world_test::WorldTest {
protected:
    // Some tests call this again after replacing the builder, so it has to set a and f anew; they
    // would otherwise keep the previous world's addresses.
    void SetUp() override {
        WorldTest::SetUp();
        kalvo::write_f32(rdram, node_start, -1.0f);
        level.actors(1);
        a = level.actor(0);
        f = a + 0x1E8;
    }
    // One path of n points along x (point i at x = 10 i) in this mode.
    void path(int16_t mode, int n) {
        std::vector<fh_test::LevelBuilder::Node> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back({10.0f * static_cast<float>(i), 0.0f, 0.0f});
        const uint32_t block = level.paths({nodes});
        // Both lookups use entry 0 because the block holds a single path. Mode and count are then
        // written over what the builder stored, with the count equal to the nodes laid out so that
        // the last index is n - 1.
        const uint32_t header = level.entry(level.entry(block, 0), 0);
        kalvo::write_u16(rdram, header, static_cast<uint16_t>(mode));
        kalvo::write_u16(rdram, header + 2, static_cast<uint16_t>(n));
    }
    void follower(int8_t state, int16_t index) {
        kalvo::write_u8(rdram, f, static_cast<uint8_t>(state));
        kalvo::write_u8(rdram, f + 1, 0);
        kalvo::write_u16(rdram, f + 2, static_cast<uint16_t>(index));
    }
    // The actor goes along with the follower because the form byte at 0x2DC and the flags at 0x2F0
    // lie in the actor, outside the follower's four bytes.
    void advance() { call(game::path_waypoint_advance, {f, a}); }
    int8_t state() const { return kalvo::read_s8(rdram, f); }
    int16_t index() const { return kalvo::read_s16(rdram, f + 2); }

    uint32_t a = 0, f = 0;
};

// Nine advances cover both turns: index 4 is followed by 3 and index 0 by 1, so neither end is
// seen twice. The last call has just turned forward, which leaves state 1.
TEST_F(PathFollowerTest, BackAndForthFromAFreshFollowerTurnsWithoutRepeatingTheEnds) {
    path(back_and_forth, 5);
    follower(2, 0);
    std::vector<int> seen;
    for (int i = 0; i < 9; ++i) {
        advance();
        seen.push_back(index());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 0, 1}));
    EXPECT_EQ(state(), 1);
}

TEST_F(PathFollowerTest, AdvanceByModeStateAndForm) {
    struct Row {
        const char* what;
        int16_t mode;
        int8_t state;
        int16_t index;
        uint8_t form;
        int8_t want_state;
        int16_t want_index;
        uint32_t want_flags;
    };
    // Each row makes one advance on a five-point path, so the ends are 0 and 4. Form 12 differs
    // from form 11 only at the start going backward: it ends with state 0, index -1 and flag 0x20,
    // where form 11 turns to state 1 and index 1.
    const Row rows[] = {
        {"loop backward from the start wraps", loop, 4, 0, 0, 3, 4, 0},
        {"loop forward from the end wraps", loop, 1, 4, 0, 1, 0, 0},
        {"one way forward stays past the end", one_way, 1, 4, 0, 1, 5, 0},
        {"one way backward stays before the start", one_way, 3, 0, 0, 3, -1, 0},
        {"form 12 stops at the start", back_and_forth, 3, 0, 12, 0, -1, 0x20},
        {"another form turns forward at the start", back_and_forth, 3, 0, 11, 1, 1, 0},
        {"stopped follower is left alone", back_and_forth, 0, 2, 0, 0, 2, 0},
        {"negative state is left alone", back_and_forth, -1, 2, 0, -1, 2, 0},
        {"state 5 is left alone", back_and_forth, 5, 2, 0, 5, 2, 0},
        {"state 4 runs backward as 3", back_and_forth, 4, 2, 0, 3, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level = fh_test::LevelBuilder{rdram};
        SetUp();
        path(r.mode, 5);
        follower(r.state, r.index);
        kalvo::write_u8(rdram, a + 0x2DC, r.form);
        // A bit set beforehand shows that the stop adds 0x20 to the flags, giving 0x120, instead
        // of replacing the word.
        kalvo::write_u32(rdram, a + 0x2F0, 0x100);
        advance();
        EXPECT_EQ(state(), r.want_state);
        EXPECT_EQ(index(), r.want_index);
        EXPECT_EQ(word(a + 0x2F0), 0x100 | r.want_flags);
    }
}

TEST_F(PathFollowerTest, StartPlacesForwardOnTheNearestPointAndTheLowerOfTwoEqual) {
    path(back_and_forth, 5);
    const uint32_t at = scratch;
    level.set_floats(at, {15.0f, 3.0f, 0.0f});  // 5 from points 1 and 2
    call(game::path_waypoint_start, {f, 0, at});
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(kalvo::read_u8(rdram, f + 1), 0);
    // Points 1 and 2 lie at x 10 and 20 and are equally far from 15 whether or not the 3 in y
    // counts, so only the tie rule decides.
    EXPECT_EQ(index(), 1);
    level.set_floats(at, {39.0f, 0.0f, 1.0f});
    call(game::path_waypoint_start, {f, 0, at});
    EXPECT_EQ(index(), 4);
}

TEST_F(PathFollowerTest, PointIsClampedIntoThePathsPoints) {
    path(one_way, 5);
    const uint32_t first = call(game::world_block6c_record, {W, 0, 0}).v0;
    struct Row {
        int16_t index;
        uint32_t want;
    };
    // Points are 28 bytes apart, so index 5 has to give first + 112, which is point 4. Indices 5
    // and -1 are ones that a one-way advance really leaves behind.
    for (Row r : {Row{2, 2}, Row{5, 4}, Row{-1, 0}, Row{300, 4}}) {
        SCOPED_TRACE(r.index);
        follower(1, r.index);
        EXPECT_EQ(call(game::path_waypoint_point, {f}).v0, first + 28 * r.want);
    }
    // A one-point back-and-forth path turns to index -1 at its first advance.
    level = fh_test::LevelBuilder{rdram};
    SetUp();
    path(back_and_forth, 1);
    follower(2, 0);
    advance();
    EXPECT_EQ(index(), -1);
    // The record is asked for again because first belongs to the world built before the second
    // SetUp.
    EXPECT_EQ(call(game::path_waypoint_point, {f}).v0, call(game::world_block6c_record, {W, 0, 0}).v0);
}

TEST_F(PathFollowerTest, APathTheLevelDoesNotHaveIsNeverRead) {
    follower(2, 3);
    EXPECT_EQ(call(game::path_waypoint_point, {f}).v0, 0u) << "no path block";
    advance();
    EXPECT_EQ(index(), 3);
    path(back_and_forth, 5);
    kalvo::write_u8(rdram, f + 1, 1);  // past the one path
    EXPECT_EQ(call(game::path_waypoint_point, {f}).v0, 0u);
    advance();
    EXPECT_EQ(index(), 3);
    EXPECT_EQ(state(), 2);
    // The state was already 2, so the effect shows in the index: with no path 1 to search it goes
    // from 3 to -1.
    call(game::path_waypoint_start, {f, 1, scratch});
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(index(), -1);
}

}  // namespace
}  // namespace level_flow_test
