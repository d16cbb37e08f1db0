// The inspector's Vulkan renderer backend: Dear ImGui's own Vulkan backend, built from the
// source Debian ships with the library so that it calls Vulkan through the pointers volk loads.
#include "vulkan/vulkan_api.h"

#include <imgui.h>
#include <backends/imgui_impl_vulkan.h>

#include <cstdio>
#include <mutex>

#include "inspector/inspector.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_swap_chain.h"

namespace Vesmer {

InspectorFunction loadVulkanFunction(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

namespace {

// The loader Dear ImGui's backend calls: the one the backend was made with.
InspectorFunctionLoader activeLoader = loadVulkanFunction;

// Dear ImGui passes the instance back as its user data. The active loader is one variable for the
// whole file, so setting up another backend replaces it.
PFN_vkVoidFunction loadThroughActiveLoader(const char* name, void* instance) {
    return activeLoader(name, instance);
}

// Adapts the callback type Dear ImGui expects to checkVulkanResult, which takes a plain int.
void checkResult(VkResult result) {
    checkVulkanResult(static_cast<int>(result));
}

// Draws the inspector through Dear ImGui. After setup succeeds once, each frame calls newFrame and
// then render with that frame's draw data.
class VulkanInspectorBackend final : public InspectorRenderBackend {
public:
    // The device handle, a render pass and a descriptor pool made for the backend.
    struct VulkanObjects {
        // Borrowed, not destroyed here. It must be set before either handle below, because the
        // destructor passes it to both destroy calls.
        VkDevice device = VK_NULL_HANDLE;
        VkRenderPass renderPass = VK_NULL_HANDLE;
        VkDescriptorPool descriptorPool = VK_NULL_HANDLE;

        ~VulkanObjects() {
            // Each handle is tested separately because setup can stop with only one of the two
            // made.
            if (renderPass != VK_NULL_HANDLE) {
                vkDestroyRenderPass(device, renderPass, nullptr);
            }
            if (descriptorPool != VK_NULL_HANDLE) {
                vkDestroyDescriptorPool(device, descriptorPool, nullptr);
            }
        }
    };

    ~VulkanInspectorBackend() override {
        // Shutdown may run only after a successful initialisation. It comes before the reset
        // because Dear ImGui still holds the descriptor pool and releases its own objects first.
        if (m_initialised) {
            ImGui_ImplVulkan_Shutdown();
        }
        m_objects.reset();
    }

    // Loads the functions, makes the Vulkan objects, initialises Dear ImGui and uploads the fonts,
    // in that order. Each step needs the ones before it. When one fails, the destructor cleans up
    // whatever was reached.
    bool setup(VulkanDevice* device, VulkanSwapChain* swapChain, InspectorFunctionLoader loader) {
        VulkanInterface* vulkanInterface = device->renderInterface;
        // Set before the load call below, which looks up every function through it.
        activeLoader = loader != nullptr ? loader : loadVulkanFunction;
        if (!ImGui_ImplVulkan_LoadFunctions(loadThroughActiveLoader, vulkanInterface->instance)) {
            std::fprintf(stderr, "[vesmer] The inspector could not load the Vulkan functions it draws with.\n");
            return false;
        }
        m_objects = std::make_unique<VulkanObjects>();
        m_objects->device = device->vk;
        const VkFormat format = toVk(swapChain->format);
        // Dear ImGui builds its pipeline against this pass. Vulkan lets that pipeline draw inside
        // another pass only if the two are compatible, so the format and the single sample must
        // agree with the target that render opens.
        m_objects->renderPass = createVulkanRenderPass(device, &format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
        // One combined image sampler is enough for the font texture. Registering further textures
        // with Dear ImGui would need a larger pool.
        m_objects->descriptorPool =
            createVulkanDescriptorPool(device, VulkanDescriptorCounts{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
        if (m_objects->renderPass == VK_NULL_HANDLE || m_objects->descriptorPool == VK_NULL_HANDLE) {
            std::fprintf(stderr, "[vesmer] The inspector's render pass or descriptor pool could not be made.\n");
            return false;
        }
        VulkanCommandQueue* queue = swapChain->commandQueue;
        ImGui_ImplVulkan_InitInfo info = {};
        info.Instance = vulkanInterface->instance;
        info.PhysicalDevice = device->physicalDevice;
        info.Device = device->vk;
        info.QueueFamily = queue->familyIndex;
        // Goes from the command queue to the VulkanQueue it shares, and from there to the VkQueue
        // handle.
        info.Queue = queue->queue->queue;
        info.DescriptorPool = m_objects->descriptorPool;
        // Dear ImGui requires at least 2 here and an ImageCount no smaller. It rotates its vertex
        // and index buffers through ImageCount sets.
        info.MinImageCount = 2;
        info.ImageCount = 2;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.CheckVkResultFn = checkResult;
        // Stored before the fonts are uploaded, so a failed upload still leads to a shutdown in
        // the destructor.
        m_initialised = ImGui_ImplVulkan_Init(&info, m_objects->renderPass);
        if (!m_initialised) {
            std::fprintf(stderr, "[vesmer] The inspector's Vulkan backend could not be set up.\n");
            return false;
        }
        return uploadFonts(device, queue);
    }

    void newFrame() override { ImGui_ImplVulkan_NewFrame(); }

    void render(ImDrawData* drawData, RenderCommandList* commandList) override {
        auto* list = static_cast<VulkanCommandList*>(commandList);
        // The order matters: with nothing to draw, the first test ends the condition and no render
        // pass is opened.
        if (drawData->CmdListsCount == 0 || !list->openTargetRenderPass("Inspector draw")) {
            return;
        }
        ImGui_ImplVulkan_RenderDrawData(drawData, list->vk);
    }

private:
    // The font texture goes up once, on a command buffer of the swap chain's queue family,
    // submitted under the queue's lock.
    bool uploadFonts(VulkanDevice* device, VulkanCommandQueue* queue) {
        // The pool serves this one upload and is destroyed at the end of the function.
        auto poolInfo = vulkanStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.queueFamilyIndex = queue->familyIndex;
        VkCommandPool pool = VK_NULL_HANDLE;
        if (!vulkanCheck(vkCreateCommandPool(device->vk, &poolInfo, nullptr, &pool), "vkCreateCommandPool")) {
            return false;
        }
        bool uploaded = false;
        auto allocateInfo = vulkanStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocateInfo.commandPool = pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        VkCommandBuffer buffer = VK_NULL_HANDLE;
        if (vulkanCheck(vkAllocateCommandBuffers(device->vk, &allocateInfo, &buffer), "vkAllocateCommandBuffers")) {
            auto beginInfo = vulkanStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
            beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            // Each call runs only if the one before it succeeded: the font copy is recorded into a
            // buffer that has begun, and the buffer is ended only when that recording worked.
            if (vulkanCheck(vkBeginCommandBuffer(buffer, &beginInfo), "vkBeginCommandBuffer") &&
                ImGui_ImplVulkan_CreateFontsTexture(buffer) &&
                vulkanCheck(vkEndCommandBuffer(buffer), "vkEndCommandBuffer")) {
                auto submit = vulkanStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
                submit.commandBufferCount = 1;
                submit.pCommandBuffers = &buffer;
                // Held through the wait as well as the submission, since Vulkan wants both calls
                // on a queue kept apart from other threads' use of it. The command queue attached
                // earlier, so the lock exists.
                std::lock_guard lock(*queue->queue->mutex);
                // Waiting for the queue to go idle takes the place of a fence, hence the null
                // handle. Once it returns, the GPU has finished with the command buffer and the
                // upload memory.
                uploaded = vulkanCheck(vkQueueSubmit(queue->queue->queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit") &&
                    vulkanCheck(vkQueueWaitIdle(queue->queue->queue), "vkQueueWaitIdle");
            }
        }
        if (uploaded) {
            // Frees the staging memory of the upload, which is allowed only after the copy has
            // finished on the GPU.
            ImGui_ImplVulkan_DestroyFontUploadObjects();
        } else {
            std::fprintf(stderr, "[vesmer] The inspector's font texture could not be uploaded.\n");
        }
        // Destroying the pool also frees the command buffer allocated from it, so the buffer needs
        // no call of its own.
        vkDestroyCommandPool(device->vk, pool, nullptr);
        return uploaded;
    }

    std::unique_ptr<VulkanObjects> m_objects;
    bool m_initialised = false;
};

} // namespace

std::unique_ptr<InspectorRenderBackend> createVulkanInspectorBackend(RenderDevice* device, RenderSwapChain* swapChain,
                                                                     InspectorFunctionLoader loader) {
    // The dynamic cast gives null both for a null pointer and for an object of another backend, so
    // one test covers both cases.
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    auto* vulkanSwapChain = dynamic_cast<VulkanSwapChain*>(swapChain);
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr) {
        std::fprintf(stderr, "[vesmer] The inspector needs the Vulkan device and swap chain.\n");
        return nullptr;
    }
    auto backend = std::make_unique<VulkanInspectorBackend>();
    // On failure the half-built backend is destroyed on return, and the caller gets null instead
    // of an object it could not draw with.
    if (!backend->setup(vulkanDevice, vulkanSwapChain, loader)) {
        return nullptr;
    }
    return backend;
}

} // namespace Vesmer
