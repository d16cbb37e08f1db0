// The offset-table block builder and the 16-bit float form.
#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "world/world.h"
#include "world_objects/animation/animation.h"

namespace anim_test {
namespace {

class BlockBuilderTest : public AnimTest {};

TEST_F(BlockBuilderTest, AppendsFillTheUnsetOffsetsInOrder) {
    const uint32_t block = scratch, source = scratch + 0x400;
    for (uint32_t i = 0; i < 8; ++i) at(source + 4 * i).u32(0x11111111 * (i + 1));
    call(game::blk_build_init, {block, 6});
    EXPECT_EQ(word(block), 6u);
    // Six entries need seven offsets after the count word, so the data starts at 4 + 4 * 7 = 0x20.
    EXPECT_EQ(word(block + 4), 0x20u);
    for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(word(block + 4 + 4 * i), 0xDEADBEEFu) << i;

    EXPECT_EQ(call(game::blk_build_append, {block, source, 8}).v0, block + 0x20);
    // An append writes the end of its data into the next offset: 0x20 + 8 = 0x28. That end is also
    // where the following append starts.
    EXPECT_EQ(word(block + 8), 0x28u);
    EXPECT_EQ(word(block + 0x20), 0x11111111u);
    EXPECT_EQ(word(block + 0x24), 0x22222222u);
    // Without a source the space is only reserved.
    at(block + 0x28).u32(0xCAFEF00D);
    EXPECT_EQ(call(game::blk_build_append, {block, 0, 12}).v0, block + 0x28);
    EXPECT_EQ(word(block + 12), 0x34u);
    EXPECT_EQ(word(block + 0x28), 0xCAFEF00Du);
    // These four appends use up the remaining offsets: 0x34 + 4 * 4 = 0x44, stored in the last one
    // at block + 28.
    for (uint32_t i = 0; i < 4; ++i) call(game::blk_build_append, {block, source, 4});
    EXPECT_EQ(word(block + 28), 0x44u);

    // A full block takes nothing more and writes nothing.
    at(block + 0x44).u32(0x5A5A5A5A);
    EXPECT_EQ(call(game::blk_build_append, {block, source, 4}).v0, 0u);
    EXPECT_EQ(word(block + 0x44), 0x5A5A5A5Au);
    EXPECT_EQ(word(block + 28), 0x44u);

    // No entries: only the count and offset 0.
    at(block + 8).u32(0x77777777);
    // With a count of 0 the header is 4 + 4 = 8 bytes. The marker at block + 8 lies just past it
    // and must survive.
    call(game::blk_build_init, {block, 0});
    EXPECT_EQ(word(block), 0u);
    EXPECT_EQ(word(block + 4), 8u);
    EXPECT_EQ(word(block + 8), 0x77777777u);
    EXPECT_EQ(call(game::blk_build_append, {block, source, 4}).v0, 0u);
}

TEST_F(BlockBuilderTest, SixteenBitFloatsDropTheLowHalf) {
    struct Row {
        float value;
        uint32_t half;
    };
    // The upper 16 bits are kept without rounding. 1.00390625f is 0x3F808000 and gives 0x3F80;
    // 1.9999999f is 0x3FFFFFFF and gives 0x3FFF, where rounding up would give 0x4000.
    for (Row r : {Row{1.0f, 0x3F80}, {1.00390625f, 0x3F80}, {-2.0f, 0xC000}, {1.9999999f, 0x3FFF}}) {
        EXPECT_EQ(call_f(game::float_to_f16, r.value, 0).v0, r.half) << r.value;
    }
    EXPECT_EQ(call(game::f16_to_float, {0x3F80}).f0, 1.0f);
}

}  // namespace
}  // namespace anim_test
