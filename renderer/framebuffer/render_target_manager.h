#pragma once

#include <memory>
#include <unordered_map>

#include "framebuffer/render_target.h"

namespace Vesmer {

// One RenderTarget per distinct console image, plus overrides that redirect a key
// to a target owned elsewhere (an interpolation target the frame is drawn into).
// No lock of its own: the owner's threads serialise their use.
class RenderTargetManager {
public:
    RenderTargetManager() = default;
    // Overrides are dropped first: they own nothing.
    ~RenderTargetManager();
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // Unless ignoreOverrides, an override for the key wins; otherwise the owned
    // target, created on first request with the manager's settings.
    RenderTarget& get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);

    // Apply to targets created afterwards.
    void setMultisampling(const RenderMultisampling& multisampling);
    void setUsesHDR(bool usesHDR);
    const RenderMultisampling& multisampling() const { return m_multisampling; }
    bool usesHDR() const { return m_usesHDR; }

    // Releases and drops every owned target; overrides are left alone.
    void destroyAll();
    size_t targetCount() const { return m_targets.size(); }

private:
    std::unordered_map<RenderTargetKey, std::unique_ptr<RenderTarget>, RenderTargetKeyHash> m_targets;
    std::unordered_map<RenderTargetKey, RenderTarget*, RenderTargetKeyHash> m_overrides;
    RenderMultisampling m_multisampling;
    bool m_usesHDR = false;
};

} // namespace Vesmer
