/*
 * Checks the decisions taken while a command list is recorded, with no native list involved. Pure
 * functions choose a resource's D3D12 state, the barrier between two states, and the placement of
 * an image in a buffer. D3D12RecordingState remembers what the native list already has, so its
 * methods answer whether a call is needed; asking also updates that memory, which makes the order
 * of calls in these tests matter. Ending a recording forgets the bindings and sample positions but
 * keeps the record of problems already reported.
 */
#include "d3d12/portable/d3d12_recording.h"

#include <gtest/gtest.h>

namespace Vesmer {
namespace {

using Stage = RenderBarrierStage::Bits;
using Access = RenderBufferAccess::Bits;
using BufferFlag = RenderBufferFlag::Bits;
using TextureFlag = RenderTextureFlag::Bits;
using Layout = RenderTextureLayout;

// D3D12's resource states.
constexpr uint32_t Common = 0, VertexAndConstant = 0x1, Index = 0x2, RenderTarget = 0x4, Unordered = 0x8,
                   DepthWrite = 0x10, DepthRead = 0x20, NonPixel = 0x40, Pixel = 0x80, CopyDest = 0x400,
                   CopySource = 0x800, ResolveDest = 0x1000, ResolveSource = 0x2000, Structure = 0x400000;

TEST(D3D12Recording, BufferStatesTakeTheFirstRuleThatFits) {
    struct Row {
        const char *name;
        RenderBarrierStages stages;
        RenderBufferAccessBits access;
        RenderBufferFlags flags;
        uint32_t state;
    };
    // The order of the rules decides rows that fit several. A structure with COPY stays in its own
    // state, a copy write of an unordered-access buffer is CopyDest, and a buffer that is both
    // constant and index takes the constant state. Reading in both stages comes before the vertex
    // rule. Copying both ways gives Common, as D3D12 can't combine a write state with another.
    const Row rows[] = {
        {"structures keep theirs, even for copies", Stage::COPY, Access::WRITE,
            BufferFlag::ACCELERATION_STRUCTURE | BufferFlag::UNORDERED_ACCESS, Structure},
        {"copy write", Stage::COPY, Access::WRITE, BufferFlag::UNORDERED_ACCESS, CopyDest},
        {"copy read", Stage::COPY, Access::READ, BufferFlag::VERTEX, CopySource},
        {"copy read and write", Stage::COPY, Access::READ | Access::WRITE, BufferFlag::NONE, Common},
        {"unordered write", Stage::COMPUTE, Access::WRITE, BufferFlag::UNORDERED_ACCESS, Unordered},
        {"unordered read and write", Stage::GRAPHICS, Access::READ | Access::WRITE, BufferFlag::UNORDERED_ACCESS,
            Unordered},
        {"write of a plain buffer", Stage::COMPUTE, Access::WRITE, BufferFlag::STORAGE, Common},
        {"read by both stages", Stage::GRAPHICS_AND_COMPUTE, Access::READ, BufferFlag::VERTEX, NonPixel | Pixel},
        {"vertex read", Stage::GRAPHICS, Access::READ, BufferFlag::VERTEX, VertexAndConstant},
        {"constant read", Stage::GRAPHICS, Access::READ, BufferFlag::CONSTANT | BufferFlag::INDEX,
            VertexAndConstant},
        {"index read", Stage::GRAPHICS, Access::READ, BufferFlag::INDEX, Index},
        {"other graphics read", Stage::GRAPHICS, Access::READ, BufferFlag::FORMATTED, Pixel},
        {"compute read promotes by itself", Stage::COMPUTE, Access::READ, BufferFlag::FORMATTED, Common},
        {"no access", Stage::GRAPHICS, Access::NONE, BufferFlag::VERTEX, Common},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(d3d12BufferState(row.stages, row.access, row.flags), row.state) << row.name;
    }
}

TEST(D3D12Recording, TextureStatesFollowLayoutAndStages) {
    struct Row {
        RenderBarrierStages stages;
        Layout layout;
        RenderTextureFlags flags;
        uint32_t state;
    };
    // The flags decide only GENERAL here: unordered access if the texture allows it, otherwise
    // Common. The stages decide only SHADER_READ, where a stage that is neither graphics nor
    // compute alone gets both shader states. DEPTH_READ adds the shader states to DepthRead, so
    // the texture can be sampled while it serves as depth target. PRESENT is Common because D3D12
    // gives both the value 0.
    const Row rows[] = {
        {Stage::COMPUTE, Layout::GENERAL, TextureFlag::UNORDERED_ACCESS, Unordered},
        {Stage::COMPUTE, Layout::GENERAL, TextureFlag::RENDER_TARGET, Common},
        {Stage::GRAPHICS, Layout::SHADER_READ, TextureFlag::NONE, Pixel},
        {Stage::COMPUTE, Layout::SHADER_READ, TextureFlag::NONE, NonPixel},
        {Stage::GRAPHICS_AND_COMPUTE, Layout::SHADER_READ, TextureFlag::NONE, NonPixel | Pixel},
        {Stage::COPY, Layout::SHADER_READ, TextureFlag::NONE, NonPixel | Pixel},
        {Stage::GRAPHICS, Layout::COLOR_WRITE, TextureFlag::RENDER_TARGET, RenderTarget},
        {Stage::GRAPHICS, Layout::DEPTH_WRITE, TextureFlag::DEPTH_TARGET, DepthWrite},
        {Stage::GRAPHICS, Layout::DEPTH_READ, TextureFlag::DEPTH_TARGET, DepthRead | NonPixel | Pixel},
        {Stage::COPY, Layout::COPY_SOURCE, TextureFlag::NONE, CopySource},
        {Stage::COPY, Layout::COPY_DEST, TextureFlag::NONE, CopyDest},
        {Stage::COPY, Layout::RESOLVE_SOURCE, TextureFlag::RENDER_TARGET, ResolveSource},
        {Stage::COPY, Layout::RESOLVE_DEST, TextureFlag::NONE, ResolveDest},
        {Stage::GRAPHICS, Layout::PRESENT, TextureFlag::RENDER_TARGET, Common},
        {Stage::GRAPHICS, Layout::UNKNOWN, TextureFlag::NONE, Common},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(d3d12TextureState(row.stages, row.layout, row.flags), row.state) << uint32_t(row.layout);
    }
}

TEST(D3D12Recording, BarrierKinds) {
    using K = D3D12BarrierKind;
    // A change of state is a transition whatever the flags.
    EXPECT_EQ(d3d12BufferBarrier(Common, CopyDest, BufferFlag::NONE), K::TRANSITION);
    // The resource allows unordered access, yet the change of state wins. An unordered-access
    // barrier would leave it in its old state.
    EXPECT_EQ(d3d12BufferBarrier(Unordered, CopySource, BufferFlag::UNORDERED_ACCESS), K::TRANSITION);
    EXPECT_EQ(d3d12TextureBarrier(RenderTarget, Pixel, TextureFlag::RENDER_TARGET), K::TRANSITION);
    // The same state orders writes of unordered-access resources and structures only.
    EXPECT_EQ(d3d12BufferBarrier(Unordered, Unordered, BufferFlag::UNORDERED_ACCESS), K::UNORDERED);
    EXPECT_EQ(d3d12BufferBarrier(Structure, Structure, BufferFlag::ACCELERATION_STRUCTURE), K::UNORDERED);
    // Two reads in the same state need no ordering, so no barrier is recorded at all.
    EXPECT_EQ(d3d12BufferBarrier(VertexAndConstant, VertexAndConstant, BufferFlag::VERTEX), K::NONE);
    EXPECT_EQ(d3d12TextureBarrier(Unordered, Unordered, TextureFlag::UNORDERED_ACCESS), K::UNORDERED);
    EXPECT_EQ(d3d12TextureBarrier(Pixel, Pixel, TextureFlag::NONE), K::NONE);

    // Three conditions must hold together: a depth target, custom sample positions, and more than
    // one sample. Each copy below takes away exactly one of them and must turn the answer to
    // false.
    RenderTextureDesc depth;
    depth.flags = TextureFlag::DEPTH_TARGET;
    depth.multisampling = RenderMultisampling(4, true);
    EXPECT_TRUE(d3d12BarrierNeedsSamplePositions(depth));
    RenderTextureDesc standardPositions = depth;
    standardPositions.multisampling = RenderMultisampling(4, false);
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(standardPositions));
    RenderTextureDesc color = depth;
    color.flags = TextureFlag::RENDER_TARGET;
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(color));
    RenderTextureDesc single = depth;
    single.multisampling.sampleCount = 1;
    EXPECT_FALSE(d3d12BarrierNeedsSamplePositions(single));
}

TEST(D3D12Recording, TopologyAndHeapsAreSetOnceAndForgottenAtEnd) {
    D3D12RecordingState state;
    // True means the caller has to make the native call now. Asking marks it as made, so a second
    // question in the same recording gives false.
    EXPECT_TRUE(state.takeHeaps());
    EXPECT_FALSE(state.takeHeaps());
    EXPECT_TRUE(state.takeTopology(4));
    EXPECT_FALSE(state.takeTopology(4));
    // Only the latest topology is remembered: after 4 and then 5, going back to 4 needs a new
    // call.
    EXPECT_TRUE(state.takeTopology(5));
    EXPECT_TRUE(state.takeTopology(4));
    state.end();
    // A new recording starts with nothing bound on the native list.
    EXPECT_TRUE(state.takeHeaps());
    EXPECT_TRUE(state.takeTopology(4));
}

TEST(D3D12Recording, ProblemsAreReportedOncePerListNotPerRecording) {
    D3D12RecordingState state;
    EXPECT_TRUE(state.firstReport(D3D12ListProblem::NO_FRAMEBUFFER));
    EXPECT_FALSE(state.firstReport(D3D12ListProblem::NO_FRAMEBUFFER));
    EXPECT_TRUE(state.firstReport(D3D12ListProblem::NO_GRAPHICS_PIPELINE));
    EXPECT_TRUE(state.firstReport(D3D12ListProblem::NO_REGION_RESOLVE));
    // Unlike heaps and topology, the reported problems survive end(), so a list recorded every
    // frame doesn't repeat its message every frame. Each problem has its own mark, so one not yet
    // seen is still reported afterwards.
    state.end();
    EXPECT_FALSE(state.firstReport(D3D12ListProblem::NO_FRAMEBUFFER));
    EXPECT_TRUE(state.firstReport(D3D12ListProblem::NO_SET_INDEX));
}

TEST(D3D12Recording, SamplePositionsAreSetAndResetOnlyWhenTheyChange) {
    using Call = D3D12SamplePositionCall;
    RenderMultisampling custom(4, true);
    custom.sampleLocations[0] = {-2, -6};
    custom.sampleLocations[3] = {7, -8};
    const RenderMultisampling standard(4, false);
    std::vector<D3D12SamplePosition> positions;

    D3D12RecordingState state;
    EXPECT_EQ(state.reset(), Call::NONE); // nothing in force
    // Standard positions need no call while none are in force. The same texture gives RESET
    // further down, once custom ones have been set.
    EXPECT_EQ(state.applyTexture(standard, positions), Call::NONE);
    EXPECT_EQ(state.applyTexture(custom, positions), Call::SET);
    // One position is written for each of the 4 samples, in sample order, with negative
    // coordinates kept. The caller passes them to the native call when the answer is SET.
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], (D3D12SamplePosition{-2, -6}));
    EXPECT_EQ(positions[3], (D3D12SamplePosition{7, -8}));
    EXPECT_TRUE(state.samplePositionsActive());
    EXPECT_EQ(state.applyTexture(standard, positions), Call::RESET);
    EXPECT_FALSE(state.samplePositionsActive());

    // A framebuffer gives its depth attachment's positions before its first draw or clear only.
    EXPECT_EQ(state.checkFramebuffer(false, &custom, positions), Call::NONE);
    // The call with false before this one did not use up the framebuffer's turn: the first call
    // with true still gives SET, and only the next one gives NONE.
    EXPECT_EQ(state.checkFramebuffer(true, &custom, positions), Call::SET);
    EXPECT_EQ(state.checkFramebuffer(true, &custom, positions), Call::NONE);
    // A copy in between resets them: the framebuffer sets them again.
    EXPECT_EQ(state.reset(), Call::RESET);
    EXPECT_EQ(state.checkFramebuffer(true, &custom, positions), Call::SET);
    state.framebufferChanged();
    // A null multisampling asks for nothing, so the answer is NONE even with custom positions in
    // force, whereas standard positions given to applyTexture() led to a RESET.
    EXPECT_EQ(state.checkFramebuffer(true, nullptr, positions), Call::NONE);
    // Positions left in force by the old framebuffer stay until reset.
    EXPECT_TRUE(state.samplePositionsActive());
    // Ending the recording clears the positions without asking for a native call, so the reset()
    // after it has nothing left to undo.
    state.end();
    EXPECT_FALSE(state.samplePositionsActive());
    EXPECT_EQ(state.reset(), Call::NONE);

    RenderMultisampling many(16, true);
    // The count is raised past the size of sampleLocations after construction. The output must
    // stop at MaxLocations, since going on to 40 would read beyond the array.
    many.sampleCount = 40; // more than the record holds
    d3d12SamplePositions(many, positions);
    EXPECT_EQ(positions.size(), RenderMultisampling::MaxLocations);
}

TEST(D3D12Recording, BufferImagesNeedAlignedRowsAndOffsets) {
    // The footprint lists format, width, height, depth, row width in texels and byte offset. The
    // expected values list offset, DXGI format number, width, height, depth and row pitch in
    // bytes.
    struct Row {
        const char *name;
        RenderTextureCopyFootprint footprint;
        bool accepted;
        D3D12FootprintValues values; // when accepted
        const char *line;            // when refused
    };
    using F = RenderFormat;
    // The row pitch comes from the row width, not the image width: 128 RGBA8 texels of 4 bytes
    // make 512 even for an image 10 wide. BC1 counts 4x4 blocks of 8 bytes, so 128 texels are 32
    // blocks or 256 bytes, and a 6x6 image is rounded up to 8x8. The last row has a valid pitch of
    // 256 and fails on its offset alone.
    const Row rows[] = {
        {"RGBA8, 64 texels a row", {F::R8G8B8A8_UNORM, 64, 64, 1, 64, 0}, true, {0, 28, 64, 64, 1, 256}, ""},
        {"RGBA8 narrower than its rows", {F::R8G8B8A8_UNORM, 10, 3, 1, 128, 1024}, true, {1024, 28, 10, 3, 1, 512},
            ""},
        {"BC1 6x6 in whole blocks", {F::BC1_UNORM, 6, 6, 1, 128, 512}, true, {512, 71, 8, 8, 1, 256}, ""},
        {"rows of 240 bytes", {F::R8G8B8A8_UNORM, 60, 60, 1, 60, 0}, false, {},
            "copyTextureRegion refused a buffer image with rows of 240 bytes: rows must be non-zero multiples of 256.\n"},
        {"rows of no bytes", {F::R8G8B8A8_UNORM, 4, 4, 1, 0, 0}, false, {},
            "copyTextureRegion refused a buffer image with rows of 0 bytes: rows must be non-zero multiples of 256.\n"},
        {"image at 256", {F::R8G8B8A8_UNORM, 64, 64, 1, 64, 256}, false, {},
            "copyTextureRegion refused a buffer image at byte 256: images must start at multiples of 512.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        D3D12FootprintValues values;
        // Stderr is captured for accepted rows too. Their expected line is empty, so this also
        // checks that a good footprint prints nothing.
        testing::internal::CaptureStderr();
        const bool accepted = d3d12PlacedFootprint(row.footprint, values, "copyTextureRegion");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
        // Stops the test at a mismatch, because the values below mean something only when the
        // footprint was accepted as expected.
        ASSERT_EQ(accepted, row.accepted);
        if (accepted) {
            EXPECT_EQ(values.offset, row.values.offset);
            EXPECT_EQ(values.format, row.values.format);
            EXPECT_EQ(values.width, row.values.width);
            EXPECT_EQ(values.height, row.values.height);
            EXPECT_EQ(values.depth, row.values.depth);
            EXPECT_EQ(values.rowPitch, row.values.rowPitch);
        }
    }
}

} // namespace
} // namespace Vesmer
