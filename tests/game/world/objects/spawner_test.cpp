// The spawner: the definition run of an id, the tests that keep or skip a
// definition, the draws in the game's order (predicted by the kit's generator),
// every field of a new object, recycling, spawn frames, offsets and the
// collision class it moves with.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "object_fixture.h"

namespace object_test {
namespace {

using fh_test::GameRandom;
using fh_test::ObjectDefinition;
using fh_test::packed_range;
using fh_test::upper_half;
using Std = fh_test::StandardLevel;

// While this word is nonzero a spawn request returns 0 at once, with no draw and no change to the
// query pointer.
constexpr uint32_t k_freeze = 0x800CD360;
// Holds a pointer to a character record, or 0 for none. The distance test measures from that
// record's position at +4.
constexpr uint32_t k_first_character = 0x800CBE68;

class ObjectSpawnerTest : public ObjectTest {
protected:
    // A state whose next rand_next gives this value mod 1000.
    uint32_t state_for_mod_1000(uint32_t want) {
        // The loop has no other way out, so want must be a remainder below 1000 that some state
        // can give.
        for (uint32_t s = 1;; ++s)
            if (GameRandom(s).next() % 1000 == want) return s;
    }
    // The pool has 128 records and the list at M + 8 holds the unused ones, so whatever is missing
    // from it is in use.
    uint32_t live_count() const { return 128 - count_of(M + 8); }
};

// The ids leave a gap at 6, so asking for 6 must find no run rather than fall through to the next
// id. Id 7 has two neighbouring definitions, one making a single object and the other two, hence
// three in total.
TEST_F(ObjectSpawnerTest, AnIdSpawnsFromEveryDefinitionOfItsRunInBlockOrder) {
    ObjectDefinition d5, d7a, d7b, d9;
    d7a.behaviour.anim_rate = 1;
    d7b.behaviour.anim_rate = 2;
    d7b.behaviour.count = 2;
    pool({{5, d5}, {7, d7a}, {7, d7b}, {9, d9}});
    EXPECT_EQ(spawn({.id = 6}), 0u);
    EXPECT_EQ(live_count(), 0u);
    EXPECT_EQ(spawn({.id = 7}), 3u);
    // New objects go to the head of their list: the first made is last.
    auto made = category(0);
    ASSERT_EQ(made.size(), 3u);
    // The word at +0xF8 points back to the definition an object was made from. Pool index 1 is d7a
    // and index 2 is d7b, so the oldest object must show 1 and the two newer ones 2.
    EXPECT_EQ(word(made[2] + 0xF8), defs->definition(1));
    EXPECT_EQ(word(made[1] + 0xF8), defs->definition(2));
    EXPECT_EQ(word(made[0] + 0xF8), defs->definition(2));
    EXPECT_EQ(made[2], record(0));
    EXPECT_EQ(kalvo::read_u16(rdram, made[2] + 2), 7u);
}

// Each row checks the number made and also the exact number of draws, because one draw too many or
// too few would shift every random value that follows in the game.
TEST_F(ObjectSpawnerTest, ChanceAndCountDrawOnlyWhatTheyNeed) {
    struct Row {
        int8_t chance;
        int8_t count_extra;
        uint32_t mod;  // the value the chance draw gives mod 1000 (when drawn)
        uint32_t made, draws;
    };
    const Row rows[] = {
        {100, 0, 0, 1, 0},    // always, nothing drawn
        {0, 0, 0, 0, 1},      // one draw, never
        {50, 0, 499, 1, 1},   // r + 1 <= 500
        {50, 0, 500, 0, 1},
        {100, -1, 0, 1, 1},   // an extra of -1 draws, and adds 0 instead of dividing by 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.chance) << " " << int(r.count_extra) << " " << r.mod);
        ObjectDefinition d;
        d.behaviour.chance = r.chance;
        d.behaviour.count_extra = r.count_extra;
        pool({{1, d}});
        // Rows that care about the chance draw get a state searched for that remainder. Chance 50
        // passes at 499, since 499 + 1 is not above 500, and fails at 500. The other rows can
        // start from any state.
        uint32_t s = r.mod != 0 ? state_for_mod_1000(r.mod) : 0x2468ACE0;
        level.set_u32(GameRandom::state_word, s);
        GameRandom model(s);
        // Stepping the model by the expected number of draws and comparing states afterwards
        // catches a missing draw as well as an extra one.
        for (uint32_t i = 0; i < r.draws; ++i) model.next();
        EXPECT_EQ(spawn({.id = 1}), r.made);
        EXPECT_EQ(rand_state(), model.state());
    }
}

// An extra of 3 is drawn modulo 4, so it adds 0 to 3 and a base of 2 gives 2 to 5 objects. The
// prediction assumes the count is the first draw of the spawn.
TEST_F(ObjectSpawnerTest, CountBaseAndExtraGiveTheDrawnNumber) {
    ObjectDefinition d;
    d.behaviour.count = 2;
    d.behaviour.count_extra = 3;
    pool({{1, d}});
    std::set<uint32_t> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        level.set_u32(GameRandom::state_word, seed * 7919);
        GameRandom model(seed * 7919);
        uint32_t want = 2 + model.next() % 4;
        uint32_t made = spawn({.id = 1});
        EXPECT_EQ(made, want);
        seen.insert(made);
        // Emptying the pool after each round keeps it from filling up. Forty rounds of up to five
        // objects could pass 128, and recycling would then come into play.
        call(game::obj_purge_temporary, {M});
    }
    // All four counts must turn up over the 40 seeds, so a range that is one too short or too long
    // fails even if single rounds agree.
    EXPECT_EQ(seen, (std::set<uint32_t>{2, 3, 4, 5}));
}

// A lifetime of 0 wins over a count of 3: nothing is made. An extra of -1 would make the divisor
// 0, so it takes its draw and adds nothing, leaving the lifetime at 5.
TEST_F(ObjectSpawnerTest, LifetimeZeroMakesNoObjectAndAnExtraOfMinusOneAddsNothing) {
    ObjectDefinition zero, minus;
    zero.behaviour.lifetime = 0;
    zero.behaviour.count = 3;
    minus.behaviour.lifetime = 5;
    minus.behaviour.lifetime_extra = -1;
    minus.flags = 0x2;          // a random frame: mod (lifetime + 1)
    pool({{1, zero}, {2, minus}});
    EXPECT_EQ(spawn({.id = 1}), 0u);
    // The model is taken after the first spawn, so this check does not depend on whether the
    // definition with lifetime 0 drew anything.
    GameRandom model = random();
    model.next();  // the lifetime extra
    model.next();  // the random frame
    ASSERT_EQ(spawn({.id = 2}), 1u);
    EXPECT_EQ(rand_state(), model.state());
    EXPECT_EQ(s16(record(0) + 0x124), 5);
}

// The random frame is drawn modulo lifetime + 1, which is 0 for a lifetime of -1. The frame must
// then be 0 without a division, yet the draw is still spent, so the model steps once.
TEST_F(ObjectSpawnerTest, ARandomFrameAtLifetimeMinusOneIsZeroAndStillDrawn) {
    ObjectDefinition d;
    d.behaviour.lifetime = -1;
    d.flags = 0x2;
    pool({{1, d}});
    GameRandom model = random();
    model.next();
    ASSERT_EQ(spawn({.id = 1}), 1u);
    EXPECT_EQ(rand_state(), model.state());
    EXPECT_EQ(f32(record(0) + 0x11C), 0.0f);
    EXPECT_EQ(s16(record(0) + 0x124), -1);
}

// Every field of one object, all of its ranges with a spread.
TEST_F(ObjectSpawnerTest, EveryFieldOfAnObjectComesFromItsDefinitionInDrawOrder) {
    ObjectDefinition d;
    // The spreads are nonzero so that a field filled from the wrong range, or at the wrong point
    // of the draw order, shows up as a different number.
    auto range = [](float base, float spread) { return packed_range(base, spread); };
    d.flags = 0x2 | 0x20;
    d.texture = 3;
    d.actor_response = 1;
    d.wall_response = 2;
    d.floor_response = 3;
    d.offsets = {range(1, 2), range(-1, 1), range(0.5f, 0.25f)};
    d.angles = {range(0.5f, 1), range(1, 2), range(1.5f, 0.5f), range(2, 1), range(-1, 0.5f), range(3, 1)};
    d.sizes = {range(1, 0.5f), range(0.25f, 1), range(2, 1), range(0.5f, 0.5f), range(3, 2), range(1, 1)};
    d.headings = {range(1, 1), range(2, 1), range(-1, 2)};
    d.sway = {range(-2, 1), range(4, 2), range(0.5f, 1), range(-1, 1), range(3, 1), range(0.25f, 0.5f)};
    d.motion.gravity = range(-9, 2);
    d.motion.speed = range(10, 5);
    d.motion.coll = {0.5f, 0.75f, 0.125f, 2.0f};
    // After the two colours come the spans of the hue, white and dark draws: 20, 30 and 40.
    d.colours = {{200, 100, 50}, {10, 20, 30}, 20, 30, 40};
    d.behaviour.lifetime = 20;
    d.behaviour.lifetime_extra = 9;
    d.behaviour.start_delay = 5;
    d.behaviour.anim_rate = -3;
    d.behaviour.selector = 1;
    pool({{33, d}});
    level.set_floats(0x800A9288, {0.5f, 0.25f});  // sway phase and rate scales
    level.set_f32(0x800A92C4, 0.75f);             // the first alpha
    // The object keeps just the low byte of this word at +0x1B2, so 0x1234 must come out as 0x34.
    level.set_u32(0x800B0CEC, 0x1234);
    level.set_f32(0x800B0CE8, 2.0f);  // the global velocity scale
    // These seven words are the template for +0x18C to +0x1A4. The first is kept whole here. The
    // second, 0x01000001, keeps its top byte and takes wall 2, floor 3 and actor 1, giving
    // 0x01020301. Gravity and the four coll values replace the other five.
    for (uint32_t i = 0; i < 7; ++i) level.set_u32(0x800EA328 + 4 * i, 0x01000000u + i);
    const uint32_t counted = scratch, related = level.alloc(0x200), target = scratch + 0x40;
    level.set_u32(counted, 7);
    // The first byte of a record is its type. Type 2 marks an object, which may own the new one.
    kalvo::write_u8(rdram, related, 2);

    // From here the statements repeat the spawner's draws in the spawner's order. Moving one
    // changes the expected value of each field drawn after it. Declarators on one line are
    // initialised left to right, so p2 is drawn before p1.
    GameRandom g = random();
    int32_t lifetime = 20 + int32_t(g.next() % 10);
    // A start delay of 5 gives an age from 0 down to -5, so the object begins before its own time
    // zero.
    float age = -float(g.next() % 6);
    float p2 = g.packed(d.sway[2]), p1 = g.packed(d.sway[1]), p0 = g.packed(d.sway[0]);
    float p5 = g.packed(d.sway[5]), p4 = g.packed(d.sway[4]), p3 = g.packed(d.sway[3]);
    // The frame's divisor uses the lifetime with its extra already added, so a lifetime of 24
    // gives frames 0 to 24. The lifetime must therefore be drawn first.
    float frame = float(g.next() % uint32_t(lifetime + 1));
    float hx = g.packed(d.headings[0]), hy = g.packed(d.headings[1]), hz = g.packed(d.headings[2]);
    float size[6], angle[6];
    // The six ranges are drawn as two triples, even indexes first and odd ones after. Plain order
    // 0 to 5 would swap values between the axes.
    for (int i : {0, 2, 4, 1, 3, 5}) size[i] = g.packed(d.sizes[i]);
    for (int i : {0, 2, 4, 1, 3, 5}) angle[i] = g.packed(d.angles[i]);
    float ox = g.packed(d.offsets[0]), oy = g.packed(d.offsets[1]), oz = g.packed(d.offsets[2]);
    float speed = g.packed(d.motion.speed);
    // The hue draw is centred: 0 to 19 becomes -10 to 9. White gives 0 to 29 and dark 0 to 39.
    int32_t hue = int32_t(g.next() % 20) - 10, white = int32_t(g.next() % 30), dark = int32_t(g.next() % 40);
    float gravity = g.packed(d.motion.gravity);

    ASSERT_EQ(spawn({.related = related, .counted = counted, .target = target, .id = 33, .velocity = {1, 2, 3},
                     .position = {4, 5, 6}, .flags = 0x40000}),
              1u);
    // Equal states prove that the spawn made exactly the draws predicted above, before the fields
    // themselves are looked at.
    EXPECT_EQ(rand_state(), g.state());
    const uint32_t o = record(0);
    EXPECT_EQ(byte(o + 0x1B2), 0x34u);
    // Texture 3 must land 0x300 into the bank, a step of 0x100 for each texture number.
    EXPECT_EQ(word(o + 0xFC), fh_test::ObjectServices::texture_bank + 0x300);
    EXPECT_EQ(word(o + 0x100), 0x43u);
    EXPECT_EQ(word(o + 0xF8), defs->definition(0));
    EXPECT_EQ(sbyte(o + 0x1A8), -5);
    EXPECT_EQ(kalvo::read_u16(rdram, o + 2), 33u);
    EXPECT_EQ(word(o + 0x108), related);
    EXPECT_EQ(word(o + 0x104), related);  // an object as related record owns the new one
    EXPECT_EQ(word(o + 0x10C), counted);
    // The spawn adds one to the caller's counter, from 7 to 8, and the object remembers the
    // counter's address at +0x10C.
    EXPECT_EQ(word(counted), 8u);
    EXPECT_EQ(byte(o + 0x1B1), 0u);
    EXPECT_EQ(word(o + 0x110), target);
    EXPECT_EQ(f32(o + 0x170), 0.75f);
    // The request's flags are merged with the live bit 0x100 and do not replace it.
    EXPECT_EQ(word(o + 0x40), 0x40100u);
    EXPECT_EQ(f32(o + 0x118), age);
    // For the two sways, the phases (ranges 2 and 5) are scaled by 0.5 and the rates (ranges 1 and
    // 4) by 0.25. The amplitudes (ranges 0 and 3) are stored as drawn.
    EXPECT_EQ(f32(o + 0x174), p2 * 0.5f);
    EXPECT_EQ(f32(o + 0x17C), p1 * 0.25f);
    EXPECT_EQ(f32(o + 0x184), p0);
    EXPECT_EQ(f32(o + 0x178), p5 * 0.5f);
    EXPECT_EQ(f32(o + 0x180), p4 * 0.25f);
    EXPECT_EQ(f32(o + 0x188), p3);
    EXPECT_EQ(f32(o + 0x11C), frame);
    EXPECT_EQ(s16(o + 0x124), lifetime);
    EXPECT_EQ(byte(o + 0x126), 0u);
    EXPECT_EQ(byte(o + 0x127), 0xFFu);
    EXPECT_EQ(f32(o + 0x120), -3.0f);
    // The drawn heading is stored at length one. The length is worked out in double precision
    // here, so the comparison allows for float rounding.
    double len = std::sqrt(double(hx) * hx + double(hy) * hy + double(hz) * hz);
    V3 heading = vec(o + 0x14C);
    EXPECT_NEAR(heading.x, hx / len, 1e-6);
    EXPECT_NEAR(heading.y, hy / len, 1e-6);
    EXPECT_NEAR(heading.z, hz / len, 1e-6);
    // Even ranges fill the first triple and odd ranges the second. For i = 1, size range 2 goes to
    // +0x12C and size range 3 to +0x138.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f32(o + 0x128 + 4 * i), size[2 * i]);
        EXPECT_EQ(f32(o + 0x134 + 4 * i), size[2 * i + 1]);
        EXPECT_EQ(f32(o + 0x158 + 4 * i), angle[2 * i]);
        EXPECT_EQ(f32(o + 0x164 + 4 * i), angle[2 * i + 1]);
    }
    EXPECT_EQ(byte(o + 0x1B0), 255u);
    EXPECT_EQ(word(o + 0x10), 0u);
    // No floor triangle: put at the offset point (the frame is the identity).
    V3 at{4 + ox, 5 + oy, 6 + oz};
    // The same point is stored in four places, and they must agree on a new object.
    for (uint32_t base : {0x04u, 0x140u, 0x34u, 0x1D0u}) {
        SCOPED_TRACE(base);
        EXPECT_NEAR(vec(o + base).x, at.x, 1e-5);
        EXPECT_NEAR(vec(o + base).y, at.y, 1e-5);
        EXPECT_NEAR(vec(o + base).z, at.z, 1e-5);
    }
    EXPECT_TRUE(fakes.calls_of("actor_move_with_query").empty());
    // Velocity: heading x speed, plus the inherited velocity, times the global scale.
    V3 v = vec(o + 0x18);
    // The stored heading of length one is used, not the drawn one. If heading times speed gave 4
    // on x, the result would be (4 + 1) * 2 = 10.
    EXPECT_NEAR(v.x, (heading.x * speed + 1) * 2, 1e-4);
    EXPECT_NEAR(v.y, (heading.y * speed + 2) * 2, 1e-4);
    EXPECT_NEAR(v.z, (heading.z * speed + 3) * 2, 1e-4);
    // Hue is applied first, then white, then dark. Both colours use the same three draws, so they
    // shift together.
    auto c1 = fh_test::colour_dark(dark, fh_test::colour_white(white, fh_test::colour_hue(hue, {200, 100, 50})));
    auto c2 = fh_test::colour_dark(dark, fh_test::colour_white(white, fh_test::colour_hue(hue, {10, 20, 30})));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(byte(o + 0x1AA + i), c1[i]);
        EXPECT_EQ(byte(o + 0x1AD + i), c2[i]);
    }
    EXPECT_EQ(word(o + 0x18C), 0x01000000u);
    EXPECT_EQ(word(o + 0x190), 0x01020301u);  // responses from the definition, the option byte kept
    EXPECT_EQ(f32(o + 0x194), gravity);
    EXPECT_EQ(f32(o + 0x198), 0.5f);
    EXPECT_EQ(f32(o + 0x19C), 0.75f);
    EXPECT_EQ(f32(o + 0x1A0), 0.125f);
    EXPECT_EQ(f32(o + 0x1A4), 2.0f);
    EXPECT_EQ(f32(o + 0x1DC), 0.0f);
    EXPECT_EQ(draw_list(), std::vector<uint32_t>{o});
    EXPECT_EQ(word(o + 0x114), 0u);
}

// The attachments are made through services, so the test checks what those calls were given and
// that the repeller's address is kept in the object.
TEST_F(ObjectSpawnerTest, AttachmentsAndTheSpawnSound) {
    ObjectDefinition d, silent;
    d.effect = 4;
    d.repeller = 2;
    d.sound = -7;
    silent.sound = 12;
    pool({{1, d}, {2, silent}});
    services->repeller = 0x80500300;
    ASSERT_EQ(spawn({.id = 1, .position = {1, 2, 3}}), 1u);
    uint32_t o = record(0);
    EXPECT_EQ(word(o + 0x114), 0x80500300u);
    auto fx = fakes.calls_of("fx_spawn_attached");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].a[0], 0x800C4918u);
    EXPECT_EQ(fx[0].a[1], o);
    EXPECT_EQ(fx[0].a[2], 4u);
    auto sounds = fakes.calls_of("snd_play");
    ASSERT_EQ(sounds.size(), 1u);
    // The sound number is signed and reaches the call sign-extended, so -7 arrives as 0xFFFFFFF9.
    EXPECT_EQ(sounds[0].a[0], 0xFFFFFFF9u);
    EXPECT_EQ(sounds[0].a[1], fbits(1));
    EXPECT_EQ(shown(sounds[0], "position"), o + 4);
    // This definition does have a sound, number 12. Request flag 0x100000 keeps it from playing,
    // so the recorded calls stay at the one from the first spawn.
    EXPECT_EQ(spawn({.id = 2, .flags = 0x100000}), 1u);
    EXPECT_EQ(fakes.calls_of("snd_play").size(), 1u);
}

// The three counts, 40 + 40 + 48, fill all 128 records, so each later spawn must take a record
// from an object in use.
TEST_F(ObjectSpawnerTest, RecyclingTakesTheOldestOfTheLowestCategoryUpToTheDefinitions) {
    ObjectDefinition c0, c1, c2;
    c0.behaviour.count = 40;
    c1.behaviour.count = 40;
    c1.behaviour.category = 1;
    c2.behaviour.count = 48;
    c2.behaviour.category = 2;
    ObjectDefinition one2 = c2, one0 = c0;
    one2.behaviour.count = 1;
    one0.behaviour.count = 1;
    pool({{1, c0}, {2, c1}, {3, c2}, {4, one2}, {5, one0}});
    spawn({.id = 1});
    spawn({.id = 2});
    spawn({.id = 3});
    ASSERT_EQ(live_count(), 128u);
    // New objects enter at the head of their list, so the oldest one is at the back.
    uint32_t oldest0 = category(0).back();
    EXPECT_EQ(spawn({.id = 4}), 1u);
    EXPECT_EQ(category(0).size(), 39u);
    EXPECT_EQ(category(2).front(), oldest0);
    // Category 0 only ever recycles category 0; once it is empty a category-2
    // definition takes the oldest of category 1.
    for (int i = 0; i < 39; ++i) spawn({.id = 5});
    EXPECT_EQ(category(0).size(), 39u);
    // Clearing both words of the list hides its objects without freeing them. The free list stays
    // empty, so the next spawn still has to recycle.
    level.set_u32(M + 0x30, 0);  // pretend category 0 is empty
    level.set_u32(M + 0x34, 0);
    uint32_t oldest1 = category(1).back();
    EXPECT_EQ(spawn({.id = 4}), 1u);
    EXPECT_EQ(category(2).front(), oldest1);
    // A persistent oldest object blocks: nothing more is made for that definition.
    level.set_u32(category(1).back() + 0x40, 0x900);
    EXPECT_EQ(spawn({.id = 4}), 0u);
}

// Definition flag 0x80 allows one object of the definition for each owner. The first actor and the
// holder's actor are different owners, so each gets one and is refused a second.
TEST_F(ObjectSpawnerTest, OnePerOwnerAndTheOwnerFromTheRelatedRecord) {
    ObjectDefinition d;
    d.flags = 0x80;
    pool({{1, d}});
    level.actors(2);
    uint32_t a = actor_at(0, 0, 0, 0);
    EXPECT_EQ(spawn({.related = a, .id = 1}), 1u);
    EXPECT_EQ(spawn({.related = a, .id = 1}), 0u);
    // A type-0 record names its owner at +0x80 and is dropped as related record.
    uint32_t holder = level.alloc(0x100);
    level.set_u32(holder + 0x80, level.actor(1));
    EXPECT_EQ(spawn({.related = holder, .id = 1}), 1u);
    EXPECT_EQ(word(record(1) + 0x104), level.actor(1));
    EXPECT_EQ(word(record(1) + 0x108), 0u);
    EXPECT_EQ(spawn({.related = holder, .id = 1}), 0u);
    // Without an owner the test is skipped.
    EXPECT_EQ(spawn({.id = 1}), 1u);
    EXPECT_EQ(spawn({.id = 1}), 1u);
}

TEST_F(ObjectSpawnerTest, DistanceFromTheFirstCharacter) {
    // The limits are squared distances: nearer than 10 and farther than 5. Both tests are strict.
    // 9.9 passes the first (98.01 < 100) and 10 fails; 5 fails the second and 5.1 passes (26.01 >
    // 25).
    level.set_floats(0x800A9290, {100.0f, 25.0f});  // nearer than, farther than (squared)
    struct Row {
        uint32_t flags;
        float x;
        bool character;
        uint32_t made;
    };
    const Row rows[] = {
        {0x400000, 9.9f, true, 1}, {0x400000, 10.0f, true, 0}, {0x200000, 5.0f, true, 0},
        {0x200000, 5.1f, true, 1}, {0x600000, 9.0f, true, 1},  {0x400000, 50.0f, false, 1},
        {0x200000, 50.0f, false, 0},
    };
    uint32_t c = level.alloc(0x1600);
    // Spawn positions share this y and z, so the x in the row is the whole distance.
    level.set_floats(c + 4, {1, 2, 3});
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.x);
        ObjectDefinition d;
        d.flags = r.flags;
        pool({{1, d}});
        // With no character the distance behaves as 0: the nearer test passes and the farther test
        // fails, even at x = 50.
        level.set_u32(k_first_character, r.character ? c : 0);
        float base_x = r.character ? 1.0f : 0.0f;
        EXPECT_EQ(spawn({.id = 1, .position = {base_x + r.x, 2, 3}}), r.made);
    }
}

// The selector turns the mode proposed by the request into the object's mode. Some selectors
// ignore the proposal, such as 0, which gives -4. Others build on it, and selector 3 refuses -1
// altogether.
TEST_F(ObjectSpawnerTest, SelectorsChooseTheMode) {
    Std std_level(level);
    level.set_f32(0x800A92B4, 0.25f);  // floor snap height
    struct Row {
        int8_t selector;
        uint32_t id;
        int32_t proposed;
        uint32_t made;
        int8_t mode;
        bool snapped;
    };
    // Ids 2038 and 2096 snap to the floor when their mode comes out as -3: the triangle is stored
    // and y becomes 0.25. Id 2038 in mode -2 stays at y = 3. Selectors 7 and -1 fit no case and
    // leave the starting mode, -7.
    const Row rows[] = {
        {0, 1, 2, 1, -4, false},    {1, 1, 2, 1, -5, false},   {2, 1, -4, 1, -3, false},
        {2, 1, -2, 1, -2, false},   {2, 2038, -4, 1, -3, true}, {2, 2096, 0, 1, -3, true},
        {2, 2038, -2, 1, -2, false}, {3, 1, -1, 0, 0, false},  {3, 1, 2, 1, 2, false},
        {4, 1, -8, 1, -8, false},   {5, 1, 0, 1, -6, false},   {6, 1, 0, 1, -7, false},
        {7, 1, 0, 1, -7, false},    {-1, 1, 0, 1, -7, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.selector) << " " << r.id << " " << r.proposed);
        ObjectDefinition d;
        d.behaviour.selector = r.selector;
        pool({{r.id, d}});
        uint32_t made = spawn({.id = r.id, .position = {5, 3, 2}, .mode = r.proposed});
        EXPECT_EQ(made, r.made);
        // Nothing was made, so there is no object in record 0 to inspect.
        if (made == 0) continue;
        uint32_t o = record(0);
        EXPECT_EQ(sbyte(o + 0x1A8), r.mode);
        if (r.snapped) {
            EXPECT_EQ(word(o + 0x10), std_level.tri(Std::flat_a));
            EXPECT_EQ(f32(o + 8), 0.25f);
        } else {
            EXPECT_EQ(word(o + 0x10), 0u);
            EXPECT_EQ(f32(o + 8), 3.0f);
        }
    }
}

// The mode carries over from one definition of the run to the next within a single request. The
// order -4, kept, -6, kept gives -4, -4, -6, -6, so each out-of-range selector shows its
// predecessor's mode.
TEST_F(ObjectSpawnerTest, ASelectorPastSixKeepsThePreviousDefinitionsMode) {
    ObjectDefinition past, zero, five;
    past.behaviour.selector = 9;
    zero.behaviour.selector = 0;
    five.behaviour.selector = 5;
    pool({{1, zero}, {1, past}, {1, five}, {1, past}});
    ASSERT_EQ(spawn({.id = 1}), 4u);
    auto made = category(0);  // the newest first
    EXPECT_EQ(sbyte(made[3] + 0x1A8), -4);
    EXPECT_EQ(sbyte(made[2] + 0x1A8), -4);
    EXPECT_EQ(sbyte(made[1] + 0x1A8), -6);
    EXPECT_EQ(sbyte(made[0] + 0x1A8), -6);
}

// Objects here sit one unit along the frame's x axis, so the final position shows which frame was
// used and how it was scaled.
class ObjectSpawnFrameTest : public ObjectSpawnerTest {
protected:
    void SetUp() override {
        ObjectSpawnerTest::SetUp();
        // Three different scales make it visible which kind of source the spawner took the record
        // for.
        level.set_floats(0x800A92B8, {2.0f, 3.0f, 0.5f});  // sprite, model and actor source scales
    }
    // A definition that puts its object one unit along x of the frame, heading +x.
    static ObjectDefinition along_x(uint32_t flags) {
        ObjectDefinition d;
        d.flags = flags;
        d.offsets = {packed_range(1)};
        d.headings = {packed_range(1)};
        d.motion.speed = packed_range(1);
        return d;
    }
    void expect_at(uint32_t o, V3 want) { expect_near(vec(o + 4), want, 1e-5); }
};

TEST_F(ObjectSpawnFrameTest, FromAnObjectSourceItsDisplayMatrixScaled) {
    ObjectDefinition d = along_x(0x8000), sprite, model;
    model.model = 9;
    sprite.flags = 0x8;  // lowered by its height
    pool({{1, d}, {2, sprite}, {3, model}});
    for (uint32_t source_def : {1u, 2u}) {
        SCOPED_TRACE(source_def);
        // The source goes into category 1, which leaves the spawned object at the front of
        // category 0.
        uint32_t src = call(game::obj_alloc, {M, 1}).v0;
        level.set_u32(src + 0xF8, defs->definition(source_def));
        // The built bit 0x80000 stops the spawner from rebuilding the matrix, so the one written
        // below is the one used.
        level.set_u32(src + 0x40, 0x80100);  // live, matrix built this frame
        // Height 2 times overall size 1.5 is 3, the amount a source with definition flag 0x8 is
        // lowered.
        level.set_floats(src + 0x12C, {2.0f, 1.5f});
        level.set_u32(0x800AB694, 1);
        fixed_matrix(src + 0x88, translation(10, 20, 30));
        ASSERT_EQ(spawn({.source = src, .id = 1, .position = {100, 100, 100}}), 1u);
        uint32_t o = category(0).front();
        float k = source_def == 1 ? 2.0f : 3.0f;
        float lowered = source_def == 1 ? 3.0f : 0.0f;
        // The sprite source gives (12, 17, 30) and the model source (13, 20, 30).
        expect_at(o, {10 + k, 20 - lowered, 30});   // not moved by the spawn position
        EXPECT_NEAR(f32(o + 0x14C), 10 + k, 1e-5);  // the heading through the frame as a point
    }
}

// Bit 0x80000 is left unset on the source, so the spawner must build its matrix before using it
// and set the bit. Size, size factor and mode are chosen so that the matrix only moves by (7, 8,
// 9); the sprite scale of 2 then gives x = 9.
TEST_F(ObjectSpawnFrameTest, AnUnbuiltObjectSourceHasItsMatrixBuiltFirst) {
    pool({{1, along_x(0x8000)}, {2, ObjectDefinition{}}});
    uint32_t src = call(game::obj_alloc, {M, 1}).v0;
    level.set_u32(src + 0xF8, defs->definition(1));
    level.set_floats(src + 4, {7, 8, 9});
    level.set_floats(src + 0x128, {1, 1, 1});
    kalvo::write_u8(rdram, src + 0x1A8, static_cast<uint8_t>(-7));
    level.set_f32(0x800A91D0, 1.0f);  // size factor without a view
    ASSERT_EQ(spawn({.source = src, .id = 1}), 1u);
    EXPECT_EQ(word(src + 0x40) & 0x80000, 0x80000u);
    expect_at(category(0).front(), {7 + 2, 8, 9});
}

TEST_F(ObjectSpawnFrameTest, FramesFromActorsOtherRecordsTheIdentityAndAim) {
    level.actors(1);
    uint32_t a = actor_at(0, 50, 60, 70);
    uint32_t other = level.alloc(0x20);
    kalvo::write_u8(rdram, other, 3);
    level.set_floats(other + 4, {-5, -6, -7});
    services->aim = {0, float(std::sqrt(0.5)), 0, float(std::sqrt(0.5))};  // a quarter turn about y
    struct Row {
        uint32_t flags, source;
        V3 at;
        uint32_t extra;
    };
    // The spawn position (1, 2, 2) counts only in the last three rows. The actor row stays near
    // zero although the actor stands at (50, 60, 70), because its result is local; bit 0x200000
    // marks that for the display matrix.
    const Row rows[] = {
        {0x8000, a, {0.5, 0, 0}, 0x200000},     // actor: scale (c, 1, c), in the actor's frame
        {0x8000, other, {-4, -6, -7}, 0},       // another record: its position
        {0x8000, 0, {1, 0, 0}, 0},              // no source record: the identity
        {0x1000000, a, {2, 2, 2}, 0},           // identity, from the spawn position
        {0x40000, a, {1, 2, 2 - 1}, 0},         // aimed: +x turns to -z
        {0, a, {2, 2, 2}, 0},                   // the request's quaternion (none)
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.source);
        pool({{1, along_x(r.flags)}});
        ASSERT_EQ(spawn({.source = r.source, .related = a, .id = 1, .position = {1, 2, 2}}), 1u);
        expect_at(record(0), r.at);
        EXPECT_EQ(word(record(0) + 0x40) & 0x200000, r.extra);
    }
    auto aims = fakes.calls_of("proj_aim_at_nearest_char");
    // Six spawns ran, but just the row with definition flag 0x40000 may ask for an aim.
    ASSERT_EQ(aims.size(), 1u);
    EXPECT_EQ(aims[0].a[1], a);
    EXPECT_EQ(aims[0].a[2], fbits(1));
}

// With a floor triangle the offset becomes a move that can collide, not a plain placement. The
// move starts on the triangle and carries the definition's responses.
TEST_F(ObjectSpawnFrameTest, AnOffsetOnATriangleMovesWithCollision) {
    Std std_level(level);
    ObjectDefinition d = along_x(0);
    d.floor_response = 4;
    d.actor_response = 5;
    pool({{1, d}});
    ASSERT_EQ(spawn({.id = 1, .position = {2, 0, 2}, .tri = std_level.tri(Std::flat_a)}), 1u);
    auto moves = fakes.calls_of("actor_move_with_query");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a[0], record(0));
    // The destination x is the spawn x of 2 plus the offset of 1.
    EXPECT_EQ(moves[0].a[1], fbits(3));
    EXPECT_EQ(shown(moves[0], "position"), record(0) + 4);
    EXPECT_EQ(shown(moves[0], "tri"), record(0) + 0x10);
    EXPECT_EQ(shown(moves[0], "floor response"), 4u);
    EXPECT_EQ(shown(moves[0], "actor response"), 5u);
    expect_at(record(0), {3, 0, 2});
    EXPECT_NE(word(record(0) + 0x10), 0u);
}

// The template word has bit 0x40000 set. Definition flag 0x800 adds 0x100000, and 0x40000000 adds
// 0x200000. Id 103 loses 0x40000, so with both flags it ends as 0x10300001.
TEST_F(ObjectSpawnerTest, TheCollisionClassFlagsOfTheDefinition) {
    level.set_u32(0x800EA328, 0x10040001);
    struct Row {
        uint32_t id, flags, want;
    };
    const Row rows[] = {
        {1, 0, 0x10040001},          {1, 0x800, 0x10140001},     {1, 0x40000000, 0x10240001},
        {103, 0, 0x10000001},        {103, 0x40000800, 0x10300001},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << std::hex << " " << r.flags);
        ObjectDefinition d;
        d.flags = r.flags;
        pool({{r.id, d}});
        ASSERT_EQ(spawn({.id = r.id}), 1u);
        EXPECT_EQ(word(record(0) + 0x18C), r.want);
    }
}

// The object is still made and counted; it is just not linked into the draw list.
TEST_F(ObjectSpawnerTest, DrawModeThreeStaysOffTheDrawList) {
    ObjectDefinition hidden;
    hidden.behaviour.draw_mode = 3;
    pool({{1, hidden}});
    ASSERT_EQ(spawn({.id = 1}), 1u);
    EXPECT_TRUE(draw_list().empty());
}

TEST_F(ObjectSpawnerTest, TheQueryPointerEndsOnTheDefaultRecordUnlessFrozen) {
    pool({{1, ObjectDefinition{}}});
    level.set_u32(query_pointer, 0x80500800);
    // No definition has id 2, yet the query pointer is still put back to the default record, so
    // the reset does not depend on making an object.
    EXPECT_EQ(spawn({.id = 2}), 0u);
    EXPECT_EQ(word(query_pointer), default_query);
    level.set_u32(query_pointer, 0x80500800);
    level.set_u32(k_freeze, 1);
    uint32_t state = rand_state();
    EXPECT_EQ(spawn({.id = 1}), 0u);
    EXPECT_EQ(word(query_pointer), 0x80500800u);
    // A frozen request must leave the generator alone, or a pause would change the random values
    // that come later.
    EXPECT_EQ(rand_state(), state);
    EXPECT_EQ(live_count(), 0u);
    level.set_u32(k_freeze, 0);
    EXPECT_EQ(spawn({.id = 1}), 1u);
    EXPECT_EQ(word(query_pointer), default_query);
}

// These ids take their direction from the related record to the spawn point, with height left out,
// and scale the drawn speed by a constant for the id.
TEST_F(ObjectSpawnerTest, PushedKindsFlyAwayFromTheRelatedRecord) {
    ObjectDefinition d;
    d.motion.speed = packed_range(2);
    pool({{2058, d}, {2101, d}});
    level.set_floats(0x800A92C8, {3.0f, 5.0f, 7.0f});
    uint32_t related = level.alloc(0x200);
    kalvo::write_u8(rdram, related, 2);
    level.set_floats(related + 4, {1, 50, 1});
    ASSERT_EQ(spawn({.related = related, .id = 2058, .position = {4, 0, 5}}), 1u);
    V3 v = vec(record(0) + 0x18);
    // The offset is (3, 4) on x and z, of length 5, so the direction is (0.6, 0.8). Speed 2 times
    // 3 is 6. The height difference of 50 adds nothing.
    EXPECT_NEAR(v.x, 0.6 * 6, 1e-5);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_NEAR(v.z, 0.8 * 6, 1e-5);
    ASSERT_EQ(spawn({.id = 2101, .position = {0, 0, 3}}), 1u);  // no related record: from the origin
    v = vec(record(1) + 0x18);
    EXPECT_NEAR(v.x, 0.0, 1e-6);
    // Id 2101 uses scale 5, so speed 2 gives 10 along z, and its upward speed is set to 7
    // outright.
    EXPECT_EQ(v.y, 7.0);
    EXPECT_NEAR(v.z, 10.0, 1e-5);
}

}  // namespace
}  // namespace object_test
