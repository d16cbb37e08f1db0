#include "display_list/frame_presets.h"

#include "workload/workload.h"
#include "tools/presets.h"

namespace Vesmer {

namespace {

// Row 3 of the world transform; none for an index past the list (a sound frame
// always seeds index 0, so only a broken frame gets here).
Float3 worldTranslation(std::span<const Matrix4> worldTransforms, uint32_t index) {
    if (index >= worldTransforms.size()) {
        return {};
    }
    const Matrix4& m = worldTransforms[index];
    return {m[3][0], m[3][1], m[3][2]};
}

// The material presets of the draw-call presets matching the draw, in order,
// with the lights they attach.
void applyMatchingMaterials(PresetLibraries& libraries, DrawCall& draw, const FramePresetLists& lists) {
    const DrawCallKey key = makeDrawCallKey(draw, lists.drawCallTiles);
    for (const uint32_t index : libraries.drawCalls.findMaterials(key, libraries.materials)) {
        const PresetMaterial& material = libraries.drawCalls.materialCopies()[index];
        draw.material.overrideWith(material.description);
        draw.interpolationEnabled = material.interpolationEnabled;
        if (material.lightPresetName.empty()) {
            continue;
        }
        const auto lights = libraries.lights.presets.find(material.lightPresetName);
        if (lights != libraries.lights.presets.end()) {
            material.attachLights(lights->second, worldTranslation(lists.worldTransforms, draw.maxWorldIndex),
                                  draw.rdpParams, lists.lights);
        }
    }
}

void applyDrawPresets(PresetLibraries& libraries, DrawCall& draw, const FramePresetLists& lists) {
    draw.material = DrawMaterial::forDraw(draw.otherModeL);
    draw.interpolationEnabled = true;
    // Without draw-call presets (the usual game) no key needs building.
    if (!libraries.drawCalls.presets.empty()) {
        applyMatchingMaterials(libraries, draw, lists);
    }
    lists.materials.push_back(draw.material);
}

} // namespace

void applyFramePresets(PresetLibraries& libraries, Workload& workload, const FramePresetLists& lists) {
    appendPresetLights(libraries.lights, lists.lights);
    for (uint32_t p = 0; p < workload.framebufferPairCount && p < workload.framebufferPairs.size(); ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
            ProjectionGroup& group = pair.projectionGroups[g];
            for (uint32_t d = 0; d < group.drawCount; ++d) {
                applyDrawPresets(libraries, group.draws[d], lists);
            }
        }
    }
}

} // namespace Vesmer
