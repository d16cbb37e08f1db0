// Shared pieces of the fuzz targets that drive translated game code: a call of a
// game function on a console stack of its own, and the game's code loaded for
// lookups (the input read in order is kit.h's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "kit.h"
#include "sections.h"

namespace fuzz {

// Calls a game function with these word arguments (the fifth and later on the
// stack) and the stack pointer at `stack_top`; returns v0.
inline uint32_t call_game(uint8_t* rdram, kalvo_func f, uint32_t stack_top, std::initializer_list<uint32_t> args) {
    kalvo_context ctx{};
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, &ctx, n++, a);
    f(rdram, &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

// Registers and loads the game's code sections, for the routines the game finds
// by address.
inline void load_game_code() {
    static const kalvo::SectionTable sections = game::code_sections();
    kalvo::register_code_sections(sections, {nullptr, 0});
    kalvo::reset_code_sections();
    for (uint64_t i = 0; i < sections.count; ++i) {
        const kalvo::CodeSection& s = sections.sections[i];
        kalvo::load_code_sections(s.rom_offset, s.vram, static_cast<uint32_t>(s.size));
    }
}

}  // namespace fuzz
