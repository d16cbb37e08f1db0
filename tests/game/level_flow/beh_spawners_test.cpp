// Spawner actors: the group limits the set-up derives, the set-up's handlers and
// gunner words, the weighted child choice over a scripted random stream, the
// spawn of a pooled child with its type by the spawner's, the hit report on a
// character's HUD marker, and the health thresholds.
#include <gtest/gtest.h>

#include "behaviour_fixture.h"

namespace level_flow_test {
namespace {

using world_test::fbits;

// The first word holds the address of the character records and the second their number. Records
// follow each other every 5568 bytes, which is how the hit test finds the second one.
constexpr uint32_t pool_first = 0x800CBE4C, pool_count = 0x800CBE50, character_size = 5568;

class SpawnerTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (!first_set_up()) return;
        // Pins the random float, so the set-up test can expect exactly 0.5 at b + 0x170.
        fakes.fake("rand_float_range").returns_f0(0.5f);
        fakes.fake("world_actor_bit_test").returns(0);
        fakes.fake("actor_raise_alert_to_tier").args({"", "", "point", "tier"});
        // This fake and the one for the pool read the fixture's members when they are called, so a
        // test can change the floor or the child after SetUp. Both start at 0, meaning no floor
        // and no child.
        fakes.fake("world_find_floor_tri").args({"world", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, floor_tri);
        });
        fakes.fake("actor_spawn_from_pool").args({"pool", "id", "type", "class"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, child);
        });
        fakes.fake("actor_choose_anim_variant").args({"", "anim", "variant"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, has_summon_anim ? 0 : -1);
        });
        fakes.fake("actor_arm_random_timer0").args({"actor"});
    }
    // The shares are given group 2 first, then group 1, as they lie at +0x94 and +0x96. The same
    // order holds for the weights and the limits.
    void limits(int16_t total, int16_t p2, int16_t p1) {
        kalvo::write_u16(rdram, c + 0x82, static_cast<uint16_t>(total));
        kalvo::write_u16(rdram, c + 0x94, static_cast<uint16_t>(p2));
        kalvo::write_u16(rdram, c + 0x96, static_cast<uint16_t>(p1));
    }
    // The numbers tell group and child apart: kinds 200 to 202 with ids 20 to 22 belong to group
    // 2, kinds 100 to 102 with ids 10 to 12 to group 1. A result of 201 is therefore group 2's
    // second child.
    void weights(std::array<int8_t, 3> g2, std::array<int8_t, 3> g1) {
        for (uint32_t i = 0; i < 3; ++i) {
            kalvo::write_u8(rdram, c + 0xB0 + i, static_cast<uint8_t>(g2[i]));
            kalvo::write_u8(rdram, c + 0xB3 + i, static_cast<uint8_t>(g1[i]));
            kalvo::write_u16(rdram, c + 0x98 + 2 * i, static_cast<uint16_t>(20 + i));  // spawn ids
            kalvo::write_u16(rdram, c + 0x9E + 2 * i, static_cast<uint16_t>(10 + i));
            kalvo::write_u16(rdram, c + 0xA4 + 2 * i, static_cast<uint16_t>(200 + i));  // kind indexes
            kalvo::write_u16(rdram, c + 0xAA + 2 * i, static_cast<uint16_t>(100 + i));
        }
    }
    void group_limits(int8_t g2, int8_t g1) {
        kalvo::write_u8(rdram, c + 0xB8, static_cast<uint8_t>(g2));
        kalvo::write_u8(rdram, c + 0xB9, static_cast<uint8_t>(g1));
    }
    // One choice: the kind index, with the group and spawn id in `group`, `id`.
    int32_t pick() {
        const uint32_t out = scratch;
        // Both output words are cleared first, so values from an earlier choice cannot pass for
        // this one's.
        level.set_u32(out, 0);
        level.set_u32(out + 4, 0);
        // Read as signed, because -1 means that no child was chosen.
        const int32_t v0 = static_cast<int32_t>(call(game::beh_spawner_pick_child, {a, b, b, out, out + 4}).v0);
        group = word(out);
        id = word(out + 4);
        return v0;
    }

    uint32_t floor_tri = 0, child = 0, group = 0, id = 0;
    bool has_summon_anim = false;
};

TEST_F(SpawnerTest, SetUpDerivesTheGroupLimits) {
    struct Row {
        int16_t total, p2, p1;
        int8_t want2, want1;
    };
    // The total is split by share and rounded down: 8 at 1 to 3 gives 2 and 6. A positive share
    // gets at least 1, so 1 to 30 of 10 gives 1 and 9, and a total of 0 still gives 1 and 1.
    // Shares that add up to 0 or less leave both groups at 0, with no division by zero.
    for (Row r : {Row{10, 1, 1, 5, 5}, Row{8, 1, 3, 2, 6}, Row{10, 1, 30, 1, 9}, Row{10, 0, 4, 0, 10},
                  Row{10, 0, 0, 0, 0}, Row{10, -3, 2, 0, 0}, Row{0, 1, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << r.total << " (" << r.p2 << ", " << r.p1 << ")");
        limits(r.total, r.p2, r.p1);
        // 77 is none of the expected limits, so a limit the set-up fails to write shows up,
        // including those that must become 0.
        group_limits(77, 77);
        call2(game::beh_spawner_setup);
        EXPECT_EQ(kalvo::read_s8(rdram, c + 0xB8), r.want2);
        EXPECT_EQ(kalvo::read_s8(rdram, c + 0xB9), r.want1);
    }
}

TEST_F(SpawnerTest, SetUpInstallsTheKindAndResetsTheGunnerForForm12) {
    kalvo::write_u8(rdram, c + 0x54, 0);
    kalvo::write_u8(rdram, c + 0x55, 12);  // only movement mode 1 has a form
    kalvo::write_u16(rdram, c + 0x80, 7);
    level.set_f32(c + 0x84, 2.5f);
    level.set_u32(c + 0x14, 0x1000);
    // The two bits that class flag 0x1000 takes away, plus bit 1, which must survive: 0x108001
    // becomes 0x1.
    set_flags(a, 0x108001);
    level.set_f32(0x800AA07C, 9.0f);
    call2(game::beh_spawner_setup);
    // The installed words are code addresses compared exactly, so moving one of these routines
    // means changing its number here too.
    EXPECT_EQ(word(b + 0x28), 0x800AF6E4u);
    EXPECT_EQ(word(b + 0xC4), 0x00244A6Cu);
    EXPECT_EQ(word(b + 0xC8), 0x00246ED4u);
    EXPECT_EQ(word(b + 0xCC), 0x00243CE8u);
    EXPECT_EQ(word(b + 0xD0), 0x002471A0u);
    EXPECT_EQ(word(b + 0xD4), 0x002472ECu);
    EXPECT_EQ(word(b + 0xD8), 0x002472F4u);
    EXPECT_EQ(word(b + 0xDC), 0x00246804u);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x175), 12);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x177), 1) << "mode 1, the first with a form";
    EXPECT_EQ(f32(b + 0x170), 0.5f);
    // The number at class +0x80 becomes the spawn budget, which the spawn tests see fall by one
    // per child.
    EXPECT_EQ(word(b + 0x180), 7u);
    EXPECT_EQ(f32(b + 0x184), 2.5f);
    // 3 stands for no forced group. The child choice writes the same value back once it has used a
    // forced one.
    EXPECT_EQ(word(b + 0x198), 3u);
    EXPECT_EQ(word(b + 0x1A0), 255u);
    EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1A8), -1);
    EXPECT_EQ(kalvo::read_s32(rdram, b + 0x1AC), -1);
    EXPECT_EQ(f32(b + 0x118), 9.0f);
    EXPECT_EQ(f32(b + 0x150), 9.0f);
    EXPECT_EQ(flags(a), 0x1u) << "class flag 0x1000 clears 0x100000 and 0x8000";
    EXPECT_EQ(states, (std::vector<int32_t>{0}));
    auto alert = fakes.calls_of("actor_raise_alert_to_tier");
    ASSERT_EQ(alert.size(), 1u);
    EXPECT_EQ(alert[0].a[3], 3u);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x33), 1);
    // The set-up writes to the class record itself: 0x40 is added to the 0x1000 that the test put
    // there.
    EXPECT_EQ(word(c + 0x14), 0x1040u) << "no model flags in +0x5E: flag 0x40";
    EXPECT_EQ(word(0x800EAC80), 0u) << "the gunner words stay for another form";

    // Form 12 in movement mode 0 resets the gunner's words; class flag 0x8000 skips the alert.
    level.set_u32(c + 0x14, 0x8000);
    // Form 12 was at +0x55 before, the slot of movement mode 1, and left the gunner's words alone.
    // At +0x54, the slot of mode 0, it resets them.
    kalvo::write_u8(rdram, c + 0x54, 12);
    for (auto [at, v] : {std::pair{0x800AA080u, 1.5f}, {0x800AA084u, 2.5f}, {0x800AA088u, 3.5f}, {0x800AA08Cu, 0.5f}})
        level.set_f32(at, v);
    // Non-zero starting values, so the zeros expected below must come from the reset.
    level.set_u32(0x800EAC58, 1);
    level.set_u32(0x800EAC78, 2);
    level.set_u32(0x800EAC64, 5);
    call2(game::beh_spawner_setup);
    EXPECT_EQ(word(0x800EAC58), 0u);
    EXPECT_EQ(word(0x800EAC78), 0u);
    EXPECT_EQ(word(0x800EAC64), 0u);
    // Each of the four constants has its own destination. The values differ, so two that were
    // swapped would be noticed.
    EXPECT_EQ(f32(0x800EA8DC), 1.5f);
    EXPECT_EQ(f32(0x800EAC7C), 2.5f);
    EXPECT_EQ(f32(0x800EA8C0), 3.5f);
    EXPECT_EQ(f32(0x800EAC80), 0.5f);
    // The calls were not cleared, so this is still the alert from the first set-up; the second
    // added none.
    EXPECT_EQ(fakes.calls_of("actor_raise_alert_to_tier").size(), 1u);
}

TEST_F(SpawnerTest, PickChildDrawsByWeight) {
    // Group 1 has no weight, so a child can only come from group 2, which each row also forces.
    weights({50, 30, 20}, {0, 0, 0});
    group_limits(5, 5);
    struct Row {
        uint32_t draw;
        int32_t kind;
        uint32_t id;
    };
    // The running sums are 50, 80 and 100, and a draw picks the first child whose sum exceeds it:
    // 49 gives the first, 50 the second, 80 the third. Larger draws wrap at the total weight: 1234
    // % 100 = 34 gives the first, 1250 gives 50 and the second.
    for (Row r : {Row{0, 200, 20}, Row{49, 200, 20}, Row{50, 201, 21}, Row{79, 201, 21}, Row{80, 202, 22},
                  Row{99, 202, 22}, Row{1234, 200, 20}, Row{1250, 201, 21}}) {
        SCOPED_TRACE(r.draw);
        draws = {r.draw};
        // Set again for each row, because the choice puts it back to 3.
        level.set_u32(b + 0x198, 2);
        EXPECT_EQ(pick(), r.kind);
        EXPECT_EQ(group, 2u);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(word(b + 0x198), 3u) << "the forced group is used once";
    }
}

TEST_F(SpawnerTest, PickChildChoosesTheGroup) {
    struct Row {
        const char* what;
        // `forced` is 3 when no group is forced. A `prefer` of 2 tries group 2 first and 0 tries
        // group 1; the spawned counts are held against the limit of 5 set for both groups.
        int32_t forced, prefer, spawned2, spawned1;
        std::array<int8_t, 3> w2, w1;
        uint16_t type;
        uint32_t draw;
        int32_t kind;
        uint32_t group;
    };
    // A full or weightless group yields to the other, but a forced one is used even when full. For
    // type 1018, an unforced group 1 leaves out its first child, so draw 0 gives 101. Forced and
    // full, it returns the first child even with weight 0, where draw 7 by weight would have given
    // 101.
    const Row rows[] = {
        {"preferring group 1", 3, 0, 0, 0, {1, 1, 1}, {1, 1, 1}, 0, 0, 100, 1},
        {"group 1 full: group 2", 3, 0, 0, 5, {1, 1, 1}, {1, 1, 1}, 0, 0, 200, 2},
        {"preferring group 2", 3, 2, 0, 0, {1, 1, 1}, {1, 1, 1}, 0, 0, 200, 2},
        {"group 2 full: group 1", 3, 2, 5, 0, {1, 1, 1}, {1, 1, 1}, 0, 0, 100, 1},
        {"both full: none", 3, 0, 5, 5, {1, 1, 1}, {1, 1, 1}, 0, 0, -1, 0},
        {"forced past a full group", 1, 2, 0, 5, {1, 1, 1}, {1, 1, 1}, 0, 0, 100, 1},
        {"a weightless group gives way", 3, 0, 0, 0, {0, 5, 0}, {0, 0, 0}, 0, 3, 201, 2},
        {"both weightless: none", 3, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0, -1, 0},
        {"1018 group 1 unforced: no first child", 3, 0, 0, 0, {1, 1, 1}, {50, 30, 20}, 1018, 0, 101, 1},
        {"1018 group 1 forced and full: the first", 1, 0, 0, 5, {1, 1, 1}, {0, 30, 20}, 1018, 7, 100, 1},
        {"1018 group 1 forced with room: by weight", 1, 0, 0, 0, {1, 1, 1}, {50, 30, 20}, 1018, 0, 100, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        weights(r.w2, r.w1);
        group_limits(5, 5);
        set_type(r.type);
        level.set_u32(b + 0x198, static_cast<uint32_t>(r.forced));
        level.set_u32(b + 0x18C, static_cast<uint32_t>(r.prefer));
        level.set_u32(b + 0x190, static_cast<uint32_t>(r.spawned2));
        level.set_u32(b + 0x194, static_cast<uint32_t>(r.spawned1));
        draws = {r.draw};
        EXPECT_EQ(pick(), r.kind);
        // The group is compared only when a child was chosen; the rows that expect none carry a
        // placeholder 0.
        if (r.kind >= 0) {
            EXPECT_EQ(group, r.group);
        }
        // The forced group is spent even when the choice ends with no child.
        EXPECT_EQ(word(b + 0x198), 3u);
        draws.clear();
    }
}

class SpawnActorTest : public SpawnerTest {
protected:
    void SetUp() override {
        SpawnerTest::SetUp();
        // One child with weight in each group, so draw 0 picks the first and the forced group
        // alone decides the outcome.
        weights({1, 0, 0}, {1, 0, 0});
        group_limits(5, 5);
        // The child's class record: entry 0 of the world's class-record block.
        const uint32_t block = level.offset_block({0xC0});
        level.set_word(0x44, block);
        child_class = level.entry(block, 0);
        // Kind 12 is the one that gets spawned here; a later test puts 5 in the same word and
        // expects no spawn.
        level.set_u32(child_class, 12);
        // Must follow weights(), which stored 200 and 100 here. Index 0 points both groups at the
        // single class record made above.
        kalvo::write_u16(rdram, c + 0xA4, 0);
        kalvo::write_u16(rdram, c + 0xAA, 0);
        floor_tri = level.alloc(32);
        child = level.actor(1);
        level.set_u32(b + 0x180, 4);
        set_vec(b + 0xE4, 1.0f, 2.0f, 3.0f);
        level.set_f32(0x800AA100, 0.75f);
    }
    uint32_t child_class = 0;
};

TEST_F(SpawnActorTest, ASpawnPointOverNoFloorSpawnsNothing) {
    // The fake search now finds no floor. The child is chosen all the same, but neither the budget
    // nor the group's count may change.
    floor_tri = 0;
    level.set_u32(b + 0x198, 2);
    draws = {0};
    call2(game::beh_spawner_spawn_actor);
    EXPECT_TRUE(fakes.calls_of("actor_spawn_from_pool").empty());
    EXPECT_EQ(word(b + 0x180), 4u) << "the budget is kept";
    EXPECT_EQ(word(b + 0x190), 0u);
}

// The floor search takes the point's coordinates, not its address: the one
// under the spawn point is asked for.
TEST_F(SpawnActorTest, TheFloorIsSearchedUnderTheSpawnPoint) {
    level.set_u32(b + 0x198, 2);
    draws = {0};
    call2(game::beh_spawner_spawn_actor);
    const auto searched = fakes.calls_of("world_find_floor_tri");
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].a[0], W);
    // The coordinates travel as float bits in the argument registers, so they are compared as
    // bits.
    EXPECT_EQ(searched[0].a[1], fbits(1.0f));
    EXPECT_EQ(searched[0].a[2], fbits(2.0f));
    EXPECT_EQ(searched[0].a[3], fbits(3.0f));
    EXPECT_EQ(fakes.calls_of("actor_spawn_from_pool").size(), 1u);
}

TEST_F(SpawnActorTest, ChildrenAreCountedAndTypedByTheSpawnersType) {
    struct Row {
        uint16_t spawner;
        uint32_t group;
        uint16_t want;
    };
    // The child's type follows from the spawner's type, and for 1018 also from the group: 1001 for
    // group 2, 1000 for group 1. Type 1500 has no mapping, so the child keeps the 4444 written
    // before the spawn.
    const Row rows[] = {{1003, 2, 1002}, {1012, 2, 1011}, {1017, 1, 1015}, {1019, 2, 1005}, {1020, 1, 1006},
                        {1021, 2, 1007}, {1022, 2, 1008}, {1018, 2, 1001}, {1018, 1, 1000}, {1500, 2, 4444}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.spawner << " group " << r.group);
        set_type(r.spawner);
        kalvo::write_u16(rdram, child + 0xD8, 4444);
        level.set_u32(b + 0x198, r.group);
        // Counts and budget are restored for each row. Otherwise the budget of 4 would be used up
        // before the ten rows are through.
        level.set_u32(b + 0x190, 0);
        level.set_u32(b + 0x194, 0);
        level.set_u32(b + 0x180, 4);
        fakes.clear_calls();
        draws = {0};
        call2(game::beh_spawner_spawn_actor);
        EXPECT_EQ(kalvo::read_u16(rdram, child + 0xD8), r.want);
        EXPECT_EQ(word(b + 0x180), 3u);
        EXPECT_EQ(word(child + 0x258), a);
        // The child's mark runs opposite to the group number: 2 for group 1 and 1 for group 2.
        EXPECT_EQ(kalvo::read_u8(rdram, child + 0x264), r.group == 1 ? 2 : 1);
        EXPECT_EQ(word(b + (r.group == 1 ? 0x194 : 0x190)), 1u);
        // The next preference is the group that was not used, so unforced spawns alternate while
        // both groups have room.
        EXPECT_EQ(word(b + 0x18C), r.group == 1 ? 2u : 1u);
        const auto spawned = fakes.calls_of("actor_spawn_from_pool");
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].a[0], W + 0x171C);
        EXPECT_EQ(spawned[0].a[1], r.group == 1 ? 10u : 20u);
        EXPECT_EQ(spawned[0].a[3], child_class);
        EXPECT_EQ(word(spawned[0].sp + 0x10), floor_tri);
        // The second coordinate of the spawn point (1, 2, 3), passed on the stack.
        EXPECT_EQ(f32(spawned[0].sp + 0x18), 2.0f);
        EXPECT_EQ(f32(spawned[0].sp + 0x30), 0.75f);
        // The counter's address is passed, not its value.
        EXPECT_EQ(word(spawned[0].sp + 0x3C), b + 0x17C) << "the children counter";
        // Of the types tried, 1019 to 1022 arm the child's timer and the others do not.
        EXPECT_EQ(fakes.calls_of("actor_arm_random_timer0").size(), r.spawner >= 1019 && r.spawner <= 1022 ? 1u : 0u);
    }
}

TEST_F(SpawnActorTest, AChildKindOtherThanAnAiActorIsNotSpawned) {
    level.set_u32(child_class, 5);
    level.set_u32(b + 0x198, 2);
    draws = {0};
    call2(game::beh_spawner_spawn_actor);
    EXPECT_TRUE(fakes.calls_of("actor_spawn_from_pool").empty());
}

TEST_F(SpawnerTest, AHitByACharactersActorShowsOnItsMarker) {
    const uint32_t characters = level.alloc(2 * character_size);
    level.set_u32(pool_first, characters);
    level.set_u32(pool_count, 2);
    // The second record is used so that finding the owner takes the record size; the first
    // record's marker must stay untouched.
    const uint32_t second = characters + character_size;
    level.set_f32(0x800AA098, 3.0f);
    level.set_f32(0x800AA09C, 40.0f);
    level.set_f32(0x800AA0A0, 50.0f);
    set_state_byte(4);
    set_health(25, 100);
    struct Row {
        const char* what;
        uint32_t hitter;
        uint8_t hitter_type;
        uint16_t type;
        uint32_t want_state;
    };
    // A hit counts when the hitter lies inside a character record, at its start or at +0x368, and
    // its kind byte is 1. The marker state is then 2 for a type-2003 spawner and 1 for another
    // type.
    const Row rows[] = {
        {"a type-2003 spawner hit by the second character's weapon", second + 0x368, 1, 2003, 2},
        {"another type hit by the second character's body", second, 1, 1500, 1},
        {"an actor that is no character's", level.actor(2), 1, 2003, 0},
        {"a character's record that is not an actor", second, 2, 2003, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level.set_u32(second + 0xC40, 0);
        level.set_u32(characters + 0xC40, 0);
        // Two rows use the same address with different kind bytes, so the byte is written again
        // for each.
        kalvo::write_u8(rdram, r.hitter, r.hitter_type);
        set_type(r.type);
        level.set_u32(b + 0x108, r.hitter);
        level.set_u32(b + 0x10C, 1);
        call2(game::beh_spawner_step);
        // The pending hit is consumed even when it belongs to no character.
        EXPECT_EQ(word(b + 0x10C), 0u);
        EXPECT_EQ(word(second + 0xC40), r.want_state);
        EXPECT_EQ(word(characters + 0xC40), 0u);
        if (r.want_state == 0) continue;
        EXPECT_EQ(f32(second + 0xC44), 3.0f);
        EXPECT_EQ(f32(second + 0xC54), 40.0f);
        EXPECT_EQ(f32(second + 0xC58), 50.0f);
        // The spawner's health as a share: 25 / 100.
        EXPECT_EQ(f32(second + 0xC48), 0.25f);
    }
}

TEST_F(SpawnerTest, HealthThresholds) {
    level.set_f32(c + 0x88, 0.2f);   // weak
    level.set_f32(c + 0x90, 0.6f);   // state 43
    level.set_f32(0x800AA094, 0.5f);  // T = (0.6 + 0.2) x 0.5 = 0.4
    struct Row {
        int16_t health;
        uint32_t flags;
        uint32_t want_flags;
        std::vector<int32_t> want_states;
    };
    // At or below 0.2 only flag 1 is set, up to 0.4 state 44 is requested and up to 0.6 state 43.
    // Flag 8 holds back 44, so health 40 falls through to 43; flag 4 holds back 43, and 12 holds
    // back both. With flag 2 set, health 10 changes nothing, and neither does health 0.
    const Row rows[] = {
        {20, 0, 1, {}},        {21, 0, 0, {44}},   {40, 0, 0, {44}},      {40, 8, 8, {43}},
        {40, 12, 12, {}},      {60, 0, 0, {43}},   {60, 4, 4, {}},        {61, 0, 0, {}},
        {10, 2, 2, {}},        {0, 0, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.health << " flags " << r.flags);
        set_state_byte(4);
        set_health(r.health, 100);
        level.set_u32(b + 0x188, r.flags);
        states.clear();
        call2(game::beh_spawner_step);
        // Requesting 43 or 44 leaves the flags as they were; in these rows only the weak threshold
        // changes them, from 0 to 1.
        EXPECT_EQ(word(b + 0x188), r.want_flags);
        EXPECT_EQ(states, r.want_states);
    }
    // No state-43 share: no state thresholds at all.
    level.set_f32(c + 0x90, 0.0f);
    // Health 21 requested state 44 in the table above. With the share at c + 0x90 set to 0 it
    // requests nothing.
    set_health(21, 100);
    level.set_u32(b + 0x188, 0);
    states.clear();
    call2(game::beh_spawner_step);
    EXPECT_TRUE(states.empty());
}

}  // namespace
}  // namespace level_flow_test
