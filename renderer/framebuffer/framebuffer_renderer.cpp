#include "framebuffer/framebuffer_renderer.h"

#include "framebuffer/buffer_uploader.h"

namespace Vesmer {

FramebufferRenderer::FramebufferRenderer(RenderWorker*, const ShaderLibrary*) {}

FramebufferRenderer::~FramebufferRenderer() = default;

void FramebufferRenderer::resetPairs(RenderWorker*, bool, float, const RenderMultisampling&) {
    pairs.clear();
}

void FramebufferRenderer::copyTextureCacheState(TextureCache*) {}

void FramebufferRenderer::addFramebufferPair(const PairParams& params) {
    pairs.push_back(params);
}

void FramebufferRenderer::applyTileCopyScales(Workload*) {}

void FramebufferRenderer::uploadParams(RenderWorker*) {}

void FramebufferRenderer::recordUploads(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                                        DrawDataDescriptorSets*, WorkloadDescriptorSet*) {
    m_uploaders = uploaders;
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordBarriersBeforeCopy(worker);
    }
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordCopies(worker);
    }
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordBarriersAfterCopy(worker);
    }
}

void FramebufferRenderer::recordFramebufferPair(RenderWorker*, uint32_t) {}

void FramebufferRenderer::waitForUploaders() {
    for (BufferUploader* uploader : m_uploaders) {
        uploader->wait();
    }
}

void FramebufferRenderer::releaseDummyTargets() {}

} // namespace Vesmer
