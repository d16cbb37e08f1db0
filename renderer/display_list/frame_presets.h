#pragma once

#include <span>
#include <vector>

#include "common/draw_call.h"
#include "common/transform_math.h"
#include "common/light_description.h"

namespace Vesmer {

struct PresetLibraries;
struct Workload;

// The parts of a frame's draw data that applying the presets reads and fills.
struct FramePresetLists {
    std::span<const Matrix4> worldTransforms;     // read: the draws' world transforms
    std::span<const DrawCallTile> drawCallTiles;  // read: the draws' tiles, for their keys
    std::vector<LightDescription>& lights;        // the frame's light list, appended to
    std::vector<DrawMaterial>& materials;         // one record appended per draw
};

// The preset pass of frame submission, after the tools have drawn and before the
// workload is published. First every enabled light of every enabled light preset
// joins the frame's lights. Then every draw of every group of every pair, in
// order, gets the renderer's material for its depth mode, the material presets
// of the draw-call presets that match its key (later names win) with their
// interpolation flag, and the lights those name, placed at the translation of
// the draw's last world transform; its material is also appended to the list.
void applyFramePresets(PresetLibraries& libraries, Workload& workload, const FramePresetLists& lists);

} // namespace Vesmer
