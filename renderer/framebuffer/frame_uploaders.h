#pragma once

#include <memory>
#include <vector>

#include "framebuffer/buffer_uploader.h"

namespace Vesmer {

class FrameMatcher;
struct RenderWorker;
struct Workload;

// What the per-frame uploaders work on for one display frame.
struct FrameUploadContext {
    RenderWorker* worker = nullptr;
    Workload* workloads = nullptr;  // the queue's four slots
    const FrameMatcher* current = nullptr;
    // The previous game frame's matcher while interpolating between game frames; else null.
    const FrameMatcher* interpolationState = nullptr;
    float currentWeight = 1.0f;
    float previousWeight = 0.0f;
    float horizontalFactor = 1.0f;
};

// The three uploaders that rebuild the tables of one display frame's moment and upload them,
// each through its own buffer uploader. Least form: set-up makes the buffer uploader, interpolate
// changes nothing and upload submits no job.
class FrameDataUploader {
public:
    // Makes the buffer uploader, replacing an earlier one.
    void setup(RenderDevice* device);
    void interpolate(const FrameUploadContext& context);
    void upload(const FrameUploadContext& context);
    BufferUploader* uploader() const { return m_uploader.get(); }

private:
    std::unique_ptr<BufferUploader> m_uploader;
    std::vector<BufferUploadJob> m_jobs;
};

// Views, projections and view-projections, interpolated and corrected for the output aspect.
class ProjectionUploader : public FrameDataUploader {};
// World transforms, their previous values and inverse transposes.
class TransformUploader : public FrameDataUploader {};
// Scrolling texture-tile coordinates.
class TileUploader : public FrameDataUploader {};

} // namespace Vesmer
