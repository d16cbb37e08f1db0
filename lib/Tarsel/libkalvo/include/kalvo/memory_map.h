// Console memory beyond the game's own 8 MiB: the one table of the areas that
// the runtime core and the host place there. Every user takes its addresses from
// here, so no two areas can be moved onto each other unnoticed; the table is
// checked for overlaps when it compiles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalvo::memory_map {

// The game is told it has 8 MiB; it owns [0x80000000, 0x80800000).
constexpr uint32_t game_ram_begin = 0x80000000;
constexpr uint32_t game_ram_end = 0x80800000;

// The cartridge's PI handle (the console SDK's OSPiHandle, 0x74 bytes); the game
// keeps its address and reads it for as long as it runs. One 4 KiB page.
constexpr uint32_t pi_handle_address = 0x80800000;
constexpr uint32_t pi_handle_end = 0x80801000;

// The base patch data, copied at every game start; a patch must fit up to the end.
constexpr uint32_t base_patch_begin = 0x80801000;
constexpr uint32_t base_patch_end = 0x80900000;

// The host's backdrop-widening lists and matrices, written on the graphics
// thread; generation wraps to the start when it would pass the end. It starts
// above the PI handle and the base patch, which stay in use while the game runs.
constexpr uint32_t backdrop_lists_begin = 0x80900000;
constexpr uint32_t backdrop_lists_end = 0x80C00000;

// The options menu: its display list, then one 4-bit 256x24 texture per text slot.
constexpr uint32_t menu_display_list_address = 0x80C00000;
constexpr uint32_t menu_display_list_end = 0x80C10000;
constexpr uint32_t menu_text_slots = 32;
constexpr uint32_t menu_text_slot_bytes = 4096;
constexpr uint32_t menu_text_textures_begin = 0x80C10000;
constexpr uint32_t menu_text_textures_end = menu_text_textures_begin + menu_text_slots * menu_text_slot_bytes;
constexpr uint32_t menu_text_texture_address(uint32_t slot) {
    return menu_text_textures_begin + menu_text_slot_bytes * slot;
}

// Mod code is placed from the base upward; the mod heap takes the rest of the
// RDRAM view after it, starting on the next 16-byte boundary.
constexpr uint32_t mod_code_base = 0x81000000;
constexpr uint32_t rdram_view_end = 0xA0000000;
constexpr uint32_t mod_heap_start(uint32_t mod_code_bytes) { return (mod_code_base + mod_code_bytes + 15) & ~15u; }

struct ConsoleArea {
    const char* name;
    uint32_t begin;
    uint32_t end;  // exclusive
};

constexpr std::array<ConsoleArea, 7> areas = {{
    {"game memory", game_ram_begin, game_ram_end},
    {"PI handle", pi_handle_address, pi_handle_end},
    {"base patch data", base_patch_begin, base_patch_end},
    {"backdrop lists", backdrop_lists_begin, backdrop_lists_end},
    {"options menu display list", menu_display_list_address, menu_display_list_end},
    {"options menu text textures", menu_text_textures_begin, menu_text_textures_end},
    {"mod code and mod heap", mod_code_base, rdram_view_end},
}};

constexpr bool areas_are_disjoint() {
    for (size_t i = 0; i < areas.size(); ++i) {
        if (areas[i].begin >= areas[i].end) return false;
        for (size_t j = i + 1; j < areas.size(); ++j)
            if (areas[i].begin < areas[j].end && areas[j].begin < areas[i].end) return false;
    }
    return true;
}
static_assert(areas_are_disjoint(), "two reserved console-memory areas overlap");

// The area holding [address, address + size), or null when none holds all of it.
constexpr const ConsoleArea* area_holding(uint32_t address, uint32_t size) {
    for (const ConsoleArea& a : areas)
        if (address >= a.begin && uint64_t{address} + size <= a.end) return &a;
    return nullptr;
}

}  // namespace kalvo::memory_map
