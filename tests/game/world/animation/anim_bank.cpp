/*
 * Lays packed animations out one after another in a fake ROM with a matching offset table in
 * console memory, and builds simple animations whose values can be worked out by hand.
 */
#include "anim_bank.h"

#include "support/console_memory.h"

namespace anim_test {

void AnimBank::install(uint8_t* rdram, FakeResCache& cache, uint32_t table_address,
                       const std::vector<fh_test::AnimationRom>& animations) {
    table = table_address;
    offsets.assign(1, first);
    for (const fh_test::AnimationRom& a : animations) {
        std::vector<uint8_t> data = a.block().image();
        cache.provide(rom + offsets.back(), data);
        // Rounds each size up to 8 bytes: 20 bytes at 0x100 put the next at 0x118. The last offset
        // marks the end, so n animations give n + 1 offsets after the count.
        offsets.push_back(offsets.back() + static_cast<uint32_t>((data.size() + 7) & ~size_t{7}));
    }
    fh_test::BeWriter w(rdram, table);
    w.u32(static_cast<uint32_t>(animations.size()));
    for (uint32_t o : offsets) w.u32(o);
}

fh_test::AnimationRom plain_animation(uint16_t frames, int32_t translations, int32_t rotations) {
    namespace pack = fh_test::anim_pack;
    fh_test::AnimationRom a;
    a.frames = frames;
    a.mode = 2;
    a.translation_channels = translations;
    a.rotation_channels = rotations;
    a.nodes.resize(2);
    // Only node 0 is given channels, and -1 means it has none.
    a.nodes[0].translation_channel = translations > 0 ? 0 : -1;
    a.nodes[0].rotation_channel = rotations > 0 ? 0 : -1;
    for (int32_t k = 0; k < translations; ++k) {
        std::vector<float> x, y, z;
        for (uint32_t f = 0; f < frames; ++f) {
            // For k = 1, frame 3 holds (6, 12, -6).
            x.push_back(float(k + 1) * f);
            y.push_back(float(k + 1) * 2.0f * f);
            z.push_back(-float(k + 1) * f);
        }
        pack::raw(a.translations, x);
        pack::raw(a.translations, y);
        pack::raw(a.translations, z);
    }
    for (int32_t k = 0; k < rotations; ++k)
        for (uint32_t j = 0; j < 4; ++j) pack::raw(a.rotations, std::vector<float>(frames, j == 3 ? 1.0f : 0.0f));
    return a;
}

}  // namespace anim_test
