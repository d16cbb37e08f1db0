// Frames recorded through the backend's command lists, submitted and read back: clears, draws
// through pipelines, layouts and sets, depth tests, resolves, block-compressed copies and a
// compute dispatch.
#include "d3d12_test_kit.h"
#include "d3d12_test_shaders.h"

#include <cstring>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::Rgba;
using D3D12Test::StderrCapture;

// N is deduced from the array, so the size passed on is that of the bytecode itself. A pointer
// would not bind here. Every shader used through this helper must have the entry point `main`.
template <size_t N>
std::unique_ptr<RenderShader> shader(const unsigned char (&bytes)[N]) {
    return device()->createShader(bytes, N, "main", RenderShaderFormat::DXIL);
}

// Returns null when the buffer cannot be made, which callers check together with their other
// objects. The element type sets the byte size, so a literal list needs the right T: uint16_t for
// indices, float for corners.
template <typename T>
std::unique_ptr<RenderBuffer> uploadBuffer(const std::vector<T> &values, RenderBufferFlags flags) {
    const size_t size = values.size() * sizeof(T);
    std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(size, flags));
    if (buffer != nullptr) {
        D3D12Test::writeBuffer(*buffer, values.data(), size);
    }
    return buffer;
}

// Left and top belong to the rectangle, right and bottom do not, as in D3D12 rectangles: {32, 32,
// 48, 48} holds 32 to 47 on both axes. The casts avoid comparing signed with unsigned values.
bool inside(uint32_t x, uint32_t y, const RenderRect &rect) {
    return int32_t(x) >= rect.left && int32_t(x) < rect.right && int32_t(y) >= rect.top && int32_t(y) < rect.bottom;
}

constexpr Rgba Blue = {0, 0, 255, 255};
constexpr Rgba Red = {255, 0, 0, 255};
constexpr Rgba Green = {0, 255, 0, 255};

// The quad pipeline: corners from slot 0 (12 bytes each), an offset per instance from slot 1,
// the colour pushed to the pixel shader.
struct QuadPipeline {
    // Declared before the pipeline, so it is destroyed after the pipeline that was built with it.
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;

    // A constructor cannot return a failure, so a missing layout or shader leaves `pipeline` null.
    // Callers must check it before they draw.
    QuadPipeline(RenderFormat depthFormat, uint32_t sampleCount) {
        // The 16 bytes are the four floats of one RenderColor, visible to the pixel shader only.
        // drawQuads passes a colour of just this size.
        const RenderPushConstantRange push = {0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.allowInputLayout = true;
        layout = device()->createPipelineLayout(layoutDesc);
        std::unique_ptr<RenderShader> vertex = shader(D3D12TestShaders::quadVs);
        std::unique_ptr<RenderShader> pixel = shader(D3D12TestShaders::colorPs);
        if (!layout || !vertex || !pixel) {
            return;
        }
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.depthTargetFormat = depthFormat;
        // An UNKNOWN depth format turns off both the depth test and depth writes, so the same type
        // serves a framebuffer without a depth attachment.
        desc.depthEnabled = depthFormat != RenderFormat::UNKNOWN;
        desc.depthWriteEnabled = desc.depthEnabled;
        // With LESS, a quad at depth 0.25 passes where depth was cleared to 1 and fails where it
        // was cleared to 0. The depth part of the frame test rests on this.
        desc.depthFunction = RenderComparisonFunction::LESS;
        desc.multisampling.sampleCount = sampleCount;
        desc.inputSlots = Slots;
        desc.inputSlotsCount = 2;
        desc.inputElements = Elements;
        desc.inputElementsCount = 2;
        pipeline = device()->createGraphicsPipeline(desc);
    }

    // The strides match the data that the tests upload: three floats make 12 bytes per corner, two
    // floats make 8 bytes per offset. Slot 1 advances once per instance, so all corners of a quad
    // get the same offset.
    static constexpr RenderInputSlot Slots[] = {{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA},
        {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    static constexpr RenderInputElement Elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
        {"OFFSET", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0}};
};

// Binds the quad pipeline and draws `indexCount` indices once per offset of `instances`.
void drawQuads(RenderCommandList &list, const QuadPipeline &quad, RenderBuffer &corners, RenderBuffer &instances,
    RenderBuffer &indices, uint32_t indexCount, uint32_t instanceCount, RenderColor color) {
    // The layout goes first because setting a root signature in D3D12 drops the root arguments set
    // before it; the colour must be pushed after it.
    list.setGraphicsPipelineLayout(quad.layout.get());
    list.setPipeline(quad.pipeline.get());
    list.setGraphicsPushConstants(0, &color);
    // Each view spans its whole buffer, so the sizes follow from what was uploaded. The two
    // entries stand in the order of the slots: corners, then offsets.
    const RenderVertexBufferView views[] = {{&corners, uint32_t(corners.getDesc().size)},
        {&instances, uint32_t(instances.getDesc().size)}};
    list.setVertexBuffers(0, views, 2, QuadPipeline::Slots, 2);
    // The format must agree with the uint16_t values that the tests upload as indices.
    const RenderIndexBufferView indexView = {&indices, uint32_t(indices.getDesc().size), RenderFormat::R16_UINT};
    list.setIndexBuffer(&indexView);
    list.drawIndexedInstanced(indexCount, instanceCount, 0, 0, 0);
}

// Builds one frame out of overlapping layers, each with a known colour, and compares every pixel.
// Blue clear, textured left half, red rectangles and green quads are recorded in that order, so
// the expected colour of a pixel is that of the last layer to reach it.
TEST(D3D12Frame, ClearsQuadsTexturedTriangleAndDepthTestReadBackExactly) {
    ASSERT_NE(device(), nullptr);
    constexpr uint32_t Size = 64;
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderTexture> color =
        device()->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> depth =
        device()->createTexture(RenderTextureDesc::DepthTarget(Size, Size, RenderFormat::D32_FLOAT));
    ASSERT_TRUE(queue && color && depth);
    const RenderTexture *colors[] = {color.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    framebufferDesc.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), Size);
    EXPECT_EQ(framebuffer->getHeight(), Size);

    // A 32 x 64 texture uploaded with rows of 256 bytes, twice what its texels take.
    constexpr uint32_t ImageWidth = 32;
    // Gives each position its own colour, so a shifted, flipped or repeated row shows up. The
    // products stay within a byte: 31 * 8 = 248 and 63 * 4 = 252.
    auto texel = [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x * 8), uint8_t(y * 4), 128, 255}; };
    // A row takes 64 entries of 4 bytes, 256 in all, but only the first 32 are filled. The rest
    // stay zero, so a copy that ignored the row pitch would bring in black texels.
    std::vector<Rgba> image(64 * Size);
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < ImageWidth; x++) {
            image[y * 64 + x] = texel(x, y);
        }
    }
    std::unique_ptr<RenderBuffer> imageUpload = uploadBuffer(image, RenderBufferFlag::NONE);
    std::unique_ptr<RenderTexture> texture =
        device()->createTexture(RenderTextureDesc::Texture2D(ImageWidth, Size, 1, RenderFormat::R8G8B8A8_UNORM));
    // Only the first 16 bytes of the 100 the set's view spans are read: the blue channel halved.
    std::vector<float> scale(25, 9.0f);
    // 25 floats make the 100 bytes of the view. The filler of 9 would drive most channels to their
    // maximum if the shader's scale came from beyond the first four.
    scale[0] = 1.0f, scale[1] = 1.0f, scale[2] = 0.5f, scale[3] = 1.0f;
    std::unique_ptr<RenderBuffer> constants = uploadBuffer(scale, RenderBufferFlag::CONSTANT);
    RenderSamplerDesc samplerDesc;
    // Texture and viewport are both 32 x 64, one texel per pixel. Nearest filtering then gives
    // exact texel values, where blending between neighbours could be off by a little.
    samplerDesc.minFilter = RenderFilter::NEAREST;
    samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.addressU = RenderTextureAddressMode::CLAMP;
    samplerDesc.addressV = RenderTextureAddressMode::CLAMP;
    std::unique_ptr<RenderSampler> sampler = device()->createSampler(samplerDesc);
    ASSERT_TRUE(imageUpload && texture && constants && sampler);

    // Set 0: the texture (t0), its immutable sampler (s0) and the constant buffer (b0).
    const RenderSampler *immutable[] = {sampler.get()};
    using T = RenderDescriptorRangeType;
    // All three can use binding 0 because t, s and b registers are numbered separately. Indices
    // within the set follow the order of the ranges instead: texture 0, sampler 1, constant buffer
    // 2.
    const RenderDescriptorRange ranges[] = {{T::TEXTURE, 1, 0, nullptr}, {T::SAMPLER, 1, 0, immutable},
        {T::CONSTANT_BUFFER, 1, 0, nullptr}};
    // The same description makes the set and the pipeline layout below, which keeps their tables
    // in agreement.
    const RenderDescriptorSetDesc setDesc = {ranges, 3, false, 0};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setDesc);
    RenderPipelineLayoutDesc texturedLayoutDesc;
    texturedLayoutDesc.descriptorSetDescs = &setDesc;
    texturedLayoutDesc.descriptorSetDescsCount = 1;
    std::unique_ptr<RenderPipelineLayout> texturedLayout = device()->createPipelineLayout(texturedLayoutDesc);
    std::unique_ptr<RenderShader> fullscreenVs = shader(D3D12TestShaders::fullscreenVs);
    std::unique_ptr<RenderShader> texturedPs = shader(D3D12TestShaders::texturedPs);
    ASSERT_TRUE(set && texturedLayout && fullscreenVs && texturedPs);
    // Index 1 gets no write, since its sampler is immutable and comes with the layout.
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    set->setBuffer(2, constants.get(), 100);
    RenderGraphicsPipelineDesc texturedDesc;
    texturedDesc.pipelineLayout = texturedLayout.get();
    texturedDesc.vertexShader = fullscreenVs.get();
    texturedDesc.pixelShader = texturedPs.get();
    texturedDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    texturedDesc.renderTargetCount = 1;
    // The framebuffer has a depth attachment during this draw too, and D3D12 wants the pipeline's
    // depth format to match the bound one.
    texturedDesc.depthTargetFormat = RenderFormat::D32_FLOAT;
    std::unique_ptr<RenderPipeline> textured = device()->createGraphicsPipeline(texturedDesc);
    ASSERT_NE(textured, nullptr);

    // A 16-pixel quad at the top left at depth 0.25, moved by each instance's offset to
    // (32, 32) and (8, 40).
    const QuadPipeline quad(RenderFormat::D32_FLOAT, 1);
    ASSERT_TRUE(quad.layout && quad.pipeline);
    // Clip space is 2 wide over 64 pixels, so one unit is 32 pixels. From -1 to -0.5 is therefore
    // 16 pixels across, and from 1 down to 0.5 is 16 pixels down.
    std::unique_ptr<RenderBuffer> corners = uploadBuffer(
        std::vector<float>{-1, 1, 0.25f, -0.5f, 1, 0.25f, -1, 0.5f, 0.25f, -0.5f, 0.5f, 0.25f}, RenderBufferFlag::VERTEX);
    // The offsets (1, -1) move the quad 32 pixels right and 32 down. The offsets (0.25, -1.25)
    // move it 8 right and 40 down, as y points up in clip space.
    std::unique_ptr<RenderBuffer> offsets =
        uploadBuffer(std::vector<float>{1.0f, -1.0f, 0.25f, -1.25f}, RenderBufferFlag::VERTEX);
    // Two triangles that share the edge between corners 1 and 2, both with the same winding.
    std::unique_ptr<RenderBuffer> indices =
        uploadBuffer(std::vector<uint16_t>{0, 1, 2, 2, 1, 3}, RenderBufferFlag::INDEX);
    // 64 rows of 256 bytes make 16384, the amount readTexels requires for this size.
    std::unique_ptr<RenderBuffer> readback =
        device()->createBuffer(RenderBufferDesc::ReadbackBuffer(D3D12Test::readbackPitch(Size) * Size));
    ASSERT_TRUE(corners && offsets && indices && readback);

    // The first rectangle crosses x = 32, so it must cover textured and blue pixels alike. The
    // second begins at x = 48, just where the first quad ends.
    const RenderRect redRects[] = {{24, 4, 40, 12}, {48, 40, 60, 60}};
    const RenderRect nearRect = {8, 40, 16, 56}; // depth 0: hides half the second quad
    StderrCapture capture;
    D3D12Test::submitAndWait(*device(), *queue, [&](RenderCommandList &list) {
        const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // The last number is the row width in texels: 64 texels are 256 bytes, though the image
        // itself is only 32 wide.
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
            RenderTextureCopyLocation::PlacedFootprint(imageUpload.get(), RenderFormat::R8G8B8A8_UNORM, ImageWidth,
                Size, 1, 64),
            0, 0, 0, nullptr);
        // The copy has to be finished before the pixel shader samples the texture, so the change
        // to SHADER_READ stands between the upload and the draw. Both targets are brought into
        // their writable layouts here, before the clears.
        const RenderTextureBarrier toDraw[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
            {color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 3);

        list.setFramebuffer(framebuffer.get());
        const RenderViewport full = {0, 0, float(Size), float(Size), 0, 1};
        const RenderRect all = {0, 0, int32_t(Size), int32_t(Size)};
        list.setViewports(&full, 1);
        // D3D12 always applies the scissor rectangle, so one must be set even when the whole
        // target is drawn.
        list.setScissors(&all, 1);
        list.clearColor(0, {0, 0, 1, 1}, nullptr, 0);
        list.clearDepth(true, 1.0f, nullptr, 0);
        // Comes after the full clear, which would otherwise wipe out this rectangle's depth of 0.
        list.clearDepth(true, 0.0f, &nearRect, 1);

        // The textured triangle fills the left half: the viewport spans it.
        const RenderViewport leftHalf = {0, 0, float(Size / 2), float(Size), 0, 1};
        list.setViewports(&leftHalf, 1);
        list.setGraphicsPipelineLayout(texturedLayout.get());
        list.setPipeline(textured.get());
        list.setGraphicsDescriptorSet(set.get(), 0);
        list.drawInstanced(3, 1, 0, 0);
        // The quad positions assume a viewport 64 pixels wide. With the left half still set, they
        // would come out at half their width and at the wrong x.
        list.setViewports(&full, 1);

        // Recorded after the textured draw, so red replaces texels within the first rectangle as
        // well as blue.
        list.clearColor(0, {1, 0, 0, 1}, redRects, 2);
        drawQuads(list, quad, *corners, *offsets, *indices, 6, 2, {0, 1, 0, 1});
        D3D12Test::recordReadback(list, *color, *readback);
    });
    EXPECT_EQ(capture.take(), "");

    const std::vector<Rgba> texels = D3D12Test::readTexels(*readback, Size, Size);
    // The layers are tested from the last drawn to the first, so the first match wins. The second
    // quad covers x from 8 to 24, but its left 8 columns are hidden by depth 0, which leaves {16,
    // 40, 24, 56}. Textured pixels keep red and green, while blue is 128 * 0.5 = 64.
    EXPECT_TRUE(D3D12Test::texelsMatch(texels, Size, [&](uint32_t x, uint32_t y) {
        if (inside(x, y, {32, 32, 48, 48}) || inside(x, y, {16, 40, 24, 56})) {
            return Green;
        }
        if (inside(x, y, redRects[0]) || inside(x, y, redRects[1])) {
            return Red;
        }
        if (x < ImageWidth) {
            const Rgba source = texel(x, y);
            return Rgba{source.r, source.g, 64, 255};
        }
        return Blue;
    }));
}

// Draws half the target with four samples per pixel and resolves it into a single-sample texture.
// Pixels wholly on one side must keep pure colours; only those on the diagonal may be mixed, which
// shows that the samples were really rendered and averaged.
TEST(D3D12Frame, FourSampleTargetResolvesItsEdges) {
    ASSERT_NE(device(), nullptr);
    constexpr uint32_t Size = 64;
    // Four samples are required here, so a device that does not report them fails the test instead
    // of skipping it.
    ASSERT_NE(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 4u, 0u);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    std::unique_ptr<RenderTexture> samples =
        device()->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM, fourSamples));
    std::unique_ptr<RenderTexture> resolved =
        device()->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderBuffer> readback =
        device()->createBuffer(RenderBufferDesc::ReadbackBuffer(D3D12Test::readbackPitch(Size) * Size));
    ASSERT_TRUE(queue && samples && resolved && readback);
    const RenderTexture *colors[] = {samples.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(framebufferDesc);

    // The upper-left half of the target: pixels on the diagonal have half their samples in it.
    const QuadPipeline quad(RenderFormat::UNKNOWN, 4);
    // The edge runs from the top right corner to the bottom left, along x + y = 64 in pixel
    // coordinates. The centre of pixel (x, y) lies at x + y + 1, so the edge cuts exactly the
    // pixels where x + y is 63.
    std::unique_ptr<RenderBuffer> corners =
        uploadBuffer(std::vector<float>{-1, 1, 0, 1, 1, 0, -1, -1, 0}, RenderBufferFlag::VERTEX);
    // One instance with a zero offset: the pipeline still reads slot 1, so the buffer must be
    // there even though nothing moves.
    std::unique_ptr<RenderBuffer> offsets = uploadBuffer(std::vector<float>{0, 0}, RenderBufferFlag::VERTEX);
    std::unique_ptr<RenderBuffer> indices = uploadBuffer(std::vector<uint16_t>{0, 1, 2, 0}, RenderBufferFlag::INDEX);
    ASSERT_TRUE(framebuffer && quad.pipeline && corners && offsets && indices);

    StderrCapture capture;
    D3D12Test::submitAndWait(*device(), *queue, [&](RenderCommandList &list) {
        const RenderTextureBarrier toDraw = {samples.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        list.setFramebuffer(framebuffer.get());
        const RenderViewport full = {0, 0, float(Size), float(Size), 0, 1};
        const RenderRect all = {0, 0, int32_t(Size), int32_t(Size)};
        list.setViewports(&full, 1);
        list.setScissors(&all, 1);
        list.clearColor(0, {1, 0, 0, 1}, nullptr, 0);
        drawQuads(list, quad, *corners, *offsets, *indices, 3, 1, {0, 1, 0, 1});
        // The resolve reads one texture and writes the other, so each needs its own layout first.
        // recordReadback later moves `resolved` on to COPY_SOURCE by itself.
        const RenderTextureBarrier toResolve[] = {{samples.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list.resolveTexture(resolved.get(), samples.get());
        D3D12Test::recordReadback(list, *resolved, *readback);
    });
    EXPECT_EQ(capture.take(), "");

    const std::vector<Rgba> texels = D3D12Test::readTexels(*readback, Size, Size);
    // Must stop the test here, because readTexels returns an empty vector on a short buffer and
    // the loop below indexes without a check.
    ASSERT_EQ(texels.size(), Size * Size);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            const Rgba got = texels[y * Size + x];
            bool right = false;
            // For example, (0, 62) must be green, (0, 63) mixed and (1, 63) red. With two of four
            // samples on each side, red and green both come out near 128, and the bounds of 64 and
            // 192 leave room for rounding.
            if (x + y < 63) {
                right = got == Green;
            } else if (x + y > 63) {
                right = got == Red;
            } else {
                // Two samples of each colour: a mix, neither pure colour.
                right = got.r > 64 && got.r < 192 && got.g > 64 && got.g < 192 && got.b == 0 && got.a == 255;
            }
            // Counts each wrong pixel but reports only the first five, so one broken edge does not
            // flood the output.
            if (!right && wrong++ < 5) {
                ADD_FAILURE() << "(" << x << ", " << y << "): " << got;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Sends a mip level whose size is not a multiple of the 4-texel block to the GPU and back. The
// blocks must return byte for byte, including those only partly covered by the level, and the row
// pitch must be reckoned in blocks rather than texels.
TEST(D3D12Frame, BlockCompressedLevelOfSixTexelsGoesUpAndBack) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    // Level 1 of a 12 x 12 texture is 6 x 6 texels: 2 x 2 blocks of 8 bytes, which its buffer
    // image holds in rows of 256 bytes (128 texels).
    std::unique_ptr<RenderTexture> texture =
        device()->createTexture(RenderTextureDesc::Texture2D(12, 12, 2, RenderFormat::BC1_UNORM));
    // Two block rows of 256 bytes each.
    std::vector<uint8_t> blocks(512, 0);
    // A row holds two blocks of 8 bytes, hence 16 values. The first row runs from 0x10 to 0x1F and
    // the second from 0x80 to 0xAD, so a lost, swapped or repeated row cannot go unnoticed.
    for (uint32_t i = 0; i < 16; i++) {
        blocks[i] = uint8_t(0x10 + i);
        blocks[256 + i] = uint8_t(0x80 + i * 3);
    }
    std::unique_ptr<RenderBuffer> upload = uploadBuffer(blocks, RenderBufferFlag::NONE);
    std::unique_ptr<RenderBuffer> readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(1024));
    ASSERT_TRUE(queue && texture && upload && readback);

    StderrCapture capture;
    D3D12Test::submitAndWait(*device(), *queue, [&](RenderCommandList &list) {
        const RenderTextureBarrier toWrite = {texture.get(), RenderTextureLayout::COPY_DEST};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toWrite, 1);
        // 128 texels are 32 blocks of 8 bytes, which gives the 256-byte pitch. The 6 x 6 texels
        // reach into a second block on each axis, so the copy must carry 2 x 2 blocks, not just
        // the one that is full.
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), 1),
            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 6, 6, 1, 128), 0, 0, 0,
            nullptr);
        // The same texture is now read, so it has to leave COPY_DEST before the second copy; this
        // also orders that copy after the first.
        const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toRead, 1);
        // Into the readback at byte 512, past a first image's worth of bytes.
        list.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::BC1_UNORM, 6, 6, 1, 128, 512),
            RenderTextureCopyLocation::Subresource(texture.get(), 1), 0, 0, 0, nullptr);
    });
    EXPECT_EQ(capture.take(), "");

    const std::vector<uint8_t> back = D3D12Test::readBuffer(*readback);
    ASSERT_EQ(back.size(), 1024u);
    // The first block row lies at the copy's offset of 512, the second one pitch further at 768.
    // Only 16 bytes of each row are compared, because the padding after them is not part of the
    // image.
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 512, back.begin() + 528),
        std::vector<uint8_t>(blocks.begin(), blocks.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 768, back.begin() + 784),
        std::vector<uint8_t>(blocks.begin() + 256, blocks.begin() + 272));
}

// Runs a compute shader that writes through a formatted view, then copies the result to a buffer
// the CPU can map. It also follows the resource state through the three barriers, since a wrong
// state could still happen to give right values.
TEST(D3D12Frame, ComputeShaderFillsAFormattedBuffer) {
    ASSERT_NE(device(), nullptr);
    constexpr uint32_t Count = 128; // two groups of 64
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    // A default buffer lies in memory the CPU cannot map, so the values are brought back through
    // `readback`. Both hold 128 values of 4 bytes, 512 in all.
    std::unique_ptr<RenderBuffer> values = device()->createBuffer(RenderBufferDesc::DefaultBuffer(
        Count * 4, RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::FORMATTED));
    std::unique_ptr<RenderBuffer> readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));
    ASSERT_TRUE(queue && values && readback);
    std::unique_ptr<RenderBufferFormattedView> view = values->createBufferFormattedView(RenderFormat::R32_UINT);
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 0, nullptr};
    const RenderDescriptorSetDesc setDesc = {&range, 1, false, 0};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setDesc);
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    std::unique_ptr<RenderPipelineLayout> layout = device()->createPipelineLayout(layoutDesc);
    std::unique_ptr<RenderShader> fill = shader(D3D12TestShaders::fillCs);
    ASSERT_TRUE(view && set && layout && fill);
    // The range is a formatted one, and such a descriptor is refused without a formatted view, so
    // the view is passed along with its buffer.
    set->setBuffer(0, values.get(), 0, nullptr, view.get());
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = fill.get();
    std::unique_ptr<RenderPipeline> pipeline = device()->createComputePipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->getProgram("main").programIndex, 0u);

    // The cast reaches the state that the D3D12 buffer records, which the common buffer type does
    // not offer to this test.
    auto &native = static_cast<D3D12Buffer &>(*values);
    std::vector<uint32_t> states;
    StderrCapture capture;
    D3D12Test::submitAndWait(*device(), *queue, [&](RenderCommandList &list) {
        const RenderBufferBarrier write = {values.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COMPUTE, &write, 1, nullptr, 0);
        // Read while recording, before anything is submitted: the tracked state changes as soon as
        // the barrier call returns, not when the GPU gets there.
        states.push_back(native.resourceStates);
        list.setComputePipelineLayout(layout.get());
        list.setPipeline(pipeline.get());
        list.setComputeDescriptorSet(set.get(), 0);
        // 128 / 64 = 2 groups along x. Count must stay a multiple of 64, or the division would
        // drop the remainder.
        list.dispatch(Count / 64, 1, 1);
        // The same state: an unordered-access barrier orders the writes before the copy's read.
        list.barriers(RenderBarrierStage::COMPUTE, &write, 1, nullptr, 0);
        states.push_back(native.resourceStates);
        const RenderBufferBarrier read = {values.get(), RenderBufferAccess::READ};
        list.barriers(RenderBarrierStage::COPY, &read, 1, nullptr, 0);
        states.push_back(native.resourceStates);
        list.copyBufferRegion(readback.get(), values.get(), Count * 4);
    });
    EXPECT_EQ(capture.take(), "");
    // These are D3D12 state values: 0x8 is unordered access and 0x800 is copy source. The second
    // barrier must leave the state as it was, and only the third may change it.
    EXPECT_EQ(states, (std::vector<uint32_t>{0x8, 0x8, 0x800}));

    const std::vector<uint8_t> bytes = D3D12Test::readBuffer(*readback);
    ASSERT_EQ(bytes.size(), Count * 4);
    std::vector<uint32_t> got(Count);
    // Copied rather than read through a cast pointer, which keeps the change from bytes to
    // uint32_t well defined.
    memcpy(got.data(), bytes.data(), bytes.size());
    for (uint32_t i = 0; i < Count; i++) {
        // The values run from out[0] = 7 to out[127] = 388. The loop ends at the first mismatch,
        // so the index reported is the first wrong one: 64 would point to the second group.
        EXPECT_EQ(got[i], 3 * i + 7) << "out[" << i << "]";
        if (got[i] != 3 * i + 7) {
            break;
        }
    }
}

} // namespace
} // namespace Vesmer
