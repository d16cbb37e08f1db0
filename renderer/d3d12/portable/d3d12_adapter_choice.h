// Which adapter a D3D12 device is made on, decided over what the device learnt of each adapter
// (a probe record), and what the chosen adapter's probe says of its capabilities.
//
// Adapters are offered in the platform's order. One is usable when it is neither remote nor
// software, a device could be made on it, and its shader-model query succeeded or answered
// "invalid argument" (drivers that do not know the asked model). Among the usable ones the one
// with the most dedicated video memory wins; with equal memory the one offered first stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Vesmer {

// What one adapter answered; result codes are the platform's (0 is success).
struct D3D12AdapterProbe {
    uint32_t flags = 0; // remote 0x1, software 0x2
    uint32_t vendorId = 0;
    uint64_t dedicatedVideoMemory = 0;
    bool deviceCreated = false;
    uint32_t shaderModelResult = 0;
    uint32_t highestShaderModel = 0; // as reported, when the query succeeded
    uint32_t options2Result = 0;
    uint32_t programmableSamplePositionsTier = 0;
    uint32_t options5Result = 0;
    uint32_t raytracingTier = 0;
    bool device5 = false; // the device answers the interface that builds ray-tracing state
    bool device7 = false; // ... and the one that extends it
    uint32_t driverVersionResult = 0;
    uint64_t driverVersion = 0;
};

// The capabilities and description values one probe gives.
struct D3D12AdapterFeatures {
    uint32_t shaderModel = 0;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    // The driver version when its query succeeded, else 0: never another adapter's.
    uint64_t driverVersion = 0;
};

// Whether the flags alone rule the adapter out (asked before a device is made on it).
bool d3d12AdapterFlagsUsable(uint32_t flags);
bool d3d12AdapterUsable(const D3D12AdapterProbe &probe);
D3D12AdapterFeatures d3d12AdapterFeatures(const D3D12AdapterProbe &probe);

// Offered adapters one at a time, keeps the best so far.
class D3D12AdapterChooser {
public:
    // True when `probe` becomes the chosen adapter: the caller then keeps its device and drops
    // the one chosen before. False: the caller drops this one.
    bool consider(const D3D12AdapterProbe &probe);
    bool hasChoice() const { return m_chosen.has_value(); }
    const D3D12AdapterProbe &getChoice() const { return *m_chosen; }

private:
    std::optional<D3D12AdapterProbe> m_chosen;
};

// The position of the chosen probe, or none when no adapter is usable.
std::optional<size_t> d3d12ChooseAdapter(const std::vector<D3D12AdapterProbe> &probes);

} // namespace Vesmer
