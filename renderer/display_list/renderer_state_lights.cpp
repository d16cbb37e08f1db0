// The console lights of lit draws, gathered per projection group, and the one
// light per perspective group the renderer estimates from them.
#include "workload/workload.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// Geometry-mode bits with the same meaning in every family.
constexpr uint32_t GeometryLighting = 0x00020000;
constexpr uint32_t GeometryPointLighting = 0x00400000;

} // namespace

void RendererState::accumulateDrawLights(const DrawCall& draw, ProjectionGroup& group) const {
    const uint32_t lightCount = rsp->lightCount;
    if ((draw.geometryMode & GeometryLighting) == 0 || lightCount == 0) {
        return;
    }
    // Only microcodes with point lights read the marker byte, and only in positional mode.
    const GBIHandlerTable* table = setupRecord.walker != nullptr ? setupRecord.walker->currentTable : nullptr;
    const bool pointLighting =
        table != nullptr && table->pointLighting && (draw.geometryMode & GeometryPointLighting) != 0;
    for (uint32_t index = 0; index < lightCount; ++index) {
        group.accumulateLight(*this, index, pointLighting);
    }
    // The ambient light lies after the directional ones.
    group.accumulateAmbient(*this, lightCount);
}

void RendererState::addEstimatedLights(Workload& workload) const {
    if (!lightEstimationEnabled) {
        return;
    }
    for (uint32_t p = 0; p < workload.framebufferPairCount && p < workload.framebufferPairs.size(); ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
            ProjectionGroup& group = pair.projectionGroups[g];
            if (group.type == ProjectionGroup::Perspective) {
                group.addLight(group.estimateLight(lightEstimationIntensity, lightEstimationDistance));
            }
        }
    }
}

} // namespace Vesmer
