// Fixture of the animation tests: clean console memory with the game's maths
// data and the animation routines' game-data constants (plain values named
// below), the game's code sections registered so indirect calls find the
// component decoders, and calls with float arguments as bits.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "support/collision_kit.h"
#include "support/console_memory.h"

namespace anim_test {

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

// The constants' plain test values.
struct AnimConstants {
    static constexpr float write_rounding = 0.5f;
    static constexpr float poke_rounding = 0.5f;
    static constexpr float precision_limit = 1.0f;
    static constexpr float precision_scale = 1.0f;
    static constexpr float smoothing_weight = 1.0f;
    static constexpr float curve_k1 = 1.0f / 3.0f;
    static constexpr float flat_curve_level = 0.5f;
    static constexpr float curve_k3 = 1.0f;
    static constexpr float short_segment_dt = 1.0f;
    static constexpr float unsigned_bound = 2147483648.0f;
    // Global ranges of the two decoding passes (anim_decode_parts, then the handler's).
    static constexpr float parts_translation_low = -100.0f, parts_translation_high = 100.0f;
    static constexpr float parts_rotation_low = -1.0f, parts_rotation_high = 1.0f;
    static constexpr float loaded_translation_low = -50.0f, loaded_translation_high = 50.0f;
    static constexpr float loaded_rotation_low = -2.0f, loaded_rotation_high = 2.0f;
    // Playback.
    static constexpr float advance_yaw_scale = 0.001f;
    static constexpr float advance_rate_scale = 1.0f;
    static constexpr float loop_yaw_scale = 0.002f;
    static constexpr float final_yaw_scale = 0.003f;
    static constexpr float yaw_scale = 0.001f;
    static constexpr float lerp_unit = 1.0f;
    static constexpr float rotation_scale = 1.0f / 16384.0f;
    static constexpr float sampler_rotation_scale = 1.0f / 16384.0f;
};

// Writes every constant above at its game-data address.
void write_anim_constants(uint8_t* rdram);

class AnimTest : public fh_test::ConsoleMemoryTest {
protected:
    // Free console memory for the tests' own records and data.
    static constexpr uint32_t scratch = 0x80500000;
    static constexpr uint32_t stream = 0x80600000;
    static constexpr uint32_t out = 0x80680000;

    void SetUp() override;

    fh_test::CallResult call(kalvo_func f, std::initializer_list<uint32_t> args = {});
    // A call with f12 (and f14) set, for the routines that take floats there.
    fh_test::CallResult call_f(kalvo_func f, float f12, float f14, std::initializer_list<uint32_t> args = {});

    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    float f32(uint32_t address) const { return kalvo::read_f32(rdram, address); }

    // The component decoders and handlers are reached by console address.
    fh_test::GameSections code;
};

}  // namespace anim_test
