// The texture cache's upload pass on the CPU driver: TMEM images queued as raw bytes come back
// from the decoded textures as the console would show them, with the validation layers quiet.
#include "shader_pass_kit.h"

#include "framebuffer/render_worker.h"
#include "textures/texture_cache.h"

#include <array>
#include <string>

namespace Vesmer {
namespace {

struct RGBA8 {
    uint8_t r, g, b, a;
};

// A 5-bit channel widened to 8 bits as the console's video output does.
uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

RGBA8 expandRGBA16(uint16_t v) {
    return {widen5((v >> 11) & 31), widen5((v >> 6) & 31), widen5((v >> 1) & 31), uint8_t((v & 1) ? 255 : 0)};
}

// TMEM byte address of byte `k` of row `y` (rows `stride` bytes apart): odd rows keep their
// 64-bit words with the two 32-bit halves swapped.
uint32_t rowByte(uint32_t y, uint32_t stride, uint32_t k) {
    return y * stride + ((y & 1) ? (((k / 4) ^ 1) * 4 + (k & 3)) : k);
}

class TextureCacheVulkanTest : public ShaderPassTest {
protected:
    void SetUp() override {
        ShaderPassTest::SetUp();
        direct = std::make_unique<RenderWorker>(device(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library());
    }
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        ShaderPassTest::TearDown();
    }

    std::vector<RGBA8> decoded(uint64_t hash) {
        uint32_t slot = 0;
        EXPECT_TRUE(cache->lookupTextureIndex(hash, 0, slot));
        Texture *texture = cache->getTexture(slot);
        if (texture == nullptr || texture->texture == nullptr) {
            ADD_FAILURE() << "no decoded texture";
            return {};
        }
        return readTexture<RGBA8>(texture->texture.get());
    }

    void expectTexels(const std::vector<RGBA8> &got, const std::vector<RGBA8> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("texel " + std::to_string(i));
            EXPECT_EQ(got[i].r, want[i].r);
            EXPECT_EQ(got[i].g, want[i].g);
            EXPECT_EQ(got[i].b, want[i].b);
            EXPECT_EQ(got[i].a, want[i].a);
        }
    }

    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheVulkanTest, DecodesRGBA16AndPaletteImagesLikeTheConsole) {
    std::array<uint8_t, 4096> rgba16{};
    std::vector<RGBA8> rgba16Expected;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint16_t v = uint16_t((x * 0x9E37 + y * 0x7F4A + (x ^ y) * 0x1111) & 0xFFFF);
            rgba16[rowByte(y, 32, x * 2)] = uint8_t(v >> 8);
            rgba16[rowByte(y, 32, x * 2 + 1)] = uint8_t(v);
            rgba16Expected.push_back(expandRGBA16(v));
        }
    }
    TileDescriptor rgbaTile;
    rgbaTile.fmt = 0;
    rgbaTile.siz = 2;
    rgbaTile.line = 4;

    // 4-bit colour indices into palette 3, whose sixteen RGBA16 entries sit 8 bytes apart.
    std::array<uint8_t, 4096> ci4{};
    std::array<uint16_t, 16> palette{};
    for (uint32_t e = 0; e < 16; e++) {
        palette[e] = uint16_t(0x0843 * e + (e & 1) + 0x3000 * (e & 3));
        ci4[2048 + 3 * 128 + e * 8] = uint8_t(palette[e] >> 8);
        ci4[2048 + 3 * 128 + e * 8 + 1] = uint8_t(palette[e]);
    }
    std::vector<RGBA8> ci4Expected;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint32_t index = (x * 7 + y * 3) & 15;
            uint8_t &byte = ci4[rowByte(y, 8, x / 2)];
            byte = uint8_t((x & 1) ? ((byte & 0xF0) | index) : ((byte & 0x0F) | (index << 4)));
            ci4Expected.push_back(expandRGBA16(palette[index]));
        }
    }
    TileDescriptor ciTile;
    ciTile.fmt = 2;
    ciTile.siz = 0;
    ciTile.line = 1;
    ciTile.palette = 3;

    cache->queueGPUUploadTMEM(1, 0, rgba16.data(), 4096, 16, 16, 0, rgbaTile, true);
    cache->queueGPUUploadTMEM(2, 0, ci4.data(), 4096, 16, 16, 0x8000, ciTile, true);
    cache->waitForUploads();

    {
        SCOPED_TRACE("RGBA16");
        expectTexels(decoded(1), rgba16Expected);
    }
    {
        SCOPED_TRACE("CI4");
        expectTexels(decoded(2), ci4Expected);
    }
}

} // namespace
} // namespace Vesmer
