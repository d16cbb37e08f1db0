// Between levels: level requests by index and by variant, the characters'
// carried items, the per-player actors of occupied slots, the actors' extra
// resources, and the light records a resource's definitions become.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

// These are absolute addresses, unlike the level.word offsets used below. The tests read `pending`
// as a full word but `variant_byte` as a signed byte, so a stored 0xFF counts as -1.
constexpr uint32_t pending = 0x800C42FC;
constexpr uint32_t index_request = 0x800C42DC;
constexpr uint32_t variant_byte = 0x800CD23D;
// Written into a field before a call, so a field the call leaves alone can be told from one it
// sets to 0.
constexpr uint32_t sentinel = 0xDEADBEEF;

// The fakes capture `this` and read `found_at` and `random` at call time, so a table row can
// change them without registering the fakes again. `variants` and `picked_ids` only grow, so each
// row clears them first.
class RequestsTest : public WorldTest {
protected:
    // level_set_variant answers 1000 + the variant; level_pick_point finds a
    // start point only at the attempts listed in `found_at` (counted from 1).
    void fake_variants() {
        // The 1000 offset keeps a level id distinct from its variant: variant 3 gives 1003, so
        // passing one where the other belongs shows up in the checks.
        fakes.fake("level_set_variant").then([this](uint8_t*, kalvo_context* ctx) {
            variants.push_back(static_cast<int32_t>(ctx->r5));
            kalvo::set_result_u32(ctx, 1000 + static_cast<uint32_t>(ctx->r5));
        });
        fakes.fake("level_pick_point").then([this](uint8_t*, kalvo_context* ctx) {
            // The id is recorded before the comparison, so the first call already sees size 1. A
            // `found_at` of 1 succeeds at once, and 0 can never match.
            picked_ids.push_back(static_cast<uint32_t>(ctx->r5));
            kalvo::set_result_u32(ctx, picked_ids.size() == found_at ? 1 : 0);
        });
        fakes.fake("level_request_transition").args({"world", "id", "style"});
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* ctx) {
            // An exhausted script answers 0 instead of reading the front of an empty deque.
            kalvo::set_result_u32(ctx, random.empty() ? 0 : random.front());
            if (!random.empty()) random.pop_front();
        });
    }
    // Gives the arguments of the latest request, so rows that ran earlier do not matter. Without
    // any request the result is empty and the comparison fails cleanly.
    std::vector<uint32_t> transition() const {
        auto calls = fakes.calls_of("level_request_transition");
        if (calls.empty()) return {};
        return {calls.back().a[0], calls.back().a[1], calls.back().a[2]};
    }

    std::vector<int32_t> variants;
    std::vector<uint32_t> picked_ids;
    size_t found_at = 1;
    std::deque<uint32_t> random;
};

TEST_F(RequestsTest, LevelByIndexWrapsIntoTheTable) {
    level.level_table(5);
    struct Row {
        // The target is the index modulo the 5 levels: 4 is the last one kept as it is, 5 wraps to
        // 0, and 7 and 12 both give 2.
        uint32_t index, target;
    } rows[] = {{0, 0}, {3, 3}, {4, 4}, {5, 0}, {7, 2}, {12, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        // Both words start at the sentinel in every row, so the 0 expected at 0x1858 and the
        // target at 0x1880 must come from this row's call.
        level.set_word(0x1858, sentinel);
        level.set_word(0x185C, 0);
        level.set_word(0x1880, sentinel);
        call(game::world_request_level_index, {r.index});
        EXPECT_EQ(word(index_request), 1u) << "a kind-1 request";
        EXPECT_EQ(level.word(0x1858), 0u);
        EXPECT_EQ(level.word(0x1880), r.target);
    }
}

// A level table of no levels: nothing to wrap to, so nothing is requested (no division by 0).
TEST_F(RequestsTest, LevelByIndexWithNoLevelsRequestsNothing) {
    level.level_table(0);
    level.set_word(0x1858, sentinel);
    level.set_word(0x1880, sentinel);
    call(game::world_request_level_index, {3});
    EXPECT_EQ(word(index_request), 0u);
    EXPECT_EQ(level.word(0x1858), sentinel);
    EXPECT_EQ(level.word(0x1880), sentinel);
}

TEST_F(RequestsTest, RandomVariantIsTheFirstWithAStartPoint) {
    fake_variants();
    struct Row {
        const char* what;
        size_t found_at;
        uint32_t want_id;
        size_t attempts;
    } rows[] = {{"first attempt", 1, 1003, 1}, {"17th attempt", 17, 1015, 17}, {"never", 99, 0, 17}};
    // The search gives up after 17 attempts. A `found_at` of 99 lies beyond that, and the
    // transition is then still requested, with id 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        variants.clear();
        picked_ids.clear();
        found_at = r.found_at;
        random.clear();
        // Variants are the random number modulo 17. The last scripted number, for n = 16, is 17 *
        // 16 + 15 = 287, which gives variant 15 and so id 1015 at the 17th attempt.
        for (uint32_t n = 0; n < 17; ++n) random.push_back(n == 0 ? 20 : 17 * n + n - 1);  // 20 -> 3, then n - 1
        level.set_word(0x187C, sentinel);
        call(game::level_pick_random_variant, {W});
        EXPECT_EQ(variants.size(), r.attempts);
        EXPECT_EQ(variants.front(), 3);
        EXPECT_EQ(word(pending), r.want_id);
        EXPECT_EQ(transition(), (std::vector<uint32_t>{W, r.want_id, 0}));
        // The byte follows the last variant tried, even when none had a start point.
        EXPECT_EQ(kalvo::read_s8(rdram, variant_byte), variants.back());
        // The start point must be looked up with the id that level_set_variant returned for that
        // same attempt, not with the variant itself.
        for (size_t i = 0; i < picked_ids.size(); ++i) EXPECT_EQ(picked_ids[i], 1000u + variants[i]);
    }
}

TEST_F(RequestsTest, CycledVariantAdvancesTheStoredOne) {
    fake_variants();
    struct Row {
        int8_t stored;
        size_t found_at;
        std::vector<int32_t> tried;
    } rows[] = {{-1, 1, {0}}, {15, 1, {16}}, {16, 1, {0}}, {40, 1, {0}}, {14, 3, {15, 16, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.stored));
        variants.clear();
        picked_ids.clear();
        found_at = r.found_at;
        kalvo::write_u8(rdram, variant_byte, static_cast<uint8_t>(r.stored));
        call(game::level_cycle_variant, {W});
        EXPECT_EQ(variants, r.tried);
        EXPECT_EQ(kalvo::read_s8(rdram, variant_byte), r.tried.back());
        EXPECT_EQ(word(pending), 1000u + static_cast<uint32_t>(r.tried.back()));
    }
    // Never found: 17 attempts around the variants, then level 0.
    variants.clear();
    picked_ids.clear();
    found_at = 0;
    kalvo::write_u8(rdram, variant_byte, 5);
    call(game::level_cycle_variant, {W});
    EXPECT_EQ(variants.size(), 17u);
    // Starting after 5, the 17 attempts run 6 to 16 and then 0 to 5, so the stored variant itself
    // is tried last.
    EXPECT_EQ(variants.back(), 5);
    EXPECT_EQ(word(pending), 0u);
    EXPECT_EQ(transition(), (std::vector<uint32_t>{W, 0, 0}));
}

TEST_F(RequestsTest, GotoVariantSetsTheByteAndThePendingValue) {
    fake_variants();
    // The two ids have different sources: 321 is passed in and goes to the pending word unchanged,
    // while the transition takes 1007, the answer of level_set_variant for variant 7.
    call(game::level_goto_variant, {W, 7, 321});
    EXPECT_EQ(kalvo::read_s8(rdram, variant_byte), 7);
    EXPECT_EQ(word(pending), 321u);
    EXPECT_EQ(transition(), (std::vector<uint32_t>{W, 1007, 0}));
}

TEST_F(RequestsTest, CarriedItemsGoToEveryCharacterUnlessTheLevelStays) {
    constexpr uint32_t chars = scratch + 0x1000;
    level.set_u32(0x800CBE4C, chars);
    // The count is 3 but four records are filled below, so the fourth shows whether the copy runs
    // past the count.
    level.set_u32(0x800CBE50, 3);
    kalvo::write_u8(rdram, W + 0x18B3, 4);
    for (uint32_t c = 0; c < 4; ++c) kalvo::write_u8(rdram, chars + 5568 * c + 0x1585, 9);
    // With 500 in this word the counts must stay at 9. With 100 the same call copies the 4 from W
    // + 0x18B3.
    level.set_word(0x187C, 500);
    call(game::world_copy_carried_items, {W});
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(byte(chars + 5568 * c + 0x1585), 9u) << c;
    level.set_word(0x187C, 100);
    call(game::world_copy_carried_items, {W});
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(byte(chars + 5568 * c + 0x1585), 4u) << c;
    EXPECT_EQ(byte(chars + 5568 * 3 + 0x1585), 9u) << "only the pool's count";
}

TEST_F(RequestsTest, SlotActorsOfOccupiedSlotsLeavePlay) {
    level.actors(10, 1);
    const uint32_t player = level.class_record(1), other = level.class_record(2);
    struct Row {
        // Each row that stays breaks one condition only, so a dropped check shows up as one extra
        // actor. The types map to slots out of order: 103 is slot 0, 101 slot 1, 102 slot 2 and
        // 104 slot 3.
        uint32_t index, class_record;
        uint8_t byte_2dc;
        uint16_t type;
        bool despawned;
    } rows[] = {
        {0, player, 10, 103, false},  // before the first index
        {1, player, 10, 103, true},   // slot 0 occupied
        {2, player, 10, 101, false},  // slot 1 free
        {3, player, 10, 102, true},   // slot 2 occupied
        {4, player, 10, 104, true},   // slot 3 occupied
        {5, other, 10, 103, false},   // not class 1
        {6, player, 9, 103, false},   // not a per-player actor
        {7, player, 10, 105, false},  // no slot's type
        {8, player, 10, 102, true},
    };
    for (const Row& r : rows) {
        const uint32_t a = level.actor(r.index);
        level.set_class(a, r.class_record);
        kalvo::write_u8(rdram, a + 0x2DC, r.byte_2dc);
        kalvo::write_u16(rdram, a + 0xD8, r.type);
    }
    // Actor 9 meets every other condition for slot 0, so only the end of the range keeps it in
    // play.
    level.set_class(level.actor(9), player);
    kalvo::write_u8(rdram, level.actor(9) + 0x2DC, 10);
    kalvo::write_u16(rdram, level.actor(9) + 0xD8, 103);
    level.set_word(0xF4, 9);  // the last actor is past the range
    // Any nonzero word means occupied, including 7 and 0xFFFFFFFF.
    const uint32_t slots[] = {1, 0, 7, 0xFFFFFFFF};
    for (uint32_t i = 0; i < 4; ++i) level.set_u32(0x800B2FA8 + 4 * i, slots[i]);
    fakes.fake("actor_despawn").args({"actor", "behaviour", "zero"});
    call(game::world_despawn_slot_actors, {W});
    std::vector<uint32_t> want, got;
    // Built in index order, so the final comparison also fixes the order in which the actors are
    // despawned.
    for (const Row& r : rows)
        if (r.despawned) want.push_back(level.actor(r.index));
    for (const fh_test::FakeCall& c : fakes.calls_of("actor_despawn")) {
        got.push_back(c.a[0]);
        EXPECT_EQ(c.a[1], c.a[0] + 0x168);
        EXPECT_EQ(c.a[2], 0u);
    }
    EXPECT_EQ(got, want);
}

TEST_F(RequestsTest, ExtraResourcesOfArrayAndPooledActors) {
    level.actors(4, 2);  // the whole array counts, whatever the first index
    // Only bit 0x2000000 matters: 0x2000001 still counts, while the neighbouring 0x1000000 does
    // not.
    const uint32_t flags[] = {0x2000000, 0, 0x2000001, 0x1000000};
    for (uint32_t i = 0; i < 4; ++i) level.set_u32(level.actor(i) + 0xF4, flags[i]);
    const uint32_t pooled[] = {scratch + 0x1000, scratch + 0x1400, scratch + 0x1800};
    level.set_word(0x1738, pooled[0]);
    for (uint32_t i = 0; i < 3; ++i) {
        // The pooled actors form a list with its head at world word 0x1738 and links at +0x36C,
        // ended by 0. The middle one lacks the flag, so the walk must go on past an actor it
        // skips.
        level.set_u32(pooled[i] + 0x36C, i + 1 < 3 ? pooled[i + 1] : 0);
        level.set_u32(pooled[i] + 0xF4, i == 1 ? 0 : 0x2000000);
    }
    fakes.fake("actor_release_resources").args({"actor"});
    call(game::world_release_actor_resources, {W});
    std::vector<uint32_t> got;
    for (const fh_test::FakeCall& c : fakes.calls_of("actor_release_resources")) got.push_back(c.a[0]);
    EXPECT_EQ(got, (std::vector<uint32_t>{level.actor(0), level.actor(2), pooled[0], pooled[2]}));
}

// Light definitions (72 bytes each, stored by byte planes in sub-block 1 of the
// unpacked data) become {196, n, records}; each record is built from its own
// definition and numbered.
class LightRecordsTest : public WorldTest {
protected:
    static constexpr uint32_t handle = scratch;
    static constexpr uint32_t old_entry = scratch + 0x10;
    static constexpr uint32_t data = scratch + 0x100;
    static constexpr uint32_t new_entry = scratch + 0x2000;
    static constexpr uint32_t new_block = scratch + 0x3000;

    // `n` definitions whose byte k of definition i is (i * 16 + k) & 0xFF, stored
    // plane by plane.
    void definitions(uint32_t n) {
        // The data is reached through two pointers, handle to entry to data, so replacing the
        // resource means changing what the handle points to.
        level.set_u32(handle, old_entry);
        level.set_u32(old_entry, data);
        // An offset-table block of two entries: sub-block 0 of 4 bytes, then the definitions.
        level.set_u32(data, 2);
        level.set_u32(data + 4, 16);
        level.set_u32(data + 8, 20);
        // The last offset marks the end of the block: an 8-byte header and 72 bytes per definition
        // after offset 20, so 244 for three definitions.
        level.set_u32(data + 12, 20 + 8 + 72 * n);
        const uint32_t defs = data + 20;
        level.set_u32(defs, 72);
        level.set_u32(defs + 4, n);
        // Byte k of all definitions lies together, at k * n + i. With n = 2 the data starts 00 10
        // 01 11, where definition 0 itself starts 00 01 02 03.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = 0; k < 72; ++k) kalvo::write_u8(rdram, defs + 8 + k * n + i, (i * 16 + k) & 0xFF);
    }
    void fake_cache(uint32_t unpacked, uint32_t allocated) {
        fakes.fake("res_unpack").args({"handle", "keep"}).returns(unpacked);
        fakes.fake("res_alloc_block").args({"zero", "handle", "size"}).then([=, this](uint8_t*, kalvo_context* ctx) {
            // An `allocated` of 0 stands for a failed allocation, so no block pointer is written
            // through it.
            if (allocated != 0) level.set_u32(allocated, new_block);
            kalvo::set_result_u32(ctx, allocated);
        });
        fakes.fake("res_replace").args({"zero", "slot", "entry"});
        // The record keeps the first word of the definition it was built from.
        fakes.fake("actor_setup_from_level_def").then([this](uint8_t* rd, kalvo_context* ctx) {
            kalvo::write_u32(rd, static_cast<uint32_t>(ctx->r4), kalvo::read_u32(rd, static_cast<uint32_t>(ctx->r5)));
        });
    }
};

TEST_F(LightRecordsTest, DefinitionsBecomeNumberedRecords) {
    definitions(3);
    fake_cache(1, new_entry);
    call(game::world_build_light_records, {0x80520000, handle});
    auto unpack = fakes.calls_of("res_unpack");
    ASSERT_EQ(unpack.size(), 1u);
    EXPECT_EQ(unpack[0].a[0], handle);
    EXPECT_EQ(unpack[0].a[1], 1u);
    auto alloc = fakes.calls_of("res_alloc_block");
    ASSERT_EQ(alloc.size(), 1u);
    // Three records of 196 bytes and the two header words make 596 bytes.
    EXPECT_EQ(alloc[0].a[2], 3u * 196 + 8);
    EXPECT_EQ(word(new_block), 196u);
    EXPECT_EQ(word(new_block + 4), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t r = new_block + 8 + 196 * i;
        const uint32_t b = i * 16;
        // Definition 1 must give 0x10111213. Reading the planes without regathering them would mix
        // bytes of different definitions.
        EXPECT_EQ(word(r), (b << 24) | ((b + 1) << 16) | ((b + 2) << 8) | (b + 3)) << "built from its own definition";
        EXPECT_EQ(byte(r + 0xE), i);
    }
    auto replace = fakes.calls_of("res_replace");
    ASSERT_EQ(replace.size(), 1u);
    EXPECT_EQ(replace[0].a[1], handle);
    EXPECT_EQ(replace[0].a[2], new_entry);
}

TEST_F(LightRecordsTest, FailedUnpackOrAllocationLeavesTheResource) {
    definitions(2);
    // Only the unpacking fails here; the allocation would succeed if it were reached.
    fake_cache(0, new_entry);
    call(game::world_build_light_records, {0, handle});
    EXPECT_TRUE(fakes.calls_of("res_alloc_block").empty());
    EXPECT_TRUE(fakes.calls_of("res_replace").empty());
    EXPECT_EQ(word(handle), old_entry);
}

TEST_F(LightRecordsTest, FailedAllocationLeavesTheResource) {
    definitions(2);
    fake_cache(1, 0);
    call(game::world_build_light_records, {0, handle});
    EXPECT_EQ(fakes.calls_of("res_alloc_block").size(), 1u);
    EXPECT_TRUE(fakes.calls_of("actor_setup_from_level_def").empty());
    EXPECT_TRUE(fakes.calls_of("res_replace").empty());
    // This is the planar order for two definitions. Regathering them in place before the
    // allocation succeeded would leave 0x00010203 here.
    EXPECT_EQ(word(data + 20 + 8), 0x00100111u) << "the definitions keep their planes";
}

}  // namespace
}  // namespace world_test
