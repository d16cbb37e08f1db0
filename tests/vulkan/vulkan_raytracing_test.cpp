// Ray tracing's records and refusals: shader-binding-table layout, the shader groups of a
// pipeline description, the bottom- and top-level build records as the driver sees them
// (through shims in front of its entry points), the regions of a ray dispatch, where tables
// and scratch space are placed, and every refusal with its line.
#include "vulkan_drawing.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_raytracing.h"

#include <functional>
#include <map>

namespace Vesmer {
namespace vulkan_raytracing_test {

using Type = RenderRaytracingPipelineLibrarySymbolType;

// Sets a value for the scope of a test and puts the old one back.
template <typename T>
class ScopedValue {
public:
    // The initializer list copies the current value into m_old before the body overwrites it. The
    // replacement is taken by value, so it may even be computed from the variable being replaced.
    ScopedValue(T &value, T replacement) : m_value(value), m_old(value) { m_value = replacement; }
    ~ScopedValue() { m_value = m_old; }
    // Copying is deleted because two copies would each restore the old value, and the later
    // destructor could undo a change made after the first one ran.
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;

private:
    // A reference, so the replaced variable must outlive this object; the destructor writes
    // through it.
    T &m_value;
    T m_old;
};

// --- Shader binding tables ------------------------------------------------------------------

// Handles of `count` groups, `size` bytes each, every byte of group g's handle g + 1.
std::vector<uint8_t> fakeHandles(uint32_t count, uint32_t size) {
    std::vector<uint8_t> handles(size_t(count) * size);
    for (uint32_t g = 0; g < count; g++) {
        // The bytes start at 1 and not 0, so that the handle of group 0 can be told from the zeros
        // that pad a table. The value is a byte, so groups stay distinct only up to 255 of them.
        std::fill_n(handles.begin() + size_t(g) * size, size, uint8_t(g + 1));
    }
    return handles;
}

// Compares all four fields of a region. The start index is expected to be zero because a freshly
// laid out table begins each region at its first record; tests that want another start set it
// themselves.
void expectRegion(const RenderShaderBindingGroupInfo &region, uint64_t offset, uint64_t size, uint32_t stride) {
    EXPECT_EQ(region.offset, offset);
    EXPECT_EQ(region.size, size);
    EXPECT_EQ(region.stride, stride);
    EXPECT_EQ(region.startIndex, 0U);
}

TEST(VulkanShaderBindingTableLayout, RecordStrideIsTheHandleRoundedToBothAlignments) {
    struct Row {
        uint32_t handleSize, handleAlignment, baseAlignment, stride;
    };
    // Worked rows: a 32-byte handle under a base alignment of 64 takes 64 bytes; 24 bytes round up
    // to 32 for the handle alignment of 16, which already satisfies 8; a base alignment of 0 must
    // count as no constraint and not lead to a division by zero or a zero stride.
    const Row rows[] = {{32, 32, 64, 64}, {32, 16, 32, 32}, {24, 16, 8, 32}, {32, 16, 0, 32}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.handleSize << ", " << row.handleAlignment << ", " << row.baseAlignment);
        EXPECT_EQ(vulkanShaderBindingStride(row.handleSize, row.handleAlignment, row.baseAlignment), row.stride);
    }
}

TEST(VulkanShaderBindingTableLayout, RegionsFollowEachOtherAndHoldTheirProgramsHandles) {
    // Handles of 24 bytes in records of 32 leave 8 bytes of padding per record, so a copy that
    // used the stride as the handle size would show up in the byte comparison below.
    const std::vector<uint8_t> handles = fakeHandles(6, 24);
    // Each program is an index into the handles. The two hit programs are listed as 4 then 3, so
    // the test tells list order from index order, and group 5 is left out because a table needs
    // only the groups it names.
    const RenderPipelineProgram rayGen[] = {{0}}, miss[] = {{2}}, hits[] = {{4}, {3}}, callable[] = {{1}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 1};
    groups.hitGroup = {hits, 2};
    groups.callable = {callable, 1};
    RenderShaderBindingTableInfo table;
    ASSERT_TRUE(fillVulkanShaderBindingTable(table, groups, handles.data(), 6, 24, 32));

    // With a stride of 32 the offsets are running sums of the record counts: ray generation at 0,
    // miss at 32, two hit records at 64 up to 128, callable at 128 up to 160.
    expectRegion(table.groups.rayGen, 0, 32, 32);
    expectRegion(table.groups.miss, 32, 32, 32);
    expectRegion(table.groups.hitGroup, 64, 64, 32);
    expectRegion(table.groups.callable, 128, 32, 32);
    // 160 bytes of records, kept in a multiple of 256; each handle at the start of its record.
    std::vector<uint8_t> expected(256, 0);
    // Pairs of record offset and handle byte, the byte being the program index plus one. The
    // record at 64 is the first hit entry, program 4, hence 5; the one at 96 is program 3, hence
    // 4.
    const std::pair<size_t, uint8_t> records[] = {{0, 1}, {32, 3}, {64, 5}, {96, 4}, {128, 2}};
    for (const auto &[offset, value] : records) {
        // Only 24 bytes are filled, so the last 8 of each record and the tail from 160 to 256 must
        // be zero in the table as well.
        std::fill_n(expected.begin() + offset, 24, value);
    }
    EXPECT_EQ(table.tableBufferData, expected);
}

TEST(VulkanShaderBindingTableLayout, AnEmptyListGetsAZeroRegionAndTheNextFollowsDirectly) {
    const std::vector<uint8_t> handles = fakeHandles(4, 32);
    const RenderPipelineProgram rayGen[] = {{0}}, hits[] = {{3}, {1}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.hitGroup = {hits, 2};
    RenderShaderBindingTableInfo table;
    // Puts stale numbers in the miss region first. The zero region expected below then proves that
    // an empty list is written as zeros, not merely left at its defaults, so a table record can be
    // reused.
    table.groups.miss = {1, 2, 3, 4};
    ASSERT_TRUE(fillVulkanShaderBindingTable(table, groups, handles.data(), 4, 32, 64));

    // Neither empty list takes up space: the hit groups start at 64, straight after the single
    // ray-generation record, although the miss list lies between them.
    expectRegion(table.groups.rayGen, 0, 64, 64);
    expectRegion(table.groups.miss, 0, 0, 0);
    expectRegion(table.groups.hitGroup, 64, 128, 64);
    expectRegion(table.groups.callable, 0, 0, 0);
    // One record plus two at 64 bytes each make 192, which is rounded up to 256.
    ASSERT_EQ(table.tableBufferData.size(), 256U);
    // Offset 64 holds the first hit entry, program 3, so byte 4; offset 128 holds program 1, so
    // byte 2. Offset 96 is 32 bytes into the first hit record, just past its handle, and must be
    // padding.
    EXPECT_EQ(table.tableBufferData[64], 4);
    EXPECT_EQ(table.tableBufferData[128], 2);
    EXPECT_EQ(table.tableBufferData[96], 0);
}

// --- Shader groups ------------------------------------------------------------------------

class FakeShader final : public RenderShader {
public:
    // Claims to be valid although there is no shader module behind it; the grouping code under
    // test needs only the object's address.
    bool isValid() const override { return true; }
};

// A description over one library of `symbols` (of FakeShader) and `hitGroups`.
struct GroupsCase {
    // The case owns everything its description points to. The library and the description hold raw
    // pointers into these members, so the case must outlive any use of the description.
    FakeShader shader;
    std::vector<RenderRaytracingPipelineLibrarySymbol> symbols;
    std::vector<RenderRaytracingPipelineHitGroup> hitGroups;
    RenderRaytracingPipelineLibrary library;
    RenderRaytracingPipelineDesc desc;

    // Links the description to the current contents of the vectors. Fill symbols and hitGroups
    // first: growing either vector afterwards can move its storage and leave the pointers
    // dangling, and the counts would be out of date.
    const RenderRaytracingPipelineDesc &make() {
        library = {&shader, symbols.data(), uint32_t(symbols.size())};
        desc.libraries = &library;
        desc.librariesCount = 1;
        desc.hitGroups = hitGroups.data();
        desc.hitGroupsCount = uint32_t(hitGroups.size());
        return desc;
    }
};

// Checks the type and all four stage slots of a group, so a stage index that lands in the wrong
// slot fails along with the slot it is missing from.
void expectGroup(const VkRayTracingShaderGroupCreateInfoKHR &group, VkRayTracingShaderGroupTypeKHR type,
    uint32_t general, uint32_t closestHit, uint32_t anyHit, uint32_t intersection) {
    EXPECT_EQ(group.type, type);
    EXPECT_EQ(group.generalShader, general);
    EXPECT_EQ(group.closestHitShader, closestHit);
    EXPECT_EQ(group.anyHitShader, anyHit);
    EXPECT_EQ(group.intersectionShader, intersection);
}

// The marker Vulkan defines for an empty stage slot. Zero would not do, since 0 is the index of
// the first stage.
constexpr uint32_t Unused = VK_SHADER_UNUSED_KHR;
constexpr auto General = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
constexpr auto Triangles = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
constexpr auto Procedural = VK_RAY_TRACING_SHADER_GROUP_TYPE_PROCEDURAL_HIT_GROUP_KHR;

TEST(VulkanRaytracingGroups, SymbolsAreStagesAndRayGenerationMissAndHitGroupsAreGroups) {
    GroupsCase c;
    // The second symbol is imported as B but exported as M. The program map below must know it as
    // M, while its stage still refers to the symbol that carries both names.
    c.symbols = {{"A", Type::RAYGEN}, {"B", Type::MISS, "M"}, {"C", Type::CLOSEST_HIT}};
    c.hitGroups = {{"H", "C"}};
    VulkanRaytracingGroups groups;
    ASSERT_TRUE(vulkanRaytracingGroups(c.make(), groups));

    ASSERT_EQ(groups.stages.size(), 3U);
    const VkShaderStageFlagBits stages[] = {
        VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_MISS_BIT_KHR, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(groups.stages[i].stage, stages[i]);
        // Compares addresses, not contents: the stages point back at the caller's symbols, so the
        // description's arrays have to stay alive as long as the groups are used.
        EXPECT_EQ(groups.stages[i].symbol, &c.symbols[i]);
        EXPECT_EQ(groups.stages[i].shader, &c.shader);
    }
    ASSERT_EQ(groups.groups.size(), 3U);
    expectGroup(groups.groups[0], General, 0, Unused, Unused, Unused);
    expectGroup(groups.groups[1], General, 1, Unused, Unused, Unused);
    // The closest-hit program C is stage 2 but gets no group of its own; it is reached only
    // through hit group H, which fills the closest-hit slot and leaves the general one unused.
    expectGroup(groups.groups[2], Triangles, Unused, 2, Unused, Unused);
    // Copied into an ordered map so that the comparison does not depend on the order in which the
    // source iterates. C must be absent from it, because a program number stands for a group.
    const std::map<std::string, uint32_t> programs(groups.nameProgramMap.begin(), groups.nameProgramMap.end());
    EXPECT_EQ(programs, (std::map<std::string, uint32_t>{{"A", 0}, {"M", 1}, {"H", 2}}));
}

TEST(VulkanRaytracingGroups, CallableProgramsTakeTheNextGroupInSymbolOrder) {
    GroupsCase c;
    // The closest-hit program sits in the middle on purpose. It uses up stage 2 without using up a
    // group, so from there on stage and group numbers differ.
    c.symbols = {{"R", Type::RAYGEN}, {"K", Type::CALLABLE}, {"C", Type::CLOSEST_HIT}, {"M", Type::MISS},
        {"L", Type::CALLABLE}};
    c.hitGroups = {{"H", "C"}};
    VulkanRaytracingGroups groups;
    ASSERT_TRUE(vulkanRaytracingGroups(c.make(), groups));

    ASSERT_EQ(groups.groups.size(), 5U);
    expectGroup(groups.groups[0], General, 0, Unused, Unused, Unused);
    expectGroup(groups.groups[1], General, 1, Unused, Unused, Unused);
    // Group 2 names stage 3: M is the fourth symbol but only the third that makes a group. Code
    // that took the group number for the stage number would put 2 here.
    expectGroup(groups.groups[2], General, 3, Unused, Unused, Unused);
    expectGroup(groups.groups[3], General, 4, Unused, Unused, Unused);
    // Hit groups come after the general groups, so H is group 4 although its closest-hit program
    // is stage 2.
    expectGroup(groups.groups[4], Triangles, Unused, 2, Unused, Unused);
    const std::map<std::string, uint32_t> programs(groups.nameProgramMap.begin(), groups.nameProgramMap.end());
    EXPECT_EQ(programs, (std::map<std::string, uint32_t>{{"R", 0}, {"K", 1}, {"M", 2}, {"L", 3}, {"H", 4}}));
}

TEST(VulkanRaytracingGroups, HitGroupsNameTheirStagesAndAreProceduralWithAnIntersection) {
    // Stages: closest hit 0, any hit 1, intersection 2.
    struct Row {
        RenderRaytracingPipelineHitGroup hitGroup;
        VkRayTracingShaderGroupTypeKHR type;
        uint32_t closestHit, anyHit, intersection;
    };
    // An intersection program alone decides the type: the rows with one are procedural, the others
    // are triangle groups. A hit group that names no program at all is accepted and has all its
    // slots unused.
    const Row rows[] = {
        {{"H", "C", nullptr, nullptr}, Triangles, 0, Unused, Unused},
        {{"H", nullptr, "Y", nullptr}, Triangles, Unused, 1, Unused},
        {{"H", "C", "Y", "I"}, Procedural, 0, 1, 2},
        {{"H", nullptr, nullptr, "I"}, Procedural, Unused, Unused, 2},
        {{"H", nullptr, nullptr, nullptr}, Triangles, Unused, Unused, Unused},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "closest " << (row.hitGroup.closestHitName != nullptr) << ", any "
                                        << (row.hitGroup.anyHitName != nullptr) << ", intersection "
                                        << (row.hitGroup.intersectionName != nullptr));
        GroupsCase c;
        // All three programs are given for each row, whether or not the hit group names them, so
        // the stage numbers 0, 1 and 2 hold throughout the table.
        c.symbols = {{"C", Type::CLOSEST_HIT}, {"Y", Type::ANY_HIT}, {"I", Type::INTERSECTION}};
        c.hitGroups = {row.hitGroup};
        VulkanRaytracingGroups groups;
        ASSERT_TRUE(vulkanRaytracingGroups(c.make(), groups));
        ASSERT_EQ(groups.groups.size(), 1U);
        expectGroup(groups.groups[0], row.type, Unused, row.closestHit, row.anyHit, row.intersection);
    }
}

TEST(VulkanRaytracingGroups, DescriptionsThatMakeNoPipelineAreRefusedWithOneLine) {
    // The part shared by the refusals below; each case gives only the rest of its line.
    const std::string refused = "VulkanDevice::createRaytracingPipeline refused: ";
    struct Case {
        const char *name;
        std::vector<RenderRaytracingPipelineLibrarySymbol> symbols;
        std::vector<RenderRaytracingPipelineHitGroup> hitGroups;
        std::string line;
    };
    // Names are checked across symbols and hit groups together, since both end up as keys of one
    // program map. A symbol counts under its export name: B exported as A collides with a symbol
    // called A.
    const Case cases[] = {
        {"missing program", {{"C", Type::CLOSEST_HIT}}, {{"H", "Nothing"}},
            "hit group \"H\" names \"Nothing\", which no library gives."},
        {"miss as closest hit", {{"M", Type::MISS}}, {{"H", "M"}},
            "hit group \"H\" names \"M\" as its closest-hit program, which is a miss program."},
        {"closest hit as intersection", {{"C", Type::CLOSEST_HIT}}, {{"H", nullptr, nullptr, "C"}},
            "hit group \"H\" names \"C\" as its intersection program, which is a closest-hit program."},
        {"two symbols of one name", {{"A", Type::RAYGEN}, {"B", Type::MISS, "A"}}, {},
            "the name \"A\" is given twice."},
        {"hit group named as a symbol", {{"C", Type::CLOSEST_HIT}}, {{"C", "C"}}, "the name \"C\" is given twice."},
        {"two hit groups of one name", {{"C", Type::CLOSEST_HIT}}, {{"H", "C"}, {"H", "C"}},
            "the name \"H\" is given twice."},
        {"hit group without a name", {{"C", Type::CLOSEST_HIT}}, {{nullptr, "C"}}, "hit group 0 has no name."},
        {"symbol without an import name", {{"A", Type::RAYGEN}, {nullptr, Type::MISS, "M"}}, {},
            "symbol 1 of library 0 has no import name."},
        {"symbol of no stage", {{"A", Type::UNKNOWN}}, {}, "program \"A\" is of type 0, which names no stage."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GroupsCase description;
        description.symbols = c.symbols;
        description.hitGroups = c.hitGroups;
        VulkanRaytracingGroups groups;
        // Capture starts just before the call and is ended by fetching the text, so each case sees
        // its own output. Comparing the whole text also proves that a refusal prints one line and
        // nothing more.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vulkanRaytracingGroups(description.make(), groups));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), refused + c.line + "\n");
    }

    GroupsCase noShader;
    noShader.symbols = {{"A", Type::RAYGEN}};
    // The description is a copy, but its libraries pointer still leads to noShader.library. That
    // is why clearing the shader after make() is seen through it; calling make() again would put
    // the shader back.
    RenderRaytracingPipelineDesc desc = noShader.make();
    noShader.library.shader = nullptr;
    VulkanRaytracingGroups groups;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vulkanRaytracingGroups(desc, groups));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refused + "library 0 has no shader.\n");
}

// --- On the device ----------------------------------------------------------------------------

class VulkanRaytracingRecordTest : public VulkanRaytracingTest {
protected:
    // Starts from a default-heap description and then swaps the heap, so that upload and readback
    // buffers are made with the same flags and size handling as device-local ones.
    std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderBufferFlags flags,
        RenderHeapType heap = RenderHeapType::DEFAULT) {
        RenderBufferDesc desc = RenderBufferDesc::DefaultBuffer(size, flags);
        desc.heapType = heap;
        return device()->createBuffer(desc);
    }
};

// What the last size query asked, and the sizes the shim answers.
struct SizeQuery {
    // The recorded fields are copied out during the query, because the structures the driver is
    // handed belong to the caller and may be gone once the call returns.
    VkAccelerationStructureTypeKHR type = {};
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    std::vector<VkGeometryTypeKHR> geometryTypes;
    std::vector<uint32_t> primitiveCounts;
};
// Global, because a Vulkan entry point is a plain function pointer and a shim for it cannot carry
// state of its own. Both values outlast a test, so a test sets the answers it relies on.
SizeQuery g_sizeQuery;
VkAccelerationStructureBuildSizesInfoKHR g_sizeAnswer = {};

// Takes the place of the driver's size query: it notes what was asked and returns fixed sizes, so
// the expected numbers do not vary with the GPU.
void VKAPI_PTR answerSizes(VkDevice, VkAccelerationStructureBuildTypeKHR,
    const VkAccelerationStructureBuildGeometryInfoKHR *info, const uint32_t *maxPrimitiveCounts,
    VkAccelerationStructureBuildSizesInfoKHR *sizes) {
    g_sizeQuery.type = info->type;
    g_sizeQuery.flags = info->flags;
    // Emptied first, since the same object receives each query and the types of an earlier one
    // would otherwise pile up.
    g_sizeQuery.geometryTypes.clear();
    for (uint32_t i = 0; i < info->geometryCount; i++) {
        g_sizeQuery.geometryTypes.push_back(info->pGeometries[i].geometryType);
    }
    // The counts array has one entry per geometry, so the geometry count is its length as well.
    g_sizeQuery.primitiveCounts.assign(maxPrimitiveCounts, maxPrimitiveCounts + info->geometryCount);
    // Only the three sizes are written. The caller's structure type and extension pointer are left
    // alone, as a driver would leave them.
    sizes->accelerationStructureSize = g_sizeAnswer.accelerationStructureSize;
    sizes->updateScratchSize = g_sizeAnswer.updateScratchSize;
    sizes->buildScratchSize = g_sizeAnswer.buildScratchSize;
}

TEST_F(VulkanRaytracingRecordTest, BottomLevelRecordsHoldEveryMeshAndTheDriversSizesRoundedUp) {
    ScopedEntryPoint<PFN_vkGetAccelerationStructureBuildSizesKHR> shim(vkGetAccelerationStructureBuildSizesKHR,
        answerSizes);
    // 1000 is not a multiple of 256 and must become 1024 in the record, while the scratch size of
    // 256 already is one and must stay as it is.
    g_sizeAnswer.accelerationStructureSize = 1000;
    g_sizeAnswer.buildScratchSize = 256;
    std::unique_ptr<RenderBuffer> inputs =
        buffer(1024, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT, RenderHeapType::UPLOAD);
    ASSERT_NE(inputs, nullptr);
    // The addresses expected below are this base plus each mesh's offset, so they can be checked
    // exactly whatever address the driver chose.
    const VkDeviceAddress base = static_cast<VulkanBuffer *>(inputs.get())->getDeviceAddress();

    // 7 indices make 2 triangles, 5 vertices 1, 3 indices 1.
    RenderBottomLevelASMesh meshes[3];
    // The index buffer comes first, the vertex buffer second. 7 indices give 7 / 3 = 2 whole
    // triangles and the odd index is dropped; the 4 vertices make 3 the highest vertex index. The
    // last field, true, marks the mesh opaque.
    meshes[0] = {{inputs.get(), 256}, {inputs.get(), 0}, RenderFormat::R16_UINT, RenderFormat::R32G32B32_FLOAT, 7, 4,
        12, true};
    // A mesh without an index buffer: its triangles are counted from the vertices, 5 / 3 = 1, and
    // the index type has to be NONE with a zero address.
    meshes[1] = {{}, {inputs.get(), 512}, RenderFormat::UNKNOWN, RenderFormat::R32G32B32_FLOAT, 0, 5, 16, false};
    meshes[2] = {{inputs.get(), 768}, {inputs.get(), 0}, RenderFormat::R32_UINT, RenderFormat::R32G32_FLOAT, 3, 3, 8,
        false};
    RenderBottomLevelASBuildInfo record;
    device()->setBottomLevelASBuildInfo(record, meshes, 3, false, false);

    EXPECT_EQ(g_sizeQuery.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
    EXPECT_EQ(g_sizeQuery.primitiveCounts, (std::vector<uint32_t>{2, 1, 1}));
    EXPECT_EQ(record.meshCount, 3U);
    // The record's total is the sum over the meshes, 2 + 1 + 1.
    EXPECT_EQ(record.primitiveCount, 4U);
    EXPECT_EQ(record.accelerationStructureSize, 1024U);
    EXPECT_EQ(record.scratchSize, 256U);

    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    // Unpacks the record's raw bytes into typed arrays for the three meshes. It is asserted, as
    // the loop below indexes both arrays without checking their length.
    ASSERT_TRUE(loadVulkanBottomLevelBuildData(record.buildData, 3, geometries, ranges));
    struct Expected {
        VkGeometryFlagsKHR flags;
        VkFormat vertexFormat;
        VkDeviceAddress vertexData;
        uint64_t vertexStride;
        uint32_t maxVertex;
        VkIndexType indexType;
        VkDeviceAddress indexData;
        uint32_t primitives;
    };
    // Flags are Vulkan's bits: 1 is opaque and 2 forbids repeated any-hit calls for one primitive,
    // so the opaque mesh has 3 and the others 2. The highest vertex is the vertex count less one,
    // hence 3, 4 and 2.
    const Expected expected[] = {
        {3, VK_FORMAT_R32G32B32_SFLOAT, base, 12, 3, VK_INDEX_TYPE_UINT16, base + 256, 2},
        {2, VK_FORMAT_R32G32B32_SFLOAT, base + 512, 16, 4, VK_INDEX_TYPE_NONE_KHR, 0, 1},
        {2, VK_FORMAT_R32G32_SFLOAT, base, 8, 2, VK_INDEX_TYPE_UINT32, base + 768, 1},
    };
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(testing::Message() << "mesh " << i);
        const VkAccelerationStructureGeometryTrianglesDataKHR &triangles = geometries[i].geometry.triangles;
        EXPECT_EQ(geometries[i].geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
        EXPECT_EQ(geometries[i].flags, expected[i].flags);
        EXPECT_EQ(triangles.vertexFormat, expected[i].vertexFormat);
        EXPECT_EQ(triangles.vertexData.deviceAddress, expected[i].vertexData);
        EXPECT_EQ(triangles.vertexStride, expected[i].vertexStride);
        EXPECT_EQ(triangles.maxVertex, expected[i].maxVertex);
        EXPECT_EQ(triangles.indexType, expected[i].indexType);
        EXPECT_EQ(triangles.indexData.deviceAddress, expected[i].indexData);
        EXPECT_EQ(ranges[i].primitiveCount, expected[i].primitives);
        // Stays 0 for each mesh because the buffer offsets are already part of the data addresses;
        // adding them here too would apply them twice.
        EXPECT_EQ(ranges[i].primitiveOffset, 0U);
    }

    struct Preference {
        bool fastBuild, fastTrace;
        VkBuildAccelerationStructureFlagsKHR flags;
    };
    // In Vulkan's build flags 4 prefers fast trace and 8 prefers fast build. The two are passed on
    // independently, so asking for both gives 12 and neither gives 0.
    for (const Preference &p : {Preference{false, false, 0}, Preference{false, true, 4}, Preference{true, false, 8},
             Preference{true, true, 12}}) {
        SCOPED_TRACE(testing::Message() << "fast build " << p.fastBuild << ", fast trace " << p.fastTrace);
        // Reuses the record that held three meshes. The counts checked below, one mesh and two
        // triangles, show that a new call replaces the old contents and does not add to them.
        device()->setBottomLevelASBuildInfo(record, meshes, 1, p.fastBuild, p.fastTrace);
        EXPECT_EQ(g_sizeQuery.flags, p.flags);
        EXPECT_EQ(record.preferFastBuild, p.fastBuild);
        EXPECT_EQ(record.preferFastTrace, p.fastTrace);
        EXPECT_EQ(record.meshCount, 1U);
        EXPECT_EQ(record.primitiveCount, 2U);
    }
}

TEST_F(VulkanRaytracingRecordTest, TopLevelRecordsPackEachInstanceOverItsStructuresAddress) {
    ScopedEntryPoint<PFN_vkGetAccelerationStructureBuildSizesKHR> shim(vkGetAccelerationStructureBuildSizesKHR,
        answerSizes);
    // Both sizes lie off a multiple of 256, so 300 and 257 must each become 512. The scratch size
    // is rounded just as the structure size is.
    g_sizeAnswer.accelerationStructureSize = 300;
    g_sizeAnswer.buildScratchSize = 257;
    // Twice the size of the structure, which is placed at offset 256, so that an instance
    // reference that forgot the offset would not match.
    std::unique_ptr<RenderBuffer> structures = buffer(1024, RenderBufferFlag::ACCELERATION_STRUCTURE);
    ASSERT_NE(structures, nullptr);
    std::unique_ptr<RenderAccelerationStructure> bottom =
        device()->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {structures.get(), 256}, 512});
    ASSERT_NE(bottom, nullptr);

    RenderTopLevelASInstance instances[2];
    instances[0].bottomLevelAS = {structures.get(), 256};
    // These values are too wide for their fields. The id keeps its low 24 bits, 0xABCDEF; the mask
    // keeps 8, 0xFF; the contribution keeps 24, 0x000002. Unmasked, the excess bits of the id
    // would spill into the mask and those of the contribution into the flags.
    instances[0].instanceID = 0x01ABCDEF;
    instances[0].instanceMask = 0x1FF;
    instances[0].instanceContributionToHitGroupIndex = 0x01000002;
    instances[0].cullDisable = true;
    for (int i = 0; i < 12; i++) {
        // Numbers the three rows of four from 1 to 12, row by row, so a transposed matrix would be
        // noticed: element [1][0] is 5, the fifth word of the packed record.
        instances[0].transform[i / 4][i % 4] = float(i + 1);
    }
    // Shares the structure of the first instance and leaves cullDisable and the hit-group
    // contribution at their defaults, so its packed flags must be zero.
    instances[1].bottomLevelAS = {structures.get(), 256};
    instances[1].instanceID = 7;
    instances[1].instanceMask = 0xFF;
    RenderTopLevelASBuildInfo record;
    device()->setTopLevelASBuildInfo(record, instances, 2, true, false);

    EXPECT_EQ(g_sizeQuery.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
    // However many instances there are, a top-level build has one geometry, and its primitive
    // count is the number of instances.
    EXPECT_EQ(g_sizeQuery.geometryTypes, (std::vector<VkGeometryTypeKHR>{VK_GEOMETRY_TYPE_INSTANCES_KHR}));
    EXPECT_EQ(g_sizeQuery.primitiveCounts, (std::vector<uint32_t>{2}));
    EXPECT_EQ(g_sizeQuery.flags, VkBuildAccelerationStructureFlagsKHR(8));
    EXPECT_EQ(record.instanceCount, 2U);
    EXPECT_TRUE(record.preferFastBuild);
    EXPECT_FALSE(record.preferFastTrace);
    EXPECT_EQ(record.accelerationStructureSize, 512U);
    EXPECT_EQ(record.scratchSize, 512U);

    // Vulkan's instance record is 64 bytes: 48 of transform, 8 of packed fields, 8 of structure
    // reference. Two of them make 128, and the offsets below follow from that layout.
    ASSERT_EQ(record.instancesBufferData.size(), 128U);
    const uint8_t *first = record.instancesBufferData.data();
    float transform[12];
    // Copied out with memcpy, as the bytes are held in a byte vector and reading them through a
    // float pointer would break the aliasing rules.
    memcpy(transform, first, sizeof(transform));
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(transform[i], float(i + 1)) << "transform word " << i;
    }
    // Id, mask, contribution and flags keep the bits that fit their fields.
    EXPECT_EQ(std::vector<uint8_t>(first + 48, first + 56),
        (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0xFF, 0x02, 0x00, 0x00, 0x01}));
    // The fields of the second record, 64 bytes on. The id 7 is stored low byte first, the full
    // mask follows as the fourth byte, and contribution and flags are zero.
    EXPECT_EQ(std::vector<uint8_t>(first + 64 + 48, first + 64 + 56),
        (std::vector<uint8_t>{0x07, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}));

    // Both instances refer to the bottom-level structure by its buffer's address plus its
    // offset, which is the address the driver gives the structure.
    auto addressInfo = vulkanStruct<VkAccelerationStructureDeviceAddressInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
    addressInfo.accelerationStructure = static_cast<VulkanAccelerationStructure *>(bottom.get())->vk;
    // Asks the real driver; only the size query is replaced in this test, so the reference is
    // checked against an address that comes from outside the code under test.
    const VkDeviceAddress structureAddress = vkGetAccelerationStructureDeviceAddressKHR(device()->vk, &addressInfo);
    EXPECT_EQ(structureAddress, static_cast<VulkanBuffer *>(structures.get())->getDeviceAddress() + 256);
    for (size_t i = 0; i < 2; i++) {
        uint64_t reference = 0;
        // The reference fills the last 8 bytes of each record, from byte 56 to 64.
        memcpy(&reference, first + 64 * i + 56, sizeof(reference));
        EXPECT_EQ(reference, structureAddress) << "instance " << i;
    }
}

// Builds and traces that reach the driver.
uint32_t g_builds = 0;
uint32_t g_traces = 0;
VkStridedDeviceAddressRegionKHR g_traceRegions[4] = {};
uint32_t g_traceSize[3] = {};

// Adds the number of structures in the call and builds none, so a command list can be given work
// that would be unfit to run.
void VKAPI_PTR countBuilds(VkCommandBuffer, uint32_t count, const VkAccelerationStructureBuildGeometryInfoKHR *,
    const VkAccelerationStructureBuildRangeInfoKHR *const *) {
    g_builds += count;
}

// Copies the four regions by value, since the pointers are only good for the length of the call.
// The order in the array, ray generation, miss, hit groups, callable, is the one the expected
// table in the trace test follows.
void VKAPI_PTR seeTrace(VkCommandBuffer, const VkStridedDeviceAddressRegionKHR *rayGen,
    const VkStridedDeviceAddressRegionKHR *miss, const VkStridedDeviceAddressRegionKHR *hitGroup,
    const VkStridedDeviceAddressRegionKHR *callable, uint32_t width, uint32_t height, uint32_t depth) {
    g_traces++;
    g_traceRegions[0] = *rayGen;
    g_traceRegions[1] = *miss;
    g_traceRegions[2] = *hitGroup;
    g_traceRegions[3] = *callable;
    g_traceSize[0] = width;
    g_traceSize[1] = height;
    g_traceSize[2] = depth;
}

// The driver's build and trace entry points, replaced by counters for a test.
class WorkShims {
public:
    // The members put the shims in place before the body clears the counters. Clearing them here
    // keeps calls counted by an earlier test out of this one.
    WorkShims() : m_build(vkCmdBuildAccelerationStructuresKHR, countBuilds), m_trace(vkCmdTraceRaysKHR, seeTrace) {
        g_builds = 0;
        g_traces = 0;
    }

private:
    ScopedEntryPoint<PFN_vkCmdBuildAccelerationStructuresKHR> m_build;
    ScopedEntryPoint<PFN_vkCmdTraceRaysKHR> m_trace;
};

TEST_F(VulkanRaytracingRecordTest, TraceRegionsStartAtTheirFirstRecordAndRayGenerationIsOneRecord) {
    WorkShims shims;
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderBuffer> table = buffer(1024, RenderBufferFlag::SHADER_BINDING_TABLE, RenderHeapType::UPLOAD);
    ASSERT_TRUE(queue && table);
    // The table starts 256 bytes into its buffer, so the expected addresses include both the
    // buffer's address and the offset of the reference.
    const VkDeviceAddress base = static_cast<VulkanBuffer *>(table.get())->getDeviceAddress() + 256;

    RenderShaderBindingGroupsInfo groups;
    // The fields are offset, size, stride and start index. The region is 64 bytes long but a
    // record is 32: Vulkan wants the ray-generation size to equal its stride, so the driver must
    // be shown 32.
    groups.rayGen = {0, 64, 32, 0};
    // A start index of 2 moves the address on by 2 * 32 = 64 bytes. The size handed on remains the
    // 128 of the region.
    groups.hitGroup = {64, 128, 32, 2};
    groups.callable = {192, 32, 32, 0};
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    ASSERT_NE(list, nullptr);
    list->begin();
    // No pipeline is set and the list is never submitted. That is enough here, because the shim
    // records the arguments and nothing is traced.
    list->traceRays(4, 2, 1, {table.get(), 256}, groups);
    list->end();

    ASSERT_EQ(g_traces, 1U);
    struct Region {
        const char *name;
        VkDeviceAddress address;
        uint64_t stride, size;
    };
    // The miss region was never set, so it must reach the driver as all zeros, without the table's
    // base address: an address of zero marks a table that is absent.
    const Region expected[] = {{"ray generation", base, 32, 32}, {"miss", 0, 0, 0},
        {"hit groups", base + 64 + 2 * 32, 32, 128}, {"callable", base + 192, 32, 32}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(g_traceRegions[i].deviceAddress, expected[i].address);
        EXPECT_EQ(g_traceRegions[i].stride, expected[i].stride);
        EXPECT_EQ(g_traceRegions[i].size, expected[i].size);
    }
    EXPECT_EQ(g_traceSize[0], 4U);
    EXPECT_EQ(g_traceSize[1], 2U);
    EXPECT_EQ(g_traceSize[2], 1U);
}

TEST_F(VulkanRaytracingRecordTest, WorkThatCannotGoAheadIsRefusedWithOneLineAndReachesNoDriver) {
    RenderDevice *dev = device();
    // The limits are read from the device, because two of the expected lines quote them and they
    // differ between GPUs.
    const uint64_t scratchAlignment = device()->accelerationStructureProperties.minAccelerationStructureScratchOffsetAlignment;
    const uint32_t deepest = device()->rtPipelineProperties.maxRayRecursionDepth;
    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    // Kept to 512 bytes so that the placement cases can run past its end with small offsets.
    std::unique_ptr<RenderBuffer> structures = buffer(512, RenderBufferFlag::ACCELERATION_STRUCTURE);
    std::unique_ptr<RenderBuffer> storage = buffer(512, RenderBufferFlag::STORAGE);
    std::unique_ptr<RenderBuffer> scratch = buffer(4096, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    std::unique_ptr<RenderBuffer> inputs =
        buffer(256, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT, RenderHeapType::UPLOAD);
    ASSERT_TRUE(queue && structures && storage && scratch && inputs);
    std::unique_ptr<RenderAccelerationStructure> structure =
        dev->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {structures.get()}, 512});
    ASSERT_NE(structure, nullptr);

    // A mesh that would build as it stands. The cases start from copies of it or of its record and
    // spoil one thing each, so the line printed can have only that one cause.
    RenderBottomLevelASMesh mesh = {{inputs.get(), 64}, {inputs.get()}, RenderFormat::R16_UINT,
        RenderFormat::R32G32B32_FLOAT, 3, 3, 12, true};
    RenderBottomLevelASBuildInfo bottomInfo;
    dev->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    // Room for the build even past a misaligned start.
    ASSERT_LE(bottomInfo.scratchSize, 2048U);
    // Claims two meshes while the build data still holds the geometry and range of one; reading it
    // on trust would run past the end of the data.
    RenderBottomLevelASBuildInfo twoMeshes = bottomInfo;
    twoMeshes.meshCount = 2;
    // Asks for twice the 4096 bytes of the scratch buffer, whatever the driver's own size was.
    RenderBottomLevelASBuildInfo needsMore = bottomInfo;
    needsMore.scratchSize = 8192;
    RenderTopLevelASBuildInfo topInfo;
    topInfo.instanceCount = 1;
    topInfo.scratchSize = 8192;

    // Put in place after the real structure and build record were made. From here on a build or
    // trace that got past its check would be counted and not executed.
    WorkShims shims;
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    ASSERT_NE(list, nullptr);
    list->begin();
    const std::string structureRefused = "VulkanDevice::createAccelerationStructure refused: ";
    struct Case {
        const char *name;
        std::function<bool()> refuse; // true when nothing was made
        std::string line;
    };
    // The lambdas capture by reference and run in the loop further down, so the objects they name
    // must live until then. Builds and traces return nothing, so those cases look at the counters
    // instead.
    std::vector<Case> cases = {
        {"structure in a buffer without the flag",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {storage.get()}, 256}); },
            structureRefused + "its buffer was not made with the ACCELERATION_STRUCTURE flag.\n"},
        {"structure at offset 128",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {structures.get(), 128}, 256}); },
            structureRefused + "offset 128 is not a multiple of 256.\n"},
        {"structure past the buffer's end",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::TOP_LEVEL, {structures.get(), 256}, 512}); },
            structureRefused + "512 bytes at offset 256 run past the end of its 512-byte buffer.\n"},
        {"structure at an offset past the end",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::TOP_LEVEL, {structures.get(), 768}, 0}); },
            structureRefused + "0 bytes at offset 768 run past the end of its 512-byte buffer.\n"},
        {"structure of no level",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::UNKNOWN, {structures.get()}, 256}); },
            structureRefused + "type 0 is neither top nor bottom level.\n"},
        {"8-bit indices",
            [&] {
                // Works on copies so that later cases still find the valid mesh and record. The
                // call asks for a fast build, so an unchanged preference and unchanged build data
                // show that a refused call leaves the record as it was.
                RenderBottomLevelASMesh bytes = mesh;
                bytes.indexFormat = RenderFormat::R8_UINT;
                RenderBottomLevelASBuildInfo record = bottomInfo;
                dev->setBottomLevelASBuildInfo(record, &bytes, 1, true, false);
                return record.buildData == bottomInfo.buildData && !record.preferFastBuild;
            },
            "VulkanDevice::setBottomLevelASBuildInfo refused: mesh 0 has index format 50; structures take R16_UINT "
            "or R32_UINT.\n"},
        {"recursion deeper than the device's",
            [&] {
                // Nothing else is filled in, yet the only line expected is the one about
                // recursion, so the depth has to be checked before the description's missing
                // programs matter.
                RenderRaytracingPipelineDesc desc;
                desc.maxRecursionDepth = deepest + 1;
                return !dev->createRaytracingPipeline(desc);
            },
            "VulkanDevice::createRaytracingPipeline refused: maxRecursionDepth " + std::to_string(deepest + 1) +
                " is above the device's " + std::to_string(deepest) + ".\n"},
        {"no structure to build",
            [&] {
                // The counter runs on over the cases and is not reset, so a build that slipped
                // through in one case would make the later build cases fail too.
                list->buildBottomLevelAS(nullptr, {scratch.get()}, bottomInfo);
                return g_builds == 0;
            },
            "VulkanCommandList::buildBottomLevelAS refused: no structure to build.\n"},
        {"short scratch space",
            [&] {
                // The space given is what lies between the reference's offset and the end of its
                // buffer, here 4096 - 0.
                list->buildBottomLevelAS(structure.get(), {scratch.get()}, needsMore);
                return g_builds == 0;
            },
            "VulkanCommandList::buildBottomLevelAS refused: it needs 8192 bytes of scratch space, and 4096 are "
            "given.\n"},
        {"scratch space past its buffer",
            [&] {
                // The offset is past the end of the 4096-byte buffer. The room left must come out
                // as 0; an unsigned 4096 - 8192 would wrap to a huge number and pass the check.
                list->buildTopLevelAS(structure.get(), {scratch.get(), 8192}, {inputs.get()}, topInfo);
                return g_builds == 0;
            },
            "VulkanCommandList::buildTopLevelAS refused: it needs 8192 bytes of scratch space, and 0 are given.\n"},
        {"no scratch space",
            [&] {
                // A reference without a buffer is reported like one with no room left, as 0 bytes
                // given.
                list->buildTopLevelAS(structure.get(), {}, {inputs.get()}, topInfo);
                return g_builds == 0;
            },
            "VulkanCommandList::buildTopLevelAS refused: it needs 8192 bytes of scratch space, and 0 are given.\n"},
        {"a record without a range for each mesh",
            [&] {
                list->buildBottomLevelAS(structure.get(), {scratch.get()}, twoMeshes);
                return g_builds == 0;
            },
            "VulkanCommandList::buildBottomLevelAS refused: the build record does not hold a geometry and a range "
            "for each of its 2 meshes.\n"},
        {"a trace without ray generation",
            [&] {
                // Only the miss region is filled in. Ray generation is the one region a trace
                // cannot do without, while the others may be empty.
                RenderShaderBindingGroupsInfo groups;
                groups.miss = {0, 32, 32, 0};
                list->traceRays(1, 1, 1, {inputs.get()}, groups);
                return g_traces == 0;
            },
            "VulkanCommandList::traceRays refused: the shader binding table has no ray-generation record.\n"},
    };
    // Alignments of 1 leave nothing to misplace.
    if (scratchAlignment > 1) {
        cases.push_back({"misaligned scratch space",
            [&] {
                // Half the alignment is never a multiple of it. With an alignment of 256 the
                // offset is 128 and 3968 bytes remain, more than the 2048 the build was asserted
                // to need at most, so lack of room cannot be the reason for the refusal.
                list->buildBottomLevelAS(structure.get(), {scratch.get(), scratchAlignment / 2}, bottomInfo);
                return g_builds == 0;
            },
            "VulkanCommandList::buildBottomLevelAS refused: its scratch space is not at a multiple of " +
                std::to_string(scratchAlignment) + " bytes.\n"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.refuse());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    // The list is closed but not submitted; the refused calls must leave it in a state where it
    // can still be ended.
    list->end();
}

TEST_F(VulkanRaytracingRecordTest, TablesAndScratchSpaceStartWhereRayTracingNeedsThem) {
    const uint64_t tableAlignment = device()->rtPipelineProperties.shaderGroupBaseAlignment;
    const uint64_t scratchAlignment =
        device()->accelerationStructureProperties.minAccelerationStructureScratchOffsetAlignment;
    // 1 and 100 are sizes that carry no useful alignment themselves, so the start address has to
    // be aligned by how the buffer is placed, not by its size.
    for (uint64_t size : {1, 100, 4096}) {
        SCOPED_TRACE(size);
        std::unique_ptr<RenderBuffer> table = buffer(size, RenderBufferFlag::SHADER_BINDING_TABLE);
        std::unique_ptr<RenderBuffer> scratch = buffer(size, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
        ASSERT_TRUE(table && scratch);
        EXPECT_EQ(static_cast<VulkanBuffer *>(table.get())->getDeviceAddress() % tableAlignment, 0U);
        EXPECT_EQ(static_cast<VulkanBuffer *>(scratch.get())->getDeviceAddress() % scratchAlignment, 0U);
    }

    // An alignment beyond what any memory starts at places the table inside a larger
    // allocation; what is written through its mapping is what the GPU copies from it.
    ScopedValue<uint32_t> wide(device()->rtPipelineProperties.shaderGroupBaseAlignment, 1U << 16);
    // Created while the widened alignment is in force, which lasts to the end of the test; the
    // tables made in the loop see it as the device's own limit.
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    // Each round makes a new table and a new readback buffer, giving the allocator a chance to
    // place the table at a different distance from the start of its allocation.
    for (uint8_t seed : {1, 2, 3}) {
        SCOPED_TRACE(int(seed));
        std::unique_ptr<RenderBuffer> table =
            buffer(100, RenderBufferFlag::SHADER_BINDING_TABLE, RenderHeapType::UPLOAD);
        std::unique_ptr<RenderBuffer> readback = buffer(100, RenderBufferFlag::NONE, RenderHeapType::READBACK);
        ASSERT_TRUE(table && readback);
        EXPECT_EQ(static_cast<VulkanBuffer *>(table.get())->getDeviceAddress() % (1U << 16), 0U);
        std::vector<uint8_t> bytes(100);
        for (size_t i = 0; i < bytes.size(); i++) {
            // The pattern differs in each round, starting at 37, 74 and 111, so bytes left over
            // from an earlier buffer cannot pass for the new ones. The largest value, 111 + 99 =
            // 210, still fits a byte.
            bytes[i] = uint8_t(seed * 37 + i);
        }
        void *mapped = table->map();
        ASSERT_NE(mapped, nullptr);
        memcpy(mapped, bytes.data(), bytes.size());
        table->unmap();
        // The copy has to be finished before the readback buffer is read below, and both buffers
        // stay alive until then because they belong to this round of the loop.
        submitAndWait(device(), queue.get(), [&](RenderCommandList *list) {
            const RenderBufferBarrier toCopy[] = {{table.get()}, {readback.get()}};
            list->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
            list->copyBuffer(readback.get(), table.get());
        });
        EXPECT_EQ(readBuffer(readback.get()), bytes);
    }
}

TEST_F(VulkanRaytracingRecordTest, WithoutRayTracingCreatorsAnswerNoneAndTheRestSayWhy) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderBuffer> structures = buffer(512, RenderBufferFlag::ACCELERATION_STRUCTURE);
    std::unique_ptr<RenderBuffer> scratch = buffer(4096, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    ASSERT_TRUE(queue && structures && scratch);
    // Made while the device still reports ray tracing, because creating it is one of the
    // operations refused once the capability is switched off. The build cases need a real
    // structure to be given.
    std::unique_ptr<RenderAccelerationStructure> structure =
        dev->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {structures.get()}, 512});
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    ASSERT_TRUE(structure && list);

    // As on a device whose driver has no ray tracing: the entry points are never called.
    ScopedValue<bool> none(device()->capabilities.raytracing, false);
    WorkShims shims;
    RenderBottomLevelASBuildInfo bottomInfo;
    // A marker value: if it is still 7 after the refused call, the record was not written to.
    bottomInfo.scratchSize = 7;
    RenderTopLevelASBuildInfo topInfo;
    topInfo.scratchSize = 7;
    RenderShaderBindingTableInfo tableInfo;
    RenderShaderBindingGroupsInfo groups;
    // A ray-generation record is supplied so that the trace cannot be refused for lacking one,
    // which would print a different line.
    groups.rayGen = {0, 32, 32, 0};
    list->begin();
    struct Case {
        const char *operation;
        std::function<bool()> refuse;
    };
    const Case cases[] = {
        {"VulkanDevice::createAccelerationStructure",
            [&] { return !dev->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, {structures.get()}, 512}); }},
        {"VulkanDevice::createRaytracingPipeline", [&] { return !dev->createRaytracingPipeline({}); }},
        {"VulkanDevice::setBottomLevelASBuildInfo",
            [&] {
                // No meshes are given; the answer expected is the line about the device, and the
                // marker set above must survive.
                dev->setBottomLevelASBuildInfo(bottomInfo, nullptr, 0, false, false);
                return bottomInfo.scratchSize == 7;
            }},
        {"VulkanDevice::setTopLevelASBuildInfo",
            [&] {
                dev->setTopLevelASBuildInfo(topInfo, nullptr, 0, false, false);
                return topInfo.scratchSize == 7;
            }},
        {"VulkanDevice::setShaderBindingTableInfo",
            [&] {
                // The table starts out empty, so data that is still empty afterwards shows that
                // nothing was laid out.
                dev->setShaderBindingTableInfo(tableInfo, {}, nullptr, nullptr, 0);
                return tableInfo.tableBufferData.empty();
            }},
        {"VulkanCommandList::buildBottomLevelAS",
            [&] {
                list->buildBottomLevelAS(structure.get(), {scratch.get()}, bottomInfo);
                return g_builds == 0;
            }},
        {"VulkanCommandList::buildTopLevelAS",
            [&] {
                // The scratch buffer also serves as the instances buffer, and the structure is a
                // bottom-level one. Neither should matter, since the line expected is the one
                // about the device.
                list->buildTopLevelAS(structure.get(), {scratch.get()}, {scratch.get()}, topInfo);
                return g_builds == 0;
            }},
        {"VulkanCommandList::traceRays",
            [&] {
                list->traceRays(1, 1, 1, {scratch.get()}, groups);
                return g_traces == 0;
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.refuse());
        // Whatever the operation, the line is its full name followed by the same words, and the
        // comparison is exact, so a second message from a later check would fail the case.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(c.operation) + " refused: the device offers no ray tracing.\n");
    }
    list->end();
}

} // namespace
} // namespace Vesmer
