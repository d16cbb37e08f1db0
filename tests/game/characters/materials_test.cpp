// Level material entries and packed random floats.
#include <gtest/gtest.h>

#include <bit>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"
#include "math/math.h"

namespace services_test {
namespace {

// Converts level material entries and draws packed random floats in simulated console memory, then
// checks the words left there. The entry tests lay out a 24-byte source and read the converted
// record back, with the texture lookup faked so that its arguments, its timing and its absence can
// be seen. The random tests set the shared state word first, because the result and the next draw
// both follow from it.
constexpr uint32_t random_state = 0x800D33BC;

class MaterialsTest : public ServicesTest {};

TEST_F(MaterialsTest, EntryFieldsAreCopiedAndTheTextureComesFromTheBank) {
    uint32_t entry = take(24), m = take(32);
    at(entry).s32(7).u32(0x11111111).u32(0x22222222).bytes({1, 2, 3, 4}).bytes({5, 6, 7, 8}).u16(0x3333).u16(0x4444);
    set_word(m + 0x0C, 0xDEADBEEF);
    uint32_t seen_first = 0, seen_fourth = 0;
    fakes.fake("tex_level_entry").args({"out", "index"}).then([&](uint8_t* rd, kalvo_context* ctx) {
        // The lookup is handed m + 8, so out - 8 and out - 4 are the record's first two words, and
        // the two words written below land at +0x08 and +0x0C.
        uint32_t out = static_cast<uint32_t>(ctx->r4);
        // The texture is looked up last: the copied fields are in place already.
        seen_first = kalvo::read_u32(rd, out - 8);
        seen_fourth = kalvo::read_u32(rd, out - 4);
        kalvo::write_u32(rd, out, 0x80123450);
        kalvo::write_u32(rd, out + 4, 0x800);
    });
    call(game::level_material_entry_init, {m, entry});
    EXPECT_EQ(word(m + 0x00), 0x22222222u);
    EXPECT_EQ(word(m + 0x04), 0x11111111u);
    EXPECT_EQ(word(m + 0x08), 0x80123450u);
    EXPECT_EQ(word(m + 0x0C), 0x800u);
    EXPECT_EQ(fh_test::console_word(rdram, m + 0x10), 0x01020304u);
    EXPECT_EQ(fh_test::console_word(rdram, m + 0x14), 0x05060708u);
    EXPECT_EQ(kalvo::read_u16(rdram, m + 0x18), 0x3333u);
    EXPECT_EQ(kalvo::read_u16(rdram, m + 0x1A), 0x4444u);
    EXPECT_EQ(seen_first, 0x22222222u);
    EXPECT_EQ(seen_fourth, 0x11111111u);
    auto calls = fakes.calls_of("tex_level_entry");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], m + 8);
    EXPECT_EQ(calls[0].a[1], 7u);
}

TEST_F(MaterialsTest, EntryWithoutTextureClearsTheAddressAndKeepsTheSize) {
    uint32_t entry = take(24), m = take(32);
    at(entry).s32(-1).u32(1).u32(2);
    // Both texture words start out filled, so a cleared address and an untouched size can be told
    // from memory that was zero anyway.
    set_word(m + 0x08, 0x80001000);
    set_word(m + 0x0C, 0xDEADBEEF);
    fakes.fake("tex_level_entry");
    call(game::level_material_entry_init, {m, entry});
    EXPECT_EQ(word(m + 0x08), 0u);
    EXPECT_EQ(word(m + 0x0C), 0xDEADBEEFu);
    EXPECT_TRUE(fakes.calls_of("tex_level_entry").empty());
}

// Converted in place, each field is read after the ones before it were written,
// in the game's order: the texture index is the word copied to +0x00.
TEST_F(MaterialsTest, InPlaceConversionFollowsTheCopyOrder) {
    uint32_t e = take(32);
    at(e).s32(5).u32(0x44444444).s32(-1).u32(0xC0C1C2C3).u32(0xD0D1D2D3).u16(0xE0E1).u16(0xF0F1);
    fakes.fake("tex_level_entry");
    call(game::level_material_entry_init, {e, e});
    EXPECT_EQ(word(e + 0x00), 0xFFFFFFFFu);
    EXPECT_EQ(word(e + 0x04), 0x44444444u);
    EXPECT_EQ(word(e + 0x08), 0u);  // the index read last is -1: no texture
    EXPECT_EQ(fh_test::console_word(rdram, e + 0x10), 0xC0C1C2C3u);
    // The source word for +0x14 sits at +0x10, which the previous copy has just overwritten, so
    // 0xD0D1D2D3 is lost. The halves at +0x18 and +0x1A then split that same copied value.
    EXPECT_EQ(fh_test::console_word(rdram, e + 0x14), 0xC0C1C2C3u);
    EXPECT_EQ(kalvo::read_u16(rdram, e + 0x18), 0xC0C1u);
    EXPECT_EQ(kalvo::read_u16(rdram, e + 0x1A), 0xC2C3u);
    EXPECT_TRUE(fakes.calls_of("tex_level_entry").empty());
}

TEST_F(MaterialsTest, PackedRangeWithoutSpreadIsItsBaseAndDrawsNothing) {
    set_word(random_state, 0x12345678);
    EXPECT_EQ(call(game::rand_packed_float_range, {0x3F800000}).f0, 1.0f);
    EXPECT_EQ(word(random_state), 0x12345678u);
}

TEST_F(MaterialsTest, PackedRangeDrawsFromTheSharedRandomSequence) {
    for (uint32_t seed : {0x12345678u, 0u, 0xFFFFFFFFu}) {
        set_word(random_state, seed);
        // The high half 0x3F80 is the top of 1.0f, the base; the low half 0x4000 is the top of
        // 2.0f, the spread.
        float got = call(game::rand_packed_float_range, {0x3F804000}).f0;
        // Unsigned arithmetic wraps at 32 bits. Seed 0 gives 0x58348C2D, whose upper half masked
        // to 15 bits makes r = 0x5834 = 22580.
        uint32_t state = seed * 0xA84A5B53u + 0x58348C2Du;
        EXPECT_EQ(word(random_state), state);
        float r = float((state >> 16) & 0x7FFF);
        volatile float product = r * 2.0f;  // float32 steps, as the console computes them
        volatile float scaled = product * K(0x800A7E70);
        EXPECT_EQ(got, 1.0f + scaled) << std::hex << seed;
        // rand_next continues from the state the draw left.
        uint32_t next = state * 0xA84A5B53u + 0x58348C2Du;
        EXPECT_EQ(call(game::rand_next).v0, ((next << 16) | (next >> 16)) & 0x7FFFFFFFu);
    }
}

}  // namespace
}  // namespace services_test
