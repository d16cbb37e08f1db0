// The game's sort against std::sort, the selection sort's order of swaps, the
// threaded sort trees and the per-frame matrix pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "rendering/rendering.h"
#include "support/game_rendering.h"

namespace sorting_test {

// Runs the game's sorts, sort trees and matrix pool on emulated console memory and checks the
// words they leave there. The sort tests write an array, hand the game addresses that stand for
// host callbacks, then read the array back. The callbacks count compares and log swaps in globals
// that outlive a test, so the fixture clears them first. The tree test feeds each find's result to
// the insert after it. The pool test sets the frame parity before each reset, since the reset
// picks the half.
constexpr uint32_t k_array = 0x80500000;
// Console addresses of the test's own compare and swap functions.
constexpr uint32_t k_section = 0x80700000;
constexpr uint32_t k_compare = k_section;
constexpr uint32_t k_swap = k_section + 0x10;
constexpr uint32_t k_compare_zero = k_section + 0x20;

// What the callbacks saw, for the tests that look at the order of calls.
std::vector<std::pair<uint32_t, uint32_t>> g_swaps;
int g_compares = 0;

// Ascending signed words.
void compare_words(uint8_t* rdram, kalvo_context* ctx) {
    ++g_compares;
    int32_t a = kalvo::read_s32(rdram, static_cast<uint32_t>(ctx->r4));
    int32_t b = kalvo::read_s32(rdram, static_cast<uint32_t>(ctx->r5));
    // Comparing instead of subtracting keeps the sign right for words far apart, where a - b would
    // overflow.
    kalvo::set_result_s32(ctx, a < b ? -1 : a > b ? 1 : 0);
}
// Calls every pair equal, so the swaps that follow come from the sort's own steps and not from the
// data.
void compare_zero(uint8_t*, kalvo_context* ctx) {
    ++g_compares;
    kalvo::set_result_s32(ctx, 0);
}
void swap_words(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = static_cast<uint32_t>(ctx->r4), b = static_cast<uint32_t>(ctx->r5);
    g_swaps.emplace_back(a, b);
    uint32_t t = kalvo::read_u32(rdram, a);
    kalvo::write_u32(rdram, a, kalvo::read_u32(rdram, b));
    kalvo::write_u32(rdram, b, t);
}

class SortTest : public fh_test::RenderingTest {
protected:
    // gtest builds a new fixture for each test, but the globals last as long as the process;
    // without the clearing, swaps and counts of an earlier test would show up here.
    void SetUp() override {
        RenderingTest::SetUp();
        g_swaps.clear();
        g_compares = 0;
    }
    void put(const std::vector<int32_t>& values) {
        for (size_t i = 0; i < values.size(); ++i) at(k_array + 4 * static_cast<uint32_t>(i)).s32(values[i]);
    }
    std::vector<int32_t> get(size_t n) const {
        std::vector<int32_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(kalvo::read_s32(rdram, k_array + 4 * static_cast<uint32_t>(i)));
        return out;
    }
    void qsort(size_t n, uint32_t compare = k_compare) {
        call(game::util_qsort, {k_array, static_cast<uint32_t>(n), 4, compare, k_swap});
    }
    fh_test::TestSection m_section{k_section,
                                   0x100,
                                   {{k_compare, compare_words}, {k_swap, swap_words}, {k_compare_zero, compare_zero}}};
};

TEST_F(SortTest, QsortAgreesWithStdSort) {
    std::mt19937 random(40);
    // The lengths 8 and 9 lie on either side of the change from selection sort to pivoting, and
    // the 40 sevens make every compare a tie.
    std::vector<std::vector<int32_t>> inputs = {{}, {5}, {3, 1, 2, 8, 7, 6, 5, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1},
                                                std::vector<int32_t>(40, 7)};
    std::vector<int32_t> sorted(100), reversed(100);
    for (int i = 0; i < 100; ++i) {
        sorted[i] = i;
        reversed[i] = 100 - i;
    }
    inputs.push_back(sorted);
    inputs.push_back(reversed);
    for (int n : {10, 17, 100, 1000}) {
        std::vector<int32_t> v(n);
        // The remainder is 0 to 49, so keys run from -25 to 24 and 1000 of them must repeat; the
        // fixed seed gives the same inputs on every run.
        for (int32_t& x : v) x = static_cast<int32_t>(random() % 50) - 25;  // many equal keys
        inputs.push_back(v);
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(testing::Message() << "count " << input.size());
        put(input);
        qsort(input.size());
        std::vector<int32_t> want = input;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(get(input.size()), want);
    }
}

TEST_F(SortTest, ShortRangesGoToTheSelectionSortLongerOnesPivotOnTheMiddle) {
    put({3, 1, 2, 8, 7, 6, 5, 4});
    qsort(8);
    ASSERT_FALSE(g_swaps.empty());
    EXPECT_EQ(g_swaps[0], std::make_pair(k_array + 12, k_array + 28)) << "8 elements: the greatest goes last";
    g_swaps.clear();
    put({3, 1, 2, 8, 7, 6, 5, 4, 9});
    qsort(9);
    ASSERT_FALSE(g_swaps.empty());
    // Index 9 / 2 = 4, byte 16, trades places with the front element in the first swap.
    EXPECT_EQ(g_swaps[0], std::make_pair(k_array + 16, k_array)) << "9 elements: the middle one becomes the pivot";
}

TEST_F(SortTest, NothingToSortCallsNothing) {
    put({2, 1});
    // An element size of 0, then counts of 1 and 0; the two words are out of order, so a sort of
    // both would show.
    call(game::util_qsort, {k_array, 2, 0, k_compare, k_swap});
    call(game::util_qsort, {k_array, 1, 4, k_compare, k_swap});
    call(game::util_qsort, {k_array, 0, 4, k_compare, k_swap});
    EXPECT_EQ(g_compares, 0);
    EXPECT_TRUE(g_swaps.empty());
    EXPECT_EQ(get(2), (std::vector<int32_t>{2, 1}));
}

TEST_F(SortTest, SelectionSortWithEqualKeysSwapsTheFirstWithEachLast) {
    put({1, 2, 3, 4});
    call(game::util_select_sort, {k_array, k_array + 12, 4, k_compare_zero, k_swap});
    // With ties a later element never replaces the first as the greatest, so the first goes to the
    // end of a range that shrinks by one each time: 1 2 3 4 becomes 4 2 3 1, then 3 2 4 1, then 2
    // 3 4 1.
    std::vector<std::pair<uint32_t, uint32_t>> want = {
        {k_array, k_array + 12}, {k_array, k_array + 8}, {k_array, k_array + 4}};
    EXPECT_EQ(g_swaps, want);
}

TEST_F(SortTest, CallbacksReachGameFunctionsThroughTheFunctionTable) {
    // Layer pointers sorted by height with the layer code's own compare and swap.
    constexpr uint32_t k_layers = 0x80510000, k_height = 0x210;
    const float heights[] = {5.0f, -1.0f, 3.0f, 9.0f, 0.5f, 2.0f, 7.0f, 4.0f, 6.0f, 8.0f};
    for (uint32_t i = 0; i < 10; ++i) {
        at(k_layers + 0x400 * i + k_height).f32(heights[i]);
        at(k_array + 4 * i).u32(k_layers + 0x400 * i);
    }
    call_at(0x00259230, {k_array, 10, 4, 0x00283078, 0x00283038});  // util_qsort, layer_compare_up, layer_swap
    std::vector<float> got;
    for (uint32_t i = 0; i < 10; ++i) got.push_back(kalvo::read_f32(rdram, kalvo::read_u32(rdram, k_array + 4 * i) + k_height));
    std::vector<float> want(std::begin(heights), std::end(heights));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// ---- sort trees ---------------------------------------------------------------------------------

constexpr uint32_t k_root = 0x800CD9AC, k_head = 0x800CD9B0;
constexpr uint32_t k_nodes = 0x80520000;

using TreeTest = fh_test::RenderingTest;

TEST_F(TreeTest, InsertsAfterFindsKeepTheKeysInOrder) {
    const uint32_t keys[] = {5, 3, 8, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t node = k_nodes + 32 * i;
        at(node).u32(keys[i]);
        // The find gives the node under which the new key hangs, 0 while the tree is empty. Key 4
        // goes left from 5 to 3 and ends there, so its node becomes a child of the node with key
        // 3.
        uint32_t parent = call(game::sorted_tree_find, {k_root, keys[i]}).v0;
        call(game::sorted_tree_insert, {k_head, k_root, node, parent});
    }
    std::vector<uint32_t> chain;
    // The limit of 8 ends the walk if broken links form a ring; four nodes are expected.
    for (uint32_t n = kalvo::read_u32(rdram, k_head); n != 0 && chain.size() < 8; n = kalvo::read_u32(rdram, n + 0x14))
        chain.push_back(kalvo::read_u32(rdram, n));
    EXPECT_EQ(chain, (std::vector<uint32_t>{3, 4, 5, 8}));
    EXPECT_EQ(kalvo::read_u32(rdram, k_root), k_nodes) << "the first node stays the root";
    EXPECT_EQ(call(game::sorted_tree_find, {k_root, 4}).v0, k_nodes + 96);
    EXPECT_EQ(call(game::sorted_tree_find, {k_root, 1}).v0, k_nodes + 32) << "where the left chain ends";
    // Read as signed this key would be -1 and end at 3, the smallest; unsigned it passes 5 and
    // ends at 8.
    EXPECT_EQ(call(game::sorted_tree_find, {k_root, 0xFFFFFFFF}).v0, k_nodes + 64) << "keys compare unsigned";

    call(game::gfx_reset_sort_trees);
    EXPECT_EQ(kalvo::read_u32(rdram, k_root), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, k_head), 0u);
    EXPECT_EQ(call(game::sorted_tree_find, {k_root, 4}).v0, 0u) << "an empty tree";
}

// ---- matrix pool ----------------------------------------------------------------------------------

constexpr uint32_t k_pool = 0x80530000;
constexpr uint32_t k_buffer = 0x80540000;

using MatrixPoolTest = fh_test::RenderingTest;

TEST_F(MatrixPoolTest, HalfThePoolPerFrameByParity) {
    at(0x800AACB0).f32(1.0f).f32(65536.0f);  // the identity's game data: one, and the fixed-point scale
    call(game::gfx_mtx_pool_init, {k_pool, k_buffer, 5});
    EXPECT_EQ(kalvo::read_u32(rdram, k_pool), k_buffer);
    // 5 / 2 = 2 matrices to each half; the fifth gets its identity but belongs to neither.
    EXPECT_EQ(kalvo::read_u32(rdram, k_pool + 4), 2u);
    for (uint32_t m = 0; m < 5; ++m) {
        // An N64 matrix keeps the integer halves of its elements first, two to a word: 1 and 0
        // give 0x00010000.
        EXPECT_EQ(kalvo::read_u32(rdram, k_buffer + 64 * m), 0x00010000u) << "identity, matrix " << m;
        EXPECT_EQ(kalvo::read_u32(rdram, k_buffer + 64 * m + 4), 0u);
    }
    set_dl_parity(1);
    call(game::gfx_mtx_pool_reset, {k_pool});
    EXPECT_EQ(kalvo::read_u32(rdram, k_pool + 12), k_buffer + 128);
    // A refused request takes nothing: the next one, for 2, still gets the start of the half.
    EXPECT_EQ(call(game::gfx_mtx_alloc, {k_pool, 3}).v0, 0u) << "more than the half holds";
    EXPECT_EQ(call(game::gfx_mtx_alloc, {k_pool, 2}).v0, k_buffer + 128);
    EXPECT_EQ(kalvo::read_u32(rdram, k_pool + 8), 0u);
    EXPECT_EQ(call(game::gfx_mtx_alloc, {k_pool, 1}).v0, 0u);
    set_dl_parity(0);
    call(game::gfx_mtx_pool_reset, {k_pool});
    EXPECT_EQ(call(game::gfx_mtx_alloc, {k_pool, 1}).v0, k_buffer);
    EXPECT_EQ(call(game::gfx_mtx_alloc, {k_pool, 1}).v0, k_buffer + 64);
}

}  // namespace
