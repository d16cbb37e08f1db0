#include "vulkan_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace Vesmer {

std::unique_ptr<VulkanInterface> VulkanTest::s_interface;
std::unique_ptr<VulkanDevice> VulkanTest::s_device;

std::string lavapipeDriverManifest() {
    for (const char *folder : {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().rfind("lvp_icd", 0) == 0) {
                return entry.path().string();
            }
        }
    }
    return {};
}

void pinLavapipeDriver() {
    const std::string manifest = lavapipeDriverManifest();
    if (!manifest.empty()) {
        setenv("VK_DRIVER_FILES", manifest.c_str(), 1);
    }
}

void VulkanTest::SetUpTestSuite() {
    pinLavapipeDriver();
    s_interface = std::make_unique<VulkanInterface>();
    if (s_interface->isValid()) {
        s_device = std::make_unique<VulkanDevice>(s_interface.get());
    }
}

void VulkanTest::TearDownTestSuite() {
    s_device.reset();
    s_interface.reset();
}

void VulkanTest::SetUp() {
    ASSERT_FALSE(lavapipeDriverManifest().empty()) << "the CPU Vulkan driver is not installed";
    ASSERT_TRUE(s_interface->isValid());
    ASSERT_NE(s_device, nullptr);
    ASSERT_TRUE(s_device->isValid());
}

} // namespace Vesmer
