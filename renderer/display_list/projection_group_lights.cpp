// The console lights a projection group's lit draws used, gathered so that the
// renderer can place one light of its own for the group: lights of one
// direction are merged, each weighted by how bright it is.
#include <cmath>

#include "workload/workload.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// A light slot holds the console's 16-byte record: colour bytes 0-2, the
// point-light marker in byte 3, signed direction bytes 8-10.
const uint8_t* lightSlot(const RendererState& state, uint32_t lightIndex) {
    if (state.rsp == nullptr || lightIndex >= RSP::LightSlots) {
        return nullptr;
    }
    return state.rsp->light(lightIndex);
}

Float3 slotColor(const uint8_t* slot) {
    return {lightByte(slot, 0) / 255.0f, lightByte(slot, 1) / 255.0f, lightByte(slot, 2) / 255.0f};
}

// Used where no light of the group has any weight: above, slightly to the side,
// warm white.
constexpr Float3 DefaultDirection{0.5f, 1.0f, 0.0f};
constexpr Float3 DefaultColor{0.8f, 0.7f, 0.6f};

} // namespace

void ProjectionGroup::accumulateLight(const RendererState& state, uint32_t lightIndex, bool pointLighting) {
    const uint8_t* slot = lightSlot(state, lightIndex);
    if (slot == nullptr || (pointLighting && lightByte(slot, 3) != 0)) {
        return;
    }
    const Float3 color = slotColor(slot);
    const float weight = color.x * color.x + color.y * color.y + color.z * color.z;
    const Float3 direction{static_cast<int8_t>(lightByte(slot, 8)) / 127.0f,
                           static_cast<int8_t>(lightByte(slot, 9)) / 127.0f,
                           static_cast<int8_t>(lightByte(slot, 10)) / 127.0f};
    const Float3 weighted{color.x * weight, color.y * weight, color.z * weight};
    for (LightAccumulation& entry : lightAccumulation.lights) {
        if (entry.direction == direction) {
            entry.weightedColor.x += weighted.x;
            entry.weightedColor.y += weighted.y;
            entry.weightedColor.z += weighted.z;
            entry.weight += weight;
            return;
        }
    }
    lightAccumulation.lights.push_back({direction, weighted, weight});
}

void ProjectionGroup::accumulateAmbient(const RendererState& state, uint32_t lightIndex) {
    const uint8_t* slot = lightSlot(state, lightIndex);
    if (slot == nullptr) {
        return;
    }
    const Float3 color = slotColor(slot);
    lightAccumulation.ambientSum.x += color.x;
    lightAccumulation.ambientSum.y += color.y;
    lightAccumulation.ambientSum.z += color.z;
    ++lightAccumulation.ambientCount;
}

LightDescription ProjectionGroup::estimateLight(float intensity, float distance) const {
    const LightAccumulation* chosen = nullptr;
    for (const LightAccumulation& entry : lightAccumulation.lights) {
        // Strictly greater: of equal weights the first one seen wins.
        if (entry.weight > 0.0f && (chosen == nullptr || entry.weight > chosen->weight)) {
            chosen = &entry;
        }
    }
    Float3 direction = DefaultDirection;
    Float3 color = DefaultColor;
    if (chosen != nullptr) {
        color = {chosen->weightedColor.x / chosen->weight, chosen->weightedColor.y / chosen->weight,
                 chosen->weightedColor.z / chosen->weight};
        // Direction bytes of 0, 0, 0 name no direction; placing the light along
        // them would divide by a zero length.
        if (!(chosen->direction == Float3())) {
            direction = chosen->direction;
        }
    }
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    LightDescription light;
    light.position = {direction.x / length * distance, direction.y / length * distance,
                      direction.z / length * distance};
    light.direction = direction;
    light.diffuseColor = {color.x * intensity, color.y * intensity, color.z * intensity};
    light.attenuationRadius = 1e11f;
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {color.x * intensity * 0.5f, color.y * intensity * 0.5f, color.z * intensity * 0.5f};
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

Float3 ProjectionGroup::averageAmbient(float factor) const {
    if (lightAccumulation.ambientCount == 0) {
        return Float3();
    }
    const float count = static_cast<float>(lightAccumulation.ambientCount);
    return {lightAccumulation.ambientSum.x / count * factor, lightAccumulation.ambientSum.y / count * factor,
            lightAccumulation.ambientSum.z / count * factor};
}

} // namespace Vesmer
