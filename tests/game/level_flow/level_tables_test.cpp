// Level requests carried out by the kernel's transition step, start points, the
// five-digit level ids and the selection and variant tables.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "support/console_memory.h"
#include "support/data_blocks.h"
#include "support/neighbour_fakes.h"

namespace level_flow_test {
namespace level_tables_test {

using fh_test::DataBlock;
namespace wr = game::world::wr;

constexpr uint32_t W = game::world::record;
constexpr uint32_t points_block = 0x80400000;
constexpr uint32_t fade_table = 0x800AB660;
constexpr uint32_t frame_factor = 0x800AB698;
constexpr uint32_t rand_state = 0x800D33BC;
constexpr uint32_t id_table = 0x800AB544, variant_table = 0x800AB568;

struct Point {
    uint32_t id;
    float x, y, z, heading;
    int16_t level;
    uint16_t tri;
};

std::vector<uint8_t> point_bytes(const Point& p) {
    std::vector<uint8_t> b;
    auto word = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    };
    for (float f : {p.x, p.y, p.z, p.heading}) word(std::bit_cast<uint32_t>(f));
    word((static_cast<uint32_t>(static_cast<uint16_t>(p.level)) << 16) | p.tri);
    return b;
}

// The main random stream's next value from a state, as the game draws it.
uint32_t next_random(uint32_t& state) {
    state = state * 0xA84A5B53u + 0x58348C2Du;
    return ((state << 16) | (state >> 16)) & 0x7FFFFFFFu;
}

class LevelTablesTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        std::vector<std::vector<uint8_t>> ids, records;
        for (const Point& p : points) {
            ids.push_back(fh_test::be_words({p.id}));
            records.push_back(point_bytes(p));
        }
        DataBlock::offsets({DataBlock::array(4, ids), DataBlock::array(20, records)}).write(rdram, points_block);
        kalvo::write_u32(rdram, W + wr::start_points, points_block);
        for (uint32_t i = 0; i < 18; ++i) {
            kalvo::write_u16(rdram, id_table + 2 * i, static_cast<uint16_t>(10000 + 100 * i));
            kalvo::write_u16(rdram, variant_table + 2 * i, static_cast<uint16_t>(20000 + i));
        }
        kalvo::write_u16(rdram, id_table - 2, 4242);  // what index -1 reads
    }
    uint32_t call(kalvo_func f, std::initializer_list<uint32_t> args) {
        fh_test::GameCaller caller(rdram);
        return caller.call(f, args).v0;
    }
    uint32_t word(uint32_t offset) { return kalvo::read_u32(rdram, W + offset); }

    // Sorted ids; id 7 has five points, 10100 one (level 3), 500 one.
    const std::vector<Point> points = {
        {5, 0, 0, 0, 0, 0, 0},
        {7, 1, 0, 0, 0, 1, 11},
        {7, 2, 0, 0, 0, 1, 12},
        {7, 3, 0, 0, 0, 1, 13},
        {7, 4, 0, 0, 0, 1, 14},
        {7, 5, 0, 0, 0, 1, 15},
        {500, 6, 0, 0, 0, 2, 16},
        {10100, 10.5f, 20.25f, -30.0f, 1.5f, 3, 17},
    };
    fh_test::Fakes fakes;
};

// The kernel's step over a transition to 10100: the progress rises at the frame
// factor to row 0's duration, then the point's level loads, the level id and its
// stage are taken, and without a fade back the request ends.
TEST_F(LevelTablesTest, TransitionLoadsThePointsLevel) {
    kalvo::write_f32(rdram, fade_table, 3.0f);
    kalvo::write_f32(rdram, frame_factor, 1.0f);
    std::vector<std::vector<uint32_t>> loads;
    fakes.fake("level_load").then([&](uint8_t* r, kalvo_context* ctx) {
        loads.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
        // The load takes the stage of the current level id, as its own step does.
        fh_test::GameCaller(r, 0x807F0000).call(game::level_set_stage_from_id, {W, kalvo::read_u32(r, W + wr::requested_level)});
    });
    kalvo::write_f32(rdram, W + wr::transition_timer, 0.0f);
    call(game::level_request_transition, {W, 10100, 0});
    EXPECT_EQ(word(wr::transition_kind), 1u);
    EXPECT_EQ(word(wr::target_level), 10100u);
    for (float progress : {1.0f, 2.0f, 3.0f}) {
        call(game::world_transition_step, {W});
        EXPECT_EQ(kalvo::read_f32(rdram, W + wr::transition_timer), progress);
        EXPECT_TRUE(loads.empty());
    }
    call(game::world_transition_step, {W});
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], (std::vector<uint32_t>{W, 3, 1}));
    EXPECT_EQ(word(wr::start_found), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, W + wr::start_point), 10.5f);
    EXPECT_EQ(kalvo::read_f32(rdram, W + wr::start_heading), 1.5f);
    EXPECT_EQ(kalvo::read_u16(rdram, W + wr::start_tri), 17u);
    EXPECT_EQ(word(wr::requested_level), 10100u);
    EXPECT_EQ(word(wr::episode), 1u);
    EXPECT_EQ(word(wr::stage_kind), 2u);
    EXPECT_EQ(word(wr::transition_kind), 0u);
}

// With parameter 2 the request goes on fading back at the same rate.
TEST_F(LevelTablesTest, TransitionWithParameterFadesBack) {
    kalvo::write_f32(rdram, fade_table + 16, 3.0f);
    kalvo::write_f32(rdram, frame_factor, 1.0f);
    fakes.fake("level_load");
    call(game::level_request_transition, {W, 10100, 2});
    std::vector<uint32_t> kinds;
    std::vector<float> progress;
    for (int frame = 0; frame < 8; ++frame) {
        call(game::world_transition_step, {W});
        kinds.push_back(word(wr::transition_kind));
        progress.push_back(kalvo::read_f32(rdram, W + wr::transition_timer));
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 1, 1, 2, 2, 2, 2, 0}));
    EXPECT_EQ(progress, (std::vector<float>{1, 2, 3, 3, 2, 1, 0, 0}));
    EXPECT_EQ(fakes.calls_of("level_load").size(), 1u);
}

// A level change by number: the number, no start point, no fade, kind 3; the
// next step loads it and ends the request.
TEST_F(LevelTablesTest, LevelChangeByNumber) {
    fakes.fake("level_load").args({"world", "level", "start"});
    kalvo::write_u32(rdram, W + wr::start_found, 1);
    kalvo::write_u32(rdram, W + wr::transition_style, 4);
    call(game::level_request_level, {W, 1});
    EXPECT_EQ(word(wr::start_found), 0u);
    EXPECT_EQ(word(wr::transition_style), 0u);
    EXPECT_EQ(word(wr::transition_kind), 3u);
    EXPECT_EQ(word(wr::current_level), 1u);
    call(game::world_transition_step, {W});
    const auto loads = fakes.calls_of("level_load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].a[1], 1u);
    EXPECT_EQ(loads[0].a[2], 0u);
    EXPECT_EQ(word(wr::transition_kind), 0u);
}

// Five points share id 7: the pick is first + rand mod 5 of the seeded stream;
// an id present once always gives its point; an absent id leaves the
// destination as it was.
TEST_F(LevelTablesTest, PicksAPointOfTheRun) {
    constexpr uint32_t out = 0x80410000;
    uint32_t state = 0x1234567;
    kalvo::write_u32(rdram, rand_state, state);
    for (int draw = 0; draw < 6; ++draw) {
        const uint32_t expected = 1 + next_random(state) % 5;
        EXPECT_EQ(call(game::level_pick_point, {W, 7, out}), 1u);
        EXPECT_EQ(kalvo::read_f32(rdram, out), points[expected].x) << "draw " << draw;
    }
    EXPECT_EQ(call(game::level_pick_point, {W, 500, out}), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, out), 6.0f);
    EXPECT_EQ(kalvo::read_u16(rdram, out + 0x12), 16u);
    kalvo::write_u32(rdram, out, 0xDEADBEEF);
    EXPECT_EQ(call(game::level_pick_point, {W, 8, out}), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, out), 0xDEADBEEFu);

    constexpr uint32_t first = 0x80410100, last = 0x80410104;
    EXPECT_EQ(call(game::level_find_points, {W, 7, first, last}), points_block + kalvo::read_u32(rdram, points_block + 8) + 8);
    EXPECT_EQ(kalvo::read_u32(rdram, first), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, last), 5u);
    kalvo::write_u32(rdram, first, 99);
    EXPECT_EQ(call(game::level_find_points, {W, 6, first, last}), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, first), 99u);
}

TEST_F(LevelTablesTest, StageOfLevelIds) {
    struct Case {
        uint32_t id;
        uint32_t episode, kind, previous;
    };
    // In order, each on the state the one before left.
    const Case cases[] = {{10000, 1, 1, 0}, {11300, 2, 3, 1}, {12000, 3, 1, 2}, {99999, 0, 0, 3},
                          {500, 0, 0, 3},   {14200, 5, 3, 3}, {10400, 1, 1, 5}, {13300, 4, 3, 1}};
    for (const Case& c : cases) {
        call(game::level_set_stage_from_id, {W, c.id});
        EXPECT_EQ(word(wr::episode), c.episode) << c.id;
        EXPECT_EQ(word(wr::stage_kind), c.kind) << c.id;
        EXPECT_EQ(word(wr::previous_episode), c.previous) << c.id;
    }
}

TEST_F(LevelTablesTest, SelectionAndVariants) {
    kalvo::write_u32(rdram, W + wr::selection, 15);
    EXPECT_EQ(call(game::level_select_next, {W}), 11600u);
    EXPECT_EQ(word(wr::selection), 16u);
    EXPECT_EQ(word(wr::requested_level), 11600u);
    EXPECT_EQ(call(game::level_select_next, {W}), 4242u);
    EXPECT_EQ(static_cast<int32_t>(word(wr::selection)), -1);
    // -1 is read as the game reads it; 18 and more start over, as does an index
    // below -1 that only a restored save could hold.
    EXPECT_EQ(call(game::level_id_of_selection, {W}), 4242u);
    EXPECT_EQ(static_cast<int32_t>(word(wr::selection)), -1);
    for (int32_t index : {18, 40, -2, -100000}) {
        kalvo::write_u32(rdram, W + wr::selection, static_cast<uint32_t>(index));
        EXPECT_EQ(call(game::level_id_of_selection, {W}), 10000u) << index;
        EXPECT_EQ(word(wr::selection), 0u) << index;
    }
    kalvo::write_u32(rdram, W + wr::selection, 17);
    EXPECT_EQ(call(game::level_id_of_selection, {W}), 11700u);

    for (auto [asked, variant] : {std::pair<int32_t, uint32_t>{18, 0}, {40, 0}, {17, 17}, {3, 3}}) {
        EXPECT_EQ(call(game::level_set_variant, {W, static_cast<uint32_t>(asked)}), 20000 + variant) << asked;
        EXPECT_EQ(word(wr::variant), variant) << asked;
        EXPECT_EQ(call(game::level_variant_id, {W}), 20000 + variant);
    }
    uint32_t state = 77;
    kalvo::write_u32(rdram, rand_state, state);
    const uint32_t expected = next_random(state) % 17;
    EXPECT_EQ(call(game::level_set_variant, {W, 0xFFFFFFFF}), 20000 + expected);
    EXPECT_EQ(word(wr::variant), expected);
}

}  // namespace
}  // namespace level_flow_test
