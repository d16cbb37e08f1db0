// The game's two translated code sections and the function tables of its areas.
// Each game area keeps one table of rows, sorted by console address, apart from
// the function bodies; the sections are assembled from all area tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kalvo/sections.h"

namespace game {

struct FunctionRow {
    uint32_t vram;
    const char* name;
    kalvo_func function;
    uint32_t mips_size;  // 0 for an entry point the runtime provides
};

// A row's function is patchable by its console address, so it must be declared
// KALVO_FUNC; a row of any other function does not compile.
// (One instantiation per function, so the compiler names every such row.)
template <bool Opaque, kalvo_func Function>
constexpr kalvo_func patchable_function() {
    static_assert(Opaque, "a function in a function table must be declared KALVO_FUNC");
    return Function;
}

#define GAME_ROW(vram, fn, mips_size) {vram, #fn, ::game::patchable_function<KALVO_FUNC_IS_OPAQUE(fn), fn>(), mips_size}

struct AreaTable {
    const char* area;
    std::span<const FunctionRow> rows;
};

struct SectionLayout {
    uint32_t rom_offset;
    uint32_t vram;
    uint32_t size;
};

// Section 0 holds the kernel and most of the game; section 1 the front end. The
// third is the port's own block right after section 0: routines that game data
// calls through get_function but that have no console address of their own (the
// audio library's filter pulls). No cartridge bytes back it, so its ROM offset is
// only a key past every cartridge, which the game's entry loads like the others.
inline constexpr SectionLayout section_layouts[] = {
    {0x1000, 0x00200400, 0xC1C00},
    {0xC4000, 0x00400000, 0x16F10},
    {0xFFFF0000, 0x002C2000, 0x1000},
};

// Every area's table, in no particular order.
std::span<const AreaTable> area_tables();

// The sections as the runtime core takes them, built on first use from the area
// tables. The arrays live for the process.
kalvo::SectionTable code_sections();

}  // namespace game
