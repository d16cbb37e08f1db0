/*
 * Hands out one render target per console image key and builds it on the first request. A
 * redirected key is answered before the owned map is touched, so a redirect leaves no empty target
 * behind.
 */
#include "framebuffer/render_target_manager.h"

namespace Vesmer {

RenderTargetManager::~RenderTargetManager() {
    m_overrides.clear();
    destroyAll();
}

RenderTarget& RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    if (!ignoreOverrides) {
        const auto found = m_overrides.find(key);
        if (found != m_overrides.end()) {
            return *found->second;
        }
    }
    // The lookup inserts an empty slot for a new key, which is filled right below. Targets are
    // held by pointer, so returned references survive map growth until destroyAll.
    std::unique_ptr<RenderTarget>& target = m_targets[key];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, key.usage, m_multisampling, m_usesHDR);
    }
    return *target;
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    m_overrides[key] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) {
    m_overrides.erase(key);
}

void RenderTargetManager::setMultisampling(const RenderMultisampling& multisampling) {
    m_multisampling = multisampling;
}

void RenderTargetManager::setUsesHDR(bool usesHDR) {
    m_usesHDR = usesHDR;
}

void RenderTargetManager::destroyAll() {
    for (auto& [key, target] : m_targets) {
        target->releaseTextures();
    }
    m_targets.clear();
}

} // namespace Vesmer
