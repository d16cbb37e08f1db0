/*
 * Exercises the D3D12 device's creation of pipeline layouts, shaders and pipelines, and its
 * answers to ray tracing calls it cannot serve. Most tests share one pattern: build a description,
 * start a StderrCapture, make the call, then compare both the returned object and the exact text
 * printed. Successful results are cast to their D3D12 classes so that internal fields can be read.
 * Descriptions hold raw pointers to local arrays, so those arrays have to stay alive until the
 * create call returns. Several tests are tables of rows, with SCOPED_TRACE naming the row that
 * failed.
 */
#include "d3d12_test_kit.h"
#include "d3d12_test_shaders.h"
#include "shader_tool/dxbc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::StderrCapture;

// Takes the bytes by array reference so that N is deduced as the full length of the blob; a plain
// pointer would not match this template. The entry point is fixed to "main", so a shader built
// with another entry name has to call createShader directly.
template <size_t N>
std::unique_ptr<RenderShader> shader(const unsigned char (&bytes)[N]) {
    return device()->createShader(bytes, N, "main", RenderShaderFormat::DXIL);
}

// Stores the pointers without copying what they point to, so the arrays passed in must outlive
// every use of the returned description. Fields not set here keep their defaults, which is why a
// caller that needs allowInputLayout sets it afterwards.
RenderPipelineLayoutDesc layoutDesc(const RenderPushConstantRange *push, uint32_t pushCount,
    const RenderDescriptorSetDesc *sets, uint32_t setCount) {
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = push;
    desc.pushConstantRangesCount = pushCount;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = setCount;
    return desc;
}

// Checks how root parameters are numbered: push constant ranges come first, then for each set a
// table for its views and a table for its samplers, where the set has such ranges. A set without
// one of the tables still records an index for it, namely the next free number, so both index
// vectors have one entry per set.
TEST(D3D12Pipelines, LayoutsNumberTheirRootParameters) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderSampler> sampler = device()->createSampler({});
    ASSERT_NE(sampler, nullptr);
    // One entry per descriptor of the range that uses this array, which has a count of 2. Both
    // entries may name the same sampler.
    const RenderSampler *immutable[] = {sampler.get(), sampler.get()};
    using T = RenderDescriptorRangeType;
    const RenderDescriptorRange textureAndSampler[] = {{T::TEXTURE, 1, 0, nullptr}, {T::SAMPLER, 1, 0, nullptr}};
    const RenderDescriptorRange samplersOnly[] = {{T::SAMPLER, 3, 0, nullptr}};
    const RenderDescriptorRange boundless[] = {{T::CONSTANT_BUFFER, 1, 0, nullptr}, {T::TEXTURE, 1, 1, nullptr}};
    // The sampler range carries immutable samplers and so adds no root parameter; the texture
    // range beside it still takes a view table.
    const RenderDescriptorRange fixedSamplers[] = {{T::SAMPLER, 2, 4, immutable}, {T::TEXTURE, 1, 0, nullptr}};
    const RenderPushConstantRange push[] = {{0, 0, 0, 16, RenderShaderStageFlag::PIXEL},
        {1, 0, 0, 6, RenderShaderStageFlag::VERTEX}};
    const RenderDescriptorSetDesc sets[] = {{textureAndSampler, 2, false, 0}, {samplersOnly, 1, false, 0},
        {boundless, 2, true, 1000}, {fixedSamplers, 2, false, 0}};

    struct Row {
        const char *name;
        RenderPipelineLayoutDesc desc;
        uint32_t rootCount;
        std::vector<uint32_t> viewRoots;
        std::vector<uint32_t> samplerRoots;
    };
    RenderPipelineLayoutDesc local;
    local.isLocal = true;
    // Worked example for "every set in turn": one push range takes root 0. Set 0 takes 1 for views
    // and 2 for samplers. Set 1 has no views, so its view index is 3, the same number its sampler
    // table then takes. Set 2 takes 4 for views and records 5 for samplers without using it. Set 3
    // takes 5 for views and records 6, which equals rootCount and so lies past the last parameter.
    const Row rows[] = {
        {"two ranges and a set", layoutDesc(push, 2, &sets[0], 1), 4, {2}, {3}},
        {"samplers only", layoutDesc(nullptr, 0, &sets[1], 1), 1, {0}, {0}},
        {"boundless last range", layoutDesc(nullptr, 0, &sets[2], 1), 1, {0}, {1}},
        {"immutable samplers take no table", layoutDesc(nullptr, 0, &sets[3], 1), 1, {0}, {1}},
        {"every set in turn", layoutDesc(push, 1, sets, 4), 6, {1, 3, 4, 5}, {2, 3, 5, 6}},
        {"empty", {}, 0, {}, {}},
        {"empty local", local, 0, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StderrCapture capture;
        std::unique_ptr<RenderPipelineLayout> layout = device()->createPipelineLayout(row.desc);
        // Taken before the null check, so that a refused layout also reports the text it printed.
        EXPECT_EQ(capture.take(), "");
        ASSERT_NE(layout, nullptr);
        const auto &d3dLayout = static_cast<const D3D12PipelineLayout &>(*layout);
        // Holds for the two empty rows as well: a layout with no parameters still owns a root
        // signature object.
        EXPECT_NE(d3dLayout.rootSignature.get(), nullptr);
        EXPECT_EQ(d3dLayout.rootCount, row.rootCount);
        EXPECT_EQ(d3dLayout.setCount, row.desc.descriptorSetDescsCount);
        EXPECT_EQ(d3dLayout.setViewRootIndices, row.viewRoots);
        EXPECT_EQ(d3dLayout.setSamplerRootIndices, row.samplerRoots);
        EXPECT_EQ(d3dLayout.pushConstantRanges.size(), row.desc.pushConstantRangesCount);
    }
}

TEST(D3D12Pipelines, LayoutLackingAnImmutableSamplerIsNone) {
    ASSERT_NE(device(), nullptr);
    // The array itself is present but its entry is null. That differs from a range whose immutable
    // pointer is null, which simply asks for an ordinary sampler table.
    const RenderSampler *immutable[] = {nullptr};
    const RenderDescriptorRange range = {RenderDescriptorRangeType::SAMPLER, 1, 0, immutable};
    const RenderDescriptorSetDesc set = {&range, 1, false, 0};
    StderrCapture capture;
    EXPECT_EQ(device()->createPipelineLayout(layoutDesc(nullptr, 0, &set, 1)), nullptr);
    EXPECT_EQ(capture.take(), "createPipelineLayout refused set 0: range 0 lacks its immutable sampler 0.\n");
}

// Shader creation copies its input without judging it: neither the bytes nor the format value 77
// are checked here. Bad bytes come to light when a pipeline is made from them.
TEST(D3D12Pipelines, ShadersKeepAnyBytesAndTheirEntryName) {
    ASSERT_NE(device(), nullptr);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    std::unique_ptr<RenderShader> kept = device()->createShader(bytes, sizeof(bytes), "entry", RenderShaderFormat(77));
    ASSERT_NE(kept, nullptr);
    const auto &d3dShader = static_cast<const D3D12Shader &>(*kept);
    EXPECT_EQ(d3dShader.d3d, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
    EXPECT_EQ(d3dShader.entryName, "entry");
    EXPECT_EQ(d3dShader.format, RenderShaderFormat(77));

    // Size zero gives an empty shader rather than a failure, and a null entry name becomes an
    // empty string. Null data is refused when the size is not zero, as the last call shows.
    std::unique_ptr<RenderShader> unnamed = device()->createShader(bytes, 0, nullptr, RenderShaderFormat::DXIL);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(static_cast<const D3D12Shader &>(*unnamed).d3d.empty());
    EXPECT_EQ(static_cast<const D3D12Shader &>(*unnamed).entryName, "");

    StderrCapture capture;
    EXPECT_EQ(device()->createShader(nullptr, 8, "main", RenderShaderFormat::DXIL), nullptr);
    EXPECT_EQ(capture.take(), "createShader refused 8 bytes given without their data.\n");
}

TEST(D3D12Pipelines, GraphicsPipelineKeepsTopologyAndSlots) {
    ASSERT_NE(device(), nullptr);
    const RenderPushConstantRange push = {0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
    RenderPipelineLayoutDesc desc = layoutDesc(&push, 1, nullptr, 0);
    // Direct3D 12 rejects a pipeline that has input elements unless its root signature was created
    // to allow an input layout, so this must be set before the layout is made.
    desc.allowInputLayout = true;
    std::unique_ptr<RenderPipelineLayout> layout = device()->createPipelineLayout(desc);
    std::unique_ptr<RenderShader> vertex = shader(D3D12TestShaders::quadVs);
    std::unique_ptr<RenderShader> pixel = shader(D3D12TestShaders::colorPs);
    ASSERT_TRUE(layout && vertex && pixel);

    // The strides match the element formats below: three 32-bit floats make 12 bytes in slot 0,
    // and two make 8 bytes in slot 1.
    const RenderInputSlot slots[] = {{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA},
        {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"OFFSET", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0}};
    using P = RenderPrimitiveTopology;
    // The wanted numbers are the D3D_PRIMITIVE_TOPOLOGY values for strip, list, line list and
    // point list. The pipeline has to keep this exact value because its state object stores just
    // the broader type, in which strips and lists are both triangles.
    for (const auto &[topology, want] : {std::pair{P::TRIANGLE_STRIP, 5u}, std::pair{P::TRIANGLE_LIST, 4u},
             std::pair{P::LINE_LIST, 2u}, std::pair{P::POINT_LIST, 1u}}) {
        SCOPED_TRACE(uint32_t(topology));
        RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.vertexShader = vertex.get();
        pipelineDesc.pixelShader = pixel.get();
        pipelineDesc.primitiveTopology = topology;
        pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        pipelineDesc.renderTargetCount = 1;
        pipelineDesc.inputSlots = slots;
        pipelineDesc.inputSlotsCount = 2;
        pipelineDesc.inputElements = elements;
        pipelineDesc.inputElementsCount = 2;
        std::unique_ptr<RenderPipeline> pipeline = device()->createGraphicsPipeline(pipelineDesc);
        ASSERT_NE(pipeline, nullptr);
        const auto &graphics = static_cast<const D3D12GraphicsPipeline &>(*pipeline);
        EXPECT_EQ(graphics.type, D3D12PipelineType::GRAPHICS);
        EXPECT_EQ(graphics.topology, want);
        ASSERT_EQ(graphics.inputSlots.size(), 2u);
        EXPECT_EQ(graphics.inputSlots[1].stride, 8u);
        // A graphics pipeline has no named programs to look up, so an arbitrary name yields index
        // 0.
        EXPECT_EQ(pipeline->getProgram("any name").programIndex, 0u);
    }
}

TEST(D3D12Pipelines, RefusedPipelinesAnswerNoneWithOneLine) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderPipelineLayout> layout = device()->createPipelineLayout({});
    std::unique_ptr<RenderShader> vertex = shader(D3D12TestShaders::fullscreenVs);
    // Creating this shader succeeds, so it can serve in the rows where the platform itself must
    // turn the pipeline down.
    const uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'a', 'd', 'e', 'r'};
    std::unique_ptr<RenderShader> broken =
        device()->createShader(garbage, sizeof(garbage), "main", RenderShaderFormat::DXIL);
    ASSERT_TRUE(layout && vertex && broken);

    // Base descriptions for the rows. Each lambda that changes something works on its own copy, so
    // a row differs from the base in one field and does not affect later rows.
    RenderGraphicsPipelineDesc graphics;
    graphics.pipelineLayout = layout.get();
    graphics.vertexShader = vertex.get();
    graphics.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    graphics.renderTargetCount = 1;
    RenderComputePipelineDesc compute;
    compute.pipelineLayout = layout.get();
    compute.computeShader = broken.get();

    struct Row {
        const char *name;
        std::function<std::unique_ptr<RenderPipeline>()> make;
        // Rows refused by the platform give a prefix that stops at "0x", since the error code
        // after it may vary.
        std::string line; // the start of the one line
    };
    const Row rows[] = {
        {"graphics without a layout",
            [&] {
                RenderGraphicsPipelineDesc desc = graphics;
                desc.pipelineLayout = nullptr;
                return device()->createGraphicsPipeline(desc);
            },
            "createGraphicsPipeline refused: the description names no pipeline layout.\n"},
        {"unknown cull mode",
            [&] {
                RenderGraphicsPipelineDesc desc = graphics;
                desc.cullMode = RenderCullMode(9);
                return device()->createGraphicsPipeline(desc);
            },
            "createGraphicsPipeline refused cull mode 9: only none, front and back exist.\n"},
        {"no cull mode either",
            [&] {
                RenderGraphicsPipelineDesc desc = graphics;
                desc.cullMode = RenderCullMode::UNKNOWN;
                return device()->createGraphicsPipeline(desc);
            },
            "createGraphicsPipeline refused cull mode 0: only none, front and back exist.\n"},
        {"shader bytes the platform refuses",
            [&] {
                RenderGraphicsPipelineDesc desc = graphics;
                desc.vertexShader = broken.get();
                return device()->createGraphicsPipeline(desc);
            },
            "CreateGraphicsPipelineState failed with error code 0x"},
        {"compute without a layout",
            [&] {
                RenderComputePipelineDesc desc = compute;
                desc.pipelineLayout = nullptr;
                return device()->createComputePipeline(desc);
            },
            "createComputePipeline refused: the description names no pipeline layout.\n"},
        {"compute bytes the platform refuses", [&] { return device()->createComputePipeline(compute); },
            "CreateComputePipelineState failed with error code 0x"},
    };
    // The lambdas capture locals by reference and run here, inside the capture, so their output
    // belongs to the current row.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StderrCapture capture;
        EXPECT_EQ(row.make(), nullptr);
        const std::string printed = capture.take();
        // Searching backwards from position 0 can match at the very start or not at all, which
        // makes this a "starts with" test. The newline count then rules out any further line.
        EXPECT_EQ(printed.rfind(row.line, 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}

// Recomputes the digest of each embedded shader and compares it with the one stored in its
// container header: bytes 0 to 3 hold "DXBC" and bytes 4 to 19 hold four 32-bit words.
TEST(D3D12Pipelines, CompiledShadersCarryTheChecksumWeCompute) {
    struct Row {
        const char *name;
        const unsigned char *bytes;
        size_t size;
    };
    const Row rows[] = {
        {"quadVs", D3D12TestShaders::quadVs, sizeof(D3D12TestShaders::quadVs)},
        {"colorPs", D3D12TestShaders::colorPs, sizeof(D3D12TestShaders::colorPs)},
        {"fullscreenVs", D3D12TestShaders::fullscreenVs, sizeof(D3D12TestShaders::fullscreenVs)},
        {"texturedPs", D3D12TestShaders::texturedPs, sizeof(D3D12TestShaders::texturedPs)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The header fields read below end at byte 20, so a shorter blob would be read out of
        // bounds.
        ASSERT_GT(row.size, 20u);
        ASSERT_EQ(memcmp(row.bytes, "DXBC", 4), 0);
        uint32_t stored[4];
        // Copied rather than read through a cast pointer, because a byte array need not be aligned
        // for uint32_t.
        memcpy(stored, row.bytes + 4, sizeof(stored));
        const std::array<uint32_t, 4> computed = Dxbc::checksum(row.bytes, row.size);
        EXPECT_EQ(std::vector<uint32_t>(stored, stored + 4), std::vector<uint32_t>(computed.begin(), computed.end()));
    }
}

TEST(D3D12Pipelines, RaytracingOperationsDoNothingWithOneLineEach) {
    ASSERT_NE(device(), nullptr);
    // Wine's device has no ray tracing: neither the capability nor the later device interface.
    ASSERT_FALSE(device()->getCapabilities().raytracing);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    RenderDevice &d = *device();
    StderrCapture capture;
    // The second pass shows that repeats stay silent: each device call runs twice, yet its line
    // appears once in the expected text.
    for (int twice = 0; twice < 2; twice++) {
        EXPECT_EQ(d.createRaytracingPipeline({}, nullptr), nullptr);
        RenderBottomLevelASBuildInfo bottom;
        // An arbitrary marker; finding 77 again after the call shows that the structure was left
        // untouched.
        bottom.scratchSize = 77;
        d.setBottomLevelASBuildInfo(bottom, nullptr, 0, true, false);
        EXPECT_EQ(bottom.scratchSize, 77u);
        RenderTopLevelASBuildInfo top;
        d.setTopLevelASBuildInfo(top, nullptr, 0, false, true);
        EXPECT_TRUE(top.instancesBufferData.empty());
        RenderShaderBindingTableInfo table;
        d.setShaderBindingTableInfo(table, {}, nullptr, nullptr, 0);
        EXPECT_TRUE(table.tableBufferData.empty());
    }
    // Records and submits the list calls while the capture is still open, so the output must be
    // taken after this returns. The two builds given null are expected to add no line.
    D3D12Test::submitAndWait(d, *queue, [](RenderCommandList &list) {
        list.traceRays(4, 4, 1, {}, {});
        list.buildBottomLevelAS(nullptr, {}, {});
        list.buildTopLevelAS(nullptr, {}, {}, {});
    });
    EXPECT_EQ(capture.take(),
        "createRaytracingPipeline did nothing: the device offers no ray tracing.\n"
        "setBottomLevelASBuildInfo did nothing: the device offers no ray tracing.\n"
        "setTopLevelASBuildInfo did nothing: the device offers no ray tracing.\n"
        "setShaderBindingTableInfo did nothing: the device offers no ray tracing.\n"
        "D3D12CommandList::traceRays did nothing: the device offers no ray tracing.\n");
}

} // namespace
} // namespace Vesmer
