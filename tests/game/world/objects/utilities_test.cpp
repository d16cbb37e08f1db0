// The object utility routines: random numbers, accessors, thrust, the drop to
// the floor, attaching to the hit part, the matrix and model steps, and the
// timed mine passes on a fake console clock.
#include <gtest/gtest.h>

#include <cmath>

#include "object_fixture.h"

namespace object_test {
namespace {

using fh_test::GameRandom;
using fh_test::ObjectDefinition;
using Std = fh_test::StandardLevel;

// The pool gets four definitions, and object() takes a zero-based index into that list, not the
// id: object(1) is the model definition with id 2, and object(3) the scaled one with id 4. Tests
// that need other definitions call pool() again before they make objects.
class ObjectUtilitiesTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ObjectDefinition sprite, model, thrust, scaled;
        model.model = 12;
        thrust.motion.thrust = 2.0f;
        thrust.motion.speed_limit = 5.0f;
        scaled.flags = 0x4;
        scaled.near_size = 2;
        scaled.far_size = 6;
        pool({{1, sprite}, {2, model}, {3, thrust}, {4, scaled}});
    }
    // Allocation goes through the game's own obj_alloc, then the definition's address is written
    // into the record by hand. Whatever a definition would set up at spawn is therefore not
    // applied, so each test writes the fields it depends on.
    uint32_t object(uint32_t definition = 0, uint32_t category = 0) {
        uint32_t o = call(game::obj_alloc, {M, category}).v0;
        level.set_u32(o + 0xF8, defs->definition(definition));
        return o;
    }
};

TEST_F(ObjectUtilitiesTest, RandUpTo) {
    struct Row {
        int32_t n;
        bool draws;
    };
    for (Row r : {Row{0, false}, Row{5, true}, Row{-1, true}, Row{1000, true}}) {
        SCOPED_TRACE(r.n);
        // The model is taken before the call, so comparing its state afterwards shows how many
        // draws the routine made: one in the drawing rows, none for 0.
        GameRandom model = random();
        uint32_t want = 0;
        if (r.draws) {
            uint32_t v = model.next();
            // The bound is inclusive: for 5 the draw is reduced modulo 6, giving 0 to 5. For -1
            // the divisor would be 0, so the result is expected to be 0, yet the draw is still
            // used up and the random sequence moves on.
            want = r.n == -1 ? 0 : v % uint32_t(r.n + 1);
        }
        EXPECT_EQ(call(game::rand_up_to, {static_cast<uint32_t>(r.n)}).v0, want);
        EXPECT_EQ(rand_state(), model.state());
    }
}

TEST_F(ObjectUtilitiesTest, RandFloatUpToDrawsNothingForZero) {
    fh_test::GameCaller caller(rdram);
    // A leading float argument travels in f12 under the MIPS calling convention, so it is set in
    // the caller's context and the argument list stays empty.
    caller.context().f12.fl = 0.0f;
    uint32_t state = rand_state();
    EXPECT_EQ(caller.call(game::rand_float_up_to, {}).f0, 0.0f);
    EXPECT_EQ(rand_state(), state);
    caller.context().f12.fl = 2.0f;
    caller.call(game::rand_float_up_to, {});
    EXPECT_NE(rand_state(), state);
}

TEST_F(ObjectUtilitiesTest, MaterialRowsAndSpriteOffsets) {
    for (uint32_t code : {0u, 9u, 11u}) EXPECT_EQ(call(game::obj_row_from_material, {code}).v0, code);
    // Code 10 is the exception among the codes tried: it maps to row 0, while its neighbours 9 and
    // 11 map to themselves.
    EXPECT_EQ(call(game::obj_row_from_material, {10}).v0, 0u);
    uint32_t sprite = object(0), model = object(1);
    // Both objects hold the same offsets, so the zeros expected from the model object come from
    // its definition and not from empty fields.
    for (uint32_t o : {sprite, model}) level.set_floats(o + 0x158, {1.5f, -2.5f});
    EXPECT_EQ(call(game::obj_sprite_offset_x, {sprite}).f0, 1.5f);
    EXPECT_EQ(call(game::obj_sprite_offset_y, {sprite}).f0, -2.5f);
    EXPECT_EQ(call(game::obj_sprite_offset_x, {model}).f0, 0.0f);
    EXPECT_EQ(call(game::obj_sprite_offset_y, {model}).f0, 0.0f);
}

TEST_F(ObjectUtilitiesTest, ThrustAlongTheHeadingWithItsSpeedLimit) {
    struct Row {
        float thrust, limit;
        V3 velocity, want;
    };
    // The speed limit acts as a ceiling for positive thrust and as a floor for negative thrust.
    // With a limit of 5, 4 + 2 = 6 is cut to 5, 9 - 2 = 7 is kept, and 4 - 2 = 2 is raised to 5.
    // With no thrust the limit is not applied, so 9 stays 9.
    const Row rows[] = {
        {2, 5, {1, 0, 0}, {3, 0, 0}},    // under the limit
        {2, 5, {4, 0, 0}, {5, 0, 0}},    // past it: the heading at the limit's speed
        {-2, 5, {9, 0, 0}, {7, 0, 0}},   // negative thrust above the limit: as the thrust made it
        {-2, 5, {4, 0, 0}, {5, 0, 0}},   // negative thrust below the limit: the limit
        {0, 5, {9, 0, 0}, {9, 0, 0}},    // no thrust
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.thrust << " " << r.velocity.x);
        ObjectDefinition d;
        d.motion.thrust = r.thrust;
        d.motion.speed_limit = r.limit;
        // The pool is rebuilt for each row and the object made after it, because object() stores
        // the address of a definition that has to carry this row's thrust and limit.
        pool({{1, d}});
        uint32_t o = object(0);
        set_vec(o + 0x14C, 1, 0, 0);
        set_vec(o + 0x18, float(r.velocity.x), float(r.velocity.y), float(r.velocity.z));
        call(game::obj_apply_thrust, {o});
        expect_near(vec(o + 0x18), r.want, 1e-6);
    }
}

TEST_F(ObjectUtilitiesTest, DropToTheFloorSettlesByKind) {
    Std std_level(level);
    level.set_floats(0x800A9338, {2.0f, 0.75f, 3.0f, -4.0f});  // mine lifetime, mine angle, lifetime, gravity
    uint32_t floor_owner = level.alloc(0x20);
    // The floor is passed indirectly: the last argument is a record whose word at +0x10 holds the
    // triangle, and the object ends up with that triangle in its own +0x10.
    level.set_u32(floor_owner + 0x10, std_level.tri(Std::flat_a));
    struct Row {
        uint16_t kind;
        uint32_t a1, a2;
        float y;
        int16_t lifetime;
        int8_t mode;
        float gravity;
    };
    const Row rows[] = {
        {5, 1, 0, 1.0f, 12, -7, -4.0f},  {107, 1, 0, 1.0f, 16, -7, -4.0f}, {2124, 1, 0, -1.0f, 8, -3, 0.0f},
        {5, 0, 1, 1.0f, 1, -7, -4.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.a1 << r.a2);
        uint32_t o = object(0);
        kalvo::write_u16(rdram, o + 2, r.kind);
        // The bit 0x10000, which obj_attach_to_hit_part sets, must give way to 0x20000, while
        // 0x100 survives.
        level.set_u32(o + 0x40, 0x10100);
        level.set_u32(o + 0x18C, 0x200001);
        // The lifetimes scale with this value: 4 times the 3.0 in the table gives 12 for kind 5,
        // and 4 times the mine's 2.0 gives 8 for kind 2124. With the second argument 0 and the
        // third 1, the lifetime is 1 instead, which expires the object at its next update.
        level.set_f32(o + 0x120, 4.0f);
        // The age starts above zero so that the check below proves it is reset; otherwise the new
        // lifetime would be measured from an old age.
        level.set_f32(o + 0x118, 9.0f);
        set_vec(o + 4, 2, r.y, 2);
        set_vec(o + 0x18, 1, 2, 3);
        level.set_f32(o + 0x150, 5.0f);
        call(game::obj_drop_to_floor, {o, r.a1, r.a2, floor_owner});
        EXPECT_EQ(word(o + 0x40), 0x20100u);
        EXPECT_EQ(f32(o + 0x118), 0.0f);
        EXPECT_EQ(s16(o + 0x124), r.lifetime);
        EXPECT_EQ(sbyte(o + 0x1A8), r.mode);
        EXPECT_EQ(f32(o + 0x158), r.kind == 2124 ? 0.75f : 0.0f);
        EXPECT_EQ(f32(o + 0x150), 0.0f);
        expect_near(vec(o + 0x18), {0, 0, 0}, 0);
        EXPECT_EQ(word(o + 0x10), std_level.tri(Std::flat_a));
        EXPECT_EQ(word(o + 0x18C), 0x1u);
        EXPECT_EQ(f32(o + 0x194), r.gravity);
    }
    // With both selecting arguments zero the flags stay as they were, so the object remains
    // attached.
    uint32_t o = object(0);
    level.set_u32(o + 0x40, 0x10100);
    call(game::obj_drop_to_floor, {o, 0, 0, floor_owner});
    EXPECT_EQ(word(o + 0x40), 0x10100u);
}

TEST_F(ObjectUtilitiesTest, AttachToTheHitPart) {
    level.actors(2);
    uint32_t a = actor_at(0, 0, 0, 0);
    uint32_t nodes = level.alloc(128);
    level.set_u32(a + 0xB8, nodes);
    // Part matrices are 64 bytes each, so this is part 1, the index stored as the hit part below.
    // It is in fixed point, unlike the whole-body and caller's matrices, which are floats.
    fixed_matrix(nodes + 64, translation(1, 2, 3));
    level.set_u32(0x800EA4C8, a);
    level.set_u32(0x800EA4DC, 1);
    level.set_floats(0x800EA4D0, {5, 5, 5});
    level.set_floats(0x800EA59C, {0, 3, 0});
    uint32_t o = object(0), pos = scratch, dir = scratch + 0x10;
    call(game::obj_attach_to_hit_part, {o, 0, pos, dir});
    // The world hit point is carried into the part's space by the inverse matrix: (5, 5, 5) less
    // (1, 2, 3) is (4, 3, 2). The direction (0, 3, 0) is not translated but comes out at unit
    // length.
    expect_near(vec(pos), {4, 3, 2});
    expect_near(vec(dir), {0, 1, 0}, 1e-6);
    EXPECT_EQ(word(o + 0x40) & 0x10000, 0x10000u);
    EXPECT_EQ(word(o + 0x110), a);
    EXPECT_EQ(byte(o + 0x1A9), 1u);
    // A matrix of the caller's.
    uint32_t m = scratch + 0x100;
    float_matrix(m, translation(-5, 0, 0));
    // A matrix passed in takes precedence over the hit part's: 5 - (-5) gives the x of 10.
    call(game::obj_attach_to_hit_part, {o, m, pos, dir});
    expect_near(vec(pos), {10, 5, 5});
    // No hit actor: the object's target's whole body; none at all: nothing.
    level.set_u32(0x800EA4C8, 0);
    float_matrix(a + 0x78, translation(0, 0, 1));
    uint32_t p = object(0);
    level.set_u32(p + 0x110, a);
    call(game::obj_attach_to_hit_part, {p, 0, pos, dir});
    expect_near(vec(pos), {5, 5, 4});
    // 0xFF in the part byte marks an attachment to the whole body rather than to a numbered part.
    EXPECT_EQ(byte(p + 0x1A9), 0xFFu);
    uint32_t q = object(0);
    call(game::obj_attach_to_hit_part, {q, 0, pos, dir});
    EXPECT_EQ(word(q + 0x40) & 0x10000, 0u);
}

TEST_F(ObjectUtilitiesTest, EnsureMatrixDistanceScaleAndModelQueue) {
    level.set_floats(0x800A9320, {10.0f, 0.1f, 0.5f, 0.05f, 0.01f, 1.5f});
    level.set_f32(0x800A91D0, 1.0f);
    level.set_f32(0x800A91DC, 1.0f);
    level.set_f32(0x800A91CC, 1.0f);
    uint32_t sprite = object(0), scaled = object(3);
    // The distance follows a pointer argument, so it is passed as raw float bits in an integer
    // register. A definition without flag 0x4 gets the constant 1.5 whatever its sizes.
    EXPECT_EQ(call(game::obj_distance_scale, {sprite, fbits(50)}).f0, 1.5f);
    EXPECT_FLOAT_EQ(call(game::obj_distance_scale, {scaled, fbits(5)}).f0, 2 * 5 * 0.01f);
    EXPECT_FLOAT_EQ(call(game::obj_distance_scale, {scaled, fbits(12)}).f0, (2 + 4 * 0.1f) * 12 * 0.01f);
    // The blend from near size 2 towards far size 6 is 0 at distance 5, 0.1 at 12 and is held at
    // 0.5 here, so the far size is not reached: 4 * 200 * 0.01 = 8.
    EXPECT_FLOAT_EQ(call(game::obj_distance_scale, {scaled, fbits(200)}).f0, (2 + 4 * 0.5f) * 200 * 0.01f);
    // One view: its depth; the matrix of this frame's parity.
    uint32_t view = level.alloc(0x1000);
    float_matrix(view + 0x22C, translation(0, 0, -20));
    level.set_u32(0x800CBF78, 1);
    level.set_u32(0x800CBF68, view);
    // An odd frame selects the second of two 64-byte matrices, at 0x88 instead of 0x48. The first
    // must stay untouched, which the zero word at 0x48 + 24 checks.
    level.set_u32(0x800AB694, 1);
    set_vec(sprite + 4, 1, 2, 3);
    level.set_floats(sprite + 0x128, {1, 1, 1});
    call(game::obj_ensure_matrix, {sprite});
    EXPECT_EQ(word(sprite + 0x40) & 0x80000, 0x80000u);
    // The fixed-point matrix keeps its integer halves in the first 32 bytes, so byte 24 holds the
    // whole parts of the x and y translation, here 1 and 2.
    EXPECT_EQ(fh_test::console_word(rdram, sprite + 0x88 + 24), 0x00010002u);  // translation x, y
    EXPECT_EQ(word(sprite + 0x48 + 24), 0u);
    // The model queue: the light vectors of this parity and the draw's four words.
    fakes.fake("world_light_query").args({"world", "position", "lights"});
    fakes.fake("gfx_queue_model_rom")
        .args({"model", "matrix", "lights", "flag"})
        .stack(0x10, "w4")
        .stack(0x14, "w5")
        .stack(0x18, "w6")
        .stack(0x1C, "w7");
    uint32_t model = object(1);
    level.set_u32(model + 0x40, 0x40100);
    call(game::obj_queue_model_draw, {model});
    auto lights = fakes.calls_of("world_light_query");
    ASSERT_EQ(lights.size(), 1u);
    // The light vectors are doubled by parity too, in sets of 24 bytes, and the address filled by
    // the query must be the one queued with the model.
    EXPECT_EQ(lights[0].a[2], model + 0xC8 + 24);
    auto queued = fakes.calls_of("gfx_queue_model_rom");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].a[0], 12u);
    EXPECT_EQ(queued[0].a[1], model + 0x88);
    EXPECT_EQ(queued[0].a[2], model + 0xC8 + 24);
    EXPECT_EQ(queued[0].a[3], 1u);
    EXPECT_EQ(shown(queued[0], "w4"), 0u);
    EXPECT_EQ(shown(queued[0], "w5"), 0xFFFFFFFFu);
    EXPECT_EQ(shown(queued[0], "w6"), 0u);
    EXPECT_EQ(shown(queued[0], "w7"), 4u);
}

TEST_F(ObjectUtilitiesTest, BelowAFlaggedLevel) {
    Std std_level(level);
    uint32_t t = std_level.tri(Std::flat_a);
    kalvo::write_u16(rdram, t + 2, 1);
    uint32_t s = level.surface(0);
    level.set_f32(s + 0x20, 2.0f);
    uint32_t o = object(0);
    level.set_u32(o + 0x10, t);
    struct Row {
        uint32_t surface_flags;
        float y;
        uint32_t want;
    };
    // The level is 2 and counts as below, so heights 1 and 2 give 1 and height 3 gives 0. Without
    // the surface flag even height 1 gives 0.
    for (Row r : {Row{0x1000000, 1, 1}, Row{0x1000000, 2, 1}, Row{0x1000000, 3, 0}, Row{0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << r.surface_flags << " " << r.y);
        level.set_u32(s + 0x44, r.surface_flags);
        level.set_f32(o + 8, r.y);
        EXPECT_EQ(call(game::obj_below_flagged_level, {o}).v0, r.want);
    }
}

class ObjectMineTest : public ObjectUtilitiesTest {
protected:
    void SetUp() override {
        ObjectUtilitiesTest::SetUp();
        level.set_floats(0x800A9348, {1.0f, 64.0f, 25.0f, 9.0f});  // age scale, age limit, ranges
        // Faking the proximity test makes the age pass observable by itself: the recorded calls
        // show which mines it handed on.
        fakes.fake("obj_mine_proximity").args({"manager", "mine"});
        services->now = 1000000;
    }
    uint32_t mine(uint64_t stamp, V3 at = {}) {
        uint32_t o = object(0);
        // A lifetime of 100 is a marker. Still 100 after a pass means the mine was left alone,
        // while 1 means it was set to expire.
        kalvo::write_u16(rdram, o + 0x124, 100);
        kalvo::write_u64(rdram, o + 0x1C8, stamp);
        set_vec(o + 4, float(at.x), float(at.y), float(at.z));
        return o;
    }
    uint32_t array_of(std::initializer_list<uint32_t> objects) {
        uint32_t a = level.alloc(4 * static_cast<uint32_t>(objects.size()) + 4), i = 0;
        for (uint32_t o : objects) level.set_u32(a + 4 * i++, o);
        return a;
    }
};

TEST_F(ObjectMineTest, TheAgePassMeasuresMicrosecondsOnTheClock) {
    uint64_t now = services->now;
    // Age is ticks * 64 / 3000 in whole microseconds, and a mine expires only above the limit of
    // 64. 3000 ticks give exactly 64, and 3047 is the first count that reaches 65, since 3046
    // still truncates to 64.
    uint32_t young = mine(now - 3000);        // 64 us: still young
    uint32_t old = mine(now - 3047);          // 65 us
    // The subtraction wraps to 2^64 - 1 ticks, which is still enormous after the conversion, so
    // this mine expires.
    uint32_t future = mine(now + 1);          // unsigned: a very old mine, not a negative age
    // Some 2133 microseconds old, far past the limit, yet a triggered mine is neither tested nor
    // expired by this pass.
    uint32_t triggered = mine(now - 100000);
    level.set_u32(triggered + 0x1B8, 1);
    // The age is 2^63 + 3000 ticks. Multiplying by 64 pushes the high bit out of the 64-bit word
    // and leaves 192000, which divided by 3000 is 64.
    uint32_t wrapped = mine(now - (1ull << 63) - 3000);  // the top bit lost to the shift: 64 us
    call(game::obj_mine_age_pass, {M, array_of({young, old, future, triggered, wrapped}), 5});
    auto tested = fakes.calls_of("obj_mine_proximity");
    ASSERT_EQ(tested.size(), 2u);
    EXPECT_EQ(tested[0].a[0], M);
    EXPECT_EQ(tested[0].a[1], young);
    EXPECT_EQ(tested[1].a[1], wrapped);
    EXPECT_EQ(s16(young + 0x124), 100);
    EXPECT_EQ(s16(old + 0x124), 1);
    EXPECT_EQ(s16(future + 0x124), 1);
    EXPECT_EQ(s16(triggered + 0x124), 100);
}

TEST_F(ObjectMineTest, ShockMinesKnockDownLivingCharactersInRangeButTheirLayer) {
    level.actors(4);
    auto character = [&](uint32_t i, float x, int16_t health) {
        uint32_t c = actor_at(i, x, 0, 0);
        kalvo::write_u16(rdram, c + 0xA74, static_cast<uint16_t>(health));
        return c;
    };
    // Each character tests one rule against the squared range of 25: near at 3 is hit (9), the
    // layer at 1 is spared, the one with no health at 2 is skipped, and far at 6 is out of range
    // (36).
    uint32_t near = character(0, 3, 10), layer = character(1, 1, 10), dead = character(2, 2, 0),
             far = character(3, 6, 10);
    level.set_u32(0x800CBE68, near);
    level.set_u32(near + 0x159C, layer);
    level.set_u32(layer + 0x159C, dead);
    level.set_u32(dead + 0x159C, far);
    uint32_t m = mine(0);
    level.set_u32(m + 0x108, layer);
    call(game::obj_shock_mine_knockdown, {0, m});
    auto down = fakes.calls_of("player_enter_knockdown");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].a[0], near);
    EXPECT_EQ(word(m + 0x1B8), 1u);
    // Triggering replaces the stamp of 0 with the current clock, so later ages count from the
    // trigger and not from the laying.
    EXPECT_EQ(kalvo::read_u64(rdram, m + 0x1C8), services->now);
    // Exactly at the range (squared distance 25) counts.
    uint32_t edge = mine(0, {-2, 0, 0});
    call(game::obj_shock_mine_knockdown, {0, edge});
    EXPECT_EQ(fakes.calls_of("player_enter_knockdown").size(), 3u);  // near and the layer this time
}

TEST_F(ObjectMineTest, ChainsTriggerArmedMinesInRange) {
    // The squared range here is 9: close at 3 lies exactly on it and triggers, while away at 9.01
    // does not. The mine already triggered must keep its stamp of 7, or each chain would restart
    // its time.
    uint32_t trigger = mine(0), close = mine(0, {3, 0, 0}), away = mine(0, {3, 0, 0.1f}), done = mine(7, {1, 0, 0});
    level.set_u32(done + 0x1B8, 1);
    call(game::obj_shock_mine_chain, {0, trigger, array_of({close, away, done}), 3});
    EXPECT_EQ(word(close + 0x1B8), 1u);
    EXPECT_EQ(kalvo::read_u64(rdram, close + 0x1C8), services->now);
    EXPECT_EQ(word(away + 0x1B8), 0u);
    EXPECT_EQ(kalvo::read_u64(rdram, done + 0x1C8), 7u);
}

}  // namespace
}  // namespace object_test
