// The raster shaders on the CPU driver. Per key of a table, the ubershader variant and the key's
// specialised pipeline draw into a cleared target and must leave the same pixels, bit for bit;
// hand-computed pixels anchor the combiner, the transparency blend and fog. The ubershader's
// eleven pipelines build at one and at four samples without a validation report.
#include "vulkan_drawing.h"

#include "shaders/raster_shader.h"
#include "shaders/raster_ubershader.h"
#include "shaders/shader_library.h"
#include "support/raster_draw_kit.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace Vesmer {
namespace {

constexpr uint32_t Size = 16;

// Combiner selectors of one cycle, colour a, b, c, d then alpha a, b, c, d.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// Colour selectors.
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, LodFraction = 13, K5 = 15,
                   ZeroAB = 8, ZeroC = 16, ZeroD = 7;
// Alpha selectors (a, b and d; c has no one).
constexpr uint32_t AZero = 7;

void setCombiner(ShaderDescription &key, const Cycle &c0, const Cycle &c1) {
    key.ccL = 0xFC000000u | (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    key.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) |
        (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// One-cycle mode reads the second cycle's selectors.
void setOneCycleCombiner(ShaderDescription &key, const Cycle &c) {
    setCombiner(key, c, c);
}

// Blender selectors P, A, M, B of both cycles into the other mode's high half.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0, uint32_t m1 = 0,
    uint32_t b1 = 0) {
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t CopyMode = 2u << 20;
constexpr uint32_t FlagSmooth = 1u << 3;
constexpr uint32_t FlagTexel0 = 1u << 17;
constexpr uint32_t FlagTexel1 = 1u << 18;
constexpr uint32_t FlagUpscale = 1u << 27;

float unorm(uint32_t byte) {
    return float(byte) / 255.0f;
}

// An 8x8 texture whose texels all differ.
RasterDrawTexture patternTexture(uint32_t seed) {
    RasterDrawTexture texture;
    texture.width = 8;
    texture.height = 8;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            texture.texels.push_back(
                rgba8((x * 32 + seed * 16) & 0xFF, (y * 32 + seed * 48) & 0xFF, ((x ^ y) * 29 + seed) & 0xFF,
                    255 - ((x + y) * 17 + seed * 8) % 256));
        }
    }
    return texture;
}

// Tile `index` reading texture `index` (8 by 8 texels) from gTextures.
void addTextureTile(RasterDraw &draw, uint32_t textureIndex) {
    RDPTile rdp;
    rdp.lrs = 7 * 4.0f;
    rdp.lrt = 7 * 4.0f;
    rdp.masks = 8;
    rdp.maskt = 8;
    GPUTile gpu;
    gpu.textureIndex = textureIndex;
    gpu.textureDimensions[0] = 8;
    gpu.textureDimensions[1] = 8;
    gpu.textureDimensions[2] = 1;
    draw.rdpTiles.push_back(rdp);
    draw.gpuTiles.push_back(gpu);
}

// A textured quad over the whole target, shade colours differing per corner, texture coordinates
// 0 to 16 (8 texels once halved).
RasterDraw texturedDraw() {
    RasterDraw draw;
    const float colors[4][4] = {{1.0f, 0.2f, 0.4f, 1.0f}, {0.2f, 1.0f, 0.6f, 0.8f}, {0.4f, 0.6f, 1.0f, 0.6f},
        {0.8f, 0.8f, 0.2f, 0.4f}};
    const float uvs[4][2] = {{0.0f, 0.0f}, {16.0f, 0.0f}, {0.0f, 16.0f}, {16.0f, 16.0f}};
    addRasterQuad(draw, 0, 0, Size, Size, 0.5f, colors, uvs);
    draw.textures.push_back(patternTexture(0));
    draw.textures.push_back(patternTexture(3));
    addTextureTile(draw, 0);
    addTextureTile(draw, 1);
    draw.key.flags = FlagSmooth | FlagTexel0 | FlagUpscale;
    draw.rdp.primColor[0] = unorm(200);
    draw.rdp.primColor[1] = unorm(100);
    draw.rdp.primColor[2] = unorm(50);
    draw.rdp.primColor[3] = unorm(128);
    draw.rdp.envColor[0] = unorm(20);
    draw.rdp.envColor[1] = unorm(40);
    draw.rdp.envColor[2] = unorm(60);
    draw.rdp.envColor[3] = unorm(80);
    draw.rdp.convertK[5] = 255;
    return draw;
}

// A CI4 8x8 texture in the texture-memory image with a 16-entry palette, in `tlut`'s format.
void addTMEMTile(RasterDraw &draw, uint32_t tlut) {
    draw.tmem.assign(4096, 0);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x += 2) {
            const uint32_t hi = (x + y) & 15, lo = (x * 3 + y * 5) & 15;
            uint32_t byte = y * 4 + x / 2;
            if (y & 1) {
                byte ^= 4; // odd rows swap the halves of each 64-bit word
            }
            draw.tmem[byte] = uint8_t((hi << 4) | lo);
        }
    }
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t entry = tlut == 0x8000 ? ((i * 2) << 11) | ((31 - i) << 6) | ((i * 7 % 32) << 1) | (i & 1)
                                              : ((i * 16 + 8) << 8) | (255 - i * 12);
        draw.tmem[2048 + i * 8] = uint8_t(entry >> 8);
        draw.tmem[2048 + i * 8 + 1] = uint8_t(entry);
    }
    RDPTile rdp;
    rdp.fmt = 2; // CI
    rdp.siz = 0; // 4-bit
    rdp.stride = 4;
    rdp.lrs = 7 * 4.0f;
    rdp.lrt = 7 * 4.0f;
    rdp.masks = 8;
    rdp.maskt = 8;
    GPUTile gpu;
    gpu.flags = GPUTile::TMEMImage;
    gpu.textureDimensions[0] = 8;
    gpu.textureDimensions[1] = 8;
    gpu.textureDimensions[2] = 1;
    draw.rdpTiles.assign(1, rdp);
    draw.gpuTiles.assign(1, gpu);
    draw.key.omH |= tlut;
    draw.key.flags |= 1u << 8;
}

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
        s_modulesParsed = RasterShader::parseSpirvModules(s_modules);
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

    // `draw` drawn with its ubershader variant and with its specialised pipeline.
    static Drawn drawBoth(const RasterDraw &draw, uint32_t sampleCount = 1) {
        Drawn drawn;
        RasterUbershader *uber = ubershader(sampleCount);
        EXPECT_NE(uber, nullptr);
        if (uber == nullptr) {
            return drawn;
        }
        RasterDrawKit kit(device(), s_queue.get(), s_library.get(), Size, Size, sampleCount);
        std::unique_ptr<RasterShader> shader = RasterShader::build(device(), draw.key, uber->getPipelineLayout(),
            RenderShaderFormat::SPIRV, kit.multisampling(), nullptr, s_modules);
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr) {
            return drawn;
        }
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(draw.key);
        drawn.ubershader = kit.render(draw,
            uber->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate),
            uber->getPipelineLayout());
        drawn.specialized = kit.render(draw, shader->pipeline.get(), uber->getPipelineLayout());
        EXPECT_EQ(drawn.specialized.size(), size_t(Size * Size));
        return drawn;
    }

    static std::unique_ptr<RenderCommandQueue> s_queue;
    static std::unique_ptr<ShaderLibrary> s_library;
    static std::map<uint32_t, std::unique_ptr<RasterUbershader>> s_ubershaders;
    static std::map<uint32_t, bool> s_ubershaderComplete;
    static RasterSpirvModules s_modules;
    static bool s_modulesParsed;
};

std::unique_ptr<RenderCommandQueue> RasterShaderTest::s_queue;
std::unique_ptr<ShaderLibrary> RasterShaderTest::s_library;
std::map<uint32_t, std::unique_ptr<RasterUbershader>> RasterShaderTest::s_ubershaders;
std::map<uint32_t, bool> RasterShaderTest::s_ubershaderComplete;
RasterSpirvModules RasterShaderTest::s_modules;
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
    const Cycle texelTimesShade = {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, Shade, AZero};
    struct Case {
        const char *name;
        std::function<void(RasterDraw &)> make;
    };
    const Case cases[] = {
        {"one-cycle texel times shade", [&](RasterDraw &d) { setOneCycleCombiner(d.key, texelTimesShade); }},
        {"two-cycle texel swap and wrap",
            [&](RasterDraw &d) {
                d.key.omH |= TwoCycle;
                d.key.flags |= FlagTexel1 | (1u << 13); // texel 1 mirrors in S
                setCombiner(d.key, {Texel1, Texel0, Shade, Texel0, 1, AZero, 4, 2},
                    {Texel0, ZeroAB, Combined, Combined, Combined, 2, 1, AZero});
            }},
        {"force-blend fog",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omL = ForceBlend | blender(3, 2, 0, 0);
                d.rdp.fogColor[0] = unorm(10);
                d.rdp.fogColor[1] = unorm(200);
                d.rdp.fogColor[2] = unorm(90);
            }},
        {"transparency over a known target",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omL = ForceBlend | blender(0, 0, 1, 0);
                d.clearColor = rgba8(30, 140, 250, 255);
            }},
        {"threshold alpha compare",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, {Texel0, ZeroAB, Shade, ZeroD, AZero, AZero, AZero, 1});
                d.key.omL = 1;
                d.rdp.blendColor[3] = 0.5f;
            }},
        {"dither alpha compare",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, {Shade, ZeroAB, K5, ZeroD, AZero, AZero, AZero, 4});
                d.key.omL = 3;
                d.instanceIndex = 3;
                d.frame.frameCount = 77;
            }},
        {"coverage discard",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, {Texel0, ZeroAB, K5, ZeroD, 4, AZero, 1, AZero});
                d.key.omL = 1u << 12; // coverage times alpha
            }},
        {"decal depth",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omL = 3u << 10;
                d.backgroundDepth = 0.5f;
                // Depth from 0.49 on the left to 0.51 on the right: the middle lies on the background.
                for (RasterVertex &v : d.vertices) {
                    v.position[2] = 0.49f + 0.02f * v.position[0] / Size;
                }
            }},
        {"copy mode", [&](RasterDraw &d) {
             d.key.omH |= CopyMode;
             d.key.omL = ForceBlend | blender(0, 0, 1, 0) | (1u << 4) | (1u << 5);
         }},
        {"TLUT 0x8000 from texture memory",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                addTMEMTile(d, 0x8000);
            }},
        {"TLUT 0xC000 from texture memory",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                addTMEMTile(d, 0xC000);
            }},
        {"mirror and clamp masks",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= (1u << 9) | (2u << 11); // S mirrors, T clamps
                d.rdpTiles[0].masks = 4;
                d.rdpTiles[0].lrt = 5 * 4.0f;
                d.key.omH |= 1u << 19; // perspective: coordinates are not halved, so they pass the tile
            }},
        {"three-point filter",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omH |= 2u << 12;
            }},
        {"bilinear filter",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= 1u << 4;
            }},
        {"average filter",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.omH |= 3u << 12;
                d.halfPixelOffset[0] = 1.0f / Size; // samples between texels
            }},
        {"two-tile level of detail",
            [&](RasterDraw &d) {
                d.key.omH |= TwoCycle | (1u << 16) | (1u << 19);
                d.key.flags |= FlagTexel1 | (1u << 28);
                setCombiner(d.key, {Texel1, Texel0, LodFraction, Texel0, 2, 1, 0, 1},
                    {Combined, ZeroAB, Shade, ZeroD, Combined, AZero, 4, AZero});
                // Texture coordinates step 1.5 texels per pixel.
                for (RasterVertex &v : d.vertices) {
                    v.uv[0] = v.position[0] * 1.5f;
                    v.uv[1] = v.position[1] * 1.5f;
                }
            }},
        {"flat shading",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags &= ~FlagSmooth;
            }},
        {"culling",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.key.flags |= 1u << 2;
                // The second triangle turned round: one of the two faces the other way.
                std::swap(d.vertices[4], d.vertices[5]);
            }},
        {"highlight",
            [&](RasterDraw &d) {
                setOneCycleCombiner(d.key, texelTimesShade);
                d.highlightColor = 0xFF208080u;
            }},
    };
    for (const Case &c : cases) {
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

    RasterDraw draw = texturedDraw();
    setOneCycleCombiner(draw.key, {Texel0, ZeroAB, Shade, ZeroD, 1, AZero, 4, AZero});
    draw.key.omL = 3u << 10; // decal depth
    draw.key.flags |= 2u << 30;
    draw.backgroundDepth = 0.5f;
    for (RasterVertex &v : draw.vertices) {
        v.position[2] = 0.49f + 0.02f * v.position[0] / Size;
    }
    // A triangle edge through the pixels, so that samples are partly covered.
    draw.vertices[2].position[0] = 3.3f;
    const Drawn drawn = drawBoth(draw, 4);
    ASSERT_FALSE(drawn.specialized.empty());
    EXPECT_TRUE(drawn.specialized == drawn.ubershader) << differences(drawn.specialized, drawn.ubershader);
    EXPECT_GT(distinctPixels(drawn.specialized), 2u);
}

} // namespace
} // namespace Vesmer
