// Shared set-up of the Vulkan tests: the CPU driver pinned through VK_DRIVER_FILES, the
// validation layers enabled through the loader's environment (the interface itself enables no
// layer), and one interface and device per test suite. A test fails on any error the layers
// report while it runs, and a suite on any reported while its device is destroyed.
#pragma once

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Vesmer {

// How long a test waits for a shader build it needs. The wait lifts the builds to the test's
// level (ShaderCache::waitUntil), which a busy machine runs; only a build that never ends
// reaches this.
inline constexpr std::chrono::minutes ShaderBuildWaitLimit{5};

// Path of the CPU driver's manifest; empty when it is not installed.
std::string lavapipeDriverManifest();

// Path of the validation layers' manifest; empty when they are not installed.
std::string validationLayerManifest();

// Points the Vulkan loader at the CPU driver alone and enables the validation layers, which
// write their errors to a log of this process. Call before the first Vulkan call.
void pinLavapipeDriver();

// What the validation layers reported since the last call (empty when nothing).
std::string takeValidationReport();

class VulkanTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static VulkanInterface *interface() { return s_interface.get(); }
    static VulkanDevice *device() { return s_device.get(); }

private:
    static std::unique_ptr<VulkanInterface> s_interface;
    static std::unique_ptr<VulkanDevice> s_device;
};

// The Vulkan tests that need ray tracing: skipped, saying why, on a device without it.
class VulkanRaytracingTest : public VulkanTest {
protected:
    void SetUp() override;
};

// Swaps one of volk's entry-point pointers for a test's own function while in scope.
template <typename Pfn>
class ScopedEntryPoint {
public:
    ScopedEntryPoint(Pfn &entryPoint, Pfn replacement) : m_entryPoint(entryPoint), m_original(entryPoint) {
        m_entryPoint = replacement;
    }
    ~ScopedEntryPoint() { m_entryPoint = m_original; }
    ScopedEntryPoint(const ScopedEntryPoint &) = delete;
    ScopedEntryPoint &operator=(const ScopedEntryPoint &) = delete;

    Pfn original() const { return m_original; }

private:
    Pfn &m_entryPoint;
    Pfn m_original;
};

} // namespace Vesmer
