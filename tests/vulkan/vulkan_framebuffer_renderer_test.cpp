// A frame's framebuffer pairs drawn for real on the CPU driver: a fill, an ubershader rectangle
// and an indexed triangle through the vertex pass into a 16-bit colour image (and the same on the
// keys' own pipelines, on those without the highlight, and with new keys on their general
// variants), and a fill into a depth image, written back into console memory at scale 1 and
// compared pixel by pixel.
#include "shader_pass_kit.h"

#include "common/rdram_view.h"
#include "workload/workload.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer/framebuffer.h"
#include "workload/framebuffer_renderer.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "shaders/shader_cache.h"
#include "support/display_list_kit.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace Vesmer {
namespace vulkan_framebuffer_renderer_test {

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint32_t ColorImage = 0x10000;
constexpr uint32_t DepthImage = 0x40000;

// One-cycle combiner words that pass one input through: (input - 0) * K5 + 0 for colour, the
// same input's alpha for alpha. Selectors: 3 primitive, 4 shade.
ShaderDescription passThrough(uint32_t input, uint32_t flags) {
    constexpr uint32_t ZeroAB = 8, K5 = 15, ZeroD = 7, AZero = 7;
    ShaderDescription key;
    key.ccL = 0xFC000000u | (input << 20) | (K5 << 15) | (AZero << 12) | (AZero << 9) | (input << 5) | K5;
    key.ccH = (ZeroAB << 28) | (ZeroAB << 24) | (AZero << 21) | (AZero << 18) | (ZeroD << 15) | (AZero << 12) |
        (input << 9) | (ZeroD << 6) | (AZero << 3) | input;
    key.flags = flags;
    return key;
}

// The same input by the combiner's d alone: (0 - 0) * 0 + input, for colour and alpha. Its words
// differ from passThrough's in the combiner only.
ShaderDescription addedThrough(uint32_t input, uint32_t flags) {
    constexpr uint32_t ZeroAB = 8, ZeroC = 16, AZero = 7;
    ShaderDescription key;
    key.ccL = 0xFC000000u | (ZeroAB << 20) | (ZeroC << 15) | (AZero << 12) | (AZero << 9) | (ZeroAB << 5) | ZeroC;
    key.ccH = (ZeroAB << 28) | (ZeroAB << 24) | (AZero << 21) | (AZero << 18) | (input << 15) | (AZero << 12) |
        (input << 9) | (input << 6) | (AZero << 3) | input;
    key.flags = flags;
    return key;
}

constexpr uint32_t FlagRectangle = 1u << 0;
constexpr uint32_t FlagSmooth = 1u << 3;

SubpixelRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return SubpixelRect(left * 4, top * 4, right * 4, bottom * 4);
}

class FramebufferRendererDrawTest : public SingleSamplePassTest {
protected:
    static void SetUpTestSuite() {
        SingleSamplePassTest::SetUpTestSuite();
        if (s_single == nullptr) {
            return;
        }
        s_cache = std::make_unique<ShaderCache>(1, 2);
        s_cache->setup(device(), RenderShaderFormat::SPIRV, s_single.get(), RenderMultisampling());
        if (!s_cache->getUbershader()->waitForPipelineCreation()) {
            s_cache.reset();
        }
    }

    static void TearDownTestSuite() {
        s_cache.reset();
        SingleSamplePassTest::TearDownTestSuite();
    }

    void SetUp() override {
        SingleSamplePassTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(s_cache, nullptr) << "the ubershader could not be made";
        worker = std::make_unique<RenderWorker>(device(), "Workload Graphics", RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->isValid());
        framebuffers = std::make_unique<RenderFramebufferManager>(device());
        uploader = std::make_unique<BufferUploader>(device());
        transformUploader = std::make_unique<BufferUploader>(device());
        drawDataSets = std::make_unique<DrawDataDescriptorSets>(device());
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), s_single.get());
        color.setupColor(worker.get(), Width, Height);
        depth.setupDepth(worker.get(), Width, Height);
        ASSERT_FALSE(color.isEmpty());
        ASSERT_FALSE(depth.isEmpty());
        workload.clearDrawData();
        // One record of every per-frame list, so that every binding of the vertex pass and the
        // raster shaders holds a buffer.
        workload.fogs.emplace_back();
        workload.lights.emplace_back();
        workload.lookAts.emplace_back();
        workload.drawTiles.emplace_back();
        workload.rdpTiles.emplace_back();
        workload.gpuTiles.emplace_back();
        // Screen positions are the model's: identity transforms, a viewport that only flips y.
        workload.viewports[0] = RSPViewport{{1.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 0.5f}};
    }

    void TearDown() override {
        renderer.reset();
        drawDataSets.reset();
        transformUploader.reset();
        uploader.reset();
        framebuffers.reset();
        color.releaseTextures();
        depth.releaseTextures();
        worker.reset();
        ShaderPassTest::TearDown();
    }

    FramebufferPair &pair() { return workload.framebufferPairs[workload.currentFramebufferPairIndex()]; }

    // Appends the draw with its per-draw records to the pair's last group of `type`.
    void add(uint32_t type, DrawCall draw, const ShaderDescription &key, const RDPParams &rdp = {}) {
        if (!pair().lastProjectionGroupMatches(0, type)) {
            pair().addProjectionGroup(0, type);
        }
        draw.drawIndex = workload.drawCallCount++;
        draw.scissor = pixels(0, 0, Width, Height);
        draw.otherModeL = key.omL;
        draw.otherModeH = key.omH;
        pair().addDraw(draw);
        workload.rdpParams.push_back(rdp);
        workload.drawExtras.emplace_back();
        workload.renderParams.push_back(key);
    }

    void fill(uint32_t fillColor) {
        DrawCall draw;
        draw.rect = pixels(0, 0, Width, Height);
        draw.fillColor = fillColor;
        draw.triangleCount = 2;
        ShaderDescription key;
        key.omH = 3u << 20;
        add(ProjectionGroup::Rectangle, draw, key);
    }

    // A rectangle in the primitive colour, drawn as the display-list interpreter places it: two
    // triangles over the viewport.
    void rectangle(const SubpixelRect &rect, const float (&prim)[4]) {
        DrawCall draw;
        draw.rect = rect;
        draw.triangleCount = 2;
        draw.firstVertex = static_cast<uint32_t>(workload.rectPositions.size() / 4);
        static constexpr float Positions[24] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1,
                                                1,  -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
        workload.rectPositions.insert(workload.rectPositions.end(), std::begin(Positions), std::end(Positions));
        workload.rectTexcoords.insert(workload.rectTexcoords.end(), 12, 0.0f);
        workload.rectColors.insert(workload.rectColors.end(), 24, 0.0f);
        RDPParams rdp;
        std::copy(std::begin(prim), std::end(prim), rdp.primColor);
        rdp.convertK[5] = 255;
        add(ProjectionGroup::Rectangle, draw, passThrough(3, FlagRectangle | FlagSmooth), rdp);
    }

    // One console triangle in the shade colour: its vertices go through the vertex pass.
    void triangle(const int16_t (&corners)[3][2], const uint8_t (&rgba)[4]) {
        DrawCall draw;
        draw.triangleCount = 1;
        draw.faceIndicesStart = static_cast<uint32_t>(workload.faceIndices.size());
        for (const auto &corner : corners) {
            workload.faceIndices.push_back(workload.vertexCount());
            workload.posShorts.insert(workload.posShorts.end(), {corner[0], corner[1], 0});
            workload.velShorts.insert(workload.velShorts.end(), 3, 0);
            workload.texcoords.insert(workload.texcoords.end(), 2, 0.0f);
            workload.colorBytes.insert(workload.colorBytes.end(), std::begin(rgba), std::end(rgba));
            workload.viewProjIndices.push_back(0);
            workload.worldIndices.push_back(0);
            workload.fogIndices.push_back(0);
            workload.lightIndices.push_back(0);
            workload.lightCounts.push_back(0);
            workload.lookAtIndices.push_back(0);
        }
        RDPParams rdp;
        rdp.convertK[5] = 255;
        add(ProjectionGroup::Perspective, draw, passThrough(4, FlagSmooth), rdp);
    }

    // Uploads the draw data, records the pairs and the write-back of the first pair's image
    // (`target`, console format `fmt`) into RAM, runs it and stores the result.
    void drawAndWriteBack(RenderFramebufferEntry &entry, RenderTarget &target, uint32_t address, uint8_t fmt,
                          bool ubershadersOnly = true) {
        workload.updateUploadRanges();
        workload.prepareOutputBuffers(worker.get());
        RenderCommandList *list = worker->commandList.get();
        list->begin();
        workload.uploadDrawData(worker.get(), uploader.get());
        std::vector<BufferUploadJob> transforms(2);
        transforms[0] = {workload.viewProjTransforms.data(), 0, workload.viewProjTransforms.size(), sizeof(Matrix4),
                         RenderBufferFlag::STORAGE, {}, &workload.drawDataBuffers[ViewProjTransformsBuffer]};
        transforms[1] = {workload.worldTransforms.data(), 0, workload.worldTransforms.size(), sizeof(Matrix4),
                         RenderBufferFlag::STORAGE, {}, &workload.drawDataBuffers[WorldTransformsBuffer]};
        transformUploader->submit(worker.get(), transforms);
        drawDataSets->update(worker.get(), workload, 0.0f, 1.0f);

        FramebufferRenderer::PairParams params;
        params.worker = worker.get();
        params.framebufferEntry = &entry;
        params.workload = &workload;
        params.nativeWidth = Width;
        params.targetWidth = Width;
        params.targetHeight = Height;
        params.shaderCache = s_cache.get();
        params.ubershadersOnly = ubershadersOnly;
        renderer->copyTextureCacheState(nullptr);
        renderer->resetPairs(worker.get(), false, 1.0f, RenderMultisampling());
        renderer->addFramebufferPair(params);
        renderer->uploadParams(worker.get(), &workload);
        renderer->recordUploads(worker.get(), {uploader.get(), transformUploader.get()}, drawDataSets.get(), nullptr);
        renderer->recordFramebufferPair(worker.get(), 0);

        Framebuffer image;
        image.addressStart = address;
        image.siz = 2;
        image.fmt = fmt;
        image.width = Width;
        image.height = Height;
        image.ditherCounts[3] = 1;  // no dither
        image.recordTargetReadback(worker.get(), &target, Width, 0, Height, fmt, 0, s_single.get());
        list->end();
        renderer->waitForUploaders();
        worker->execute();
        worker->wait();
        ASSERT_TRUE(image.writeReadbackToRAM(view, Width, 0, Height));
    }

    uint16_t pixel(uint32_t address, uint32_t x, uint32_t y) {
        uint16_t value = 0;
        EXPECT_TRUE(view.readHalf(address + 2 * (y * Width + x), value, "test"));
        return value;
    }

    // 5-5-5-1 words of the scene's colours.
    static constexpr uint16_t Green = 0x07C1;
    static constexpr uint16_t Blue = 0x003F;
    static constexpr uint16_t Red = 0xF801;

    // A colour-and-depth pair filled green, with a blue rectangle at (200, 100)-(300, 200) and a
    // red triangle in the top left corner; returns the pair's framebuffer.
    RenderFramebufferEntry &fillRectangleAndTriangle() {
        workload.addFramebufferPair(ColorImage, 0, 2, Width, DepthImage);
        pair().scissorArea = pixels(0, 0, Width, Height);
        fill(uint32_t{Green} << 16 | Green);
        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        rectangle(pixels(200, 100, 300, 200), blue);
        const int16_t corners[3][2] = {{20, 20}, {110, 20}, {20, 110}};
        const uint8_t red[4] = {255, 0, 0, 255};
        triangle(corners, red);
        const RenderFramebufferKey key{{ColorImage, Width, 2, RenderTarget::UsageColor},
                                       {DepthImage, Width, 2, RenderTarget::UsageDepth}};
        return framebuffers->get(key, &color, &depth);
    }

    struct ColourProbe {
        const char *what;
        uint32_t x, y;
        uint16_t want;
    };
    // Colour bits only: the alpha bit of drawn pixels is their coverage.
    void expectColours(std::initializer_list<ColourProbe> probes) {
        const auto rgb = [](uint16_t word) { return word & 0xFFFE; };
        for (const ColourProbe &probe : probes) {
            SCOPED_TRACE(probe.what);
            EXPECT_EQ(rgb(pixel(ColorImage, probe.x, probe.y)), rgb(probe.want));
        }
    }

    static std::unique_ptr<ShaderCache> s_cache;
    fh_test::TestRdram memory{0x80000};
    RDRAMView view{memory.base(), memory.size()};
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderFramebufferManager> framebuffers;
    std::unique_ptr<BufferUploader> uploader;
    std::unique_ptr<BufferUploader> transformUploader;
    std::unique_ptr<DrawDataDescriptorSets> drawDataSets;
    std::unique_ptr<FramebufferRenderer> renderer;
    RenderTarget color{ColorImage, RenderTarget::UsageColor, RenderMultisampling(), false};
    RenderTarget depth{DepthImage, RenderTarget::UsageDepth, RenderMultisampling(), false};
    Workload workload;
};

std::unique_ptr<ShaderCache> FramebufferRendererDrawTest::s_cache;

TEST_F(FramebufferRendererDrawTest, AFillARectangleAndATriangleReachTheColourImage) {
    RenderFramebufferEntry &entry = fillRectangleAndTriangle();
    drawAndWriteBack(entry, color, ColorImage, 0);
    if (HasFatalFailure()) {
        return;
    }
    expectColours({
        {"fill, top left", 0, 0, Green},          {"fill, bottom right", 319, 239, Green},
        {"fill, left of the rectangle", 199, 150, Green}, {"rectangle, inside", 250, 150, Blue},
        {"rectangle, first pixel", 200, 100, Blue}, {"rectangle, last pixel", 299, 199, Blue},
        {"fill, right of the rectangle", 300, 150, Green}, {"triangle, centroid", 50, 50, Red},
        {"fill, past the hypotenuse", 100, 100, Green},
    });
    EXPECT_EQ(pixel(ColorImage, 5, 230), Green) << "filled words keep their alpha bit";
}

// The same kind of scene on the keys' own pipelines, which take the draw's record indices and
// highlight from the push constants: each draw must read its own records (the fill's record 0
// holds a zero K5 and primitive colour, which would draw the others black) and only the
// highlighted draw may take the highlight.
TEST_F(FramebufferRendererDrawTest, DrawsOnTheirKeysOwnPipelinesReadTheirOwnRecords) {
    constexpr uint16_t White = 0xFFFF;
    RenderFramebufferEntry &entry = fillRectangleAndTriangle();
    const int16_t second[3][2] = {{200, 20}, {290, 20}, {200, 90}};
    const uint8_t red[4] = {255, 0, 0, 255};
    triangle(second, red);
    pair().projectionGroups[1].draws[1].highlightColor = 0xFFFFFFFFu;  // opaque white: the highlight alone

    // A first frame on the ubershader names the draws' keys; the cache builds their pipelines.
    drawAndWriteBack(entry, color, ColorImage, 0);
    if (HasFatalFailure()) {
        return;
    }
    std::vector<ShaderDescription> keys;
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        if (instruction.kind != FramebufferRenderer::InstructionKind::Clear) {
            keys.push_back(instruction.shaderDesc);
            s_cache->submit(instruction.shaderDesc);
        }
    }
    ASSERT_EQ(keys.size(), 3u);
    // This pair highlights: its next frame asks for the keys' pipelines with the highlight.
    drawAndWriteBack(entry, color, ColorImage, 0, false);
    if (HasFatalFailure()) {
        return;
    }
    for (const ShaderDescription &drawKey : keys) {
        s_cache->waitUntil([&] { return s_cache->lookupHighlighted(drawKey) != nullptr; }, ShaderBuildWaitLimit);
        ASSERT_NE(s_cache->lookupHighlighted(drawKey), nullptr) << "the key's pipeline was not built";
    }

    drawAndWriteBack(entry, color, ColorImage, 0, false);
    if (HasFatalFailure()) {
        return;
    }
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        if (instruction.kind != FramebufferRenderer::InstructionKind::Clear) {
            EXPECT_EQ(instruction.pipeline, s_cache->lookupHighlighted(instruction.shaderDesc)->pipeline.get())
                << "a draw stayed on the ubershader";
        }
    }
    expectColours({
        {"fill", 160, 220, Green},
        {"rectangle: its own primitive colour and K5", 250, 150, Blue},
        {"first triangle: its own K5, no highlight", 50, 50, Red},
        {"second triangle: highlighted", 230, 40, White},
    });
}

// Once the scene's keys are built, a pair without highlights draws on their pipelines without
// the highlight's code; new keys that differ from them only in the combiner draw on the general
// variants the first keys brought, with the same pixels.
TEST_F(FramebufferRendererDrawTest, NewKeysDrawOnGeneralVariantsAndPlainPairsOnPlainPipelines) {
    RenderFramebufferEntry &entry = fillRectangleAndTriangle();
    drawAndWriteBack(entry, color, ColorImage, 0);
    if (HasFatalFailure()) {
        return;
    }
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        if (instruction.kind != FramebufferRenderer::InstructionKind::Clear) {
            s_cache->submit(instruction.shaderDesc);
        }
    }
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        const ShaderDescription &key = instruction.shaderDesc;
        if (instruction.kind == FramebufferRenderer::InstructionKind::Clear) {
            continue;
        }
        s_cache->waitUntil([&] { return s_cache->lookup(key) != nullptr && s_cache->lookupGeneral(key) != nullptr; },
                           ShaderBuildWaitLimit);
        ASSERT_NE(s_cache->lookup(key), nullptr) << "the key's pipeline was not built";
        ASSERT_NE(s_cache->lookupGeneral(key), nullptr) << "the key's general variant was not built";
    }
    const auto expectScene = [&] {
        expectColours({
            {"fill", 160, 220, Green},
            {"rectangle", 250, 150, Blue},
            {"triangle", 50, 50, Red},
        });
    };

    drawAndWriteBack(entry, color, ColorImage, 0, false);
    if (HasFatalFailure()) {
        return;
    }
    size_t draws = 0;
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        if (instruction.kind != FramebufferRenderer::InstructionKind::Clear) {
            EXPECT_EQ(instruction.pipeline, s_cache->lookup(instruction.shaderDesc)->plainPipeline.get());
            ++draws;
        }
    }
    EXPECT_EQ(draws, 2u);
    expectScene();

    // The rectangle's and the triangle's draws with new combiners, which nobody submitted.
    workload.renderParams[1] = addedThrough(3, FlagRectangle | FlagSmooth);
    workload.renderParams[2] = addedThrough(4, FlagSmooth);
    for (uint32_t i : {1u, 2u}) {
        ASSERT_EQ(s_cache->lookup(workload.renderParams[i]), nullptr);
        ASSERT_NE(s_cache->lookupGeneral(workload.renderParams[i]), nullptr);
    }
    // The fill covers the last frame's pixels first: the probes show only what the draws drew.
    drawAndWriteBack(entry, color, ColorImage, 0, false);
    if (HasFatalFailure()) {
        return;
    }
    draws = 0;
    for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
        if (instruction.kind != FramebufferRenderer::InstructionKind::Clear) {
            const RasterGeneralPipelines *general = s_cache->lookupGeneral(instruction.shaderDesc);
            ASSERT_NE(general, nullptr);
            EXPECT_EQ(instruction.pipeline, general->pipeline.get());
            EXPECT_EQ(instruction.colorOnlyPipeline, general->colorOnlyPipeline.get());
            ++draws;
        }
    }
    EXPECT_EQ(draws, 2u);
    expectScene();
}

TEST_F(FramebufferRendererDrawTest, ADepthFillWritesBackItsValue) {
    // A fill-only pair on the depth image: no colour target, so the fill clears depth.
    workload.addFramebufferPair(DepthImage, 0, 2, Width, 0);
    pair().scissorArea = pixels(0, 0, Width, Height);
    fill(0xFFFCFFFCu);
    const RenderFramebufferKey key{{}, {DepthImage, Width, 2, RenderTarget::UsageDepth}};
    RenderFramebufferEntry &entry = framebuffers->get(key, nullptr, &depth);
    drawAndWriteBack(entry, depth, DepthImage, 5);
    if (HasFatalFailure()) {
        return;
    }
    for (const auto &[x, y] : {std::pair{0u, 0u}, std::pair{160u, 120u}, std::pair{319u, 239u}}) {
        EXPECT_EQ(pixel(DepthImage, x, y), 0xFFFC) << x << "," << y;
    }
}

} // namespace
} // namespace Vesmer
