/*
 * Caches GPU framebuffers by the images they bind and rebuilds them when those images change. get
 * compares what an entry recorded at its last build with the targets as they are now, and calls
 * build on a difference. The colour-only variant is left to colorOnly, which works from the
 * textures build recorded. Entries point at targets without owning them.
 */
#include "framebuffer/render_framebuffer_manager.h"

#include <xxhash.h>

namespace Vesmer {

namespace {

const RenderTexture* mainTexture(const RenderTarget* target) {
    return target != nullptr ? target->texture.get() : nullptr;
}

uint64_t revisionOf(const RenderTarget* target) {
    return target != nullptr ? target->textureRevision : 0;
}

} // namespace

uint64_t RenderFramebufferKey::hash() const {
    // A plain array keeps padding bytes out of the hash. Key equality still decides a match, so a
    // collision costs time but cannot mix up entries.
    const uint32_t words[9] = {colorKey.address, colorKey.width, colorKey.siz, colorKey.usage,
                               depthKey.address, depthKey.width, depthKey.siz, depthKey.usage, discriminator};
    return XXH3_64bits(words, sizeof(words));
}

RenderFramebufferEntry& RenderFramebufferManager::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                      RenderTarget* depthTarget) {
    // References into the map survive later insertions, but not the erasure of this entry by
    // destroyAllWith or reset.
    RenderFramebufferEntry& entry = m_entries[key];
    // The revision is compared besides the pointer because a new texture may be allocated at the
    // address of a freed one. A target whose framebuffer was refused also fails this test, so the
    // next get tries again.
    const bool current = entry.colorTarget == colorTarget && entry.depthTarget == depthTarget &&
                         entry.colorRevision == revisionOf(colorTarget) &&
                         entry.depthRevision == revisionOf(depthTarget) &&
                         entry.colorTexture == mainTexture(colorTarget) &&
                         entry.depthTexture == mainTexture(depthTarget) &&
                         (entry.framebuffer != nullptr || (colorTarget == nullptr && depthTarget == nullptr));
    // A new entry requested without targets would already look current; this forces its first
    // build.
    const bool fresh = entry.colorTarget == nullptr && entry.depthTarget == nullptr && entry.framebuffer == nullptr;
    if (fresh || !current) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        build(entry);
    }
    return entry;
}

void RenderFramebufferManager::build(RenderFramebufferEntry& entry) {
    // Framebuffers go before the textures they were made from could.
    entry.colorOnlyFramebuffer.reset();
    entry.readOnlyDepthFramebuffer.reset();
    entry.framebuffer.reset();
    entry.colorRevision = revisionOf(entry.colorTarget);
    entry.depthRevision = revisionOf(entry.depthTarget);
    entry.colorTexture = mainTexture(entry.colorTarget);
    entry.depthTexture = mainTexture(entry.depthTarget);

    RenderFramebufferDesc desc;
    // The description points at this array, so it has to live until both framebuffers are made.
    const RenderTexture* colorAttachments[] = {entry.colorTexture};
    if (entry.colorTexture != nullptr) {
        desc.colorAttachments = colorAttachments;
        desc.colorAttachmentsCount = 1;
    }
    desc.depthAttachment = entry.depthTexture;
    entry.framebuffer = m_device->createFramebuffer(desc);
    if (entry.depthTexture != nullptr) {
        desc.depthAttachmentReadOnly = true;
        entry.readOnlyDepthFramebuffer = m_device->createFramebuffer(desc);
    }
}

RenderFramebuffer* RenderFramebufferEntry::colorOnly(RenderDevice* device) {
    // Needs both images, since with colour alone the main framebuffer already binds just that.
    // build drops the result, so it cannot outlast a texture change.
    if (colorOnlyFramebuffer == nullptr && colorTexture != nullptr && depthTexture != nullptr && device != nullptr) {
        const RenderTexture* colorAttachments[] = {colorTexture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colorAttachments;
        desc.colorAttachmentsCount = 1;
        colorOnlyFramebuffer = device->createFramebuffer(desc);
    }
    return colorOnlyFramebuffer.get();
}

void RenderFramebufferManager::destroyAllWith(const RenderTarget* target) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            // erase returns the next entry; stepping on from the erased one would be invalid. A
            // null target matches entries that lack a colour or a depth target.
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void RenderFramebufferManager::reset() {
    m_entries.clear();
}

} // namespace Vesmer
