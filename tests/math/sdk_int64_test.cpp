// The 64-bit integer runtime against native arithmetic, the comparison, the
// conversion to float and lldiv; a zero divisor ends at the routine's break.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "sdk/sdk.h"
#include "sdk_fixture.h"

namespace sdk_test {
namespace {

constexpr int64_t min64 = std::numeric_limits<int64_t>::min();
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();

uint32_t high(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }

// Operands that reach every branch of the long division: one- and two-word
// quotients, divisors below and above 2^32, with and without their top bit
// set, equal high words, and the signed extremes.
std::vector<uint64_t> operands() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               3,
                               7,
                               10,
                               0xFFFF,
                               0x10000,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0x100000000,
                               0x100000001,
                               0x1FFFFFFFF,
                               0x123456789ABCDEF0,
                               0x7FFFFFFFFFFFFFFF,
                               0x8000000000000000,
                               0x8000000000000001,
                               0x80000000FFFFFFFF,
                               0xFFFFFFFF00000000,
                               0xFFFFFFFF80000000,
                               0xFFFFFFFFFFFFFFFE,
                               0xFFFFFFFFFFFFFFFF,
                               0xFEDCBA9876543210,
                               0x00000001FFFFFFFE,
                               0x0000FFFF0000FFFF};
    std::mt19937_64 rng(2026);
    for (int i = 0; i < 120; ++i) {
        uint64_t r = rng();
        v.push_back(r);
        v.push_back(r >> (rng() % 64));  // all magnitudes
    }
    return v;
}

class SdkInt64Test : public SdkTest {
protected:
    uint64_t binary(kalvo_func fn, uint64_t a, uint64_t b) {
        return call(fn, {high(a), low(a), high(b), low(b)}).v0v1();
    }
};

TEST_F(SdkInt64Test, UnsignedDivisionMatchesNative) {
    const std::vector<uint64_t> ops = operands();
    for (uint64_t n : ops)
        for (uint64_t d : ops) {
            if (d == 0) continue;
            ASSERT_EQ(binary(game::__udivdi3, n, d), n / d) << std::hex << n << " / " << d;
            ASSERT_EQ(binary(game::__umoddi3, n, d), n % d) << std::hex << n << " % " << d;
        }
    EXPECT_EQ(binary(game::__udivdi3, 0xFFFFFFFFFFFFFFFF, 0x100000000), 0xFFFFFFFFu);
    EXPECT_EQ(binary(game::__umoddi3, 0xFFFFFFFFFFFFFFFF, 0x100000000), 0xFFFFFFFFu);
}

TEST_F(SdkInt64Test, SignedDivisionMatchesNativeAndWrapsAtTheMinimum) {
    const std::vector<uint64_t> ops = operands();
    for (uint64_t un : ops)
        for (uint64_t ud : ops) {
            int64_t n = static_cast<int64_t>(un), d = static_cast<int64_t>(ud);
            if (d == 0 || (n == min64 && d == -1)) continue;
            ASSERT_EQ(static_cast<int64_t>(binary(game::__divdi3, un, ud)), n / d) << n << " / " << d;
            ASSERT_EQ(static_cast<int64_t>(binary(game::__moddi3, un, ud)), n % d) << n << " % " << d;
        }
    struct Row {
        int64_t n, d, q, r;
    };
    for (Row r : {Row{-7, 2, -3, -1}, Row{7, -2, -3, 1}, Row{-7, -2, 3, -1}, Row{min64, -1, min64, 0},
                  Row{min64, 1, min64, 0}, Row{min64, max64, -1, -1}, Row{max64, min64, 0, max64}}) {
        SCOPED_TRACE(::testing::Message() << r.n << " / " << r.d);
        EXPECT_EQ(static_cast<int64_t>(binary(game::__divdi3, r.n, r.d)), r.q);
        EXPECT_EQ(static_cast<int64_t>(binary(game::__moddi3, r.n, r.d)), r.r);
    }
}

TEST_F(SdkInt64Test, DivisionReadsItsNormalisingTableFromTheGameData) {
    // A broken table entry for the divisor's top byte breaks the quotient.
    EXPECT_EQ(binary(game::__udivdi3, 1000000000000, 3000000), 333333u);
    kalvo::write_u8(rdram, 0x800AB318 + (3000000 >> 16), 0);
    EXPECT_NE(binary(game::__udivdi3, 1000000000000, 3000000), 333333u);
}

TEST_F(SdkInt64Test, DamagedNormalisingTableShiftsAsTheConsoleDoes) {
    // Entries that ask for a normalising shift of 32 (an entry of 0 for a small
    // divisor) or of 2^32 - 32: the shifts take the amount's low five bits and a
    // divisor left with a zero high half divides as the processor does (all
    // ones, the dividend left over). The expected words come from a separate
    // model of the routine under those rules, checked against native division
    // with the intact table.
    struct Row {
        uint32_t entry;
        uint8_t value;
        uint64_t n, d, q, r;
    };
    for (Row row : {Row{5, 0, 1000, 5, 0xFFFFFFFD, 0xF03F7},
                    Row{5, 0, 0xFFFFFFFF00000000, 0x500000000, 0xFFFFFFFD, 0x5000E0005000E},
                    Row{0x80, 40, 0x123456789ABCDEF0, 0x80000001, 0x3579BDEE, 0x65432102}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.n << " / " << row.d);
        const uint8_t intact = kalvo::read_u8(rdram, 0x800AB318 + row.entry);
        kalvo::write_u8(rdram, 0x800AB318 + row.entry, row.value);
        EXPECT_EQ(binary(game::__udivdi3, row.n, row.d), row.q);
        EXPECT_EQ(binary(game::__umoddi3, row.n, row.d), row.r);
        kalvo::write_u8(rdram, 0x800AB318 + row.entry, intact);
        EXPECT_EQ(binary(game::__udivdi3, row.n, row.d), row.n / row.d);
    }
}

TEST_F(SdkInt64Test, ResultsLeaveSignExtendedWordsInV0AndV1) {
    fh_test::GameCaller caller(rdram);
    caller.call(game::__divdi3, {0xFFFFFFFF, 0xFFFFFFF9, 0, 1});  // -7 / 1
    EXPECT_EQ(caller.context().r2, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(caller.context().r3, 0xFFFFFFFFFFFFFFF9ull);
    caller.call(game::__udivdi3, {0, 0x80000000, 0, 1});
    EXPECT_EQ(caller.context().r2, 0u);
    EXPECT_EQ(caller.context().r3, 0xFFFFFFFF80000000ull);
}

TEST_F(SdkInt64Test, CompareOrdersSignedValues) {
    const std::vector<uint64_t> ops = operands();
    for (uint64_t a : ops)
        for (uint64_t b : ops) {
            int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
            uint32_t want = sa < sb ? 0 : sa == sb ? 1 : 2;
            ASSERT_EQ(call(game::__cmpdi2, {high(a), low(a), high(b), low(b)}).v0, want) << sa << " vs " << sb;
        }
    EXPECT_EQ(call(game::__cmpdi2, {1, 0, 0, 0xFFFFFFFF}).v0, 2u);
    EXPECT_EQ(call(game::__cmpdi2, {0xFFFFFFFF, 0xFFFFFFFF, 0, 1}).v0, 0u);
}

TEST_F(SdkInt64Test, ConversionToFloatRoundsOnceToNearestEven) {
    auto convert = [&](int64_t v) { return call(game::__floatdisf, {high(v), low(v)}).f0; };
    struct Row {
        int64_t value;
        float want;
    };
    const Row rows[] = {
        {0, 0.0f},
        {1, 1.0f},
        {-1, -1.0f},
        {(1LL << 24) + 1, 16777216.0f},            // tie, to even
        {(1LL << 24) + 3, 16777220.0f},            // tie, to even (up)
        {(1LL << 53) + 1, 9007199254740992.0f},
        {min64, -9223372036854775808.0f},          // high word 0x80000000 after the wrapped negation
        {max64, 9223372036854775808.0f},
        {0xFFFFFFFFLL, 4294967296.0f},             // low word negative as an int
        {0x80000000LL, 2147483648.0f},
        {-0x80000001LL, -2147483648.0f},
        // Sticky low bits: just above a float tie, where rounding through a
        // double would land on the tie and go to even.
        {(1LL << 60) + (1LL << 36) + 1, 1152921642045800448.0f},
        {-((1LL << 60) + (1LL << 36) + 1), -1152921642045800448.0f},
        {(1LL << 60) + (1LL << 36), 1152921504606846976.0f},  // exact tie stays even
        {(1LL << 55) + (1LL << 31) + 5, 36028801313931264.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(bits(convert(r.value)), bits(r.want));
        EXPECT_EQ(bits(convert(r.value)), bits(static_cast<float>(r.value)));
    }
    std::mt19937_64 rng(99);
    for (int i = 0; i < 4000; ++i) {
        int64_t v = static_cast<int64_t>(rng() >> (rng() % 64));
        if (i & 1) v = -v;
        ASSERT_EQ(bits(convert(v)), bits(static_cast<float>(v))) << v;
    }
}

TEST_F(SdkInt64Test, LldivStoresQuotientThenRemainder) {
    const uint32_t record = slot(0);
    struct Row {
        int64_t n, d;
    };
    for (Row r : {Row{-7, 2}, Row{7, -2}, Row{1LL << 40, 12345}, Row{min64, -1}, Row{-5, 100}}) {
        SCOPED_TRACE(::testing::Message() << r.n << " / " << r.d);
        // a0 = record, a1 unused (the numerator's pair starts at an even register).
        call(game::lldiv, {record, 0, high(r.n), low(r.n), high(r.d), low(r.d)});
        int64_t q = static_cast<int64_t>(kalvo::read_u64(rdram, record));
        int64_t rem = static_cast<int64_t>(kalvo::read_u64(rdram, record + 8));
        if (r.n == min64) {
            EXPECT_EQ(q, min64);
            EXPECT_EQ(rem, 0);
        } else {
            EXPECT_EQ(q, r.n / r.d);
            EXPECT_EQ(rem, r.n % r.d);
        }
    }
}

// A zero divisor reaches the routine's break instruction, which the runtime
// reports by its console address before ending the process.
void divide_by_zero(kalvo_func fn, uint32_t n_high) {
    std::fflush(stdout);
    dup2(2, 1);
    fh_test::GameCaller caller(fh_test::console_memory());
    write_sdk_data(fh_test::console_memory());
    caller.call(fn, {n_high, 5, 0, 0});
    std::printf("returned\n");
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(SdkInt64DeathTest, ZeroDivisorEndsAtTheBreakOfEachRoutine) {
    using ::testing::ExitedWithCode;
    EXPECT_EXIT(divide_by_zero(game::__divdi3, 0), ExitedWithCode(1),
                "^Encountered break at original vram 0x002A5DB4\n$");
    EXPECT_EXIT(divide_by_zero(game::__moddi3, 0xFFFFFFFF), ExitedWithCode(1),
                "^Encountered break at original vram 0x002A62EC\n$");
    EXPECT_EXIT(divide_by_zero(game::__udivdi3, 7), ExitedWithCode(1),
                "^Encountered break at original vram 0x002A68D4\n$");
    EXPECT_EXIT(divide_by_zero(game::__umoddi3, 0), ExitedWithCode(1),
                "^Encountered break at original vram 0x002A6D9C\n$");
}

}  // namespace
}  // namespace sdk_test
