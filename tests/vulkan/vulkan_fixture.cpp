/*
 * Picks the CPU driver and validation layers through environment variables, then holds one Vulkan
 * interface and device for the running suite. The variables are set before the interface is made,
 * because the loader reads them at instance creation. The layers write errors to a log file, and
 * takeValidationReport hands out only the part not yet read. SetUp and TearDown each drain it, so
 * an error counts against the stretch of work that caused it.
 */
#include "vulkan_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Vesmer {

std::unique_ptr<VulkanInterface> VulkanTest::s_interface;
std::unique_ptr<VulkanDevice> VulkanTest::s_device;

std::string lavapipeDriverManifest() {
    for (const char *folder : {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code error;
        // With the error_code overload a missing folder yields an empty range instead of an
        // exception, so the search moves on.
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().rfind("lvp_icd", 0) == 0) {
                return entry.path().string();
            }
        }
    }
    return {};
}

std::string validationLayerManifest() {
    for (const char *folder : {"/usr/share/vulkan/explicit_layer.d", "/usr/local/share/vulkan/explicit_layer.d",
             "/etc/vulkan/explicit_layer.d"}) {
        const std::filesystem::path path = std::filesystem::path(folder) / "VkLayer_khronos_validation.json";
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            return path.string();
        }
    }
    return {};
}

namespace {

// Empty until pinLavapipeDriver has made its folder, so it also marks that the set-up is done.
std::string g_validationLog;
std::streamoff g_validationLogRead = 0;

} // namespace

void pinLavapipeDriver() {
    if (!g_validationLog.empty()) {
        return;
    }
    const std::string manifest = lavapipeDriverManifest();
    if (!manifest.empty()) {
        setenv("VK_DRIVER_FILES", manifest.c_str(), 1);
    }

    // The layers' settings and log live in a folder of this process.
    char folder[] = "/tmp/fh-vulkan-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return;
    }
    g_validationLog = std::string(folder) + "/validation.log";
    const std::string settings = std::string(folder) + "/vk_layer_settings.txt";
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // an instance is made.
    std::ofstream(settings) << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                            << "khronos_validation.report_flags = error\n"
                            << "khronos_validation.log_filename = " << g_validationLog << "\n";
    setenv("VK_LAYER_SETTINGS_PATH", settings.c_str(), 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
}

std::string takeValidationReport() {
    std::ifstream log(g_validationLog, std::ios::binary);
    if (!log) {
        return {};
    }
    log.seekg(0, std::ios::end);
    const std::streamoff size = log.tellg();
    // A new instance starts the log afresh.
    if (size < g_validationLogRead) {
        // For example, with 300 bytes already read and a log now 120 long, reading restarts at 0
        // and returns all 120.
        g_validationLogRead = 0;
    }
    std::string text(size_t(size - g_validationLogRead), '\0');
    log.seekg(g_validationLogRead);
    log.read(text.data(), std::streamsize(text.size()));
    g_validationLogRead = size;
    return text;
}

void VulkanTest::SetUpTestSuite() {
    pinLavapipeDriver();
    s_interface = std::make_unique<VulkanInterface>();
    // An invalid interface leaves the device null; SetUp then fails each test before using it.
    if (s_interface->isValid()) {
        s_device = std::make_unique<VulkanDevice>(s_interface.get());
    }
}

void VulkanTest::TearDownTestSuite() {
    // The device was built on the interface, so it goes first. The report is taken after both, to
    // include errors from their destruction.
    s_device.reset();
    s_interface.reset();
    const std::string report = takeValidationReport();
    if (!report.empty()) {
        ADD_FAILURE() << "the validation layers reported errors at the device's destruction:\n" << report;
    }
}

void VulkanTest::SetUp() {
    ASSERT_FALSE(lavapipeDriverManifest().empty()) << "the CPU Vulkan driver is not installed";
    ASSERT_FALSE(validationLayerManifest().empty()) << "the Vulkan validation layers are not installed";
    const std::string earlier = takeValidationReport();
    EXPECT_TRUE(earlier.empty()) << "the validation layers reported errors before the test:\n" << earlier;
    ASSERT_TRUE(s_interface->isValid());
    ASSERT_NE(s_device, nullptr);
    ASSERT_TRUE(s_device->isValid());
}

void VulkanRaytracingTest::SetUp() {
    VulkanTest::SetUp();
    // A failed ASSERT returns only from the base SetUp, and device() may be null then.
    if (HasFatalFailure()) {
        return;
    }
    if (!device()->getCapabilities().raytracing) {
        GTEST_SKIP() << "the device offers no ray tracing: its driver lacks the ray-tracing extensions";
    }
}

void VulkanTest::TearDown() {
    const std::string report = takeValidationReport();
    EXPECT_TRUE(report.empty()) << "the validation layers reported errors:\n" << report;
}

} // namespace Vesmer
