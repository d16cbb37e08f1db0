// What one display frame of the workload thread costs against the least a GPU program can do for
// the same picture: 10,000 seeded flat triangles drawn into a 320×240 target of the renderer's
// colour format.
// - bare: a program on raw Vulkan (instance, device, render pass, pipeline and one command
//   buffer of its own) records the triangles, submits and waits for its fence;
// - renderer: WorkloadQueue::processWorkload renders a workload holding one framebuffer pair of
//   that size, on the same CPU driver: uploads, targets, recording, one submission and the wait.
//   It is timed twice: on the ubershader (what a key's first frames draw with, before its own
//   pipeline is built) and at steady state on the key's specialised pipeline, built beforehand
//   by the shader cache.
// Each frame is timed on its own and the medians of 100 frames are compared ("ratio" below),
// in two runs as a player meets them: the key's first frames, bare and ubershader frames
// alternating, then steady state, bare and specialised frames alternating after a few untimed
// ones. Each ratio is to the bare frames of its own run. Steady state is not timed between
// ubershader frames: the CPU driver's memory for a frame on the ubershader is several times a
// specialised frame's, the C library hands what the driver frees back to the system, and the
// frame after faults it in again page by page (a third of a steady frame's time on this
// machine), which a player at steady state, drawing no ubershader frames, never pays. The
// renderer's aims: at most 1.5 at steady state, at most 8 on the ubershader. The renderer draws
// the triangles as one raw-triangle draw of the pair, their vertices uploaded once beforehand as
// the interpreter's frame submission would.
#include <benchmark/benchmark.h>

#include <volk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "workload/workload_queue.h"
#include "cpu_driver.h"
#include "fh_paths.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/frame_matcher.h"
#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "vulkan/vulkan_render_interface.h"

namespace {

using namespace Vesmer;
using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint32_t TriangleCount = 10000;
constexpr uint32_t Frames = 100;

struct Vertex {
    float x, y;
    float r, g, b, a;
};

std::vector<Vertex> seededTriangles() {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(0.0f, float(Width));
    std::uniform_real_distribution<float> y(0.0f, float(Height));
    std::uniform_real_distribution<float> channel(0.0f, 1.0f);
    std::vector<Vertex> vertices;
    vertices.reserve(TriangleCount * 3);
    for (uint32_t t = 0; t < TriangleCount; ++t) {
        const float r = channel(random), g = channel(random), b = channel(random);
        for (int corner = 0; corner < 3; ++corner) {
            vertices.push_back({x(random), y(random), r, g, b, 1.0f});
        }
    }
    return vertices;
}

std::vector<uint32_t> readModule(const char *name) {
    const std::string path = std::string(FH_BENCH_SHADERS) + "/" + name + ".spv";
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// A creation record with every field zero but its type.
template <typename T>
T vulkanInfo(VkStructureType type) {
    T info{};
    info.sType = type;
    return info;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The bare program. Every object is made once; a frame is record, submit, wait.
class BareVulkan {
public:
    bool ready = false;

    BareVulkan() { ready = create(); }

    ~BareVulkan() {
        if (device == VK_NULL_HANDLE) {
            if (instance != VK_NULL_HANDLE) {
                vkDestroyInstance(instance, nullptr);
            }
            return;
        }
        d.vkDeviceWaitIdle(device);
        d.vkDestroyFence(device, fence, nullptr);
        d.vkDestroyCommandPool(device, pool, nullptr);
        d.vkDestroyPipeline(device, pipeline, nullptr);
        d.vkDestroyPipelineLayout(device, layout, nullptr);
        d.vkDestroyFramebuffer(device, framebuffer, nullptr);
        d.vkDestroyRenderPass(device, renderPass, nullptr);
        d.vkDestroyImageView(device, view, nullptr);
        d.vkDestroyImage(device, image, nullptr);
        d.vkFreeMemory(device, imageMemory, nullptr);
        d.vkDestroyBuffer(device, vertexBuffer, nullptr);
        d.vkFreeMemory(device, vertexMemory, nullptr);
        d.vkDestroyDevice(device, nullptr);
        vkDestroyInstance(instance, nullptr);
    }

    void frame() {
        d.vkResetCommandBuffer(commands, 0);
        auto begin = vulkanInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        d.vkBeginCommandBuffer(commands, &begin);
        const VkClearValue clear = {};
        auto pass = vulkanInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = renderPass;
        pass.framebuffer = framebuffer;
        pass.renderArea = {{0, 0}, {Width, Height}};
        pass.clearValueCount = 1;
        pass.pClearValues = &clear;
        d.vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        d.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize offset = 0;
        d.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer, &offset);
        d.vkCmdDraw(commands, TriangleCount * 3, 1, 0, 0);
        d.vkCmdEndRenderPass(commands);
        d.vkEndCommandBuffer(commands);
        auto submit = vulkanInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        d.vkQueueSubmit(queue, 1, &submit, fence);
        d.vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
        d.vkResetFences(device, 1, &fence);
    }

private:
    bool create() {
        if (volkInitialize() != VK_SUCCESS) {
            return false;
        }
        auto application = vulkanInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        application.apiVersion = VK_API_VERSION_1_2;
        auto instanceInfo = vulkanInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        instanceInfo.pApplicationInfo = &application;
        if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) {
            return false;
        }
        volkLoadInstanceOnly(instance);
        uint32_t count = 1;
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        if (vkEnumeratePhysicalDevices(instance, &count, &physical) < 0 || count == 0) {
            return false;
        }
        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
        uint32_t family = 0;
        while (family < familyCount && (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
            ++family;
        }
        if (family == familyCount) {
            return false;
        }
        const float priority = 1.0f;
        auto queueInfo = vulkanInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        auto deviceInfo = vulkanInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
            return false;
        }
        // A table of its own: the renderer loads volk's global entry points for its device.
        volkLoadDeviceTable(&d, device);
        d.vkGetDeviceQueue(device, family, 0, &queue);
        vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);
        return createTarget() && createPipeline() && createVertices() && createCommands();
    }

    uint32_t memoryType(uint32_t allowed, VkMemoryPropertyFlags wanted) const {
        for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
            if ((allowed & (1u << i)) != 0 && (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
                return i;
            }
        }
        return UINT32_MAX;
    }

    bool allocate(VkMemoryRequirements requirements, VkMemoryPropertyFlags wanted, VkDeviceMemory &memory) {
        auto info = vulkanInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        info.allocationSize = requirements.size;
        info.memoryTypeIndex = memoryType(requirements.memoryTypeBits, wanted);
        return info.memoryTypeIndex != UINT32_MAX && d.vkAllocateMemory(device, &info, nullptr, &memory) == VK_SUCCESS;
    }

    bool createTarget() {
        // The renderer's colour format without HDR.
        const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
        auto imageInfo = vulkanInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = format;
        imageInfo.extent = {Width, Height, 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        if (d.vkCreateImage(device, &imageInfo, nullptr, &image) != VK_SUCCESS) {
            return false;
        }
        VkMemoryRequirements requirements;
        d.vkGetImageMemoryRequirements(device, image, &requirements);
        if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, imageMemory) ||
            d.vkBindImageMemory(device, image, imageMemory, 0) != VK_SUCCESS) {
            return false;
        }
        auto viewInfo = vulkanInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (d.vkCreateImageView(device, &viewInfo, nullptr, &view) != VK_SUCCESS) {
            return false;
        }
        VkAttachmentDescription attachment = {};
        attachment.format = format;
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        attachment.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        const VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass = {};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        auto passInfo = vulkanInfo<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        passInfo.attachmentCount = 1;
        passInfo.pAttachments = &attachment;
        passInfo.subpassCount = 1;
        passInfo.pSubpasses = &subpass;
        if (d.vkCreateRenderPass(device, &passInfo, nullptr, &renderPass) != VK_SUCCESS) {
            return false;
        }
        auto framebufferInfo = vulkanInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        framebufferInfo.renderPass = renderPass;
        framebufferInfo.attachmentCount = 1;
        framebufferInfo.pAttachments = &view;
        framebufferInfo.width = Width;
        framebufferInfo.height = Height;
        framebufferInfo.layers = 1;
        return d.vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer) == VK_SUCCESS;
    }

    VkShaderModule shaderModule(const char *name) {
        const std::vector<uint32_t> words = readModule(name);
        auto info = vulkanInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        info.codeSize = words.size() * 4;
        info.pCode = words.data();
        VkShaderModule module = VK_NULL_HANDLE;
        if (words.empty() || d.vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) {
            return VK_NULL_HANDLE;
        }
        return module;
    }

    bool createPipeline() {
        auto layoutInfo = vulkanInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        if (d.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout) != VK_SUCCESS) {
            return false;
        }
        const VkShaderModule vertexModule = shaderModule("flat_triangle_vs");
        const VkShaderModule pixelModule = shaderModule("flat_triangle_ps");
        VkPipelineShaderStageCreateInfo stages[2] = {
            vulkanInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
            vulkanInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertexModule;
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = pixelModule;
        stages[1].pName = "main";
        const VkVertexInputBindingDescription binding = {0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attributes[2] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
        auto input = vulkanInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 2;
        input.pVertexAttributeDescriptions = attributes;
        auto assembly =
            vulkanInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        const VkViewport viewport = {0, 0, float(Width), float(Height), 0, 1};
        const VkRect2D scissor = {{0, 0}, {Width, Height}};
        auto viewportState = vulkanInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        auto raster = vulkanInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        auto multisample = vulkanInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blendAttachment = {};
        blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        auto blend = vulkanInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
        auto info = vulkanInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewportState;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.layout = layout;
        info.renderPass = renderPass;
        const bool created = vertexModule != VK_NULL_HANDLE && pixelModule != VK_NULL_HANDLE &&
                             d.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) ==
                                 VK_SUCCESS;
        d.vkDestroyShaderModule(device, vertexModule, nullptr);
        d.vkDestroyShaderModule(device, pixelModule, nullptr);
        return created;
    }

    bool createVertices() {
        const std::vector<Vertex> vertices = seededTriangles();
        const VkDeviceSize bytes = vertices.size() * sizeof(Vertex);
        auto info = vulkanInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        if (d.vkCreateBuffer(device, &info, nullptr, &vertexBuffer) != VK_SUCCESS) {
            return false;
        }
        VkMemoryRequirements requirements;
        d.vkGetBufferMemoryRequirements(device, vertexBuffer, &requirements);
        if (!allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      vertexMemory) ||
            d.vkBindBufferMemory(device, vertexBuffer, vertexMemory, 0) != VK_SUCCESS) {
            return false;
        }
        void *mapped = nullptr;
        if (d.vkMapMemory(device, vertexMemory, 0, bytes, 0, &mapped) != VK_SUCCESS) {
            return false;
        }
        std::memcpy(mapped, vertices.data(), bytes);
        d.vkUnmapMemory(device, vertexMemory);
        return true;
    }

    bool createCommands() {
        auto poolInfo = vulkanInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        if (d.vkCreateCommandPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) {
            return false;
        }
        auto allocateInfo = vulkanInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocateInfo.commandPool = pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        auto fenceInfo = vulkanInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        return d.vkAllocateCommandBuffers(device, &allocateInfo, &commands) == VK_SUCCESS &&
               d.vkCreateFence(device, &fenceInfo, nullptr, &fence) == VK_SUCCESS;
    }

    VkInstance instance = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VolkDeviceTable d = {};
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
};

// The triangles as the interpreter records raw RDP triangles: one draw of a triangle group whose
// placed vertices (console pixels, w 1) pass the shade colour through the combiner.
ShaderDescription buildTriangleWorkload(Workload &workload, const std::vector<Vertex> &vertices) {
    FramebufferPair &pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    pair.addProjectionGroup(0, ProjectionGroup::Triangle);
    DrawCall draw;
    draw.triangleCount = static_cast<uint32_t>(vertices.size() / 3);
    draw.scissor.set(0, 0, Width * 4, Height * 4);
    // Shade colour and alpha: (shade - 0) * K5 + 0 in one cycle.
    constexpr uint32_t Shade = 4, ZeroAB = 8, K5 = 15, ZeroD = 7, AZero = 7;
    ShaderDescription key;
    key.ccL = 0xFC000000u | (Shade << 20) | (K5 << 15) | (AZero << 12) | (AZero << 9) | (Shade << 5) | K5;
    key.ccH = (ZeroAB << 28) | (ZeroAB << 24) | (AZero << 21) | (AZero << 18) | (ZeroD << 15) | (AZero << 12) |
              (Shade << 9) | (ZeroD << 6) | (AZero << 3) | Shade;
    key.flags = 1u << 3;  // smooth shading
    draw.combine = uint64_t{key.ccH} << 32 | key.ccL;
    draw.drawIndex = workload.drawCallCount++;
    pair.addDraw(draw);
    pair.scissorArea = draw.scissor;
    pair.drawColorArea = draw.scissor;
    RDPParams rdp;
    rdp.convertK[5] = 255;
    workload.rdpParams.push_back(rdp);
    workload.drawExtras.emplace_back();
    workload.renderParams.push_back(key);
    // The shaders' per-frame records each hold one entry, so that every binding has a buffer.
    workload.drawTiles.emplace_back();
    workload.rdpTiles.emplace_back();
    workload.gpuTiles.emplace_back();
    for (const Vertex &vertex : vertices) {
        workload.rectPositions.insert(workload.rectPositions.end(), {vertex.x, vertex.y, 0.0f, 1.0f});
        workload.rectTexcoords.insert(workload.rectTexcoords.end(), {0.0f, 0.0f});
        workload.rectColors.insert(workload.rectColors.end(), {vertex.r, vertex.g, vertex.b, vertex.a});
    }
    return key;
}

// The renderer's side: the workload queue started on the renderer's Vulkan device, its thread
// idle, processWorkload called directly for one workload.
struct RendererSide {
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<ShaderCache> cache;
    QueueSharedState shared;
    PresentQueue presents;
    std::unique_ptr<WorkloadQueue> queue;
    FrameParameters parameters;
    bool ready = false;

    RendererSide() {
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (device == nullptr) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!worker->isValid() || !library->setupCommonShaders(interface.get(), device.get()) ||
            !library->setupMultisamplingShaders(interface.get(), device.get(), RenderMultisampling())) {
            return;
        }
        cache = std::make_unique<ShaderCache>(1, 2);
        cache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling());
        if (!cache->getUbershader()->waitForPipelineCreation()) {
            return;
        }
        presents.running = true;
        queue = std::make_unique<WorkloadQueue>();
        WorkloadQueue::Context context;
        context.device = device.get();
        context.worker = worker.get();
        context.presentQueue = &presents;
        context.sharedState = &shared;
        context.shaderLibrary = library.get();
        context.shaderCache = cache.get();
        context.graphicsAPI = 1;
        queue->start(context);

        // One 320×240 colour image with the triangles' draw in one pair, its draw data on the GPU.
        Workload &workload = queue->workloads[0];
        workload.reset(1);
        workload.addFramebufferPair(0x100000, 0, 2, Width, 0);
        const ShaderDescription key = buildTriangleWorkload(workload, seededTriangles());
        BufferUploader uploader(device.get());
        workload.updateUploadRanges();
        workload.prepareOutputBuffers(worker.get());
        worker->commandList->begin();
        workload.uploadDrawData(worker.get(), &uploader);
        uploader.recordBarriersBeforeCopy(worker.get());
        uploader.recordCopies(worker.get());
        uploader.recordBarriersAfterCopy(worker.get());
        worker->commandList->end();
        uploader.wait();
        worker->execute();
        worker->wait();
        workload.markDrawDataUploaded();
        uint32_t slot = 0;
        queue->matcher(queue->currentMatchState).collect(queue->workloads, &slot, 1);

        // The key's own pipeline, built as the interpreter's submission would have it built.
        cache->submit(key);
        const Clock::time_point start = Clock::now();
        while (cache->lookup(key) == nullptr && millisecondsSince(start) < 120000.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ready = cache->lookup(key) != nullptr;
    }

    ~RendererSide() {
        queue.reset();
        shared.renderTargetManager.destroyAll();
        cache.reset();
    }

    void frame(bool ubershader) {
        queue->ubershadersOnly = ubershader;
        queue->processWorkload(parameters, WorkloadQueue::DisplayFrame());
    }
};

// Frames of the renderer's mode drawn before the timing of its run starts, so that the driver's
// and the allocator's memory have the size that mode's frames keep.
constexpr uint32_t SettlingFrames = 5;

struct Medians {
    double bare = 0.0;
    double renderer = 0.0;
};

// Times Frames frames of the bare program and as many of the renderer (one call of rendererFrame),
// alternating, after settling untimed renderer frames.
template <typename RendererFrame>
Medians timeAlternating(BareVulkan &bare, RendererFrame rendererFrame, uint32_t settling) {
    for (uint32_t i = 0; i < settling; ++i) {
        rendererFrame();
    }
    std::vector<double> bareTimes;
    std::vector<double> rendererTimes;
    for (uint32_t i = 0; i < Frames; ++i) {
        Clock::time_point start = Clock::now();
        bare.frame();
        bareTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        rendererFrame();
        rendererTimes.push_back(millisecondsSince(start));
    }
    return {median(bareTimes), median(rendererTimes)};
}

// Whether both sides came up; a run that cannot time them says why.
bool sidesReady(benchmark::State &state, const BareVulkan &bare, const RendererSide &renderer) {
    if (bare.ready && renderer.ready) return true;
    state.SkipWithError("no Vulkan device, shader module or specialised pipeline");
    return false;
}

void BM_FrameDraw(benchmark::State &state) {
    useCpuDriver();
    BareVulkan bare;
    RendererSide renderer;
    if (!sidesReady(state, bare, renderer)) return;
    // First uses (pipelines, targets) outside the timing.
    bare.frame();
    renderer.frame(true);
    renderer.frame(false);
    Medians first;
    Medians steady;
    for (auto _ : state) {
        first = timeAlternating(bare, [&] { renderer.frame(true); }, 0);
        steady = timeAlternating(bare, [&] { renderer.frame(false); }, SettlingFrames);
    }
    state.counters["bare_ms"] = steady.bare;
    state.counters["bare_beside_ubershader_ms"] = first.bare;
    state.counters["ubershader_ms"] = first.renderer;
    state.counters["specialised_ms"] = steady.renderer;
    state.counters["ubershader_ratio"] = first.renderer / first.bare;
    state.counters["specialised_ratio"] = steady.renderer / steady.bare;
    std::printf("frame draw: bare %.3f ms (%.3f ms beside the ubershader); renderer on the ubershader %.3f ms, "
                "ratio %.2f (aim: at most 8); renderer at steady state %.3f ms, ratio %.2f (aim: at most 1.5)\n",
                steady.bare, first.bare, first.renderer, first.renderer / first.bare, steady.renderer,
                steady.renderer / steady.bare);
}
BENCHMARK(BM_FrameDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

// Steady state alone, for working on the specialised pixel stage without the ubershader's run,
// which takes most of BM_FrameDraw's minute.
void BM_FrameDrawSteady(benchmark::State &state) {
    useCpuDriver();
    BareVulkan bare;
    RendererSide renderer;
    if (!sidesReady(state, bare, renderer)) return;
    bare.frame();
    renderer.frame(false);
    Medians steady;
    for (auto _ : state) {
        steady = timeAlternating(bare, [&] { renderer.frame(false); }, SettlingFrames);
    }
    state.counters["bare_ms"] = steady.bare;
    state.counters["specialised_ms"] = steady.renderer;
    state.counters["specialised_ratio"] = steady.renderer / steady.bare;
    std::printf("frame draw, steady state alone: bare %.3f ms; renderer %.3f ms, ratio %.2f (aim: at most 1.5)\n",
        steady.bare, steady.renderer, steady.renderer / steady.bare);
}
BENCHMARK(BM_FrameDrawSteady)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
