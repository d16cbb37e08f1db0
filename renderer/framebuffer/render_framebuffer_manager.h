#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "framebuffer/render_target.h"

namespace Vesmer {

// The colour and depth images that one GPU framebuffer binds, plus the number the present path
// supplied with the colour target (0 otherwise).
struct RenderFramebufferKey {
    RenderTargetKey colorKey;  // all zero without a colour target
    RenderTargetKey depthKey;  // all zero without a depth target
    uint32_t discriminator = 0;

    // XXH3-64 (seed 0) of the nine words as 36 little-endian bytes in field order.
    uint64_t hash() const;
    bool operator==(const RenderFramebufferKey&) const = default;
};

struct RenderFramebufferKeyHash {
    size_t operator()(const RenderFramebufferKey& key) const { return static_cast<size_t>(key.hash()); }
};

// The framebuffers of one pair of targets, made from the textures they had at creation.
struct RenderFramebufferEntry {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderFramebuffer> readOnlyDepthFramebuffer;  // only with a depth target
    std::unique_ptr<RenderFramebuffer> colorOnlyFramebuffer;      // made by colorOnly
    uint64_t colorRevision = 0;  // the targets' textureRevision then (0 without the target)
    uint64_t depthRevision = 0;
    const RenderTexture* colorTexture = nullptr;
    const RenderTexture* depthTexture = nullptr;

    // The colour image alone, made on first use, for pairs whose draws leave depth alone; none
    // without both images.
    RenderFramebuffer* colorOnly(RenderDevice* device);
};

// GPU framebuffers by the pair of images they bind, so that drawing into the same pair again
// creates nothing. An entry whose targets were re-created since (another revision or texture)
// is rebuilt on the next get. No lock: the owner's threads serialise their use.
class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(RenderDevice* device) : m_device(device) {}
    RenderFramebufferManager(const RenderFramebufferManager&) = delete;
    RenderFramebufferManager& operator=(const RenderFramebufferManager&) = delete;

    // The entry of the key, made on first request: the framebuffer over the colour target's main
    // texture and the depth target's, and for a depth target also one with read-only depth. A
    // refused framebuffer stays empty (the backend reports it).
    RenderFramebufferEntry& get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    // Drops every entry that binds the target.
    void destroyAllWith(const RenderTarget* target);
    // Drops every entry.
    void reset();
    size_t size() const { return m_entries.size(); }

private:
    void build(RenderFramebufferEntry& entry);

    RenderDevice* m_device;
    std::unordered_map<RenderFramebufferKey, RenderFramebufferEntry, RenderFramebufferKeyHash> m_entries;
};

} // namespace Vesmer
