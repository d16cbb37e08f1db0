// Fixture of the animation tests that load animations: the fake resource cache
// on a fresh set of neighbour fakes, an animation bank, and one anim_state with
// the words anim_set writes to. Every test ends with the references it took
// released.
#pragma once

#include <memory>
#include <vector>

#include "anim_bank.h"
#include "anim_fixture.h"
#include "fake_res_cache.h"
#include "support/neighbour_fakes.h"
#include "world/animation/animation.h"

namespace anim_test {

class AnimCacheTest : public AnimTest {
protected:
    static constexpr uint32_t state = scratch + 0x100;
    static constexpr uint32_t left = scratch + 0x180;  // the state left behind on a switch
    static constexpr uint32_t result = scratch + 0x200;
    static constexpr uint32_t table = scratch + 0x300;

    void TearDown() override { EXPECT_EQ(cache->outstanding(), 0) << "references left held"; }
    // Forgets every load and fake call, as a new cache.
    void fresh_cache() {
        cache.reset();
        fakes = std::make_unique<fh_test::Fakes>();
        cache = std::make_unique<FakeResCache>(*fakes);
    }

    void install(const std::vector<fh_test::AnimationRom>& animations) { bank.install(rdram, *cache, table, animations); }
    // anim_set with switching allowed; the result word.
    uint32_t set(uint32_t allowed = 1, uint32_t second = left) {
        at(result).u32(0xBAD);
        call(game::anim_set, {state, table, AnimBank::rom, allowed, result, second});
        return word(result);
    }
    bool ready() { return call(game::anim_is_ready, {state}).v0 == 1; }
    void release() { call(game::anim_release, {state}); }
    int16_t s16(uint32_t a) const { return kalvo::read_s16(rdram, a); }
    void request(int16_t n) {
        kalvo::write_u16(rdram, state + game::anim::state::requested, static_cast<uint16_t>(n));
    }
    // Plays animation n: requests it, delivers it and switches.
    void start(int16_t n) {
        request(n);
        set();
        release();
        cache->deliver(bank.animation_rom(static_cast<uint32_t>(n)));
        ASSERT_EQ(set(), 1u);
        release();
    }

    std::unique_ptr<fh_test::Fakes> fakes = std::make_unique<fh_test::Fakes>();
    std::unique_ptr<FakeResCache> cache = std::make_unique<FakeResCache>(*fakes);
    AnimBank bank;
};

}  // namespace anim_test
