// Per-level bit tables and counters: every set and test form against a model of
// the tables, with levels, tables and bits outside the blocks changing nothing.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

// Byte sizes of the four tables of levels 0 and 1.
const std::vector<std::array<uint32_t, 4>> k_sizes = {{4, 8, 4, 4}, {8, 4, 12, 4}};
constexpr uint32_t k_counters = 8;
// Actors use table 1 of the current level. Level 0 has 64 bits there, enough for all 40, but level
// 1 has only 4 bytes, so actors 32 to 39 have no bit in it.
constexpr uint32_t k_actors = 40;

// Holds image, a host copy of the whole bit block, counters included. Tests mirror a game call's
// change in image and then compare every byte, so a write that strays into another table, the
// offsets or the counters shows up.
class BitsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        level.bits(k_sizes, k_counters);
        level.actors(k_actors);
        tree = level.word(0x74);
        // The block begins with a count n and n offsets; the word after them is its total size, at
        // +12 for n = 2.
        tree_size = word(tree + 4 + 4 * word(tree));
        for (uint32_t i = 0; i < tree_size; ++i) image.push_back(byte(tree + i));
    }

    // The independent model: bit n of table k of level L, and whether it exists.
    bool in_range(uint32_t L, uint32_t k, uint32_t bit) const { return L < 2 && k < 4 && bit / 8 < k_sizes[L][k]; }
    void model_set(uint32_t L, uint32_t k, uint32_t bit, bool on) {
        // Also keeps bit_bytes and image from being indexed for a table that does not exist. Bit
        // 32 of a 4-byte table gives byte 4 and is dropped.
        if (!in_range(L, k, bit)) return;
        uint32_t at = level.bit_bytes(L, k) + bit / 8 - tree;
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        image[at] = on ? image[at] | mask : image[at] & ~mask;
    }
    uint32_t model_test(uint32_t L, uint32_t k, uint32_t bit) const {
        if (!in_range(L, k, bit)) return 0;
        return image[level.bit_bytes(L, k) + bit / 8 - tree] >> (bit % 8) & 1;
    }
    void expect_tree_matches_model() {
        for (uint32_t i = 0; i < tree_size; ++i)
            if (byte(tree + i) != image[i]) {
                ADD_FAILURE() << "byte +" << i << " of the bit block is " << int(byte(tree + i)) << ", model "
                              << int(image[i]);
                return;
            }
    }

    uint32_t tree = 0, tree_size = 0;
    std::vector<uint8_t> image;
};

TEST_F(BitsTest, EveryFormAgainstTheModel) {
    std::mt19937 rng(47);
    const uint32_t other_actor = scratch, trigger = scratch + 0x400;
    // Any value but 0 must set the bit. 0x100 has a zero low byte and 0x80000000 is negative as a
    // signed word, so neither a low-byte test nor a greater-than-zero test would do.
    const uint32_t ons[] = {0, 1, 0x100, 0x80000000};
    for (int step = 0; step < 3000; ++step) {
        // Forms 0 to 8 set a bit, 9 to 14 only test. Level 2 and table 4 do not exist, and bits 96
        // to 111 lie past even the largest table, which has 12 bytes.
        uint32_t form = rng() % 15, L = rng() % 3, k = rng() % 5, bit = rng() % 112;
        uint32_t on = ons[rng() % 4];
        SCOPED_TRACE(testing::Message() << "step " << step << " form " << form << " level " << L << " table " << k
                                        << " bit " << bit << " on " << on);
        // Forms 5 to 8 take no level and work on the current one, so it has to be L before the
        // call for the model to agree.
        level.set_level(L);
        switch (form) {
        case 0: call(game::world_bit0_set_at_level, {W, L, bit, on}); model_set(L, 0, bit, on); break;
        case 1: call(game::world_bit_set_indexed, {W, L, bit, on}); model_set(L, 1, bit, on); break;
        case 2: call(game::world_bit2_set_at_level, {W, L, bit, on}); model_set(L, 2, bit, on); break;
        case 3: call(game::world_bit3_set_at_level, {W, L, bit, on}); model_set(L, 3, bit, on); break;
        case 4: call(game::world_bit_set_at, {W, k, L, bit, on}); model_set(L, k, bit, on); break;
        case 5: call(game::world_bit0_set, {W, bit, on}); model_set(L, 0, bit, on); break;
        case 6: {
            uint32_t i = bit % (k_actors + 2);  // 40 and 41 lie past the array
            call(game::world_actor_bit_set, {W, level.actor(i), on});
            if (i < k_actors) model_set(L, 1, i, on);
            // Index 35 at level 1 is inside the array yet past its 4-byte table, so model_test
            // gives 0 there too.
            EXPECT_EQ(call(game::world_actor_bit_test, {W, level.actor(i)}).v0, i < k_actors ? model_test(L, 1, i) : 0);
            break;
        }
        case 7:
            kalvo::write_u16(rdram, other_actor + 0x16E, static_cast<uint16_t>(bit));
            call(game::world_bit_set_by_id, {W, other_actor, on});
            model_set(L, 2, bit, on);
            break;
        case 8:
            kalvo::write_u8(rdram, trigger + 19, static_cast<uint8_t>(bit));
            call(game::world_bit_set_by_slot, {W, trigger, on});
            model_set(L, 3, bit, on);
            break;
        default: break;
        }
        // Runs for the test-only forms too, which shows that the previous step's test calls wrote
        // nothing to the block.
        expect_tree_matches_model();
        // Every test form reads the model's bit.
        kalvo::write_u16(rdram, other_actor + 0x16E, static_cast<uint16_t>(bit));
        kalvo::write_u8(rdram, trigger + 19, static_cast<uint8_t>(bit));
        EXPECT_EQ(call(game::world_bit0_test, {W, bit}).v0, model_test(L, 0, bit));
        EXPECT_EQ(call(game::world_bit_test_by_id, {W, other_actor}).v0, model_test(L, 2, bit));
        EXPECT_EQ(call(game::world_bit_test_by_slot, {W, trigger}).v0, model_test(L, 3, bit));
        EXPECT_EQ(call(game::world_bit_test_at, {W, k, L, bit}).v0, model_test(L, k, bit));
        EXPECT_EQ(call(game::world_bit0_test_at_level, {W, L, bit}).v0, model_test(L, 0, bit));
        EXPECT_EQ(call(game::world_bit1_test_at_level, {W, L, bit}).v0, model_test(L, 1, bit));
        EXPECT_EQ(call(game::world_bit2_test_at_level, {W, L, bit}).v0, model_test(L, 2, bit));
        EXPECT_EQ(call(game::world_bit3_test_at_level, {W, L, bit}).v0, model_test(L, 3, bit));
        // Once memory and model differ, later steps would fail for the same reason.
        if (HasFailure()) return;
    }
}

TEST_F(BitsTest, BitsLiveLowestFirstInTheirTablesBytes) {
    // Bit 10 of table 2, level 1: byte 1, mask 0x04; the table is level 1's own.
    call(game::world_bit2_set_at_level, {W, 1, 10, 1});
    EXPECT_EQ(byte(level.bit_bytes(1, 2) + 1), 0x04);
    EXPECT_EQ(byte(level.bit_bytes(0, 2) + 1), 0x00);
    EXPECT_EQ(call(game::world_bit_table, {W, 2, 1}).v0, level.bit_bytes(1, 2));
    EXPECT_EQ(call(game::world_bit_table, {W, 0, 0}).v0, level.bit_bytes(0, 0));
    // Out of range: no address.
    EXPECT_EQ(call(game::world_bit_table, {W, 2, 2}).v0, 0u);
    EXPECT_EQ(call(game::world_bit_table, {W, 4, 0}).v0, 0u);
}

TEST_F(BitsTest, ActorOutsideTheArrayIsIgnored) {
    level.set_level(0);
    // A character's own actor record, outside the world's array.
    const uint32_t own = scratch;
    for (uint32_t on : {1u, 0u}) {
        call(game::world_actor_bit_set, {W, own, on});
        expect_tree_matches_model();
    }
    // Bit 0 is set so that an outside actor mistaken for index 0 would answer 1 below.
    call(game::world_bit_set_indexed, {W, 0, 0, 1});
    model_set(0, 1, 0, true);
    EXPECT_EQ(call(game::world_actor_bit_test, {W, own}).v0, 0u);
    EXPECT_EQ(call(game::world_actor_bit_test, {W, level.actor(0)}).v0, 1u);
}

TEST_F(BitsTest, CountersWrapAndStayInTheirBlock) {
    const uint32_t bytes = level.counter_bytes();
    EXPECT_EQ(call(game::world_counter_at, {W, 0}).v0, bytes);
    EXPECT_EQ(call(game::world_counter_at, {W, k_counters - 1}).v0, bytes + k_counters - 1);
    EXPECT_EQ(call(game::world_counter_is_zero, {W, 3}).v0, 1u);
    // A counter is one byte: 0 less 1 wraps to 255, and the call returns the new value.
    EXPECT_EQ(call(game::world_counter_dec, {W, 3}).v0, 255u);
    EXPECT_EQ(byte(bytes + 3), 255);
    EXPECT_EQ(call(game::world_counter_is_zero, {W, 3}).v0, 0u);
    kalvo::write_u8(rdram, bytes + 7, 1);
    EXPECT_EQ(call(game::world_counter_dec, {W, 7}).v0, 0u);
    EXPECT_EQ(call(game::world_counter_is_zero, {W, 7}).v0, 1u);
    // The model has no function for counters, so image is changed by hand. Counter 7 went from 1
    // to 0, and the comparison expects it to have started at 0.
    image[bytes + 3 - tree] = 255;
    expect_tree_matches_model();

    // Past the counters' bytes: nothing changes, no address, never zero.
    call(game::world_counter_dec, {W, k_counters});
    // As a signed index this is -1, the byte just before the counters, which a signed check of the
    // upper bound alone would let through.
    call(game::world_counter_dec, {W, 0xFFFFFFFF});
    expect_tree_matches_model();
    EXPECT_EQ(byte(bytes + k_counters), 0) << "the byte after the counters";
    EXPECT_EQ(call(game::world_counter_at, {W, k_counters}).v0, 0u);
    // The byte there is 0, as checked above, so an answer of 1 would mean it had been read.
    EXPECT_EQ(call(game::world_counter_is_zero, {W, k_counters}).v0, 0u);
}

}  // namespace
}  // namespace world_test
