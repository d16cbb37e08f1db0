// Draw-call recording: the pending draw takes the attributes that changed since
// the last draw and is closed into the current pair's last projection group.
#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

void RendererState::flush() {
    DrawCall& draw = pendingDrawCall;
    if (draw.triangleCount == 0) {
        return;
    }
    Workload* workload = currentWorkload();
    if (workload != nullptr && !workload->framebufferPairs.empty()) {
        const uint32_t pairIndex = workload->currentFramebufferPairIndex();
        FramebufferPair& pair = workload->framebufferPairs[pairIndex];
        // Every draw path opens the pair's group before it adds geometry.
        if (pair.projectionGroupCount > 0) {
            draw.cullBothMask = rsp->cullBothMask;
            draw.shadingSmoothMask = rsp->shadingSmoothMask;
            draw.noN = rsp->noN;
            draw.changedAttributes = drawAttributeChanges.value();
            draw.drawIndex = workload->drawCallCount++;
            pair.addDraw(draw);
            const ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
            if (drawRange.key != nullptr) {
                if (drawRange.drawCount == 0) {
                    drawRange.pairIndex = pairIndex;
                    drawRange.groupIndex = pair.projectionGroupCount - 1;
                    drawRange.firstDrawIndex = group.drawCount - 1;
                }
                ++drawRange.drawCount;
            }
        }
        if (draw.vertexTestMode == 1) {
            vertexTestOpen = true;
        } else if (draw.vertexTestMode == 2) {
            vertexTestOpen = false;
        } else if (vertexTestOpen) {
            workload->faceIndexCapacity += draw.triangleCount * 3;
        }
    }
    // Only the geometry restarts: every other field keeps its value, so the next
    // draw copies just what changes.
    draw.rectDsdx = 0;
    draw.rectDtdy = 0;
    draw.loadIndex = 0;
    draw.loadCount = 0;
    draw.triangleCount = 0;
    draw.minWorldIndex = 0xFFFF;
    draw.maxWorldIndex = 0;
}

void RendererState::updateDrawCall() {
    DrawCall& draw = pendingDrawCall;
    const DrawAttributeChanges& changed = drawAttributeChanges;
    if (changed.isSet(DrawAttribute::Combine)) {
        draw.combine = rdp->combine();
    }
    if (changed.isSet(DrawAttribute::OtherMode)) {
        draw.otherModeL = rdp->otherModeLow;
        draw.otherModeH = rdp->otherModeHigh;
    }
    if (changed.isSet(DrawAttribute::GeometryMode)) {
        draw.geometryMode = rsp->geometryMode();
    }
    if (changed.isSet(DrawAttribute::PrimColor)) {
        const Float4& color = rdp->primColor();
        const Float4& lod = rdp->primLOD();
        draw.rdpParams.primColor[0] = color.x;
        draw.rdpParams.primColor[1] = color.y;
        draw.rdpParams.primColor[2] = color.z;
        draw.rdpParams.primColor[3] = color.w;
        draw.rdpParams.primLOD[0] = lod.x;
        draw.rdpParams.primLOD[1] = lod.y;
    }
    if (changed.isSet(DrawAttribute::PrimDepth)) {
        draw.rdpParams.primDepth[0] = rdp->primDepth().x;
        draw.rdpParams.primDepth[1] = rdp->primDepth().y;
    }
    const auto copyColor = [](float (&target)[4], const Float4& color) {
        target[0] = color.x;
        target[1] = color.y;
        target[2] = color.z;
        target[3] = color.w;
    };
    if (changed.isSet(DrawAttribute::EnvColor)) {
        copyColor(draw.rdpParams.envColor, rdp->envColor());
    }
    if (changed.isSet(DrawAttribute::FogColor)) {
        copyColor(draw.rdpParams.fogColor, rdp->fogColor());
    }
    if (changed.isSet(DrawAttribute::BlendColor)) {
        copyColor(draw.rdpParams.blendColor, rdp->blendColor());
    }
    if (changed.isSet(DrawAttribute::FillColor)) {
        draw.fillColor = rdp->fillColor();
    }
    if (changed.isSet(DrawAttribute::Convert)) {
        for (int i = 0; i < 6; ++i) {
            draw.rdpParams.convertK[i] = rdp->convertK[i];
        }
    }
    if (changed.isSet(DrawAttribute::Key)) {
        draw.rdpParams.keyCenter[0] = rdp->keyCenter.x;
        draw.rdpParams.keyCenter[1] = rdp->keyCenter.y;
        draw.rdpParams.keyCenter[2] = rdp->keyCenter.z;
        draw.rdpParams.keyScale[0] = rdp->keyScale.x;
        draw.rdpParams.keyScale[1] = rdp->keyScale.y;
        draw.rdpParams.keyScale[2] = rdp->keyScale.z;
    }
    if (changed.isSet(DrawAttribute::Scissor)) {
        draw.scissor = rdp->scissor();
        draw.scissorMode = rdp->scissorMode();
        draw.scissorLeftOrigin = rdp->scissorLeftOrigin;
        draw.scissorRightOrigin = rdp->scissorRightOrigin;
    }
    if (changed.isSet(DrawAttribute::Lights)) {
        hasLights = rsp->lightCount > 0;
    }
    if (changed.isSet(DrawAttribute::ObjRenderMode)) {
        draw.objRenderMode = rsp->objRenderMode;
    }
    if (changed.isSet(DrawAttribute::Extended)) {
        draw.vertexTestMode = rsp->vertexTestMode;
        draw.vertexTestIndex = rsp->vertexTestIndex;
    }
    if (changed.isSet(DrawAttribute::ExtendedRDP)) {
        draw.extendedRDPFlags = rdp->extendedFlags;
    }
    drawAttributeChanges.clear();
}

void RendererState::closeFramebufferPair(uint32_t reason) {
    Workload* workload = currentWorkload();
    if (workload == nullptr || workload->closedFramebufferPairCount >= workload->framebufferPairCount) {
        return;
    }
    FramebufferPair& pair = workload->framebufferPairs[workload->currentFramebufferPairIndex()];
    pair.flushReason = reason;
    movePendingUploads(pair);
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The next draw starts a new pair.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    ++workload->closedFramebufferPairCount;
}

void RendererState::movePendingUploads(FramebufferPair& pair) {
    pair.startOperations.insert(pair.startOperations.end(), pendingRAMUploads.begin(), pendingRAMUploads.end());
    pair.discardedFramebuffers.insert(pair.discardedFramebuffers.end(), pendingRAMDiscards.begin(),
                                      pendingRAMDiscards.end());
    pendingRAMUploads.clear();
    pendingRAMDiscards.clear();
}

} // namespace Vesmer
