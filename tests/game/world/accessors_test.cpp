// The level-data accessors: block entries, stride records, id lists, the actor
// index and the images fetched by id.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

class AccessorsTest : public WorldTest {};

// Checks the first and last valid index of most accessors, where a wrong header size, stride or
// base shows up. The expected addresses come from the level builder or are worked out from the
// sizes given to it.
TEST_F(AccessorsTest, EntriesOfBlocksTablesAndStrideRecordsOnFirstAndLast) {
    uint32_t b64 = level.block(0x64, {{1}, {2, 3}, {4}});
    uint32_t b44 = level.block(0x44, {{7, 0, 0, 0}, {8, 0, 0, 0}});
    // The list holds entry sizes, and an entry's address is the base plus the sizes before it:
    // entry 2 is at 0x00100000 + 0x40 + 0x10. The second argument is the world offset of the word
    // holding that base.
    uint32_t t3c = level.separate_table(0x3C, 0x14, 0x00100000, {0x40, 0x10, 0x20});
    level.separate_table(0x40, 0x18, 0x00200000, {0x8, 0x18});
    // Stride tables have an 8-byte header before their records, so the last of three 12-byte
    // records is at 8 + 2 x 12 = 32.
    uint32_t s84 = level.stride_table(0x84, 12, 3);
    uint32_t s88 = level.stride_table(0x88, 20, 2);
    uint32_t s90 = level.stride_table(0x90, 36, 4);
    level.collision(3, {{0, 0, 1, 1, {{}, {}, {}}}});
    // Paths of one and three nodes, so the last-node row has to step through path 1: its records
    // are 28 bytes each, which puts node 2 at 8 + 56 in that path's second entry.
    level.paths({{{0, 0, 0}}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}, 2);
    level.set_u32(0x800AB58C, 0x11111111);
    level.set_u32(0x800AB58C + 4 * 5, 0x55555555);
    level.level_table(9);
    const uint32_t out = scratch;

    struct Row {
        const char* name;
        kalvo_func f;
        std::vector<uint32_t> args;
        uint32_t want;
    };
    const uint32_t paths = level.word(0x6C);
    const Row rows[] = {
        {"block64 first", game::world_block64_entry, {W, 0}, level.entry(b64, 0)},
        {"block64 last", game::world_block64_entry, {W, 2}, level.entry(b64, 2)},
        {"block44 first", game::world_block44_entry, {W, 0}, level.entry(b44, 0)},
        {"block44 last", game::world_block44_entry, {W, 1}, level.entry(b44, 1)},
        {"block40 first", game::world_block40_entry, {W, 0}, 0x00200000},
        {"block40 last", game::world_block40_entry, {W, 1}, 0x00200008},
        {"block84 first", game::world_block84_entry, {W, 0}, s84 + 8},
        {"block84 last", game::world_block84_entry, {W, 2}, s84 + 8 + 24},
        {"block88 last", game::world_block88_entry, {W, 1}, s88 + 8 + 20},
        {"block90 last", game::world_block90_entry, {W, 3}, s90 + 8 + 108},
        {"path 0 first", game::world_block6c_first, {W, 0}, level.entry(level.entry(paths, 0), 0)},
        {"path 1 first", game::world_block6c_first, {W, 1}, level.entry(level.entry(paths, 1), 0)},
        {"path 1 node 2", game::world_block6c_record, {W, 1, 2}, level.entry(level.entry(paths, 1), 1) + 8 + 56},
        {"tri first", game::world_tri_at, {W, 0}, level.tri(0)},
        {"tri last", game::world_tri_at, {W, 2}, level.tri(2)},
        {"tri index first", game::world_tri_index, {W, level.tri(0)}, 0},
        {"tri index last", game::world_tri_index, {W, level.tri(2)}, 2},
        {"tri index none", game::world_tri_index, {W, 0}, 0xFFFFFFFF},
        {"table word first", game::world_table_word, {0}, 0x11111111},
        {"table word 5", game::world_table_word, {5}, 0x55555555},
        {"levels - 1", game::world_level_count_minus_one, {}, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fh_test::GameCaller caller(rdram);
        std::initializer_list<uint32_t> none{};
        // An initializer list cannot be built from a vector at run time, so the call is spelled
        // out for each argument count. Three is the limit: a row with four arguments would lose
        // its last one without an error.
        fh_test::CallResult got = r.args.empty() ? caller.call(r.f, none)
                                  : r.args.size() == 1 ? caller.call(r.f, {r.args[0]})
                                  : r.args.size() == 2 ? caller.call(r.f, {r.args[0], r.args[1]})
                                                       : caller.call(r.f, {r.args[0], r.args[1], r.args[2]});
        EXPECT_EQ(got.v0, r.want);
    }

    // The 3C entry stores its address and size too.
    EXPECT_EQ(call(game::world_block3c_entry, {W, 2, out, out + 4}).v0, 0x00100050u);
    // The address is stored at the first pointer and the size at the second, while the address is
    // also returned. Entry 2 follows 0x40 + 0x10 bytes and is 0x20 long.
    EXPECT_EQ(word(out), 0x00100050u);
    EXPECT_EQ(word(out + 4), 0x20u);
    EXPECT_EQ(call(game::world_block3c_entry, {W, 0, out, out + 4}).v0, 0x00100000u);
    EXPECT_EQ(word(out + 4), 0x40u);
    (void)t3c;

    // Surfaces: none without an index pointer, else by the u16 index.
    kalvo::write_u16(rdram, out + 8, 0);
    // The argument is the address of a u16 index, not the index itself, which is why a null
    // pointer can stand for no surface.
    kalvo::write_u16(rdram, out + 12, 2);
    EXPECT_EQ(call(game::world_surface_record, {W, 0}).v0, 0u);
    EXPECT_EQ(call(game::world_surface_record, {W, out + 8}).v0, level.surface(0));
    EXPECT_EQ(call(game::world_surface_record, {W, out + 12}).v0, level.surface(2));
    // A damaged level's index past its three surfaces names none.
    for (uint16_t index : {uint16_t{3}, uint16_t{0xFFFF}}) {
        // 3 is the first index outside the table and 0xFFFF the largest a u16 can hold.
        kalvo::write_u16(rdram, out + 12, index);
        EXPECT_EQ(call(game::world_surface_record, {W, out + 12}).v0, 0u) << index;
    }
}

// The shared data bank's index comes from level data (materials, effects, layer
// styles): one the table does not hold gives the empty entry, as does a world
// without the table, and a count whose table res_get_sized sized by a wrapped
// length (4 x 0x40000000 + 15 is 15 in 32 bits: one word and the count).
TEST_F(AccessorsTest, Block3cIndexesOutsideItsTableNameNothing) {
    const uint32_t table = level.separate_table(0x3C, 0x14, 0x00100000, {0x40, 0x10, 0x20});
    const uint32_t out = scratch;
    struct Case {
        const char* name;
        uint32_t table, count, i;
    };
    // The last two cases have an index below the count, so comparing with the count alone would
    // let them through. In the last, 4 x 0x3FFFFF00 = 0xFFFFFC00 bytes would lead far outside
    // console memory.
    const Case cases[] = {
        {"the count", table, 3, 3},
        {"far past the count", table, 3, 0x40000000},
        {"minus one", table, 3, 0xFFFFFFFF},
        {"no table", 0, 3, 0},
        {"a wrapped table length", table, 0x40000000, 5},
        {"words past console memory", table, 0x3FFFFFF0, 0x3FFFFF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level.set_word(0x3C, c.table);
        // Written to the real table even in the no-table case, where only the world's pointer is
        // zero.
        level.set_u32(table, c.count);
        // A filler that is neither zero nor a valid entry: the zeros expected below must have been
        // stored by the accessor, not left over from before.
        level.set_u32(out, 0xAAAAAAAA);
        level.set_u32(out + 4, 0xAAAAAAAA);
        EXPECT_EQ(call(game::world_block3c_entry, {W, c.i, out, out + 4}).v0, 0u);
        EXPECT_EQ(word(out), 0u);
        EXPECT_EQ(word(out + 4), 0u);
    }
    // With pointer and count restored, the last entry must be found again, which shows that the
    // refusals come from the checks and not from a damaged table.
    level.set_word(0x3C, table);
    level.set_u32(table, 3);
    EXPECT_EQ(call(game::world_block3c_entry, {W, 2, out, out + 4}).v0, 0x00100050u) << "the last entry still";
    EXPECT_EQ(word(out + 4), 0x20u);
}

TEST_F(AccessorsTest, Block44MinusOneReadsNothing) {
    // No block at all: index -1 must not touch the world's block word.
    level.set_word(0x44, 0x00000010);
    // The block word was set to 0x10, which is no console memory address, so the zero has to come
    // from testing the index before the pointer is followed.
    EXPECT_EQ(call(game::world_block44_entry, {W, 0xFFFFFFFF}).v0, 0u);
}

TEST_F(AccessorsTest, FindBlock44EntryMatchesKindAndSignedId) {
    // Entries: kind at +0, s16 id at +0xC.
    uint32_t b = level.block(0x44, {{3, 0, 0, 0}, {5, 0, 0, 0}, {5, 0, 0, 0}, {5, 0, 0, 0}});
    // 0xFFFE is -2 as a signed 16-bit id, and the searches pass it sign-extended as 0xFFFFFFFE.
    // Entries 0 and 1 share this id and differ only in kind.
    kalvo::write_u16(rdram, level.entry(b, 0) + 0xC, 0xFFFE);
    kalvo::write_u16(rdram, level.entry(b, 1) + 0xC, 0xFFFE);
    kalvo::write_u16(rdram, level.entry(b, 2) + 0xC, 9);
    kalvo::write_u16(rdram, level.entry(b, 3) + 0xC, 9);
    EXPECT_EQ(call(game::world_find_block44_entry, {W, 5, 0xFFFFFFFE}).v0, level.entry(b, 1)) << "id -2, kind 5";
    EXPECT_EQ(call(game::world_find_block44_entry, {W, 3, 0xFFFFFFFE}).v0, level.entry(b, 0));
    EXPECT_EQ(call(game::world_find_block44_entry, {W, 5, 9}).v0, level.entry(b, 2)) << "first in entry order";
    // Kind 3 and id 9 both occur, but in different entries; a match needs both in the same one.
    EXPECT_EQ(call(game::world_find_block44_entry, {W, 3, 9}).v0, 0u);
    EXPECT_EQ(call(game::world_find_block44_entry, {W, 4, 0xFFFFFFFE}).v0, 0u);
}

TEST_F(AccessorsTest, KindIdsAreSearchedAsUnsigned16Bits) {
    level.u16_ids(0x78, {7, 0xFFFF, 7, 300});
    EXPECT_EQ(call(game::world_find_id, {W, 7}).v0, 0u) << "first equal id";
    // 0xFFFF must be found as 65535. Read as signed, the stored id would be -1 and would not equal
    // the argument.
    EXPECT_EQ(call(game::world_find_id, {W, 0xFFFF}).v0, 1u);
    EXPECT_EQ(call(game::world_find_id, {W, 300}).v0, 3u);
    EXPECT_EQ(static_cast<int32_t>(call(game::world_find_id, {W, 301}).v0), -1);
    EXPECT_EQ(call(game::world_id_at, {W, 1}).v0, 0xFFFFu);
    EXPECT_EQ(call(game::world_id_at, {W, 3}).v0, 300u);
    // With an empty list even an id found a moment ago gives -1.
    level.u16_ids(0x78, {});
    EXPECT_EQ(static_cast<int32_t>(call(game::world_find_id, {W, 7}).v0), -1);
}

// An actor holds its kind's id at +0xD8 and the index of that id in the list at +2. Setting a kind
// updates both and rebuilds the model and animation, but only for an id that is new to the actor
// and present in the list.
TEST_F(AccessorsTest, SetActorKind) {
    level.u16_ids(0x78, {10, 20, 30});
    level.set_word(0x40, 0x80123400);
    level.set_word(0x18, 0x00456700);
    level.actors(1);
    uint32_t a = level.actor(0);
    // Deliberately not 1, the true index of id 20, so a needless rewrite of the index would be
    // noticed.
    kalvo::write_u16(rdram, a + 2, 0x77);
    kalvo::write_u16(rdram, a + 0xD8, 20);
    fakes.fake("actor_setup_model_anim").args({"actor", "table", "base"});

    call(game::world_set_actor_kind, {W, a, 20});
    EXPECT_TRUE(fakes.calls().empty()) << "same id: no call";
    EXPECT_EQ(kalvo::read_u16(rdram, a + 2), 0x77u);

    call(game::world_set_actor_kind, {W, a, 40});
    EXPECT_TRUE(fakes.calls().empty()) << "absent id";
    EXPECT_EQ(kalvo::read_u16(rdram, a + 2), 0x77u);
    EXPECT_EQ(kalvo::read_u16(rdram, a + 0xD8), 20u);

    call(game::world_set_actor_kind, {W, a, 30});
    EXPECT_EQ(kalvo::read_u16(rdram, a + 2), 2u);
    EXPECT_EQ(kalvo::read_u16(rdram, a + 0xD8), 30u);
    ASSERT_EQ(fakes.calls().size(), 1u);
    // The set-up receives the actor, the world's word +0x40 and its word +0x18. Id 30 is third in
    // the list, hence index 2.
    EXPECT_EQ(fakes.calls()[0].a[0], a);
    EXPECT_EQ(fakes.calls()[0].a[1], 0x80123400u);
    EXPECT_EQ(fakes.calls()[0].a[2], 0x00456700u);
}

// Records are 872 bytes, and an address inside a record counts as that record: 872 + 4 gives 1.
// One record past the end and one byte before the start both give -1.
TEST_F(AccessorsTest, ActorIndexInsideTheArrayOnly) {
    uint32_t array = level.actors(4);
    struct Row {
        uint32_t address;
        int32_t want;
    };
    const Row rows[] = {
        {array, 0}, {array + 872 * 3, 3}, {array + 872 * 4, -1}, {array - 872, -1}, {array - 1, -1}, {array + 872 + 4, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address - array);
        EXPECT_EQ(static_cast<int32_t>(call(game::world_actor_index, {W, r.address}).v0), r.want);
    }
    // An empty array holds no address, not even its own start.
    level.set_word(0xF4, 0);
    EXPECT_EQ(static_cast<int32_t>(call(game::world_actor_index, {W, array}).v0), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::world_actor_index, {W, array + 872 * 100}).v0), -1);
}

// Images: lists +0x7C / +0x80 over tables +0x48 / +0x4C and bases +0x1C / +0x20.
class ImagesTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        std::vector<uint32_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 49, 50, 51, 120, 121};
        // Id 9 appears twice, so a fetch reveals which entry is taken. The sizes differ, so a
        // wrong index changes both address and length.
        level.u32_ids(0x7C, {4, 9, 9, 200});
        level.separate_table(0x48, 0x1C, 0x00300000, {0x100, 0x200, 0x300, 0x400});
        std::vector<uint32_t> with_zero = ids;
        // The leading 0 makes ids 1 to 8 sit at the index equal to their value; the later ones do
        // not, with 49 at 9 and 0xFFFFFFFD at 14.
        with_zero.insert(with_zero.begin(), 0);
        // -3 sorts last as an unsigned id.
        with_zero.push_back(0xFFFFFFFD);
        level.u32_ids(0x80, with_zero);
        level.separate_table(0x4C, 0x20, 0x00500000, std::vector<uint32_t>(with_zero.size(), 0x10));
        fakes.fake("res_get").returns(0x80777000);
    }
};

// Id 5 is missing from the first list and id 9 from the second, though each is present in the
// other. Searching the wrong list would therefore cause a fetch.
TEST_F(ImagesTest, AbsentIdFetchesNothing) {
    EXPECT_EQ(call(game::world_get_image, {W, 5, 0, 0x33}).v0, 0u);
    EXPECT_EQ(call(game::world_get_image_flags, {W, 9, 0, 0x33}).v0, 0u);
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(ImagesTest, FetchThroughTheResourceCacheWithTheRomRange) {
    EXPECT_EQ(call(game::world_get_image, {W, 9, 0x40, 0x33}).v0, 0x80777000u);
    ASSERT_EQ(fakes.calls().size(), 1u);
    const fh_test::FakeCall& c = fakes.calls()[0];
    // The first of the two id-9 entries: index 1.
    EXPECT_EQ(c.a[0], 0u);
    EXPECT_EQ(c.a[1], 0x00300100u);
    EXPECT_EQ(c.a[2], 0x200u);
    EXPECT_EQ(c.a[3], 0x40u);
    // Arguments from the fifth on are passed on the stack, starting at sp + 0x10. The last one is
    // the caller's own fourth argument, passed through.
    EXPECT_EQ(word(c.sp + 0x10), 0u);
    EXPECT_EQ(word(c.sp + 0x14), 0x00222E28u);
    EXPECT_EQ(word(c.sp + 0x18), 0x800A7504u);
    EXPECT_EQ(word(c.sp + 0x1C), 0x33u);
    fakes.clear_calls();
    call(game::world_get_image, {W, 200, 0, 0});
    ASSERT_EQ(fakes.calls().size(), 1u);
    // Index 3 follows 0x100 + 0x200 + 0x300 bytes, which gives 0x600 above the base.
    EXPECT_EQ(fakes.calls()[0].a[1], 0x00300600u);
    EXPECT_EQ(fakes.calls()[0].a[2], 0x400u);
}

// Eight listed ids add 0x18 and the others 0x04. The rows include neighbours such as 4, 5, 6 and
// 49, 50, 51, so a range test in place of single ids would fail.
TEST_F(ImagesTest, FlagsAddedById) {
    struct Row {
        int32_t id;
        uint32_t index;
        uint32_t add;
    };
    const Row rows[] = {
        {1, 1, 0x18},  {2, 2, 0x18},  {3, 3, 0x18},   {4, 4, 0x18},  {6, 6, 0x18},
        {7, 7, 0x18},  {50, 10, 0x18}, {120, 12, 0x18}, {5, 5, 0x04},  {0, 0, 0x04},
        {-3, 14, 0x04}, {8, 8, 0x04},  {49, 9, 0x04},   {51, 11, 0x04}, {121, 13, 0x04},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        fakes.clear_calls();
        call(game::world_get_image_flags, {W, static_cast<uint32_t>(r.id), 0x100, 7});
        ASSERT_EQ(fakes.calls().size(), 1u);
        const fh_test::FakeCall& c = fakes.calls()[0];
        // 0x100 shares no bit with either addition, so the caller's flags must survive: 0x118 or
        // 0x104.
        EXPECT_EQ(c.a[3], 0x100u | r.add);
        EXPECT_EQ(c.a[1], 0x00500000u + 0x10 * r.index);
        EXPECT_EQ(c.a[2], 0x10u);
        EXPECT_EQ(word(c.sp + 0x18), 0x800A7514u);
        EXPECT_EQ(word(c.sp + 0x1C), 7u);
    }
}

}  // namespace
}  // namespace world_test
