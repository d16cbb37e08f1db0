// The mod symbol file: every way a file is refused (result, the exact line on
// standard output, an empty context afterwards), the checks that keep a hostile
// file from sizing or indexing past what it holds, sorting of relocations, and
// the writer (alone and read back).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "N64Kalvo/symbol_file.h"
#include "symbol_file_builder.h"

namespace symbol_file_test {

using N64Kalvo::TranslationContext;
using namespace translator_test;

// One section of 16 bytes with two 8-byte functions, one relocation, and one
// record of every list. Names: "dep" 0+3, "imp" 3+3, "evt" 6+3, "a" 9+1, "b" 10+1.
SymbolFileSpec validSpec() {
    SymbolFileSpec spec;
    // The explicit length keeps the final NUL, at which the plain constructor would stop. It
    // brings the 11 letters to 12 bytes, a multiple of 4 as the reader demands.
    spec.strings = std::string("depimpevtab\0", 12);
    SectionRecord section;
    section.size = 16;
    // The two functions fill the section exactly, so a 16-byte image is just enough and 15 bytes
    // are too few.
    section.functions = {{0, 8}, {8, 8}};
    // 0x80000000 is local section 0, so the relocation at offset 0 points to offset 8, the second
    // function.
    section.relocs = {{0, 4, 8, 0x80000000u}};
    spec.sections = {section};
    spec.dependencies = {{0, 3}};
    spec.imports = {{3, 3, 0}};
    spec.dependencyEvents = {{6, 3, 0}};
    spec.replacements = {{0, 0x1000, 0x80001000, 1}};
    // Exports function 1 under the name \"a\", which the reader then gives to the function.
    spec.exports = {{1, 9, 1}};
    spec.callbacks = {{0, 0}};
    spec.events = {{6, 3}};
    spec.hooks = {{1, 0x1000, 0x80002000, 0}};
    return spec;
}

// True when the context looks newly made. allowJalAddends is the one member here expected to be
// set, since the others are lists and maps that start empty.
bool isFresh(const TranslationContext& c) {
    return c.sections.empty() && c.functions.empty() && c.functionsByVram.empty() && c.dependencies.empty() &&
           c.dependenciesByName.empty() && c.importSymbols.empty() && c.dependencyEvents.empty() &&
           c.replacements.empty() && c.exportedFunctions.empty() && c.callbacks.empty() && c.eventSymbols.empty() &&
           c.hooks.empty() && c.referenceSymbolsByName.empty() && c.romBytes.empty() && c.allowJalAddends;
}

// Results are 0 for an accepted file, 1 for a short or wrong magic, 2 for a wrong version, 3 for a
// bad body and 4 for code outside the image. The output must match to the last character, and
// several refusals print nothing.
struct Row {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    size_t imageSize;
    uint8_t result;
    const char* output;
};

// Starts from the valid file and makes one change, so a refusal can be traced to that change. Rows
// that cut or patch raw bytes work on the bytes directly instead.
std::vector<uint8_t> with(const std::function<void(SymbolFileSpec&)>& change) {
    SymbolFileSpec spec = validSpec();
    change(spec);
    return spec.bytes();
}

TEST(SymbolFile, ResultsAndMessages) {
    // The rows also pin the order of the checks. Eleven bytes are too short for magic and version
    // and give 1, while 12 bytes pass both and fail on the absent counts with 3. With the strings
    // cut to \"depimp\" the name at 6 is out of range too, yet the size message has to win. The
    // callback with two bad indices reports its event first.
    const Row rows[] = {
        {"valid", [] { return validSpec().bytes(); }, 16, 0, ""},
        {"empty file", [] { return std::vector<uint8_t>{}; }, 16, 1, ""},
        {"11 bytes", [] { auto b = validSpec().bytes(); b.resize(11); return b; }, 16, 1, ""},
        {"wrong magic", [] { auto b = validSpec().bytes(); b[3] = 'X'; return b; }, 16, 1, ""},
        {"version 2", [] { return with([](SymbolFileSpec& s) { s.version = 2; }); }, 16, 2, ""},
        {"header only", [] { auto b = validSpec().bytes(); b.resize(12); return b; }, 16, 3, ""},
        {"one trailing byte", [] { return with([](SymbolFileSpec& s) { s.trailingBytes = 1; }); }, 16, 3, ""},
        {"string data of 6", [] { return with([](SymbolFileSpec& s) { s.strings = "depimp"; }); }, 16, 3,
         "String data size of 6 is not a multiple of 4\n"},
        {"name far outside the strings",
         [] { return with([](SymbolFileSpec& s) { s.dependencies[0] = {0xFFFFFFFFu, 2}; }); }, 16, 3,
         "Dependency 0 has a name start of 4294967295 and size of 2, which extend beyond the string data's total "
         "size of 12\n"},
        {"name one past the strings", [] { return with([](SymbolFileSpec& s) { s.events[0] = {10, 3}; }); }, 16, 3,
         "Event 0 has a name start of 10 and size of 3, which extend beyond the string data's total size of 12\n"},
        {"fixed address only", [] { return with([](SymbolFileSpec& s) { s.sections[0].flags = 1; }); }, 16, 3,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"globally loaded only", [] { return with([](SymbolFileSpec& s) { s.sections[0].flags = 2; }); }, 16, 3,
         "A globally loaded section must have a fixed address\n"},
        {"fixed and globally loaded", [] { return with([](SymbolFileSpec& s) { s.sections[0].flags = 3; }); }, 16, 0,
         ""},
        {"function size 6", [] { return with([](SymbolFileSpec& s) { s.sections[0].functions[1] = {8, 6}; }); }, 16,
         3, "Function 1 in section 0 size is not a multiple of 4\n"},
        {"image offset 2 and function offset 2",
         [] {
             return with([](SymbolFileSpec& s) {
                 // Alignment is judged on the sum of section and function offset: 2 + 2 = 4 is
                 // accepted, although neither part is aligned. The next row has 2 + 0 = 2 and is
                 // refused.
                 s.sections[0].rom = 2;
                 // The second function starts at 2 + 10 = 12 and ends at offset 14 of the
                 // section's 16. The section covers image bytes 2 to 17, so 20 bytes are enough.
                 s.sections[0].functions = {{2, 8}, {10, 4}};
             });
         },
         20, 0, ""},
        {"image offset 2 and function offset 0", [] { return with([](SymbolFileSpec& s) { s.sections[0].rom = 2; }); },
         20, 3, "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"function exported twice",
         [] { return with([](SymbolFileSpec& s) { s.exports = {{0, 9, 1}, {0, 10, 1}}; }); }, 16, 3,
         "Function 0 is exported twice (a and b)\n"},
        {"export of a function past the count", [] { return with([](SymbolFileSpec& s) { s.exports[0].function = 2; }); },
         16, 3, "Export 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"callback event index equal to the count, function bad too",
         [] { return with([](SymbolFileSpec& s) { s.callbacks[0] = {1, 99}; }); }, 16, 3,
         "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"callback function past the count", [] { return with([](SymbolFileSpec& s) { s.callbacks[0] = {0, 2}; }); },
         16, 3, "Callback 0 uses function 2, but only 2 functions were specified\n"},
        {"import of a dependency past the count", [] { return with([](SymbolFileSpec& s) { s.imports[0].index = 1; }); },
         16, 3, "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"reloc to an unknown game section",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].relocs[0].section = 0x1000; }); }, 16, 3,
         "Reloc 0 in section 0 has a target section vrom (00001000) that doesn't match any original section\n"},
        {"reloc to a local section past the count",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].relocs[0].section = 0x80000001u; }); }, 16, 3,
         "Reloc 0 in section 0 references local section 1, but only 1 exist\n"},
        {"code ending at the image's last byte", [] { return validSpec().bytes(); }, 16, 0, ""},
        {"code ending a byte past the image", [] { return validSpec().bytes(); }, 15, 4, ""},

        // Counts are checked against the bytes that remain before anything is sized.
        {"every count 0xFFFFFFFF in 52 bytes",
         [] {
             std::vector<uint8_t> b = {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S', 1, 0, 0, 0};
             // Nine counts of four bytes bring the 12 bytes to 48, and the zero string size below
             // makes 52. No record follows, so a reader that reserved space by these counts would
             // ask for gigabytes.
             for (int i = 0; i < 9; ++i) b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF});
             b.insert(b.end(), {0, 0, 0, 0});
             return b;
         },
         16, 3, ""},
        // A function lies inside its section, and a section inside the image.
        {"function past its section's end",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].functions[1] = {8, 12}; }); }, 64, 3,
         "Function 1 in section 0 extends beyond the section's size of 16\n"},
        {"function whose offset plus size wraps",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].functions[1] = {0xFFFFFFFCu, 8}; }); }, 64, 3,
         "Function 1 in section 0 extends beyond the section's size of 16\n"},
        {"section image past the binary", [] { return with([](SymbolFileSpec& s) { s.sections[0].size = 32; }); }, 16,
         4, ""},
        {"functions asking for the image more than once",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].functions = {{0, 16}, {0, 16}}; }); }, 16, 3,
         "Functions add up to more than the 16 bytes of the code image\n"},
        // Index checks use the lists as stored: repeated names store fewer entries.
        {"import of a repeated dependency's second record",
         [] {
             return with([](SymbolFileSpec& s) {
                 // Both records name \"dep\", so one dependency is stored. Index 1 would fit the
                 // two records in the file but not the stored list.
                 s.dependencies = {{0, 3}, {0, 3}};
                 s.imports[0].index = 1;
             });
         },
         16, 3, "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"callback of a repeated dependency event's second record",
         [] {
             return with([](SymbolFileSpec& s) {
                 // Two identical events of the same dependency are stored once, so callback event
                 // 1 lies past the end.
                 s.dependencyEvents = {{6, 3, 0}, {6, 3, 0}};
                 s.callbacks[0].event = 1;
             });
         },
         16, 3, "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"dependency event of an unknown dependency is skipped",
         [] {
             return with([](SymbolFileSpec& s) {
                 // Dependency 5 doesn't exist, as the file has one. The record is passed over and
                 // the load still succeeds, unlike an import with a bad dependency index.
                 s.dependencyEvents = {{6, 3, 5}};
                 // The valid file's callback uses dependency event 0, which is not stored here, so
                 // keeping it would get the file refused for another reason.
                 s.callbacks.clear();
             });
         },
         16, 0, ""},
        // The mod system installs replacements and hooks and writes through relocations.
        {"replacement of a function past the count",
         [] { return with([](SymbolFileSpec& s) { s.replacements[0].function = 2; }); }, 16, 3,
         "Replacement 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"hook of a function past the count", [] { return with([](SymbolFileSpec& s) { s.hooks[0].function = 7; }); },
         16, 3, "Hook 0 has a function index of 7, but the symbol file only has 2 functions\n"},
        {"reloc whose word runs past the section",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].relocs[0].offset = 13; }); }, 16, 3,
         "Reloc 0 in section 0 has an offset of 0x0000000D, outside the section's size of 0x00000010\n"},
        {"reloc whose offset plus 4 wraps",
         [] { return with([](SymbolFileSpec& s) { s.sections[0].relocs[0].offset = 0xFFFFFFFEu; }); }, 16, 3,
         "Reloc 0 in section 0 has an offset of 0xFFFFFFFE, outside the section's size of 0x00000010\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> file = row.file();
        // The fill value plays no part in the results; the rows depend on the image's size.
        const std::vector<uint8_t> image(row.imageSize, 0xAB);
        TranslationContext context;
        context.romBytes = {1};  // the reader starts from a fresh context
        // Capturing covers the load alone. The checks come after it ends, so that their own
        // failure messages are not swallowed or compared as output.
        testing::internal::CaptureStdout();
        // The empty map means that no game section is known, which is why the row with section
        // 0x1000 is refused.
        const uint8_t result = N64Kalvo::loadSymbolFile(file, image, {}, context);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(output, row.output);
        if (row.result != 0) {
            // A refusal must leave nothing half read, and the byte put into romBytes above has to
            // be gone as well.
            EXPECT_TRUE(isFresh(context));
        } else {
            EXPECT_EQ(context.sections.size(), 1u);
            // An accepted file doesn't keep the image in romBytes either; the functions hold their
            // own words.
            EXPECT_TRUE(context.romBytes.empty());
        }
    }
}

TEST(SymbolFile, ReadsEveryRecordOfAValidFile) {
    SymbolFileSpec spec = validSpec();
    // One relocation for each form of target: event, import, game section by vrom, and local
    // section. The offsets rise in steps of 4, so sorting leaves their order alone.
    spec.sections[0].relocs = {{0, 5, 0x20, 0xFFFFFFFDu}, {4, 6, 0x20, 0xFFFFFFFEu}, {8, 4, 0x30, 0x2000},
                               {12, 2, 4, 0x80000000u}};
    std::vector<uint8_t> image(16);
    // Each byte holds its own offset, so the bytes of a function show where in the image they were
    // read.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    TranslationContext c;
    // The map turns a game section's vrom into its index, here 0x2000 into 3.
    ASSERT_EQ(N64Kalvo::loadSymbolFile(spec.bytes(), image, {{0x2000, 3}}, c), 0);

    ASSERT_EQ(c.sections.size(), 1u);
    // The file holds no section names, so the reader makes one from the section's index.
    EXPECT_EQ(c.sections[0].name, "mod_section_0");
    EXPECT_TRUE(c.sections[0].relocatable);
    EXPECT_FALSE(c.sections[0].usesGot);
    ASSERT_EQ(c.functions.size(), 2u);
    // Section vram 0x80400000 plus function offset 8. The rom address on the next line is likewise
    // 0 + 8.
    EXPECT_EQ(c.functions[1].vram, 0x80400008u);
    EXPECT_EQ(c.functions[1].rom, 8u);
    // Words keep the image's byte order.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.functions[1].words.data());
    // Comparing bytes and not 32-bit values makes the check independent of the host's byte order.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));

    // The target word of the file ends up in one of two fields: symbol for events and imports,
    // offset for sections.
    struct Expected {
        uint16_t section;
        uint32_t offset, symbol;
        uint8_t type;
        bool reference;
    };
    // File values 0xFFFFFFFD and 0xFFFFFFFE become the 16-bit markers 0xFFFC and 0xFFFD. The local
    // section is the one entry that is not a reference symbol.
    const Expected expected[] = {{0xFFFC, 0, 0x20, 5, true}, {0xFFFD, 0, 0x20, 6, true}, {3, 0x30, 0, 4, true},
                                 {0, 4, 0, 2, false}};
    ASSERT_EQ(c.sections[0].relocations.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const N64Kalvo::RelocInfo& r = c.sections[0].relocations[i];
        SCOPED_TRACE(i);
        // The file stores offsets from the section's start, and the context holds full addresses.
        EXPECT_EQ(r.address, 0x80400000u + 4 * i);
        EXPECT_EQ(r.targetSection, expected[i].section);
        EXPECT_EQ(r.targetSectionOffset, expected[i].offset);
        EXPECT_EQ(r.symbolIndex, expected[i].symbol);
        EXPECT_EQ(r.type, expected[i].type);
        EXPECT_EQ(r.referenceSymbol, expected[i].reference);
    }
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"dep"}));
    ASSERT_EQ(c.importSymbols.size(), 1u);
    EXPECT_EQ(c.importSymbols[0].name, "imp");
    // The import symbol carries the same marker as relocations against imports.
    EXPECT_EQ(c.importSymbols[0].sectionIndex, 0xFFFD);
    // Names are looked up per dependency, and the map gives the position in importSymbols.
    EXPECT_EQ(c.dependencyImportsByName[0].at("imp"), 0u);
    EXPECT_EQ(c.dependencyEvents[0].eventName, "evt");
    EXPECT_EQ(c.dependencyEventsByName[0].at("evt"), 0u);
    EXPECT_EQ(c.exportedFunctions, (std::vector<size_t>{1}));
    // The name comes from the export record, as function records have none.
    EXPECT_EQ(c.functions[1].name, "a");
    EXPECT_EQ(c.replacements[0].flags, 1u);
    EXPECT_EQ(c.hooks[0].gameVram, 0x80002000u);
}

// Two relocations share offset 8. They must stay in file order, 0x100 before 0x300, which a sort
// that isn't stable would not guarantee.
TEST(SymbolFile, RelocationsAreStableSortedByAddress) {
    SymbolFileSpec spec = validSpec();
    // The targets are all different and serve as labels for the records once they have been
    // sorted.
    spec.sections[0].relocs = {{8, 5, 0x100, 0x80000000u}, {0, 4, 0x200, 0x80000000u}, {8, 6, 0x300, 0x80000000u},
                               {4, 2, 0x400, 0x80000000u}};
    TranslationContext c;
    ASSERT_EQ(N64Kalvo::loadSymbolFile(spec.bytes(), std::vector<uint8_t>(16), {}, c), 0);
    std::vector<uint32_t> order;
    for (const N64Kalvo::RelocInfo& r : c.sections[0].relocations) order.push_back(r.targetSectionOffset);
    // Offsets 0 and 4 come first with 0x200 and 0x400, then the two records at offset 8.
    EXPECT_EQ(order, (std::vector<uint32_t>{0x200, 0x400, 0x100, 0x300}));
}

TEST(SymbolFileWriter, EmptyContextIsHeaderAndZeroCounts) {
    const std::vector<uint8_t> bytes = N64Kalvo::writeSymbolFile(TranslationContext());
    std::vector<uint8_t> expected = {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S', 1, 0, 0, 0};
    // The zeros are the nine counts and the string size, 40 bytes after magic and version.
    expected.resize(52, 0);
    EXPECT_EQ(bytes, expected);
}

// Builds a context with two or more entries in most lists, writes it, reads it back and compares.
// Indices are crossed where possible, so that swapped fields or entries would show.
TEST(SymbolFileWriter, WrittenFileReadsBack) {
    TranslationContext c;
    // Relocations name these by index while the file stores the vrom. The map given to the reader
    // below has to undo that with the same pairs.
    c.referenceSections = {{0x00100000, true}, {0x00200400, false}};
    c.sections.resize(2);
    // Fixed address and globally loaded are both set, because the reader refuses a section with
    // just one of them.
    c.sections[0] = {0, 0x80400000, 16, 8, {}, "s0", true, true, true, 0, false};
    // The code starts at 16, right after the first section's 16 bytes, so the image needs 16 + 8 =
    // 24 bytes.
    c.sections[1] = {16, 0x80500000, 8, 0, {}, "s1", true, false, false, 0, false};
    auto addFunction = [&](uint32_t vram, uint32_t rom, size_t words, uint16_t section, const char* name) {
        N64Kalvo::FunctionInfo f;
        f.vram = vram;
        f.rom = rom;
        // The words are zero because the file stores function sizes and no code; on reading, the
        // words come from the image.
        f.words.assign(words, 0);
        f.sectionIndex = section;
        f.name = name;
        c.functions.push_back(f);
    };
    addFunction(0x80400000, 0, 2, 0, "first");
    // This function is not exported, and names come back through export records. A name given here
    // would be lost and fail the comparison.
    addFunction(0x80400008, 8, 2, 0, "");
    addFunction(0x80500000, 16, 2, 1, "third");
    // Lists the function indices of each section and has to agree with the sectionIndex given to
    // addFunction.
    c.sectionFunctions = {{0, 1}, {2}};
    // Every kind of target: an event, an import, a base-game section, a local section.
    c.sections[0].relocations = {{0x80400000, 0, 1, 0xFFFC, 4, true},
                                 {0x80400004, 0, 0, 0xFFFD, 4, true},
                                 {0x80400008, 0x120, 0, 1, 5, true},
                                 {0x8040000C, 0x4, 0, 1, 6, false}};
    // A relocation from section 1 into section 0, so that writing the relocation's own section
    // instead of its target would be noticed.
    c.sections[1].relocations = {{0x80500004, 0x8, 0, 0, 2, false}};
    c.dependencies = {"core", "extra"};
    c.dependenciesByName = {{"core", 0}, {"extra", 1}};
    c.importSymbols.resize(2);
    c.importSymbols[0].name = "get_thing";
    // The first import belongs to the second dependency and the other way round.
    c.importSymbols[0].dependencyIndex = 1;
    c.importSymbols[1].name = "put_thing";
    c.importSymbols[1].dependencyIndex = 0;
    c.dependencyEvents = {{0, "on_frame"}, {1, "on_load"}};
    // Flags of 3 have a second bit set that must not reach the file; the hook below repeats this.
    c.replacements = {{2, 0x00200400, 0x80201000, 3}};
    c.exportedFunctions = {0, 2};
    // The order here is function, then dependency event, the reverse of the record in the file.
    c.callbacks = {{1, 1}, {2, 0}};
    c.eventSymbols.resize(2);
    c.eventSymbols[0].name = "started";
    c.eventSymbols[1].name = "stopped";
    c.hooks = {{1, 0x00100000, 0x80101000, 3}, {0, 0x00100000, 0x80102000, 0}};

    const std::vector<uint8_t> file = N64Kalvo::writeSymbolFile(c);
    // The writer reports an error by returning no bytes, so there would be nothing to read back.
    ASSERT_FALSE(file.empty());
    // Records are made of 4-byte words, so this shows that the string data was padded as the
    // reader demands.
    EXPECT_EQ((file.size() - 52) % 4, 0u);
    TranslationContext r;
    ASSERT_EQ(N64Kalvo::loadSymbolFile(file, std::vector<uint8_t>(24), {{0x00100000, 0}, {0x00200400, 1}}, r), 0);

    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_TRUE(r.sections[0].fixedAddress && r.sections[0].globallyLoaded);
    // The second section has both flags clear, which shows that they are read for each section
    // separately.
    EXPECT_FALSE(r.sections[1].fixedAddress || r.sections[1].globallyLoaded);
    EXPECT_EQ(r.sections[1].rom, 16u);
    EXPECT_EQ(r.sections[1].vram, 0x80500000u);
    EXPECT_EQ(r.sections[0].bssSize, 8u);
    ASSERT_EQ(r.functions.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.functions[i].vram, c.functions[i].vram);
        EXPECT_EQ(r.functions[i].rom, c.functions[i].rom);
        EXPECT_EQ(r.functions[i].words.size(), 2u);
        EXPECT_EQ(r.functions[i].sectionIndex, c.functions[i].sectionIndex);
        EXPECT_EQ(r.functions[i].name, c.functions[i].name);
    }
    // The relocations were listed by rising address, so the reader's sorting keeps their order and
    // the entries can be compared index by index.
    for (size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(r.sections[s].relocations.size(), c.sections[s].relocations.size());
        for (size_t i = 0; i < c.sections[s].relocations.size(); ++i) {
            SCOPED_TRACE(testing::Message() << s << "/" << i);
            const N64Kalvo::RelocInfo& a = c.sections[s].relocations[i];
            const N64Kalvo::RelocInfo& b = r.sections[s].relocations[i];
            EXPECT_EQ(b.address, a.address);
            EXPECT_EQ(b.type, a.type);
            EXPECT_EQ(b.targetSection, a.targetSection);
            EXPECT_EQ(b.targetSectionOffset, a.targetSectionOffset);
            EXPECT_EQ(b.symbolIndex, a.symbolIndex);
            EXPECT_EQ(b.referenceSymbol, a.referenceSymbol);
        }
    }
    EXPECT_EQ(r.dependencies, c.dependencies);
    ASSERT_EQ(r.importSymbols.size(), 2u);
    EXPECT_EQ(r.importSymbols[0].name, "get_thing");
    EXPECT_EQ(r.importSymbols[0].dependencyIndex, 1u);
    EXPECT_EQ(r.importSymbols[1].name, "put_thing");
    ASSERT_EQ(r.dependencyEvents.size(), 2u);
    EXPECT_EQ(r.dependencyEvents[1].eventName, "on_load");
    EXPECT_EQ(r.dependencyEvents[1].dependencyIndex, 1u);
    ASSERT_EQ(r.replacements.size(), 1u);
    EXPECT_EQ(r.replacements[0].functionIndex, 2u);
    EXPECT_EQ(r.replacements[0].gameSectionVrom, 0x00200400u);
    EXPECT_EQ(r.replacements[0].gameVram, 0x80201000u);
    EXPECT_EQ(r.replacements[0].flags, 1u);  // only bit 0 is written
    EXPECT_EQ(r.exportedFunctions, c.exportedFunctions);
    ASSERT_EQ(r.callbacks.size(), 2u);
    EXPECT_EQ(r.callbacks[1].functionIndex, 2u);
    EXPECT_EQ(r.callbacks[1].dependencyEventIndex, 0u);
    ASSERT_EQ(r.eventSymbols.size(), 2u);
    EXPECT_EQ(r.eventSymbols[1].name, "stopped");
    ASSERT_EQ(r.hooks.size(), 2u);
    EXPECT_EQ(r.hooks[0].flags, 1u);
    EXPECT_EQ(r.hooks[1].gameVram, 0x80102000u);
}

TEST(SymbolFileWriter, InternalErrorsGiveNothing) {
    // A relocation that the writer can't express, and the message it prints for it.
    struct Case {
        N64Kalvo::RelocInfo reloc;
        const char* output;
    };
    // The first target is the absolute marker 0xFFFE. The second is local section 1 where section
    // 0 is the last, and the third a reference section in a context that has none.
    const Case cases[] = {
        {{0x80400000, 0, 0, 0xFFFE, 2, false},
         "Internal error: reloc 0 in section 0 references an absolute symbol and should have been relocated already. "
         "Please report this issue.\n"},
        {{0x80400000, 0, 0, 1, 2, false},
         "Internal error: reloc 0 in section 0 references section 1, but only 1 exist. Please report this issue.\n"},
        {{0x80400000, 0, 0, 0, 2, true},
         "Internal error: reloc 0 in section 0 references reference section 0, but only 0 exist. Please report this "
         "issue.\n"},
    };
    for (const Case& k : cases) {
        TranslationContext c;
        c.sections.resize(1);
        // Equal to the relocation's address, so its offset is 0 and the target is what the writer
        // stops at.
        c.sections[0].vram = 0x80400000;
        c.sections[0].relocations = {k.reloc};
        testing::internal::CaptureStdout();
        // One bad relocation is enough to withhold the whole file, not just its record.
        EXPECT_TRUE(N64Kalvo::writeSymbolFile(c).empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.output);
    }
}

}  // namespace

namespace symbol_file_test {

// Many functions of no code: what they cost to hold is counted before they are made, and a
// file whose records would take more than its memory cap is refused with one line, at the
// exact edge.
TEST(SymbolFile, ManyTinyFunctionsAreBoundByTheMemoryCap) {
    const auto file = [](size_t functions) {
        SymbolFileSpec spec;
        SectionRecord section;
        // A function of size 0 at offset 0 passes the alignment, section and image checks, and
        // needs no image. That leaves the memory cap as the limit being tested.
        section.functions.assign(functions, FunctionRecord{0, 0});
        spec.sections = {section};
        return spec.bytes();
    };
    // What the floor leaves after one section, divided by the cost of a function. The division
    // rounds down, so this many functions fit and one more goes over.
    const size_t fitting =
        (N64Kalvo::kSymbolMemoryFloor - sizeof(N64Kalvo::SectionInfo)) / N64Kalvo::kSymbolFunctionCost;
    const std::vector<uint8_t> edge = file(fitting);
    // The file is far smaller than the floor, so the floor is the cap.
    ASSERT_LT(N64Kalvo::kSymbolMemoryPerFileByte * edge.size(), N64Kalvo::kSymbolMemoryFloor);
    TranslationContext c;
    // The image is empty, and the largest count that fits has to be accepted.
    ASSERT_EQ(N64Kalvo::loadSymbolFile(edge, {}, {}, c), N64Kalvo::kSymbolFileOk);
    EXPECT_EQ(c.functions.size(), fitting);

    testing::internal::CaptureStdout();
    // The context still holds the functions of the load above, so the final check also shows that
    // a refusal clears earlier contents.
    const uint8_t result = N64Kalvo::loadSymbolFile(file(fitting + 1), {}, {}, c);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, N64Kalvo::kSymbolFileBadBody);
    EXPECT_EQ(output, "The symbol file's functions and relocations would take more than 64 MiB to hold\n");
    EXPECT_TRUE(isFresh(c));

    // A larger file may hold proportionally more.
    EXPECT_EQ(N64Kalvo::symbolFileMemoryCap(uint64_t{100} << 20), uint64_t{300} << 20);
}

}  // namespace
