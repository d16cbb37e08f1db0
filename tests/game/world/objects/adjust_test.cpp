// The last step of an object's set-up for a few definitions: marks stuck to the
// part of the actor a shot hit, homing and timed objects, the once-per-request
// sound and the mine that carries its layer's ammunition.
#include <gtest/gtest.h>

#include <cmath>

#include "object_fixture.h"

namespace object_test {
namespace {

using fh_test::ObjectDefinition;
using fh_test::packed_range;
using Std = fh_test::StandardLevel;

// Globals in emulated memory. The fixture fills the hit actor and hit position, while each test
// that depends on the part index writes k_part itself.
constexpr uint32_t k_hit = 0x800EA4C8, k_hit_position = 0x800EA4D0, k_part = 0x800EA4DC;
constexpr uint32_t k_after_move = 0x800EA59C;
constexpr uint32_t k_character_count = 0x800CBE78;

// Every test starts from the same shot: body is the hit actor, with a node matrix table and a
// world matrix that differ, so the resulting local position tells which matrix was used.
class ObjectAdjustTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        level.actors(4);
        body = actor_at(0, 0, 0, 0);
        // Room for four matrices of 64 bytes each, so part 2 begins at byte 128.
        nodes = level.alloc(64 * 4);
        level.set_u32(body + 0xB8, nodes);
        // Part 2: a quarter turn about z, then a move.
        part_matrix = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
        fixed_matrix(nodes + 128, part_matrix);
        level.set_floats(body + 0x78, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, 0, 0, 1});
        level.set_u32(k_hit, body);
        level.set_floats(k_hit_position, {3, 4, 5});
        // Length 2 on purpose: the marks expect {0, 0, 1}, which shows that the direction is
        // normalised.
        level.set_floats(k_after_move, {0, 0, 2});
        // Both 32-bit halves are non-zero, so a stamp that stored only one half would fail the
        // 64-bit comparisons.
        services->now = 0x123456789ABCull;
    }
    // Sets the pool up again with a single definition, so the new object is read from record(0). A
    // test that wants a second object beside the first calls spawn directly and reads record(1).
    uint32_t spawn_one(uint32_t id, const ObjectDefinition& d, Spawn s = {}) {
        pool({{id, d}});
        s.id = id;
        return spawn(s);
    }
    // A character whose body is actor i, with its camera view.
    uint32_t character(uint32_t i, uint32_t view) {
        uint32_t c = actor_at(i, 30, 31, 32);
        level.set_u32(c + 0xA54, view);
        return c;
    }

    uint32_t body = 0, nodes = 0;
    std::array<float, 16> part_matrix{};
};

// Sticking replaces the spawner's results: position and direction become local to part 2, and
// +0x124 takes anim_rate. The matrix maps local (x, y, z) to (5 - y, 6 + x, 7 + z), so the hit (3,
// 4, 5) is stored as (-2, 2, -2).
TEST_F(ObjectAdjustTest, AMarkSticksToTheHitPart) {
    ObjectDefinition d;
    d.behaviour.anim_rate = 7;
    d.headings = {packed_range(1)};
    d.motion.speed = packed_range(3);
    level.set_u32(k_part, 2);
    ASSERT_EQ(spawn_one(2050, d, {.target = body}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(word(o + 0x40) & 0x10000, 0x10000u);
    EXPECT_EQ(word(o + 0x110), body);
    EXPECT_EQ(byte(o + 0x1A9), 2u);
    // The local position through the part's matrix is the hit point.
    expect_near(through(part_matrix, vec(o + 0x34)), {3, 4, 5});
    // The local direction is the move's direction in the part's frame: +z stays +z.
    expect_near(vec(o + 0x18), {0, 0, 1}, 1e-6);
    EXPECT_EQ(f32(o + 0x118), 0.0f);
    EXPECT_EQ(s16(o + 0x124), 7);
}

TEST_F(ObjectAdjustTest, AMarkWithoutAPartOnACharactersActorUsesTheCameraMatrix) {
    uint32_t c = level.actor(1), view = level.alloc(0x1000);
    // With this flag, the owner at +0x1CC and its view at +0xA54, the matrix at view + 0x16C is
    // used. It moves x by 100, giving 3 - 100 = -97; the body's world matrix would give 13.
    level.set_u32(body + 0xF4, 0x08000000);
    level.set_u32(body + 0x1CC, c);
    level.set_u32(c + 0xA54, view);
    float_matrix(view + 0x16C, translation(100, 0, 0));
    // This is -1, no part; the object keeps it as the byte 0xFF.
    level.set_u32(k_part, 0xFFFFFFFF);
    uint32_t target = body;
    ASSERT_EQ(spawn_one(2056, ObjectDefinition{}, {.target = target}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(byte(o + 0x1A9), 0xFFu);
    EXPECT_EQ(word(o + 0x110), target);
    expect_near(vec(o + 0x34), {3 - 100, 4, 5});
    expect_near(vec(o + 0x18), {0, 0, 1}, 1e-6);
}

TEST_F(ObjectAdjustTest, APartOfAnActorWithoutNodeMatricesTakesTheWholeBody) {
    // Part 3 is a valid index, but without a node table it can't be looked up, so the object
    // records 0xFF and goes through the world matrix.
    level.set_u32(body + 0xB8, 0);
    level.set_u32(k_part, 3);
    ASSERT_EQ(spawn_one(2095, ObjectDefinition{}, {.target = body}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(byte(o + 0x1A9), 0xFFu);
    expect_near(vec(o + 0x34), {3 + 10, 4, 5});  // the world matrix +0x78
    // No hit actor at all: the target's whole body too.
    level.set_u32(k_hit, 0);
    ASSERT_EQ(spawn({.target = body, .id = 2095}), 1u);
    EXPECT_EQ(byte(record(1) + 0x1A9), 0xFFu);
    expect_near(vec(record(1) + 0x34), {3 + 10, 4, 5});
}

TEST_F(ObjectAdjustTest, AMarkOnATargetThatIsNoActorStaysFree) {
    uint32_t other = level.alloc(0x200);
    // The first byte of a record gives its kind; 2 here makes the target something other than an
    // actor, although the hit globals still name body and a valid part.
    kalvo::write_u8(rdram, other, 2);
    level.set_u32(k_part, 2);
    ASSERT_EQ(spawn_one(2050, ObjectDefinition{}, {.target = other}), 1u);
    EXPECT_EQ(word(record(0) + 0x40) & 0x10000, 0u);
}

TEST_F(ObjectAdjustTest, ClassMarksStickOnlyWhereTheClassAllows) {
    ObjectDefinition d;
    d.headings = {packed_range(1)};
    d.motion.speed = packed_range(3);
    d.behaviour.lifetime = 9;
    level.set_u32(k_part, 2);
    struct Row {
        uint32_t id;
        bool allowed;
        int32_t part;
    };
    // The two ids consult different lists, 2064 flags_0080 and 2068 flags_0200. The last row shows
    // that permission alone isn't enough: with part -1 the mark stays free.
    const Row rows[] = {{2064, false, 2}, {2064, true, 2}, {2068, true, 2}, {2068, false, 2}, {2064, true, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " " << r.allowed << " " << r.part);
        // The lists outlive a row, so permission from the row before would leak into the next one.
        services->flags_0080.clear();
        services->flags_0200.clear();
        if (r.allowed) (r.id == 2064 ? services->flags_0080 : services->flags_0200).push_back(body);
        level.set_u32(k_part, static_cast<uint32_t>(r.part));
        ASSERT_EQ(spawn_one(r.id, d, {.target = body}), 1u);
        uint32_t o = record(0);
        bool attached = r.allowed && r.part >= 0;
        EXPECT_EQ((word(o + 0x40) & 0x10000) != 0, attached);
        EXPECT_EQ(s16(o + 0x124), 9);  // lifetime and age stay as set up
        if (!attached) expect_near(vec(o + 0x18), {3, 0, 0}, 1e-6);  // the spawner's velocity
        else EXPECT_EQ(byte(o + 0x1A9), 2u);
    }
}

TEST_F(ObjectAdjustTest, TheSoundingKindSoundsOncePerRequest) {
    ObjectDefinition d;
    // Two objects from one request are needed to tell a sound per request from a sound per object.
    d.behaviour.count = 2;
    pool({{2121, d}});
    ASSERT_EQ(spawn({.id = 2121, .position = {1, 2, 3}}), 2u);
    auto sounds = fakes.calls_of("snd_play");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].a[0], 513u);
    EXPECT_EQ(sounds[0].a[1], fbits(1));
    // The sound gets the address of the position inside the first object's record, not a copy of
    // the requested position.
    EXPECT_EQ(shown(sounds[0], "position"), record(0) + 4);
    spawn({.id = 2121});
    // The call list accumulates: one sound from each of the two requests.
    EXPECT_EQ(fakes.calls_of("snd_play").size(), 2u);
}

TEST_F(ObjectAdjustTest, TheAmmunitionMineTakesItsLayersAmmunitionAndFeet) {
    Std std_level(level);
    level.set_floats(0x800A92DC, {4.0f, 0.5f, 2.0f, 0.75f});  // spread, ammunition scale, lifetime, angle
    level.set_floats(0x800A92F0, {-3.0f, 1.5f});               // gravity, height lift
    uint32_t c = level.actor(1);
    actor_at(1, 5, 1, 5);
    level.set_u32(c + 0x10, std_level.tri(Std::flat_a));
    level.set_u32(body + 0x1CC, c);
    level.set_u32(body + 0x40, 0x10000);
    uint32_t weapon = level.alloc(0x20);
    // Entry 1 of a table of 4-byte pointers, picked by the weapon index 1 at c + 0xAA8. The
    // weapon's type 3 then picks the third halfword after c + 0xA8C, which holds 12.
    level.set_u32(0x800ACE90 + 4, weapon);
    kalvo::write_u16(rdram, weapon + 0x1C, 3);
    kalvo::write_u16(rdram, c + 0xAA8, 1);
    kalvo::write_u16(rdram, c + 0xA8C + 6, 12);
    services->height = 2.0f;
    ObjectDefinition d;
    d.behaviour.anim_rate = 5;
    d.flags = 0x40000000;
    d.headings = {packed_range(1)};
    d.motion.speed = packed_range(3);
    // The requested position (8, 8, 8) and flag 0x10000 are both overridden: the mine ends up
    // above its layer's feet, with 0x20000 set in place of 0x10000.
    ASSERT_EQ(spawn_one(2124, d, {.related = body, .position = {8, 8, 8}, .flags = 0x10000}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(word(o + 0x108), c);
    EXPECT_EQ(word(o + 0x1B8), 0u);
    // 12 rounds x the scale 0.5, in place of the fixed spread 4.0.
    EXPECT_EQ(f32(o + 0x1BC), 6.0f);
    EXPECT_EQ(word(o + 0x40) & 0x30000, 0x20000u);
    EXPECT_EQ(f32(o + 0x118), 0.0f);
    // anim_rate 5 x the lifetime factor 2.0.
    EXPECT_EQ(s16(o + 0x124), 10);
    EXPECT_EQ(sbyte(o + 0x1A8), -3);
    EXPECT_EQ(f32(o + 0x158), 0.75f);
    EXPECT_EQ(f32(o + 0x150), 0.0f);
    expect_near(vec(o + 0x18), {0, 0, 0}, 0);
    EXPECT_EQ(word(o + 0x10), std_level.tri(Std::flat_a));
    EXPECT_EQ(word(o + 0x18C) & 0x200000, 0u);
    EXPECT_EQ(f32(o + 0x194), -3.0f);  // it spawned above the floor
    // The height 2.0 x the lift 1.5 raises the mine 3 above the feet at y = 1, so y is 4.
    expect_near(vec(o + 4), {5, 1 + 2 * 1.5, 5}, 1e-6);
    EXPECT_EQ(word(c + 0x684), 1u);
    EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C8), services->now);
    EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C0), services->now);
}

TEST_F(ObjectAdjustTest, TheAmmunitionMineOfAnActorWithoutOwnerUsesTheActorAndWithoutOneOnlyStamps) {
    level.set_f32(0x800A92DC, 4.0f);
    uint32_t weapon = level.alloc(0x20);
    level.set_u32(0x800ACE90, weapon);
    // The weapon index and type are left unset and read as 0, so the count comes from the first
    // halfword. Body has no owner at +0x1CC and serves as the character itself.
    kalvo::write_u16(rdram, body + 0xA8C, 8);
    ASSERT_EQ(spawn_one(2124, ObjectDefinition{}, {.related = body}), 1u);
    EXPECT_EQ(word(record(0) + 0x108), body);
    EXPECT_EQ(word(body + 0x684), 1u);
    EXPECT_EQ(f32(record(0) + 0x1BC), 0.0f);  // 8 x the scale, 0 here
    // A related object has no owner character: the fixed spread, a stamp, nothing else.
    uint32_t thing = level.alloc(0x200);
    kalvo::write_u8(rdram, thing, 2);
    // Spawning directly keeps the pool, so this mine lands in record(1).
    ASSERT_EQ(spawn({.related = thing, .id = 2124, .mode = 0}), 1u);
    uint32_t o = record(1);
    EXPECT_EQ(word(o + 0x108), thing);
    EXPECT_EQ(f32(o + 0x1BC), 4.0f);
    EXPECT_EQ(word(o + 0x40) & 0x20000, 0u);
    EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C0), services->now);
}

TEST_F(ObjectAdjustTest, TheHomingKindAimsByThePlayerCount) {
    level.set_floats(0x800A92D4, {0.3f, 0.2f});
    uint32_t view = level.alloc(0x1000);
    level.set_f32(view + 0x144, 1.0f);
    uint32_t c = character(1, view);
    level.set_u32(body + 0x1CC, c);
    ObjectDefinition d;
    // The drawn angles 5 and 6 match none of the expected results, so a value that was left alone
    // is easy to spot.
    d.angles = {packed_range(5), 0, packed_range(6)};
    d.headings = {packed_range(1)};
    d.motion.speed = packed_range(3);
    struct Row {
        int32_t players;
        uint32_t target;
        float angle;
    };
    // One player gets the constant 0.3; two get 0.2 plus the 1.0 at view + 0x144, reached from
    // body through its owner. A non-zero target also clears the velocity and stamps the time.
    const Row rows[] = {{1, 0, 0.3f}, {2, 0, 1.2f}, {2, 0x80500000, 1.2f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.players << " " << r.target);
        level.set_u32(k_character_count, static_cast<uint32_t>(r.players));
        ASSERT_EQ(spawn_one(112, d, {.related = body, .target = r.target}), 1u);
        uint32_t o = record(0);
        EXPECT_EQ(f32(o + 0x158), 0.0f);
        EXPECT_FLOAT_EQ(f32(o + 0x15C), r.angle);
        if (r.target != 0) {
            EXPECT_EQ(f32(o + 0x1B4), 0.0f);
            EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C8), services->now);
            expect_near(vec(o + 0x18), {0, 0, 0}, 0);
        } else {
            expect_near(vec(o + 0x18), {3, 0, 0}, 1e-6);
        }
    }
    // Two players and a related record without an owner character: the drawn angle stays.
    level.set_u32(k_character_count, 2);
    ASSERT_EQ(spawn_one(112, d, {}), 1u);
    EXPECT_EQ(f32(record(0) + 0x15C), 6.0f);
}

// The layer is stored as the owner character found through body + 0x1CC, not as the related actor
// itself.
TEST_F(ObjectAdjustTest, TheProximityMineRemembersItsLayer) {
    uint32_t c = level.actor(1);
    level.set_u32(body + 0x1CC, c);
    ASSERT_EQ(spawn_one(2119, ObjectDefinition{}, {.related = body}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(word(o + 0x108), c);
    EXPECT_EQ(word(o + 0x1B8), 0u);
    EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C8), services->now);
}

}  // namespace
}  // namespace object_test
