// Byte moves and fills, the C library's copy and string scans, the binary
// searches, the bit arrays and the sine easing curve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/sdk.h"
#include "sdk_fixture.h"

namespace sdk_test {
namespace {

using kalvo::read_u32;
using kalvo::read_u8;

// Runs the game's byte, string, search, bit and easing routines on small inputs laid out in
// console memory, then checks the returned register and the memory around the target. Inputs are
// written and results read byte by byte or as big-endian words, so a routine that works in the
// host's byte order would fail. Many checks depend on bytes that were set or zero beforehand,
// which is how a write too many, or a write where none is due, shows up.
class SdkMemoryTest : public SdkTest {
protected:
    // Fills [a, a + n) with the bytes 1, 2, 3, ... in console order.
    void numbered(uint32_t a, uint32_t n) {
        // Up to 255 bytes, each value is distinct and nonzero, so a byte found in the wrong place
        // tells where it came from. Beyond that the cast wraps.
        for (uint32_t i = 0; i < n; ++i) kalvo::write_u8(rdram, a + i, static_cast<uint8_t>(i + 1));
    }
    std::vector<uint8_t> bytes(uint32_t a, uint32_t n) const {
        std::vector<uint8_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(read_u8(rdram, a + i));
        return v;
    }
    void words(uint32_t a, std::initializer_list<uint32_t> list) {
        fh_test::BeWriter w = at(a);
        for (uint32_t v : list) w.u32(v);
    }
};

TEST_F(SdkMemoryTest, MoveBytesIsOverlapSafeInBothDirections) {
    struct Row {
        uint32_t dst, src, count;
    };
    // Unaligned (byte path) and aligned (word path) moves, up and down, with
    // overlap, and a move onto itself.
    const Row rows[] = {
        {0x80100003, 0x80100001, 8},  {0x80100001, 0x80100003, 8},  {0x80100004, 0x80100000, 8},
        {0x80100000, 0x80100004, 8},  {0x80100000, 0x80100000, 16}, {0x80100010, 0x80100000, 6},
        {0x80100008, 0x80100000, 20}, {0x80100000, 0x80100008, 20}, {0x80100002, 0x80100000, 0},
        {0x80100011, 0x80100000, 3},  {0x80100004, 0x80100000, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.dst << " <- " << r.src << " x" << std::dec << r.count);
        // Each row starts from the same memory. The clear has to come before write_sdk_data and
        // numbered, which fill in what the row needs.
        fh_test::clear_console_memory();
        write_sdk_data(rdram);
        numbered(0x80100000, 0x40);
        std::vector<uint8_t> before = bytes(0x80100000, 0x40);
        std::vector<uint8_t> want = before;
        // The expected bytes are taken from the snapshot, not from want itself, so overlap cannot
        // disturb them. Moving 8 bytes from offset 0 to offset 4 must leave 1 to 8 at offsets 4 to
        // 11, and the other bytes of the 64 unchanged.
        for (uint32_t i = 0; i < r.count; ++i) want[r.dst - 0x80100000 + i] = before[r.src - 0x80100000 + i];
        call(game::util_move_bytes, {r.dst, r.src, r.count});
        EXPECT_EQ(bytes(0x80100000, 0x40), want);
    }
}

TEST_F(SdkMemoryTest, FillWritesExactlyCountBytesInConsoleOrder) {
    call(game::util_fill_bytes, {0x80100001, 0x1AB, 6});  // only the low byte counts
    // Six bytes from offset 1 end at offset 6, so the first byte of this word and the last byte of
    // the next must stay zero.
    EXPECT_EQ(read_u32(rdram, 0x80100000), 0x00ABABABu);
    EXPECT_EQ(read_u32(rdram, 0x80100004), 0xABABAB00u);
    call(game::util_fill_bytes, {0x80100010, 0xFF, 0});
    EXPECT_EQ(read_u32(rdram, 0x80100010), 0u);
}

TEST_F(SdkMemoryTest, MemcpyCopiesUpwardAndReturnsTheDestination) {
    at(0x80100001).text("console");
    // The count of 8 is seven letters plus the terminator. Source and destination differ in
    // alignment within a word.
    EXPECT_EQ(call(game::memcpy, {0x80100102, 0x80100001, 8}).v0, 0x80100102u);
    EXPECT_EQ(string_at(0x80100102), "console");
    // Overlapping upward copy repeats the leading bytes: no overlap provision.
    at(0x80100200).text("abcd");
    // Each byte written is the next one read: the 'a' at offset 0 goes to 1, then from 1 to 2 and
    // from 2 to 3. The terminator at offset 4 is not touched.
    call(game::memcpy, {0x80100201, 0x80100200, 3});
    EXPECT_EQ(string_at(0x80100200), "aaaa");
    EXPECT_EQ(call(game::memcpy, {0x80100300, 0x80100200, 0}).v0, 0x80100300u);
    EXPECT_EQ(read_u8(rdram, 0x80100300), 0u);
}

TEST_F(SdkMemoryTest, StrlenAndStrchrWalkConsoleBytes) {
    at(0x80100003).text("fern:hollow");
    EXPECT_EQ(call(game::strlen, {0x80100003}).v0, 11u);
    // The text's eleven characters start at 0x80100003, so this address is its terminator and the
    // string there is empty.
    EXPECT_EQ(call(game::strlen, {0x8010000E}).v0, 0u);
    EXPECT_EQ(call(game::strchr, {0x80100003, ':'}).v0, 0x80100007u);
    EXPECT_EQ(call(game::strchr, {0x80100003, 'f'}).v0, 0x80100003u);
    EXPECT_EQ(call(game::strchr, {0x80100003, 0x100 | 'w'}).v0, 0x8010000Du);  // low 8 bits
    EXPECT_EQ(call(game::strchr, {0x80100003, 'z'}).v0, 0u);
    // The match is tested before the end: searching for 0 finds the terminator.
    EXPECT_EQ(call(game::strchr, {0x80100003, 0}).v0, 0x8010000Eu);
}

TEST_F(SdkMemoryTest, BinarySearchFindsTheLowestIndexOfTheKey) {
    words(0x80100000, {1, 3, 3, 3, 7});
    struct Row {
        uint32_t count, key;
        int32_t want;
    };
    // Key 3 sits at indices 1 to 3 and must give 1, whichever of them the search meets first. The
    // last row leaves out the 7 at index 4 by its count, so that key is not found.
    const Row rows[] = {{5, 3, 1}, {5, 4, -1}, {5, 1, 0}, {5, 7, 4}, {5, 0, -1}, {5, 8, -1}, {0, 1, -1}, {1, 1, 0},
                        {4, 7, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "count " << r.count << " key " << r.key);
        EXPECT_EQ(static_cast<int32_t>(call(game::util_bsearch_u32, {0x80100000, r.count, r.key}).v0), r.want);
    }
    // Keys compare unsigned.
    words(0x80100100, {5, 0x80000000, 0xFFFFFFFF});
    // Taken as signed, 0x80000000 would be the smallest value and the array would not be in
    // ascending order, so the search could turn the wrong way.
    EXPECT_EQ(call(game::util_bsearch_u32, {0x80100100, 3, 0x80000000}).v0, 1u);
    EXPECT_EQ(call(game::util_bsearch_u32, {0x80100100, 3, 0xFFFFFFFF}).v0, 2u);
}

TEST_F(SdkMemoryTest, RunSearchReportsTheWholeRunOrWritesNothing) {
    words(0x80100000, {1, 3, 3, 3, 7, 7});
    const uint32_t first = 0x80100100, last = 0x80100104;
    struct Row {
        uint32_t count, key, found, first, last;
    };
    const Row rows[] = {{6, 3, 1, 1, 3}, {6, 7, 1, 4, 5}, {6, 1, 1, 0, 0},
                        {5, 7, 1, 4, 4},  // the upward walk stops at the count
                        {6, 4, 0, 0xEEEE, 0xEEEE}, {0, 1, 0, 0xEEEE, 0xEEEE}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "count " << r.count << " key " << r.key);
        // Refilled for each row, since a found run overwrites both words. 0xEEEE is no valid index
        // here, so its survival proves that a failed search stored nothing.
        at(first).u32(0xEEEE).u32(0xEEEE);
        EXPECT_EQ(call(game::util_bsearch_u32_run, {0x80100000, r.count, r.key, first, last}).v0, r.found);
        EXPECT_EQ(read_u32(rdram, first), r.first);
        EXPECT_EQ(read_u32(rdram, last), r.last);
    }
    words(0x80100200, {5, 0x80000000});
    EXPECT_EQ(call(game::util_bsearch_u32_run, {0x80100200, 2, 0x80000000, first, last}).v0, 1u);
    EXPECT_EQ(read_u32(rdram, first), 1u);
    EXPECT_EQ(read_u32(rdram, last), 1u);
}

TEST_F(SdkMemoryTest, BitArraysUseLeastSignificantBitFirstInConsoleBytes) {
    struct Row {
        uint32_t bits, bytes;
    };
    for (Row r : {Row{0, 0}, Row{1, 1}, Row{8, 1}, Row{9, 2}, Row{16, 2}, Row{17, 3}})
        EXPECT_EQ(call(game::util_bit_bytes, {r.bits}).v0, r.bytes) << r.bits;
    // The size rounds up as (bits + 7) / 8: 9 bits take 2 bytes. For -8 that is -1 / 8, which is 0
    // in a truncating division but -1 with an arithmetic shift.
    EXPECT_EQ(call(game::util_bit_bytes, {static_cast<uint32_t>(-8)}).v0, 0u);  // truncates toward zero

    const uint32_t array = 0x80100001;  // deliberately not word aligned
    // Bit 9 lies in byte 9 / 8 = 1 under mask 1 << (9 % 8) = 0x02. Because the array starts one
    // byte into a word, that byte is the third of the word at 0x80100000.
    call(game::util_bit_set, {array, 9, 1});
    EXPECT_EQ(read_u8(rdram, array + 1), 0x02);
    EXPECT_EQ(read_u32(rdram, 0x80100000), 0x00000200u);  // byte 0x80100002 of the word
    EXPECT_EQ(call(game::util_bit_test, {array, 9}).v0, 1u);
    EXPECT_EQ(call(game::util_bit_test, {array, 8}).v0, 0u);
    // Bit 1 has the same mask as bit 9 but lies in byte 0, so a test that ignored the byte index
    // would report it set.
    EXPECT_EQ(call(game::util_bit_test, {array, 1}).v0, 0u);

    // The low byte of 0x100 is zero, so a routine that looked at the low byte alone would clear
    // the bit.
    call(game::util_bit_set, {array, 0, 0x100});  // any nonzero value sets
    call(game::util_bit_set, {array, 23, 1});
    EXPECT_EQ(read_u8(rdram, array), 0x01);
    EXPECT_EQ(read_u8(rdram, array + 2), 0x80);
    call(game::util_bit_set, {array, 9, 0});
    EXPECT_EQ(read_u8(rdram, array + 1), 0x00);

    // Bit 23 was set above and is cleared by this, while bit 22 goes from clear to set: the byte
    // turns from 0x80 into 0x40.
    call(game::util_bit_toggle, {array, 23});
    call(game::util_bit_toggle, {array, 22});
    EXPECT_EQ(read_u8(rdram, array + 2), 0x40);
    EXPECT_EQ(call(game::util_bit_test, {array, 22}).v0, 1u);
    EXPECT_EQ(call(game::util_bit_test, {array, 23}).v0, 0u);
}

TEST_F(SdkMemoryTest, EaseSineClampsAndFollowsTheCosineCurve) {
    // With the fixture's data: (1 - cos(pi * clamp(x, 0, 1))) / 2.
    struct Row {
        float x, want;
    };
    const Row rows[] = {{0.0f, 0.0f},  {0.25f, 0.14644661f}, {0.5f, 0.5f}, {0.75f, 0.8535534f}, {1.0f, 1.0f},
                        {-3.0f, 0.0f}, {7.0f, 1.0f}};
    for (const Row& r : rows) EXPECT_NEAR(call_f(game::math_ease_sine, r.x).f0, r.want, 2e-7f) << r.x;
    // An unordered x skips the clamp and reaches cosf, which answers with its stored constant.
    EXPECT_TRUE(std::isnan(call_f(game::math_ease_sine, std::nanf("")).f0));
    // With 0.5 as the stored answer for NaN, the curve gives (1 - 0.5) / 2 = 0.25, which shows
    // that the value passes through the same final formula.
    at(0x800AAC80).f32(0.5f);
    EXPECT_EQ(call_f(game::math_ease_sine, std::nanf("")).f0, 0.25f);
    // The clamp limit is read from the game's data.
    at(0x800A9A80).f32(0.5f);
    // With the limit at 0.5, an x of 0.9 is cut to 0.5, and (1 - cos(pi / 2)) / 2 is 0.5.
    // Unclamped it would be about 0.98.
    EXPECT_NEAR(call_f(game::math_ease_sine, 0.9f).f0, 0.5f, 2e-7f);
}

}  // namespace
}  // namespace sdk_test
