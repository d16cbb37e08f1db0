// The framebuffer passes on the CPU driver, compared bit for bit with the console's formats:
// RDRAM words are written by the tests and read back after the passes.
#include "shader_pass_kit.h"

#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "support/framebuffer_oracle.h"

#include <string>

namespace Vesmer {
namespace {

uint16_t swap16(uint16_t v) {
    return uint16_t((v << 8) | (v >> 8));
}

// The console's depth decoding, as the hardware defines it.
float depth16ToFloat(uint32_t v) {
    const uint32_t exponent = (v & 0xE000) >> 13;
    const uint32_t mantissa = (v & 0x1FFC) >> 2;
    const uint32_t shift = 6 - std::min<uint32_t>(6, exponent);
    const uint32_t z = (mantissa << shift) + (0x40000 - (0x40000 >> exponent));
    return float(z) / 262143.0f;
}

// 5-5-5-1 fields widened to bytes: what an 8-bit target holds for a console 16-bit colour.
Rgba rgba16ToBytes(uint16_t v) {
    auto widen = [](uint32_t x) { return uint8_t((x << 3) | (x >> 2)); };
    return {widen((v >> 11) & 31), widen((v >> 6) & 31), widen((v >> 1) & 31), uint8_t((v & 1) ? 255 : 0)};
}

// Depths and the console words they encode to: 1.0 is the largest code with the dz bits clear,
// 0.5 is exponent 1 with mantissa 0, and 0.25 (z 65536 after rounding 65535.75) is exponent 0 with
// mantissa 0x400.
const float EncodedDepths[4] = {1.0f, 0.5f, 0.0f, 0.25f};
const uint16_t DepthWords[4] = {0xFFFC, 0x2000, 0x0000, 0x1000};

class FramebufferPassTest : public ShaderPassTest {
protected:
    // fbWriteColor or fbWriteDepth over `input`, into a buffer of `elements` console pixels
    // seen through `view`.
    std::unique_ptr<RenderBuffer> write(const FixedPipeline &member, RenderTexture *input, const FbCommonCB &cb,
        uint32_t elements, RenderFormat view) {
        std::unique_ptr<RenderBuffer> output = buffer(nullptr, size_t(elements) * RenderFormatSize(view));
        std::unique_ptr<RenderBufferFormattedView> outputView = output->createBufferFormattedView(view);
        FbWriteOutputDescriptorSet outputSet(device());
        FbWriteInputDescriptorSet inputSet(device());
        EXPECT_TRUE(outputView && outputSet.isCreated() && inputSet.isCreated());
        outputSet.get()->setBuffer(outputSet.gOutput, output.get(), 0, nullptr, outputView.get());
        inputSet.get()->setTexture(inputSet.gInput, input, input->getLayout());
        dispatch(member, {outputSet.get(), inputSet.get()}, &cb, (cb.resolution[0] + 7) / 8, (cb.resolution[1] + 7) / 8);
        return output;
    }
};

TEST_F(FramebufferPassTest, DepthWritesTheConsoleDepthWords) {
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 1, 1, RenderFormat::R32_FLOAT), EncodedDepths);
    const FbCommonCB cb = {{0, 0}, {4, 1}, 5, 2, 3, 0, 0};
    std::unique_ptr<RenderBuffer> output = write(library()->fbWriteDepth, input.get(), cb, 4, RenderFormat::R16_UINT);
    const std::vector<uint16_t> words = read<uint16_t>(output.get());
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(EncodedDepths[i]);
        EXPECT_EQ(swap16(words[i]), DepthWords[i]) << "RDRAM holds the big-endian word";
    }

    // The multisampled form reads sample 0 of a depth target.
    RenderMultisampling four;
    four.sampleCount = 4;
    std::unique_ptr<RenderTexture> multisampled =
        device()->createTexture(RenderTextureDesc::DepthTarget(4, 2, RenderFormat::D32_FLOAT, four));
    ASSERT_NE(multisampled, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = framebufferOf(nullptr, multisampled.get());
    submitAndWait(device(), queue(), [&](RenderCommandList *list) {
        const RenderTextureBarrier toDraw = {multisampled.get(), RenderTextureLayout::DEPTH_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearDepth(true, 0.5f);
        const RenderTextureBarrier toRead = {multisampled.get(), RenderTextureLayout::DEPTH_READ};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    });
    const FbCommonCB msCb = {{0, 0}, {4, 2}, 5, 2, 3, 0, 0};
    output = write(library()->fbWriteDepthMS, multisampled.get(), msCb, 8, RenderFormat::R16_UINT);
    for (uint16_t word : read<uint16_t>(output.get())) {
        EXPECT_EQ(swap16(word), 0x2000);
    }
}

TEST_F(FramebufferPassTest, DepthDecodingMatchesTheConsoleForEveryCode) {
    std::vector<uint16_t> rdram(65536);
    for (uint32_t code = 0; code < 65536; code++) {
        rdram[code] = swap16(uint16_t(code));
    }
    std::unique_ptr<RenderBuffer> input = buffer(rdram);
    std::unique_ptr<RenderBufferFormattedView> inputView = input->createBufferFormattedView(RenderFormat::R16_UINT);
    std::unique_ptr<RenderTexture> color = storageTexture(256, 256, RenderFormat::R32G32B32A32_FLOAT);
    std::unique_ptr<RenderTexture> depth = storageTexture(256, 256, RenderFormat::R32_FLOAT);
    std::unique_ptr<RenderTexture> changed = storageTexture(256, 256, RenderFormat::R32_UINT);
    FbChangesInputDescriptorSet inputSet(device());
    FbChangesOutputDescriptorSet outputSet(device());
    ASSERT_TRUE(inputView && inputSet.isCreated() && outputSet.isCreated());
    inputSet.get()->setBuffer(inputSet.gNewInput, input.get(), 0, nullptr, inputView.get());
    outputSet.get()->setTexture(outputSet.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    outputSet.get()->setTexture(outputSet.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    outputSet.get()->setTexture(outputSet.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);
    const FbCommonCB cb = {{0, 0}, {256, 256}, 5, 2, 0, 0, 0};
    dispatch(library()->fbChangesDecode, {inputSet.get(), outputSet.get()}, &cb, 32, 32);

    const std::vector<float> decoded = readTexture<float>(depth.get());
    ASSERT_EQ(decoded.size(), 65536u);
    uint32_t mismatches = 0;
    for (uint32_t code = 0; code < 65536; code++) {
        if (bitsOfFloat(decoded[code]) != bitsOfFloat(depth16ToFloat(code)) && mismatches++ < 8) {
            ADD_FAILURE() << "code 0x" << std::hex << code << ": " << decoded[code] << " instead of "
                          << depth16ToFloat(code);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The codes the encoder produces for 1.0, 0.5 and 0 come back as the depths they stand for.
    EXPECT_EQ(decoded[0xFFFC], 1.0f);
    EXPECT_EQ(decoded[0x2000], 131072.0f / 262143.0f);
    EXPECT_EQ(decoded[0x0000], 0.0f);
    for (uint32_t flag : readTexture<uint32_t>(changed.get())) {
        ASSERT_EQ(flag, 1u) << "the plain decoder flags every pixel";
    }
}

TEST_F(FramebufferPassTest, DecodeCompareCountsAndFlagsOnlyChangedPixels) {
    // A 4x2 tile of 16-bit pixels placed at (1, 1) of the targets; three words differ.
    const std::vector<uint16_t> current = {0x0001, 0x8443, 0xFFFF, 0x0000, 0x1234, 0x5678, 0x9ABC, 0xDEF0};
    std::vector<uint16_t> fresh = current;
    fresh[1] = 0xF801;
    fresh[4] = 0x07C1;
    fresh[7] = 0x003F;
    std::vector<uint16_t> newWords;
    std::vector<uint16_t> curWords;
    for (size_t i = 0; i < current.size(); i++) {
        newWords.push_back(swap16(fresh[i]));
        curWords.push_back(swap16(current[i]));
    }
    std::unique_ptr<RenderBuffer> newInput = buffer(newWords);
    std::unique_ptr<RenderBuffer> curInput = buffer(curWords);
    std::unique_ptr<RenderBuffer> count = buffer(std::vector<uint32_t>{77u});
    std::unique_ptr<RenderBufferFormattedView> newView = newInput->createBufferFormattedView(RenderFormat::R16_UINT);
    std::unique_ptr<RenderBufferFormattedView> curView = curInput->createBufferFormattedView(RenderFormat::R16_UINT);
    std::unique_ptr<RenderTexture> color = storageTexture(6, 4, RenderFormat::R32G32B32A32_FLOAT);
    std::unique_ptr<RenderTexture> depth = storageTexture(6, 4, RenderFormat::R32_FLOAT);
    std::unique_ptr<RenderTexture> changed = storageTexture(6, 4, RenderFormat::R32_UINT);

    FbChangesCountDescriptorSet countSet(device());
    FbChangesInputDescriptorSet inputSet(device());
    FbChangesOutputDescriptorSet outputSet(device());
    ASSERT_TRUE(newView && curView && countSet.isCreated() && inputSet.isCreated() && outputSet.isCreated());
    const RenderBufferStructuredView words = {4, 0};
    countSet.get()->setBuffer(countSet.gOutputCount, count.get(), 0, &words);
    inputSet.get()->setBuffer(inputSet.gNewInput, newInput.get(), 0, nullptr, newView.get());
    inputSet.get()->setBuffer(inputSet.gCurInput, curInput.get(), 0, nullptr, curView.get());
    inputSet.get()->setBuffer(inputSet.gOutputCount, count.get(), 0, &words);
    outputSet.get()->setTexture(outputSet.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    outputSet.get()->setTexture(outputSet.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    outputSet.get()->setTexture(outputSet.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);

    dispatch(library()->fbChangesReset, {countSet.get()}, nullptr, 1);
    const FbCommonCB cb = {{1, 1}, {4, 2}, 0, 2, 0, 0, 0};
    dispatch(library()->fbChangesDecodeCompare, {inputSet.get(), outputSet.get()}, &cb, 1, 1);

    EXPECT_EQ(read<uint32_t>(count.get())[0], 3u);
    const std::vector<uint32_t> flags = readTexture<uint32_t>(changed.get());
    const std::vector<float> colors = readTexture<float>(color.get());
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 6; x++) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 3;
            const size_t element = inside ? (y - 1) * 4 + (x - 1) : 0;
            const bool differs = inside && fresh[element] != current[element];
            // Outside the tile nothing is written; unchanged pixels get flag 0 and no colour.
            EXPECT_EQ(flags[y * 6 + x], differs ? 1u : 0u);
            const Rgba bytes = differs ? rgba16ToBytes(fresh[element]) : Rgba{};
            const float *texel = &colors[(y * 6 + x) * 4];
            EXPECT_EQ(texel[0], float(bytes.r) / 255.0f);
            EXPECT_EQ(texel[1], float(bytes.g) / 255.0f);
            EXPECT_EQ(texel[2], float(bytes.b) / 255.0f);
            EXPECT_EQ(texel[3], differs ? ((fresh[element] & 1) ? 1.0f : 0.0f) : 0.0f);
        }
    }
}

TEST_F(FramebufferPassTest, ColourWritesCarryTheCoverageBit) {
    // Bit 2 of the 3-bit coverage value: alpha times 255, or times 65535 with HDR targets, rounded,
    // modulo 8. A 16-bit source tells the two scales apart.
    struct Row {
        uint16_t alpha;
        bool usesHDR;
        bool bit;
    };
    const Row rows[] = {{65535, false, true}, {65535, true, true}, {4, true, true}, {4, false, false},
        {3, true, false}, {1028, false, true}, {1028, true, true}, {771, false, false}, {771, true, false}};
    struct Rgba16 {
        uint16_t r, g, b, a;
    };
    std::vector<Rgba16> texels;
    for (const Row &row : rows) {
        texels.push_back({65535, 65535, 65535, row.alpha});
    }
    const uint32_t width = uint32_t(texels.size());
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(width, 1, 1, RenderFormat::R16G16B16A16_UNORM), texels.data());
    for (const bool usesHDR : {false, true}) {
        const FbCommonCB cb = {{0, 0}, {width, 1}, 0, 2, 3, 0, usesHDR ? 1u : 0u};
        std::unique_ptr<RenderBuffer> output = write(library()->fbWriteColor, input.get(), cb, width, RenderFormat::R16_UINT);
        const std::vector<uint16_t> words = read<uint16_t>(output.get());
        for (uint32_t i = 0; i < width; i++) {
            if (rows[i].usesHDR != usesHDR) {
                continue;
            }
            SCOPED_TRACE("alpha " + std::to_string(rows[i].alpha) + (usesHDR ? " HDR" : ""));
            // White: every 5-bit channel full.
            EXPECT_EQ(swap16(words[i]), rows[i].bit ? 0xFFFF : 0xFFFE);
        }
    }
}

TEST_F(FramebufferPassTest, ColourWritesDitherByPattern) {
    // Channels just below a 5-bit step: red moves up with a dither of 4 or more, green with 1 or
    // more, blue only with 7.
    const Rgba color = {100, 103, 97, 255};
    const std::vector<Rgba> texels(16, color);
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM), texels.data());
    const uint32_t seed = 0x1234567u;
    for (const uint32_t pattern : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("pattern " + std::to_string(pattern));
        const FbCommonCB cb = {{0, 0}, {4, 4}, 0, 2, pattern, seed, 0};
        std::unique_ptr<RenderBuffer> output = write(library()->fbWriteColor, input.get(), cb, 16, RenderFormat::R16_UINT);
        const std::vector<uint16_t> words = read<uint16_t>(output.get());
        for (uint32_t i = 0; i < 16; i++) {
            const uint32_t dither = ditherValue(pattern, i & 3, i >> 2, seed, i);
            const uint32_t r = (color.r + dither) >> 3;
            const uint32_t g = (color.g + dither) >> 3;
            const uint32_t b = (color.b + dither) >> 3;
            EXPECT_EQ(swap16(words[i]), (r << 11) | (g << 6) | (b << 1) | 1) << "pixel " << i << " dither " << dither;
        }
    }
}

TEST_F(FramebufferPassTest, ThirtyTwoAndEightBitWrites) {
    const Rgba texels[8] = {{0x11, 0x22, 0x33, 0x44}, {0x55, 0x66, 0x77, 0x88}, {0x99, 0xAA, 0xBB, 0xCC},
        {0xDD, 0xEE, 0xFF, 0x00}, {0x01, 0x02, 0x03, 0x04}, {0x05, 0x06, 0x07, 0x08}, {0x09, 0x0A, 0x0B, 0x0C},
        {0x0D, 0x0E, 0x0F, 0x10}};
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 2, 1, RenderFormat::R8G8B8A8_UNORM), texels);

    // RGBA32: RDRAM holds r, g, b, a in address order.
    const FbCommonCB rgba32 = {{0, 0}, {4, 2}, 0, 3, 0, 0, 0};
    std::unique_ptr<RenderBuffer> output = write(library()->fbWriteColor, input.get(), rgba32, 8, RenderFormat::R32_UINT);
    const std::vector<uint8_t> bytes = readBuffer(output.get());
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((Rgba{bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]}), texels[i]);
    }

    // 8-bit intensity from (1, 0) on: even columns take red, odd ones green, and the pixel at
    // offset + thread lands at element y * width + x of the image.
    const FbCommonCB i8 = {{1, 0}, {3, 2}, 4, 1, 0, 0, 0};
    output = write(library()->fbWriteColor, input.get(), i8, 8, RenderFormat::R8_UINT);
    const std::vector<uint8_t> pixels = readBuffer(output.get());
    const uint8_t expected[8] = {0x00, texels[1].g, texels[2].r, texels[3].g, texels[5].g, texels[6].r, texels[7].g,
        0x00};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixels[i], expected[i]) << "element " << i;
    }

    // 8-bit IA images and 4-bit pixels have no colour encoding: they write zero.
    for (const auto &[fmt, siz] : {std::pair{3u, 1u}, std::pair{0u, 0u}}) {
        const FbCommonCB cb = {{0, 0}, {4, 2}, fmt, siz, 0, 0, 0};
        output = write(library()->fbWriteColor, input.get(), cb, 8, RenderFormat::R8_UINT);
        EXPECT_EQ(readBuffer(output.get()), std::vector<uint8_t>(8, 0)) << "fmt " << fmt << " siz " << siz;
    }
}

// --- Render-target copies -------------------------------------------------------------------

class RenderTargetCopyTest : public ShaderPassTest {
protected:
    std::unique_ptr<RenderTexture> colorTarget(uint32_t width, uint32_t height) {
        std::unique_ptr<RenderTexture> target = device()->createTexture(
            RenderTextureDesc::ColorTarget(width, height, RenderFormat::R8G8B8A8_UNORM));
        EXPECT_NE(target, nullptr);
        return target;
    }
};

TEST_F(RenderTargetCopyTest, DepthToColourShowsTheConsoleDepthWord) {
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 1, 1, RenderFormat::R32_FLOAT), EncodedDepths);
    std::unique_ptr<RenderTexture> target = colorTarget(4, 1);
    std::unique_ptr<RenderFramebuffer> framebuffer = framebufferOf(target.get());
    RenderTargetCopyDescriptorSet set(device());
    ASSERT_TRUE(framebuffer && set.isCreated());
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    transition({{target.get(), RenderTextureLayout::COLOR_WRITE}});
    const RenderTargetCopyCB cb = {0};
    draw(library()->copyDepthToColor, framebuffer.get(), 4, 1, {set.get()}, &cb);
    const std::vector<Rgba> colors = readTexture<Rgba>(target.get());
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(EncodedDepths[i]);
        EXPECT_EQ(colors[i], rgba16ToBytes(DepthWords[i]));
    }
}

TEST_F(RenderTargetCopyTest, ColourToDepthReadsTheColourAsAConsoleDepthWord) {
    // White packs to 0xFFFF (depth 1.0); (0x84, 0x8C, 0x08) packs to 0x8442 without coverage;
    // black with full alpha to 0x0001, whose dz bit is ignored.
    const Rgba colors[] = {{255, 255, 255, 255}, {0x84, 0x8C, 0x08, 0}, {0, 0, 0, 255}, {0x20, 0x00, 0x00, 0}};
    const uint16_t words[] = {0xFFFF, 0x8442, 0x0001, 0x2000};
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 1, 1, RenderFormat::R8G8B8A8_UNORM), colors);
    std::unique_ptr<RenderTexture> target = colorTarget(4, 1);
    std::unique_ptr<RenderTexture> depth =
        device()->createTexture(RenderTextureDesc::DepthTarget(4, 1, RenderFormat::D32_FLOAT));
    ASSERT_NE(depth, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = framebufferOf(target.get(), depth.get());
    RenderTargetCopyDescriptorSet set(device());
    ASSERT_TRUE(framebuffer && set.isCreated());
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    transition({{target.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}});
    const RenderTargetCopyCB cb = {0};
    draw(library()->copyColorToDepth, framebuffer.get(), 4, 1, {set.get()}, &cb);
    const std::vector<float> depths = readTexture<float>(depth.get());
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bitsOfFloat(depths[i]), bitsOfFloat(depth16ToFloat(words[i])));
    }
    EXPECT_EQ(depths[0], 1.0f);
    EXPECT_EQ(readTexture<Rgba>(target.get()), std::vector<Rgba>(4, Rgba{0, 0, 0, 0})) << "the colour is cleared";
}

// --- Tile reinterpretation ------------------------------------------------------------------

TEST_F(ShaderPassTest, ReinterpretationReadsTilesAsOtherFormats) {
    // The colour tile: two columns, one row.
    const Rgba tile[2] = {{255, 0, 0, 255}, {0x40, 0xC3, 0x80, 0x00}};
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(2, 1, 1, RenderFormat::R8G8B8A8_UNORM), tile);
    // Texture memory with two RGBA16 palette entries: red packs to 0xF801, so column 0 (even) reads
    // index 0xF8; the second colour packs to 0x4620, so column 1 (odd) reads index 0x20.
    std::vector<uint8_t> tmem(4096, 0);
    tmem[2048 + 0xF8 * 8] = 0x84;
    tmem[2048 + 0xF8 * 8 + 1] = 0x43;
    tmem[2048 + 0x20 * 8] = 0x07;
    tmem[2048 + 0x20 * 8 + 1] = 0xC1;
    RenderTextureDesc tlutDesc = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
    tlutDesc.dimension = RenderTextureDimension::TEXTURE_1D;
    std::unique_ptr<RenderTexture> tlut = texture(tlutDesc, tmem.data());
    std::unique_ptr<RenderTexture> output = storageTexture(2, 1, RenderFormat::R32G32B32A32_FLOAT);
    FbReinterpretDescriptorSet set(device());
    ASSERT_TRUE(set.isCreated());
    set.get()->setTexture(set.gInputColor, input.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gInputTLUT, tlut.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);

    auto f = [](uint32_t byte) { return float(byte) / 255.0f; };
    auto g = [](uint32_t value) { return float(value) / 65535.0f; };
    struct Case {
        const char *name;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat;
        float texels[2][4];
    };
    const Case cases[] = {
        // 16-bit colour read as 8-bit indices into RGBA16 (type 0x8000, passed plus 1) entries:
        // 0x8443 is (16, 17, 1, 1) in 5-bit fields, 0x07C1 pure green.
        {"palette indices", 2, 0, 1, 2, 0x8001, {{f(132), f(140), f(8), 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}}},
        // 8-bit channels as I: red in even columns, green in odd ones.
        {"intensity", 1, 0, 1, 4, 0, {{1.0f, 1.0f, 1.0f, 1.0f}, {f(0xC3), f(0xC3), f(0xC3), f(0xC3)}}},
        // As IA: the high nibble is intensity, the low one alpha.
        {"intensity-alpha", 1, 0, 1, 3, 0,
            {{f(0xF * 17), f(0xF * 17), f(0xF * 17), f(0xF * 17)}, {f(0xC * 17), f(0xC * 17), f(0xC * 17), f(0x3 * 17)}}},
        // 16-bit colour as IA16: 10-bit channels packed, the high half intensity. Column 1 rounds
        // to (257, 782, 514) and no alpha: 0x4070E808.
        {"IA16", 2, 0, 2, 3, 0, {{g(0xFFC0), g(0xFFC0), g(0xFFC0), g(0x0003)}, {g(0x4070), g(0x4070), g(0x4070), g(0xE808)}}},
        // Anything else copies the colour.
        {"copy", 2, 0, 2, 0, 0, {{1.0f, 0.0f, 0.0f, 1.0f}, {f(0x40), f(0xC3), f(0x80), 0.0f}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FbReinterpretCB cb = {{2, 1}, 1.0f, c.srcSiz, c.srcFmt, c.dstSiz, c.dstFmt, c.tlutFormat, 3, 0, {0, 0}, 0};
        dispatch(library()->fbReinterpret, {set.get()}, &cb, 1, 1);
        const std::vector<float> texels = readTexture<float>(output.get());
        transition({{output.get(), RenderTextureLayout::GENERAL}});
        for (int x = 0; x < 2; x++) {
            for (int channel = 0; channel < 4; channel++) {
                const float got = texels[x * 4 + channel];
                if (c.dstFmt == 0) {
                    // The copy is the driver's own 8-bit unorm conversion, within its rounding.
                    EXPECT_FLOAT_EQ(got, c.texels[x][channel]) << "column " << x << " channel " << channel;
                } else {
                    EXPECT_EQ(got, c.texels[x][channel]) << "column " << x << " channel " << channel;
                }
            }
        }
    }
}

} // namespace
} // namespace Vesmer
