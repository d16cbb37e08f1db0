// Test kit: the world objects. A builder of the level's object-definition block
// (sorted ids, 56-byte definitions, each with range and parameter records of
// its own), the game's random generator computed apart from the game's code, so
// a test can predict every draw, and the object code's neighbours answered from
// the test: packed ranges drawn from the generator, moves with the real
// collision move on a copy, aim, heights, class answers, colours, the texture
// bank, the clock, and recordings of sounds, events, knock-downs, effects and
// repellers.
//
//     fh_test::ObjectDefinition d;
//     d.behaviour.count = 2;
//     fh_test::DefinitionBlock defs(level, {{7, d}});
//     fh_test::ObjectServices services(rdram, fakes);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kalvo/runtime.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"

namespace fh_test {

// The upper half of a float's bit pattern as a float (what a packed range holds).
float upper_half(float v);
// A packed range word: the upper halves of base and spread.
uint32_t packed_range(float base, float spread = 0.0f);

// The game's generator (state word 0x800D33BC), stepped by the test itself.
class GameRandom {
public:
    static constexpr uint32_t state_word = 0x800D33BC;
    // The float the kit writes at 0x800A7E70: the packed draws' fraction scale.
    static constexpr uint32_t fraction_word = 0x800A7E70;
    static constexpr float fraction = 1.0f / 32768.0f;

    explicit GameRandom(uint32_t state) : m_state(state) {}
    // rand_next: the stepped state with its halves swapped, 31 bits.
    uint32_t next();
    // rand_packed_float_range: base + (15 random bits x spread) x fraction; a
    // spread of 0 gives the base and draws nothing.
    float packed(uint32_t range);
    uint32_t state() const { return m_state; }

private:
    uint32_t m_state;
};

// One object definition with its own records.
struct ObjectDefinition {
    uint32_t flags = 0;
    int16_t texture = 0;
    int8_t effect = -1, repeller = -1;
    uint8_t actor_response = 0, wall_response = 0, floor_response = 0;
    int16_t sound = 0;
    uint32_t model = 0;
    uint32_t outcomes = 0;  // address of an outcome table, 0 none
    std::array<uint32_t, 3> offsets{};
    std::array<uint32_t, 6> angles{};  // angle x, spin x, angle y, spin y, angle z, spin z
    std::array<uint32_t, 6> sizes{};   // width, rate, height, rate, scale, rate
    float near_size = 0.0f, far_size = 0.0f;
    std::array<uint32_t, 3> headings{};
    std::array<uint32_t, 6> sway{};  // amplitude 1, rate 1, phase 1, amplitude 2, rate 2, phase 2
    int8_t sway_ramp = 0;
    struct Motion {
        uint32_t gravity = 0, speed = 0;  // packed ranges
        std::array<float, 4> coll{};      // restitution, friction, drag, drag below (16-bit)
        float thrust = 0.0f, speed_limit = 0.0f;
    } motion;
    struct Colours {
        std::array<uint8_t, 3> first{}, second{};
        int8_t hue = 0, white = 0, dark = 0;
        std::array<uint8_t, 3> first_end{}, second_end{};  // reached at the end of the lifetime
    } colours;
    struct Behaviour {
        int16_t lifetime = 10, lifetime_extra = 0;
        int8_t chance = 100, draw_mode = 0, count = 1, count_extra = 0;
        uint8_t category = 0;
        int8_t anim_rate = 0, start_delay = 0, selector = 4;
        int8_t fade_in = 0, fade_out = 0;  // frames
    } behaviour;
    int8_t texture_animation = 0;  // how the texture's frames follow the clock, 0 to 5
    float shadow_size = 0.0f;      // of the size record
};

// The level's object-definition block: entry 1 the ids (sorted as given), entry
// 2 the definitions after an 8-byte header.
class DefinitionBlock {
public:
    DefinitionBlock(LevelBuilder& level, const std::vector<std::pair<uint32_t, ObjectDefinition>>& definitions);
    uint32_t block() const { return m_block; }
    uint32_t definition(uint32_t i) const { return m_records + 56 * i; }
    uint32_t behaviour(uint32_t i) const;
    uint32_t colours(uint32_t i) const;

private:
    uint8_t* m_rdram;
    uint32_t m_block = 0, m_records = 0;
};

// The object code's neighbours, for as long as the object lives. Settings may
// change between calls.
class ObjectServices {
public:
    // The copy a move works on and its query record (kit memory).
    static constexpr uint32_t move_copy = 0x807C0000;
    static constexpr uint32_t move_query = 0x807C0400;
    static constexpr uint32_t texture_bank = 0x80480000;

    ObjectServices(uint8_t* rdram, Fakes& fakes);
    ~ObjectServices();

    // The console clock in ticks, and how far it moves on after each reading.
    uint64_t now = 0;
    uint64_t step = 0;
    // What proj_aim_at_nearest_char answers.
    std::array<float, 4> aim{0, 0, 0, 1};
    // actor_height of every actor.
    float height = 0.0f;
    // Actors whose class answers class_flags_0080 and class_flags_0200.
    std::vector<uint32_t> flags_0080, flags_0200;
    // What repel_take_for_entry hands out.
    uint32_t repeller = 0;

private:
    std::unique_ptr<ScopedSeam> m_clock;
};

// The kit's stand-ins of the colour helpers, for predictions: the hue shift is
// added to each component (mod 256), whitening moves toward the largest
// component, darkening scales toward 0, by the percentage.
std::array<uint8_t, 3> colour_hue(int32_t shift, std::array<uint8_t, 3> c);
std::array<uint8_t, 3> colour_white(int32_t percent, std::array<uint8_t, 3> c);
std::array<uint8_t, 3> colour_dark(int32_t percent, std::array<uint8_t, 3> c);

}  // namespace fh_test
