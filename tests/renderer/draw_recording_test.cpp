// Draw-call recording: the pending draw copies only what changed, closes into the
// current pair's last group, pairs close once; the draw-attribute set; the MI
// interrupt bits and the end of a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace draw_recording_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::DrawAttribute;
using Vesmer::DrawCall;

// Fixture recording into an F3DEX2 renderer over 1 MiB of test memory. The harness is declared
// after the memory it was built on, so it is destroyed first.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = RendererHarness::withF3DEX2(memory);
        // Both images are set before the first draw, so pair 0 opens with them and a later image
        // change in a test is what splits off a new pair.
        rdp().setColorImage(0, 2, 320, 0x100000);
        rdp().setDepthImage(0x200000);
    }

    Vesmer::RDP& rdp() { return harness->rdp(); }
    Vesmer::RendererState& state() { return harness->state; }
    // The frame being recorded, or once submitted, the frame that was.
    Vesmer::Workload& workload() { return submittedFrame ? harness->submitted() : harness->workload(); }
    // The flag is not lowered again, so after the first submit workload() keeps answering the
    // submitted frame, even while a further frame is being recorded.
    void submit() {
        harness->submitFrame();
        submittedFrame = true;
    }
    std::vector<std::string> draws() { return describeDraws(workload()); }
    // Indexes without bounds checks, so a test that may have recorded fewer draws must assert the
    // counts first.
    const DrawCall& draw(uint32_t pair, uint32_t group, uint32_t index) {
        return workload().framebufferPairs[pair].projectionGroups[group].draws[index];
    }

    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
    bool submittedFrame = false;
};

TEST_F(RecordingTest, TheFirstDrawCopiesEveryAttribute) {
    rdp().setCombine(0x00FFFFFF12345678ull);
    rdp().setOtherMode(0x00102030, 0x00000030);
    rdp().setPrimColor(0, 0, 0xFF0000FF);
    rdp().setEnvColor(0x00FF00FF);
    rdp().setFillColor(0xABCD1234);
    // Scissor edges are in quarter pixels: 320 by 240 is passed, and expected below, as 1280 by
    // 960.
    rdp().setScissor(1, 0, 0, 4 * 320, 4 * 240);
    // The expected mode is 0x00800004: the 0x4 joins a 0x00800000 bit that this test does not set.
    harness->rsp().setGeometryMode(0x4);
    harness->recordTriangles(3);
    submit();
    // The changed mask is zero because the end of the frame closed this draw, not an attribute
    // change. The colours are the RGBA bytes scaled to 0..1, so 0xFF0000FF reads 1 0 0 1.
    EXPECT_EQ(draws(), (std::vector<std::string>{
                           "pair 0 group 0: #0 tris 3 combine 0x00FFFFFF12345678 om 0x102030/0x00000030 geo 0x00800004 "
                           "fill 0xABCD1234 prim 1 0 0 1 env 0 1 0 1 scissor 0,0 1280,960 changed 0x00000000"}));
}

TEST_F(RecordingTest, EqualStateMakesOneDrawAndAChangeASecond) {
    // No state changes between the two calls, so they merge into one pending draw of 1 + 2 = 3
    // triangles.
    harness->recordTriangles(1);
    harness->recordTriangles(2);
    // A change to the env colour that nothing marked is not copied.
    rdp().envColorStack[0] = {0.5f, 0.5f, 0.5f, 0.5f};
    // This setter marks its attribute as changed, unlike the direct write above, and so closes the
    // pending draw.
    rdp().setCombine(0x0000000100000002ull);
    harness->recordTriangles(4);
    submit();
    ASSERT_EQ(draws().size(), 2u);
    const DrawCall& first = draw(0, 0, 0);
    const DrawCall& second = draw(0, 0, 1);
    EXPECT_EQ(first.triangleCount, 3u);
    EXPECT_EQ(second.triangleCount, 4u);
    EXPECT_EQ(second.drawIndex, 1u);
    EXPECT_EQ(second.combine, 0x0000000100000002ull);
    // Equal parameters show that the second draw did not pick up the unmarked env colour, although
    // the live stack already held it.
    EXPECT_EQ(second.rdpParams, first.rdpParams);
    // The first draw was closed by the combine change and records it.
    EXPECT_EQ(first.changedAttributes, 1u << 7);
    EXPECT_EQ(workload().drawCallCount, 2u);
    EXPECT_EQ(workload().framebufferPairs[0].drawCount, 2u);
}

// The arguments of recordTriangles are the triangle count, the group type and the transform index.
// A new type and transform open a group within the pair, while a new image opens a pair.
TEST_F(RecordingTest, DrawsGroupByTypeAndTransformAndPairsByImage) {
    harness->recordTriangles(1, 3, 0);
    harness->recordTriangles(1, 3, 0);
    harness->recordTriangles(1, 1, 5);
    rdp().setColorImage(0, 2, 320, 0x140000);
    harness->recordTriangles(2, 1, 5);
    rdp().setDepthImage(0x300000);
    harness->recordTriangles(1, 1, 5);
    submit();
    // The part after each prefix is described from the draw itself, so this compares just the
    // layout: which pair and group each draw landed in, and that there are four.
    EXPECT_EQ(draws(), (std::vector<std::string>{
                           "pair 0 group 0: " + describeDraw(draw(0, 0, 0)),
                           "pair 0 group 1: " + describeDraw(draw(0, 1, 0)),
                           "pair 1 group 0: " + describeDraw(draw(1, 0, 0)),
                           "pair 2 group 0: " + describeDraw(draw(2, 0, 0)),
                       }));
    EXPECT_EQ(draw(0, 0, 0).triangleCount, 2u);
    const auto& pairs = workload().framebufferPairs;
    EXPECT_EQ(pairs[0].flushReason, 3u);  // the colour image changed
    EXPECT_EQ(pairs[1].flushReason, 4u);  // the depth image changed
    EXPECT_EQ(pairs[2].flushReason, 5u);  // the frame ended
    EXPECT_EQ(pairs[1].colorAddress, 0x140000u);
    EXPECT_EQ(pairs[2].depthAddress, 0x300000u);
    EXPECT_EQ(workload().closedFramebufferPairCount, 3u);
}

TEST_F(RecordingTest, APairClosesOnce) {
    // Running an empty list first gives the state a display list address and counter, which the
    // pair is expected to carry below.
    DisplayListBuilder list(memory, 0x1000);
    list << f3dex2::end();
    harness->runDisplayList(0x1000);
    harness->recordTriangles(1);
    // The upload and the discard are queued on the state, outside any pair. Closing the pair must
    // move them into it and leave the queues empty.
    state().pendingRAMUploads.push_back(
        Vesmer::FramebufferOperation{Vesmer::FramebufferOperation::WriteChanges{0x180000, 7}});
    state().pendingRAMDiscards.push_back(0x180000);
    EXPECT_TRUE(state().hasPendingUploads());
    // The pending triangle has to be closed into the pair before the pair itself closes.
    state().flush();
    state().closeFramebufferPair(1);
    // The second close must change nothing: the reason stays 1, the closed count stays 1 and the
    // upload is not added twice.
    state().closeFramebufferPair(2);
    const Vesmer::FramebufferPair& pair = workload().framebufferPairs[0];
    EXPECT_EQ(pair.flushReason, 1u);
    EXPECT_EQ(workload().closedFramebufferPairCount, 1u);
    EXPECT_EQ(pair.startOperations.size(), 1u);
    EXPECT_EQ(pair.discardedFramebuffers, (std::vector<uint32_t>{0x180000}));
    EXPECT_FALSE(state().hasPendingUploads());
    EXPECT_EQ(pair.displayListAddress, 0x1000u);
    EXPECT_EQ(pair.displayListCounter, state().displayListCounter);
    // The next draw starts a pair of its own, even for the same images.
    EXPECT_TRUE(rdp().colorImageChanged);
    harness->recordTriangles(1);
    // The count is already 2 without a flush or submit, so the pair opens when the draw is
    // recorded, not when it closes.
    EXPECT_EQ(workload().framebufferPairCount, 2u);
}

// The frame's textures are hashed draw by draw, each after replaying the loads issued before it,
// so every draw's tile range must start where the earlier draws' ended, also for a draw that
// samples nothing and follows a frame whose draws had more tiles.
TEST_F(RecordingTest, TileRangesFollowTheDrawsAcrossFrames) {
    constexpr uint32_t TexelCombineHigh = 0xFFFFFF;  // texel 0 colour and alpha
    constexpr uint32_t TexelCombineLow = 0xFFFCF279;
    DisplayListBuilder list(memory, 0x1000);
    // Cycle type 3 in the high word's bits 20 and 21 is fill mode, so this rectangle samples no
    // tile. The second mode leaves those bits 0, one-cycle mode, where the combiner reads texel 0.
    list << rdp::setOtherMode(3u << 20, 0) << rdp::fillRect(0, 0, 4 * 100, 4 * 100)
         << rdp::setOtherMode(6u << 9, 0) << rdp::setCombine(TexelCombineHigh, TexelCombineLow);
    // Each pass loads 64 texels of 16 bits through tile 7 and samples them through tile 0: a line
    // of 2 is 16 bytes, or 8 texels, giving 8 rows. The size of 28 in quarter texels also spans
    // texels 0 to 7.
    for (uint32_t image : {0x3000u, 0x3100u}) {
        list << rdp::setTextureImage(0, 2, 1, image) << rdp::setTile({.tile = 7, .fmt = 0, .siz = 2})
             << rdp::loadBlock(7, 0, 0, 63, 1024) << rdp::setTile({.tile = 0, .fmt = 0, .siz = 2, .line = 2})
             << rdp::setTileSize(0, 0, 0, 28, 28) << rdp::textureRect(0, 0, 64, 64, 0) << rdp::textureRectS(0, 0)
             << rdp::textureRectD(1024, 1024);
    }
    list << f3dex2::end();
    // The list runs twice unchanged because the fault to catch needs an earlier frame: the fill of
    // frame 1 must start at tile 0 again, not at the 2 tiles frame 0 ended with.
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        harness->runDisplayList(0x1000);
        submit();
        const Vesmer::FramebufferPair& pair = workload().framebufferPairs[0];
        ASSERT_EQ(pair.projectionGroupCount, 1u);
        const Vesmer::ProjectionGroup& group = pair.projectionGroups[0];
        ASSERT_EQ(group.drawCount, 3u);
        // Each start is the previous start plus the previous count: 0 + 0 = 0 for the first
        // rectangle, 0 + 1 = 1 for the second.
        const uint32_t expected[3][2] = {{0, 0}, {0, 1}, {1, 1}};  // fill, then one tile per rectangle
        for (uint32_t d = 0; d < 3; d++) {
            EXPECT_EQ(group.draws[d].tileIndex, expected[d][0]) << "draw " << d;
            EXPECT_EQ(group.draws[d].tileCount, expected[d][1]) << "draw " << d;
        }
        EXPECT_EQ(workload().drawTiles.size(), 2u);
    }
}

TEST_F(RecordingTest, VertexTestsAndDrawRangesFollowTheirDraws) {
    // The mode is written straight to the field, so the attribute must be marked by hand or the
    // next draw would merge with the pending one and keep its mode.
    harness->rsp().vertexTestMode = 1;
    state().markDrawAttributeChanged(DrawAttribute::Extended);
    harness->recordTriangles(1);
    // A range opens between draws, as the background commands open it.
    state().flush();
    state().drawRange.key = 1;
    state().drawRange.open = true;
    harness->rsp().vertexTestMode = 0;
    state().markDrawAttributeChanged(DrawAttribute::Extended);
    harness->recordTriangles(2);
    // The new fill colour splits the triangles before and after it, putting two draws, of 2 and 3
    // triangles, inside the range and the test.
    rdp().setFillColor(1);
    harness->recordTriangles(3);
    harness->rsp().vertexTestMode = 2;
    state().markDrawAttributeChanged(DrawAttribute::Extended);
    harness->recordTriangles(1);
    // The mode 2 draw is still pending here and closes after the range does, so the range counts
    // draws 1 and 2 but not draw 3.
    state().drawRange.open = false;
    harness->rsp().vertexTestMode = 0;
    state().markDrawAttributeChanged(DrawAttribute::Extended);
    harness->recordTriangles(4);
    state().flush();
    // Inside the test: the two draws between its begin and end, 3 indices each.
    EXPECT_EQ(workload().faceIndexCapacity, (2u + 3u) * 3);
    EXPECT_FALSE(state().vertexTestOpen);
    EXPECT_EQ(state().drawRange.firstDrawIndex, 1u);
    EXPECT_EQ(state().drawRange.drawCount, 2u);
    EXPECT_EQ(draw(0, 0, 0).vertexTestMode, 1);
    EXPECT_EQ(draw(0, 0, 3).vertexTestMode, 2);
}

TEST(DrawAttributeChanges, BitsWrapAtThirtyTwo) {
    Vesmer::DrawAttributeChanges set;
    EXPECT_FALSE(set.any());
    // Indices are taken modulo 32: 33 lands on bit 1, 32 reads bit 0 and 64 clears it.
    set.set(33);
    EXPECT_EQ(set.value(), 0x2u);
    EXPECT_TRUE(set.isSet(1));
    set.set(0);
    EXPECT_TRUE(set.isSet(32));
    set.unset(64);
    EXPECT_FALSE(set.isSet(0));
    set.assign(0x0FFFFFFF);
    EXPECT_TRUE(set.isSet(DrawAttribute::ExtendedRDP));
    EXPECT_FALSE(set.isSet(28));
    set.clear();
    EXPECT_FALSE(set.any());

    TestRdram memory(1u << 16);
    RendererHarness harness(memory);
    // A new renderer starts with bits 0 to 27 marked, which is what makes its first draw copy its
    // whole state.
    EXPECT_EQ(harness.state.drawAttributeChanges.value(), 0x0FFFFFFFu);
    harness.state.drawAttributeChanges.clear();
    harness.state.markDrawAttributeChanged(37);
    EXPECT_EQ(harness.state.drawAttributeChanges.value(), 1u << 5);
}

TEST(DrawAttributeChanges, NamesForTheDebugger) {
    struct Row {
        uint32_t attribute;
        const char* name;
    };
    // Gaps in the numbering read "Unknown", and so does 40: names do not wrap, whereas the set
    // above would treat 40 as bit 8.
    const Row rows[] = {{0, "Zero"},        {1, "UID"},         {2, "Tris"},          {3, "Unknown"},
                        {5, "Scissor"},     {7, "Combine"},     {8, "Texture"},       {9, "OtherMode"},
                        {11, "GeometryMode"}, {12, "PrimColor"}, {13, "EnvColor"},    {14, "FogColor"},
                        {15, "FillColor"},  {16, "BlendColor"}, {17, "Unknown"},      {18, "Lights"},
                        {21, "Unknown"},    {26, "Extended"},   {27, "Unknown"},      {40, "Unknown"}};
    for (const Row& row : rows) {
        EXPECT_STREQ(Vesmer::drawAttributeName(row.attribute), row.name) << row.attribute;
    }
}

TEST(DrawAttributeChanges, UnitRectangleSteps) {
    struct Row {
        int16_t dsdx, dtdy;
        bool unit;
    };
    // Steps are fixed point with 10 fraction bits, so 0x400 is 1.0. Either sign counts as a unit
    // step, but both axes must match exactly: 0x401 fails.
    const Row rows[] = {{-0x400, 0x400, true},  {0x400, 0x400, true}, {0x400, 0x200, false},
                        {0, 0, false},          {0x401, 0x400, false}, {-0x400, -0x400, true}};
    for (const Row& row : rows) {
        DrawCall draw;
        draw.rectDsdx = row.dsdx;
        draw.rectDtdy = row.dtdy;
        EXPECT_EQ(draw.hasUnitRectStep(), row.unit) << row.dsdx << " " << row.dtdy;
    }
}

TEST(Interrupts, SPAndDPBitsReachTheMIRegister) {
    TestRdram memory(1u << 20);
    auto harness = RendererHarness::withF3DEX2(memory);
    // A bit set beforehand shows that raising SP adds to the register: 0x4 | 0x1 = 0x5.
    harness->miRegister = 0x4;
    // The counter is compared as a difference from this value, so checks made earlier in the
    // process do not matter.
    const uint32_t checks = interruptChecks();
    harness->state.raiseSPInterrupt();
    EXPECT_EQ(harness->miRegister, 0x5u);
    EXPECT_EQ(interruptChecks(), checks + 1);
    harness->miRegister = 0;

    // A full sync ends the frame, then raises DP.
    harness->state.setExtendedOpcode(0x77);
    // Every override gets a value other than its default, so that both the copy into the submitted
    // frame and the reset afterwards can be seen.
    harness->state.setExtendedScale(2.0f);
    harness->state.setExtendedRefreshRate(30);
    harness->state.setExtendedRenderToRAM(1);
    harness->state.setExtendedAddressing(true);
    harness->rdp().setExtendedFlag0(true);
    harness->rdp().setColorImage(0, 2, 320, 0x100000);
    harness->recordTriangles(1);
    DisplayListBuilder list(memory, 0x1000);
    list << rdp::fullSync() << f3dex2::end();
    harness->runDisplayList(0x1000);
    EXPECT_EQ(harness->miRegister, 0x20u);
    EXPECT_EQ(interruptChecks(), checks + 2);
    // The frame took the frame's overrides, and the next frame starts at the defaults.
    EXPECT_EQ(harness->submitted().framebufferPairs[0].flushReason, 5u);
    EXPECT_EQ(harness->submitted().drawCallCount, 1u);
    EXPECT_EQ(harness->submitted().extendedScale, 2.0f);
    EXPECT_EQ(harness->submitted().gameFrameRate, 30u);
    EXPECT_EQ(harness->walker.extendedOpcode, 0);
    EXPECT_EQ(harness->state.extendedScale, 1.0f);
    EXPECT_EQ(harness->state.extendedRefreshRate, 0xFFFF);
    EXPECT_EQ(harness->state.extendedRenderToRAM, 0xFF);
    EXPECT_FALSE(harness->state.extendedAddressing);
    EXPECT_EQ(harness->rdp().extendedFlags, 0u);
}

} // namespace
