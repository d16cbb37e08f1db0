// The raster shaders on the CPU driver. Per key of a table, the ubershader variant and the key's
// specialised pipeline draw into a cleared target and must leave the same pixels, bit for bit;
// hand-computed pixels anchor the combiner, the transparency blend and fog. The ubershader's
// eleven pipelines build at one and at four samples without a validation report. Per key of the
// table, a frame of that key and two more of its general variant (other combiners) draws the
// same pixels on the variant as on the keys' own pipelines, and on their pipelines without the
// highlight as with it; so do frames on every coarse variant.
//
// The Direct3D 12 raster shaders draw here too, their HLSL compiled to SPIR-V: per key, the key's
// generated text with the raster libraries, and the HLSL ubershader, must leave the pixels of the
// key's specialised Vulkan pipeline.
#include "hlsl_spirv_kit.h"
#include "raster_key_cases.h"
#include "vulkan_drawing.h"

#include "shaders/embedded_shaders.h"
#include "shaders/raster_general_variant.h"
#include "shaders/raster_shader.h"
#include "shaders/raster_ubershader.h"
#include "shaders/shader_library.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace Vesmer {
namespace {

using namespace rasterkeys;

class RasterShaderTest : public VulkanTest {
protected:
    static void SetUpTestSuite() {
        VulkanTest::SetUpTestSuite();
        if (device() == nullptr) {
            return;
        }
        s_queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        s_library = std::make_unique<ShaderLibrary>(false, false);
        if (!s_library->setupCommonShaders(interface(), device())) {
            s_library.reset();
            return;
        }
        s_modulesParsed =
            RasterShader::parseSpirvModules(s_modules) && RasterGeneralModules::parse(s_generalModules);
    }

    static void TearDownTestSuite() {
        s_ubershaders.clear();
        s_library.reset();
        s_queue.reset();
        VulkanTest::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanTest::SetUp();
        ASSERT_NE(s_queue, nullptr);
        ASSERT_NE(s_library, nullptr) << "the shader library's set-up failed";
        ASSERT_TRUE(s_modulesParsed);
    }

    // The ubershader for a sample count, built once per suite; none when a variant is missing.
    static RasterUbershader *ubershader(uint32_t sampleCount) {
        std::unique_ptr<RasterUbershader> &made = s_ubershaders[sampleCount];
        if (made == nullptr) {
            RenderMultisampling multisampling;
            multisampling.sampleCount = sampleCount;
            made = std::make_unique<RasterUbershader>(device(), RenderShaderFormat::SPIRV, multisampling,
                s_library.get(), 8);
            s_ubershaderComplete[sampleCount] = made->waitForPipelineCreation();
        }
        return s_ubershaderComplete[sampleCount] ? made.get() : nullptr;
    }

    struct Drawn {
        std::vector<uint32_t> ubershader;
        std::vector<uint32_t> specialized;
    };

    // The pixels of `draw` with the key's specialised pipeline; empty, with a failure, when it
    // cannot be built.
    static std::vector<uint32_t> drawSpecialized(const RasterDraw &draw, uint32_t sampleCount) {
        RasterUbershader *uber = ubershader(sampleCount);
        EXPECT_NE(uber, nullptr);
        if (uber == nullptr) {
            return {};
        }
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, sampleCount);
        std::unique_ptr<RasterShader> shader = RasterShader::build(device(), draw.key, uber->getPipelineLayout(),
            RenderShaderFormat::SPIRV, kit.multisampling(), nullptr, s_modules);
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr) {
            return {};
        }
        std::vector<uint32_t> pixels = kit.render(draw, shader->pipeline.get(), uber->getPipelineLayout());
        EXPECT_EQ(pixels.size(), size_t(Size * Size));
        return pixels;
    }

    // `draw` drawn with its ubershader variant and with its specialised pipeline.
    static Drawn drawBoth(const RasterDraw &draw, uint32_t sampleCount = 1) {
        Drawn drawn;
        drawn.specialized = drawSpecialized(draw, sampleCount);
        RasterUbershader *uber = ubershader(sampleCount);
        if (drawn.specialized.empty() || uber == nullptr) {
            return drawn;
        }
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, sampleCount);
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(draw.key);
        drawn.ubershader = kit.render(draw,
            uber->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate),
            uber->getPipelineLayout());
        return drawn;
    }

    static std::unique_ptr<RenderCommandQueue> s_queue;
    static std::unique_ptr<ShaderLibrary> s_library;
    static std::map<uint32_t, std::unique_ptr<RasterUbershader>> s_ubershaders;
    static std::map<uint32_t, bool> s_ubershaderComplete;
    static RasterSpirvModules s_modules;
    static RasterGeneralModules s_generalModules;
    static bool s_modulesParsed;
};

std::unique_ptr<RenderCommandQueue> RasterShaderTest::s_queue;
std::unique_ptr<ShaderLibrary> RasterShaderTest::s_library;
std::map<uint32_t, std::unique_ptr<RasterUbershader>> RasterShaderTest::s_ubershaders;
std::map<uint32_t, bool> RasterShaderTest::s_ubershaderComplete;
RasterSpirvModules RasterShaderTest::s_modules;
RasterGeneralModules RasterShaderTest::s_generalModules;
bool RasterShaderTest::s_modulesParsed = false;

// How many pixels differ, and the first one, for the failure message.
std::string differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    size_t count = 0;
    std::string first;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++) {
        if (a[i] != b[i] && count++ == 0) {
            char text[96];
            snprintf(text, sizeof(text), "first at (%zu, %zu): %08X against %08X", i % Size, i / Size, a[i], b[i]);
            first = text;
        }
    }
    return std::to_string(count) + " pixels differ, " + first;
}

size_t distinctPixels(const std::vector<uint32_t> &pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

TEST_F(RasterShaderTest, UbershaderAndSpecializedPipelinesDrawTheSamePixels) {
    for (const RasterKeyCase &c : rasterKeyCases()) {
        SCOPED_TRACE(c.name);
        RasterDraw draw = texturedDraw();
        c.make(draw);
        const Drawn drawn = drawBoth(draw);
        ASSERT_FALSE(drawn.specialized.empty());
        EXPECT_TRUE(drawn.specialized == drawn.ubershader) << differences(drawn.specialized, drawn.ubershader);
        // Every case draws something that varies over the target.
        EXPECT_GT(distinctPixels(drawn.specialized), 2u);
    }
}

// A key that leaves depth alone also gets a pipeline for framebuffers without a depth image
// (where the CPU driver can skip covered work); drawn there it gives the pixels of its pipeline
// with depth. A key that tests, writes or reads depth gets none.
TEST_F(RasterShaderTest, KeysThatLeaveDepthAloneDrawTheSamePixelsWithoutTheDepthImage) {
    RasterUbershader *uber = ubershader(1);
    ASSERT_NE(uber, nullptr);
    size_t colorOnlyCases = 0;
    constexpr uint32_t Texels = (1u << 17) | (1u << 18);
    for (const RasterKeyCase &c : rasterKeyCases()) {
        for (const bool textured : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (textured ? "" : " without textures"));
            RasterDraw draw = texturedDraw();
            c.make(draw);
            if (!textured) {
                draw.key.flags &= ~Texels;
            }
            RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, 1);
            std::unique_ptr<RasterShader> shader = RasterShader::build(device(), draw.key, uber->getPipelineLayout(),
                RenderShaderFormat::SPIRV, kit.multisampling(), nullptr, s_modules);
            ASSERT_NE(shader, nullptr);
            if (!RasterPipelineOptions::keyNeedsNoDepth(draw.key)) {
                EXPECT_EQ(shader->colorOnlyPipeline, nullptr);
                continue;
            }
            ASSERT_NE(shader->colorOnlyPipeline, nullptr);
            colorOnlyCases++;
            const std::vector<uint32_t> withDepth = kit.render(draw, shader->pipeline.get(), uber->getPipelineLayout());
            const std::vector<uint32_t> colorOnly =
                kit.render(draw, shader->colorOnlyPipeline.get(), uber->getPipelineLayout(), false);
            ASSERT_FALSE(withDepth.empty());
            EXPECT_TRUE(colorOnly == withDepth) << differences(colorOnly, withDepth);
        }
    }
    // The table holds keys of both kinds.
    EXPECT_GT(colorOnlyCases, 0u);
    EXPECT_LT(colorOnlyCases, 2 * rasterKeyCases().size());
}

// A quad in one shade colour whose combiner passes the primitive colour and alpha on:
// (PRIM - 0) * K5 + 0 with K5 = 1.
RasterDraw primitiveDraw(const float (&prim)[4], const float (&shade)[4], uint32_t omL) {
    RasterDraw draw;
    setOneCycleCombiner(draw.key, {Prim, ZeroAB, K5, ZeroD, AZero, AZero, AZero, 3});
    draw.key.omL = omL;
    draw.key.flags = FlagSmooth;
    std::copy(std::begin(prim), std::end(prim), draw.rdp.primColor);
    draw.rdp.convertK[5] = 255;
    addRasterQuad(draw, 0, 0, Size, Size, 0.5f, shade);
    return draw;
}

const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Hand-computed pixels: the primitive colour comes out of the combiner as it went in; the
// transparency blend mixes c at weight alpha over the target, c * a + dst * (1 - a); forced fog
// mixes fog and c by shade alpha without reading the target. The alpha is the coverage: seven of
// a covered pixel's eight units.
TEST_F(RasterShaderTest, HandComputedPixelsAnchorTheCombinerAndBlender) {
    {
        SCOPED_TRACE("primitive colour");
        const float prim[4] = {unorm(51), unorm(102), unorm(153), 1.0f};
        const Drawn drawn = drawBoth(primitiveDraw(prim, White, 0));
        ASSERT_FALSE(drawn.specialized.empty());
        EXPECT_EQ(drawn.specialized, std::vector<uint32_t>(Size * Size, rgba8(51, 102, 153, 7)));
        EXPECT_EQ(drawn.ubershader, drawn.specialized);
    }
    {
        SCOPED_TRACE("transparency");
        const float prim[4] = {1.0f, 0.0f, 1.0f, unorm(51)};
        RasterDraw draw = primitiveDraw(prim, White, ForceBlend | blender(0, 0, 1, 0));
        draw.clearColor = rgba8(0, 255, 255, 255);
        const Drawn drawn = drawBoth(draw);
        ASSERT_FALSE(drawn.specialized.empty());
        // 255 * 51/255 + 0 = 51; 0 + 255 * 204/255 = 204; 255 * 51/255 + 255 * 204/255 = 255.
        EXPECT_EQ(drawn.specialized, std::vector<uint32_t>(Size * Size, rgba8(51, 204, 255, 7)));
        EXPECT_EQ(drawn.ubershader, drawn.specialized);
    }
    {
        SCOPED_TRACE("fog");
        const float prim[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        const float shade[4] = {1.0f, 1.0f, 1.0f, unorm(51)};
        RasterDraw draw = primitiveDraw(prim, shade, ForceBlend | blender(3, 2, 0, 0));
        draw.rdp.fogColor[0] = 1.0f;
        draw.clearColor = rgba8(9, 9, 9, 9);
        EXPECT_FALSE(RasterPipelineOptions::fromKey(draw.key).dualSourceBlend);
        const Drawn drawn = drawBoth(draw);
        ASSERT_FALSE(drawn.specialized.empty());
        // 1 * 0.2 + 0 * 0.8 = 0.2; 0; 0 * 0.2 + 1 * 0.8 = 0.8.
        EXPECT_EQ(drawn.specialized, std::vector<uint32_t>(Size * Size, rgba8(51, 0, 204, 7)));
        EXPECT_EQ(drawn.ubershader, drawn.specialized);
    }
}

// A 4 x 4 console texture replaced by an 8 x 8 image, drawn over the 16 x 16 target at four
// pixels per console texel (two per replacement texel), with the pack's half-texel shift. Point
// sampling shows console texel i over the coordinates [i, i + 1): pixel k's centre lies at
// (k + 0.5) / 4, so it shows replacement texel floor(k / 2), unshifted (shifted, it would show
// texel floor(k / 2) + 1). The console's filter weighs texel i fully at the coordinate i, half a
// texel up and left of point sampling: filtered, the shift stays, and pixel k samples the
// replacement at 2 ((k + 0.5) / 4 + 0.5) = (k + 0.5) / 2 + 1, where the ramp of 32 per texel reads
// 16 k + 40 (16 k + 8 unshifted).
TEST_F(RasterShaderTest, AReplacementsHalfTexelShiftFollowsTheConsolesFilterOnly) {
    RasterDraw draw;
    setOneCycleCombiner(draw.key, {Texel0, ZeroAB, K5, ZeroD, AZero, AZero, AZero, 6});
    draw.key.omH = 1u << 19;  // perspective: the coordinates are not halved
    draw.key.flags = FlagSmooth | FlagTexel0 | FlagUpscale;
    draw.rdp.convertK[5] = 255;
    addRasterQuad(draw, 0, 0, Size, Size, 0.5f, White, 4.0f, 4.0f);
    RasterDrawTexture replacement;
    replacement.width = 8;
    replacement.height = 8;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            replacement.texels.push_back(rgba8(x * 32, y * 32, 128, 255));
        }
    }
    draw.textures.push_back(replacement);
    RDPTile tile;
    tile.lrs = 3 * 4.0f;
    tile.lrt = 3 * 4.0f;
    GPUTile gpu;
    gpu.tcScale[0] = gpu.tcScale[1] = 2.0f;
    gpu.ulScale[0] = gpu.ulScale[1] = 2.0f;
    gpu.textureDimensions[0] = gpu.textureDimensions[1] = 8.0f;
    gpu.textureDimensions[2] = 1.0f;
    gpu.flags = GPUTile::HighResolution | GPUTile::HalfTexelOffset;
    draw.rdpTiles.push_back(tile);
    draw.gpuTiles.push_back(gpu);

    // The colours of the target (alpha, the coverage, aside) where `region` pixels from the top
    // left are compared, and the expected ones there, the drawn ones elsewhere.
    const auto compare = [](const std::vector<uint32_t> &drawn, uint32_t region, auto expected) {
        std::vector<uint32_t> got(drawn.size()), want(drawn.size());
        for (uint32_t i = 0; i < drawn.size(); i++) {
            const uint32_t x = i % Size, y = i / Size;
            got[i] = drawn[i] & 0xFFFFFFu;
            want[i] = x < region && y < region ? expected(x, y) : got[i];
        }
        EXPECT_TRUE(got == want) << differences(got, want);
    };
    {
        SCOPED_TRACE("point sampled");
        const Drawn drawn = drawBoth(draw);
        ASSERT_FALSE(drawn.specialized.empty());
        EXPECT_EQ(drawn.ubershader, drawn.specialized) << differences(drawn.ubershader, drawn.specialized);
        compare(drawn.specialized, Size, [](uint32_t x, uint32_t y) { return rgba8(x / 2 * 32, y / 2 * 32, 128, 0); });
    }
    {
        SCOPED_TRACE("filtered");
        draw.key.flags |= 1u << 4;  // bilinear
        const Drawn drawn = drawBoth(draw);
        ASSERT_FALSE(drawn.specialized.empty());
        EXPECT_EQ(drawn.ubershader, drawn.specialized) << differences(drawn.ubershader, drawn.specialized);
        // Up to pixel 11 both taps lie inside the image.
        compare(drawn.specialized, 12, [](uint32_t x, uint32_t y) { return rgba8(16 * x + 40, 16 * y + 40, 128, 0); });
    }
}

// The eleven ubershader pipelines at one and four samples, and four samples drawing the same
// pixels in both builds (over a multisampled depth copy, with partly covered pixels).
TEST_F(RasterShaderTest, ElevenUbershaderPipelinesAndFourSamples) {
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        RasterUbershader *uber = ubershader(samples);
        ASSERT_NE(uber, nullptr);
        for (uint32_t variant = 0; variant < RasterUbershader::VariantCount; variant++) {
            EXPECT_NE(uber->pipelines[variant], nullptr) << variant;
        }
        EXPECT_NE(uber->postBlendNoiseAdd, nullptr);
        EXPECT_NE(uber->postBlendNoiseSubtract, nullptr);
        EXPECT_NE(uber->postBlendNoiseSubtractNegative, nullptr);
        EXPECT_EQ(uber->getPipeline(true, false, true), uber->pipelines[5].get());
    }

    const Drawn drawn = drawBoth(fourSampleDecalDraw(), 4);
    ASSERT_FALSE(drawn.specialized.empty());
    EXPECT_TRUE(drawn.specialized == drawn.ubershader) << differences(drawn.specialized, drawn.ubershader);
    EXPECT_GT(distinctPixels(drawn.specialized), 2u);
}

// --- The general variants -------------------------------------------------------------------

// The draws of one frame: `base` over the whole target and two more keys of its general variant
// (the same other modes and flags, other combiners and RDP values) over overlapping parts of it.
// Their combiners pick every kind of input: the pixel's own (shade and its alpha, noise, texels
// and their alphas, the combined colour, the LOD fraction) and the draw's (primitive,
// environment, key centre and scale, K4, K5, the primitive LOD fraction, one, zero).
std::vector<RasterDraw> mixedFrame(const RasterDraw &base) {
    constexpr uint32_t KeyCenter = 6, K4 = 7, KeyScale = 6, CombinedAlpha = 7, Texel0Alpha = 8, Texel1Alpha = 9,
                       ShadeAlpha = 11, EnvAlpha = 12, PrimLod = 14, Noise = 7, One = 6, AOne = 6, ALod = 0,
                       APrimLod = 6;
    // Per sibling, its first and second cycle. One-cycle mode reads the second cycle's fields;
    // either cycle's a input 7 makes the noise.
    const Cycle twoCycles[2][2] = {
        {{Texel0, KeyCenter, KeyScale, Env, Texel1, Prim, ALod, Shade},
            {Combined, Texel0, CombinedAlpha, Texel1, Combined, AZero, Texel1, Combined}},
        {{Noise, K4, K5, Texel1, AOne, Env, APrimLod, Texel0},
            {Shade, Combined, Texel1Alpha, Combined, Combined, Texel0, Shade, AOne}},
    };
    const Cycle oneCycles[2][2] = {
        {{Shade, Prim, EnvAlpha, Env, Texel0, Shade, APrimLod, Prim},
            {Texel0, KeyCenter, PrimLod, Env, Texel0, Shade, APrimLod, Prim}},
        {{One, Env, Texel0Alpha, Texel0, Shade, Prim, AOne, Texel1},
            {Noise, K4, ShadeAlpha, Shade, Env, AZero, ALod, Texel1}},
    };
    const bool twoCycle = ((base.key.omH >> 20) & 3u) == 1u;
    std::vector<RasterDraw> draws(3, base);
    for (uint32_t i = 1; i < 3; i++) {
        RasterDraw &draw = draws[i];
        const Cycle(&cycles)[2] = twoCycle ? twoCycles[i - 1] : oneCycles[i - 1];
        setCombiner(draw.key, cycles[0], cycles[1]);
        draw.rdp.convertK[4] = 77;
        draw.rdp.convertK[5] = 200;
        const float keyCenter[3] = {0.3f, 0.6f, 0.9f};
        const float keyScale[3] = {0.5f, 0.25f, 0.75f};
        std::copy(std::begin(keyCenter), std::end(keyCenter), draw.rdp.keyCenter);
        std::copy(std::begin(keyScale), std::end(keyScale), draw.rdp.keyScale);
        draw.rdp.primLOD[0] = 0.4f;
        draw.rdp.envColor[3] = unorm(190);
        draw.instanceIndex = i;
        draw.highlightColor = 0;
        // Draw 1 over the top left, draw 2 over the bottom right, overlapping in the middle; the
        // first draw shows alone in the other two corners.
        for (RasterVertex &vertex : draw.vertices) {
            vertex.position[0] = vertex.position[0] * 0.5f + (i == 2 ? Size * 0.375f : 0.0f);
            vertex.position[1] = vertex.position[1] * 0.75f + (i == 2 ? Size * 0.25f : 0.0f);
        }
    }
    return draws;
}

// The frame's pixels with one pipeline per draw.
std::vector<uint32_t> drawFrame(RasterDrawKit &kit, const std::vector<RasterDraw> &draws,
    const std::vector<const RenderPipeline *> &pipelines, const RenderPipelineLayout *layout, bool withDepth = true) {
    std::vector<const RasterDraw *> pointers;
    for (const RasterDraw &draw : draws) {
        pointers.push_back(&draw);
    }
    return kit.renderFrame(pointers, pipelines, layout, withDepth);
}

// The frame of each key of the table (one sample), and the four-sample decal.
struct VariantFrame {
    std::string name;
    RasterDraw base;
    uint32_t samples;
};

std::vector<VariantFrame> tableFrames() {
    std::vector<VariantFrame> frames;
    for (const RasterKeyCase &c : rasterKeyCases()) {
        RasterDraw draw = texturedDraw();
        c.make(draw);
        frames.push_back({c.name, draw, 1});
    }
    frames.push_back({"four-sample decal", fourSampleDecalDraw(), 4});
    return frames;
}

// Every key of the table with two more of its variant, in one frame: the variant draws the
// frame's pixels as the keys' own pipelines do, and so do their pipelines without the highlight
// for a frame without one. At four samples too, over the partly covered decal draw.
TEST_F(RasterShaderTest, GeneralVariantsDrawFramesOfMixedKeysAsTheKeysOwnPipelines) {
    const std::vector<VariantFrame> frames = tableFrames();

    std::set<uint64_t> variants;
    for (const VariantFrame &frame : frames) {
        SCOPED_TRACE(frame.name);
        RasterUbershader *uber = ubershader(frame.samples);
        ASSERT_NE(uber, nullptr);
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, frame.samples);
        const std::vector<RasterDraw> draws = mixedFrame(frame.base);
        const RasterGeneralVariant variant = RasterGeneralVariant::forKey(frame.base.key);
        variants.insert(variant.hash());

        const std::unique_ptr<RenderShader> vertexShader = device()->createShader(
            EmbeddedShaders::ubershaderVertex.spirv, EmbeddedShaders::ubershaderVertex.spirvSize, "VSMain",
            RenderShaderFormat::SPIRV);
        ASSERT_NE(vertexShader, nullptr);
        const std::unique_ptr<RasterGeneralPipelines> general = RasterGeneralPipelines::build(variant, device(),
            uber->getPipelineLayout(), vertexShader.get(), s_generalModules, kit.multisampling());
        ASSERT_NE(general, nullptr);

        std::vector<std::unique_ptr<RasterShader>> shaders;
        std::vector<const RenderPipeline *> own, plain, onVariant;
        for (const RasterDraw &draw : draws) {
            EXPECT_EQ(RasterGeneralVariant::forKey(draw.key), variant);
            shaders.push_back(RasterShader::build(device(), draw.key, uber->getPipelineLayout(),
                RenderShaderFormat::SPIRV, kit.multisampling(), nullptr, s_modules));
            ASSERT_NE(shaders.back(), nullptr);
            ASSERT_NE(shaders.back()->plainPipeline, nullptr);
            own.push_back(shaders.back()->pipeline.get());
            plain.push_back(shaders.back()->plainPipeline.get());
            onVariant.push_back(general->pipeline.get());
        }
        const std::vector<uint32_t> specialized = drawFrame(kit, draws, own, uber->getPipelineLayout());
        ASSERT_EQ(specialized.size(), size_t(Size * Size));
        const std::vector<uint32_t> onGeneral = drawFrame(kit, draws, onVariant, uber->getPipelineLayout());
        EXPECT_TRUE(onGeneral == specialized) << "general variant: " << differences(onGeneral, specialized);
        EXPECT_GT(distinctPixels(specialized), 2u);
        // The ubershader, which picks the combiner's inputs in its vertex stage, on the same frame.
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(frame.base.key);
        const std::vector<const RenderPipeline *> onUbershader(draws.size(),
            uber->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate));
        const std::vector<uint32_t> ubershaderPixels = drawFrame(kit, draws, onUbershader, uber->getPipelineLayout());
        EXPECT_TRUE(ubershaderPixels == specialized) << "ubershader: " << differences(ubershaderPixels, specialized);

        // The pipelines without the highlight, on the frame without one.
        std::vector<RasterDraw> unhighlighted = draws;
        for (RasterDraw &draw : unhighlighted) {
            draw.highlightColor = 0;
        }
        const std::vector<uint32_t> withCode = drawFrame(kit, unhighlighted, own, uber->getPipelineLayout());
        const std::vector<uint32_t> withoutCode = drawFrame(kit, unhighlighted, plain, uber->getPipelineLayout());
        EXPECT_TRUE(withoutCode == withCode) << "plain pipelines: " << differences(withoutCode, withCode);
        if (draws.front().highlightColor != 0) {
            EXPECT_FALSE(withCode == specialized) << "the highlighted frame shows its highlight";
        }
    }
    // Frames of several variants.
    EXPECT_GT(variants.size(), frames.size() / 2);
}

// --- The coarse variants --------------------------------------------------------------------

// A frame for every coarse variant: the table's keys, then for each variant none of them draws
// on, a one-cycle key changed to its cycle type, texel set and plainness (a threshold alpha
// compare makes a key other than plain). In each frame the draws differ in their combiners, and
// the siblings also in what a coarse variant reads per draw (shading, the blender), yet share the
// variant; each draw on its coarse pipeline must leave the pixels of the keys' own pipelines, and
// where every key of the frame needs no depth, so must the frame drawn without the depth image on
// the plain variants' pipelines for it.
TEST_F(RasterShaderTest, CoarseVariantsDrawFramesOfMixedKeysAsTheKeysOwnPipelines) {
    std::vector<VariantFrame> frames = tableFrames();
    std::set<uint32_t> tableVariants;
    for (const VariantFrame &frame : frames) {
        const std::optional<RasterCoarseVariant> variant = RasterCoarseVariant::forKey(frame.base.key);
        if (variant) {
            tableVariants.insert(variant->index());
        }
    }
    // Texel 0 times shade, or shade times shade without texels.
    static constexpr Cycle texelTimesShade = {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, Shade, AZero};
    static constexpr Cycle shadeTimesShade = {Shade, ZeroAB, Shade, ZeroD, Shade, AZero, Shade, AZero};
    static constexpr Cycle combinedTimesShade = {Combined, ZeroAB, Shade, ZeroD, Combined, AZero, Shade, AZero};
    for (const RasterCoarseVariant &variant : RasterCoarseVariant::all()) {
        if (tableVariants.count(variant.index()) != 0) {
            continue;
        }
        RasterDraw draw = texturedDraw();
        const Cycle &first = variant.texels == RasterCoarseVariant::NoTexels ? shadeTimesShade : texelTimesShade;
        setOneCycleCombiner(draw.key, first);
        if (variant.cycleType == 1) {
            draw.key.omH |= TwoCycle;
            setCombiner(draw.key, first, combinedTimesShade);
        } else if (variant.cycleType == 2) {
            draw.key.omH |= CopyMode;
        }
        draw.key.flags &= ~(FlagTexel0 | FlagTexel1);
        if (variant.texels == RasterCoarseVariant::FirstTexel) {
            draw.key.flags |= FlagTexel0;
        } else if (variant.texels == RasterCoarseVariant::PerDraw) {
            draw.key.flags |= FlagTexel0 | FlagTexel1;
        }
        if (!variant.plain) {
            draw.key.omL |= 1; // threshold alpha compare
            draw.rdp.blendColor[3] = 0.5f;
        }
        frames.push_back({"cycle type " + std::to_string(variant.cycleType) + ", texels " +
                              std::to_string(variant.texels) + (variant.plain ? ", plain" : ""),
            draw, 1});
    }

    const std::unique_ptr<RenderShader> vertexShader = device()->createShader(EmbeddedShaders::ubershaderVertex.spirv,
        EmbeddedShaders::ubershaderVertex.spirvSize, "VSMain", RenderShaderFormat::SPIRV);
    ASSERT_NE(vertexShader, nullptr);
    // Each variant's pixel shader made once per sample count, and only the pipelines the frames'
    // keys ask for.
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<RenderShader>> pixelShaders;
    std::map<std::pair<uint32_t, uint32_t>, RasterCoarsePipelines> built;
    const auto coarseFor = [&](const RasterDraw &draw, uint32_t samples,
                               const RasterDrawKit &kit) -> RasterPipelinePair {
        const std::optional<RasterCoarseVariant> variant = RasterCoarseVariant::forKey(draw.key);
        if (!variant) {
            return {};
        }
        std::unique_ptr<RenderShader> &pixelShader = pixelShaders[{variant->index(), samples}];
        if (pixelShader == nullptr) {
            pixelShader = RasterCoarsePipelines::pixelShader(*variant, device(), s_generalModules, kit.multisampling());
        }
        if (pixelShader == nullptr) {
            return {};
        }
        RasterCoarsePipelines &coarse = built[{variant->index(), samples}];
        coarse.variant = *variant;
        RasterPipelineOptions options = RasterPipelineOptions::fromKey(draw.key);
        std::vector<uint32_t> states = {variant->stateIndex(options)};
        options.colorOnly = true;
        states.push_back(variant->stateIndex(options));
        for (const uint32_t state : states) {
            if (variant->drawsState(state) && coarse.pipelines[state] == nullptr) {
                coarse.pipelines[state] = RasterCoarsePipelines::buildState(*variant, state, device(),
                    ubershader(samples)->getPipelineLayout(), vertexShader.get(), pixelShader.get(),
                    kit.multisampling(), s_library->usesHDR);
            }
        }
        return coarse.forKey(draw.key);
    };
    std::set<uint32_t> drawnVariants;
    size_t colorOnlyFrames = 0;
    for (const VariantFrame &frame : frames) {
        SCOPED_TRACE(frame.name);
        RasterUbershader *uber = ubershader(frame.samples);
        ASSERT_NE(uber, nullptr);
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, frame.samples);
        std::vector<RasterDraw> draws = mixedFrame(frame.base);
        if (!RasterCoarseVariant::forKey(frame.base.key)) {
            continue; // a key no coarse variant draws (texture memory, say)
        }
        draws[1].key.flags ^= FlagSmooth;
        draws[2].key.omL ^= blender(3, 2, 0, 0);
        draws[2].rdp.fogColor[1] = unorm(200);

        // Each draw on its own coarse variant; a sibling that has none on the ubershader.
        std::vector<std::unique_ptr<RasterShader>> shaders;
        std::vector<const RenderPipeline *> own, onVariant, onVariantColorOnly;
        for (const RasterDraw &draw : draws) {
            shaders.push_back(RasterShader::build(device(), draw.key, uber->getPipelineLayout(),
                RenderShaderFormat::SPIRV, kit.multisampling(), nullptr, s_modules, RasterShader::Pipelines::Highlighted));
            ASSERT_NE(shaders.back(), nullptr);
            own.push_back(shaders.back()->pipeline.get());
            const std::optional<RasterCoarseVariant> variant = RasterCoarseVariant::forKey(draw.key);
            const RasterPipelinePair forKey = coarseFor(draw, frame.samples, kit);
            if (variant) {
                ASSERT_NE(forKey.withDepth, nullptr);
                drawnVariants.insert(variant->index());
                onVariant.push_back(forKey.withDepth);
            } else {
                const RasterPipelineOptions options = RasterPipelineOptions::fromKey(draw.key);
                onVariant.push_back(uber->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate));
            }
            onVariantColorOnly.push_back(forKey.colorOnly);
        }
        const std::vector<uint32_t> specialized = drawFrame(kit, draws, own, uber->getPipelineLayout());
        ASSERT_EQ(specialized.size(), size_t(Size * Size));
        const std::vector<uint32_t> onCoarse = drawFrame(kit, draws, onVariant, uber->getPipelineLayout());
        EXPECT_TRUE(onCoarse == specialized) << "coarse variant: " << differences(onCoarse, specialized);
        // A frame of keys that need no depth, as the renderer draws it: without the depth image.
        if (std::find(onVariantColorOnly.begin(), onVariantColorOnly.end(), nullptr) == onVariantColorOnly.end()) {
            colorOnlyFrames++;
            const std::vector<uint32_t> colorOnly =
                drawFrame(kit, draws, onVariantColorOnly, uber->getPipelineLayout(), false);
            EXPECT_TRUE(colorOnly == specialized) << "without depth: " << differences(colorOnly, specialized);
        }
        // Copy mode without texels copies the default texel everywhere.
        if (!(((frame.base.key.omH >> 20) & 3u) == 2u && (frame.base.key.flags & (FlagTexel0 | FlagTexel1)) == 0)) {
            EXPECT_GT(distinctPixels(specialized), 2u);
        }
    }
    EXPECT_EQ(drawnVariants.size(), size_t(RasterCoarseVariant::VariantCount));
    EXPECT_GT(colorOnlyFrames, 0u);
}

// --- The Direct3D 12 raster shaders ---------------------------------------------------------

class HlslRasterShaderTest : public RasterShaderTest {
protected:
    struct Stages {
        HlslModule vertex;
        HlslModule pixel;
    };

    // A pipeline of two compiled HLSL stages on the raster layout: with the pipeline state of
    // `key`, or with the state of the ubershader variant for `key`.
    static std::unique_ptr<RenderPipeline> hlslPipeline(const ShaderDescription &key, const Stages &stages,
        uint32_t sampleCount, bool asUbershader) {
        RasterUbershader *uber = ubershader(sampleCount);
        EXPECT_NE(uber, nullptr);
        if (uber == nullptr) {
            return nullptr;
        }
        RenderMultisampling multisampling;
        multisampling.sampleCount = sampleCount;
        std::unique_ptr<RenderShader> vertexShader = device()->createShader(stages.vertex.words.data(),
            stages.vertex.words.size() * sizeof(uint32_t), "VSMain", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> pixelShader = device()->createShader(stages.pixel.words.data(),
            stages.pixel.words.size() * sizeof(uint32_t), "PSMain", RenderShaderFormat::SPIRV);
        EXPECT_NE(vertexShader, nullptr);
        EXPECT_NE(pixelShader, nullptr);
        if (vertexShader == nullptr || pixelShader == nullptr) {
            return nullptr;
        }
        RasterPipelineDesc request = RasterShader::pipelineRequest(key, device(), uber->getPipelineLayout(),
            vertexShader.get(), pixelShader.get(), multisampling);
        if (asUbershader) {
            const RasterPipelineOptions options = request.options;
            request.options = {};
            request.options.dualSourceBlend = true;
            request.options.disableDepthClip = true;
            request.options.depthTest = options.depthTest;
            request.options.depthWrite = options.depthWrite;
            request.options.alphaAccumulate = options.alphaAccumulate;
            request.options.usesHDR = s_library->usesHDR;
        }
        std::unique_ptr<RenderPipeline> pipeline = RasterShader::createPipeline(request);
        EXPECT_NE(pipeline, nullptr);
        return pipeline;
    }

    static std::vector<uint32_t> drawWith(const RasterDraw &draw, const RenderPipeline *pipeline,
        uint32_t sampleCount) {
        RasterUbershader *uber = ubershader(sampleCount);
        if (uber == nullptr || pipeline == nullptr) {
            return {};
        }
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, sampleCount);
        return kit.render(draw, pipeline, uber->getPipelineLayout());
    }

    // A key's generated texts, each compiled with its raster library as Direct3D 12 links them.
    static Stages compileGenerated(const ShaderDescription &key, uint32_t sampleCount) {
        const RasterShaderText text = RasterShader::generateShaderText(key);
        Stages stages;
        stages.vertex = compileRasterHlsl(text.vertex + "\n#include \"raster_vs.hlsl\"\n", "VSMain",
            HlslStage::Vertex, false, true);
        stages.pixel = compileRasterHlsl(text.pixel + "\n#include \"raster_ps.hlsl\"\n", "PSMain", HlslStage::Pixel,
            sampleCount >= 2, true);
        return stages;
    }

    static Stages compileUbershader(uint32_t sampleCount) {
        const std::string text = "#include \"raster_ubershader.hlsl\"\n";
        Stages stages;
        stages.vertex = compileRasterHlsl(text, "VSMain", HlslStage::Vertex, false, false);
        stages.pixel = compileRasterHlsl(text, "PSMain", HlslStage::Pixel, sampleCount >= 2, false);
        return stages;
    }

    struct SampledCase {
        std::string name;
        RasterDraw draw;
        uint32_t sampleCount = 1;
    };

    // The specialised Vulkan pipeline's pixels of a case of keyTable(), drawn once per suite.
    static const std::vector<uint32_t> &expectedPixels(const SampledCase &c) {
        static std::map<std::string, std::vector<uint32_t>> drawn;
        std::vector<uint32_t> &pixels = drawn[c.name];
        if (pixels.empty()) {
            pixels = drawSpecialized(c.draw, c.sampleCount);
        }
        return pixels;
    }

    // The keys of the specialised-pipeline table at one sample, and the decal-depth key with a
    // partly covered edge at four.
    static std::vector<SampledCase> keyTable() {
        std::vector<SampledCase> table;
        for (const RasterKeyCase &c : rasterKeyCases()) {
            SampledCase &entry = table.emplace_back();
            entry.name = c.name;
            entry.draw = texturedDraw();
            c.make(entry.draw);
        }
        SampledCase &multisampled = table.emplace_back();
        multisampled.name = "decal depth at four samples";
        multisampled.sampleCount = 4;
        multisampled.draw = fourSampleDecalDraw();
        return table;
    }
};

// Compiling the front end's way is the slow part: the keys' texts compile on a few threads.
TEST_F(HlslRasterShaderTest, GeneratedTextsDrawTheSpecializedPixels) {
    const std::vector<SampledCase> table = keyTable();
    std::vector<Stages> compiled(table.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (std::thread &thread : threads) {
        thread = std::thread([&] {
            for (size_t i = next++; i < table.size(); i = next++) {
                compiled[i] = compileGenerated(table[i].draw.key, table[i].sampleCount);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < table.size(); i++) {
        const SampledCase &c = table[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(compiled[i].vertex.error, "");
        ASSERT_EQ(compiled[i].pixel.error, "");
        const std::unique_ptr<RenderPipeline> pipeline = hlslPipeline(c.draw.key, compiled[i], c.sampleCount, false);
        const std::vector<uint32_t> drawn = drawWith(c.draw, pipeline.get(), c.sampleCount);
        const std::vector<uint32_t> &expected = expectedPixels(c);
        ASSERT_EQ(drawn.size(), size_t(Size * Size));
        EXPECT_TRUE(drawn == expected) << differences(drawn, expected);
        EXPECT_GT(distinctPixels(drawn), 2u);
    }
}

// One pipeline per sample count and variant, as the ubershader's.
TEST_F(HlslRasterShaderTest, UbershaderDrawsTheSpecializedPixels) {
    std::map<uint32_t, Stages> ubershaders;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<RenderPipeline>> pipelines;
    for (const SampledCase &c : keyTable()) {
        SCOPED_TRACE(c.name);
        if (ubershaders.count(c.sampleCount) == 0) {
            ubershaders[c.sampleCount] = compileUbershader(c.sampleCount);
        }
        const Stages &stages = ubershaders[c.sampleCount];
        ASSERT_EQ(stages.vertex.error, "");
        ASSERT_EQ(stages.pixel.error, "");
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(c.draw.key);
        const uint32_t variant =
            RasterUbershader::variantIndex(options.depthTest, options.depthWrite, options.alphaAccumulate);
        std::unique_ptr<RenderPipeline> &pipeline = pipelines[{c.sampleCount, variant}];
        if (pipeline == nullptr) {
            pipeline = hlslPipeline(c.draw.key, stages, c.sampleCount, true);
        }
        const std::vector<uint32_t> drawn = drawWith(c.draw, pipeline.get(), c.sampleCount);
        const std::vector<uint32_t> &expected = expectedPixels(c);
        ASSERT_EQ(drawn.size(), size_t(Size * Size));
        EXPECT_TRUE(drawn == expected) << differences(drawn, expected);
    }
}

// The libraries declare RenderParams with the very lines a key's text starts with, so that the
// two sides of a link agree on it.
TEST_F(HlslRasterShaderTest, GeneratedTextsDeclareTheLibrariesRenderParams) {
    std::istringstream header(readRasterHlsl("render_params.hlsl"));
    std::string lines;
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("//", 0) != 0) {
            lines += line + "\r\n";
        }
    }
    ASSERT_FALSE(lines.empty());
    lines += "\r\n";
    ShaderDescription key;
    key.flags = 1u << 3;
    const RasterShaderText text = RasterShader::generateShaderText(key);
    EXPECT_EQ(text.vertex.substr(0, lines.size()), lines);
    EXPECT_EQ(text.pixel.substr(0, lines.size()), lines);
}

TEST_F(HlslRasterShaderTest, ATextThatDoesNotCompileFailsWithTheCompilersMessage) {
    RasterDraw draw = texturedDraw();
    setOneCycleCombiner(draw.key, {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, 4, AZero});
    std::string text = RasterShader::generateShaderText(draw.key).pixel;
    const size_t call = text.find("RasterPS(getRenderParams()");
    ASSERT_NE(call, std::string::npos);
    text.replace(call, 26, "RasterPS(getRenderParamz()");
    const HlslModule broken = compileRasterHlsl(text + "\n#include \"raster_ps.hlsl\"\n", "PSMain", HlslStage::Pixel,
        false, true);
    EXPECT_TRUE(broken.words.empty());
    EXPECT_NE(broken.error.find("getRenderParamz"), std::string::npos) << broken.error;
    EXPECT_NE(broken.error.find("error"), std::string::npos) << broken.error;

    // An include outside the raster folder is refused, with the reason in the message.
    const HlslModule outside = compileRasterHlsl("#include \"../glsl/raster.frag\"\n", "PSMain", HlslStage::Pixel,
        false, false);
    EXPECT_TRUE(outside.words.empty());
    EXPECT_NE(outside.error.find("raster HLSL folder only"), std::string::npos) << outside.error;
}

} // namespace
} // namespace Vesmer
