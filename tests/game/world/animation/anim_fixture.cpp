/*
 * Prepares console memory for the animation tests and runs game functions on it. SetUp writes the
 * maths tables and then the float constants at the addresses the animation code uses, so a test
 * can call in at once. Each call goes through a new GameCaller, so what carries over between calls
 * is console memory.
 */
#include "anim_fixture.h"

#include "support/maths_data.h"
#include "world/animation/animation.h"

namespace anim_test {

namespace {
using C = AnimConstants;
namespace a = game::anim;

}  // namespace

void AnimTest::SetUp() {
    // The base fixture comes first because the two writers below need its console memory.
    fh_test::ConsoleMemoryTest::SetUp();
    fh_test::write_game_maths_data(rdram);
    write_anim_constants(rdram);
}

void write_anim_constants(uint8_t* rdram) {
    struct Constant {
        uint32_t address;
        float value;
    };
    // Pairs each address with its value from AnimConstants, so a new constant needs a row here as
    // well, or its address goes unwritten.
    const Constant constants[] = {
        {a::write_rounding, C::write_rounding},
        {a::poke_rounding, C::poke_rounding},
        {a::precision_limit, C::precision_limit},
        {a::precision_scale, C::precision_scale},
        {a::smoothing_weight, C::smoothing_weight},
        {a::curve_k1, C::curve_k1},
        {a::flat_curve_level, C::flat_curve_level},
        {a::curve_k3, C::curve_k3},
        {a::short_segment_dt, C::short_segment_dt},
        {a::unsigned_bound, C::unsigned_bound},
        {a::parts_translation_low, C::parts_translation_low},
        {a::parts_translation_high, C::parts_translation_high},
        {a::parts_rotation_low, C::parts_rotation_low},
        {a::parts_rotation_high, C::parts_rotation_high},
        {a::loaded_translation_low, C::loaded_translation_low},
        {a::loaded_translation_high, C::loaded_translation_high},
        {a::loaded_rotation_low, C::loaded_rotation_low},
        {a::loaded_rotation_high, C::loaded_rotation_high},
        {a::advance_yaw_scale, C::advance_yaw_scale},
        {a::advance_rate_scale, C::advance_rate_scale},
        {a::loop_yaw_scale, C::loop_yaw_scale},
        {a::final_yaw_scale, C::final_yaw_scale},
        {a::yaw_scale, C::yaw_scale},
        {a::lerp_unit, C::lerp_unit},
        {a::rotation_scale, C::rotation_scale},
        {a::sampler_rotation_scale, C::sampler_rotation_scale},
    };
    for (const Constant& c : constants) kalvo::write_f32(rdram, c.address, c.value);
}

fh_test::CallResult AnimTest::call(kalvo_func f, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(f, args);
}

fh_test::CallResult AnimTest::call_f(kalvo_func f, float f12, float f14, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    // Float arguments travel in f12 and f14, not in the word list, so they must be in the context
    // before the call.
    caller.context().f12.fl = f12;
    caller.context().f14.fl = f14;
    return caller.call(f, args);
}

}  // namespace anim_test
