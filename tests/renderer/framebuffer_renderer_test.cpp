// The framebuffer renderer on the recording render interface: the instruction each draw of a
// pair becomes (clears with their values, vertex depth tests, draws with their flags), the draw
// limit, and what recording a pair puts into the command list (state set only when it changes,
// the dummy colour texture for depth-only pairs, clamped clears and scissors).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/workload.h"
#include "framebuffer/buffer_uploader.h"
#include "framebuffer/framebuffer_renderer.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer_recording_kit.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_cache.h"

namespace Vesmer {
namespace framebuffer_renderer_test {

using Kind = FramebufferRenderer::InstructionKind;

constexpr uint32_t ColorAddress = 0x100000;
constexpr uint32_t DepthAddress = 0x200000;
constexpr uint32_t FillMode = 3u << 20;      // cycle type 3 in the other mode's high word
// The dither mode sits in bits 6 and 7 of the same high word, and value 2 is the noise mode. The
// two depth flags below belong to the low word.
constexpr uint32_t RGBDitherNoise = 2u << 6;
constexpr uint32_t DepthCompare = 0x10;
constexpr uint32_t DepthUpdate = 0x20;

// Rectangles are held in quarter pixels, so pixel 10 becomes 40. Tests that need an edge given in
// subpixels build the SubpixelRect directly.
SubpixelRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return SubpixelRect(left * 4, top * 4, right * 4, bottom * 4);
}

// Builds a frame by hand, without a display list. Tests add draws to the current pair, then call
// build for the instructions alone or record for the commands as well.
class FramebufferRendererTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        FramebufferRecordingTest::SetUp();
        cache = std::make_unique<ShaderCache>(1, 1);
        cache->setup(device.get(), RenderShaderFormat::SPIRV, shaders(), RenderMultisampling());
        // Pipelines are created in the background, so the fixture waits here; the draws recorded
        // later need one that is ready.
        ASSERT_TRUE(cache->getUbershader()->waitForPipelineCreation());
        color.setupColor(worker.get(), 320, 240);
        depth.setupDepth(worker.get(), 320, 240);
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), shaders());
        framebuffers = std::make_unique<RenderFramebufferManager>(device.get());
        workload.clearDrawData();
        newPair(2, true);
    }

    void TearDown() override {
        // Both were made from the fixture's worker and device, so they are released before the
        // base class tears down.
        renderer.reset();
        framebuffers.reset();
        FramebufferRecordingTest::TearDown();
    }

    // Starts a pair and resets all parameters, so a test has to set options such as drawLimit or
    // postBlendNoise after this call. A pair without colour is expressed through the framebuffer
    // entry, with address 0 in the key and a null target; depth is present in both cases.
    void newPair(uint8_t siz, bool withColor) {
        workload.addFramebufferPair(ColorAddress, 0, siz, 320, DepthAddress);
        pair().scissorArea = pixels(0, 0, 320, 240);
        const RenderFramebufferKey key{{withColor ? ColorAddress : 0, 320, siz, RenderTarget::UsageColor},
                                       {DepthAddress, 320, 2, RenderTarget::UsageDepth}};
        entry = &framebuffers->get(key, withColor ? &color : nullptr, &depth);
        params = {};
        params.worker = worker.get();
        params.framebufferEntry = entry;
        params.workload = &workload;
        params.pairIndex = workload.currentFramebufferPairIndex();
        params.nativeWidth = 320;
        params.targetWidth = 320;
        params.targetHeight = 240;
        params.shaderCache = cache.get();
    }

    FramebufferPair &pair() { return workload.framebufferPairs[workload.currentFramebufferPairIndex()]; }

    DrawCall &add(uint32_t groupType, DrawCall draw) {
        // Consecutive draws of one type share a projection group; a change of type opens a new
        // one.
        if (!pair().lastProjectionGroupMatches(0, groupType)) {
            pair().addProjectionGroup(0, groupType);
        }
        draw.drawIndex = workload.drawCallCount++;
        if (draw.scissor.isNull()) {
            draw.scissor = pixels(0, 0, 320, 240);
        }
        // A rectangle that is not a fill gets 6 vertices: 24 position values at 4 each, 12 texture
        // coordinates at 2 each and 24 colour values at 4 each. The second rectangle therefore
        // starts at vertex 6. Fills become clears and need no vertices.
        if (groupType == ProjectionGroup::Rectangle && !cycleFill(draw)) {
            draw.firstVertex = static_cast<uint32_t>(workload.rectPositions.size() / 4);
            workload.rectPositions.resize(workload.rectPositions.size() + 24);
            workload.rectTexcoords.resize(workload.rectTexcoords.size() + 12);
            workload.rectColors.resize(workload.rectColors.size() + 24);
            draw.triangleCount = 2;
        }
        // Each new face index points at the entry added to worldIndices in the same step, so the
        // two arrays must grow together. Draws that begin or end a vertex test carry no triangles
        // and skip this.
        if (groupType == ProjectionGroup::Perspective && draw.vertexTestMode == 0) {
            draw.faceIndicesStart = static_cast<uint32_t>(workload.faceIndices.size());
            for (uint32_t i = 0; i < draw.triangleCount * 3; ++i) {
                workload.faceIndices.push_back(static_cast<uint32_t>(workload.worldIndices.size()));
                workload.worldIndices.push_back(0);
            }
        }
        pair().addDraw(draw);
        // Returns the draw stored in the group, not the parameter, so that changes a test makes
        // before build take effect.
        ProjectionGroup &group = pair().projectionGroups[pair().projectionGroupCount - 1];
        return group.draws[group.drawCount - 1];
    }

    static bool cycleFill(const DrawCall &draw) { return ((draw.otherModeH >> 20) & 3) == 3; }

    DrawCall &fill(const SubpixelRect &rect, uint32_t fillColor, uint32_t highlight = 0) {
        DrawCall draw;
        draw.otherModeH = FillMode;
        draw.rect = rect;
        draw.fillColor = fillColor;
        draw.highlightColor = highlight;
        draw.triangleCount = 2;
        return add(ProjectionGroup::Rectangle, draw);
    }

    DrawCall &rectangle(uint32_t otherModeH = 0, uint32_t otherModeL = 0) {
        DrawCall draw;
        draw.otherModeH = otherModeH;
        draw.otherModeL = otherModeL;
        draw.rect = pixels(10, 10, 50, 50);
        return add(ProjectionGroup::Rectangle, draw);
    }

    // Mode 1 begins a vertex depth test and mode 2 ends it; the plain draws in between belong to
    // it.
    DrawCall &triangles(uint32_t count, uint8_t vertexTestMode = 0) {
        DrawCall draw;
        draw.triangleCount = count;
        draw.vertexTestMode = vertexTestMode;
        return add(ProjectionGroup::Perspective, draw);
    }

    // Uploads the frame's draw data and builds the pair's instructions.
    void build() {
        BufferUploader uploader(device.get());
        // The ranges to upload have to be known before the output buffers are sized and the copies
        // recorded. The barriers stand on both sides of the copies, so that the buffers are in the
        // right state for the copy and then for reading.
        workload.updateUploadRanges();
        workload.prepareOutputBuffers(worker.get());
        list()->begin();
        workload.uploadDrawData(worker.get(), &uploader);
        uploader.recordBarriersBeforeCopy(worker.get());
        uploader.recordCopies(worker.get());
        uploader.recordBarriersAfterCopy(worker.get());
        // The uploader is local to this function, so its work has to be finished before it goes
        // out of scope.
        uploader.wait();
        list()->end();
        workload.markDrawDataUploaded();
        renderer->copyTextureCacheState(nullptr);
        // Dropping the pairs of an earlier build lets a test change its parameters and build again
        // with just the new instructions.
        renderer->resetPairs(worker.get(), false, 1.0f, RenderMultisampling());
        renderer->addFramebufferPair(params);
    }

    // Builds the pair and records it; the commands of the pair alone are kept.
    void record() {
        build();
        // The uploads go into a list of their own. Beginning the list again below leaves
        // commandsOf with the commands of the pair alone.
        list()->begin();
        renderer->uploadParams(worker.get(), &workload);
        renderer->recordUploads(worker.get(), {}, nullptr, nullptr);
        list()->end();
        list()->begin();
        // The list stays open after this function, so a test that records several times has to end
        // it between rounds.
        renderer->recordFramebufferPair(worker.get(), 0);
        renderer->waitForUploaders();
    }

    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const FramebufferRenderer::Instruction &instruction : renderer->instructions()) {
            out.push_back(instruction.kind);
        }
        return out;
    }

    const FramebufferRenderer::Instruction &instruction(size_t i) const { return renderer->instructions().at(i); }

    std::unique_ptr<ShaderCache> cache;
    RenderTarget color{ColorAddress, RenderTarget::UsageColor, RenderMultisampling(), false};
    RenderTarget depth{DepthAddress, RenderTarget::UsageDepth, RenderMultisampling(), false};
    std::unique_ptr<RenderFramebufferManager> framebuffers;
    RenderFramebufferEntry *entry = nullptr;
    std::unique_ptr<FramebufferRenderer> renderer;
    Workload workload;
    FramebufferRenderer::PairParams params;
};

TEST_F(FramebufferRendererTest, FillsClearWithTheImagesOwnColourOrDepth) {
    struct Row {
        const char *name;
        uint8_t siz;
        bool withColor;
        uint32_t fillColor;
        uint32_t highlight;
        float want[4];
        bool depthClear;
    };
    // 0xFF000080 is read as four bytes, giving red 1 and alpha 128 / 255. In 0x07C1 the middle
    // five bits and the last bit are set, which is opaque green. A highlight colour other than 0
    // wins and is read as 8-8-8-8 even for a 16-bit image: 0x0000FFFF is opaque blue.
    const Row rows[] = {
        {"32-bit image: 8-8-8-8", 3, true, 0xFF000080u, 0, {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}, false},
        {"16-bit image: 5-5-5-1", 2, true, 0x07C107C1u, 0, {0.0f, 1.0f, 0.0f, 1.0f}, false},
        {"no colour image: depth", 2, false, 0xFFFCFFFCu, 0, {1.0f, 0.0f, 0.0f, 0.0f}, true},
        {"highlight first", 2, true, 0x07C107C1u, 0x0000FFFFu, {0.0f, 0.0f, 1.0f, 1.0f}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        workload.clearDrawData();
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), shaders());
        newPair(row.siz, row.withColor);
        // The first fill covers the whole target and is recorded without a rectangle, seen as
        // empty brackets in the command. The second covers a part and has to name its rectangle.
        fill(pixels(0, 0, 320, 240), row.fillColor, row.highlight);
        fill(pixels(10, 20, 30, 40), row.fillColor, row.highlight);
        record();
        ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Clear, Kind::Clear}));
        // A depth clear carries its value in the first component, so 0xFFFC appears as 1 there and
        // the others stay 0.
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(instruction(0).clearValue[c], row.want[c], 1e-6f) << c;
        }
        EXPECT_EQ(instruction(0).clearsDepth, row.depthClear);
        const std::string operation = row.depthClear ? "clearDepth" : "clearColor";
        const std::vector<std::string> clears = commandsOf(operation);
        ASSERT_EQ(clears.size(), 2u);
        EXPECT_NE(clears[0].find("[]"), std::string::npos) << "the whole target: " << clears[0];
        EXPECT_NE(clears[1].find("[10,20,30,40]"), std::string::npos) << clears[1];
        list()->end();
    }
}

TEST_F(FramebufferRendererTest, ClearsAndScissorsAreCutToTheTargetAndEmptyOnesSkipped) {
    fill(SubpixelRect(-40, -40, 40, 40), 0xFFFFFFFFu);      // partly left of and above the target
    fill(pixels(400, 0, 500, 10), 0xFFFFFFFFu);             // right of it
    DrawCall &outside = rectangle();
    outside.scissor = pixels(330, 0, 400, 240);
    DrawCall &partly = rectangle(0, 1);
    partly.scissor = SubpixelRect(-8, 0, 40, 40);
    record();
    // The edges were -40 and 40 quarter pixels, or -10 and 10 pixels, and are cut to 0 and 10.
    // Draws that record nothing keep their place in the instruction list, which is why the last
    // rectangle is still number 3.
    const RenderRect &clamped = instruction(0).clearRect;
    EXPECT_EQ(clamped.left, 0);
    EXPECT_EQ(clamped.top, 0);
    EXPECT_EQ(clamped.right, 10);
    EXPECT_EQ(commandsOf("clearColor").size(), 1u) << "the clear right of the target is dropped";
    EXPECT_EQ(instruction(3).scissor.left, 0);
    EXPECT_EQ(commandsOf("drawInstanced").size(), 1u) << "the draw scissored away is skipped";
}

TEST_F(FramebufferRendererTest, VertexDepthTestsGatherTheIndicesOfTheirDraws) {
    // The begin draw has no triangles and becomes the test instruction itself. Its range can be
    // known only once the end draw is met, after the draws in between have been gathered.
    DrawCall &begin = triangles(0, 1);
    begin.faceIndicesStart = 0;
    begin.vertexTestIndex = 2;
    triangles(2);
    triangles(1);
    triangles(0, 2);
    DrawCall &after = triangles(1);
    triangles(0, 2);  // a lone end changes nothing
    build();
    // An end draw takes a place as a Skip, so instruction numbers still match the order of the
    // draws.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::VertexDepthTest, Kind::IndexedDraw, Kind::IndexedDraw, Kind::Skip,
                                          Kind::IndexedDraw, Kind::Skip}));
    const RSPVertexTestZCB &test = instruction(0).vertexTest;
    EXPECT_EQ(test.vertexIndex, 2u);
    EXPECT_EQ(test.srcIndexStart, 3u);
    EXPECT_EQ(test.dstIndexStart, 0u);
    // Two triangles and one triangle give 6 + 3 = 9 indices. The first draw reads the tested list
    // from 0 and the second from 6.
    EXPECT_EQ(test.indexCount, 9u);
    EXPECT_EQ(instruction(1).first, 0u);
    EXPECT_EQ(instruction(2).first, 6u) << "the running count of tested indices";
    EXPECT_EQ(instruction(1).flags & FramebufferRenderer::FromTestedIndices, 1);
    // A draw after the end reads its own face indices again; leaving the flag set would make it
    // read past the 9 tested ones.
    EXPECT_EQ(instruction(4).flags & FramebufferRenderer::FromTestedIndices, 0);
    EXPECT_EQ(instruction(4).first, after.faceIndicesStart);
}

TEST_F(FramebufferRendererTest, TheDrawLimitCountsEveryDrawOfThePair) {
    fill(pixels(0, 0, 320, 240), 0);
    rectangle();
    rectangle();
    // With a limit of 0 the pair is still registered, with no lists and no instructions, so pair
    // numbers do not shift.
    params.drawLimit = 0;
    build();
    EXPECT_TRUE(renderer->instructions().empty());
    EXPECT_EQ(renderer->pairRecord(0).listCount, 0u);
    EXPECT_EQ(renderer->pairCount(), 1u);
    params.drawLimit = 2;
    build();
    // The fill uses up one of the two draws, so just one of the rectangles is left. The two render
    // indices show that a clear takes one as well.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Clear, Kind::RectangleDraw}));
    EXPECT_EQ(renderer->renderIndices().size(), 2u);
}

TEST_F(FramebufferRendererTest, PostBlendNoiseFollowsDitheredRectanglesThatLeaveDepthAlone) {
    struct Row {
        const char *name;
        bool noise;
        bool negative;
        uint32_t otherModeH;
        uint32_t otherModeL;
        uint8_t want;
    };
    // The noise pass needs the setting, the noise dither mode and a draw that neither compares nor
    // writes depth. The last four rows each break one of these conditions and expect no flags.
    const Row rows[] = {
        {"noise", true, false, RGBDitherNoise, 0, FramebufferRenderer::PostBlendNoise},
        {"negative", true, true, RGBDitherNoise,
         0, FramebufferRenderer::PostBlendNoise | FramebufferRenderer::NegativeNoise},
        {"setting off", false, false, RGBDitherNoise, 0, 0},
        {"other dither", true, false, 1u << 6, 0, 0},
        {"compares depth", true, false, RGBDitherNoise, DepthCompare, 0},
        {"writes depth", true, false, RGBDitherNoise, DepthUpdate, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        workload.clearDrawData();
        newPair(2, true);
        rectangle(row.otherModeH, row.otherModeL);
        // These come after newPair, which resets the parameters.
        params.postBlendNoise = row.noise;
        params.postBlendNoiseNegative = row.negative;
        record();
        EXPECT_EQ(instruction(0).flags, row.want);
        // The draw, then one noise pass (negative) or two.
        const size_t draws = row.want == 0 ? 1 : (row.negative ? 2 : 3);
        EXPECT_EQ(commandsOf("drawInstanced").size(), draws);
        list()->end();
    }
}

TEST_F(FramebufferRendererTest, RecordedStateChangesOnlyWhenItDiffers) {
    rectangle();
    rectangle();
    DrawCall &other = rectangle();
    other.scissor = pixels(0, 0, 100, 100);
    record();
    EXPECT_EQ(commandsOf("drawInstanced").size(), 3u);
    EXPECT_EQ(commandsOf("setViewports").size(), 1u);
    // The first two rectangles share the full scissor, and the third needs a smaller one, which
    // makes two settings for three draws.
    EXPECT_EQ(commandsOf("setScissors").size(), 2u);
    EXPECT_EQ(commandsOf("setPipeline").size(), 1u);
    EXPECT_EQ(commandsOf("setVertexBuffers").size(), 1u);
    EXPECT_EQ(commandsOf("setGraphicsPushConstants").size(), 3u) << "every draw names its instruction";
}

TEST_F(FramebufferRendererTest, ANaNViewportIsSetForEveryDraw) {
    workload.projectionOrigins[0] = 0;  // the projection is anchored, so the blend places it
    // NaN does not compare equal to itself, so the check for an unchanged viewport has to come out
    // as different. Both draws therefore set it, where equal ordinary viewports would be set once.
    params.originBlend = NAN;
    triangles(1);
    triangles(1);
    record();
    ASSERT_TRUE(std::isnan(instruction(0).viewport.x));
    EXPECT_EQ(commandsOf("drawIndexedInstanced").size(), 2u);
    EXPECT_EQ(commandsOf("setViewports").size(), 2u);
}

TEST_F(FramebufferRendererTest, APairWithoutAColourImageSamplesTheDummyAndOnlyClearsDepth) {
    // SetUp has already added a pair with a colour image, so it is cleared away to make the
    // depth-only pair number 0.
    workload.clearDrawData();
    newPair(2, false);
    fill(pixels(0, 0, 320, 240), 0xFFFCFFFCu);
    rectangle();
    record();
    const auto *set = dynamic_cast<RecordingDescriptorSet *>(renderer->pairRecord(0).writableDepthSet->get());
    ASSERT_NE(set, nullptr);
    // The colour binding still needs a texture when the pair has none, and the renderer's dummy
    // fills it.
    EXPECT_NE(set->describe(renderer->pairRecord(0).writableDepthSet->texture1).find(label(renderer->colorDummy())),
              std::string::npos);
    EXPECT_EQ(commandsOf("clearDepth").size(), 1u);
    // The rectangle leaves no trace, not even a pipeline layout, so the depth clear is the pair's
    // only visible work.
    EXPECT_TRUE(commandsOf("setGraphicsPipelineLayout").empty());
    EXPECT_TRUE(commandsOf("drawInstanced").empty());
}

TEST_F(FramebufferRendererTest, DrawsNamingTilesOrIndicesPastTheFrameAreSkipped) {
    DrawCall &tiles = rectangle();
    tiles.tileIndex = 0;
    tiles.tileCount = 1;  // the frame has no tiles
    DrawCall &indices = triangles(1);
    // The indices of this draw would begin far past the few in the frame, and reading them would
    // go outside the buffer.
    indices.faceIndicesStart = 1000;
    DrawCall &test = triangles(0, 1);
    test.vertexTestIndex = 5000;
    // This triangle follows the begun test and so would read tested indices. That test is not
    // dispatched, so nothing would have written them, and the draw has to be dropped too.
    triangles(1);
    record();
    EXPECT_EQ(instruction(0).kind, Kind::Skip);
    EXPECT_TRUE(commandsOf("drawIndexedInstanced").empty()) << "past the face indices, and past the tested list";
    EXPECT_TRUE(commandsOf("dispatch").empty()) << "the vertex depth test names a vertex the frame lacks";
}

} // namespace
} // namespace Vesmer
