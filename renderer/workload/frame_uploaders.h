#pragma once

#include <memory>
#include <vector>

#include "framebuffer/buffer_uploader.h"
#include "workload/frame_matcher.h"

namespace Vesmer {

struct RenderWorker;
struct Workload;

// What the per-frame uploaders work on for one display frame.
struct FrameUploadContext {
    RenderWorker* worker = nullptr;
    Workload* workloads = nullptr;  // the queue's four slots
    const FrameMatcher* current = nullptr;  // the slots to process and what they were matched with
    // The previous game frame's matcher while interpolating between game frames; else null.
    const FrameMatcher* interpolationState = nullptr;
    float currentWeight = 1.0f;   // the display frame's moment: 0 the previous game frame, 1 the current
    float previousWeight = 0.0f;  // the moment of the display frame before it
    float horizontalFactor = 1.0f;  // divides the x column of projections that span the whole width
};

// The part the three uploaders share: an own buffer uploader (with its thread) and the jobs of the
// last upload, refilled every time.
class FrameDataUploader {
public:
    // Makes the buffer uploader, replacing (stopping and destroying) an earlier one.
    void setup(RenderDevice* device);
    BufferUploader* uploader() const { return m_uploader.get(); }

protected:
    // Queues `count` 64-byte elements of source for the GPU buffer of destination.
    void addJob(const void* source, uint64_t count, BufferPair* destination);
    // Hands the queued jobs to the buffer uploader in one submission and empties the queue.
    void submitJobs(RenderWorker* worker);

    std::vector<BufferUploadJob> m_jobs;

private:
    std::unique_ptr<BufferUploader> m_uploader;
};

// Views, projections and view-projections of the matched groups, blended to the display frame's
// moment and narrowed for an output wider than the console's picture.
class ProjectionUploader : public FrameDataUploader {
public:
    // Rebuilds every processed slot's interpolated and previous view tables from its own.
    void interpolate(const FrameUploadContext& context);
    // The blended view-projections into each slot's view-projection buffer.
    void upload(const FrameUploadContext& context);

private:
    // first: the groups of perspective clusters, which are narrowed only when they fill the
    // width of their pair and are wider than high; the others always are.
    void interpolateGroups(const FrameUploadContext& context, const MatchCluster& groups, uint32_t listIndex,
                           bool first);
};

// World transforms at the display frame's moment and at the one before it, with their inverse
// transposes.
class TransformUploader : public FrameDataUploader {
public:
    void interpolate(const FrameUploadContext& context);
    void upload(const FrameUploadContext& context);
};

// Scrolling texture-tile coordinates at the display frame's moment.
class TileUploader : public FrameDataUploader {
public:
    void interpolate(const FrameUploadContext& context);
    // Submits only when some slot was interpolated.
    void upload(const FrameUploadContext& context);
};

// The inverse of the matrix, transposed: what turns normals by the transform.
Matrix4 inverseTranspose(const Matrix4& m);

} // namespace Vesmer
