// Microcode identification: segment prefixes hashed in console memory, matched
// against database records, and the built-in database's own consistency.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <xxhash.h>

#include "display_list/gbi_registry.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace gbi_detection_test {

using namespace fh_test;
using Vesmer::GBIDatabase;
using Vesmer::GBIDescriptor;
using Vesmer::GBIFamily;
using Vesmer::GBIHandlerTable;
using Vesmer::GBIRegistry;

// Both segments and the extra ones at 0x30000 to 0x33000 lie inside the fixture's 1 << 18 =
// 0x40000 bytes and do not overlap. Text is filled for 0x2000 bytes and data for 0x1000, so a
// record must not ask for a longer prefix than that.
constexpr uint32_t Text = 0x10000;
constexpr uint32_t Data = 0x20000;

// Adds a build with just the fields the tests vary and returns what addDescriptor gives, the
// number that the text and data records then list as their build. That number belongs to this one
// database, so it must not be used in the records of another.
uint32_t addBuild(GBIDatabase& database, const std::string& id, GBIFamily family, uint8_t noN = 0, uint8_t hBuild = 0,
                  uint8_t pointLighting = 0) {
    GBIDescriptor descriptor;
    descriptor.id = id;
    descriptor.family = family;
    descriptor.noN = noN;
    descriptor.hBuild = hBuild;
    descriptor.pointLighting = pointLighting;
    return database.addDescriptor(descriptor);
}

// Common ground for the detection tests: console memory with one text and one data segment, and
// detect(), which runs a registry over a test's own database and leaves its registry and table in
// the members for closer checks.
class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument differs for the two segments, as it does for every further segment the
        // tests fill, so that a text record does not match data by accident.
        memory.pattern(Text, 0x2000, 1);
        memory.pattern(Data, 0x1000, 2);
    }

    // Detects with a fresh registry over the database; the build's id or "none".
    std::string detect(const GBIDatabase& database, std::string* report = nullptr) {
        // A new registry for each call keeps an earlier detection from influencing this one. It is
        // a member and not a local because callers read the table after detect() has returned.
        registry = std::make_unique<GBIRegistry>(database);
        Vesmer::RDRAMView view(memory.base(), memory.size());
        // The registry reports failures on stderr, which is captured whether or not the caller
        // wants the text. GoogleTest allows one capture per stream at a time, so a test must not
        // hold a stderr capture of its own around detect(); a stdout capture is fine.
        testing::internal::CaptureStderr();
        table = registry->detectGBI(view, Text, Data);
        const std::string text = testing::internal::GetCapturedStderr();
        if (report != nullptr) {
            *report = text;
        }
        // The null checks come first because the id is read through lastDetected(). A failed
        // detection therefore comes back as "none" and not as a crash, which also means that no
        // test build may be called "none".
        return table != nullptr && registry->lastDetected() != nullptr ? registry->lastDetected()->id : "none";
    }

    TestRdram memory{1u << 18};
    std::unique_ptr<GBIRegistry> registry;
    GBIHandlerTable* table = nullptr;
};

// Three text records compete for one segment: two prefixes of 0x200 bytes, of which one has the
// right hash, and one of 0x1800. Each row changes at most one word, and its place decides which
// prefixes still match.
TEST_F(DetectionTest, TheLongestMatchingPrefixWins) {
    GBIDatabase database;
    const uint32_t shortBuild = addBuild(database, "short", GBIFamily::F3DEX2);
    const uint32_t sameSize = addBuild(database, "same size", GBIFamily::F3DEX2);
    const uint32_t longBuild = addBuild(database, "long", GBIFamily::F3DEX2);
    // Listed longest first: the registry scans in ascending size whatever the order.
    database.textRecords.push_back(hashSegment(memory, Text, 0x1800, {longBuild}));
    database.textRecords.push_back(hashSegment(memory, Text, 0x200, {shortBuild}));
    // The hash is not that of the segment, so this record must lose to its neighbour of the same
    // size: a matching size alone is not a match.
    database.textRecords.push_back({0x200, 0x1234, {sameSize}});
    // The data record lists all three builds, so the data never rules one out and the result
    // depends on the text records alone.
    database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {shortBuild, sameSize, longBuild}));

    struct Row {
        const char* name;
        uint32_t spoilOffset;  // 0: nothing spoilt
        const char* expected;
    };
    // Offset 0x400 is past the short prefix (0x200) but inside the long one (0x1800), which leaves
    // "short". Offset 0x10 is inside both and leaves nothing. Offset 0x1900 is past both, so the
    // change goes unseen and "long" still wins.
    const Row rows[] = {
        {"whole segment as known", 0, "long"},
        {"differs after the short prefix", Text + 0x400, "short"},
        {"differs inside the short prefix", Text + 0x10, "none"},
        {"differs after the long prefix", Text + 0x1900, "long"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the word spoilt by the row before; without this the changes would add up and the
        // last row could not match the long prefix.
        memory.pattern(Text, 0x2000, 1);
        if (row.spoilOffset != 0) {
            // Inverting the word guarantees a different value whatever the pattern put there.
            memory.word(row.spoilOffset, ~memory.word(row.spoilOffset));
        }
        EXPECT_EQ(detect(database), row.expected);
    }
}

TEST_F(DetectionTest, TheBuildSharedByTextAndDataIsTheLastOfTheTextList) {
    const GBIDatabase& builtIn = Vesmer::builtInGBIDatabase();
    // Copies a real descriptor so that its family and flags are the built-in ones. The copy gets a
    // new number in the small database, and the records must use that one, not the result of
    // find(). The name has to exist, since that result is used as an index directly.
    const auto copyOf = [&](GBIDatabase& database, const char* id) {
        return database.addDescriptor(builtIn.descriptors[builtIn.find(id)]);
    };
    {
        SCOPED_TRACE("text of 1.21 and 1.23 (Variant), data of 1.21 and 1.21 (Variant)");
        GBIDatabase database;
        const uint32_t v121 = copyOf(database, "F3DEX 1.21");
        const uint32_t v123variant = copyOf(database, "F3DEX 1.23 (Variant)");
        const uint32_t v121variant = copyOf(database, "F3DEX 1.21 (Variant)");
        database.textRecords.push_back(hashSegment(memory, Text, 0x1430, {v121, v123variant}));
        database.dataRecords.push_back(hashSegment(memory, Data, 0x800, {v121, v121variant}));
        // Text lists 1.21 and 1.23 (Variant), data lists 1.21 and 1.21 (Variant). Just 1.21 is in
        // both, so it is chosen although it is not the last entry of the text list: the order
        // counts among shared builds only.
        EXPECT_EQ(detect(database), "F3DEX 1.21");
        EXPECT_EQ(table->family, GBIFamily::F3DEX);
    }
    {
        SCOPED_TRACE("two shared builds: the later one in the text record wins");
        GBIDatabase database;
        const uint32_t first = addBuild(database, "first", GBIFamily::F3DEX2);
        const uint32_t second = addBuild(database, "second", GBIFamily::F3DEX2);
        database.textRecords.push_back(hashSegment(memory, Text, 0x400, {first, second}));
        // The data record names the same builds in the opposite order. If the data list decided,
        // "first" would be its last entry and would win; getting "second" shows that the order is
        // taken from the text list.
        database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {second, first}));
        EXPECT_EQ(detect(database), "second");
    }
    {
        SCOPED_TRACE("nothing shared");
        GBIDatabase database;
        const uint32_t first = addBuild(database, "first", GBIFamily::F3DEX2);
        const uint32_t second = addBuild(database, "second", GBIFamily::F3DEX2);
        database.textRecords.push_back(hashSegment(memory, Text, 0x400, {first}));
        database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {second}));
        std::string report;
        // Each segment matches a record here, so this is not the case of an unknown segment: the
        // lookup fails at the later step of finding a common build, which has a message of its
        // own.
        EXPECT_EQ(detect(database, &report), "none");
        EXPECT_EQ(report, "[vesmer] Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                          "database configured incorrectly?\n");
    }
}

// When the text is known but the data is not, detection fails and the report adds whatever name
// can be read from the data segment. The rows differ in that name alone; the size words are
// written for all of them, so the name decides which sizes are reported.
TEST_F(DetectionTest, AnUnknownDataSegmentIsNamedFromItsText) {
    GBIDatabase database;
    const uint32_t build = addBuild(database, "known text", GBIFamily::F3DEX2);
    database.textRecords.push_back(hashSegment(memory, Text, 0x400, {build}));
    // A hash that the data does not have, so that the text record matches and the data record does
    // not.
    database.dataRecords.push_back({0x100, 0x1, {build}});
    const std::string unmatched =
        "[vesmer] Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";

    struct Row {
        const char* name;
        const char* text;  // written in the console's byte order at Data + 0x100
        const char* expected;
    };
    const Row rows[] = {
        {"an F3DEX2-style name with its size words", "RSP Test F3DEX fifo 2.08 build\n",
         "[vesmer] Detected name in data: RSP Test F3DEX fifo 2.08 build\n"
         "[vesmer] Detected text size is 0x1390\n[vesmer] Estimated data size is 0x420\n"},
        {"an S2DEX2-style name", "RSP Test S2DEX fifo 2.05\x03",
         "[vesmer] Detected name in data: RSP Test S2DEX fifo 2.05\n"
         "[vesmer] Detected text size is 0x18C0\n"},
        {"a bare RSP", "RSP\n", "[vesmer] Detected name in data: RSP\n"},
        {"a name without a version", "RSP Test F3DEX\n", "[vesmer] Detected name in data: RSP Test F3DEX\n"},
        {"no name at all", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from fresh data, or a longer name from the row before would leave its
        // tail behind a shorter one.
        memory.pattern(Data, 0x1000, 2);
        // Bytes from 0x80 to 0xFF cannot spell ASCII, so the name written next is the only one in
        // the first 0x800 bytes, and the row with an empty name has none there.
        for (uint32_t i = 0; i < 0x800; ++i) {
            // Pattern bytes without an accidental "RSP".
            memory.at(Data + i).u8(static_cast<uint8_t>(0x80 | (i & 0x7F)));
        }
        memory.at(Data + 0x100).text(row.text, false);
        // Source of the text size in the F3DEX2-style row: word plus half word plus one, 0x1000 +
        // 0x38F + 1 = 0x1390.
        memory.at(Data + 0x410).u32(0x1000).u16(0x038F);
        // Reported unchanged as the estimated data size, 0x420, in the F3DEX2-style row and in no
        // other.
        memory.at(Data + 0x380).u16(0x0420);
        // The S2DEX2-style row takes its text size from this place by the same sum, 0x1800 + 0xBF
        // + 1 = 0x18C0. Having different values at the two places shows which one was read.
        memory.at(Data + 0x31C).u32(0x1800).u16(0x00BF);
        std::string report;
        EXPECT_EQ(detect(database, &report), "none");
        // The whole text is compared, so a row also fails on a line too many, such as a size
        // reported for a name without a version.
        EXPECT_EQ(report, unmatched + row.expected);
    }
}

TEST_F(DetectionTest, OneFamilyDetectedTwiceKeepsOneTableWithTheLaterFlags) {
    GBIDatabase database;
    // The last three arguments are noN, hBuild and pointLighting. The first and third builds have
    // the opposite value in each of them, so a flag that is not carried over from the later build
    // shows up below.
    const uint32_t first = addBuild(database, "first", GBIFamily::F3DEX2, 0, 1, 0);
    const uint32_t second = addBuild(database, "second", GBIFamily::F3DZEX2, 1, 0, 1);
    const uint32_t third = addBuild(database, "third", GBIFamily::F3DEX2, 1, 0, 1);
    // Two more text and data pairs, each with its own pattern. With equal bytes, one segment would
    // match another build's record and the switches would prove nothing.
    memory.pattern(0x30000, 0x400, 3);
    memory.pattern(0x31000, 0x100, 4);
    memory.pattern(0x32000, 0x400, 5);
    memory.pattern(0x33000, 0x100, 6);
    database.textRecords.push_back(hashSegment(memory, Text, 0x400, {first}));
    database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {first}));
    database.textRecords.push_back(hashSegment(memory, 0x30000, 0x400, {second}));
    database.dataRecords.push_back(hashSegment(memory, 0x31000, 0x100, {second}));
    database.textRecords.push_back(hashSegment(memory, 0x32000, 0x400, {third}));
    database.dataRecords.push_back(hashSegment(memory, 0x33000, 0x100, {third}));

    // Goes through the walker and not through detect(), because the test also needs to see what
    // the RSP takes over when a microcode is selected.
    RendererHarness harness(memory, database);
    harness.walker.selectMicrocode(Text, Data, true);
    // Kept for comparison: after the next two selections the current table has to be this same
    // object again.
    GBIHandlerTable* ex2 = harness.walker.currentTable;
    ASSERT_NE(ex2, nullptr);
    EXPECT_EQ(ex2->family, GBIFamily::F3DEX2);
    EXPECT_EQ(ex2->hBuild, 1);
    EXPECT_EQ(ex2->noN, 0);
    // Another family has a table of its own.
    harness.walker.selectMicrocode(0x30000, 0x31000, true);
    EXPECT_NE(harness.walker.currentTable, ex2);
    EXPECT_EQ(harness.walker.currentTable->family, GBIFamily::F3DZEX2);
    // The same family again: the first table, with the later build's flags, and
    // the RSP takes the no-near-clipping flag and the family's constants.
    ex2->handlers[0x10] = Vesmer::gbiNoOp;
    harness.walker.selectMicrocode(0x32000, 0x33000, true);
    EXPECT_EQ(harness.walker.currentTable, ex2);
    // The handler put in before the switch is still there. The equal pointer shows that the object
    // was reused; this shows that its handlers were not filled in afresh either, so that only the
    // flags below changed.
    EXPECT_EQ(ex2->handlers[0x10], &Vesmer::gbiNoOp);
    EXPECT_EQ(ex2->hBuild, 0);
    EXPECT_EQ(ex2->noN, 1);
    EXPECT_EQ(ex2->pointLighting, 1);
    const Vesmer::RSP& rsp = harness.rsp();
    // The RSP has a copy of the flag next to the table's, so both are checked: a selection that
    // updated the table alone would leave clipping on the old setting.
    EXPECT_EQ(rsp.noN, 1);
    EXPECT_EQ(rsp.projMask, 0x4u);
    EXPECT_EQ(rsp.loadMask, 0x2u);
    EXPECT_EQ(rsp.pushMask, 0x1u);
    EXPECT_EQ(rsp.shadingSmoothMask, 0x200000u);
    EXPECT_EQ(rsp.cullFrontMask, 0x200u);
    // Both culling bits together: front 0x200 and back 0x400 make 0x600.
    EXPECT_EQ(rsp.cullBothMask, 0x600u);
}

// One build per family is detected and its table examined at the opcodes that differ between
// families and at those in the RDP range that do not. The raw RDP table, which needs no detection,
// is then checked for contrast.
TEST_F(DetectionTest, FamilyTablesCarryTheSharedCommandsAndTheRDPLayout) {
    struct Row {
        GBIFamily family;
        // Opcodes at which this family has the three commands. Wave Race differs from the other
        // F3D-style rows in the half word alone, 0xB3 where they have 0xB4.
        uint8_t displayList, endDisplayList, rdpHalf1;
        uint32_t cullBoth;
        Vesmer::GBICommandHandler opcode0;  // the F3D style carries the extended marker in its no-op
    };
    const Row rows[] = {
        {GBIFamily::F3D, 0x06, 0xB8, 0xB4, 0x3000, &Vesmer::gbiExtendedMarker},
        {GBIFamily::F3DWaveRace, 0x06, 0xB8, 0xB3, 0x3000, &Vesmer::gbiExtendedMarker},
        {GBIFamily::F3DEX, 0x06, 0xB8, 0xB4, 0x3000, &Vesmer::gbiExtendedMarker},
        {GBIFamily::F3DEX2, 0xDE, 0xDF, 0xE1, 0x600, &Vesmer::gbiNoOp},
        {GBIFamily::L3DEX2, 0xDE, 0xDF, 0xE1, 0x600, &Vesmer::gbiNoOp},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.family));
        // A database with a single build, so that detection can end in the row's family only.
        GBIDatabase database;
        const uint32_t build = addBuild(database, "build", row.family);
        database.textRecords.push_back(hashSegment(memory, Text, 0x400, {build}));
        database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {build}));
        // Has to stop the test on failure, because the following checks read through the table,
        // which may be null then.
        ASSERT_EQ(detect(database), "build");
        EXPECT_EQ(table->handlers[row.displayList], &Vesmer::gbiDisplayList);
        EXPECT_EQ(table->handlers[row.endDisplayList], &Vesmer::gbiEndDisplayList);
        EXPECT_EQ(table->handlers[row.rdpHalf1], &Vesmer::gbiRDPHalf1);
        EXPECT_EQ(table->constant(Vesmer::CullBoth), row.cullBoth);
        EXPECT_EQ(table->handlers[0x00], row.opcode0);
        // From here on the opcodes are the same for all rows, since RDP commands do not move with
        // the family.
        EXPECT_EQ(table->handlers[0xE4], &Vesmer::gbiTextureRectangle);
        EXPECT_EQ(table->handlers[0xE9], &Vesmer::gbiFullSync);
        EXPECT_EQ(table->handlers[0xFF], &Vesmer::gbiSegmentedColorImage);
        // Raw triangle bytes belong to the family's own set-up in HLE tables.
        EXPECT_NE(table->handlers[0x08], &Vesmer::gbiRawTriangle);
    }
    // A registry made without a database and never asked to detect: its raw table is ready at
    // once.
    GBIRegistry raw;
    EXPECT_EQ(raw.rdpTable().handlers[0x08], &Vesmer::gbiRawTriangle);
    // Raw commands are numbered by the low six bits of the HLE opcode: 0xE4 & 0x3F = 0x24 and 0xFF
    // & 0x3F = 0x3F. The handlers still differ, as the HLE table has the segmented form of the
    // colour image command and the raw table the plain one.
    EXPECT_EQ(raw.rdpTable().handlers[0x24], &Vesmer::gbiRawTextureRectangle);
    EXPECT_EQ(raw.rdpTable().handlers[0x3F], &Vesmer::gbiSetColorImage);
    EXPECT_EQ(raw.rdpTable().family, GBIFamily::RDP);
}

TEST_F(DetectionTest, APlaceholderRecordPrintsTheDigestToEnter) {
    GBIDatabase database;
    const uint32_t build = addBuild(database, "new", GBIFamily::F3DEX2);
    // The placeholder stands where a new record's hash is not known yet. Detection then prints the
    // digest of the segment over the record's size, here 0x300 bytes, in a form that can be pasted
    // into the record.
    database.textRecords.push_back({0x300, Vesmer::GBIPlaceholderHash, {build}});
    database.dataRecords.push_back(hashSegment(memory, Data, 0x100, {build}));
    testing::internal::CaptureStdout();
    // The result does not matter here. The digest goes to stdout, which detect() leaves alone, so
    // the two captures do not collide.
    detect(database);
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[64];
    // Sixteen upper-case digits with leading zeros, so a digest with a small top byte keeps its
    // length. The text takes 40 characters and fits the buffer. The digest is computed over the
    // bytes as memory stores them, starting at the segment.
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0x300\n",
                  static_cast<unsigned long long>(XXH3_64bits(memory.base() + Text, 0x300)));
    EXPECT_EQ(printed, expected);
}

TEST_F(DetectionTest, SegmentsRunningOutOfMemoryMatchOnlyWhatIsThere) {
    // Memory ends at 0x4000, exactly where the 0x400 bytes filled at 0x3C00 end, so a prefix of
    // 0x400 just fits and anything longer does not.
    TestRdram small(0x4000);
    small.pattern(0x3C00, 0x400, 9);
    GBIDatabase database;
    const uint32_t build = addBuild(database, "build", GBIFamily::F3DEX2);
    database.textRecords.push_back(hashSegment(small, 0x3C00, 0x400, {build}));
    // From 0x3C00 this prefix would end at 0x4400, outside memory. It must be passed over without
    // spoiling the match of the shorter record.
    database.textRecords.push_back({0x800, 0x77, {build}});
    database.dataRecords.push_back(hashSegment(small, 0x3C00, 0x100, {build}));
    // The test needs its own registry and view, since detect() is tied to the fixture's larger
    // memory.
    GBIRegistry local(database);
    Vesmer::RDRAMView view(small.base(), small.size());
    testing::internal::CaptureStderr();
    // Text and data may be the same address: the text record hashes 0x400 bytes there and the data
    // record 0x100 of the same bytes.
    EXPECT_NE(local.detectGBI(view, 0x3C00, 0x3C00), nullptr);
    // Only 0x100 bytes are left after 0x3F00, fewer than either text record needs, so no text can
    // match and there is no table.
    EXPECT_EQ(local.detectGBI(view, 0x3F00, 0x3C00), nullptr);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Refused a read"), std::string::npos) << report;
}

// The built-in database.
TEST(BuiltInGBIDatabase, ListsEveryBuildOnceWithItsFamilyAndFlags) {
    const GBIDatabase& database = Vesmer::builtInGBIDatabase();
    ASSERT_EQ(database.descriptors.size(), 110u);
    std::map<GBIFamily, int> perFamily;
    // A set drops duplicates, so its size equals the number of descriptors only if no id occurs
    // twice. That matters because find() looks builds up by id.
    std::set<std::string> ids;
    int lite = 0, noN = 0, rej = 0, hBuild = 0, pointLighting = 0;
    for (const GBIDescriptor& d : database.descriptors) {
        ++perFamily[d.family];
        ids.insert(d.id);
        // The flags are 0 or 1, so each sum is the number of builds that have the flag.
        lite += d.lite;
        noN += d.noN;
        rej += d.rej;
        hBuild += d.hBuild;
        pointLighting += d.pointLighting;
    }
    EXPECT_EQ(ids.size(), 110u);
    // The counts add up to the 110 descriptors. Comparing whole maps also catches a family that is
    // not listed here. A new build needs its count raised here, in both totals of 110 and in the
    // sums of its flags.
    const std::map<GBIFamily, int> expected = {
        {GBIFamily::Unsupported, 16}, {GBIFamily::F3D, 14},    {GBIFamily::F3DGE007, 1}, {GBIFamily::F3DPD, 1},
        {GBIFamily::F3DWaveRace, 1},  {GBIFamily::F3DEX, 30},  {GBIFamily::F3DEX2, 30},  {GBIFamily::F3DZEX2, 3},
        {GBIFamily::S2DEX, 4},        {GBIFamily::S2DEX2, 8},  {GBIFamily::L3DEX2, 2},
    };
    EXPECT_EQ(perFamily, expected);
    // 15 lite F3DEX-era builds and the F3DFLX2 one, plus six F3DLX2 builds.
    EXPECT_EQ(lite, 22);
    EXPECT_EQ(noN, 4 + 12 + 13);
    EXPECT_EQ(rej, 7 + 9);
    EXPECT_EQ(hBuild, 2);
    EXPECT_EQ(pointLighting, 3);
    // Writes a build's flags as five digits in the order lite, noN, rej, hBuild, pointLighting.
    // "11000", for example, is a lite build without near clipping.
    const auto flagsOf = [&](const char* id) {
        const GBIDescriptor& d = database.descriptors[database.find(id)];
        return std::to_string(d.lite) + std::to_string(d.noN) + std::to_string(d.rej) + std::to_string(d.hBuild) +
               std::to_string(d.pointLighting);
    };
    EXPECT_EQ(flagsOf("F3DEX2.NoN.fifo 2.08H"), "01010");
    EXPECT_EQ(flagsOf("F3DZEX2.NoN.fifo 2.08J"), "01001");
    EXPECT_EQ(flagsOf("F3DFLX2.fifo 2.03F.ReJ"), "10100");
    EXPECT_EQ(flagsOf("F3DLX.NoN 1.23"), "11000");
    EXPECT_EQ(flagsOf("2.0D, 04-01-96 (F3D.NoN SDK Unknown)"), "01000");
}

TEST(BuiltInGBIDatabase, RecordsAreConsistent) {
    const GBIDatabase& database = Vesmer::builtInGBIDatabase();
    // One counter per descriptor for each kind of record, filled by check() and read in the loop
    // after it.
    std::vector<int> textUses(database.descriptors.size()), dataUses(database.descriptors.size());
    // Checks one list of records and counts how often each build is named. It runs once for text
    // and once for data, so a size and hash may occur in both lists but not twice in one.
    const auto check = [&](const std::vector<Vesmer::GBISegmentRecord>& records, std::vector<int>& uses) {
        std::set<std::pair<uint32_t, uint64_t>> seen;
        for (const Vesmer::GBISegmentRecord& record : records) {
            // insert() reports false for a pair already present. Size and hash are compared
            // together, because a hash means something only for its own length.
            EXPECT_TRUE(seen.insert({record.size, record.hash}).second) << std::hex << record.hash;
            EXPECT_GE(record.descriptors.size(), 1u);
            EXPECT_LE(record.descriptors.size(), 3u);
            // A placeholder left in the built-in list would be a record whose digest was never
            // entered.
            EXPECT_NE(record.hash, Vesmer::GBIPlaceholderHash);
            for (uint32_t d : record.descriptors) {
                // Must come before the counter is touched, since the number is used as an index.
                // On failure it leaves the lambda only, and the rest of the test still runs.
                ASSERT_LT(d, database.descriptors.size());
                ++uses[d];
            }
        }
    };
    check(database.textRecords, textUses);
    check(database.dataRecords, dataUses);
    int withBoth = 0;
    for (size_t d = 0; d < database.descriptors.size(); ++d) {
        SCOPED_TRACE(database.descriptors[d].id);
        // A build may be missing from a list, but two records naming it would make its segment
        // ambiguous.
        EXPECT_LE(textUses[d], 1);
        EXPECT_LE(dataUses[d], 1);
        const GBIFamily family = database.descriptors[d].family;
        // Detection needs a build that the text and data records share, so these families are held
        // to exactly one of each: 30 + 3 + 2 = 35 builds.
        if (family == GBIFamily::F3DEX2 || family == GBIFamily::F3DZEX2 || family == GBIFamily::L3DEX2) {
            EXPECT_EQ(textUses[d], 1);
            EXPECT_EQ(dataUses[d], 1);
        }
        withBoth += textUses[d] == 1 && dataUses[d] == 1;
    }
    // The 35 F3DEX2-family builds, the F3D SDK 2.0E build, F3DEX 1.21 and 1.23
    // (Variant), and S2DEX2 2.05 to 2.07.
    EXPECT_EQ(withBoth, 35 + 1 + 2 + 3);
    // No text record and data record share more than one build.
    for (const auto& text : database.textRecords) {
        for (const auto& data : database.dataRecords) {
            int shared = 0;
            for (uint32_t d : text.descriptors) {
                shared += std::count(data.descriptors.begin(), data.descriptors.end(), d) > 0;
            }
            // With at most one build in common, the rule that the later entry of the text list
            // wins never has to decide between built-in builds.
            EXPECT_LE(shared, 1);
        }
    }
    // The two Rej pairs share one text record each, in table order.
    const auto textRecordOf = [&](const char* id) -> const Vesmer::GBISegmentRecord* {
        // The result is signed while records hold unsigned numbers, hence the casts wherever the
        // two are compared.
        const int32_t index = database.find(id);
        for (const auto& record : database.textRecords) {
            if (std::count(record.descriptors.begin(), record.descriptors.end(), uint32_t(index)) > 0) return &record;
        }
        return nullptr;
    };
    const Vesmer::GBISegmentRecord* rej = textRecordOf("F3DEX2.fifo 2.06.Rej");
    ASSERT_NE(rej, nullptr);
    EXPECT_EQ(rej->hash, 0x462D273E7C98CAC7u);
    // The order is compared too, because the last shared entry of a text record is the one
    // detection takes.
    EXPECT_EQ(rej->descriptors, (std::vector<uint32_t>{uint32_t(database.find("F3DEX2.fifo 2.05.Rej")),
                                                       uint32_t(database.find("F3DEX2.fifo 2.06.Rej"))}));
    const Vesmer::GBISegmentRecord* s2dex2 = textRecordOf("S2DEX2.fifo 2.06");
    ASSERT_NE(s2dex2, nullptr);
    EXPECT_EQ(s2dex2->size, 0x18C0u);
    // Three builds have the same text, so it is the data segment that has to tell them apart.
    EXPECT_EQ(s2dex2->descriptors.size(), 3u);
}

} // namespace
