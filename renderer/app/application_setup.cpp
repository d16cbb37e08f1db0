/*
 * Turns the user's settings and the device's reported properties into concrete set-up values. The
 * functions keep no state and touch no device, so they can be called in any order. Only
 * chooseDeviceFallbacks combines several rules; it reports a needed change of API in its result
 * and leaves acting on it to the caller.
 */
#include "app/application_setup.h"

#include <string>

namespace Vesmer {

namespace {

constexpr uint32_t NvidiaVendorId = 0x10DE;
constexpr uint32_t AmdVendorId = 0x1002;
// Driver versions as four 16-bit parts: 32.0.15.6590 and 30.0.14.7515.
constexpr uint64_t HardwareResolveDriverLimit = 0x200000000F19BFull;
constexpr uint64_t VulkanFallbackDriverLimit = 0x1E0000000E1D5Bull;

} // namespace

DeviceFallbacks chooseDeviceFallbacks(const UserConfiguration& user, UserConfiguration::GraphicsAPI chosen,
                                      const RenderDeviceDescription& description,
                                      const RenderDeviceCapabilities& capabilities) {
    using API = UserConfiguration::GraphicsAPI;
    using Resolve = UserConfiguration::HardwareResolve;
    DeviceFallbacks result;
    result.graphicsAPI = chosen;
    // Enabled and Automatic both start as on; only Automatic on NVIDIA with D3D12 is revised
    // below.
    result.hardwareResolve = user.hardwareResolve != Resolve::Disabled;
    const bool automaticAPI = user.graphicsAPI == API::Automatic;
    if (description.vendorId == NvidiaVendorId && chosen == API::D3D12) {
        if (user.hardwareResolve == Resolve::Automatic) {
            // The + 1 makes this the same as driverVersion < 32.0.15.6590, since the constant's
            // last part is 0x19BF, or 6591: build 6589 gives 6590 < 6591 and resolves in hardware,
            // build 6590 gives 6591 < 6591 and does not.
            result.hardwareResolve = description.driverVersion + 1 < HardwareResolveDriverLimit;
        }
        if (automaticAPI && description.driverVersion < VulkanFallbackDriverLimit) {
            result.fallBackToVulkan = true;
        }
    } else if (description.vendorId == AmdVendorId && automaticAPI) {
        const bool largeRadeon = description.name.find("AMD Radeon RX 7") != std::string::npos ||
                                 description.name.find("AMD Radeon(TM) RX 7") != std::string::npos;
        if (largeRadeon && chosen == API::D3D12 &&
            user.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic && capabilities.preferHDR) {
            result.fallBackToVulkan = true;
        }
    }
    if (result.fallBackToVulkan) {
        result.graphicsAPI = API::Vulkan;
    }
    return result;
}

bool usesHighPrecisionColor(UserConfiguration::InternalColorFormat format, const RenderDeviceCapabilities& capabilities,
                            const RenderDeviceDescription& description) {
    switch (format) {
    case UserConfiguration::InternalColorFormat::Standard:
        return false;
    case UserConfiguration::InternalColorFormat::High:
        return true;
    default:
        // Automatic, and any value without a case of its own, lands here.
        return capabilities.preferHDR && !description.systemMemory;
    }
}

SetupThreadCounts setupThreadCounts(uint32_t hardwareThreads) {
    const uint32_t threads = hardwareThreads == 0 ? 1 : hardwareThreads;
    SetupThreadCounts counts;
    // The counts overlap rather than share out the threads: 16 hardware threads give 8, 14 and 4,
    // while 1 to 3 give 1 of each.
    counts.shaderThreads = threads / 2 == 0 ? 1 : threads / 2;
    counts.pipelineThreads = threads >= 4 ? threads - 2 : 1;
    counts.streamThreads = threads / 4 == 0 ? 1 : threads / 4;
    return counts;
}

uint64_t textureMemoryBudget(const RenderDeviceDescription& description) {
    if (description.systemMemory) {
        return RenderPreferHDRMemoryThreshold;
    }
    const uint64_t dedicatedVideoMemory = description.dedicatedVideoMemory;
    // Dividing before multiplying keeps large sizes from overflowing 64 bits, and the second term
    // restores what the first division drops: 8 bytes give 2 * 2 + 2 * 2 / 3 = 5, the floor of 16
    // / 3.
    const uint64_t budget = dedicatedVideoMemory / 3 * 2 + (dedicatedVideoMemory % 3) * 2 / 3;
    return budget > RenderPreferHDRMemoryThreshold ? budget : RenderPreferHDRMemoryThreshold;
}

uint32_t swapChainTextureCount(UserConfiguration::DisplayBuffering buffering) {
    return buffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
}

UserConfiguration::Antialiasing checkedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                    RenderSampleCounts colorCounts, RenderSampleCounts depthCounts) {
    // Works because a sample count is also its own bit in the masks: colour 1|2|4|8 and depth
    // 1|2|4 share 7, and 7 & 8 is 0, so MSAA8X becomes None.
    if (((colorCounts & depthCounts) & sampleCountOf(antialiasing)) == 0) {
        return UserConfiguration::Antialiasing::None;
    }
    return antialiasing;
}

} // namespace Vesmer
