// What each drawn tile samples: a tile copy of a framebuffer or the texture cache's texture.
#include "common/draw_call.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace {

// Bits of GPUTile::flags set here.
constexpr uint32_t TileCopyClearedBits = 0x1F;
constexpr uint32_t TileCopyBits = 6;  // high resolution, read from a copy
constexpr uint32_t TextureClearedBits = GPUTile::AlphaBit | 4 | GPUTile::HighResolution | GPUTile::TMEMImage |
                                        GPUTile::Mipmapped | GPUTile::HalfTexelOffset;

// Copy texels per tile texel: a 640 wide copy of a 320 wide tile gives 2.0.
float ratio(uint32_t copy, uint32_t tile) {
    // A tile of no texels has no scale to take; 1 keeps the shader's coordinates finite.
    return tile != 0 ? static_cast<float>(copy) / static_cast<float>(tile) : 1.0f;
}

} // namespace

// Reuses the slot freed last, and raises the count only when the free list is empty, so slot
// numbers stay dense.
uint32_t FramebufferRenderer::takeTextureSlot() {
    if (!m_freeTextureSlots.empty()) {
        const uint32_t slot = m_freeTextureSlots.back();
        m_freeTextureSlots.pop_back();
        return slot;
    }
    return m_textureSlotCount++;
}

// Only queues the binding and the SHADER_READ barrier; nothing is bound here. There is no search
// for an earlier entry, so two tiles sharing one copy take two slots.
uint32_t FramebufferRenderer::addTileCopyTexture(RenderTexture* texture) {
    const uint32_t slot = takeTextureSlot();
    m_extraTextureBindings.push_back({texture, slot});
    m_extraTextureBarriers.push_back({texture, RenderTextureLayout::SHADER_READ});
    return slot;
}

// Tile i writes record i, so gpuTiles must hold at least count records. Records of tiles whose
// used is not 1 keep their contents.
void FramebufferRenderer::applyTileCopyScales(const DrawCallTile* tiles, size_t count, GPUTile* gpuTiles,
                                              const FramebufferManager& framebuffers, TextureCache* textureCache,
                                              uint64_t frame) {
    for (size_t i = 0; i < count; ++i) {
        const DrawCallTile& tile = tiles[i];
        if (tile.used != 1) {
            continue;
        }
        GPUTile& gpu = gpuTiles[i];
        if (tile.usesTileCopy != 0) {
            const TileCopy* copy = framebuffers.findTileCopy(tile.hash);
            // A copy that was never made (or could not be) leaves the record alone: nothing may
            // bind a texture that does not exist.
            if (copy == nullptr || copy->invalid || copy->texture == nullptr) {
                continue;
            }
            gpu.tcScale[0] = ratio(copy->width, tile.tileCopyWidth);
            gpu.tcScale[1] = ratio(copy->height, tile.tileCopyHeight);
            // The upper-left scale follows the coordinate scale only on the axes the copy asks
            // for; otherwise it stays 1. With a ratio of 2 and only ulScaleS set, ulScale becomes
            // 2 and 1.
            gpu.ulScale[0] = copy->ulScaleS ? gpu.tcScale[0] : 1.0f;
            gpu.ulScale[1] = copy->ulScaleT ? gpu.tcScale[1] : 1.0f;
            gpu.texelShift[0] = copy->texelShift[0];
            gpu.texelShift[1] = copy->texelShift[1];
            gpu.texelMask[0] = copy->texelMask[0];
            gpu.texelMask[1] = copy->texelMask[1];
            gpu.textureIndex = addTileCopyTexture(copy->texture.get());
            gpu.textureDimensions[0] = static_cast<float>(copy->textureWidth);
            gpu.textureDimensions[1] = static_cast<float>(copy->textureHeight);
            gpu.textureDimensions[2] = 1.0f;
            // Bits above the low five survive. Flags of 0x38 become 0x20, then 0x26, and 0x27 when
            // tlutMode is 0.
            gpu.flags = (gpu.flags & ~TileCopyClearedBits) | TileCopyBits | (tile.tlutMode == 0 ? 1u : 0u);
            continue;
        }
        // Without a texture cache the default values of TextureUse go into the record, so it is
        // still filled in completely.
        TextureUse use;
        if (textureCache != nullptr) {
            textureCache->useTexture(tile.hash, frame, use);
        }
        gpu.tcScale[0] = use.scale.x;
        gpu.tcScale[1] = use.scale.y;
        gpu.ulScale[0] = use.scale.x;
        gpu.ulScale[1] = use.scale.y;
        // Written although constant, so that no shift or mask of an earlier tile copy stays in the
        // record.
        gpu.texelShift[0] = 0;
        gpu.texelShift[1] = 0;
        gpu.texelMask[0] = 0xFFFFFFFFu;
        gpu.texelMask[1] = 0xFFFFFFFFu;
        gpu.textureIndex = use.slot;
        gpu.textureDimensions[0] = use.size.width;
        gpu.textureDimensions[1] = use.size.height;
        gpu.textureDimensions[2] = use.size.mipLevels;
        uint32_t flags = gpu.flags & ~TextureClearedBits;
        // A replacement takes precedence: a tile that also overflows TMEM gets HighResolution and
        // not TMEMImage. The mipmap and half-texel bits are added independently of that choice.
        if (use.hasReplacement) {
            flags |= GPUTile::HighResolution;
        } else if (tile.tmemOverflow != 0) {
            flags |= GPUTile::TMEMImage;
        }
        flags |= use.hasMipmaps ? GPUTile::Mipmapped : 0u;
        flags |= use.shiftHalf ? GPUTile::HalfTexelOffset : 0u;
        gpu.flags = flags;
    }
}

} // namespace Vesmer
