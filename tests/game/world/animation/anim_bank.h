// An animation bank for the animation tests: the bank's offset table written
// into console memory (the data of the table resource) and each animation's ROM
// form handed to the fake resource cache under its ROM address.
#pragma once

#include <cstdint>
#include <vector>

#include "fake_res_cache.h"
#include "support/anim_packer.h"

namespace anim_test {

struct AnimBank {
    static constexpr uint32_t rom = 0x00A00000;   // the bank's ROM address
    static constexpr uint32_t first = 0x100;      // offset of animation 0
    uint32_t table = 0;                           // console address of the offset table
    std::vector<uint32_t> offsets;

    // Writes the table at `table_address` and provides every animation.
    void install(uint8_t* rdram, FakeResCache& cache, uint32_t table_address,
                 const std::vector<fh_test::AnimationRom>& animations);
    uint32_t animation_rom(uint32_t n) const { return rom + offsets.at(n); }
};

// A plain animation of F frames in raw floats: translation channel k holds
// (k + 1) x (frame, 2 frame, -frame) and rotation channel k the identity.
fh_test::AnimationRom plain_animation(uint16_t frames, int32_t translations = 1, int32_t rotations = 1);

}  // namespace anim_test
