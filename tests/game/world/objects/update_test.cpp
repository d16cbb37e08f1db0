// The objects' frame over several frames on a fake clock: the freeze, expiry
// and its outcome rows, the active area, persistent objects, the frame-time
// factor, repellers following their objects, the walk's bound, and the mines.
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace object_test {
namespace update_test {

using fh_test::ObjectDefinition;

constexpr uint16_t E_EXPIRE = 40, E_SUBMERGED = 41;

class ObjectUpdateTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ObjectDefinition plain;
        plain.outcomes = outcome_table({{10, {E_EXPIRE, 0xFFFF, 7, 11, 12}}, {12, {E_SUBMERGED}}});
        ObjectDefinition silent;
        pool({{1, plain}, {2, silent}});
    }
    void frame() { call(game::obj_update_all, {M}); }
};

TEST_F(ObjectUpdateTest, AFrozenWorldOnlyClearsTheMatrixMarks) {
    uint32_t mover = object(0, 1), expiring = object(0, 1, 2);
    level.set_u32(mover + 0x40, 0x80100);
    level.set_u32(expiring + 0x40, 0x80100);
    kalvo::write_u16(rdram, expiring + 0x124, 1);
    set_vec(mover + 0x18, 5, 0, 0);
    level.set_f32(mover + 0x194, -1.0f);
    level.set_u32(freeze, 1);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(word(mover + 0x40), 0x100u);
    EXPECT_EQ(word(expiring + 0x40), 0x100u);
    EXPECT_EQ(f32(mover + 0x118), 0.0f);
    EXPECT_EQ(moves, 0u);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fakes.calls_of("snd_play").empty());
    EXPECT_TRUE(live(expiring));
    // Thawed, the expired one fires and goes.
    level.set_u32(freeze, 0);
    frame();
    EXPECT_EQ(events(), std::vector<uint32_t>{E_EXPIRE});
    EXPECT_FALSE(live(expiring));
}

TEST_F(ObjectUpdateTest, ALifetimeOfOneFiresTheExpiryRowThenGoesBack) {
    struct Case {
        const char* name;
        bool submerged;
        uint32_t event;
    };
    for (Case c : {Case{"dry", false, E_EXPIRE}, Case{"submerged", true, E_SUBMERGED}}) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        uint32_t o = object(0, 1);
        kalvo::write_u16(rdram, o + 0x124, 1);
        level.set_f32(o + 0x118, -5.0f);  // any age: a lifetime of 1 expires
        set_vec(o + 4, 3, 4, 5);
        if (c.submerged) level.set_u32(o + 0x40, 0x102);  // crossed, without a floor: under the surface
        frame();
        auto sent = fakes.calls_of("actor_broadcast_event");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].a[0], o);
        EXPECT_EQ(sent[0].a[1], o);
        EXPECT_EQ(sent[0].a[2], c.event);
        EXPECT_EQ(sent[0].a[3], 0xFFFFFFFFu);
        EXPECT_EQ(shown(sent[0], "y"), fbits(4));
        if (!c.submerged) {
            EXPECT_EQ(shown(sent[0], "arg 1"), 11u);
            EXPECT_EQ(shown(sent[0], "arg 2"), 12u);
            ASSERT_EQ(fakes.calls_of("snd_play").size(), 1u);
            EXPECT_EQ(fakes.calls_of("snd_play")[0].a[0], 7u);
        }
        EXPECT_FALSE(live(o));
        EXPECT_EQ(f32(o + 0x118), -5.0f);  // not aged
        EXPECT_EQ(moves, 0u);
    }
}

TEST_F(ObjectUpdateTest, AgeReachingTheLifetimeAndATakenPickupExpire) {
    uint32_t old = object(0, 1), young = object(0, 1), taken = object(0, 1);
    kalvo::write_u16(rdram, old + 0x124, 3);
    level.set_f32(old + 0x118, 3.0f);
    kalvo::write_u16(rdram, young + 0x124, 3);
    level.set_f32(young + 0x118, 2.5f);
    level.set_u32(taken + 0x40, 0x1100);
    frame();
    EXPECT_FALSE(live(old));
    EXPECT_FALSE(live(taken));
    EXPECT_TRUE(live(young));
    EXPECT_EQ(f32(young + 0x118), 3.5f);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(ObjectUpdateTest, TheActiveAreaBoundsXAndZInclusively) {
    level.set_floats(area, {-10, -20, 10, 20});
    struct Case {
        const char* name;
        float x, y, z;
        uint32_t flags;
        bool updated;
    };
    const Case cases[] = {
        {"x = min x", -10, 0, 0, 0x100, true},
        {"z = max z, any height", 0, 900, 20, 0x100, true},
        {"just outside", -10.001f, 0, 0, 0x100, false},
        {"past max z", 0, 0, 20.001f, 0x100, false},
        {"outside but exempt", 50, 0, 50, 0x200100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        moves = 0;
        uint32_t o = object(0, 1);
        set_vec(o + 4, c.x, c.y, c.z);
        level.set_u32(o + 0x40, c.flags);
        frame();
        EXPECT_EQ(live(o), c.updated);
        EXPECT_EQ(moves, c.updated ? 1u : 0u);
        EXPECT_EQ(f32(o + 0x118), c.updated ? 1.0f : 0.0f);
        EXPECT_TRUE(events().empty());  // released silently
        if (c.updated) call(game::obj_release, {M, o, list_of(0)});
    }
}

TEST_F(ObjectUpdateTest, APersistentExpiredObjectFiresEveryFrame) {
    uint32_t o = object(0, 1);
    level.set_u32(o + 0x40, 0x900);
    kalvo::write_u16(rdram, o + 0x124, 1);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(events(), (std::vector<uint32_t>{E_EXPIRE, E_EXPIRE, E_EXPIRE}));
    EXPECT_TRUE(live(o));
    EXPECT_EQ(category(0), std::vector<uint32_t>{o});
}

TEST_F(ObjectUpdateTest, TheFrameTimeFactorIsScaledForThePassAndRestored) {
    level.set_f32(frame_time, 2.0f);
    level.set_f32(time_scale, 0.25f);
    uint32_t o = object(0, 1);
    frame();
    EXPECT_EQ(frame_time_in_move, 0.5f);
    EXPECT_EQ(f32(o + 0x118), 0.5f);
    EXPECT_EQ(f32(frame_time), 2.0f);
}

TEST_F(ObjectUpdateTest, RepellersFollowTheirObjects) {
    uint32_t follower = object(0, 1), timed = object(0, 2064);
    uint32_t r1 = level.alloc(24), r2 = level.alloc(24);
    level.set_u32(follower + 0x114, r1);
    level.set_u32(timed + 0x114, r2);
    kalvo::write_u16(rdram, r2 + 0x16, 7);
    level.set_floats(area, {-1e6f, -1e6f, 1e6f, 1e6f});
    set_vec(follower + 4, -3.75f, 2.5f, 70000.0f);
    level.set_f32(follower + 0x170, 0.5f);
    level.set_f32(0x800A930C, 6.0f);
    frame();
    EXPECT_EQ(kalvo::read_u16(rdram, r1 + 0x16), 1u);
    EXPECT_EQ(s16(r1 + 0x10), -3);
    EXPECT_EQ(s16(r1 + 0x12), 2);
    EXPECT_EQ(kalvo::read_u16(rdram, r1 + 0x14), static_cast<uint16_t>(70000));  // the low half of the word
    EXPECT_EQ(f32(r1 + 0xC), 3.0f);
    EXPECT_EQ(kalvo::read_u16(rdram, r2 + 0x16), 7u);  // the timer marks keep their own
}

// With the pool full, the expiry outcome of the last object but one recycles
// the tail, the record the walk visits next: it comes back at the head as a new
// object, expires too, and leads the walk round the list again. The walk ends
// after 128 records, so no object is updated twice in one frame.
TEST_F(ObjectUpdateTest, EachCategoryWalkStopsAfterThePoolSize) {
    ObjectDefinition looping;
    looping.behaviour.lifetime = 1;
    looping.outcomes = outcome_table({{10, {E_EXPIRE, 5}}});
    ObjectDefinition lasting;
    pool({{5, looping}, {6, lasting}});
    uint32_t tail = object(0, 5), before_tail = object(0, 5);
    for (uint32_t o : {tail, before_tail}) kalvo::write_u16(rdram, o + 0x124, 1);
    std::vector<uint32_t> lasting_objects;
    for (uint32_t i = 0; i < 126; ++i) lasting_objects.push_back(object(1, 6));
    ASSERT_TRUE(free_list().empty());
    frame();
    EXPECT_EQ(events().size(), 2u);
    for (uint32_t o : lasting_objects) ASSERT_EQ(f32(o + 0x118), 1.0f) << o;
    EXPECT_EQ(category(0).size() + free_list().size(), 128u);
}

class MineTest : public ObjectUpdateTest {
protected:
    void SetUp() override {
        ObjectUpdateTest::SetUp();
        services->now = 3000000;
        level.set_floats(0x800A92F8, {4.0f, 9.0f, 16.0f, 1.0f, 100.0f});  // ranges, time factor, life
        level.set_floats(0x800A9310, {1.0f, 100.0f});
        fakes.fake("obj_spawn_from_object").args({"object", "id", "mode", "flag"});
    }
    uint32_t mine(uint16_t kind, float x, float z = 0) {
        uint32_t o = object(1, kind);
        set_vec(o + 4, x, 0, z);
        kalvo::write_u64(rdram, o + 0x1C8, services->now);
        return o;
    }
    // Ticks for a number of microseconds.
    static uint64_t ticks(uint64_t micros) { return micros * 3000 / 64; }
};

TEST_F(MineTest, AProximityMineTriggersOnTheFirstActorOnly) {
    uint32_t far = actor(1, 10, 0, 0), dead = actor(1, 1, 0, 0), near = actor(12, 1.5f, 0, 0), second = actor(1, 0, 1, 0);
    kalvo::write_u16(rdram, dead + 0x16C, 0);
    uint32_t list = W + 0xE8C;
    uint32_t ids[] = {far, dead, near, second};
    for (uint32_t i = 0; i < 4; ++i) level.set_u32(list + 4 * i, ids[i]);
    level.set_u32(W + 0xF0C, 4);
    character(0.5f, 0, 0);
    uint32_t m = mine(2119, 0);
    frame();
    auto blasts = fakes.calls_of("obj_spawn_from_object");
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0].a[0], m);
    EXPECT_EQ(blasts[0].a[1], 2121u);
    EXPECT_EQ(blasts[0].a[2], static_cast<uint32_t>(-4));
    EXPECT_EQ(blasts[0].a[3], 0u);
    EXPECT_EQ(word(m + 0x1B8), 1u);
    EXPECT_EQ(s16(m + 0x124), 1);
    // Triggered, it is not tested again; it expires at the next frame.
    frame();
    EXPECT_EQ(fakes.calls_of("obj_spawn_from_object").size(), 1u);
    EXPECT_FALSE(live(m));
}

TEST_F(MineTest, AProximityMineFallsBackOnCharactersAndAgesOut) {
    level.set_u32(W + 0xF0C, 0);
    uint32_t dead = character(1, 0, 0, 0);
    mine(2119, 0);
    frame();
    EXPECT_TRUE(fakes.calls_of("obj_spawn_from_object").empty());  // a dead character sets nothing off
    character(2.9f, 0, 0, 1, dead);                                 // within 3 (squared range 9)
    frame();
    EXPECT_EQ(fakes.calls_of("obj_spawn_from_object").size(), 1u);
    // An armed mine past its life expires untested.
    uint32_t old = mine(2119, 0);
    kalvo::write_u64(rdram, old + 0x1C8, services->now - ticks(150));
    frame();
    EXPECT_EQ(s16(old + 0x124), 1);
    EXPECT_EQ(fakes.calls_of("obj_spawn_from_object").size(), 1u);
}

TEST_F(MineTest, AShockMineKnocksDownThenChainsUntilItsSpreadTimeEnds) {
    uint32_t layer = character(0, 0, 0);
    uint32_t victim = character(20, 0, 0, 10, layer);
    uint32_t first = mine(2124, 18), second = mine(2124, 18, 3.5f), distant = mine(2124, 30, 30);
    for (uint32_t m : {first, second, distant}) level.set_u32(m + 0x108, layer);
    level.set_f32(first + 0x1BC, 50.0f);
    level.set_f32(second + 0x1BC, 50.0f);
    frame();  // the victim walks onto the first mine only
    auto down = fakes.calls_of("player_enter_knockdown");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].a[0], victim);
    EXPECT_EQ(word(first + 0x1B8), 1u);
    EXPECT_EQ(word(second + 0x1B8), 0u);
    services->now += ticks(10);
    level.set_f32(victim + 4, 500.0f);
    frame();  // the first spreads to the second, not to the distant one
    EXPECT_EQ(word(second + 0x1B8), 1u);
    EXPECT_EQ(kalvo::read_u64(rdram, second + 0x1C8), services->now);
    EXPECT_EQ(word(distant + 0x1B8), 0u);
    services->now += ticks(45);  // first: 55 past its spread time of 50
    frame();
    EXPECT_EQ(s16(first + 0x124), 1);
    EXPECT_EQ(s16(second + 0x124), 1000);
    EXPECT_EQ(fakes.calls_of("player_enter_knockdown").size(), 1u);
}

// A mine set off by another later in the same pass is stamped after the pass
// read the clock; it counts as just triggered, not as one of enormous age.
TEST_F(MineTest, AMineTriggeredInThePassIsNotAgedByTheWrappedClock) {
    uint32_t trigger = mine(2124, 0), next = mine(2124, 2);
    level.set_u32(trigger + 0x1B8, 1);
    level.set_f32(trigger + 0x1BC, 50.0f);
    level.set_f32(next + 0x1BC, 50.0f);
    services->step = 1000;
    uint32_t array = level.alloc(8);
    level.set_u32(array, trigger);
    level.set_u32(array + 4, next);
    call(game::obj_shock_mines, {M, array, 2});
    EXPECT_EQ(word(next + 0x1B8), 1u);
    EXPECT_EQ(s16(next + 0x124), 1000);
    EXPECT_EQ(s16(trigger + 0x124), 1000);
}

}  // namespace
}  // namespace object_test
