// Spawners: the wait frame by frame through the real AI step and state machine
// (live limit, remaining count, off-screen rule), the spawn point (scatter,
// fallback, floor), the three things a batch creates with their counts and
// arguments, the type remap, and the release that reports the last death.
#include <gtest/gtest.h>

#include <vector>

#include "actors/moving_kinds.h"
#include "level_kind_fixture.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace sp = game::spawner;

// Holds the spawner's class record, its list entry and the actor to be spawned in level memory,
// and answers the world, floor, random and spawn calls with fakes. Tests steer the outcome through
// the members found_tri, floor_y, pooled and effect.
class LevelSpawnerTest : public LevelKindTest {
protected:
    static constexpr uint32_t entry = 0x80300000, floor_tri = 0x80300100, spawned = 0x80310000;
    void SetUp() override {
        LevelKindTest::SetUp();
        // Row 0 is waiting and row 1 is spawning. The wait test steps between them through the
        // real state machine.
        table(sp::state_table, {{0, 0x0024AE70, 0x0024AEA8}, {1, 0x0024A948, 0x0024AF64}});
        level.set_u32(cls + game::class_rec::id, 3);
        level.set_u32(cls + sp::what, 0);
        // Becomes the remaining count when spawner_init runs.
        kalvo::write_u16(rdram, cls + sp::total, 2);
        // The live limit: with 5 alive the wait stops, as the case with live 5 shows.
        kalvo::write_u16(rdram, cls + sp::pause_at, 5);
        level.set_f32(cls + sp::delay_low, 1.0f);
        level.set_f32(cls + sp::delay_high, 3.0f);
        kalvo::write_u16(rdram, cls + sp::spawn_id, 6);
        kalvo::write_u16(rdram, cls + sp::list_entry, 2);
        // Three different words, so that a swap in their order shows up among the spawn arguments.
        level.set_u32(cls + sp::passed, 0x11);
        level.set_u32(cls + sp::passed + 4, 0x22);
        level.set_u32(cls + sp::passed + 8, 0x33);
        kalvo::write_u16(rdram, cls + sp::object_kind, 9);
        level.set_f32(sp::spread_low, -4.0f);
        level.set_f32(sp::spread_high, 4.0f);
        level.set_f32(sp::weak_speed, 0.25f);
        level.set_f32(sp::upward, 7.0f);
        // The entry's first word chooses what is made: 1 takes an actor from the pool, kind_effect
        // makes an effect, and 11 makes nothing.
        level.set_u32(entry, 1);
        level.set_floats(a + ac::velocity, {1.0f, 2.0f, 3.0f});
        level.set_floats(a + ac::body_tilt, {0.1f, 0.2f, 0.3f, 0.4f});
        level.set_f32(a + ac::heading, 0.75f);
        level.set_u32(a + ac::floor_tri, floor_tri);
        kalvo::write_u16(rdram, a + ac::type_code, 4010);
        kalvo::write_u16(rdram, spawned + ac::type_code, 77);
        found_tri = 0;
        // Below the points used in these tests, so the height stays as given until a test raises
        // the floor.
        floor_y = -10.0f;
        pooled = spawned;
        effect = 0x80320000;
        // Tests with a case table call SetUp again. The memory and answers above are reset each
        // time, while the fakes are registered only once.
        if (!first_set_up()) return;
        // One answer serves both uses: a delay of 2.0 between spawns and a scatter of +2 on x and
        // z.
        fakes.fake("rand_float_range").f12("low").f14("high").returns_f0(2.0f);
        fakes.fake("world_block44_entry").args({"world", "i"}).returns(entry);
        fakes.fake("world_id_at").args({"world", "i"}).returns(0x1234);
        // Answers a test may change: the members below.
        fakes.fake("world_find_floor_tri").args({"world", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* c) {
            c->r2 = found_tri;
        });
        fakes.fake("floor_height_at").args({"tri", "x", "z"}).then([this](uint8_t*, kalvo_context* c) {
            c->f0.fl = floor_y;
        });
        fakes.fake("actor_spawn_from_pool").args({"pool", "id", "type", "entry"}).then(
            [this](uint8_t*, kalvo_context* c) { c->r2 = pooled; });
        fakes.fake("obj_spawn_from_params").args({"manager", "source", "related", "counter"}).returns(3);
        fakes.fake("fx_spawn_at_point").args({"pool", "counter", "id", "dx"}).then(
            [this](uint8_t*, kalvo_context* c) { c->r2 = effect; });
        fakes.fake("actor_sense_surroundings").args({"actor", "behaviour"});
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
    }
    // A spawner works while its world bit is set, the reverse of a puppet, which is frozen by it.
    void init() {
        hook(game::spawner_init);
        set_bit(a, true);
    }
    // Goes through the whole AI step, so the think hook, the world bit check and the state change
    // take part, unlike tests that call spawner_wait or spawner_spawn directly.
    void frame() {
        level.set_f32(frame_time_factor, 0.5f);
        hook(game::actor_ai_step);
    }
    uint32_t found_tri = 0, pooled = 0, effect = 0;
    float floor_y = 0.0f;
    // Counts are signed: the remaining count can drop below 0 when a batch makes more than was
    // left.
    int32_t s32(uint32_t at) const { return static_cast<int32_t>(word(at)); }
    // Arguments from the fifth on lie 16 bytes above the stack pointer, past the room kept for the
    // four register arguments. They are read from memory now, not when the call was made, so ask
    // before another hook reuses the stack.
    std::vector<uint32_t> stack_words(const fh_test::FakeCall& c, uint32_t n) const {
        std::vector<uint32_t> r;
        for (uint32_t i = 0; i < n; ++i) r.push_back(word(c.sp + 16 + 4 * i));
        return r;
    }
};

TEST_F(LevelSpawnerTest, WaitsItsDelayThenSpawnsAndReturns) {
    init();
    EXPECT_EQ(word(b + bh::state_table), sp::state_table);
    EXPECT_EQ(word(b + bh::think_hook), 0x0024AE08u);
    EXPECT_EQ(s32(b + sp::remaining), 2);
    EXPECT_EQ(state(), 0);
    // The first spawn comes at once; then the delay drawn on returning to
    // waiting (2.0) runs down by 0.5 a frame.
    EXPECT_EQ(f32(b + sp::delay), 0.0f);
    frame();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(fakes.calls_of("actor_spawn_from_pool").size(), 1u);
    EXPECT_EQ(s32(b + sp::remaining), 1);
    EXPECT_EQ(s32(b + sp::live_actors), 1);
    frame();
    EXPECT_EQ(state(), 1) << "until the row has played through";
    // Marks the row as played through, which is what lets the spawning state return to waiting and
    // draw a new delay.
    set_play_count(1);
    frame();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(f32(b + sp::delay), 2.0f);
    // 2.0 - 3 * 0.5 = 0.5, so it is still waiting; the fourth frame brings the delay to 0 and
    // spawns.
    for (int i = 1; i <= 3; ++i) frame();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(f32(b + sp::delay), 0.5f);
    frame();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(s32(b + sp::remaining), 0);
    set_play_count(1);
    frame();
    EXPECT_EQ(state(), 0);
    // None remaining: the delay stays.
    for (int i = 1; i <= 6; ++i) frame();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(f32(b + sp::delay), 2.0f);
    EXPECT_EQ(fakes.calls_of("actor_spawn_from_pool").size(), 2u);
    // Without its world bit the spawner does nothing at all.
    set_bit(a, false);
    const float delay = f32(b + sp::delay);
    frame();
    EXPECT_EQ(f32(b + sp::delay), delay);
}

TEST_F(LevelSpawnerTest, WhenTheDelayRunsDown) {
    struct Case {
        const char* name;
        uint32_t flags, what;
        int16_t id, entry;
        int32_t live, remaining;
        bool posed;
        // Tells two ways of holding back apart: 0.0 means the delay was frozen, -0.5 with state 0
        // means it ran on but the spawn was withheld.
        float delay_after;
        int state;
    };
    const Case cases[] = {
        {"runs", 0, 0, 6, 2, 0, 2, false, -0.5f, 1},
        {"at the live limit: frozen", 0, 0, 6, 2, 5, 2, false, 0.0f, 0},
        {"none remaining", 0, 0, 6, 2, 0, 0, false, 0.0f, 0},
        {"none remaining, unlimited", sp::unlimited, 0, 6, 2, 0, 0, false, -0.5f, 1},
        {"below 0, unlimited", sp::unlimited, 0, 6, 2, 0, -3, false, -0.5f, 1},
        {"on screen: waits, the delay runs", sp::off_screen_only, 0, 6, 2, 0, 2, true, -0.5f, 0},
        {"off screen", sp::off_screen_only, 0, 6, 2, 0, 2, false, -0.5f, 1},
        {"no spawn id", 0, 0, -1, 2, 0, 2, false, 0.0f, 0},
        {"no list entry", 0, 0, 6, -1, 0, 2, false, 0.0f, 0},
        {"objects need neither", 0, 1, -1, -1, 0, 2, false, -0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        level.set_u32(cls + game::level_kind::class_flags, c.flags);
        level.set_u32(cls + sp::what, c.what);
        // An id of -1 is stored as 0xFFFF and stands for none.
        kalvo::write_u16(rdram, cls + sp::spawn_id, static_cast<uint16_t>(c.id));
        kalvo::write_u16(rdram, cls + sp::list_entry, static_cast<uint16_t>(c.entry));
        // Runs after the class fields are written and before the counts are, because it fills the
        // remaining count from the class and would overwrite the case's value.
        init();
        level.set_u32(b + sp::live, static_cast<uint32_t>(c.live));
        level.set_u32(b + sp::remaining, static_cast<uint32_t>(c.remaining));
        level.set_f32(b + sp::delay, 0.0f);
        // The posed flag is what the wait takes as being on screen.
        set_flags(a, c.posed ? ac::posed : 0);
        hook(game::spawner_wait);
        EXPECT_EQ(f32(b + sp::delay), c.delay_after);
        EXPECT_EQ(state(), c.state);
    }
}

TEST_F(LevelSpawnerTest, PooledActorsTakeTheSpawnersArgumentsAndType) {
    init();
    level.set_floats(a + ac::position, {1.5f, -2.0f, 8.0f});
    hook(game::spawner_spawn);
    const auto calls = fakes.calls_of("actor_spawn_from_pool");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], sp::actor_pool);
    EXPECT_EQ(calls[0].a[1], 6u);
    EXPECT_EQ(calls[0].a[2], 0u);
    EXPECT_EQ(calls[0].a[3], entry);
    // In order: floor triangle, position, heading, velocity, the three passed words and last the
    // address of the spawner's live count. The height stays -2 because the floor at -10 is lower.
    EXPECT_EQ(stack_words(calls[0], 12),
              (std::vector<uint32_t>{floor_tri, fbits(1.5f), fbits(-2.0f), fbits(8.0f), fbits(0.75f), fbits(1.0f),
                                     fbits(2.0f), fbits(3.0f), 0x11, 0x22, 0x33, b + sp::live}));
    // The link back to the spawner. The release below is handed only the spawned actor, yet the
    // triggers fire for the spawner.
    EXPECT_EQ(word(spawned + ac::behaviour + sp::spawned_by), a);
    EXPECT_EQ(s32(b + sp::remaining), 1);
    // Counted by the spawner itself, since the faked pool changes no memory; the count at live is
    // only handed over by address.
    EXPECT_EQ(s32(b + sp::live_actors), 1);
    EXPECT_EQ(u16(spawned + ac::type_code), 1002);
    // The last one: the remaining count reaches 0, and when the spawned actors
    // are released the spawner's triggers fire once both counts are 0.
    hook(game::spawner_spawn);
    EXPECT_EQ(s32(b + sp::remaining), 0);
    EXPECT_EQ(s32(b + sp::live_actors), 2);
    // The fake returned the same actor for both spawns, so releasing it twice stands for two
    // deaths. The first takes the count from 2 to 1 and must stay silent.
    call(game::actor_release_from_spawner, {spawned, spawned + ac::behaviour});
    EXPECT_TRUE(fakes.calls_of("trig_fire_for_actor").empty());
    call(game::actor_release_from_spawner, {spawned, spawned + ac::behaviour});
    const auto fired = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].a[0], a);
    EXPECT_EQ(fired[0].a[1], 0x400000u);
}

TEST_F(LevelSpawnerTest, TypeRemapBySpawnerType) {
    // Indexed by spawner type minus 4010, and not in rising order: 4021 gives 1014, while 4020
    // gives 1016. The last entry, for 4023, has no remap and keeps the 77 the actor came with.
    const uint16_t want[] = {1002, 1000, 1001, 1005, 1006, 1007, 1008, 1011, 1013, 1015, 1016, 1014, 1023, 77};
    for (uint16_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(4010 + i);
        kalvo::write_u16(rdram, a + ac::type_code, static_cast<uint16_t>(4010 + i));
        // Needed in each pass, or the type written by the previous one would still be there when
        // 4023 leaves it alone.
        kalvo::write_u16(rdram, spawned + ac::type_code, 77);
        hook(game::spawner_spawn);
        EXPECT_EQ(u16(spawned + ac::type_code), want[i]);
    }
}

TEST_F(LevelSpawnerTest, SpawnPointScatteredOrOnTheFloor) {
    level.set_floats(a + ac::position, {1.5f, -2.0f, 8.0f});
    // A floor above the point raises it.
    floor_y = 5.0f;
    hook(game::spawner_spawn);
    auto calls = fakes.calls_of("actor_spawn_from_pool");
    EXPECT_EQ(stack_words(calls.back(), 4), (std::vector<uint32_t>{floor_tri, fbits(1.5f), fbits(5.0f), fbits(8.0f)}));
    // Type 4010 does not scatter, so no random number may be drawn.
    EXPECT_TRUE(fakes.calls_of("rand_float_range").empty());
    // Scattering types draw x then z; without a floor there, the spawner's own
    // point and triangle.
    for (uint16_t type : {4018, 4021}) {
        SCOPED_TRACE(type);
        fakes.clear_calls();
        kalvo::write_u16(rdram, a + ac::type_code, type);
        // The second type would otherwise start with the triangle found at the end of the first
        // pass.
        found_tri = 0;
        hook(game::spawner_spawn);
        const auto draws = fakes.calls_of("rand_float_range");
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].f12, -4.0f);
        EXPECT_EQ(draws[1].f14, 4.0f);
        const auto find = fakes.calls_of("world_find_floor_tri");
        ASSERT_EQ(find.size(), 1u);
        // Scattered x is 1.5 + 2.0 = 3.5, and z below is 8.0 + 2.0 = 10.0.
        EXPECT_EQ(find[0].a[1], fbits(3.5f));
        EXPECT_EQ(find[0].a[3], fbits(10.0f));
        calls = fakes.calls_of("actor_spawn_from_pool");
        // The fallback drops the scattered x and z, but the height is still raised from -2 to the
        // floor at 5.
        EXPECT_EQ(stack_words(calls.back(), 4),
                  (std::vector<uint32_t>{floor_tri, fbits(1.5f), fbits(5.0f), fbits(8.0f)}));
        // With a floor there: the scattered point on that floor.
        fakes.clear_calls();
        found_tri = 0x80300200;
        hook(game::spawner_spawn);
        calls = fakes.calls_of("actor_spawn_from_pool");
        EXPECT_EQ(stack_words(calls.back(), 4),
                  (std::vector<uint32_t>{0x80300200, fbits(3.5f), fbits(5.0f), fbits(10.0f)}));
    }
}

TEST_F(LevelSpawnerTest, ObjectsAndEffects) {
    init();
    level.set_floats(a + ac::position, {1.5f, -2.0f, 8.0f});
    // Objects: the count they return is used up.
    level.set_u32(cls + sp::what, 1);
    hook(game::spawner_spawn);
    const auto objects = fakes.calls_of("obj_spawn_from_params");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].a[0], sp::object_manager);
    EXPECT_EQ(objects[0].a[1], a);
    EXPECT_EQ(objects[0].a[2], a);
    EXPECT_EQ(objects[0].a[3], b + sp::live);
    // The object gets its kind, velocity, tilt, position and floor triangle on the stack, while
    // the live count's address went in the fourth register.
    EXPECT_EQ(stack_words(objects[0], 16),
              (std::vector<uint32_t>{fbits(0.0f), 9, fbits(1.0f), fbits(2.0f), fbits(3.0f), fbits(0.1f), fbits(0.2f),
                                     fbits(0.3f), fbits(0.4f), fbits(1.5f), fbits(-2.0f), fbits(8.0f), floor_tri,
                                     0xFFFFFFFF, 0, 0}));
    // 2 remaining minus the 3 objects reported gives -1; the count is not held at 0.
    EXPECT_EQ(s32(b + sp::remaining), -1);
    // Effects: one used up when made, none when not.
    level.set_u32(cls + sp::what, 0);
    level.set_u32(entry, sp::kind_effect);
    // Restored because the objects left it at -1.
    level.set_u32(b + sp::remaining, 2);
    hook(game::spawner_spawn);
    auto effects = fakes.calls_of("fx_spawn_at_point");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].a[0], sp::effect_pool);
    EXPECT_EQ(effects[0].a[1], b + sp::live);
    EXPECT_EQ(effects[0].a[2], 0x1234u);
    EXPECT_EQ(effects[0].a[3], fbits(1.0f));
    // The direction is split: x travels in the fourth register, checked above, and y and z are the
    // first two stack words.
    EXPECT_EQ(stack_words(effects[0], 7), (std::vector<uint32_t>{fbits(2.0f), fbits(3.0f), fbits(1.5f), fbits(-2.0f),
                                                                 fbits(8.0f), floor_tri, 0}));
    // The effect's id is not the spawn id itself but what the world returns for index 6.
    EXPECT_EQ(fakes.calls_of("world_id_at").back().a[1], 6u);
    EXPECT_EQ(s32(b + sp::remaining), 1);
    // A weak velocity points the effect up; a failed effect uses nothing up.
    level.set_floats(a + ac::velocity, {0.1f, 0.1f, 0.1f});
    effect = 0;
    hook(game::spawner_spawn);
    effects = fakes.calls_of("fx_spawn_at_point");
    // Each axis is 0.1 and the length about 0.17, both under the weak speed of 0.25, so the
    // direction becomes (0, 7, 0) instead of the velocity.
    EXPECT_EQ(effects.back().a[3], fbits(0.0f));
    EXPECT_EQ(stack_words(effects.back(), 2), (std::vector<uint32_t>{fbits(7.0f), fbits(0.0f)}));
    EXPECT_EQ(s32(b + sp::remaining), 1);
    // Other kinds and a failed actor spawn change nothing.
    level.set_u32(entry, 11);
    hook(game::spawner_spawn);
    level.set_u32(entry, 1);
    pooled = 0;
    hook(game::spawner_spawn);
    EXPECT_EQ(s32(b + sp::remaining), 1);
    // Objects and effects do not add to this count, and the one pooled spawn tried here failed.
    EXPECT_EQ(s32(b + sp::live_actors), 0);
}

TEST_F(LevelSpawnerTest, TriggerActionsSwitchTheWorldBit) {
    call(game::func_0024AFBC, {a});
    EXPECT_TRUE(bit(a));
    EXPECT_EQ(call(game::spawner_enabled, {a}).v0, 1u);
    call(game::func_0024B014, {a});
    EXPECT_FALSE(bit(a));
    EXPECT_EQ(call(game::spawner_enabled, {a}).v0, 0u);
    // The same switch through a parameter record: its second value names the actor by index, and 1
    // is the spawner here.
    const uint32_t p = parameters(0, 1);
    call(game::func_0024AFE4, {p});
    EXPECT_TRUE(bit(a));
    call(game::func_0024B03C, {p});
    EXPECT_FALSE(bit(a));
}

}  // namespace
}  // namespace actor_test
