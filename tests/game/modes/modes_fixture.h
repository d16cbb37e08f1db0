// Fixture of the mode handler tests: a frame being built (the rendering kit) with
// the game's code registered, so handlers are reached by their addresses as the
// mode table reaches them, and the neighbours faked with the values they show.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/game_rendering.h"
#include "support/neighbour_fakes.h"

namespace modes_test {

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

class ModesTest : public fh_test::RenderingTest {
protected:
    static constexpr uint32_t state = game_state;
    static constexpr uint32_t buttons = 0x800E3D24;
    static constexpr uint32_t front_end_flag = 0x800AB6C8;
    static constexpr uint32_t pending = 0x800C42FC;
    static constexpr uint32_t exit_reason = 0x800AB6C0;

    void SetUp() override {
        RenderingTest::SetUp();
        register_game_code();
    }

    // Calls the handler the mode table would name by this address.
    void run(uint32_t address, std::initializer_list<uint32_t> args = {state}) {
        fh_test::GameCaller caller(rdram);
        caller.call(address, args);
    }

    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    float f32(uint32_t address) const { return kalvo::read_f32(rdram, address); }
    void set_word(uint32_t address, uint32_t v) { kalvo::write_u32(rdram, address, v); }
    void set_f32(uint32_t address, float v) { kalvo::write_f32(rdram, address, v); }
    int16_t fade_state() const { return kalvo::read_s16(rdram, state + 0xABE8); }
    uint32_t requested() const { return word(state + 0xABE4); }
    uint32_t current() const { return word(state + 0xABE0); }

    // Fakes these neighbours, each showing a0-a3 under the names given ("" to
    // leave one out).
    void fake_all(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> names) {
        for (const auto& [name, args] : names) fakes.fake(name).args(args);
    }
    // The calls made, each as its name and the values it showed.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const fh_test::FakeCall& c : fakes.calls()) {
            std::string line = c.name;
            for (const auto& [name, value] : c.shown) line += " " + name + "=" + value;
            out.push_back(line);
        }
        return out;
    }

    fh_test::Fakes fakes;
};

}  // namespace modes_test
