/*
 * Collects a frame's framebuffer pairs and records the buffer uploads. recordUploads stores the
 * uploader list that waitForUploaders walks later, so the uploaders, held by plain pointer, must
 * outlive that wait. Pairs keep the order they were added in until resetPairs clears them.
 */
#include "framebuffer/framebuffer_renderer.h"

#include "framebuffer/buffer_uploader.h"
#include "framebuffer/draw_data_descriptor_sets.h"

namespace Vesmer {

FramebufferRenderer::FramebufferRenderer(RenderWorker*, const ShaderLibrary* library) : m_library(library) {}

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
                                        DrawDataDescriptorSets* drawDataSets, WorkloadDescriptorSet* workloadSet) {
    m_uploaders = uploaders;
    // Each phase runs over the whole list before the next one starts, so no uploader's barriers
    // fall between the copies of another.
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordBarriersBeforeCopy(worker);
    }
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordCopies(worker);
    }
    for (BufferUploader* uploader : m_uploaders) {
        uploader->recordBarriersAfterCopy(worker);
    }
    // The descriptor sets are recorded after the uploads; a null set is skipped.
    if (drawDataSets != nullptr) {
        drawDataSets->record(worker, m_library);
    }
    if (workloadSet != nullptr) {
        workloadSet->record(worker, m_library);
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
