// The choices the Application makes at set-up from the user's settings and what the device
// reports, kept apart from the objects they configure so that each rule reads on its own.
#pragma once

#include <cstdint>

#include "common/user_configuration.h"
#include "rhi/render_types.h"

namespace Vesmer {

// What the graphics API and hardware resolve become once the device is known.
struct DeviceFallbacks {
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    bool hardwareResolve = false;
    // The device and interface are to be replaced by Vulkan's.
    bool fallBackToVulkan = false;
};

// `chosen` is the API in use (the user's setting resolved); the user's own setting decides whether
// a fallback is allowed. Old NVIDIA drivers leave Direct3D 12 for Vulkan, and with hardware resolve
// on Automatic only drivers before 32.0.15.6590 resolve in hardware; the large AMD parts that
// prefer high-precision colour leave Direct3D 12 too when the colour format is Automatic.
DeviceFallbacks chooseDeviceFallbacks(const UserConfiguration& user, UserConfiguration::GraphicsAPI chosen,
                                      const RenderDeviceDescription& description,
                                      const RenderDeviceCapabilities& capabilities);

// A device that renders on the CPU reports the machine's memory as video memory, which says
// nothing of its speed: on it Automatic means standard colour, which halves the bytes every
// pixel costs the CPU.
bool usesHighPrecisionColor(UserConfiguration::InternalColorFormat format, const RenderDeviceCapabilities& capabilities,
                            const RenderDeviceDescription& description);

struct SetupThreadCounts {
    uint32_t shaderThreads = 1;
    uint32_t pipelineThreads = 1;
    uint32_t streamThreads = 1;
};

// From the hardware thread count (0 counts as 1).
SetupThreadCounts setupThreadCounts(uint32_t hardwareThreads);

// Two thirds of dedicated video memory, at least 512 MiB. On a device that renders on the CPU the
// memory reported is the machine's own, shared with the game and the system: 512 MiB.
uint64_t textureMemoryBudget(const RenderDeviceDescription& description);

// Three swap-chain textures for triple buffering, else two.
uint32_t swapChainTextureCount(UserConfiguration::DisplayBuffering buffering);

// The antialiasing setting kept when both the colour and the depth format can be drawn with its
// sample count, else None.
UserConfiguration::Antialiasing checkedAntialiasing(UserConfiguration::Antialiasing antialiasing,
                                                    RenderSampleCounts colorCounts, RenderSampleCounts depthCounts);

} // namespace Vesmer
