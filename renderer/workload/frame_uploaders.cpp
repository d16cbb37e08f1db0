/*
 * Brings the 64-byte tables of a display frame's workloads to the frame's moment and hands them to
 * GPU buffers. Each of the three uploaders works in two steps with the same context: interpolate()
 * fills tables of the workload on the CPU, then upload() queues pointers to the tables as jobs and
 * submits them together. A slot's match state decides whether blended or plain values are used, so
 * the context must not change between the two steps. The jobs point into the workload's vectors,
 * which therefore have to stay put until the buffer uploader is done.
 */
#include "workload/frame_uploaders.h"

#include <algorithm>

#include "workload/workload.h"

namespace Vesmer {

namespace {

// A projection whose entry in projectionOrigins holds this value may be narrowed; any other entry
// leaves it at full width.
constexpr uint16_t NoOrigin = 2048;
constexpr uint64_t ElementBytes = 64;  // a matrix, or a tile record
static_assert(sizeof(Matrix4) == ElementBytes && sizeof(RDPTile) == ElementBytes);

// Interpolated blends of projections always take the spherical path for orientations.
constexpr bool Spherical = true;

const FrameMatchState& matchStateOf(const FrameUploadContext& context, uint32_t slot) {
    return context.current->matchStates[slot & 3];
}

// Whether the slot's tables are blended with the previous game frame's.
bool interpolatesSlot(const FrameUploadContext& context, uint32_t slot) {
    return context.interpolationState != nullptr && matchStateOf(context, slot).interpolate;
}

// Matrices here multiply row vectors (view times projection), so column 0 makes the clip-space x.
// Scaling it by 0.75 moves a point at the edge, x = w, to x = 0.75 w and leaves y, z and w alone.
void scaleColumn0(Matrix4& m, float factor) {
    for (int row = 0; row < 4; ++row) {
        m[row][0] *= factor;
    }
}

} // namespace

Matrix4 inverseTranspose(const Matrix4& m) {
    const Matrix4 inverse = inverseMatrix(m);
    Matrix4 result;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            result[i][j] = inverse[j][i];
        }
    }
    return result;
}

void FrameDataUploader::setup(RenderDevice* device) {
    // The old uploader is gone before the new one is built; a plain assignment would have both
    // alive for a moment.
    m_uploader.reset();
    m_uploader = std::make_unique<BufferUploader>(device);
}

// Only the pointer is kept: the table must neither be resized nor freed until the buffer uploader
// has finished with the job.
void FrameDataUploader::addJob(const void* source, uint64_t count, BufferPair* destination) {
    BufferUploadJob& job = m_jobs.emplace_back();
    job.source = source;
    job.first = 0;
    job.count = count;
    job.stride = ElementBytes;
    job.usage = RenderBufferFlag::STORAGE;
    job.destination = destination;
}

void FrameDataUploader::submitJobs(RenderWorker* worker) {
    if (m_uploader != nullptr) {
        m_uploader->submit(worker, m_jobs);
    }
    m_jobs.clear();
}

void ProjectionUploader::interpolate(const FrameUploadContext& context) {
    // The tables start as copies of the game's own, so a transform no group uses keeps its values
    // and shows no motion. The copies also give the tables the sizes that the index checks in
    // interpolateGroups() rely on.
    for (const uint32_t slot : context.current->slots) {
        Workload& workload = context.workloads[slot & 3];
        workload.interpViewTransforms = workload.viewTransforms;
        workload.prevViewTransforms = workload.viewTransforms;
        workload.interpProjTransforms = workload.projTransforms;
        workload.prevProjTransforms = workload.projTransforms;
        workload.interpViewProjTransforms = workload.viewProjTransforms;
        workload.prevViewProjTransforms = workload.viewProjTransforms;
    }
    const std::vector<MatchCluster>& firstList = context.current->perspectiveClusters;
    const std::vector<MatchCluster>& secondList = context.current->orthographicClusters;
    // The index counts within its own list. A view override is compared with it, and the check on
    // the group's type keeps an orthographic group in a cluster of the same number from matching.
    for (uint32_t i = 0; i < firstList.size(); ++i) {
        interpolateGroups(context, firstList[i], i, true);
    }
    for (uint32_t j = 0; j < secondList.size(); ++j) {
        interpolateGroups(context, secondList[j], j, false);
    }
}

void ProjectionUploader::interpolateGroups(const FrameUploadContext& context, const MatchCluster& groups,
                                           uint32_t listIndex, bool first) {
    for (const ClusterMember& member : groups) {
        const ProjectionGroup* group = FrameMatcher::memberGroup(context.workloads, member);
        Workload& workload = context.workloads[member.slot & 3];
        if (group == nullptr || group->groupScissor.isNull()) {
            continue;
        }
        const uint32_t t = group->transformIndex;
        if (t >= workload.interpViewTransforms.size() || t >= workload.interpProjTransforms.size() ||
            t >= workload.interpViewProjTransforms.size()) {
            continue;
        }

        // A projection that spans the whole target is narrowed for a wider output; a perspective
        // one only when it fills its pair's width and is wider than high, as a 3D scene does.
        float factor = 1.0f;
        if (t < workload.projectionOrigins.size() && workload.projectionOrigins[t] == NoOrigin) {
            const SubpixelRect& scissor = group->groupScissor;
            const SubpixelRect& area = workload.framebufferPairs[member.pairIndex].scissorArea;
            const bool narrowed = !first ||
                (scissor.ulx <= area.ulx && scissor.lrx >= area.lrx &&
                 scissor.width(true, true) > scissor.height(true, true));
            if (narrowed) {
                // With a horizontal factor of 4/3 the x column is scaled by 0.75, which takes back
                // the stretch of a picture shown 4/3 as wide.
                factor = 1.0f / context.horizontalFactor;
            }
        }

        Matrix4 view = workload.viewTransforms[t];
        Matrix4 projection = workload.projTransforms[t];
        const ViewOverride& viewOverride = workload.viewOverride;
        // An overridden view is fixed for both moments: it is not blended with the previous game
        // frame, but its projection is still narrowed below.
        const bool overridden = viewOverride.enabled && group->type == ProjectionGroup::Perspective &&
            viewOverride.matchedListIndex == listIndex;
        if (overridden) {
            view = viewOverride.view;
            projection = viewOverride.projection;
        }
        scaleColumn0(projection, factor);

        const FrameMatchState& state = matchStateOf(context, member.slot);
        const TransformMatch* match =
            t < state.viewMatches.size() && state.viewMatches[t].matched ? &state.viewMatches[t] : nullptr;
        const Workload& before = context.workloads[state.previousSlot & 3];
        // The match must point inside both tables of the previous slot. Without a usable match the
        // current values stand in for both moments, so the view does not move.
        const bool blend = context.interpolationState != nullptr && state.interpolate && !overridden &&
            match != nullptr && match->previousIndex < before.viewTransforms.size() &&
            match->previousIndex < before.projTransforms.size();
        if (blend) {
            const Matrix4& previousView = before.viewTransforms[match->previousIndex];
            // Kept apart because view is overwritten before the blend for the previous moment
            // needs the current value.
            const Matrix4 currentView = view;
            view = interpolateTransform(*match, context.currentWeight, previousView, currentView, Spherical);
            workload.prevViewTransforms[t] =
                interpolateTransform(*match, context.previousWeight, previousView, currentView, Spherical);
            if (match->interpolateTranslation || match->interpolateRotation) {
                Matrix4 previousProjection = before.projTransforms[match->previousIndex];
                // Both ends get the same narrowing before the blend. With factor 0.75, weight 0.5
                // and x scales of 1.0 and 1.2, the result is halfway from 0.75 to 0.9, which is
                // 0.825; an unscaled previous end would make the width drift between game frames.
                scaleColumn0(previousProjection, factor);
                const Matrix4 currentProjection = projection;
                projection = lerpMatrix(previousProjection, currentProjection, context.currentWeight);
                workload.prevProjTransforms[t] =
                    lerpMatrix(previousProjection, currentProjection, context.previousWeight);
            } else {
                // With neither translation nor rotation blended, the projection jumps to the
                // current one for both moments.
                workload.prevProjTransforms[t] = projection;
            }
        } else {
            workload.prevViewTransforms[t] = view;
            workload.prevProjTransforms[t] = projection;
        }
        workload.interpViewTransforms[t] = view;
        workload.interpProjTransforms[t] = projection;
        // The products are made from the blended parts; blending two finished products would not
        // give the same motion.
        workload.interpViewProjTransforms[t] = multiplyMatrix(view, projection);
        workload.prevViewProjTransforms[t] =
            multiplyMatrix(workload.prevViewTransforms[t], workload.prevProjTransforms[t]);
    }
}

// The interpolated table is sent even when nothing is blended, since it also carries the narrowing
// and the view override.
void ProjectionUploader::upload(const FrameUploadContext& context) {
    m_jobs.clear();
    for (const uint32_t slot : context.current->slots) {
        Workload& workload = context.workloads[slot & 3];
        addJob(workload.interpViewProjTransforms.data(),
               std::min(workload.viewProjTransforms.size(), workload.interpViewProjTransforms.size()),
               &workload.drawDataBuffers[ViewProjTransformsBuffer]);
    }
    submitJobs(context.worker);
}

void TransformUploader::interpolate(const FrameUploadContext& context) {
    for (const uint32_t slot : context.current->slots) {
        Workload& workload = context.workloads[slot & 3];
        // In a slot that is blended, each world transform appends one entry to all three tables,
        // so they match worldTransforms in length and order. In any other slot only the inverse
        // transposes are filled, and upload() sends the game's own transforms for both moments.
        workload.prevWorldTransforms.clear();
        workload.invTWorldTransforms.clear();
        workload.interpWorldTransforms.clear();
        const bool interpolating = interpolatesSlot(context, slot);
        const FrameMatchState& state = matchStateOf(context, slot);
        const Workload& before = context.workloads[state.previousSlot & 3];
        for (size_t k = 0; k < workload.worldTransforms.size(); ++k) {
            const Matrix4& transform = workload.worldTransforms[k];
            if (!interpolating) {
                workload.invTWorldTransforms.push_back(inverseTranspose(transform));
                continue;
            }
            const TransformMatch* match =
                k < state.worldMatches.size() && state.worldMatches[k].matched ? &state.worldMatches[k] : nullptr;
            // An unmatched transform, such as that of an object new in this game frame, takes its
            // current place at both moments instead of flying in from an unrelated one.
            if (match == nullptr || match->previousIndex >= before.worldTransforms.size()) {
                workload.interpWorldTransforms.push_back(transform);
                workload.prevWorldTransforms.push_back(transform);
                workload.invTWorldTransforms.push_back(inverseTranspose(transform));
                continue;
            }
            const Matrix4& previous = before.worldTransforms[match->previousIndex];
            const Matrix4 atPrevious =
                interpolateTransform(*match, context.previousWeight, previous, transform, Spherical);
            const Matrix4 atCurrent =
                interpolateTransform(*match, context.currentWeight, previous, transform, Spherical);
            workload.interpWorldTransforms.push_back(atCurrent);
            workload.invTWorldTransforms.push_back(inverseTranspose(atCurrent));
            workload.prevWorldTransforms.push_back(atPrevious);
        }
    }
}

void TransformUploader::upload(const FrameUploadContext& context) {
    m_jobs.clear();
    for (const uint32_t slot : context.current->slots) {
        Workload& workload = context.workloads[slot & 3];
        const uint64_t count = workload.worldTransforms.size();
        // Has to give the answer interpolate() got: the blended tables are empty otherwise, while
        // count is taken from the game's table.
        const bool interpolated = interpolatesSlot(context, slot);
        addJob(interpolated ? workload.interpWorldTransforms.data() : workload.worldTransforms.data(), count,
               &workload.drawDataBuffers[WorldTransformsBuffer]);
        addJob(interpolated ? workload.prevWorldTransforms.data() : workload.worldTransforms.data(), count,
               &workload.drawDataBuffers[PrevWorldTransformsBuffer]);
        addJob(workload.invTWorldTransforms.data(), count, &workload.drawDataBuffers[InvTWorldTransformsBuffer]);
    }
    submitJobs(context.worker);
}

void TileUploader::interpolate(const FrameUploadContext& context) {
    if (context.interpolationState == nullptr) {
        return;
    }
    for (const uint32_t slot : context.current->slots) {
        const FrameMatchState& state = matchStateOf(context, slot);
        if (!state.interpolate) {
            continue;
        }
        Workload& workload = context.workloads[slot & 3];
        // Starts from the game's tiles, so unmatched tiles and those past the match list go up
        // unchanged.
        workload.interpRdpTiles = workload.rdpTiles;
        const size_t count = std::min(state.tileMatches.size(), workload.interpRdpTiles.size());
        for (size_t k = 0; k < count; ++k) {
            const TileMatch& match = state.tileMatches[k];
            if (match.matched == 0) {
                continue;
            }
            RDPTile& tile = workload.interpRdpTiles[k];
            // The order is that of match.previous. A coordinate that scrolled from 10 to 14 gives
            // (14 - 10) * 0.25 + 10 = 11 at weight 0.25.
            float* coordinates[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            for (int i = 0; i < 4; ++i) {
                *coordinates[i] = (*coordinates[i] - match.previous[i]) * context.currentWeight + match.previous[i];
            }
        }
    }
}

void TileUploader::upload(const FrameUploadContext& context) {
    m_jobs.clear();
    for (const uint32_t slot : context.current->slots) {
        // A slot that is not blended has no fresh interpRdpTiles, so its tile buffer is not
        // touched here.
        if (!interpolatesSlot(context, slot)) {
            continue;
        }
        Workload& workload = context.workloads[slot & 3];
        addJob(workload.interpRdpTiles.data(), std::min(workload.rdpTiles.size(), workload.interpRdpTiles.size()),
               &workload.drawDataBuffers[RDPTilesBuffer]);
    }
    if (!m_jobs.empty()) {
        submitJobs(context.worker);
    }
}

} // namespace Vesmer
