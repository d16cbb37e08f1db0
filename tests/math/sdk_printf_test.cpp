// sprintf and the printf engine: a table of formats against expected text (and
// the host's snprintf where the two libraries agree), the arguments' layout in
// console memory, %n, the return value and terminator, and an output routine
// that gives up part way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kalvo/sections.h"
#include "sdk/sdk.h"
#include "sdk_fixture.h"

namespace sdk_test {
namespace {

constexpr uint32_t buffer = slot(0);
constexpr uint32_t format_text = slot(2);
constexpr uint32_t strings = slot(3);

class SdkPrintfTest : public SdkTest {
protected:
    struct Result {
        std::string text;
        int32_t returned;
    };
    // sprintf(buffer, format, words...) as the game calls it.
    Result format(const std::string& fmt, std::initializer_list<uint32_t> words = {}) {
        at(format_text).text(fmt.c_str());
        // Fill the buffer so a missing terminator shows.
        for (uint32_t i = 0; i < 0x1800; i += 4) kalvo::write_u32(rdram, buffer + i, 0x5A5A5A5A);
        std::vector<uint32_t> args = {buffer, format_text};
        args.insert(args.end(), words);
        fh_test::GameCaller caller(rdram);
        fh_test::CallResult r;
        switch (args.size()) {  // GameCaller takes an initializer list
            case 2: r = caller.call(game::sprintf, {args[0], args[1]}); break;
            case 3: r = caller.call(game::sprintf, {args[0], args[1], args[2]}); break;
            case 4: r = caller.call(game::sprintf, {args[0], args[1], args[2], args[3]}); break;
            case 5: r = caller.call(game::sprintf, {args[0], args[1], args[2], args[3], args[4]}); break;
            case 6: r = caller.call(game::sprintf, {args[0], args[1], args[2], args[3], args[4], args[5]}); break;
            case 7:
                r = caller.call(game::sprintf, {args[0], args[1], args[2], args[3], args[4], args[5], args[6]});
                break;
            default: ADD_FAILURE() << "too many arguments"; return {};
        }
        uint32_t extra = static_cast<uint32_t>(args.size() > 4 ? args.size() - 4 : 0);
        EXPECT_EQ(static_cast<uint32_t>(caller.context().r29),
                  fh_test::GameCaller::default_stack_top - ((16 + 4 * extra + 7) & ~7u))
            << "stack pointer restored";
        return {string_at(buffer), static_cast<int32_t>(r.v0)};
    }
};

TEST_F(SdkPrintfTest, IntegerConversionsAgreeWithTheHostLibrary) {
    // Formats whose meaning the two libraries share, with one int argument.
    const char* formats[] = {"%d",   "%5d",   "%-5d|",  "%05d",   "%+d",   "% d",    "%+05d", "%.3d", "%8.3d",
                             "%-8.3d|", "%08.3d", "%x",  "%X",     "%#x",   "%#X",    "%#08x", "%o",   "%#o",
                             "%u",   "%+u",   "% x",    "%hd",    "%hu",   "%hx",    "%ld",   "%lx",  "%.0d",
                             "%5.0d|", "%-05d|", "%c",   "%3c|",   "%-3c|", "%40d",   "%-40d|", "%070d", "<%d>"};
    const int32_t values[] = {0, 1, 42, -42, 255, -1, 65535, 0x7FFFFFFF, static_cast<int32_t>(0x80000000), 8,
                              -32768, 123456};
    for (const char* fmt : formats) {
        for (int32_t v : values) {
            std::string f = fmt;
            // Where the libraries differ: the alternate form of zero, and %c of
            // values that are not single characters.
            if (v == 0 && f.find('#') != std::string::npos) continue;
            if (f.find('c') != std::string::npos && (v < 32 || v > 126)) continue;
            SCOPED_TRACE(::testing::Message() << fmt << " of " << v);
            std::string want;
            if (f.find("%h") != std::string::npos) {
                char out[64];
                if (f == "%hd") std::snprintf(out, sizeof out, "%hd", static_cast<short>(v));
                else if (f == "%hu") std::snprintf(out, sizeof out, "%hu", static_cast<unsigned short>(v));
                else std::snprintf(out, sizeof out, "%hx", static_cast<unsigned short>(v));
                want = out;
            } else if (f.find('l') != std::string::npos) {
                char out[64];
                if (f == "%ld") std::snprintf(out, sizeof out, "%d", v);
                else std::snprintf(out, sizeof out, "%x", static_cast<unsigned>(v));
                want = out;
            } else {
                char out[128];
                std::snprintf(out, sizeof out, fmt, v);
                want = out;
            }
            Result r = format(fmt, {static_cast<uint32_t>(v)});
            EXPECT_EQ(r.text, want);
            EXPECT_EQ(r.returned, static_cast<int32_t>(want.size()));
        }
    }
}

TEST_F(SdkPrintfTest, FormatsOfTheGamesLibrary) {
    at(strings).text("abcdef");
    at(strings + 0x10).text("");
    struct Row {
        const char* format;
        std::vector<uint32_t> words;
        const char* want;
    };
    const Row rows[] = {
        {"%5d", {42}, "   42"},
        {"%-5d|", {42}, "42   |"},
        {"%05d", {static_cast<uint32_t>(-42)}, "-0042"},
        {"%.0d", {0}, ""},
        {"%d", {0}, "0"},
        {"%#x", {255}, "0xff"},
        {"%#o", {8}, "010"},
        {"%X", {255}, "FF"},
        {"%#x", {0}, "0x0"},  // the prefix does not depend on the value
        {"%#o", {0}, "00"},
        {"%lx", {0xFFFFFFFF}, "ffffffff"},
        {"%p", {0x80123456}, "80123456"},
        {"%#p", {0x10}, "10"},  // never a prefix
        {"%+p", {0x10}, "10"},
        {"%hd", {65535}, "-1"},
        {"%hu", {65535}, "65535"},
        {"%hu", {0x12345678}, "22136"},
        {"%.3s", {strings}, "abc"},
        {"%s|", {strings + 0x10}, "|"},
        {"%8s|", {strings}, "  abcdef|"},
        {"%-8.2s|", {strings}, "ab      |"},
        {"%.*s", {2, strings}, "ab"},
        {"%.*s", {static_cast<uint32_t>(-1), strings}, "abcdef"},  // negative: no precision
        {"%*d|", {5, 7}, "    7|"},
        {"%*d|", {static_cast<uint32_t>(-5), 7}, "7    |"},  // negative width: left-justified
        {"%.*d", {4, 7}, "0007"},
        {"%f", {0xBFF80000, 0}, "-"},  // -1.5: float fields carry only the sign
        {"%+f", {0x3FF80000, 0}, "+"},
        {"% e", {0x3FF80000, 0}, " "},
        {"%8f|", {0x40000000, 0}, "        |"},
        {"%-4G|", {0x80000000, 0}, "-   |"},  // -0.0
        {"%y", {}, "y"},
        {"%%", {}, "%"},
        {"%5%", {}, "    %"},
        {"a%%b%dc", {1}, "a%b1c"},
        {"%c%c%c", {'f', 'h', 0x100 | '!'}, "fh!"},
        {"%0-5d|", {3}, "3    |"},
        {"%lld", {0x7FFFFFFF, 0xFFFFFFFF}, "9223372036854775807"},
        {"%lld", {0x80000000, 0}, "-9223372036854775808"},
        {"%llx", {0xFFFFFFFF, 0xFFFFFFFF}, "ffffffffffffffff"},
        {"%llo", {0x80000000, 0}, "1000000000000000000000"},
        {"%Lu", {0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        std::vector<uint32_t> w = r.words;
        w.resize(4, 0);
        Result got = format(r.format, {w[0], w[1], w[2], w[3]});
        EXPECT_EQ(got.text, r.want);
        EXPECT_EQ(got.returned, static_cast<int32_t>(std::strlen(r.want)));
    }
}

TEST_F(SdkPrintfTest, SixtyFourBitArgumentsComeFromAlignedSlots) {
    // sprintf(buf, fmt, int, long long, int): the long long skips a slot to
    // start on an 8-byte boundary, exactly as the console's compiler passes it.
    Result r = format("%d %lld %d", {5, 0xDEAD, 0xFFFFFFFF, 0xFFFFFFFE, 9});
    EXPECT_EQ(r.text, "5 -2 9");
    // So does a double after an int.
    r = format("%d:%f:%d", {3, 0, 0xC0000000, 0, 4});
    EXPECT_EQ(r.text, "3:-:4");
}

TEST_F(SdkPrintfTest, WidthAndPrecisionDigitsStopGrowingAt999) {
    Result r = format("%123456d", {1});
    EXPECT_EQ(r.returned, 1234);
    EXPECT_EQ(r.text, std::string(1233, ' ') + "1");
    r = format("%.99999d", {1});
    EXPECT_EQ(r.returned, 999);
    EXPECT_EQ(r.text, std::string(998, '0') + "1");
}

TEST_F(SdkPrintfTest, CountConversionStoresWithoutOutput) {
    const uint32_t target = slot(4);
    at(target).u32(0xAAAAAAAA).u32(0xBBBBBBBB);
    Result r = format("abc%ndef", {target});
    EXPECT_EQ(r.text, "abcdef");
    EXPECT_EQ(r.returned, 6);
    EXPECT_EQ(kalvo::read_u32(rdram, target), 3u);
    EXPECT_EQ(kalvo::read_u32(rdram, target + 4), 0xBBBBBBBBu);

    at(target).u32(0xAAAAAAAA).u32(0xBBBBBBBB);
    format("%5d%hn", {1, target});
    EXPECT_EQ(kalvo::read_u32(rdram, target), 0x0005AAAAu);  // a half-word at the address

    at(target).u32(0xAAAAAAAA).u32(0xBBBBBBBB);
    format("%s%lln", {format_text, target});  // the format itself: 6 characters
    EXPECT_EQ(kalvo::read_u64(rdram, target), 6u);
}

TEST_F(SdkPrintfTest, ReturnsTheLengthAndTerminatesTheText) {
    Result r = format("fern %s %d", {format_text + 5, 7});
    // format_text + 5 is the "%s %d" tail of the format itself.
    EXPECT_EQ(r.text, "fern %s %d 7");
    EXPECT_EQ(r.returned, 12);
    EXPECT_EQ(kalvo::read_u8(rdram, buffer + 12), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, buffer + 13), 0x5A);  // nothing past the terminator

    r = format("");
    EXPECT_EQ(r.returned, 0);
    EXPECT_EQ(kalvo::read_u8(rdram, buffer), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, buffer + 1), 0x5A);
}

TEST_F(SdkPrintfTest, FormatEndingInsideAConversionStopsAtItsEnd) {
    for (const char* fmt : {"ab%", "ab%-", "ab%5", "ab%.", "ab%.2", "ab%l", "ab%ll", "ab%#0"}) {
        SCOPED_TRACE(fmt);
        Result r = format(fmt, {1, 2});
        EXPECT_EQ(r.text, "ab");
        EXPECT_EQ(r.returned, 2);
    }
}

// ---- the engine with an output routine of the test's own ----------------------------

// Output routine: appends to a log in console memory while a budget of calls
// lasts, then fails (returns 0). Its argument is the log's write position.
constexpr uint32_t log_start = slot(6);
constexpr uint32_t calls_left = slot(5);
constexpr uint32_t call_log = slot(5) + 4;  // count of each call, in order
constexpr uint32_t output_address = 0x002A0100;

void budget_output(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t position = static_cast<uint32_t>(ctx->r4);
    uint32_t source = static_cast<uint32_t>(ctx->r5);
    uint32_t count = static_cast<uint32_t>(ctx->r6);
    uint32_t left = kalvo::read_u32(rdram, calls_left);
    uint32_t calls = kalvo::read_u32(rdram, call_log);
    kalvo::write_u32(rdram, call_log + 4 + 4 * calls, count);
    kalvo::write_u32(rdram, call_log, calls + 1);
    if (left == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    kalvo::write_u32(rdram, calls_left, left - 1);
    for (uint32_t i = 0; i < count; ++i) kalvo::write_u8(rdram, position + i, kalvo::read_u8(rdram, source + i));
    kalvo::set_result_u32(ctx, position + count);
}

class SdkPrintfEngineTest : public SdkPrintfTest {
protected:
    void SetUp() override {
        SdkPrintfTest::SetUp();
        kalvo::add_function_lookup(output_address, budget_output);
    }
    // Runs the engine over `fmt` with word arguments laid out at `args` and a
    // budget of output calls; returns the engine's count.
    int32_t run(const char* fmt, std::initializer_list<uint32_t> words, uint32_t budget) {
        at(format_text).text(fmt);
        fh_test::BeWriter w = at(slot(7));
        for (uint32_t v : words) w.u32(v);
        at(calls_left).u32(budget).u32(0);
        return static_cast<int32_t>(
            call(game::printf_engine, {output_address, log_start, format_text, slot(7)}).v0);
    }
    std::vector<uint32_t> piece_sizes() const {
        std::vector<uint32_t> v;
        uint32_t n = kalvo::read_u32(rdram, call_log);
        for (uint32_t i = 0; i < n; ++i) v.push_back(kalvo::read_u32(rdram, call_log + 4 + 4 * i));
        return v;
    }
    std::string logged(uint32_t n) const {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char>(kalvo::read_u8(rdram, log_start + i)));
        return s;
    }
};

TEST_F(SdkPrintfEngineTest, PiecesGoOutInOrderWithPaddingInRunsOf32) {
    EXPECT_EQ(run("<%-#40x>", {0xBEEF}, 100), 42);
    EXPECT_EQ(logged(42), "<0xbeef" + std::string(34, ' ') + ">");
    // Literal, prefix, text, 32 spaces, 2 spaces, literal.
    EXPECT_EQ(piece_sizes(), (std::vector<uint32_t>{1, 2, 4, 32, 2, 1}));

    EXPECT_EQ(run("%+070d", {5}, 100), 70);
    EXPECT_EQ(logged(70), "+" + std::string(68, '0') + "5");
    EXPECT_EQ(piece_sizes(), (std::vector<uint32_t>{1, 32, 32, 4, 1}));
}

TEST_F(SdkPrintfEngineTest, AFailingOutputRoutineEndsTheEngineAtOnce) {
    // Budget of 3 calls over "ab", "   ", "-", "42", "cd": the fourth call fails.
    EXPECT_EQ(run("ab%6dcd", {static_cast<uint32_t>(-42)}, 3), 6);
    EXPECT_EQ(piece_sizes(), (std::vector<uint32_t>{2, 3, 1, 2}));
    EXPECT_EQ(logged(6), "ab   -");
    // Failing on the first literal run: nothing counted.
    EXPECT_EQ(run("hello %d", {1}, 0), 0);
    EXPECT_EQ(piece_sizes(), (std::vector<uint32_t>{6}));
    // Failing inside a long padding run counts the pieces that went out.
    EXPECT_EQ(run("%70d", {1}, 2), 64);
    EXPECT_EQ(piece_sizes(), (std::vector<uint32_t>{32, 32, 5}));
}

// A '*' width or precision beyond the widest written field (9989) is clamped to
// it, in either sign: the field stays bounded and its arithmetic defined.
TEST_F(SdkPrintfEngineTest, StarValuesBeyondTheWidestFieldAreClamped) {
    struct Row {
        const char* format;
        uint32_t star;
        int32_t count;
        char first, last;
    };
    const Row rows[] = {
        {"%*d", 0x80000000u, 9989, '7', ' '},  // the most negative int: left-justified
        {"%*d", 0x80000001u, 9989, '7', ' '},
        {"%*d", 0x7FFFFFFFu, 9989, ' ', '7'},
        {"%*d", static_cast<uint32_t>(-9989), 9989, '7', ' '},
        {"%*d", 9990, 9989, ' ', '7'},
        {"%.*d", 0x7FFFFFFFu, 9989, '0', '7'},
        {"%.*d", 0x80000000u, 1, '7', '7'},  // negative: no precision
        {"%*s", 0x80000000u, 9989, 'a', ' '},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.format << " with " << std::hex << r.star);
        const uint32_t value = r.format[2] == 's' ? strings : 7;
        if (value == strings) at(strings).text("a");
        ASSERT_EQ(run(r.format, {r.star, value}, 1000), r.count);
        const std::string text = logged(static_cast<uint32_t>(r.count));
        EXPECT_EQ(text.front(), r.first);
        EXPECT_EQ(text.back(), r.last);
    }
}

TEST_F(SdkPrintfEngineTest, ReportsAnUnregisteredOutputRoutine) {
    at(format_text).text("x");
    EXPECT_EXIT(
        {
            call(game::printf_engine, {0x002A0104, log_start, format_text, slot(7)});
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Failed to find function at 0x002A0104");
}

}  // namespace
}  // namespace sdk_test
