// The translation context: its defaults, functions sharing an address, the
// events the reader enters by name, and moves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "N64Kalvo/symbol_file.h"

namespace context_test {

using N64Kalvo::TranslationContext;

// Both the default state and a moved-from context are checked against this one list, so a
// moved-from context has to match a new one in its flags too, with allowJalAddends back to true.
// The EXPECT macros carry on after a failure, so one run reports each field that differs. A field
// added to the context is covered here only once it gets its own line.
void expectFresh(const TranslationContext& c) {
    EXPECT_TRUE(c.sections.empty());
    EXPECT_TRUE(c.functions.empty());
    EXPECT_TRUE(c.functionsByVram.empty());
    EXPECT_TRUE(c.romBytes.empty());
    EXPECT_TRUE(c.dependencies.empty());
    EXPECT_TRUE(c.importSymbols.empty());
    EXPECT_TRUE(c.eventSymbols.empty());
    EXPECT_TRUE(c.referenceSymbolsByName.empty());
    EXPECT_TRUE(c.hooks.empty());
    EXPECT_TRUE(c.allowJalAddends);
    EXPECT_FALSE(c.keepReferenceLo16Hi16);
    EXPECT_FALSE(c.useLookupForAllCalls);
    EXPECT_FALSE(c.traceMode);
}

// A symbol file of one section at 0x80000000 with two functions at offset 0
// (4 bytes each), one of them exported as "f", and two events "e0", "e1".
std::vector<uint8_t> sharedAddressFile() {
    std::vector<uint8_t> b = {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S'};
    // Words are appended least significant byte first: 0x80000000 becomes 00 00 00 80.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(1);
    // sections, dependencies, imports, dependency events, replacements, exports, callbacks, events, hooks, strings
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u, 1u, 0u, 2u, 0u, 8u}) u32(v);
    // Strings carry no terminator and are found by offset and length: "f" is (0, 1), "e0" is (1,
    // 2), "e1" is (3, 2). Three zero bytes fill the five characters up to the 8 announced in the
    // counts above.
    for (char c : std::array<char, 8>{'f', 'e', '0', 'e', '1', 0, 0, 0}) b.push_back(static_cast<uint8_t>(c));
    for (uint32_t v : {0u, 0u, 0x80000000u, 8u, 0u, 2u, 0u}) u32(v);  // section
    // Each pair is an offset and a size, so both functions cover the same single word.
    for (uint32_t v : {0u, 4u, 0u, 4u}) u32(v);                        // two functions at offset 0
    for (uint32_t v : {1u, 0u, 1u}) u32(v);                            // export function 1 as "f"
    for (uint32_t v : {1u, 2u, 3u, 2u}) u32(v);                        // events "e0", "e1"
    return b;
}

TEST(TranslationContext, DefaultsAreEmptyWithJalAddendsAllowed) {
    const TranslationContext context;
    expectFresh(context);
}

TEST(TranslationContext, ReadFunctionsSharingAnAddressAndEventsByName) {
    const std::vector<uint8_t> file = sharedAddressFile();
    const std::vector<uint8_t> image(8, 0);
    TranslationContext context;
    // A failed load has to end the test here, because the lines below index functions and
    // eventSymbols without checking their sizes.
    ASSERT_EQ(N64Kalvo::loadSymbolFile(file, image, {}, context), 0);

    ASSERT_EQ(context.functionsByVram.count(0x80000000u), 1u);
    // Both indices stay under the one address, in file order.
    EXPECT_EQ(context.functionsByVram.at(0x80000000u), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(context.functions[0].name, "");  // not exported
    EXPECT_EQ(context.functions[1].name, "f");
    EXPECT_EQ(context.functions[1].words.size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string name = "e" + std::to_string(i);
        ASSERT_EQ(context.referenceSymbolsByName.count(name), 1u);
        // The entry found by name must lead back to the event: the section index marks it as an
        // event, and the symbol index is its position in eventSymbols.
        EXPECT_EQ(context.referenceSymbolsByName.at(name).sectionIndex, 0xFFFC);
        EXPECT_EQ(context.referenceSymbolsByName.at(name).symbolIndex, i);
        EXPECT_EQ(context.eventSymbols[i].name, name);
        EXPECT_EQ(context.eventSymbols[i].sectionIndex, 0xFFFC);
    }
}

TEST(TranslationContext, MovesTakeEverythingAndLeaveAFreshContext) {
    TranslationContext source;
    ASSERT_EQ(N64Kalvo::loadSymbolFile(sharedAddressFile(), std::vector<uint8_t>(8, 0), {}, source), 0);
    // Every value set here differs from its default, so a field the move forgets shows up in the
    // target or in the source.
    source.romBytes = {1, 2, 3};
    source.allowJalAddends = false;
    source.traceMode = true;
    source.keepReferenceLo16Hi16 = true;
    source.useLookupForAllCalls = true;

    TranslationContext target;
    target = std::move(source);
    // Reading the source after the move is deliberate: the context promises a reset state here,
    // which is more than the "valid but unspecified" of standard library types.
    expectFresh(source);
    EXPECT_EQ(target.functions.size(), 2u);
    EXPECT_EQ(target.eventSymbols.size(), 2u);
    EXPECT_EQ(target.romBytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(target.allowJalAddends);
    EXPECT_TRUE(target.traceMode);
    EXPECT_TRUE(target.keepReferenceLo16Hi16);
    EXPECT_TRUE(target.useLookupForAllCalls);

    // Self-assignment through a reference. An assignment that clears its source after taking the
    // contents would leave no functions and no ROM bytes here.
    TranslationContext& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.functions.size(), 2u);
    EXPECT_EQ(target.romBytes.size(), 3u);

    // The move constructor is a separate path from the assignment above and has to reset its
    // source in the same way.
    TranslationContext constructed(std::move(target));
    expectFresh(target);
    EXPECT_EQ(constructed.functions.size(), 2u);
}

}  // namespace
