/*
 * Replaces the buffer uploader on set-up and submits an empty job list through it on upload, so
 * setup must run before upload.
 */
#include "framebuffer/frame_uploaders.h"

namespace Vesmer {

void FrameDataUploader::setup(RenderDevice* device) {
    m_uploader.reset();
    m_uploader = std::make_unique<BufferUploader>(device);
}

void FrameDataUploader::interpolate(const FrameUploadContext&) {}

void FrameDataUploader::upload(const FrameUploadContext& context) {
    m_jobs.clear();
    m_uploader->submit(context.worker, m_jobs);
}

} // namespace Vesmer
