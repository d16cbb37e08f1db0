#include "tools/presets.h"

namespace Vesmer {

void appendPresetLights(const PresetLightsLibrary& library, std::vector<LightDescription>& frameLights) {
    for (const auto& [presetName, preset] : library.presets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                frameLights.push_back(light.description);
            }
        }
    }
}

} // namespace Vesmer
