// Texture decoding, filtering, copies, the video-interface pass and the luminance histogram on
// the CPU driver, inputs written by the tests and outputs read back.
#include "shader_pass_kit.h"

#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"

#include <cmath>
#include <limits>
#include <string>

namespace Vesmer {
namespace {

float unorm8(uint32_t byte) {
    return float(byte) / 255.0f;
}

struct Float4Texel {
    float r, g, b, a;
};

// --- Texture decoding -----------------------------------------------------------------------

struct TmemByte {
    uint32_t address;
    uint8_t value;
};

struct DecodeCase {
    const char *name;
    std::vector<TmemByte> tmem;
    TextureDecodeCB cb; // Resolution is filled from the texel
    uint32_t x, y;
    Float4Texel expected;
};

class TextureDecodeTest : public ShaderPassTest {};

TEST_F(TextureDecodeTest, DecodesEachFormatAsTheConsoleLaysItOut) {
    // Each texel below was worked out by hand from the texture memory bytes.
    const Float4Texel black = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<DecodeCase> cases = {
        // 4-bit: the high nibble is the even column.
        {"RGBA 4-bit", {{0, 0x5A}}, {{}, 0, 0, 0, 8, 0, 0}, 1, 0, {unorm8(170), unorm8(170), unorm8(170), unorm8(170)}},
        {"CI 4-bit", {{0, 0x5A}}, {{}, 2, 0, 0, 8, 0, 3}, 0, 0, {unorm8(53), unorm8(53), unorm8(53), unorm8(53)}},
        {"IA 4-bit", {{0, 0xB0}}, {{}, 3, 0, 0, 8, 0, 0}, 0, 0, {unorm8(182), unorm8(182), unorm8(182), 1.0f}},
        {"I 4-bit", {{0, 0x5A}}, {{}, 4, 0, 0, 8, 0, 0}, 0, 0, {unorm8(85), unorm8(85), unorm8(85), unorm8(85)}},
        {"RGBA 8-bit", {{1, 0x7F}}, {{}, 0, 1, 0, 8, 0, 0}, 1, 0, {unorm8(0x7F), unorm8(0x7F), unorm8(0x7F), unorm8(0x7F)}},
        {"CI 8-bit", {{1, 0x7F}}, {{}, 2, 1, 0, 8, 0, 0}, 1, 0, {unorm8(0x7F), unorm8(0x7F), unorm8(0x7F), unorm8(0x7F)}},
        {"IA 8-bit", {{0, 0xC3}}, {{}, 3, 1, 0, 8, 0, 0}, 0, 0, {unorm8(204), unorm8(204), unorm8(204), unorm8(51)}},
        {"I 8-bit", {{0, 0x99}}, {{}, 4, 1, 0, 8, 0, 0}, 0, 0, {unorm8(0x99), unorm8(0x99), unorm8(0x99), unorm8(0x99)}},
        // 0x8443: 5-bit fields 16, 17, 1 and alpha 1.
        {"RGBA 16-bit", {{2, 0x84}, {3, 0x43}}, {{}, 0, 2, 0, 8, 0, 0}, 1, 0, {unorm8(132), unorm8(140), unorm8(8), 1.0f}},
        {"CI 16-bit", {{0, 0x12}, {1, 0x34}}, {{}, 2, 2, 0, 8, 0, 0}, 0, 0,
            {unorm8(0x12), unorm8(0x34), unorm8(0x12), unorm8(0x34)}},
        {"IA 16-bit", {{0, 0x12}, {1, 0x34}}, {{}, 3, 2, 0, 8, 0, 0}, 0, 0,
            {unorm8(0x12), unorm8(0x12), unorm8(0x12), unorm8(0x34)}},
        {"I 16-bit", {{0, 0x12}, {1, 0x34}}, {{}, 4, 2, 0, 8, 0, 0}, 0, 0,
            {unorm8(0x12), unorm8(0x34), unorm8(0x12), unorm8(0x34)}},
        // RGBA32 keeps red and green in the lower half and blue and alpha at the same place of
        // the upper half.
        {"RGBA 32-bit", {{2, 0x11}, {3, 0x22}, {2050, 0x33}, {2051, 0x44}}, {{}, 0, 3, 0, 8, 0, 0}, 1, 0,
            {unorm8(0x11), unorm8(0x22), unorm8(0x33), unorm8(0x44)}},
        // Other 32-bit formats read four bytes, the first pair in odd columns, the second in even.
        {"CI 32-bit odd", {{4, 0x11}, {5, 0x22}, {6, 0x33}, {7, 0x44}}, {{}, 2, 3, 0, 8, 0, 0}, 1, 0,
            {unorm8(0x11), unorm8(0x22), unorm8(0x11), unorm8(0x22)}},
        {"IA 32-bit even", {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}}, {{}, 3, 3, 0, 8, 0, 0}, 0, 0,
            {unorm8(0x33), unorm8(0x44), unorm8(0x33), unorm8(0x44)}},
        {"I 32-bit even", {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}}, {{}, 4, 3, 0, 8, 0, 0}, 0, 0,
            {unorm8(0x33), unorm8(0x44), unorm8(0x33), unorm8(0x44)}},
        // Odd rows swap the two 32-bit halves of each 64-bit word: row 1 starts at byte 8, and
        // its first texel comes from byte 12, its fifth from byte 8.
        {"odd row, first half", {{8, 0x11}, {12, 0xEE}}, {{}, 4, 1, 0, 8, 0, 0}, 0, 1,
            {unorm8(0xEE), unorm8(0xEE), unorm8(0xEE), unorm8(0xEE)}},
        {"odd row, second half", {{8, 0x11}, {12, 0xEE}}, {{}, 4, 1, 0, 8, 0, 0}, 4, 1,
            {unorm8(0x11), unorm8(0x11), unorm8(0x11), unorm8(0x11)}},
        {"odd row from an address", {{24, 0x11}, {28, 0xEE}}, {{}, 4, 1, 16, 8, 0, 0}, 4, 1,
            {unorm8(0x11), unorm8(0x11), unorm8(0x11), unorm8(0x11)}},
        // Palettes: entry n of palette p at 2048 + p * 128 + n * 8 for 4-bit indices.
        {"TLUT RGBA16", {{0, 0x30}, {2048 + 128 + 24, 0x84}, {2048 + 128 + 25, 0x43}}, {{}, 2, 0, 0, 8, 0x8000, 1}, 0,
            0, {unorm8(132), unorm8(140), unorm8(8), 1.0f}},
        {"TLUT IA16", {{0, 0x05}, {2048 + 40, 0x80}, {2048 + 41, 0x40}}, {{}, 2, 1, 0, 8, 0xC000, 0}, 0, 0,
            {unorm8(0x80), unorm8(0x80), unorm8(0x80), unorm8(0x40)}},
        {"TLUT of another type", {{0, 0x05}, {2048 + 40, 0x80}, {2048 + 41, 0x40}}, {{}, 2, 1, 0, 8, 0x4000, 0}, 0, 0,
            black},
        {"YUV", {{0, 0x84}, {1, 0x43}}, {{}, 1, 2, 0, 8, 0, 0}, 0, 0, black},
    };

    RenderTextureDesc tmemDesc = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
    tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
    std::unique_ptr<RenderTexture> output = storageTexture(8, 2, RenderFormat::R32G32B32A32_FLOAT);
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> tmem(4096, 0);
        for (const TmemByte &byte : c.tmem) {
            tmem[byte.address] = byte.value;
        }
        std::unique_ptr<RenderTexture> tmemTexture = texture(tmemDesc, tmem.data());
        TextureDecodeDescriptorSet set(device());
        ASSERT_TRUE(set.isCreated());
        set.get()->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        transition({{output.get(), RenderTextureLayout::GENERAL}});
        TextureDecodeCB cb = c.cb;
        cb.Resolution[0] = 8;
        cb.Resolution[1] = 2;
        dispatch(library()->textureDecode, {set.get()}, &cb, 1, 1);
        const std::vector<Float4Texel> texels = readTexture<Float4Texel>(output.get());
        const Float4Texel &got = texels[c.y * 8 + c.x];
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, c.expected.a);
    }
}

// --- Filters and copies ---------------------------------------------------------------------

TEST_F(ShaderPassTest, TextureFilterWeighsByPosition) {
    // Each case lights the four texels that one output texel reads, one channel each (the
    // texel itself in red, right in green, below in blue, diagonal in alpha), so that output
    // channel c is the weight of sample c.
    struct Case {
        const char *name;
        uint32_t x, y;
        float weights[4];
    };
    const Case cases[] = {
        {"inner", 1, 1, {0.519827f, 0.201164f, 0.201164f, 0.077847f}},
        {"top left", 0, 0, {0.375790f, 0.237227f, 0.237227f, 0.149756f}},
        {"left edge", 0, 2, {0.441979f, 0.279010f, 0.171038f, 0.107972f}},
        {"bottom edge", 2, 3, {0.720990f, 0.279010f, 0.0f, 0.0f}},
    };
    constexpr uint32_t Size = 4;
    std::unique_ptr<RenderTexture> output = storageTexture(Size, Size, RenderFormat::R32G32B32A32_FLOAT);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Float4Texel> input(Size * Size, Float4Texel{0, 0, 0, 0});
        input[c.y * Size + c.x].r = 1.0f;
        if (c.x + 1 < Size) {
            input[c.y * Size + c.x + 1].g = 1.0f;
        }
        if (c.y + 1 < Size) {
            input[(c.y + 1) * Size + c.x].b = 1.0f;
        }
        if (c.x + 1 < Size && c.y + 1 < Size) {
            input[(c.y + 1) * Size + c.x + 1].a = 1.0f;
        }
        std::unique_ptr<RenderTexture> source =
            texture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R32G32B32A32_FLOAT), input.data());
        TextureFilterDescriptorSet set(library(), device());
        ASSERT_TRUE(set.isCreated());
        set.get()->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
        transition({{output.get(), RenderTextureLayout::GENERAL}});
        const TextureCB cb = {{Size, Size}, {1.0f / Size, 1.0f / Size}};
        dispatch(library()->textureFilter, {set.get()}, &cb, 1, 1);
        const Float4Texel got = readTexture<Float4Texel>(output.get())[c.y * Size + c.x];
        EXPECT_EQ(got.r, c.weights[0]);
        EXPECT_EQ(got.g, c.weights[1]);
        EXPECT_EQ(got.b, c.weights[2]);
        EXPECT_EQ(got.a, c.weights[3]);
    }

    // The bottom-right corner reads only itself: past the edges the samples clamp to it.
    std::vector<Float4Texel> input(Size * Size, Float4Texel{0, 0, 0, 0});
    input[Size * Size - 1] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::unique_ptr<RenderTexture> source =
        texture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R32G32B32A32_FLOAT), input.data());
    TextureFilterDescriptorSet set(library(), device());
    set.get()->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
    transition({{output.get(), RenderTextureLayout::GENERAL}});
    const TextureCB cb = {{Size, Size}, {1.0f / Size, 1.0f / Size}};
    dispatch(library()->textureFilter, {set.get()}, &cb, 1, 1);
    const Float4Texel corner = readTexture<Float4Texel>(output.get())[Size * Size - 1];
    EXPECT_EQ(corner.r, 0.25f);
    EXPECT_EQ(corner.g, 0.5f);
    EXPECT_EQ(corner.b, 0.75f);
    EXPECT_EQ(corner.a, 1.0f);
}

class CopyPassTest : public ShaderPassTest {
protected:
    // A framebuffer over one colour target of `format`, left in COLOR_WRITE.
    void makeTarget(uint32_t width, uint32_t height, RenderFormat format,
        RenderMultisampling multisampling = RenderMultisampling()) {
        framebuffer.reset();
        target = device()->createTexture(RenderTextureDesc::ColorTarget(width, height, format, multisampling));
        ASSERT_NE(target, nullptr);
        framebuffer = framebufferOf(target.get());
        transition({{target.get(), RenderTextureLayout::COLOR_WRITE}});
    }

    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

TEST_F(CopyPassTest, TextureCopyKeepsTheTopLeftTexelAtTheTopLeft) {
    const Rgba texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(2, 2, 1, RenderFormat::R8G8B8A8_UNORM), texels);
    makeTarget(2, 2, RenderFormat::R8G8B8A8_UNORM);
    TextureCopyDescriptorSet set(device());
    ASSERT_TRUE(set.isCreated());
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    const TextureCopyCB cb = {{0.0f, 0.0f}, {2.0f, 2.0f}};
    draw(library()->textureCopy, framebuffer.get(), 2, 2, {set.get()}, &cb);
    EXPECT_EQ(readTexture<Rgba>(target.get()), std::vector<Rgba>(texels, texels + 4));

    // Scrolled by one texel the copy reads the second column.
    makeTarget(1, 2, RenderFormat::R8G8B8A8_UNORM);
    const TextureCopyCB scrolled = {{1.0f, 0.0f}, {1.0f, 2.0f}};
    draw(library()->textureCopy, framebuffer.get(), 1, 2, {set.get()}, &scrolled);
    EXPECT_EQ(readTexture<Rgba>(target.get()), (std::vector<Rgba>{texels[1], texels[3]}));
}

TEST_F(CopyPassTest, TextureResolveAveragesTheSamples) {
    RenderMultisampling four;
    four.sampleCount = 4;
    std::unique_ptr<RenderTexture> multisampled = device()->createTexture(
        RenderTextureDesc::ColorTarget(2, 2, RenderFormat::R8G8B8A8_UNORM, four));
    ASSERT_NE(multisampled, nullptr);
    std::unique_ptr<RenderFramebuffer> source = framebufferOf(multisampled.get());
    submitAndWait(device(), queue(), [&](RenderCommandList *list) {
        const RenderTextureBarrier toDraw = {multisampled.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        list->setFramebuffer(source.get());
        list->clearColor(0, {0.2f, 0.4f, 0.6f, 1.0f});
        const RenderTextureBarrier toRead = {multisampled.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    makeTarget(2, 2, RenderFormat::R8G8B8A8_UNORM);
    TextureCopyDescriptorSet set(device());
    set.get()->setTexture(set.gInput, multisampled.get(), RenderTextureLayout::SHADER_READ);
    const TextureCopyCB cb = {{0.0f, 0.0f}, {2.0f, 2.0f}};
    draw(library()->textureResolve, framebuffer.get(), 2, 2, {set.get()}, &cb);
    EXPECT_EQ(readTexture<Rgba>(target.get()), std::vector<Rgba>(4, Rgba{51, 102, 153, 255}));
}

TEST_F(CopyPassTest, VideoInterfaceScalesTheVisibleImageAndBlacksOutTheRest) {
    // A 2x2 visible image in the corner of a 4x4 texture, shown on a 4x4 target through the
    // nearest sampler: each visible texel covers two pixels, and pixels past the image are black.
    std::vector<Rgba> texels(16, Rgba{255, 255, 255, 255});
    texels[0] = {255, 0, 0, 255};
    texels[1] = {0, 255, 0, 255};
    texels[4] = {0, 0, 255, 255};
    texels[5] = {255, 255, 0, 255};
    std::unique_ptr<RenderTexture> input =
        texture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM), texels.data());
    makeTarget(4, 4, RenderFormat::B8G8R8A8_UNORM);
    VideoInterfaceDescriptorSet set(library()->nearestSamplers.borderBorder.get(), device());
    ASSERT_TRUE(set.isCreated());
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    const VideoInterfaceCB cb = {{2.0f, 2.0f}, {4.0f, 4.0f}, 1.0f};
    draw(library()->videoInterfaceNearest, framebuffer.get(), 4, 4, {set.get()}, &cb);
    const std::vector<Rgba> bgra = readTexture<Rgba>(target.get());
    auto pixel = [&](int x, int y) {
        const Rgba &c = bgra[y * 4 + x];
        return Rgba{c.b, c.g, c.r, c.a};
    };
    const Rgba black = {0, 0, 0, 255};
    // Pixel centres fall at texture coordinates 0.0625, 0.1875, 0.3125 and 0.4375 of the
    // texture; the last lies past the visible half (minus half a texel) and turns black.
    const Rgba expected[4][4] = {
        {texels[0], texels[0], texels[1], black},
        {texels[0], texels[0], texels[1], black},
        {texels[4], texels[4], texels[5], black},
        {black, black, black, black},
    };
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            EXPECT_EQ(pixel(x, y), expected[y][x]) << "pixel " << x << ", " << y;
        }
    }
}

// --- Luminance histogram --------------------------------------------------------------------

class HistogramTest : public ShaderPassTest {};

TEST_F(HistogramTest, ClearCountAndAverage) {
    // Clearing zeroes all 64 words.
    std::unique_ptr<RenderBuffer> histogram = buffer(std::vector<uint32_t>(64, 0xFFFFFFFFu));
    HistogramClearDescriptorSet clearSet(device());
    ASSERT_TRUE(clearSet.isCreated());
    clearSet.get()->setBuffer(clearSet.LuminanceHistogram, histogram.get());
    dispatch(library()->histogramClear, {clearSet.get()}, nullptr, 1);
    EXPECT_EQ(read<uint32_t>(histogram.get()), std::vector<uint32_t>(64, 0));

    // With minLuminance -0.5 and a range of 62, bin 1 + floor(log2 L + 0.5): L = 1 lands in bin 1,
    // 4 in bin 3, 1024 in bin 11, anything past the range in bin 63, and black pixels, as
    // those below 1e-6, in bin 0 and never in bin 1.
    const float grey[8] = {0.0f, 1e-7f, 1.0f, 4.0f, 1024.0f, 1024.0f, 1e30f, 4.0f};
    std::vector<Float4Texel> pixels;
    for (float v : grey) {
        pixels.push_back({v, v, v, 1.0f});
    }
    std::unique_ptr<RenderTexture> hdr =
        texture(RenderTextureDesc::Texture2D(4, 2, 1, RenderFormat::R32G32B32A32_FLOAT), pixels.data());
    LuminanceHistogramDescriptorSet countSet(device());
    ASSERT_TRUE(countSet.isCreated());
    countSet.get()->setTexture(countSet.HDRTexture, hdr.get(), RenderTextureLayout::SHADER_READ);
    countSet.get()->setBuffer(countSet.LuminanceHistogram, histogram.get());
    const LuminanceHistogramCB countCb = {4, 2, -0.5f, 1.0f / 62.0f};
    dispatch(library()->luminanceHistogram, {countSet.get()}, &countCb, 1, 1);
    std::vector<uint32_t> expected(64, 0);
    expected[0] = 2;
    expected[1] = 1;
    expected[3] = 2;
    expected[11] = 2;
    expected[63] = 1;
    EXPECT_EQ(read<uint32_t>(histogram.get()), expected);

    // The average: bins 11 (30 pixels) and 21 (10) over 40 lit pixels of 50 make bin 13.5, that
    // is 12.5 with no offset and a range of 62; a previous value that is not a number counts as 1.
    std::vector<uint32_t> bins(64, 0);
    bins[0] = 10;
    bins[11] = 30;
    bins[21] = 10;
    std::unique_ptr<RenderBuffer> counted = buffer(bins);
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::unique_ptr<RenderTexture> luminance = texture(
        RenderTextureDesc::Texture2D(1, 1, 1, RenderFormat::R32_FLOAT, RenderTextureFlag::STORAGE), &notANumber,
        RenderTextureLayout::GENERAL);
    HistogramAverageDescriptorSet averageSet(device());
    ASSERT_TRUE(averageSet.isCreated());
    averageSet.get()->setBuffer(averageSet.LuminanceHistogram, counted.get());
    averageSet.get()->setTexture(averageSet.LuminanceOutput, luminance.get(), RenderTextureLayout::GENERAL);
    HistogramAverageCB averageCb = {50, 0.0f, 62.0f, 100.0f, 1.0f};
    dispatch(library()->histogramAverage, {averageSet.get()}, &averageCb, 1);
    EXPECT_NEAR(readTexture<float>(luminance.get())[0], 12.5f, 1e-5f);

    // From 2, half way in one step (timeDelta * tau = ln 2).
    HistogramSetDescriptorSet setSet(device());
    ASSERT_TRUE(setSet.isCreated());
    setSet.get()->setTexture(setSet.LuminanceOutput, luminance.get(), RenderTextureLayout::GENERAL);
    transition({{luminance.get(), RenderTextureLayout::GENERAL}});
    const HistogramSetCB setCb = {2.0f};
    dispatch(library()->histogramSet, {setSet.get()}, &setCb, 1);
    EXPECT_EQ(readTexture<float>(luminance.get())[0], 2.0f);
    transition({{luminance.get(), RenderTextureLayout::GENERAL}});
    averageCb.timeDelta = std::log(2.0f);
    dispatch(library()->histogramAverage, {averageSet.get()}, &averageCb, 1);
    EXPECT_NEAR(readTexture<float>(luminance.get())[0], 7.25f, 1e-5f);
}

} // namespace
} // namespace Vesmer
