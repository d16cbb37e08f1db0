/*
 * Passes configurations to the workload thread as whole copies with flags beside them, and tears
 * down the render targets when a reset is due. The publish methods and
 * finishUserConfigurationHandOff lock mutex themselves, so a caller must not already hold it;
 * takeRenderTargetResetRequest and resetRenderTargetsLocked take no lock and rely on the caller's.
 */
#include "workload/queue_shared_state.h"

namespace Vesmer {

QueueSharedState::~QueueSharedState() {
    destroyInterpolationTargets();
    drawnFramebuffers.clear();
    presentableFramebuffers.clear();
    // The managers follow in reverse declaration order: render targets (overrides
    // first, then the owned targets), then the framebuffers.
}

void QueueSharedState::destroyInterpolationTargets() {
    for (std::unique_ptr<RenderTarget>& target : interpolationTargets) {
        target->releaseTextures();
        target.reset();
    }
    interpolationTargets.clear();
}

void QueueSharedState::publishUserConfiguration(const UserConfiguration& config, bool resetTargets) {
    std::lock_guard lock(mutex);
    userConfig = config;
    userConfigChanged = true;
    userConfigApplied = false;
    resetRenderTargets = resetRenderTargets || resetTargets;
}

void QueueSharedState::publishEnhancementConfiguration(const EnhancementConfiguration& config) {
    std::lock_guard lock(mutex);
    enhancementConfig = config;
}

void QueueSharedState::publishEmulatorConfiguration(const EmulatorConfiguration& config) {
    std::lock_guard lock(mutex);
    emulatorConfig = config;
}

bool QueueSharedState::takeRenderTargetResetRequest() {
    const bool sizeChanged = swapChainSizeChanged;
    swapChainSizeChanged = false;
    // A size change is reported once, while a reset request keeps answering true until
    // resetRenderTargetsLocked clears it.
    return sizeChanged || resetRenderTargets;
}

void QueueSharedState::resetRenderTargetsLocked() {
    renderTargetManager.destroyAll();
    framebufferManager.reset();
    resetRenderTargets = false;
    destroyInterpolationTargets();
}

bool QueueSharedState::finishUserConfigurationHandOff() {
    std::lock_guard lock(mutex);
    // Without a pending configuration, userConfigApplied is left as it was.
    if (!userConfigChanged) {
        return false;
    }
    userConfigApplied = true;
    userConfigChanged = false;
    return true;
}

} // namespace Vesmer
