// The bit cursor and its n-bit fields against the host packer and a bit-by-bit
// model of memory; the unsigned-normalised fields, the packed arrays and the
// width routines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "anim_fixture.h"
#include "support/anim_packer.h"
#include "world/animation/animation.h"

namespace anim_test {
namespace {

using C = AnimConstants;

class BitCursorTest : public AnimTest {
protected:
    uint32_t cursor_of(uint32_t address) { return call(game::bitptr_from_addr, {address}).v0; }
    // A cursor word in console memory, for the by-pointer routines.
    static constexpr uint32_t cursor_slot = scratch;
};

TEST_F(BitCursorTest, CursorConversionsKeepTheSegmentAndTheBytesPlace) {
    struct Row {
        uint32_t address, cursor, word, bit;
    };
    const Row rows[] = {
        {0x80123456, 0x8091A2B0, 0x80123454, 16},
        {0x80000000, 0x80000000, 0x80000000, 0},
        {0xA01FFFFF, 0xA0FFFFF8, 0xA01FFFFC, 24},
        {0x80400001, 0x82000008, 0x80400000, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(cursor_of(r.address), r.cursor);
        EXPECT_EQ(call(game::bitptr_byte_addr, {r.cursor}).v0, r.address);
        EXPECT_EQ(call(game::bitptr_word_addr, {r.cursor}).v0, r.word);
        EXPECT_EQ(call(game::bitptr_bit_offset, {r.cursor}).v0, r.bit);
    }
}

TEST_F(BitCursorTest, FieldsReadAsThePackerWroteThem) {
    fh_test::BitPacker p;
    p.put(0x0FFFFFFF, 28).put(0xABC, 12).put(0x12345678, 32);
    p.write(rdram, stream);
    uint32_t c = cursor_of(stream);

    // 12 bits at bit 28: the first word's top 4 bits, then the next word's low 8.
    at(cursor_slot).u32(c + 28);
    EXPECT_EQ(call(game::bits_read, {cursor_slot, 12}).v0, 0xABCu);
    EXPECT_EQ(word(cursor_slot), c + 40);
    EXPECT_EQ(call(game::bits_peek, {c + 28, 12}).v0, 0xABCu);
    EXPECT_EQ(call(game::bits_read2, {cursor_slot, 32}).v0, 0x12345678u);
    EXPECT_EQ(word(cursor_slot), c + 72);

    // Nothing read for 0 bits, and the cursor stays.
    at(cursor_slot).u32(c + 5);
    EXPECT_EQ(call(game::bits_read, {cursor_slot, 0}).v0, 0u);
    EXPECT_EQ(word(cursor_slot), c + 5);

    // 32 bits at a word's start: the whole word.
    at(stream).u32(0xDEADBEEF);
    EXPECT_EQ(call(game::bits_peek, {c, 32}).v0, 0xDEADBEEFu);

    call(game::bits_skip, {cursor_slot, 100});
    EXPECT_EQ(word(cursor_slot), c + 105);
}

// Random fields written by value and by pointer into random memory, against a
// bit-by-bit model: the field reads back masked, every other bit is unchanged.
TEST_F(BitCursorTest, SeededWritesKeepTheNeighbourBits) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    constexpr uint32_t words = 16;
    std::vector<uint32_t> model(words);
    for (uint32_t i = 0; i < words; ++i) {
        model[i] = rng();
        at(stream + 4 * i).u32(model[i]);
    }
    const uint32_t base = cursor_of(stream);
    for (int round = 0; round < 2000; ++round) {
        uint32_t n = rng() % 32, bit = rng() % ((words - 2) * 32), value = rng();
        bool by_pointer = round % 2 == 0;
        if (by_pointer) {
            at(cursor_slot).u32(base + bit);
            call(game::bits_write, {cursor_slot, n, value});
            ASSERT_EQ(word(cursor_slot), base + bit + n);
        } else {
            call(game::bits_poke, {base + bit, n, value});
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t b = bit + i;
            model[b / 32] = (model[b / 32] & ~(1u << (b % 32))) | (((value >> i) & 1u) << (b % 32));
        }
        for (uint32_t i = 0; i < words; ++i) ASSERT_EQ(word(stream + 4 * i), model[i]) << "round " << round;
        uint32_t want = n == 0 ? 0 : value & ((1u << n) - 1);
        ASSERT_EQ(call(game::bits_peek, {base + bit, n}).v0, want) << "round " << round;
    }
}

TEST_F(BitCursorTest, UnormFieldsQuantiseAndRestore) {
    uint32_t c = cursor_of(stream);
    // 8 bits over [-1, 3]: 0.5 -> floor(1.5 / 4 x 255 + 0.5) = 96.
    at(cursor_slot).u32(c);
    call(game::bits_write_unorm, {cursor_slot, 8, fbits(-1.0f), fbits(4.0f), fbits(0.5f)});
    EXPECT_EQ(word(cursor_slot), c + 8);
    EXPECT_EQ(call(game::bits_peek, {c, 8}).v0, 96u);
    EXPECT_FLOAT_EQ(call(game::bits_peek_unorm, {c, 8, fbits(-1.0f), fbits(4.0f)}).f0, 4.0f * (96.0f / 255.0f) - 1.0f);
    // A negative quotient floors away from zero and keeps its low bits.
    call(game::bits_poke_unorm, {c + 8, 4, fbits(0.0f), fbits(1.0f), fbits(-0.2f)});
    EXPECT_EQ(call(game::bits_peek, {c + 8, 4}).v0, static_cast<uint32_t>(-3) & 0xF);
    at(cursor_slot).u32(c + 8);
    EXPECT_FLOAT_EQ(call(game::bits_read_unorm, {cursor_slot, 4, fbits(0.0f), fbits(1.0f)}).f0, 13.0f / 15.0f);
    EXPECT_EQ(word(cursor_slot), c + 12);

    EXPECT_FLOAT_EQ(call_f(game::unorm_step, 51.0f, 0.0f, {0, 8}).f0, 0.2f);
    EXPECT_EQ(call_f(game::float_lerp, 0.25f, 2.0f, {0, 0, fbits(10.0f)}).f0, 4.0f);
}

TEST_F(BitCursorTest, PackedArraysIndexSkipAndSignExtend) {
    fh_test::BitPacker p(4);
    for (uint32_t q : {0u, 5u, 31u, 17u}) p.put(q, 5);
    p.write(rdram, stream);
    uint32_t array = scratch + 0x100;
    call(game::unorm_array_init4, {array, cursor_of(stream) + 4, 5, fbits(0.0f), fbits(31.0f)});
    EXPECT_EQ(call(game::unorm_array_get_bits, {array, 2}).v0, 31u);
    EXPECT_FLOAT_EQ(call(game::unorm_array_get, {array, 1}).f0, 5.0f);
    EXPECT_EQ(call(game::unorm_array_get_neg, {array, 3}).v0, 17u | 0xFFFFFFE0u);
    EXPECT_FLOAT_EQ(call(game::unorm_array_next, {array}).f0, 0.0f);
    call(game::unorm_array_skip, {array, 2});
    EXPECT_FLOAT_EQ(call(game::unorm_array_next, {array}).f0, 17.0f);
    EXPECT_EQ(word(array), cursor_of(stream) + 4 + 20);

    // The five-word initialisers store the fifth word from the stack too.
    for (kalvo_func init : {game::unorm_array_init, game::unorm_array_init_b, game::unorm_array_init_c}) {
        call(init, {array, 1, 2, 3, 4, 5});
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(word(array + 4 * i), i + 1);
    }
}

TEST_F(BitCursorTest, WidthRoutines) {
    struct CountRow {
        uint32_t count, bits;
    };
    for (CountRow r : {CountRow{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {0x80000000, 31}, {0x80000001, 32}}) {
        EXPECT_EQ(call(game::bits_for_count, {r.count}).v0, r.bits) << r.count;
    }

    uint32_t params = scratch + 0x200;
    call(game::unorm_params, {params, fbits(0.0f), fbits(1.0f), fbits(0.25f)});
    EXPECT_EQ(word(params), 2u);  // 3 levels
    EXPECT_EQ(f32(params + 4), 0.0f);
    EXPECT_EQ(f32(params + 8), 1.0f);
    // A quotient that is not whole rounds up: 1 / 0.3 -> 4, + 1 = 5 levels -> 3 bits.
    call(game::unorm_params, {params, fbits(0.0f), fbits(1.0f), fbits(0.15f)});
    EXPECT_EQ(word(params), 3u);
    // An empty range: one level, no bits.
    call(game::unorm_params, {params, fbits(1.0f), fbits(1.0f), fbits(0.1f)});
    EXPECT_EQ(word(params), 0u);

    // With K = 1: T = 1 / 2x + 1; the smallest n with 2^n >= T.
    struct PrecisionRow {
        float x;
        uint32_t bits;
    };
    const PrecisionRow rows[] = {
        {0.25f, 2}, {0.5f, 1}, {0.01f, 6}, {C::precision_limit, 0}, {2.0f, 0}, {-1.0f, 0},
        {0.0f, 32},  // an infinite bound stops at 32 bits
    };
    for (const PrecisionRow& r : rows) EXPECT_EQ(call_f(game::bits_for_precision, r.x, 0, {}).v0, r.bits) << r.x;
}

}  // namespace
}  // namespace anim_test
