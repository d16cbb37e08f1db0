// Shared pieces of the fuzz targets that drive translated game code: the input
// read in order, a call of a game function on a console stack of its own, and
// the game's code loaded for lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "sections.h"

namespace fuzz {

// Reads the input in order; past its end it gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    // What is left of the input, unread.
    const uint8_t* rest() const { return m_data + m_at; }
    size_t left() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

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
