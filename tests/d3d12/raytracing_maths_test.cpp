/*
 * Checks the arithmetic behind D3D12 raytracing that needs no device: numbering programs by name,
 * converting text between UTF-8 and UTF-16, laying out shader binding tables, and packing instance
 * and geometry records. Program numbers link the first part to the table: the position of a name
 * in the sorted list is the index by which a table record picks its shader identifier. The record
 * tests compare exact bytes and sizes, because the GPU reads these buffers by fixed offsets.
 */
#include "d3d12/portable/d3d12_raytracing_maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Vesmer {
namespace {

TEST(D3D12RaytracingMaths, ProgramsAreNumberedInTheOrderOfTheirUtf16Names) {
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    // U+FF21 comes before U+1F600 by code point, after it by UTF-16 unit (0xD83D first).
    const RenderRaytracingPipelineLibrarySymbol first[] = {{"raygen", Type::RAYGEN, nullptr},
        {"missMain", Type::MISS, "Miss"}, {"\xEF\xBC\xA1", Type::CLOSEST_HIT, nullptr}};
    const RenderRaytracingPipelineLibrarySymbol second[] = {{"\xF0\x9F\x98\x80", Type::MISS, nullptr},
        {"raygen", Type::RAYGEN, nullptr}};
    const RenderRaytracingPipelineLibrary libraries[] = {{nullptr, first, 3}, {nullptr, second, 2}};
    const RenderRaytracingPipelineHitGroup hitGroups[] = {{"hitA", "\xEF\xBC\xA1", nullptr, nullptr},
        {"Hit", nullptr, nullptr, nullptr}};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = libraries;
    desc.librariesCount = 2;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;

    // Names come from three sources: a symbol's import name, the export name that replaces it when
    // given, and the hit groups. Five symbols and two groups make seven names, and the repeated
    // "raygen" brings them down to six.
    D3D12ProgramNames names;
    ASSERT_TRUE(names.collect(desc)) << names.getRefusal();
    // "Hit" < "Miss" < "hitA" < "raygen" < U+1F600 < U+FF21; "raygen" twice is one program.
    const char *order[] = {"Hit", "Miss", "hitA", "raygen", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"};
    ASSERT_EQ(names.getNames().size(), std::size(order));
    // The position in the sorted list and the result of find() must agree, since that number is
    // used as the program's index.
    for (uint32_t i = 0; i < std::size(order); i++) {
        EXPECT_EQ(d3d12FromUtf16(names.getNames()[i]), order[i]);
        EXPECT_EQ(names.find(order[i]), i) << order[i];
    }
    EXPECT_EQ(names.find("missMain"), RenderPipelineProgram::InvalidIndex); // exported as "Miss"
    EXPECT_EQ(names.find("nothing"), RenderPipelineProgram::InvalidIndex);

    // Exports keep the order of libraries and symbols and are not merged: 3 + 2 = 5, with "raygen"
    // in both libraries. Entry 3 is thus the first symbol of library 1, whatever its place among
    // the sorted names.
    ASSERT_EQ(names.getExports().size(), 5u);
    EXPECT_EQ(names.getExports()[1].library, 0u);
    EXPECT_EQ(names.getExports()[1].name, u"Miss");
    EXPECT_EQ(names.getExports()[1].importName, u"missMain");
    EXPECT_EQ(names.getExports()[3].library, 1u);
    EXPECT_EQ(names.getExports()[3].name, u"\U0001F600");
}

TEST(D3D12RaytracingMaths, NamesWithoutTextRefuseThePipeline) {
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {{"raygen"}, {nullptr}};
    const RenderRaytracingPipelineLibrary library = {nullptr, symbols, 2};
    const RenderRaytracingPipelineHitGroup groups[] = {{"hit"}, {nullptr}};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    D3D12ProgramNames names;
    EXPECT_FALSE(names.collect(desc));
    EXPECT_EQ(names.getRefusal(), "createRaytracingPipeline refused library 0: symbol 1 has no import name.");

    // librariesCount is still 1 here, so a null array has to count as no libraries. The same names
    // object is used again, and its refusal must describe the latest collect(), not the earlier
    // one.
    desc.libraries = nullptr;
    desc.hitGroups = groups;
    desc.hitGroupsCount = 2;
    EXPECT_FALSE(names.collect(desc));
    EXPECT_EQ(names.getRefusal(), "createRaytracingPipeline refused hit group 1: it has no name.");
}

TEST(D3D12RaytracingMaths, Utf16TextRoundTripsAndReplacesMalformedBytes) {
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8. The last lies above U+FFFF and
    // becomes a surrogate pair, so the UTF-16 text has five units.
    EXPECT_EQ(d3d12ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(d3d12FromUtf16(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A stray continuation byte, an overlong form, a cut-off sequence, an encoded surrogate.
    EXPECT_EQ(d3d12ToUtf16("\x80x"), u"\uFFFDx");
    // A malformed sequence gives one U+FFFD as a whole, not one for each byte: two bytes here, two
    // after the "x" below, then three for the encoded surrogate.
    EXPECT_EQ(d3d12ToUtf16("\xC0\xAF"), u"\uFFFD");
    EXPECT_EQ(d3d12ToUtf16("x\xE2\x82"), u"x\uFFFD");
    EXPECT_EQ(d3d12ToUtf16("\xED\xA0\x80"), u"\uFFFD");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The unpaired surrogate becomes U+FFFD, which is EF BF BD in UTF-8, and the "b" after it
    // survives. The literal is split because "b" is a hex digit and would otherwise be read as
    // part of the \xBD escape.
    EXPECT_EQ(d3d12FromUtf16(lone), "a\xEF\xBF\xBD" "b");
}

// Fills a whole identifier with one byte, so that a record in the table shows at once which
// program it was copied from.
D3D12ShaderIdentifier identifier(uint8_t fill) {
    D3D12ShaderIdentifier id;
    id.fill(fill);
    return id;
}

TEST(D3D12RaytracingMaths, ShaderBindingTableLaysOutGroupsAndRecords) {
    // A record is the 32-byte identifier plus the arguments, rounded up to a multiple of 64. With
    // 32 bytes of arguments it is exactly 64; with 33 it needs 65 and grows to 128.
    EXPECT_EQ(d3d12ShaderRecordSize(0), 64u);
    EXPECT_EQ(d3d12ShaderRecordSize(32), 64u);
    EXPECT_EQ(d3d12ShaderRecordSize(33), 128u);

    const std::vector<D3D12ShaderIdentifier> identifiers = {identifier(0xA0), identifier(0xA1), identifier(0xA2)};
    const std::vector<uint8_t> arguments = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const RenderPipelineProgram rayGen[] = {{2}};
    const RenderPipelineProgram hits[] = {{0}, {RenderPipelineProgram::InvalidIndex}};
    const RenderPipelineProgram callables[] = {{1}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.hitGroup = {hits, 2};
    groups.callable = {callables, 1};
    RenderShaderBindingTableInfo table;
    table.groups.miss = {1, 2, 3, 4}; // stale values are replaced
    d3d12FillShaderBindingTable(table, groups, identifiers, arguments);

    auto expectGroup = [](const RenderShaderBindingGroupInfo &got, uint64_t offset, uint64_t size, uint32_t stride) {
        EXPECT_EQ(got.offset, offset);
        EXPECT_EQ(got.size, size);
        EXPECT_EQ(got.stride, stride);
        EXPECT_EQ(got.startIndex, 0u);
    };
    // Groups follow one another as ray generation, miss, hit, callable. With 12 argument bytes a
    // record is 64: ray generation fills 0 to 63, the empty miss group takes no room, two hit
    // records fill 64 to 191, and the callable starts at 192, for 256 in all.
    expectGroup(table.groups.rayGen, 0, 64, 64);
    expectGroup(table.groups.miss, 0, 0, 0);
    expectGroup(table.groups.hitGroup, 64, 128, 64);
    expectGroup(table.groups.callable, 192, 64, 64);
    ASSERT_EQ(table.tableBufferData.size(), 256u);

    // Each record: its identifier, the arguments, zeros; the unknown program's record stays zero.
    auto expectRecord = [&](uint32_t offset, int program) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> want(64, 0);
        if (program >= 0) {
            memcpy(want.data(), identifiers[program].data(), 32);
            memcpy(want.data() + 32, arguments.data(), arguments.size());
        }
        EXPECT_EQ(std::vector<uint8_t>(table.tableBufferData.begin() + offset,
                      table.tableBufferData.begin() + offset + 64),
            want);
    };
    // The numbers are offset and program: ray generation uses program 2, the hits use 0 and an
    // invalid index (-1 here), and the callable uses 1.
    expectRecord(0, 2);
    expectRecord(64, 0);
    expectRecord(128, -1);
    expectRecord(192, 1);

    // Nothing at all: an empty table.
    RenderShaderBindingTableInfo empty;
    d3d12FillShaderBindingTable(empty, {}, identifiers, {});
    EXPECT_TRUE(empty.tableBufferData.empty());
    expectGroup(empty.groups.rayGen, 0, 0, 0);
}

TEST(D3D12RaytracingMaths, DispatchAddressesAndRootArguments) {
    // The address is base + offset + startIndex * stride, here with a start index of 1. An empty
    // group gives 0, D3D12's null address, even though its offset and start index are not zero.
    EXPECT_EQ(d3d12ShaderTableAddress(0x10000, {64, 128, 64, 1}), 0x10000u + 64 + 64);
    EXPECT_EQ(d3d12ShaderTableAddress(0x10000, {192, 64, 64, 0}), 0x10000u + 192);
    EXPECT_EQ(d3d12ShaderTableAddress(0x10000, {64, 0, 64, 3}), 0u);

    std::vector<uint8_t> arguments(12, 0xEE);
    // Writing 8 bytes at offset 16 grows the 12-byte buffer to 24. Bytes 12 to 15, which nobody
    // wrote, become zero, and the value is stored lowest byte first.
    d3d12WriteRootArgument(arguments, 16, 0x1122334455667788);
    ASSERT_EQ(arguments.size(), 24u);
    const std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
        0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(arguments, want);
    // A write inside the buffer keeps its size and replaces bytes 0 to 7 only, so byte 8 still
    // holds the old 0xEE.
    d3d12WriteRootArgument(arguments, 0, 1);
    EXPECT_EQ(arguments.size(), 24u);
    EXPECT_EQ(arguments[0], 1);
    EXPECT_EQ(arguments[8], 0xEE);
}

TEST(D3D12RaytracingMaths, InstanceRecordsShareWordsAndPadTo256) {
    RenderTopLevelASInstance instance;
    // The ID and the hit group contribution each have 24 bits in the record, with 8 bits above for
    // the mask or the flags. Both values here are one hex digit too long: 0x1234567 must be cut to
    // 0x234567, or it would spill into the mask.
    instance.instanceID = 0x1234567;
    instance.instanceMask = 0xAB;
    instance.instanceContributionToHitGroupIndex = 0x1000005;
    instance.cullDisable = true;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            instance.transform[r][c] = float(r * 4 + c);
        }
    }
    const D3D12InstanceRecord record = d3d12InstanceRecord(instance, 0xABCDEF00);
    EXPECT_EQ(record.instanceIdAndMask, 0xAB234567u);
    EXPECT_EQ(record.contributionAndFlags, 0x01000005u);
    EXPECT_EQ(record.accelerationStructure, 0xABCDEF00u);
    EXPECT_EQ(record.transform[2][3], 11.0f);
    EXPECT_EQ(record.transform[1][0], 4.0f);

    // With culling no longer disabled, the top byte must be zero. This also proves the
    // contribution was cut to 24 bits: its own bit 24 coincides with the flag, which hid it in the
    // first record. The mask 0x1FF is likewise cut to 0xFF.
    instance.cullDisable = false;
    instance.instanceMask = 0x1FF;
    EXPECT_EQ(d3d12InstanceRecord(instance, 0).instanceIdAndMask, 0xFF234567u);
    EXPECT_EQ(d3d12InstanceRecord(instance, 0).contributionAndFlags, 0x00000005u);

    std::vector<uint8_t> bytes;
    // Five records take 5 * 64 = 320 bytes, and padding to a multiple of 256 gives 512. The fifth
    // record must still start at 256, as padding goes after the last record and not between them.
    d3d12StoreInstanceRecords(bytes, {record, record, record, record, record});
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(memcmp(bytes.data() + 64 * 4, &record, 64), 0);
    EXPECT_TRUE(std::all_of(bytes.begin() + 320, bytes.end(), [](uint8_t b) { return b == 0; }));
    // Bytes 48-63 of a record: id and mask, contribution and flags, the bottom level's address.
    const std::vector<uint8_t> tail = {0x67, 0x45, 0x23, 0xAB, 0x05, 0x00, 0x00, 0x01, 0x00, 0xEF, 0xCD, 0xAB, 0, 0,
        0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.begin() + 64), tail);
    // Storing no records empties a vector that held 512 bytes, so nothing from the earlier call
    // remains.
    d3d12StoreInstanceRecords(bytes, {});
    EXPECT_TRUE(bytes.empty());
}

TEST(D3D12RaytracingMaths, GeometryRecordsAndBuildFlags) {
    RenderBottomLevelASMesh mesh;
    mesh.indexFormat = RenderFormat::R16_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexCount = 6;
    mesh.vertexCount = 4;
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    const D3D12GeometryRecord opaque = d3d12GeometryRecord(mesh, 0x1000, 0x2000);
    EXPECT_EQ(opaque.type, 0u); // triangles
    EXPECT_EQ(opaque.flags, 3u); // opaque, any-hit once per primitive
    EXPECT_EQ(opaque.indexFormat, 57u);
    EXPECT_EQ(opaque.vertexFormat, 6u);
    EXPECT_EQ(opaque.indexCount, 6u);
    EXPECT_EQ(opaque.vertexCount, 4u);
    EXPECT_EQ(opaque.indexBuffer, 0x1000u);
    EXPECT_EQ(opaque.vertexBufferStart, 0x2000u);
    EXPECT_EQ(opaque.vertexBufferStride, 12u);
    EXPECT_EQ(opaque.transform, 0u);
    // Dropping the opaque bit turns flags 3 into 2: the any-hit bit is set for both kinds of mesh.
    // An unknown index format becomes 0, which D3D12 takes as geometry without indices.
    mesh.isOpaque = false;
    mesh.indexFormat = RenderFormat::UNKNOWN;
    const D3D12GeometryRecord other = d3d12GeometryRecord(mesh, 0, 0x2000);
    EXPECT_EQ(other.flags, 2u);
    EXPECT_EQ(other.indexFormat, 0u);

    std::vector<uint8_t> bytes;
    // Geometry records are 56 bytes and packed without padding at the end, unlike instance
    // records: 2 * 56 = 112.
    d3d12StoreGeometryRecords(bytes, {opaque, other});
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(memcmp(bytes.data() + 56, &other, 56), 0);

    // The second argument sets 4, D3D12's preference for fast tracing, and the first sets 8, its
    // preference for fast building. They are independent bits, so both together give 12.
    EXPECT_EQ(d3d12BuildFlags(false, false), 0u);
    EXPECT_EQ(d3d12BuildFlags(false, true), 4u);
    EXPECT_EQ(d3d12BuildFlags(true, false), 8u);
    EXPECT_EQ(d3d12BuildFlags(true, true), 12u);
}

} // namespace
} // namespace Vesmer
