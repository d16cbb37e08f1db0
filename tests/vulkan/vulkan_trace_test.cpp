// Rays traced for real on the CPU driver: a bottom-level structure of an indexed quad and an
// unindexed triangle, placed twice by a top-level structure; a pipeline of ray generation,
// miss, callable and two hit groups; its shader binding table; and the storage image the rays
// write, read back pixel by pixel.
#include "vulkan_drawing.h"

#include "background.spv.h"
#include "hit_a.spv.h"
#include "hit_b.spv.h"
#include "mark.spv.h"
#include "trace.spv.h"

#include <array>

namespace Vesmer {
namespace vulkan_trace_test {

// Builds a small ray-traced scene through the render interface and compares the image with a model
// of the same scene computed on the CPU. The fixture makes the descriptor set, shaders and
// pipeline that the tests share. The main test then builds the bottom-level structure, the
// top-level one that refers to it, and the shader binding table, traces one ray per pixel and
// copies the image to a readback buffer. Barriers between those steps keep each from reading what
// the one before has not finished writing. The other tests check how programs are numbered by name
// and that a refused binding table leaves the caller's data alone.
constexpr uint32_t Size = 32;
constexpr uint32_t MissValue = 0xC0FFEE00;

// What the hit programs write: group A 1 and group B 2 in bits 16 up (B's callable adds bit
// 24), the geometry's index in bits 8 up, the instance's custom index below.
constexpr uint32_t hitValue(uint32_t group, uint32_t geometry, uint32_t customIndex) {
    // For example, group 2, geometry 1 and instance 9 give 0x01000000 | 0x20000 | 0x100 | 9 =
    // 0x01020109. The fields stay apart as long as the geometry and the custom index each fit in 8
    // bits.
    return (group == 2 ? 0x01000000U : 0U) | group << 16 | geometry << 8 | customIndex;
}

// The geometry a local point lies on: 0 the quad over [0.05, 0.45]^2, 1 the triangle
// (0.55, 0.05), (0.93, 0.05), (0.55, 0.43); -1 none.
int geometryAt(double x, double y) {
    if (x >= 0.05 && x <= 0.45 && y >= 0.05 && y <= 0.45) {
        return 0;
    }
    // The sloping edge runs from (0.93, 0.05) to (0.55, 0.43), and both ends add up to 0.98. Pixel
    // centres fall on odd multiples of 1/32 in local space, so none lies exactly on an edge and
    // rounding cannot change the answer.
    if (x >= 0.55 && y >= 0.05 && x + y <= 0.98) {
        return 1;
    }
    return -1;
}

// Creates an upload buffer and fills it through a mapping that is closed again before the buffer
// is returned. The result is null if either creation or mapping fails, so callers check one
// pointer for both. The size is in bytes, not in elements of T.
template <typename T>
std::unique_ptr<RenderBuffer> uploadBuffer(RenderDevice *device, const T *data, size_t bytes,
    RenderBufferFlags flags) {
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(bytes, flags));
    if (buffer != nullptr) {
        void *mapped = buffer->map();
        if (mapped == nullptr) {
            return nullptr;
        }
        memcpy(mapped, data, bytes);
        buffer->unmap();
    }
    return buffer;
}

// The pipeline of the trace: each program its own library, exported under its own name, the
// callable between ray generation and miss so that it takes group 1.
class VulkanTraceTest : public VulkanRaytracingTest {
protected:
    void SetUp() override {
        VulkanRaytracingTest::SetUp();
        // A failure or a skip in the base SetUp returns only from that function; without this
        // check the fixture would go on to create objects on a device that may not support them.
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        RenderDevice *dev = device();
        // Binding 0 is the scene and binding 1 the output image; the main test fills the set by
        // these same numbers.
        const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 0, nullptr},
            {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1, nullptr}};
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        // The push constant range is 4 bytes, the size of MissValue, and is visible to the miss
        // stage alone.
        layout = makePipelineLayout(dev, {0, 0, 0, 4, RenderShaderStageFlag::MISS}, &setDesc);
        set = dev->createDescriptorSet(setDesc);
        // The order has to match that of the symbols below, since the libraries pair shader and
        // symbol by index.
        shaders = {testShader(dev, traceSpirv), testShader(dev, markSpirv), testShader(dev, backgroundSpirv),
            testShader(dev, hit_aSpirv), testShader(dev, hit_bSpirv)};
        ASSERT_TRUE(layout && set);
        for (const auto &shader : shaders) {
            ASSERT_NE(shader, nullptr);
        }

        using Type = RenderRaytracingPipelineLibrarySymbolType;
        // The entry points are all called main, so the exported names are what tells the programs
        // apart, both in the hit groups and in getProgram.
        symbols = {{{"main", Type::RAYGEN, "RayGen"}, {"main", Type::CALLABLE, "Mark"}, {"main", Type::MISS, "Miss"},
            {"main", Type::CLOSEST_HIT, "HitA"}, {"main", Type::CLOSEST_HIT, "HitB"}}};
        std::array<RenderRaytracingPipelineLibrary, 5> libraries;
        for (size_t i = 0; i < libraries.size(); i++) {
            libraries[i] = {shaders[i].get(), &symbols[i], 1};
        }
        const RenderRaytracingPipelineHitGroup hitGroups[] = {{"GroupA", "HitA"}, {"GroupB", "HitB"}};
        RenderRaytracingPipelineDesc desc;
        desc.libraries = libraries.data();
        desc.librariesCount = uint32_t(libraries.size());
        desc.hitGroups = hitGroups;
        desc.hitGroupsCount = 2;
        desc.pipelineLayout = layout.get();
        // The payload has room for one 32-bit value, and the attributes for the two barycentric
        // floats of a triangle hit. A recursion depth of 1 lets ray generation trace rays but not
        // the hit or miss programs.
        desc.maxPayloadSize = 4;
        desc.maxAttributeSize = 8;
        desc.maxRecursionDepth = 1;
        pipeline = dev->createRaytracingPipeline(desc);
        ASSERT_NE(pipeline, nullptr);
    }

    RenderDescriptorSetDesc setDesc;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderDescriptorSet> set;
    std::array<std::unique_ptr<RenderShader>, 5> shaders;
    std::array<RenderRaytracingPipelineLibrarySymbol, 5> symbols;
    std::unique_ptr<RenderPipeline> pipeline;
};

// Runs the whole path from mesh data to pixels. The sizes of the structures and scratch buffers
// come from the build infos, so these are filled before any buffer is created, and all commands go
// into a single submission that is waited for before the readback.
TEST_F(VulkanTraceTest, EveryRayFindsWhatTheSceneHoldsAtItsPixel) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);

    // The meshes' inputs in one buffer: the quad's four corners at 0, its six 16-bit indices at
    // 64, the triangle's corners at 128; everything at z = 0.
    struct Inputs {
        float quad[4][3] = {{0.05f, 0.05f, 0}, {0.45f, 0.05f, 0}, {0.45f, 0.45f, 0}, {0.05f, 0.45f, 0}};
        // The corners take 4 * 3 * 4 = 48 bytes, and 16 more reach offset 64.
        uint8_t pad0[16] = {};
        uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        // The indices end at 64 + 12 = 76, and 52 more bytes reach offset 128.
        uint8_t pad1[52] = {};
        float triangle[3][3] = {{0.55f, 0.05f, 0}, {0.93f, 0.05f, 0}, {0.55f, 0.43f, 0}};
    } inputs;
    // The mesh descriptions below give these offsets as plain numbers, so a change to the layout
    // must stop the build here.
    static_assert(offsetof(Inputs, indices) == 64 && offsetof(Inputs, triangle) == 128);
    std::unique_ptr<RenderBuffer> inputBuffer =
        uploadBuffer(dev, &inputs, sizeof(inputs), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    ASSERT_NE(inputBuffer, nullptr);

    // The position in this array is the geometry index that the hit programs report: 0 for the
    // quad and 1 for the triangle.
    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = {inputBuffer.get(), 64};
    meshes[0].vertexBuffer = {inputBuffer.get(), 0};
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 6;
    meshes[0].vertexCount = 4;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    // No index buffer is set for this mesh, which makes its three vertices one triangle in order.
    meshes[1].vertexBuffer = {inputBuffer.get(), 128};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 3;
    meshes[1].vertexStride = 12;
    meshes[1].isOpaque = true;
    RenderBottomLevelASBuildInfo bottomInfo;
    dev->setBottomLevelASBuildInfo(bottomInfo, meshes, 2, false, true);
    // Two triangles from the quad's six indices and one from the unindexed mesh.
    ASSERT_EQ(bottomInfo.primitiveCount, 3U);

    std::unique_ptr<RenderBuffer> bottomBuffer = dev->createBuffer(
        RenderBufferDesc::DefaultBuffer(bottomInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE));
    std::unique_ptr<RenderBuffer> bottomScratch = dev->createBuffer(
        RenderBufferDesc::DefaultBuffer(bottomInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH));
    ASSERT_TRUE(bottomBuffer && bottomScratch);
    std::unique_ptr<RenderAccelerationStructure> bottom = dev->createAccelerationStructure(
        {RenderAccelerationStructureType::BOTTOM_LEVEL, {bottomBuffer.get()}, bottomInfo.accelerationStructureSize});
    ASSERT_NE(bottom, nullptr);

    // Instance 7 moved by (-1, -1); instance 9 turned a quarter turn and moved to x + 1.
    RenderTopLevelASInstance instances[2];
    instances[0].bottomLevelAS = {bottomBuffer.get()};
    instances[0].instanceID = 7;
    instances[0].instanceMask = 0xFF;
    // Both geometries of an instance are expected to run the same hit group, so the record must
    // depend on this contribution and not on the geometry index.
    instances[0].instanceContributionToHitGroupIndex = 0;
    // Three rows of four, with the translation in the last column: the quad's corner (0.05, 0.05)
    // lands at (-0.95, -0.95).
    const float moved[3][4] = {{1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, 0}};
    memcpy(instances[0].transform, moved, sizeof(moved));
    instances[1].bottomLevelAS = {bottomBuffer.get()};
    instances[1].instanceID = 9;
    // A ray sees an instance only if their masks share a bit, so the hits expected on instance 9
    // need a ray mask with one of the low four bits set.
    instances[1].instanceMask = 0x0F;
    instances[1].instanceContributionToHitGroupIndex = 1;
    instances[1].cullDisable = true;
    // Here x becomes 1 - y and y becomes x, so the quad covers 0.55 to 0.95 in x and 0.05 to 0.45
    // in y, clear of instance 7, which lies wholly at negative x and y.
    const float turned[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    memcpy(instances[1].transform, turned, sizeof(turned));
    RenderTopLevelASBuildInfo topInfo;
    dev->setTopLevelASBuildInfo(topInfo, instances, 2, false, true);
    std::unique_ptr<RenderBuffer> instanceBuffer = uploadBuffer(dev, topInfo.instancesBufferData.data(),
        topInfo.instancesBufferData.size(), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    std::unique_ptr<RenderBuffer> topBuffer = dev->createBuffer(
        RenderBufferDesc::DefaultBuffer(topInfo.accelerationStructureSize, RenderBufferFlag::ACCELERATION_STRUCTURE));
    std::unique_ptr<RenderBuffer> topScratch = dev->createBuffer(
        RenderBufferDesc::DefaultBuffer(topInfo.scratchSize, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH));
    ASSERT_TRUE(instanceBuffer && topBuffer && topScratch);
    std::unique_ptr<RenderAccelerationStructure> top = dev->createAccelerationStructure(
        {RenderAccelerationStructureType::TOP_LEVEL, {topBuffer.get()}, topInfo.accelerationStructureSize});
    ASSERT_NE(top, nullptr);

    std::unique_ptr<RenderTexture> image = dev->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1,
        RenderFormat::R32_UINT, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
    // One 32-bit value per pixel, 32 * 32 * 4 = 4096 bytes.
    std::unique_ptr<RenderBuffer> readback = dev->createBuffer(RenderBufferDesc::ReadbackBuffer(Size * Size * 4));
    ASSERT_TRUE(image && readback);
    set->setAccelerationStructure(0, top.get());
    // The layout named here must be the one the image is in when the rays are traced; the barrier
    // before the trace puts it there.
    set->setTexture(1, image.get(), RenderTextureLayout::GENERAL);

    // The table: one record each of ray generation, miss and callable, and the two hit groups,
    // which the instances' contributions 0 and 1 choose between.
    const RenderPipelineProgram rayGen[] = {pipeline->getProgram("RayGen")};
    const RenderPipelineProgram miss[] = {pipeline->getProgram("Miss")};
    const RenderPipelineProgram hitGroups[] = {pipeline->getProgram("GroupA"), pipeline->getProgram("GroupB")};
    const RenderPipelineProgram callable[] = {pipeline->getProgram("Mark")};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 1};
    groups.hitGroup = {hitGroups, 2};
    groups.callable = {callable, 1};
    RenderShaderBindingTableInfo table;
    dev->setShaderBindingTableInfo(table, groups, pipeline.get(), nullptr, 0);
    // A refused table leaves the info as it was, so an empty buffer here means that the call did
    // not succeed.
    ASSERT_FALSE(table.tableBufferData.empty());
    std::unique_ptr<RenderBuffer> tableBuffer = uploadBuffer(dev, table.tableBufferData.data(),
        table.tableBufferData.size(), RenderBufferFlag::SHADER_BINDING_TABLE);
    ASSERT_NE(tableBuffer, nullptr);

    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderBufferBarrier bottomInputs[] = {{inputBuffer.get()}, {bottomBuffer.get()}, {bottomScratch.get()}};
        list->barriers(RenderBarrierStage::COMPUTE, bottomInputs, 3, nullptr, 0);
        list->buildBottomLevelAS(bottom.get(), {bottomScratch.get()}, bottomInfo);
        // The bottom-level buffer is listed again because the top-level build reads what the
        // previous build wrote to it.
        const RenderBufferBarrier topInputs[] = {
            {bottomBuffer.get()}, {instanceBuffer.get()}, {topBuffer.get()}, {topScratch.get()}};
        list->barriers(RenderBarrierStage::COMPUTE, topInputs, 4, nullptr, 0);
        list->buildTopLevelAS(top.get(), {topScratch.get()}, {instanceBuffer.get()}, topInfo);
        // The rays read the finished top-level structure, so its buffer needs a barrier after the
        // build as well.
        const RenderBufferBarrier traceInputs[] = {{topBuffer.get()}, {tableBuffer.get()}};
        const RenderTextureBarrier toWrite = {image.get(), RenderTextureLayout::GENERAL};
        list->barriers(RenderBarrierStage::COMPUTE, traceInputs, 2, &toWrite, 1);

        list->setPipeline(pipeline.get());
        list->setRaytracingPipelineLayout(layout.get());
        list->setRaytracingDescriptorSet(set.get(), 0);
        list->setRaytracingPushConstants(0, &MissValue);
        list->traceRays(Size, Size, 1, {tableBuffer.get()}, table.groups);

        const RenderBufferBarrier toReadback = {readback.get()};
        const RenderTextureBarrier toCopy = {image.get(), RenderTextureLayout::COPY_SOURCE};
        // The trace's writes to the image have to finish before the copy reads it.
        list->barriers(RenderBarrierStage::COPY, &toReadback, 1, &toCopy, 1);
        // The row width equals the image width, so rows are packed without gaps and the pixel at
        // (x, y) is element y * Size + x.
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R32_UINT,
                                    Size, Size, 1, Size),
            RenderTextureCopyLocation::Subresource(image.get()));
    });

    const std::vector<uint8_t> bytes = readBuffer(readback.get());
    std::vector<uint32_t> pixels(Size * Size);
    memcpy(pixels.data(), bytes.data(), bytes.size());

    // Spot checks first: a corner of each geometry of each instance, and a pixel between them.
    struct Spot {
        uint32_t x, y, value;
    };
    // Pixel centres are 1/16 apart. Pixel 6 is at 6.5 / 16 = 0.40625 in instance 7's space, inside
    // the quad, and pixel 7 at 0.46875 is just past its edge at 0.45. Pixel (25, 17) is at
    // (0.59375, 0.09375) in the world, which is (0.09375, 0.40625) in instance 9's space, again on
    // the quad.
    const Spot spots[] = {{1, 1, hitValue(1, 0, 7)}, {6, 6, hitValue(1, 0, 7)}, {9, 1, hitValue(1, 1, 7)},
        {25, 17, hitValue(2, 0, 9)}, {26, 25, hitValue(2, 1, 9)}, {0, 0, MissValue}, {7, 7, MissValue},
        {16, 16, MissValue}};
    for (const Spot &spot : spots) {
        SCOPED_TRACE(testing::Message() << "pixel (" << spot.x << ", " << spot.y << ")");
        EXPECT_EQ(pixels[spot.y * Size + spot.x], spot.value);
    }

    // Then every pixel: the ray's point in each instance's own space. Instance 7's space is the
    // world moved by (1, 1); instance 9's transform maps (x, y) to (1 - y, x), so its space has
    // the world's (y, 1 - x).
    uint32_t misses = 0;
    // Indexed by instance, then by geometry.
    uint32_t hits[2][2] = {};
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            // The centre of the pixel mapped to -1 to 1: x = 1 gives 2 * 1.5 / 32 - 1 = -0.90625.
            const double wx = 2.0 * (x + 0.5) / Size - 1.0;
            const double wy = 2.0 * (y + 0.5) / Size - 1.0;
            const int first = geometryAt(wx + 1.0, wy + 1.0);
            const int second = geometryAt(wy, 1.0 - wx);
            uint32_t expected = MissValue;
            // The instances do not overlap on screen, so testing the first one first hides no hit
            // on the second.
            if (first >= 0) {
                expected = hitValue(1, first, 7);
                hits[0][first]++;
            } else if (second >= 0) {
                expected = hitValue(2, second, 9);
                hits[1][second]++;
            } else {
                misses++;
            }
            ASSERT_EQ(pixels[y * Size + x], expected) << "pixel (" << x << ", " << y << ")";
        }
    }
    // These counts come from the model and not from the image, so they guard against a geometryAt
    // that misses everything. Each quad covers 6 x 6 centres and each triangle 5 + 4 + 3 + 2 + 1 =
    // 15, leaving 1024 - 2 * 51 = 922 misses.
    EXPECT_EQ(misses, 922U);
    for (const auto &instance : hits) {
        EXPECT_EQ(instance[0], 36U);
        EXPECT_EQ(instance[1], 15U);
    }
}

// Checks the numbering that binding tables rely on, then that names which are not groups give
// InvalidIndex and exactly one line on stderr. A closest-hit export can be reached only through
// its hit group, and an entry point's name does not count as an export.
TEST_F(VulkanTraceTest, ProgramsAreTheirGroupsAndUnknownNamesAreRefused) {
    // Ray generation, the callable and the miss take groups in their libraries' order, the hit
    // groups follow; the closest-hit programs have no group of their own.
    const std::pair<const char *, uint32_t> programs[] = {
        {"RayGen", 0}, {"Mark", 1}, {"Miss", 2}, {"GroupA", 3}, {"GroupB", 4}};
    for (const auto &[name, group] : programs) {
        EXPECT_EQ(pipeline->getProgram(name).programIndex, group) << name;
    }
    for (const char *name : {"HitA", "main", ""}) {
        // Capturing starts anew for each name, so the comparison sees the output of a single
        // lookup.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pipeline->getProgram(name).programIndex, RenderPipelineProgram::InvalidIndex) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("VulkanRaytracingPipeline::getProgram: no program is named \"") + name + "\".\n");
    }
}

// Passes unsuitable pipelines and miss programs to setShaderBindingTableInfo and checks both the
// message and that the output is untouched. One table serves all the cases, so a write by any of
// them would show from then on.
TEST_F(VulkanTraceTest, TablesAreRefusedForOtherPipelinesAndProgramsPastTheGroups) {
    RenderDevice *dev = device();
    RenderShaderBindingTableInfo table;
    // Recognisable contents, so that clearing or partly overwriting the table would be noticed.
    table.tableBufferData = {1, 2, 3};
    table.groups.rayGen = {5, 6, 7, 8};
    const RenderPipelineProgram rayGen[] = {{0}};
    // The pipeline's groups are 0 to 4, which makes 5 the first index past the end.
    const RenderPipelineProgram pastTheEnd[] = {{5}};
    const RenderPipelineProgram unknown[] = {{RenderPipelineProgram::InvalidIndex}};

    std::unique_ptr<RenderBuffer> values = dev->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    ASSERT_NE(values, nullptr);
    // A working pipeline of another kind, to show that the kind is checked and not just the
    // pointer.
    FillProgram compute;
    ASSERT_TRUE(compute.make(dev, values.get()));

    struct Case {
        const char *name;
        const RenderPipeline *pipeline;
        const RenderPipelineProgram *miss;
        const char *line;
    };
    const Case cases[] = {
        {"compute pipeline", compute.pipeline.get(), rayGen,
            "VulkanDevice::setShaderBindingTableInfo refused: the pipeline is not a ray-tracing pipeline.\n"},
        {"no pipeline", nullptr, rayGen,
            "VulkanDevice::setShaderBindingTableInfo refused: the pipeline is not a ray-tracing pipeline.\n"},
        {"program 5 of 5 groups", pipeline.get(), pastTheEnd,
            "VulkanDevice::setShaderBindingTableInfo refused: miss program 0 is 0x5, and the pipeline has 5 "
            "groups.\n"},
        {"unknown program", pipeline.get(), unknown,
            "VulkanDevice::setShaderBindingTableInfo refused: miss program 0 is 0xFFFFFFFF, and the pipeline has 5 "
            "groups.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RenderShaderBindingGroups groups;
        // Ray generation is valid in each case, and the miss program is too where the pipeline is
        // at fault, so each case has one reason to be refused.
        groups.rayGen = {rayGen, 1};
        groups.miss = {c.miss, 1};
        testing::internal::CaptureStderr();
        dev->setShaderBindingTableInfo(table, groups, c.pipeline, nullptr, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(table.tableBufferData, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(table.groups.rayGen.offset, 5U);
        EXPECT_EQ(table.groups.rayGen.startIndex, 8U);
    }
}

} // namespace
} // namespace Vesmer
