// The device's choices over synthetic tables: which GPU, which extensions, which queue families
// and which shared queue a command queue attaches to.
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vesmer {
namespace {

// The result is an index into the list as enumerated, not a rank. The rows fix the order pair by
// pair: discrete beats integrated wherever it stands, a CPU beats OTHER, and a virtual GPU beats a
// CPU. Equal types keep the earlier index, so two discrete devices give 0. The value 7 is cast in
// to stand for a type outside the ranking, which must neither win nor stop the search.
TEST(VulkanDeviceChoice, TakesTheFirstDeviceOfTheBestType) {
    struct Row {
        const char *name;
        std::vector<VkPhysicalDeviceType> types;
        int32_t chosen;
    };
    const Row rows[] = {
        {"integrated then discrete", {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 1},
        {"discrete then integrated", {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}, 0},
        {"two discrete", {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 0},
        {"other then CPU", {VK_PHYSICAL_DEVICE_TYPE_OTHER, VK_PHYSICAL_DEVICE_TYPE_CPU}, 1},
        {"CPU then virtual", {VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU}, 1},
        {"unknown type skipped", {static_cast<VkPhysicalDeviceType>(7), VK_PHYSICAL_DEVICE_TYPE_CPU}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chooseVulkanPhysicalDevice(row.types), row.chosen);
    }
}

// Both refusals return -1 but print different messages, so a list holding just an unusable device
// can be told from an empty one.
TEST(VulkanDeviceChoice, RefusesWhenNoDeviceScores) {
    struct Row {
        std::vector<VkPhysicalDeviceType> types;
        const char *message;
    };
    const Row rows[] = {
        {{VK_PHYSICAL_DEVICE_TYPE_OTHER}, "Unable to find a device with the required features.\n"},
        {{}, "Unable to find devices that support Vulkan.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        // Fetching the captured text also ends the capture, so each row starts its own before
        // making the call.
        testing::internal::CaptureStderr();
        EXPECT_EQ(chooseVulkanPhysicalDevice(row.types), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    }
}

// The zeroed struct and the limit of one byte less than the array keep the name terminated,
// because strncpy adds no terminator when it cuts a long name.
VkExtensionProperties extension(const char *name) {
    VkExtensionProperties properties = {};
    strncpy(properties.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
    return properties;
}

// Negotiation goes on after the first missing name: VK_A and VK_C are both reported although VK_A
// alone decides the result. The absent optional VK_Y and the unrequested VK_Z print nothing.
TEST(VulkanExtensionNegotiation, PrintsOneLinePerMissingRequiredName) {
    const VulkanExtensionSet required = {"VK_A", "VK_B", "VK_C"};
    const VulkanExtensionSet optional = {"VK_X", "VK_Y"};
    const std::vector<VkExtensionProperties> available = {extension("VK_B"), extension("VK_X"),
        extension("VK_Z")};
    // The stale entry shows that the output set is replaced, not added to. It is filled even when
    // negotiation fails, leaving VK_X here.
    VulkanExtensionSet enabledOptional = {"VK_STALE"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(negotiateVulkanExtensions(required, optional, available, enabledOptional));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Missing required extension: VK_A.\nMissing required extension: VK_C.\n");
    EXPECT_EQ(enabledOptional, VulkanExtensionSet{"VK_X"});
}

// The available list puts VK_Y before the required names, so the order checked below cannot come
// from the driver's enumeration order.
TEST(VulkanExtensionNegotiation, EnablesRequiredThenAvailableOptionalNames) {
    const VulkanExtensionSet required = {"VK_A", "VK_B"};
    const VulkanExtensionSet optional = {"VK_X", "VK_Y"};
    const std::vector<VkExtensionProperties> available = {extension("VK_Y"), extension("VK_A"),
        extension("VK_B"), extension("VK_Q")};
    VulkanExtensionSet enabledOptional;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(negotiateVulkanExtensions(required, optional, available, enabledOptional));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<const char *> names = vulkanEnabledNames(required, enabledOptional);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[0], "VK_A");
    EXPECT_STREQ(names[1], "VK_B");
    EXPECT_STREQ(names[2], "VK_Y");
}

constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags S = VK_QUEUE_SPARSE_BINDING_BIT;

// Fields other than flags and count stay zero, so table rows differ in nothing else.
VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t queueCount) {
    VkQueueFamilyProperties properties = {};
    properties.queueFlags = flags;
    properties.queueCount = queueCount;
    return properties;
}

// Fewer capability flags win, then more queues, then the lower index. With three C | T families of
// 1, 3 and 3 queues, compute and copy both take index 1, while direct takes index 3, the one
// family there with graphics.
TEST(VulkanQueueFamilies, EachSlotTakesTheLeastCapableFamilyThatQualifies) {
    struct Row {
        const char *name;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
        // Indexed by family, not by slot. A family that no slot chose gets 0, and one serving
        // several slots is counted once. The count stops at four: the transfer family with 8
        // queues yields 4, while the compute family with 2 keeps both.
        std::vector<uint32_t> queueCounts;
    };
    const Row rows[] = {
        {"sparse family loses to the plain one", {family(G | C | T | S, 1), family(G | C | T, 2)}, 1, 1, 1, {0, 2}},
        {"one universal family serves every slot", {family(G | C | T | S, 1)}, 0, 0, 0, {1}},
        {"sixteen queues give four", {family(G | C | T, 16)}, 0, 0, 0, {4}},
        {"dedicated compute and transfer families", {family(G | C | T, 1), family(C | T, 2), family(T, 8)}, 0, 1, 2,
            {1, 2, 4}},
        {"equal flags: more queues, then lower index", {family(C | T, 1), family(C | T, 3), family(C | T, 3),
                                                           family(G | C | T, 1)},
            3, 1, 1, {0, 3, 0, 1}},
        {"nothing qualifies: family 0", {family(G, 1)}, 0, 0, 0, {1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const VulkanQueueFamilyChoice choice = chooseVulkanQueueFamilies(row.families);
        EXPECT_EQ(choice.queueFamilyIndices[vulkanQueueSlot(RenderCommandListType::DIRECT)], row.direct);
        EXPECT_EQ(choice.queueFamilyIndices[vulkanQueueSlot(RenderCommandListType::COMPUTE)], row.compute);
        EXPECT_EQ(choice.queueFamilyIndices[vulkanQueueSlot(RenderCommandListType::COPY)], row.copy);
        EXPECT_EQ(choice.queueCounts, row.queueCounts);
    }
}

// The slot is used as a subscript into queueFamilyIndices, so even a value outside the enum has to
// map to a valid index.
TEST(VulkanQueueFamilies, UnknownListTypesUseTheDirectSlot) {
    EXPECT_EQ(vulkanQueueSlot(RenderCommandListType::UNKNOWN), 0u);
    EXPECT_EQ(vulkanQueueSlot(static_cast<RenderCommandListType>(9)), 0u);
}

// Attaching picks the queue with the fewest users and the lowest index among equals. Four queues
// take the first four users in order, and the fifth returns to queue 0.
TEST(VulkanQueueAttachment, SpreadsCommandQueuesOverTheFamilysQueues) {
    std::vector<VulkanQueue> queues(4);
    // The command queues are only keys here.
    int users[6] = {};
    std::vector<uint32_t> attached;
    for (int i = 0; i < 5; i++) {
        attached.push_back(attachVulkanQueue(queues, &users[i]));
    }
    EXPECT_EQ(attached, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(queues[0].users.size(), 2u);
    for (const VulkanQueue &queue : queues) {
        EXPECT_NE(queue.mutex, nullptr) << "every used queue gets its lock";
    }

    // The user counts are now 2, 1, 0 and 1, so the next attachment must reuse queue 2 instead of
    // continuing round to queue 1.
    detachVulkanQueue(queues[2], &users[2]);
    EXPECT_EQ(attachVulkanQueue(queues, &users[5]), 2u);
}

// UINT32_MAX means that no queue was attached, so a caller has to test for it before using the
// result as an index.
TEST(VulkanQueueAttachment, AFamilyWithoutQueuesAttachesNothing) {
    std::vector<VulkanQueue> queues;
    int user = 0;
    EXPECT_EQ(attachVulkanQueue(queues, &user), UINT32_MAX);
}

} // namespace
} // namespace Vesmer
