// Objects that make objects: the orientation of each mode, whether an object is
// under a level, the outcome rows in their order, the spawn point of a turned
// sprite and the contact spawners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "object_fixture.h"
#include "world/collision/collision.h"

namespace object_test {
namespace {

using fh_test::ObjectDefinition;
using fh_test::packed_range;
using Std = fh_test::StandardLevel;

constexpr uint32_t k_scratch_matrix = 0x800E6C08, k_quarter = 0x800E6D08;

class SpawnFromObjectTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        std_level = std::make_unique<Std>(level);
        level.set_f32(0x800A9154, 0.5f);  // "on the floor" height of mode -3
        outcomes = level.alloc(0xC4);
        for (uint32_t i = 0; i < 0x54; i += 2) kalvo::write_u16(rdram, outcomes + 0x70 + i, 0xFFFF);
        ObjectDefinition source, made, model;
        source.outcomes = outcomes;
        source.headings = {packed_range(1)};
        model.model = 3;
        pool({{1, source}, {2, made}, {3, model}});
    }
    uint32_t object(uint32_t definition = 0, V3 at = {2, 1, 2}) {
        uint32_t o = call(game::obj_alloc, {M, 1}).v0;
        level.set_u32(o + 0xF8, defs->definition(definition));
        set_vec(o + 4, float(at.x), float(at.y), float(at.z));
        return o;
    }
    void row(uint32_t r, uint16_t spawn, uint16_t event, uint16_t sound, uint32_t arg_1 = 0, uint32_t arg_2 = 0) {
        kalvo::write_u16(rdram, outcomes + 0x70 + 2 * r, spawn);
        kalvo::write_u16(rdram, outcomes + 0x8C + 2 * r, event);
        kalvo::write_u16(rdram, outcomes + 0xA8 + 2 * r, sound);
        level.set_u32(outcomes + 8 * r, arg_1);
        level.set_u32(outcomes + 8 * r + 4, arg_2);
    }
    // Gives the object's floor triangle a level at `height` (surface flags as given).
    void under_level(uint32_t o, float height, uint32_t surface_flags = 0) {
        uint32_t t = std_level->tri(Std::flat_a);
        level.set_u32(o + 0x10, t);
        kalvo::write_u16(rdram, t + 2, 0x1);
        uint32_t s = level.surface(kalvo::read_u16(rdram, t));
        level.set_f32(s + 0x20, height);
        level.set_u32(s + 0x44, surface_flags);
    }
    size_t index_of(const std::string& name) const {
        const auto& calls = fakes.calls();
        auto it = std::find_if(calls.begin(), calls.end(), [&](const fh_test::FakeCall& c) { return c.name == name; });
        return static_cast<size_t>(it - calls.begin());
    }

    std::unique_ptr<Std> std_level;
    uint32_t outcomes = 0;
};

TEST_F(SpawnFromObjectTest, TheOrientationOfEachMode) {
    uint32_t view = level.alloc(0x1000);
    uint32_t o = object();
    level.set_floats(o + 0x14C, {0, 0, 1});
    struct Row {
        int8_t mode;
        bool with_view;
        bool with_tri;
        uint32_t want;
    };
    const Row rows[] = {
        {-1, true, true, view + 0xEF0}, {-4, true, true, view + 0xEF0}, {-1, false, true, 0},
        {-6, true, true, view + 0xF30}, {-6, false, true, 0},           {-5, false, true, k_quarter},
        {-7, true, true, 0},            {3, true, true, 0},             {-9, true, true, 0},
        {-8, false, true, k_scratch_matrix}, {1, false, true, k_scratch_matrix}, {1, false, false, 0},
        {-2, false, true, k_scratch_matrix}, {-3, false, true, k_quarter},  // far above the slope
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.with_view << " " << r.with_tri);
        kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(r.mode));
        level.set_u32(o + 0x10, r.with_tri ? std_level->tri(Std::slope_a) : 0);
        EXPECT_EQ(call(game::obj_orient_matrix, {o, r.with_view ? view : 0}).v0, r.want);
    }
    // Edge 1 of the triangle: a turn about y by that edge's heading.
    kalvo::write_u8(rdram, o + 0x1A8, 1);
    level.set_u32(o + 0x10, std_level->tri(Std::slope_a));
    call(game::obj_orient_matrix, {o, 0});
    fh_test::GameCaller caller(rdram);
    float heading = caller.call(game::tri_edge_heading, {std_level->tri(Std::slope_a), 1}).f0;
    EXPECT_NEAR(f32(k_scratch_matrix), std::cos(heading), 1e-6);
    EXPECT_NEAR(f32(k_scratch_matrix + 32), std::sin(heading), 1e-6);
    // Mode -8: a basis whose row 2 is the heading.
    kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-8));
    call(game::obj_orient_matrix, {o, 0});
    expect_near(vec(k_scratch_matrix + 32), {0, 0, 1}, 0);
}

TEST_F(SpawnFromObjectTest, OnTheFloorTheQuarterTurnIsTiltedAndHigherUpItIsNot) {
    // A flat floor tilts by nothing: the scratch matrix is the quarter turn.
    uint32_t o = object(0, {2, 0.4, 2});
    level.set_u32(o + 0x10, std_level->tri(Std::flat_a));
    for (int8_t mode : {-3, -2}) {
        SCOPED_TRACE(int(mode));
        kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(mode));
        level.set_u32(k_scratch_matrix + 20, 0x12345678);
        ASSERT_EQ(call(game::obj_orient_matrix, {o, 0}).v0, k_scratch_matrix);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(f32(k_scratch_matrix + 4 * i), f32(k_quarter + 4 * i), 1e-6);
    }
    kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-3));
    level.set_f32(o + 8, 0.6f);
    EXPECT_EQ(call(game::obj_orient_matrix, {o, 0}).v0, k_quarter);
}

TEST_F(SpawnFromObjectTest, SubmergedByTheSurfaceLevel) {
    struct Row {
        const char* what;
        bool tri, level_flag, surface;
        float height;
        uint32_t surface_flags, object_flags;
        uint32_t want;
    };
    const Row rows[] = {
        {"level above", true, true, true, 3, 0, 0, 1},      {"level below", true, true, true, 0.5f, 0, 0, 0},
        {"level equal", true, true, true, 1, 0, 0, 0},       {"no level flag", true, false, true, 3, 0, 2, 0},
        {"surface 0x1000000", true, true, true, 3, 0x1000000, 2, 0},
        {"no triangle: flag 2", false, false, false, 0, 0, 2, 1}, {"no triangle", false, false, false, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        uint32_t o = object();
        level.set_u32(o + 0x40, 0x100 | r.object_flags);
        if (r.tri) {
            under_level(o, r.height, r.surface_flags);
            if (!r.level_flag) kalvo::write_u16(rdram, level.tri(Std::flat_a) + 2, 0);
        }
        EXPECT_EQ(call(game::obj_submerged, {o}).v0, r.want);
    }
    // No surface record for the triangle: the crossing flag decides.
    uint32_t o = object();
    level.set_u32(o + 0x40, 0x102);
    under_level(o, 3);
    fakes.fake("world_surface_record").args({"world", "tri"}).returns(0);
    EXPECT_EQ(call(game::obj_submerged, {o}).v0, 1u);
}

TEST_F(SpawnFromObjectTest, OutcomeRowsFireEventThenSpawnThenSound) {
    row(10, 2, 44, 0x8001, 0x11, 0x22);
    row(12, 0xFFFF, 45, 0xFFFF);
    uint32_t o = object(0, {2, 1, 2});
    level.set_u32(o + 0x40, 0x100100);
    kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-5));
    call(game::obj_fire_expiry_outcome, {o});
    auto events = fakes.calls_of("actor_broadcast_event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].a[0], o);
    EXPECT_EQ(events[0].a[1], o);
    EXPECT_EQ(events[0].a[2], 44u);
    EXPECT_EQ(events[0].a[3], 0xFFFFFFFFu);
    EXPECT_EQ(shown(events[0], "x"), fbits(2));
    EXPECT_EQ(shown(events[0], "arg 1"), 0x11u);
    EXPECT_EQ(shown(events[0], "arg 2"), 0x22u);
    auto sounds = fakes.calls_of("snd_play");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].a[0], 0xFFFF8001u);  // a signed 16-bit id
    EXPECT_EQ(shown(sounds[0], "position"), 0u);
    // The spawn came between them, from the object, with its mode and flags.
    size_t event_at = index_of("actor_broadcast_event"), spawn_at = index_of("tex_level_entry");
    size_t sound_at = index_of("snd_play");
    EXPECT_LT(event_at, spawn_at);
    EXPECT_LT(spawn_at, sound_at);
    uint32_t made = category(0).front();
    EXPECT_EQ(word(made + 0xF8), defs->definition(1));
    EXPECT_EQ(word(made + 0x40), 0x100101u);  // the source's 0x100000 with 0x1
    EXPECT_EQ(sbyte(made + 0x1A8), -5);
    // Below a level: row 12 instead.
    fakes.clear_calls();
    under_level(o, 5);
    call(game::obj_fire_expiry_outcome_alt, {o});
    ASSERT_EQ(fakes.calls_of("actor_broadcast_event").size(), 1u);
    EXPECT_EQ(fakes.calls_of("actor_broadcast_event")[0].a[2], 45u);
    EXPECT_TRUE(fakes.calls_of("snd_play").empty());
}

TEST_F(SpawnFromObjectTest, EachFrameRowsAndEmptyRows) {
    row(11, 0xFFFF, 0xFFFF, 7);
    row(13, 0xFFFF, 0xFFFF, 8);
    uint32_t o = object();
    call(game::obj_emit_each_frame, {o});
    under_level(o, 5);
    call(game::obj_emit_each_frame, {o});
    auto sounds = fakes.calls_of("snd_play");
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a[0], 7u);
    EXPECT_EQ(sounds[1].a[0], 8u);
    fakes.clear_calls();
    call(game::obj_fire_expiry_outcome, {o});  // row 12 holds nothing
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(SpawnFromObjectTest, ATurnedSpriteSpawnsFromItsOffsetPointMovedWithCollision) {
    uint32_t o = object(1, {5, 0, 5});
    kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-7));  // no orientation
    level.set_floats(o + 0x158, {2, 0, 0});
    level.set_u32(o + 0x10, std_level->tri(Std::flat_a));
    kalvo::write_u8(rdram, 0x80500400, 1);
    level.set_floats(o + 0x18, {0, 0, 4});
    level.set_u32(o + 0x108, 0x80500400);
    level.set_u32(o + 0x110, 0x80500500);
    level.set_u32(o + 0x1F0, 0x77);
    level.set_u32(query_pointer, default_query);
    ASSERT_EQ(call(game::obj_spawn_from_object, {o, 2, static_cast<uint32_t>(-3), 0x8}).v0, 1u);
    auto moves = fakes.calls_of("actor_move_with_query");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a[0], o);
    EXPECT_EQ(moves[0].a[1], fbits(3));
    EXPECT_EQ(moves[0].a[3], fbits(5));
    EXPECT_EQ(shown(moves[0], "floor response"), 0u);
    EXPECT_NE(shown(moves[0], "position"), o + 4);  // into a place of its own
    uint32_t made = category(0).front();
    expect_near(vec(made + 4), {3, 0, 5}, 1e-6);
    EXPECT_EQ(word(made + 0x110), 0x80500500u);
    EXPECT_EQ(word(made + 0x108), 0x80500400u);
    EXPECT_EQ(word(made + 0x40), 0x108u);
    EXPECT_EQ(word(query_pointer), default_query);
    // A model source spawns at its own position whatever its offset.
    uint32_t m = object(2, {7, 0, 7});
    level.set_floats(m + 0x158, {2, 0, 0});
    fakes.clear_calls();
    ASSERT_EQ(call(game::obj_spawn_from_object, {m, 2, 0, 0}).v0, 1u);
    EXPECT_TRUE(fakes.calls_of("actor_move_with_query").empty());
    expect_near(vec(category(0).front() + 4), {7, 0, 7}, 0);
}

TEST_F(SpawnFromObjectTest, ASpriteOffTheFloorSpawnsAtItsOffsetPointWithoutAMove) {
    uint32_t o = object(1, {5, 0, 5});
    kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-7));
    level.set_floats(o + 0x158, {2, 0, 0});
    ASSERT_EQ(call(game::obj_spawn_from_object, {o, 2, 0, 0}).v0, 1u);
    EXPECT_TRUE(fakes.calls_of("actor_move_with_query").empty());
    expect_near(vec(category(0).front() + 4), {3, 0, 5}, 1e-6);
}

TEST_F(SpawnFromObjectTest, ContactSpawnersUseTheDefaultQuerysContacts) {
    constexpr uint32_t q = 0x800EA4C8;
    level.set_u32(q + 0x98, 0x80511110);
    level.set_floats(q + 0x9C, {1, 2, 3});
    level.set_u32(q + 0xA8, 2);
    level.set_u32(q + 0xB0, 0x80522220);
    level.set_floats(q + 0xB4, {4, 5, 6});
    level.set_u32(q + 0xC0, 0x80533330);
    level.set_floats(q + 0xC4, {7, 8, 9});
    ObjectDefinition made;
    made.behaviour.selector = 4;  // keeps the proposed mode
    pool({{1, ObjectDefinition{}}, {2, made}});
    struct Row {
        kalvo_func spawner;
        V3 at;
        uint32_t tri;
        int8_t mode;
        uint32_t coll_flags;
    };
    const Row rows[] = {
        {game::obj_spawn_at_scenery_hit, {1, 2, 3}, 0x80511110, 2, 0},
        {game::obj_spawn_at_triangle_hit, {4, 5, 6}, 0x80522220, -3, 0},
        {game::obj_spawn_at_triangle_hit_wall, {4, 5, 6}, 0x80522220, -2, 0},
        {game::obj_spawn_at_landing_hit, {7, 8, 9}, 0x80533330, -5, 0},
        {game::obj_spawn_at_landing_hit, {7, 8, 9}, 0, -5, 0x200000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.coll_flags);
        uint32_t o = object(0);
        level.set_u32(o + 0x40, 0x100002);
        level.set_u32(o + 0x18C, r.coll_flags);
        ASSERT_EQ(call(r.spawner, {o, 2}).v0, 1u);
        uint32_t n = category(0).front();
        expect_near(vec(n + 4), r.at, 0);
        EXPECT_EQ(word(n + 0x10), r.tri);
        EXPECT_EQ(sbyte(n + 0x1A8), r.mode);
        EXPECT_EQ(word(n + 0x40), 0x100103u);  // its 0x100002 with 0x1
    }
}

}  // namespace
}  // namespace object_test
