// A character's HUD panel (canvas, palette, quad, image-501 vertex sets) and the
// pool's record array routines.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

using fh_test::FakeCall;
namespace ov = game::overlay;
namespace cp = game::char_pool;

// Builds and frees a character's panel, allocates and frees the pool's record array, then reads
// the memory and the recorded heap, sprite and rumble calls. A panel sits inside each record and
// can own two vertex-set blocks, whose addresses it keeps at +0x830 and +0x844. Freeing the array
// therefore has to go through the records and free those blocks before the memory that holds their
// addresses goes.
class OverlayPanelTest : public CharacterTest {};

TEST_F(OverlayPanelTest, BuildFillsQuadPaletteAndPositionAndClearsTheCanvas) {
    const uint32_t p = records + ch::overlay;
    at(0x800A99B8).f32(0.25f);
    // A nonzero fill shows what the build writes: the canvas must turn to 0, while the word at
    // +0xC and palette entry 15 must keep the fill.
    for (uint32_t i = 0; i < ov::size; i += 4) kalvo::write_u32(rdram, p + i, 0x5A5A5A5A);
    call(game::char_build_overlay_vertices, {p, 0, 0});

    EXPECT_EQ(f32(p + 0), 0.0f);
    EXPECT_EQ(f32(p + 4), 0.0f);
    EXPECT_EQ(f32(p + 8), 0.25f);
    EXPECT_EQ(word(p + 0xC), 0x5A5A5A5Au) << "not touched";
    // The canvas ends at 0x10 + 2048 = 0x810, where the palette begins.
    for (uint32_t i = 0; i < 2048; ++i)
        if (byte(p + 0x10 + i) != 0) FAIL() << "canvas byte " << i;
    struct Entry {
        uint32_t index;
        uint16_t value;
    };
    for (Entry e : {Entry{0, 0x0000}, Entry{1, 0xF801}, Entry{2, 0x7801}, Entry{7, 0xFFFF}, Entry{11, 0x423F},
                    Entry{14, 0xFA11}, Entry{15, 0x5A5A}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(u16(p + 0x810 + 2 * e.index), e.value);
    }
    struct Vertex {
        int16_t x, y, s, t;
    };
    // Texture coordinates grow by 128 for each unit of x or y: 64 x 128 = 8192.
    const Vertex want[4] = {{0, 0, 0, 0}, {64, 0, 8192, 0}, {64, 64, 8192, 8192}, {0, 64, 0, 8192}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t v = p + 0x858 + 16 * i;
        EXPECT_EQ(s16(v + 0), want[i].x);
        EXPECT_EQ(s16(v + 2), want[i].y);
        EXPECT_EQ(s16(v + 4), 0);
        EXPECT_EQ(u16(v + 6), 0);
        EXPECT_EQ(s16(v + 8), want[i].s);
        EXPECT_EQ(s16(v + 10), want[i].t);
        for (uint32_t b = 12; b < 16; ++b) EXPECT_EQ(byte(v + b), 255);
    }
    std::vector<FakeCall> built = fakes.calls_of("sprite_build_quads");
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].a[0], 501u);
    EXPECT_EQ(built[0].a[1], 1u);
    EXPECT_EQ(built[0].a[2], p + 0x830);
    EXPECT_EQ(built[1].a[1], 2u);
    EXPECT_EQ(built[1].a[2], p + 0x844);

    // Passed as a 32-bit word, -12 has to be converted as signed; read as unsigned it would become
    // about 4294967284.
    call(game::char_build_overlay_vertices, {p, static_cast<uint32_t>(-12), 300});
    EXPECT_EQ(f32(p + 0), -12.0f) << "a signed integer";
    EXPECT_EQ(f32(p + 4), 300.0f);
}

TEST_F(OverlayPanelTest, FreePairFreesTheBlocksOfFilledSetsAndLeavesTheirWords) {
    const uint32_t p = records + ch::overlay;
    call(game::util_free_pair, {p});
    EXPECT_TRUE(fakes.calls_of("heap_free").empty()) << "empty sets free nothing";

    at(p + 0x830).u32(0x80612340);
    at(p + 0x844).u32(0x80612380);
    call(game::util_free_pair, {p});
    std::vector<FakeCall> frees = fakes.calls_of("heap_free");
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].a[1], 0x80612340u);
    EXPECT_EQ(frees[1].a[1], 0x80612380u);
    // Since the words stay, a second call on this panel would hand the same two blocks to
    // heap_free again.
    EXPECT_EQ(word(p + 0x830), 0x80612340u) << "the set words are not cleared";
}

TEST_F(OverlayPanelTest, AllocArrayZeroesItsRecordsAndFreeArrayWithoutOneOnlyStopsRumbleAndPurges) {
    call(game::char_pool_alloc_array, {H, 2});
    EXPECT_EQ(word(H + cp::count), 2u);
    const uint32_t entry = word(H + cp::entry);
    ASSERT_NE(entry, 0u);
    // The heap hands back an entry whose first word is the block's address. The pool keeps both:
    // the address to reach the records, the entry to free the block.
    EXPECT_EQ(word(H + cp::first), word(entry));
    // Two records of 5568 bytes make 11136.
    for (uint32_t i = 0; i < 11136; i += 4)
        if (word(first() + i) != 0) FAIL() << "byte " << i;
    EXPECT_EQ(word(first() + 11136), 0xA5A5A5A5u) << "nothing past the two records";
    EXPECT_TRUE(free_records().empty()) << "the records go on no list";

    fakes.clear_calls();
    header_init();
    call(game::char_pool_free_array, {H, 1});
    ASSERT_EQ(fakes.calls().size(), 2u);
    EXPECT_EQ(fakes.calls()[0].name, "cont_set_rumble_all");
    EXPECT_EQ(fakes.calls()[0].a[0], 0u);
    EXPECT_EQ(fakes.calls()[0].a[1], 1u) << "the caller's a1 handed on";
    EXPECT_EQ(fakes.calls()[1].name, "res_purge");
}

TEST_F(OverlayPanelTest, FreeArrayReleasesEveryPanelThenTheBlock) {
    call(game::char_pool_alloc_array, {H, 3});
    const uint32_t entry = word(H + cp::entry), base = first();
    // Records 0 and 2 hold panels (record 2 free, bound to a port nobody used).
    at(base + 0xC60 + 0x830).u32(0x80612000).u32(0);
    at(base + 0xC60 + 0x844).u32(0x80612100);
    at(base + 2 * 5568 + 0xC60 + 0x844).u32(0x80612200);
    fakes.clear_calls();
    call(game::char_pool_free_array, {H, 0});
    std::vector<std::string> order;
    for (const FakeCall& c : fakes.calls()) order.push_back(c.name);
    EXPECT_EQ(order, (std::vector<std::string>{"cont_set_rumble_all", "res_purge", "heap_free", "heap_free", "heap_free",
                                               "heap_free"}));
    std::vector<uint32_t> freed;
    for (const FakeCall& c : fakes.calls_of("heap_free")) freed.push_back(c.a[1]);
    // Blocks go in record order, the set at +0x830 before the one at +0x844, and empty sets are
    // skipped, which passes over record 1. The array goes last, by its entry and not its address,
    // because the panels' block addresses are read from it.
    EXPECT_EQ(freed, (std::vector<uint32_t>{0x80612000, 0x80612100, 0x80612200, entry}));
    EXPECT_EQ(word(H + cp::entry), 0u);
    EXPECT_EQ(word(H + cp::first), 0u);
    EXPECT_EQ(word(H + cp::count), 0u);
}

TEST_F(OverlayPanelTest, AFailedOrOversizedArrayLeavesThePoolWithoutRecords) {
    // Stale values in the header show that the failure path writes zeros itself.
    at(H + cp::entry).u32(1).u32(2).u32(3);
    heap_fails = true;
    call(game::char_pool_alloc_array, {H, 2});
    heap_fails = false;
    EXPECT_EQ(word(H + cp::entry), 0u);
    EXPECT_EQ(word(H + cp::first), 0u);
    EXPECT_EQ(word(H + cp::count), 0u);

    fakes.clear_calls();
    // 5568 x 0x100000 is 0x15C000000. Cut to 32 bits it would be 0x5C000000, too small for the
    // records, so the count has to be refused before the heap is asked.
    call(game::char_pool_alloc_array, {H, 0x00100000});  // 5568 x n past 32 bits
    EXPECT_TRUE(fakes.calls_of("heap_alloc_tagged").empty());
    EXPECT_EQ(word(H + cp::count), 0u);
}

}  // namespace
}  // namespace character_test
