// Fixture of the world tests: clean console memory, a level builder over it, the
// neighbour fakes, and calls of game functions with float arguments as bits.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "kernel/world.h"
#include "support/console_memory.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"

namespace world_test {

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

class WorldTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t W = fh_test::LevelBuilder::world;
    // Free console memory outside the builder's arena for the tests' own words.
    static constexpr uint32_t scratch = 0x80500000;

    fh_test::CallResult call(kalvo_func f, std::initializer_list<uint32_t> args = {}) {
        fh_test::GameCaller caller(rdram);
        return caller.call(f, args);
    }
    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    uint8_t byte(uint32_t address) const { return kalvo::read_u8(rdram, address); }

    fh_test::LevelBuilder level{fh_test::console_memory()};
    fh_test::Fakes fakes;
};

}  // namespace world_test
