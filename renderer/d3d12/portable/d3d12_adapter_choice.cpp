#include "d3d12/portable/d3d12_adapter_choice.h"

#include "d3d12/portable/d3d12_codes.h"

namespace Vesmer {

namespace Codes = D3D12Codes;

bool d3d12AdapterFlagsUsable(uint32_t flags) {
    return (flags & (Codes::AdapterFlagRemote | Codes::AdapterFlagSoftware)) == 0;
}

bool d3d12AdapterUsable(const D3D12AdapterProbe &probe) {
    return d3d12AdapterFlagsUsable(probe.flags) && probe.deviceCreated &&
        (probe.shaderModelResult == 0 || probe.shaderModelResult == Codes::ResultInvalidArg);
}

D3D12AdapterFeatures d3d12AdapterFeatures(const D3D12AdapterProbe &probe) {
    D3D12AdapterFeatures features;
    // A driver that does not know the asked model keeps the ask.
    features.shaderModel = probe.shaderModelResult == 0 ? probe.highestShaderModel : Codes::ShaderModel6_0;
    features.sampleLocations = probe.options2Result == 0 && probe.programmableSamplePositionsTier > 0;
    if (probe.options5Result == 0) {
        // Ray-tracing state is built and extended through later device interfaces than the one
        // the device is made with; without them the tier alone is of no use.
        features.raytracing = probe.raytracingTier >= Codes::RaytracingTier1_0 && probe.device5;
        features.raytracingStateUpdate = probe.raytracingTier >= Codes::RaytracingTier1_1 && probe.device7;
    }
    features.driverVersion = probe.driverVersionResult == 0 ? probe.driverVersion : 0;
    return features;
}

bool D3D12AdapterChooser::consider(const D3D12AdapterProbe &probe) {
    if (!d3d12AdapterUsable(probe)) {
        return false;
    }
    if (m_chosen.has_value() && probe.dedicatedVideoMemory <= m_chosen->dedicatedVideoMemory) {
        return false;
    }
    m_chosen = probe;
    return true;
}

std::optional<size_t> d3d12ChooseAdapter(const std::vector<D3D12AdapterProbe> &probes) {
    D3D12AdapterChooser chooser;
    std::optional<size_t> chosen;
    for (size_t i = 0; i < probes.size(); i++) {
        if (chooser.consider(probes[i])) {
            chosen = i;
        }
    }
    return chosen;
}

} // namespace Vesmer
