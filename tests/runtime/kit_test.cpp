// The test kit on a small hand-written game function, and the game's own
// section tables checked against the symbol list.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fh_paths.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "sections.h"
#include "support/console_memory.h"

namespace kit_game {

// kit_mul_u64 0x80300010  a0=x a1=y -> v0:v1 = x * y (64-bit)
KALVO_FUNC void kit_mul_u64(uint8_t* rdram, kalvo_context* ctx) {
    // Both arguments are taken before anything is written to the stack.
    uint32_t x = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t y = kalvo::arg_u32(rdram, ctx, 1);
    // Callees may use the home slots of their arguments in the caller's frame.
    kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0, x);
    // These slots belong to the caller's frame, so a caller that kept live data at sp + 0 or sp +
    // 4 across the call would lose it.
    kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4, y);
    // Widening x first makes the product 64 bits wide; two uint32_t factors would wrap at 32 bits.
    kalvo::set_result_u64(ctx, static_cast<uint64_t>(x) * y);
}

// kit_dot_plus 0x80300100  a0=x0 a1=y0 a2=x1 a3=y1 sp+16=bias -> v0:v1 = x0*y0 + x1*y1 + bias
KALVO_FUNC void kit_dot_plus(uint8_t* rdram, kalvo_context* ctx) {
    // All five arguments are read before open_frame moves the stack pointer, since the fifth is
    // found at sp + 16 of the caller.
    uint32_t x0 = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t y0 = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t x1 = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t y1 = kalvo::arg_u32(rdram, ctx, 3);
    uint32_t bias = kalvo::arg_u32(rdram, ctx, 4);
    // x1, y1 and bias stay in the frame across the calls, above the home slots.
    uint32_t sp = kalvo::open_frame(ctx, 32);
    // The home slots take sp + 0 to sp + 15, so saved values start at sp + 16, out of reach of the
    // writes in kit_mul_u64.
    kalvo::write_u32(rdram, sp + 16, x1);
    kalvo::write_u32(rdram, sp + 20, y1);
    kalvo::write_u32(rdram, sp + 24, bias);
    kalvo::set_arg_u32(rdram, ctx, 0, x0);
    kalvo::set_arg_u32(rdram, ctx, 1, y0);
    kit_mul_u64(rdram, ctx);
    // The first product must be taken now, because the second call overwrites the same result
    // registers.
    uint64_t sum = kalvo::result_u64(ctx);
    kalvo::set_arg_u32(rdram, ctx, 0, kalvo::read_u32(rdram, sp + 16));
    kalvo::set_arg_u32(rdram, ctx, 1, kalvo::read_u32(rdram, sp + 20));
    kit_mul_u64(rdram, ctx);
    sum += kalvo::result_u64(ctx) + kalvo::read_u32(rdram, sp + 24);
    // Must release the same 32 bytes that open_frame took, or the caller gets back a wrong stack
    // pointer.
    kalvo::close_frame(ctx, 32);
    kalvo::set_result_u64(ctx, sum);
}

}  // namespace kit_game

namespace {

class GameKitTest : public fh_test::ConsoleMemoryTest {};

TEST_F(GameKitTest, CallsByAddressWithAStackArgumentAndA64BitResult) {
    // Puts both functions at fixed addresses, so the caller can reach them by number as well as by
    // pointer.
    fh_test::TestSection section(0x80300000, 0x1000,
                                 {{0x80300010, kit_game::kit_mul_u64}, {0x80300100, kit_game::kit_dot_plus}});
    fh_test::GameCaller caller(rdram);
    const uint32_t x0 = 0xFFFFFFFF, y0 = 0xFFFFFFFF, x1 = 0x80000000, y1 = 3, bias = 0x12345678;
    // The first product is 0xFFFFFFFE00000001 and the second 0x180000000; together they make
    // 0xFFFFFFFF80000001, and the bias gives the total. Both words have bit 31 set, which the
    // sign-extension checks below need.
    const uint64_t want = uint64_t{x0} * y0 + uint64_t{x1} * y1 + bias;  // 0xFFFFFFFF92345679

    fh_test::CallResult r = caller.call(0x80300100, {x0, y0, x1, y1, bias});
    EXPECT_EQ(r.v0v1(), want);
    EXPECT_EQ(r.v0, 0xFFFFFFFFu);
    EXPECT_EQ(r.v1, 0x92345679u);
    // Both result registers hold their words sign-extended.
    EXPECT_EQ(caller.context().r2, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(caller.context().r3, 0xFFFFFFFF92345679ull);
    // The fifth argument sat at sp + 16 of the caller, and the callee closed its frame.
    const uint32_t sp = static_cast<uint32_t>(caller.context().r29);
    EXPECT_EQ(sp % 8, 0u);
    EXPECT_LT(sp, fh_test::GameCaller::default_stack_top);
    EXPECT_EQ(kalvo::read_u32(rdram, sp + 16), bias);
    EXPECT_EQ(caller.context().r29 >> 32, 0xFFFFFFFFull);  // still sign-extended

    // Small values, so a lost stack argument or a swapped word would show.
    r = caller.call(0x80300100, {2, 3, 4, 5, 7});
    EXPECT_EQ(r.v0v1(), 2u * 3 + 4 * 5 + 7);
    EXPECT_EQ(r.v0, 0u);

    // The callee alone, by address through the lookup and by pointer.
    EXPECT_EQ(caller.call(0x80300010, {0x10000, 0x10000}).v0v1(), 0x100000000ull);
    // The lookup takes the address as a register holds it, sign-extended, and must find the
    // function placed at 0x80300010.
    EXPECT_EQ(LOOKUP_FUNC(0xFFFFFFFF80300010ull), &kit_game::kit_mul_u64);
    // 1 + 1 + 0xFFFFFFFF carries into the upper word, so a sum kept in 32 bits would fail.
    EXPECT_EQ(caller.call(kit_game::kit_dot_plus, {1, 1, 1, 1, 0xFFFFFFFF}).v0v1(), 0x100000001ull);
}

TEST_F(GameKitTest, BigEndianWriterLaysRecordsOutAsTheGameReadsThem) {
    // The byte at 0x80001001 leaves the halfword aligned at 0x80001002, and align(4) then has
    // nothing to skip. After the s16 ends at 0x8000100A, align(8) moves on to 0x80001010. The text
    // takes two letters and a zero byte, which puts the end at 0x8000101B.
    uint32_t end = at(0x80001001).u8(0xAB).u16(0xC0DE).align(4).u32(0x01020304).s16(-2).align(8).f64(1.5)
                       .text("ok").address();
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80001001), 0xAB);
    EXPECT_EQ(kalvo::read_u16(rdram, 0x80001002), 0xC0DE);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001004), 0x01020304u);
    EXPECT_EQ(kalvo::read_s16(rdram, 0x80001008), -2);
    EXPECT_EQ(kalvo::read_f64(rdram, 0x80001010), 1.5);
    EXPECT_EQ(kalvo::read_u8(rdram, 0x80001018), 'o');
    EXPECT_EQ(kalvo::read_u8(rdram, 0x8000101A), 0);
    EXPECT_EQ(end, 0x8000101Bu);
}

// ---- the game's own section tables ----------------------------------------------------------

struct Symbol {
    std::string kind;
    std::string name;
};

// address -> binding name, from the project's symbol list.
std::map<uint32_t, Symbol> read_symbols(const std::string& path) {
    // A file that cannot be opened gives an empty map, and an address listed twice keeps its last
    // entry.
    std::map<uint32_t, Symbol> symbols;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // Lines with fewer than three tab-separated fields are skipped, and columns after the
        // third are ignored.
        if (!std::getline(fields, address, '\t') || !std::getline(fields, kind, '\t') ||
            !std::getline(fields, name, '\t'))
            continue;
        // Base 16 accepts the address with or without 0x; text that is not a number makes stoul
        // throw, which fails the test.
        symbols[static_cast<uint32_t>(std::stoul(address, nullptr, 16))] = {kind, name};
    }
    return symbols;
}

TEST(GameSectionsTest, EveryAreaRowLiesInOneSection) {
    // Shared by all tables, so an address repeated in another area is caught too; the sort check
    // starts again with each table.
    std::set<uint32_t> seen;
    for (const game::AreaTable& table : game::area_tables()) {
        uint32_t previous = 0;
        for (const game::FunctionRow& row : table.rows) {
            SCOPED_TRACE(std::string(table.area) + " " + row.name);
            EXPECT_GT(row.vram, previous) << "rows sorted by address";
            previous = row.vram;
            EXPECT_NE(row.function, nullptr);
            EXPECT_EQ(row.vram % 4, 0u);
            EXPECT_TRUE(seen.insert(row.vram).second) << "address listed twice";
            int inside = 0;
            for (const game::SectionLayout& layout : game::section_layouts) {
                // The first comparison keeps the unsigned subtraction from wrapping for rows below
                // the section.
                if (row.vram >= layout.vram && row.vram - layout.vram < layout.size) {
                    ++inside;
                    // The function's whole body must fit in the section, not just its first
                    // instruction.
                    EXPECT_LE(row.vram - layout.vram + row.mips_size, layout.size);
                }
            }
            // A row outside every section would silently never be registered.
            EXPECT_EQ(inside, 1);
        }
    }
}

TEST(GameSectionsTest, SectionTablesAreSortedUniqueAndInside) {
    kalvo::SectionTable table = game::code_sections();
    ASSERT_EQ(table.count, std::size(game::section_layouts));
    size_t rows = 0;
    for (const game::AreaTable& area : game::area_tables()) rows += area.rows.size();
    size_t functions = 0;
    for (uint64_t s = 0; s < table.count; ++s) {
        const kalvo::CodeSection& section = table.sections[s];
        SCOPED_TRACE(section.vram);
        // A section's index must equal its position in the table.
        EXPECT_EQ(section.table_index, s);
        EXPECT_LT(section.table_index, table.total_slots);
        functions += section.function_count;
        for (uint64_t i = 0; i < section.function_count; ++i) {
            const kalvo::SectionFunction& f = section.functions[i];
            EXPECT_LT(f.offset, section.size);
            if (i > 0) {
                EXPECT_GT(f.offset, section.functions[i - 1].offset) << "sorted and unique";
            }
        }
    }
    // Equal totals show that building the sections neither dropped nor repeated a row.
    EXPECT_EQ(functions, rows);
}

TEST(GameSectionsTest, RowNamesAreTheBindingNames) {
    const std::string path = FH_SYMBOLS_TSV;
    if (!std::ifstream(path)) GTEST_SKIP() << "symbol list not found at " << path;
    const std::map<uint32_t, Symbol> symbols = read_symbols(path);
    // Guards against a list that opens but parses to almost nothing, and stops before every row
    // reports a missing symbol.
    ASSERT_GT(symbols.size(), 1000u);
    for (const game::AreaTable& table : game::area_tables()) {
        for (const game::FunctionRow& row : table.rows) {
            auto it = symbols.find(row.vram);
            ASSERT_NE(it, symbols.end()) << row.name << " at 0x" << std::hex << row.vram << " is not in the list";
            EXPECT_EQ(row.name, it->second.name) << "at 0x" << std::hex << row.vram;
            EXPECT_EQ(it->second.kind, "function") << row.name;
        }
    }
}

TEST_F(GameKitTest, TheGameSectionsServeLookupsAtTheirVram) {
    // The order matters: the tables are registered, the loaded state is reset, and only then is
    // each section loaded at its own vram, so that the lookups below have something to find.
    kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
    kalvo::reset_code_sections();
    for (const game::SectionLayout& layout : game::section_layouts)
        kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
    fh_test::GameCaller caller(rdram);
    size_t checked = 0;
    for (const game::AreaTable& table : game::area_tables()) {
        for (const game::FunctionRow& row : table.rows) {
            EXPECT_EQ(kalvo::get_function(row.vram), row.function) << row.name;
            ++checked;
        }
    }
    // With empty tables the loop above would pass without checking anything.
    EXPECT_GT(checked, 0u);
    // osGetMemSize_kalvo answers the console's 8 MiB.
    EXPECT_EQ(caller.call(0x0029D308).v0, 0x800000u);
}

}  // namespace

namespace {

// A mod's replacement writes a jump over a function's first 16 bytes: each
// registered function starts on 16 bytes of its own.
TEST(GameSectionsTest, EveryFunctionStartsOnSixteenBytesOfItsOwn) {
    // The map is ordered by address, so functions from different areas become neighbours and their
    // distances can be compared in one pass.
    std::map<uintptr_t, std::string> starts;
    for (const game::AreaTable& table : game::area_tables())
        for (const game::FunctionRow& row : table.rows)
            starts.emplace(reinterpret_cast<uintptr_t>(row.function), row.name);
    uintptr_t previous = 0;
    for (const auto& [start, name] : starts) {
        EXPECT_EQ(start % 16, 0u) << name;
        // Zero marks the first entry, which has no predecessor to measure from.
        if (previous) {
            EXPECT_GE(start - previous, 16u) << name;
        }
        previous = start;
    }
    EXPECT_FALSE(starts.empty());
}

}  // namespace
