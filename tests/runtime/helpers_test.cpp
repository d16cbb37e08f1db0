/*
 * Checks the runtime helpers for fatal reports, unaligned memory access, 64-bit multiply and
 * divide, and float conversion and rounding. Unaligned helpers are compared with byte-by-byte
 * models that go through read_u8 and write_u8, so both sides work on the same console memory. The
 * arithmetic and conversion tests compare against tables of literal results instead. The rounding
 * tests depend on order: set_cop1_cs changes a mode that stays in force for later operations, so
 * each result is computed right after its mode is set and the fixture puts the mode back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <limits>
#include <string>

#include "kalvo/runtime.h"
#include "support/console_memory.h"

namespace helpers_test {

using ::testing::ExitedWithCode;

::testing::Matcher<const std::string&> exactly(const std::string& text) { return ::testing::Eq(text); }

// ---- fatal helpers ------------------------------------------------------------------------
// Both print on standard output; death tests see standard error, so the child
// sends its standard output there first.

TEST(FatalHelpersDeathTest, SwitchErrorPrintsOneLineAndExitsWithOne) {
    // EXPECT_EXIT runs the block in a child process and matches its whole standard error. The
    // fflush has to come before dup2: text still buffered for standard output would otherwise be
    // written after descriptor 1 points at standard error, and the exact match would fail.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            kalvo::switch_error("static_0_0020BC94", 0x0020BD10, 0x0009A3C0);
        },
        ExitedWithCode(1),
        exactly("Switch-case out of bounds in static_0_0020BC94 at 0x0020BD10 for jump table at 0x0009A3C0\n"));
    // The extremes of the format: 0xFFFFFFFF must print as eight digits and not as a negative or
    // widened number, and the lower-case literal shows that the digits come out in upper case.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            kalvo::switch_error("func_8020B708", 0xFFFFFFFF, 0xabcdef01);
        },
        ExitedWithCode(1),
        exactly("Switch-case out of bounds in func_8020B708 at 0xFFFFFFFF for jump table at 0xABCDEF01\n"));
}

TEST(FatalHelpersDeathTest, BreakKeepsLeadingZeros) {
    // 0x0000A0B0 has four leading zero digits, which an unpadded hexadecimal format would print as
    // A0B0.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            kalvo::do_break(0x0000A0B0);
        },
        ExitedWithCode(1), exactly("Encountered break at original vram 0x0000A0B0\n"));
    // Here bit 31 is set, so an address widened with its sign would print sixteen digits instead
    // of eight.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            do_break(0x80012345);  // the unqualified name the generated text uses
        },
        ExitedWithCode(1), exactly("Encountered break at original vram 0x80012345\n"));
}

// ---- unaligned loads and stores ----------------------------------------------------------
// Reference model: console memory seen as big-endian bytes, register bytes
// numbered from the most significant one.

uint8_t reg_byte(uint64_t v, int i, int width) { return static_cast<uint8_t>(v >> (8 * (width - 1 - i))); }
// Clears one byte of the register and puts b in its place. With width 4 and i = 1 the shift is 16.
// For width 4 the upper half of v passes through unchanged, which is why the word tests run the
// model's result through sext32.
uint64_t with_reg_byte(uint64_t v, int i, int width, uint8_t b) {
    int shift = 8 * (width - 1 - i);
    return (v & ~(0xFFull << shift)) | (static_cast<uint64_t>(b) << shift);
}
// The cast to int32_t drops the upper half and the step through int64_t copies bit 31 upwards:
// 0x80004000 becomes 0xFFFFFFFF80004000.
gpr sext32(uint64_t v) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Left: the bytes from the address to the end of its aligned unit fill the
// register from its most significant byte. Right: the bytes from the unit's
// start up to the address fill the register's least significant bytes.
uint64_t model_load_left(uint8_t* rdram, uint64_t initial, uint32_t addr, int width) {
    // k is the address's position in its aligned unit. With width 4 and k = 1, three bytes from
    // addr on go to register bytes 0 to 2, and byte 3 keeps its initial value.
    int k = static_cast<int>(addr % width);
    for (int i = 0; i < width - k; ++i) initial = with_reg_byte(initial, i, width, kalvo::read_u8(rdram, addr + i));
    return initial;
}
uint64_t model_load_right(uint8_t* rdram, uint64_t initial, uint32_t addr, int width) {
    int k = static_cast<int>(addr % width);
    uint32_t unit = addr - k;
    // The bound is inclusive, so at least one byte is loaded. With width 4 and k = 1, the unit's
    // bytes 0 and 1 land in register bytes 2 and 3; with k = 3 the whole word is replaced.
    for (int i = 0; i <= k; ++i)
        initial = with_reg_byte(initial, width - 1 - k + i, width, kalvo::read_u8(rdram, unit + i));
    return initial;
}
// Mirror of model_load_left: the register's top bytes go from addr to the end of the unit, and
// memory before addr stays as it was.
void model_store_left(uint8_t* rdram, uint64_t value, uint32_t addr, int width) {
    int k = static_cast<int>(addr % width);
    for (int i = 0; i < width - k; ++i) kalvo::write_u8(rdram, addr + i, reg_byte(value, i, width));
}
// Mirror of model_load_right: with width 4 and k = 2, register bytes 1 to 3 go to the unit's bytes
// 0 to 2, and the unit's byte 3 is left alone.
void model_store_right(uint8_t* rdram, uint64_t value, uint32_t addr, int width) {
    int k = static_cast<int>(addr % width);
    uint32_t unit = addr - k;
    for (int i = 0; i <= k; ++i) kalvo::write_u8(rdram, unit + i, reg_byte(value, width - 1 - k + i, width));
}

// Fixture with a 32-byte area of known contents. The tests address offsets 8 to 23 at most, so
// eight bytes on each side remain as guards that reveal a stray write.
class UnalignedTest : public fh_test::ConsoleMemoryTest {
protected:
    // A multiple of 8, so an offset's remainder by 4 or 8 is also the remainder of the full
    // address.
    static constexpr uint32_t area = 0x80004000;  // 32 bytes under test
    // Eight different bytes, so a kept register byte that moved would show. The low word
    // 0xE5F60718 has bit 31 set, so a right load that keeps the top byte must give a negative
    // word.
    static constexpr uint64_t initial = 0xA1B2C3D4E5F60718ull;
    static constexpr uint64_t value = 0x8877665544332211ull;

    void fill() {
        // Steps of 7 run from 0x10 to 0xE9 without wrapping, so no two of the 32 bytes are equal
        // and a read from the wrong address cannot pass by chance.
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, area + i, static_cast<uint8_t>(0x10 + i * 7));
    }
    std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < 32; ++i) bytes.push_back(kalvo::read_u8(rdram, area + i));
        return bytes;
    }
};

TEST_F(UnalignedTest, WordLoadsMatchTheByteModelAtEveryAlignment) {
    fill();
    // Two aligned words, so each of the four alignments is tried twice.
    for (uint32_t off = 8; off < 16; ++off) {
        SCOPED_TRACE(off);
        const uint32_t addr = area + off;
        // Register base sign-extended, offset as the immediate.
        const gpr base = 0xFFFFFFFF80004000ull;
        // The merged word is sign-extended even when only its low bytes were loaded. At off = 9
        // the left load gives 0x4F565D18, and the right load gives 0xE5F6484F, which widens to
        // 0xFFFFFFFFE5F6484F.
        EXPECT_EQ(kalvo::do_lwl(rdram, initial, base, off), sext32(model_load_left(rdram, initial, addr, 4)));
        EXPECT_EQ(kalvo::do_lwr(rdram, initial, base, off), sext32(model_load_right(rdram, initial, addr, 4)));
        // Operands come in either order.
        EXPECT_EQ(do_lwl(rdram, initial, off, base), kalvo::do_lwl(rdram, initial, base, off));
    }
}

TEST_F(UnalignedTest, DoubleLoadsMatchTheByteModelAtEveryAlignment) {
    fill();
    for (uint32_t off = 8; off < 24; ++off) {
        SCOPED_TRACE(off);
        const uint32_t addr = area + off;
        // No sext32 here: the merge covers all 64 bits of the register.
        EXPECT_EQ(kalvo::do_ldl(rdram, initial, addr, 0), model_load_left(rdram, initial, addr, 8));
        EXPECT_EQ(kalvo::do_ldr(rdram, initial, addr, 0), model_load_right(rdram, initial, addr, 8));
    }
}

TEST_F(UnalignedTest, StoresMatchTheByteModelAndLeaveNeighboursAlone) {
    struct Kind {
        const char* name;
        int width;
        bool left;
        void (*store)(uint8_t*, gpr, gpr, gpr);
    };
    const Kind kinds[] = {
        {"swl", 4, true, kalvo::do_swl},
        {"swr", 4, false, kalvo::do_swr},
        {"sdl", 8, true, kalvo::do_sdl},
        {"sdr", 8, false, kalvo::do_sdr},
    };
    for (const Kind& kind : kinds) {
        for (uint32_t off = 8; off < 24; ++off) {
            SCOPED_TRACE(std::string(kind.name) + " at +" + std::to_string(off));
            const uint32_t addr = area + off;
            // Word stores get the low word 0x44332211 sign-extended, the form in which a register
            // holds a word.
            const uint64_t v = kind.width == 4 ? sext32(value) : value;
            // The model writes first and its result is saved; the area is then refilled so that
            // the helper starts from the same bytes. Comparing the whole area checks both the
            // bytes stored and those that must not change.
            fill();
            if (kind.left) model_store_left(rdram, v, addr, kind.width);
            else model_store_right(rdram, v, addr, kind.width);
            std::vector<uint8_t> want = snapshot();
            fill();
            // The address is split into 0x10 and a sign-extended remainder, with the small part
            // first. For 0x80004008 the second operand is 0xFFFFFFFF80003FF8, and the low 32 bits
            // of the sum are the address again.
            kind.store(rdram, 0x10, static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(addr - 0x10))), v);
            EXPECT_EQ(snapshot(), want);
        }
    }
}

TEST_F(UnalignedTest, LeftRightPairsMoveUnalignedValues) {
    // The compiler's idiom for an unaligned word: lwl at A, lwr at A + 3.
    at(0x80005000).bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB});
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        uint32_t a = 0x80005000 + k;
        // With k = 1 the left load gives 0x11223300, and the right load at a + 3 fills in the last
        // byte to make 0x11223344. The first result must be passed on to the second call, as each
        // helper keeps the bytes it does not load.
        gpr word = kalvo::do_lwl(rdram, 0, a, 0);
        word = kalvo::do_lwr(rdram, word, a, 3);
        uint32_t want = 0;
        for (uint32_t i = 0; i < 4; ++i) want = (want << 8) | kalvo::read_u8(rdram, a + i);
        EXPECT_EQ(word, sext32(want));
        gpr dword = kalvo::do_ldl(rdram, 0, a, 0);
        // The same pairing for eight bytes, with the right half at a + 7. The furthest byte read
        // is at k + 7 = 10, inside the twelve written above.
        dword = kalvo::do_ldr(rdram, dword, a, 7);
        uint64_t want64 = 0;
        for (uint32_t i = 0; i < 8; ++i) want64 = (want64 << 8) | kalvo::read_u8(rdram, a + i);
        EXPECT_EQ(dword, want64);
    }
    // swl/swr at A and A + 3 store the word's four bytes there, nothing else.
    at(0x80006000).u32(0).u32(0).u32(0);
    // The left store puts CA FE F0 at 0x80006005 to 0x80006007, and the right store puts 0D at
    // 0x80006008, the first byte of the next word.
    kalvo::do_swl(rdram, 0x80006005, 0, 0xCAFEF00D);
    kalvo::do_swr(rdram, 0x80006008, 0, 0xCAFEF00D);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80006004), 0x00CAFEF0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80006008), 0x0D000000u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80006000), 0u);
    // Five bytes go to 0x80006003 to 0x80006007 and three to 0x80006008 to 0x8000600A, over the
    // word stored before. The bytes just outside that range are still zero from the setup.
    kalvo::do_sdl(rdram, 0x80006003, 0, 0x0102030405060708ull);
    kalvo::do_sdr(rdram, 0x8000600A, 0, 0x0102030405060708ull);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint32_t>(kalvo::read_u8(rdram, 0x80006003 + i)), i + 1) << i;
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80006002), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x8000600B), 0);
}

// ---- 64-bit multiply and divide -------------------------------------------------------------

TEST(DoubleWordArithmeticTest, DivideNeverTrapsAndFollowsTheHardware) {
    struct Row {
        int64_t a, b;
        uint64_t lo, hi;
    };
    const Row rows[] = {
        {7, 2, 3, 1},
        {-7, 2, static_cast<uint64_t>(-3), static_cast<uint64_t>(-1)},  // quotient toward zero
        {7, -2, static_cast<uint64_t>(-3), 1},
        {INT64_MIN, -1, static_cast<uint64_t>(INT64_MIN), 0},  // overflow: no trap
        {INT64_MIN, 1, static_cast<uint64_t>(INT64_MIN), 0},
        {5, 0, ~0ull, 5},                                    // by zero: -1, remainder the dividend
        {0, 0, ~0ull, 0},
        {-5, 0, 1, static_cast<uint64_t>(-5)},               // by zero, negative dividend: +1
        {INT64_MIN, 0, 1, static_cast<uint64_t>(INT64_MIN)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + " / " + std::to_string(r.b));
        // Starting values that no row expects, so a helper that leaves lo or hi unwritten fails.
        uint64_t lo = 0xDEAD, hi = 0xBEEF;
        DDIV(S64(r.a), S64(r.b), &lo, &hi);
        EXPECT_EQ(lo, r.lo);
        EXPECT_EQ(hi, r.hi);
    }
    struct URow {
        uint64_t a, b, lo, hi;
    };
    // Division by zero gives all ones here whatever the dividend: 0x8000000000000000 yields ~0,
    // where DDIV gives 1 for the same bits.
    const URow urows[] = {
        {~0ull, 2, 0x7FFFFFFFFFFFFFFFull, 1},
        {~0ull, ~0ull, 1, 0},
        {0x8000000000000000ull, 0, ~0ull, 0x8000000000000000ull},
        {3, 0, ~0ull, 3},
    };
    for (const URow& r : urows) {
        SCOPED_TRACE(std::to_string(r.a) + " /u " + std::to_string(r.b));
        uint64_t lo = 0, hi = 0;
        DDIVU(U64(r.a), U64(r.b), &lo, &hi);
        EXPECT_EQ(lo, r.lo);
        EXPECT_EQ(hi, r.hi);
    }
}

TEST(DoubleWordArithmeticTest, MultiplyGivesAll128Bits) {
    uint64_t lo = 0, hi = 0;
    DMULT(-1, 1, &lo, &hi);
    EXPECT_EQ(lo, ~0ull);
    EXPECT_EQ(hi, ~0ull);
    // (-2^63) squared is 2^126, which is bit 62 of the upper half.
    DMULT(INT64_MIN, INT64_MIN, &lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0x4000000000000000ull);
    // (2^64 - 1) squared is 2^128 - 2^65 + 1, so hi is 2^64 - 2 and lo is 1.
    DMULTU(~0ull, ~0ull, &lo, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 0xFFFFFFFFFFFFFFFEull);
    DMULTU(~0ull, 1, &lo, &hi);  // the same bits unsigned: no sign in hi
    EXPECT_EQ(lo, ~0ull);
    EXPECT_EQ(hi, 0u);
}

// ---- float to integer conversions ---------------------------------------------------------------

constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
constexpr double dinf = std::numeric_limits<double>::infinity();

TEST(ConversionTest, OutOfRangeAndNanGiveTheIndefiniteValue) {
    // Two expected values a row, because narrowing to float can carry an input over the limit
    // before it is converted.
    struct WRow {
        double v;
        int32_t from_float, from_double;
    };
    // Out of range, infinite and NaN inputs give the integer indefinite value.
    const WRow w_rows[] = {
        {3.9, 3, 3},
        {-3.9, -3, -3},
        {-0.0, 0, 0},
        {2147483520.0, 2147483520, 2147483520},  // largest float below 2^31
        {2147483647.9, INT32_MIN, 2147483647},   // as a float this rounds up to 2^31
        {2147483648.0, INT32_MIN, INT32_MIN},
        {-2147483648.0, INT32_MIN, INT32_MIN},   // in range: INT32_MIN itself
        {-2147483904.0, INT32_MIN, INT32_MIN},
        {1e30, INT32_MIN, INT32_MIN},
        {dinf, INT32_MIN, INT32_MIN},
        {-dinf, INT32_MIN, INT32_MIN},
        {dnan, INT32_MIN, INT32_MIN},
    };
    for (const WRow& r : w_rows) {
        SCOPED_TRACE(r.v);
        // Reading through volatile keeps the compiler from working the conversion out at build
        // time, so the run-time path is what gets tested.
        volatile float f = static_cast<float>(r.v);
        volatile double d = r.v;
        EXPECT_EQ(TRUNC_W_S(f), r.from_float);
        EXPECT_EQ(TRUNC_W_D(d), r.from_double);
    }
    struct LRow {
        double v;
        int64_t want;
    };
    // 4503599627370497 is 2^52 + 1, which needs all 53 bits of a double's precision; a detour
    // through float would lose the final 1.
    const LRow l_rows[] = {
        {-3.9, -3},
        {4503599627370497.0, 4503599627370497},
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
        {9223372036854775808.0, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
        {1e300, INT64_MIN},
        {-dinf, INT64_MIN},
        {dnan, INT64_MIN},
    };
    for (const LRow& r : l_rows) {
        SCOPED_TRACE(r.v);
        volatile double d = r.v;
        EXPECT_EQ(TRUNC_L_D(d), r.want);
    }
    // 1e19 is above 2^63, about 9.22e18, while -123456.75 is exact as a float and loses only its
    // fraction.
    volatile float big = 1e19f, nan = fnan, inf = finf, ok = -123456.75f;
    EXPECT_EQ(TRUNC_L_S(big), INT64_MIN);
    EXPECT_EQ(TRUNC_L_S(nan), INT64_MIN);
    EXPECT_EQ(TRUNC_L_S(inf), INT64_MIN);
    EXPECT_EQ(TRUNC_L_S(ok), -123456);
}

// The FPU control word is per thread; each test returns to round-to-nearest.
class RoundingTest : public ::testing::Test {
protected:
    // GoogleTest runs TearDown after a failed assertion too, so a mode set by one test does not
    // reach the next.
    void TearDown() override { set_cop1_cs(0); }
};

TEST_F(RoundingTest, ControlWordRoundingModesDriveConversions) {
    struct Row {
        uint32_t cs;
        double v;
        int32_t want;
    };
    const Row rows[] = {
        {0, 2.5, 2},  {0, 3.5, 4},   {0, -2.5, -2},  {0, 2.6, 3},    // nearest, ties to even
        {1, 2.9, 2},  {1, -2.9, -2},                                 // toward zero
        {2, 2.1, 3},  {2, -2.9, -2},                                 // toward +infinity
        {3, 2.9, 2},  {3, -2.1, -3},                                 // toward -infinity
        {0x01000003, -2.1, -3},                                      // other bits do not change the mode
        {2, 2147483647.5, INT32_MIN},                                // rounding pushes it out of range
        {3, 2147483647.5, 2147483647},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.cs) + " " + std::to_string(r.v));
        set_cop1_cs(r.cs);
        // The whole word must read back, including bits that do not select a mode, as in the
        // 0x01000003 row.
        EXPECT_EQ(get_cop1_cs(), r.cs);
        volatile double d = r.v;
        EXPECT_EQ(CVT_W_D(d), r.want);
        // 2147483647.5 has no exact float, so those rows would no longer test the same value; they
        // are left to the double conversions.
        if (r.v > -1e9 && r.v < 1e9) {
            volatile float f = static_cast<float>(r.v);
            EXPECT_EQ(CVT_W_S(f), r.want);
            EXPECT_EQ(CVT_L_S(f), r.want);
        }
        // The one row expecting INT32_MIN is 2147483647.5 rounded up. Its result 2147483648 does
        // not fit 32 bits but does fit 64, so the wide conversion returns it as it is.
        EXPECT_EQ(CVT_L_D(d), static_cast<int64_t>(r.want == INT32_MIN ? 2147483648ll : r.want));
    }
    volatile float nan = fnan;
    volatile double dn = dnan;
    EXPECT_EQ(CVT_W_S(nan), INT32_MIN);
    EXPECT_EQ(CVT_L_D(dn), INT64_MIN);
}

TEST_F(RoundingTest, ControlWordRoundingModesDriveArithmetic) {
    // Volatile operands make each division happen after its mode is set; one computed at build
    // time would ignore the mode.
    volatile float one = 1.0f, three = 3.0f;
    volatile double third = 1.0 / 3.0;
    set_cop1_cs(2);
    const float up = DIV_S(one, three);
    const float narrowed_up = CVT_S_D(third);
    set_cop1_cs(3);
    const float down = DIV_S(one, three);
    const float narrowed_down = CVT_S_D(third);
    set_cop1_cs(1);
    const float toward_zero = DIV_S(one, three);
    // One third lies strictly between two neighbouring floats, so rounding up and rounding down
    // must give results exactly one step apart.
    EXPECT_EQ(up, std::nextafter(down, 1.0f));
    EXPECT_EQ(narrowed_up, std::nextafter(narrowed_down, 1.0f));
    // For a positive quotient, rounding toward zero is rounding down.
    EXPECT_EQ(toward_zero, down);
    set_cop1_cs(0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
