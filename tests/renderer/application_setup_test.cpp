// The Application's set-up choices: vendor fallbacks, hardware resolve, colour precision, thread
// counts, the texture budget, swap-chain buffering and the antialiasing check.
#include <gtest/gtest.h>

#include "app/application_setup.h"

namespace Vesmer {
namespace application_setup_test {

using API = UserConfiguration::GraphicsAPI;
using Resolve = UserConfiguration::HardwareResolve;
using ColorFormat = UserConfiguration::InternalColorFormat;

// A driver version as the four 16-bit parts it is written with.
constexpr uint64_t driver(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // The first part lands in the top 16 bits, so comparing two packed versions as plain integers
    // orders them part by part: 30.0.14.7515 is exactly one more than 30.0.14.7514. Nothing masks
    // the parts, so each has to stay below 65536.
    return (a << 48) | (b << 32) | (c << 16) | d;
}

// Neighbouring rows mostly differ in one input, which pins each rule to its cause. The first two
// differ only in the last driver part, 7514 against 7515, and the expected API moves from Vulkan
// to D3D12; the third repeats the old driver but asks for D3D12 outright, and keeps it.
TEST(ApplicationSetup, VendorFallbacksAndHardwareResolve) {
    struct Row {
        const char* name;
        uint32_t vendor;
        const char* deviceName;
        uint64_t driverVersion;
        bool preferHDR;
        // What the user configuration holds, possibly Automatic. The next field is the concrete
        // API already picked from it, and both go to the function: an old driver gives way to
        // Vulkan under Automatic, but not when D3D12 was named.
        API setting;
        API chosen;
        Resolve resolve;
        ColorFormat colorFormat;
        API api;
        bool hardwareResolve;
        bool fallBack;
    } const rows[] = {
        {"old NVIDIA driver", 0x10DE, "GPU", driver(30, 0, 14, 7514), false, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::Vulkan, true, true},
        {"first good NVIDIA driver", 0x10DE, "GPU", driver(30, 0, 14, 7515), false, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::D3D12, true, false},
        {"old driver, D3D12 asked for", 0x10DE, "GPU", driver(30, 0, 14, 7514), false, API::D3D12, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::D3D12, true, false},
        {"resolve before 32.0.15.6590", 0x10DE, "GPU", driver(32, 0, 15, 6589), false, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::D3D12, true, false},
        {"no resolve from 32.0.15.6590", 0x10DE, "GPU", driver(32, 0, 15, 6590), false, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::D3D12, false, false},
        {"resolve forced on", 0x10DE, "GPU", driver(32, 0, 15, 6590), false, API::Automatic, API::D3D12,
         Resolve::Enabled, ColorFormat::Automatic, API::D3D12, true, false},
        {"resolve off", 0x10DE, "GPU", driver(32, 0, 15, 6589), false, API::Automatic, API::D3D12,
         Resolve::Disabled, ColorFormat::Automatic, API::D3D12, false, false},
        {"NVIDIA on Vulkan keeps the setting", 0x10DE, "GPU", driver(32, 0, 15, 6590), false, API::Vulkan,
         API::Vulkan, Resolve::Automatic, ColorFormat::Automatic, API::Vulkan, true, false},
        {"large Radeon", 0x1002, "AMD Radeon(TM) RX 7900", 0, true, API::Automatic, API::D3D12, Resolve::Automatic,
         ColorFormat::Automatic, API::Vulkan, true, true},
        {"large Radeon, other spelling", 0x1002, "AMD Radeon RX 7600", 0, true, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Automatic, API::Vulkan, true, true},
        {"large Radeon, standard colour", 0x1002, "AMD Radeon(TM) RX 7900", 0, true, API::Automatic, API::D3D12,
         Resolve::Automatic, ColorFormat::Standard, API::D3D12, true, false},
        {"large Radeon without HDR preference", 0x1002, "AMD Radeon(TM) RX 7900", 0, false, API::Automatic,
         API::D3D12, Resolve::Automatic, ColorFormat::Automatic, API::D3D12, true, false},
        {"other Radeon", 0x1002, "AMD Radeon RX 6800", 0, true, API::Automatic, API::D3D12, Resolve::Automatic,
         ColorFormat::Automatic, API::D3D12, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserConfiguration user;
        user.graphicsAPI = row.setting;
        user.hardwareResolve = row.resolve;
        user.internalColorFormat = row.colorFormat;
        RenderDeviceDescription description;
        description.vendorId = row.vendor;
        description.name = row.deviceName;
        description.driverVersion = row.driverVersion;
        // Only the HDR preference is set from the row; every other capability keeps its default,
        // so no row depends on one.
        RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = row.preferHDR;
        const DeviceFallbacks result = chooseDeviceFallbacks(user, row.chosen, description, capabilities);
        EXPECT_EQ(result.graphicsAPI, row.api);
        EXPECT_EQ(result.hardwareResolve, row.hardwareResolve);
        EXPECT_EQ(result.fallBackToVulkan, row.fallBack);
    }
}

// Standard and High are checked against a device that leans the other way, so they prove that the
// setting wins; only Automatic may let the device decide.
TEST(ApplicationSetup, ColourPrecisionFollowsTheSettingOrTheDevice) {
    RenderDeviceCapabilities prefers;
    prefers.preferHDR = true;
    const RenderDeviceCapabilities plain;
    const RenderDeviceDescription gpu;
    RenderDeviceDescription cpu;
    cpu.systemMemory = true;
    EXPECT_FALSE(usesHighPrecisionColor(ColorFormat::Standard, prefers, gpu));
    EXPECT_TRUE(usesHighPrecisionColor(ColorFormat::High, plain, gpu));
    EXPECT_TRUE(usesHighPrecisionColor(ColorFormat::Automatic, prefers, gpu));
    EXPECT_FALSE(usesHighPrecisionColor(ColorFormat::Automatic, plain, gpu));
    // A CPU device's large "video memory" is the machine's: Automatic stays standard, High holds.
    EXPECT_FALSE(usesHighPrecisionColor(ColorFormat::Automatic, prefers, cpu));
    EXPECT_TRUE(usesHighPrecisionColor(ColorFormat::High, prefers, cpu));
}

TEST(ApplicationSetup, ThreadCountsBudgetAndBuffering) {
    // The rows fit half of the hardware threads, all but two, and a quarter, each at least 1: 16
    // gives 8, 14 and 4, while 3 gives 1, 1 and 0 raised to 1. Zero is what the standard library
    // reports when the count is unknown, and there an unsigned "less two" would wrap, so 0 and 1
    // are rows of their own.
    struct Row {
        uint32_t hardware, shader, pipeline, stream;
    } const rows[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {16, 8, 14, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hardware);
        const SetupThreadCounts counts = setupThreadCounts(row.hardware);
        EXPECT_EQ(counts.shaderThreads, row.shader);
        EXPECT_EQ(counts.pipelineThreads, row.pipeline);
        EXPECT_EQ(counts.streamThreads, row.stream);
    }
    constexpr uint64_t MiB = 1024 * 1024;
    // Sets just the two fields the budget is checked against, so each expectation below reads as
    // memory size and kind of device.
    const auto budget = [](uint64_t memory, bool systemMemory) {
        RenderDeviceDescription description;
        description.dedicatedVideoMemory = memory;
        description.systemMemory = systemMemory;
        return textureMemoryBudget(description);
    };
    // 600 MiB and 0 both give 512 MiB, so that is a floor that holds even above or near what the
    // device reports; 3072 MiB gives 2048, so a larger device keeps part of its memory out of the
    // budget.
    EXPECT_EQ(budget(600 * MiB, false), 512 * MiB);
    EXPECT_EQ(budget(3072 * MiB, false), 2048 * MiB);
    EXPECT_EQ(budget(0, false), 512 * MiB);
    // No wrap-around for a device that reports all of memory.
    EXPECT_GT(budget(UINT64_MAX, false), UINT64_MAX / 2);
    // A CPU device shares the machine's memory with the game: the least budget.
    EXPECT_EQ(budget(64 * 1024 * MiB, true), 512 * MiB);

    EXPECT_EQ(swapChainTextureCount(UserConfiguration::DisplayBuffering::Triple), 3u);
    EXPECT_EQ(swapChainTextureCount(UserConfiguration::DisplayBuffering::Double), 2u);
    // 7 is none of the named values, as a damaged setting could be; it has to give a usable count,
    // the same two textures as Double.
    EXPECT_EQ(swapChainTextureCount(static_cast<UserConfiguration::DisplayBuffering>(7)), 2u);
}

TEST(ApplicationSetup, AntialiasingNeedsTheCountForColourAndDepth) {
    using AA = UserConfiguration::Antialiasing;
    // Each supported count is a bit of its own, so these sets say exactly which counts are allowed
    // rather than naming a highest one.
    const RenderSampleCounts upTo8 = RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_2 |
                                     RenderSampleCount::COUNT_4 | RenderSampleCount::COUNT_8;
    const RenderSampleCounts upTo2 = RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_2;
    // The same two sets are passed both ways round, so a check that ignored either argument would
    // fail one of these lines. The answer is None although both sets hold 2 samples: an
    // unsupported count is dropped, not lowered to the next one.
    EXPECT_EQ(checkedAntialiasing(AA::MSAA4X, upTo8, upTo2), AA::None);
    EXPECT_EQ(checkedAntialiasing(AA::MSAA4X, upTo2, upTo8), AA::None);
    EXPECT_EQ(checkedAntialiasing(AA::MSAA4X, upTo8, upTo8), AA::MSAA4X);
    // The sets still differ here, but both contain 2 samples. What matters is the requested count
    // being in each, not the sets being equal.
    EXPECT_EQ(checkedAntialiasing(AA::MSAA2X, upTo8, upTo2), AA::MSAA2X);
    EXPECT_EQ(checkedAntialiasing(AA::None, upTo8, upTo2), AA::None);
}

} // namespace
} // namespace Vesmer
