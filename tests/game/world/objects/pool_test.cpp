// The object pool: set-up from the heap, giving objects back, the purge, and
// the pool steps as routines of their own (take, recycle, find, draw place).
#include <gtest/gtest.h>

#include "object_fixture.h"

namespace object_test {
namespace {

using fh_test::ObjectDefinition;

// Runs the pool routines against emulated memory and reads back the free list, three category
// lists and draw list they share. An object taken by live() sits on one category list and, for
// definition 0, on the draw list too; release() must name that same category, because its list
// header is passed along with the object. Definition index 1 has draw mode 3, so its objects stay
// off the draw list. Counts are checked against a pool of 128 records, and addresses against the
// array the fixture last allocated.
class ObjectPoolTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ObjectDefinition a, mode3;
        mode3.behaviour.draw_mode = 3;
        pool({{1, a}, {3, mode3}});
    }
    // A live object of definition i on category list c, as the spawner leaves it.
    uint32_t live(uint32_t definition, uint32_t c = 0, uint32_t flags = 0) {
        // A full pool can make this return 0, which is not checked here, so a test must not ask
        // for more objects than there are records.
        uint32_t o = call(game::obj_alloc, {M, c}).v0;
        level.set_u32(o + 0xF8, defs->definition(definition));
        // The flags are OR-ed in because obj_alloc has already set the live bit 0x100, which a
        // plain write would lose.
        level.set_u32(o + 0x40, word(o + 0x40) | flags);
        if (definition == 0) call(game::obj_add_to_draw_list, {M, o});
        return o;
    }
    void release(uint32_t o, uint32_t c = 0) { call(game::obj_release, {M, o, M + 0x30 + 20 * c}); }
};

TEST_F(ObjectPoolTest, SetUpPutsEveryRecordOnTheFreeListInArrayOrder) {
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < 128; ++i) want.push_back(record(i));
    EXPECT_EQ(free_list(), want);
    EXPECT_EQ(count_of(M + 8), 128u);
    EXPECT_EQ(word(M), word(M + 4));  // both words hold the array
    // The draw list and the three category lists, whose headers lie 20 bytes apart from M + 0x30.
    for (uint32_t header : {M + 0x1C, M + 0x30, M + 0x44, M + 0x58}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(word(header), 0u);
        EXPECT_EQ(count_of(header), 0u);
    }
    for (uint32_t i : {0u, 127u}) {
        EXPECT_EQ(byte(record(i)), 2u);
        EXPECT_EQ(word(record(i) + 0x14), 0x800E6C48u);
        EXPECT_EQ(word(record(i) + 0x40), 0u);
    }
    EXPECT_EQ(word(M + 0x6C), defs->block());
    // The shared sprite: four corners and a quarter turn about x.
    EXPECT_EQ(fh_test::console_word(rdram, 0x800E6D48), 0xFFFF0001u);  // (-1, 1)
    EXPECT_EQ(fh_test::console_word(rdram, 0x800E6D48 + 8), 0x80008000u);  // s, t
    // Corners are 16 bytes each, so corner 2 starts at 32 and its s, t word is at 32 + 8 = 40; the
    // colour of corner 3 is at 48 + 12 = 60.
    EXPECT_EQ(fh_test::console_word(rdram, 0x800E6D48 + 40), 0x00000000u);  // corner 2: s, t = 0
    EXPECT_EQ(fh_test::console_word(rdram, 0x800E6D48 + 60), 0xFFFFFFFFu);  // white, opaque
    EXPECT_NEAR(f32(0x800E6D08 + 4 * 6), 1.0f, 1e-6);  // m12 = sin
    EXPECT_NEAR(f32(0x800E6D08 + 4 * 5), 0.0f, 1e-6);  // m11 = cos
}

TEST_F(ObjectPoolTest, AFailedArrayAllocationEndsTheGame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set only now, since the pool built in SetUp needs the heap to succeed; the fake reads this
    // flag on each call. The size in the message is 128 records of 504 bytes, 64512.
    heap_fails = true;
    EXPECT_EXIT(call(game::obj_alloc_object_array, {M}), ::testing::ExitedWithCode(1),
                "obj_alloc_object_array could not allocate 64512 bytes for the world object records");
}

TEST_F(ObjectPoolTest, ReleaseGivesTheRecordBackFirstAndASecondReleaseChangesNothing) {
    uint32_t a = live(0), b = live(0);
    ASSERT_EQ(a, record(0));
    ASSERT_EQ(b, record(1));
    level.set_u32(0x80500000, 5);
    level.set_u32(a + 0x10C, 0x80500000);
    release(a);
    EXPECT_EQ(word(0x80500000), 4u);  // the counted reference went down by one
    EXPECT_EQ(word(a + 0x40) & 0x100, 0u);
    EXPECT_EQ(free_list().front(), a);
    EXPECT_EQ(category(0), std::vector<uint32_t>{b});
    EXPECT_EQ(draw_list(), std::vector<uint32_t>{b});
    release(a);
    EXPECT_EQ(word(0x80500000), 4u);
    // Two records were taken and one came back, 128 - 2 + 1 = 127; a second release that counted
    // again would give 128.
    EXPECT_EQ(count_of(M + 8), 127u);
    EXPECT_EQ(category(0), std::vector<uint32_t>{b});
}

TEST_F(ObjectPoolTest, ARepellerGoesBackInactive) {
    uint32_t o = live(0);
    uint32_t repeller = level.alloc(24);
    // The console is big-endian, so the low half of the word at +0x14 is the halfword at +0x16.
    level.set_u32(repeller + 0x14, 0x00000001);  // s16 +0x16 active
    level.set_u32(o + 0x114, repeller);
    release(o);
    EXPECT_EQ(kalvo::read_u16(rdram, repeller + 0x16), 0u);
    EXPECT_EQ(word(o + 0x114), 0u);
    auto unlinked = fakes.calls_of("obj_list_unlink");
    ASSERT_EQ(unlinked.size(), 1u);
    EXPECT_EQ(unlinked[0].a[0], 0x800C420Cu);
    EXPECT_EQ(unlinked[0].a[1], repeller);
}

TEST_F(ObjectPoolTest, EffectsFollowingAnObjectArePlacedOnceMoreBeforeItGoes) {
    uint32_t o = live(0);
    kalvo::write_u8(rdram, o + 0x1B1, 1);
    release(o);
    auto placed = fakes.calls_of("fx_update_for_owner");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].a[0], 0x800C4918u);
    // Release clears the live bit but leaves this one standing, so it can still be read
    // afterwards.
    EXPECT_EQ(word(o + 0x40) & 0x80000, 0x80000u);  // its matrix was built for this frame
}

TEST_F(ObjectPoolTest, DrawModeThreeNeverTouchesTheDrawList) {
    // The hidden object was never linked into the draw list, so a release that tried to unlink it
    // would disturb the list or its count of 1.
    uint32_t shown = live(0), hidden = live(1);
    std::vector<uint32_t> before = draw_list();
    ASSERT_EQ(before, std::vector<uint32_t>{shown});
    release(hidden);
    EXPECT_EQ(draw_list(), before);
    EXPECT_EQ(count_of(M + 0x1C), 1u);
}

TEST_F(ObjectPoolTest, PurgeKeepsPersistentObjectsOnly) {
    // One object on each category list, so the purge has to walk all three; bit 0x800 marks the
    // one to keep.
    uint32_t keep = live(0, 1, 0x800), a = live(0, 0), b = live(0, 2);
    call(game::obj_purge_temporary, {M});
    EXPECT_EQ(word(a + 0x40) & 0x100, 0u);
    EXPECT_EQ(word(b + 0x40) & 0x100, 0u);
    EXPECT_EQ(category(1), std::vector<uint32_t>{keep});
    EXPECT_EQ(draw_list(), std::vector<uint32_t>{keep});
    // Three taken and two purged: 128 - 3 + 2.
    EXPECT_EQ(count_of(M + 8), 127u);
    // The second address does the same.
    uint32_t c = live(0, 2);
    call(game::obj_release_all_live, {M});
    EXPECT_EQ(word(c + 0x40) & 0x100, 0u);
    EXPECT_EQ(category(1), std::vector<uint32_t>{keep});
}

TEST_F(ObjectPoolTest, AllocRecyclesTheOldestOfTheLowestCategoryUpToItsOwn) {
    std::vector<uint32_t> in_1;
    // Fills the pool exactly, 64 objects on category 1 and 64 on category 2, so every later
    // request has to recycle.
    for (uint32_t i = 0; i < 128; ++i) {
        uint32_t o = live(0, i < 64 ? 1 : 2);
        if (i < 64) in_1.push_back(o);
    }
    EXPECT_EQ(call(game::obj_alloc, {M, 0}).v0, 0u);  // category 0 recycles only category 0
    // New objects join at the front of their category, which leaves the oldest at the back.
    uint32_t oldest = category(1).back();
    EXPECT_EQ(oldest, in_1.front());
    // A request for category 2 may take from 0, 1 or 2; 0 is empty, so category 1 gives up its
    // oldest before category 2 is touched.
    uint32_t o = call(game::obj_alloc, {M, 2}).v0;
    EXPECT_EQ(o, oldest);
    EXPECT_EQ(category(2).front(), o);
    // Exactly 0x100: nothing of the old flags survives recycling, and the draw list link at 0x1EC
    // is cleared as well.
    EXPECT_EQ(word(o + 0x40), 0x100u);
    EXPECT_EQ(word(o + 0x1E8), 0u);
    EXPECT_EQ(word(o + 0x1EC), 0u);
    // A persistent oldest object blocks.
    level.set_u32(category(1).back() + 0x40, 0x900);
    // Only the oldest of a category is considered: the younger objects behind it on category 1 are
    // not persistent, yet the request still fails.
    EXPECT_EQ(call(game::obj_alloc, {M, 1}).v0, 0u);
}

TEST_F(ObjectPoolTest, FindByOwnerAndRemoveIfListed) {
    uint32_t owner = 0x80500100;
    uint32_t a = live(0), b = live(0);
    level.set_u32(b + 0x104, owner);
    EXPECT_EQ(call(game::obj_find_by_owner, {M, owner, defs->definition(0)}).v0, b);
    // Owner and definition must both match; b has this owner but definition 0.
    EXPECT_EQ(call(game::obj_find_by_owner, {M, owner, defs->definition(1)}).v0, 0u);
    // A null object is accepted and ignored.
    call(game::obj_remove_if_listed, {0});
    uint32_t stray = record(100);  // on the free list
    call(game::obj_remove_if_listed, {stray});
    // Still 128 - 2, so the record that was already free was not added a second time.
    EXPECT_EQ(count_of(M + 8), 126u);
    call(game::obj_remove_if_listed, {a});
    EXPECT_EQ(category(0), std::vector<uint32_t>{b});
    EXPECT_EQ(free_list().front(), a);
}

TEST_F(ObjectPoolTest, DrawListKeepsADefinitionTogether) {
    ObjectDefinition plain, head;
    head.flags = 0x2000;
    // Replaces the pool from SetUp, so both the definitions and the record array are new from here
    // on.
    pool({{1, plain}, {2, head}});
    auto add = [&](uint32_t definition) {
        uint32_t o = call(game::obj_alloc, {M, 0}).v0;
        level.set_u32(o + 0xF8, defs->definition(definition));
        call(game::obj_add_to_draw_list, {M, o});
        return o;
    };
    // The list grows as p1; p2 p1; h1 p2 p1; h2 h1 p2 p1; and p3 then goes in before p2, the first
    // of its definition, not at the head.
    uint32_t p1 = add(0), p2 = add(0), h1 = add(1), h2 = add(1), p3 = add(0);
    // Before the first of its definition; a new definition at the tail or (0x2000) the head.
    EXPECT_EQ(draw_list(), (std::vector<uint32_t>{h2, h1, p3, p2, p1}));
}

}  // namespace
}  // namespace object_test
