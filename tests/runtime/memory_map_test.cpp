/*
 * Checks the table of console address ranges set aside for the game and the runtime, the lookup
 * that finds the range holding a block, and the rounding that places the mod heap. The constants
 * used as addresses here must agree with the table, so moving an area means both have to change
 * together.
 */
#include <gtest/gtest.h>

#include "kalvo/memory_map.h"

namespace {

namespace mm = kalvo::memory_map;

TEST(MemoryMapTest, ReservedAreasDoNotOverlap) {
    for (size_t i = 0; i < mm::areas.size(); ++i) {
        const mm::ConsoleArea& a = mm::areas[i];
        SCOPED_TRACE(a.name);
        EXPECT_LT(a.begin, a.end);
        EXPECT_GE(a.begin, 0x80000000u);
        EXPECT_LE(a.end, mm::rdram_view_end);
        // Starting at i + 1 compares each pair once. Ends are exclusive, so two areas may touch:
        // a.end == b.begin passes.
        for (size_t j = i + 1; j < mm::areas.size(); ++j) {
            const mm::ConsoleArea& b = mm::areas[j];
            EXPECT_TRUE(a.end <= b.begin || b.end <= a.begin) << "overlaps " << b.name;
        }
    }
}

TEST(MemoryMapTest, EveryUserFindsItsOwnArea) {
    struct Row {
        const char* user;
        uint32_t address;
        uint32_t size;
        const char* area;
    };
    const Row rows[] = {
        {"game's top word", mm::game_ram_end - 4, 4, "game memory"},
        {"PI handle (OSPiHandle, 0x74 bytes)", mm::pi_handle_address, 0x74, "PI handle"},
        {"base patch data", mm::base_patch_begin, 0x10000, "base patch data"},
        {"largest backdrop group", mm::backdrop_lists_begin, mm::backdrop_lists_end - mm::backdrop_lists_begin,
         "backdrop lists"},
        {"options menu list", mm::menu_display_list_address, 0x1000, "options menu display list"},
        {"first text slot", mm::menu_text_texture_address(0), 3072, "options menu text textures"},
        {"last text slot", mm::menu_text_texture_address(mm::menu_text_slots - 1), 3072, "options menu text textures"},
        {"mod heap without mods", mm::mod_heap_start(0), mm::rdram_view_end - mm::mod_heap_start(0),
         "mod code and mod heap"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.user);
        // The whole block must fit, not just its first byte, so an area that shrinks below its
        // user's size fails here.
        const mm::ConsoleArea* area = mm::area_holding(r.address, r.size);
        ASSERT_NE(area, nullptr);
        EXPECT_STREQ(area->name, r.area);
    }
    // Straddling two areas, or reaching past the RDRAM view, belongs to none.
    EXPECT_EQ(mm::area_holding(mm::pi_handle_end - 4, 8), nullptr);
    EXPECT_EQ(mm::area_holding(mm::rdram_view_end - 4, 8), nullptr);
    // The index one past the last slot gives an address just behind the textures, which must lie
    // in no area.
    EXPECT_EQ(mm::area_holding(mm::menu_text_texture_address(mm::menu_text_slots), 1), nullptr);
}

TEST(MemoryMapTest, ModHeapStartsOnTheNext16ByteBoundaryAfterTheCode) {
    EXPECT_EQ(mm::mod_heap_start(0), 0x81000000u);
    EXPECT_EQ(mm::mod_heap_start(1), 0x81000010u);
    EXPECT_EQ(mm::mod_heap_start(0x10), 0x81000010u);
    // 0x123 rounds up to 0x130, while 0x10 above is already a multiple of 16 and stays.
    EXPECT_EQ(mm::mod_heap_start(0x123), 0x81000130u);
    EXPECT_EQ(mm::rdram_view_end - mm::mod_heap_start(0), 0x1F000000u);
}

}  // namespace
