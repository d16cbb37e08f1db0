#pragma once

#include <memory>

#include "workload/workload_queue.h"
#include "workload/draw_data_descriptor_sets.h"
#include "workload/frame_matcher.h"
#include "workload/frame_uploaders.h"
#include "workload/framebuffer_renderer.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_framebuffer_manager.h"

namespace Vesmer {

// The GPU pieces the workload queue owns once started. Freed in reverse order: the match states,
// the storage pool, the shared depth target, the descriptor sets, the three uploaders, the GPU
// framebuffers, then the framebuffer renderer.
struct WorkloadRendering {
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    ProjectionUploader projectionUploader;
    TransformUploader transformUploader;
    TileUploader tileUploader;
    std::unique_ptr<DrawDataDescriptorSets> drawDataSets;
    std::unique_ptr<WorkloadDescriptorSet> workloadSet;
    // The depth image of pairs that have none of their own; made on first need.
    std::unique_ptr<RenderTarget> sharedDepthTarget;
    FramebufferStoragePool storagePool;
    FrameMatcher matchers[2];

    ~WorkloadRendering();
};

// Makes the pieces on the context's device and workload worker.
std::unique_ptr<WorkloadRendering, void (*)(WorkloadRendering*)> createWorkloadRendering(
    const WorkloadQueue::Context& context);

} // namespace Vesmer
