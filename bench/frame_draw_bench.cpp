// What one display frame of the workload thread costs against the least a GPU program can do for
// the same picture: 10,000 seeded triangles drawn into a 320×240 target of the renderer's colour
// format, on the CPU driver.
// - bare (old): a program on raw Vulkan (instance, device, render pass, pipeline and one command
//   buffer of its own) records the triangles in flat colour, submits and waits for its fence;
// - bare (fair): the same program drawing them as the renderer's key asks, by the renderer's own
//   rules for the key: smooth colour, the depth image bound unless the key needs none, the key's
//   depth test and write, blending where it reads the target (here: smooth colour alone, since
//   the renderer draws this key into a framebuffer without the depth image);
// - renderer: WorkloadQueue::processWorkload renders a workload holding one framebuffer pair of
//   that size: uploads, targets, recording, one submission and the wait. It is timed on four
//   paths: steady state on the key's specialised pipeline; a new kind of draw on its general
//   variant, the key's own pipeline not built yet, as every key that differs from an earlier one
//   only in its combiner first draws; a new kind on its coarse variant, as a key whose other
//   modes and flags are new draws until its general variant is built; and on the ubershader
//   alone, as "Ubershaders Only" draws, and every key before the coarse variants are built.
// Each frame is timed on its own and the medians compared, every path in a run of its own with
// both bare programs' frames in turn beside it, after a few untimed frames of the path: the CPU
// driver's memory for an ubershader frame is several times a specialised frame's, the C library
// hands what the driver frees back to the system, and the next frame of another path would
// fault it in again page by page, which a player at steady state never pays. The aims, to bare
// (fair): at most 1.3 at steady state, at most 8 for a new kind of draw. The run also counts
// the frames a new key draws on its general variant before its own pipeline draws it, frames
// drawn back to back on two cores, with one shader thread. The renderer draws the triangles as
// one raw-triangle draw of the pair, their vertices uploaded once beforehand as the
// interpreter's frame submission would.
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
#include "short_run.h"
#include "fh_paths.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/frame_matcher.h"
#include "framebuffer/render_target.h"
#include "common/printf_to_string.h"
#include "common/render_worker.h"
#include "shaders/raster_shader.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "vulkan/vulkan_render_interface.h"

namespace {

using namespace Vesmer;
using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint32_t TriangleCount = 10000;
const uint32_t Frames = fh_bench::rounds(100u, 3u);
// The ubershader's frames take ten times the others: fewer of them keep the run within minutes.
const uint32_t UbershaderFrames = fh_bench::rounds(30u, 2u);
// Runs of the measurement of frames until a new key's own pipeline draws.
const uint32_t SwitchRuns = fh_bench::rounds(5u, 1u);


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

// The module's words; none when its file is missing or empty.
std::vector<uint32_t> readModule(const char *name) {
    const std::string path = std::string(FH_BENCH_SHADERS) + "/" + name + ".spv";
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) { // memcpy takes no null pointer, even for no bytes
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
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

// What the bare program's pipeline and pass do. The old reference draws flat colour into the
// colour image alone; the fair one does what the renderer's key asks (forFrameKey).
struct BareState {
    bool smooth = false;          // the colour interpolated across each triangle
    bool depthAttachment = false; // a depth image bound beside the colour image
    bool depthTest = false;
    bool depthWrite = false;
    bool blend = false;           // colour mixed into the target by its alpha

    // By the renderer's own rules for the key: smooth shading, the framebuffer with the depth
    // image unless the key needs none, its depth test and write, blending where it reads the target.
    static BareState forFrameKey(const ShaderDescription &key) {
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(key);
        BareState state;
        state.smooth = (key.flags & (1u << 3)) != 0;
        state.depthAttachment = !RasterPipelineOptions::keyNeedsNoDepth(key);
        state.depthTest = options.depthTest;
        state.depthWrite = options.depthWrite;
        state.blend = options.dualSourceBlend;
        return state;
    }
};

// The bare program. Every object is made once; a frame is record, submit, wait.
class BareVulkan {
public:
    bool ready = false;
    const char *failure = ""; // the step that failed, when not ready

    explicit BareVulkan(const BareState &state) : state(state) { ready = create(); }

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
        d.vkDestroyImageView(device, depthView, nullptr);
        d.vkDestroyImage(device, depthImage, nullptr);
        d.vkFreeMemory(device, depthMemory, nullptr);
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
        VkClearValue clears[2] = {};
        clears[1].depthStencil = {1.0f, 0};
        auto pass = vulkanInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = renderPass;
        pass.framebuffer = framebuffer;
        pass.renderArea = {{0, 0}, {Width, Height}};
        pass.clearValueCount = state.depthAttachment ? 2 : 1;
        pass.pClearValues = clears;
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
    bool fail(const char *step) {
        failure = step;
        return false;
    }

    bool create() {
        if (volkInitialize() != VK_SUCCESS) {
            return fail("no Vulkan loader");
        }
        auto application = vulkanInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        application.apiVersion = VK_API_VERSION_1_2;
        auto instanceInfo = vulkanInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        instanceInfo.pApplicationInfo = &application;
        if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) {
            return fail("no Vulkan instance");
        }
        volkLoadInstanceOnly(instance);
        uint32_t count = 1;
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        if (vkEnumeratePhysicalDevices(instance, &count, &physical) < 0 || count == 0) {
            return fail("no Vulkan device");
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
            return fail("no graphics queue on the Vulkan device");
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
            return fail("no Vulkan device (vkCreateDevice failed)");
        }
        // A table of its own: the renderer loads volk's global entry points for its device.
        volkLoadDeviceTable(&d, device);
        d.vkGetDeviceQueue(device, family, 0, &queue);
        vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);
        if (!createTarget()) {
            return fail("its target images, render pass or framebuffer were not created");
        }
        if (!createPipeline()) {
            return false; // createPipeline says which step
        }
        if (!createVertices()) {
            return fail("its vertex buffer was not created");
        }
        if (!createCommands()) {
            return fail("its command buffer or fence was not created");
        }
        return true;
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

    // One 320×240 image with its memory and view.
    bool createImage(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage &made,
        VkDeviceMemory &memory, VkImageView &madeView) {
        auto imageInfo = vulkanInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = format;
        imageInfo.extent = {Width, Height, 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = usage;
        if (d.vkCreateImage(device, &imageInfo, nullptr, &made) != VK_SUCCESS) {
            return false;
        }
        VkMemoryRequirements requirements;
        d.vkGetImageMemoryRequirements(device, made, &requirements);
        if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, memory) ||
            d.vkBindImageMemory(device, made, memory, 0) != VK_SUCCESS) {
            return false;
        }
        auto viewInfo = vulkanInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = made;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
        return d.vkCreateImageView(device, &viewInfo, nullptr, &madeView) == VK_SUCCESS;
    }

    bool createTarget() {
        // The renderer's colour format without HDR, and its depth format.
        const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
        const VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
        if (!createImage(format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT, image, imageMemory, view)) {
            return false;
        }
        if (state.depthAttachment &&
            !createImage(depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                VK_IMAGE_ASPECT_DEPTH_BIT, depthImage, depthMemory, depthView)) {
            return false;
        }
        VkAttachmentDescription attachments[2] = {};
        attachments[0].format = format;
        attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
        attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        attachments[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        attachments[1] = attachments[0];
        attachments[1].format = depthFormat;
        attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        const VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        const VkAttachmentReference depthReference = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass = {};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        subpass.pDepthStencilAttachment = state.depthAttachment ? &depthReference : nullptr;
        auto passInfo = vulkanInfo<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        passInfo.attachmentCount = state.depthAttachment ? 2 : 1;
        passInfo.pAttachments = attachments;
        passInfo.subpassCount = 1;
        passInfo.pSubpasses = &subpass;
        if (d.vkCreateRenderPass(device, &passInfo, nullptr, &renderPass) != VK_SUCCESS) {
            return false;
        }
        const VkImageView views[2] = {view, depthView};
        auto framebufferInfo = vulkanInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        framebufferInfo.renderPass = renderPass;
        framebufferInfo.attachmentCount = state.depthAttachment ? 2 : 1;
        framebufferInfo.pAttachments = views;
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
            return fail("its pipeline layout was not created");
        }
        const VkShaderModule vertexModule = shaderModule(state.smooth ? "smooth_triangle_vs" : "flat_triangle_vs");
        const VkShaderModule pixelModule = shaderModule(state.smooth ? "smooth_triangle_ps" : "flat_triangle_ps");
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
        if (state.blend) {
            blendAttachment.blendEnable = VK_TRUE;
            blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
            blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
            blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
            blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
        }
        auto depth = vulkanInfo<VkPipelineDepthStencilStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
        depth.depthTestEnable = state.depthTest || state.depthWrite ? VK_TRUE : VK_FALSE;
        depth.depthWriteEnable = state.depthWrite ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = state.depthTest ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_ALWAYS;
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
        info.pDepthStencilState = state.depthAttachment ? &depth : nullptr;
        info.pColorBlendState = &blend;
        info.layout = layout;
        info.renderPass = renderPass;
        const bool modules = vertexModule != VK_NULL_HANDLE && pixelModule != VK_NULL_HANDLE;
        const bool created = modules && d.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr,
                                            &pipeline) == VK_SUCCESS;
        d.vkDestroyShaderModule(device, vertexModule, nullptr);
        d.vkDestroyShaderModule(device, pixelModule, nullptr);
        if (!modules) {
            return fail("no shader module (its .spv files under FH_BENCH_SHADERS did not load)");
        }
        return created || fail("its pipeline was not created");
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

    BareState state;
    VkInstance instance = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VolkDeviceTable d = {};
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImage depthImage = VK_NULL_HANDLE;
    VkDeviceMemory depthMemory = VK_NULL_HANDLE;
    VkImageView depthView = VK_NULL_HANDLE;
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

// One-cycle combiner words of (a - b) * c + d for colour and for alpha, the same selectors in
// both cycles' fields.
void setCombiner(ShaderDescription &key, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t alphaA,
    uint32_t alphaB, uint32_t alphaC, uint32_t alphaD) {
    key.ccL = 0xFC000000u | (a << 20) | (c << 15) | (alphaA << 12) | (alphaC << 9) | (a << 5) | c;
    key.ccH = (b << 28) | (b << 24) | (alphaA << 21) | (alphaC << 18) | (d << 15) | (alphaB << 12) | (alphaD << 9) |
              (d << 6) | (alphaB << 3) | alphaD;
}

// Combiner selectors.
constexpr uint32_t Shade = 4, ZeroAB = 8, K5 = 15, PrimAlpha = 10, ZeroD = 7, AZero = 7;

// The key of the triangles' draw: the shade colour and alpha through the combiner, (shade - 0) *
// K5 + 0 in one cycle, smooth shading.
ShaderDescription triangleKey() {
    ShaderDescription key;
    setCombiner(key, Shade, ZeroAB, K5, ZeroD, AZero, AZero, AZero, Shade);
    key.flags = 1u << 3;
    return key;
}

// Another key of the same general variant (the same facts and pipeline state): (shade - 0) *
// primitive alpha + 0. The renderer meets it before the triangles' key, so that the triangles are
// a new kind of draw whose variant exists, as most new kinds of draw are once a game has drawn
// a few frames.
ShaderDescription siblingKey() {
    ShaderDescription key = triangleKey();
    setCombiner(key, Shade, ZeroAB, PrimAlpha, ZeroD, AZero, AZero, AZero, Shade);
    return key;
}

// The triangles as the interpreter records raw RDP triangles: one draw of a triangle group whose
// placed vertices (console pixels, w 1) pass the shade colour through the combiner.
ShaderDescription buildTriangleWorkload(Workload &workload, const std::vector<Vertex> &vertices) {
    FramebufferPair &pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    pair.addProjectionGroup(0, ProjectionGroup::Triangle);
    DrawCall draw;
    draw.triangleCount = static_cast<uint32_t>(vertices.size() / 3);
    draw.scissor.set(0, 0, Width * 4, Height * 4);
    const ShaderDescription key = triangleKey();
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

// When the program started: a short run's waits for the shader thread all end by WaitLimit after it.
const Clock::time_point ProgramStart = Clock::now();

// How long a wait for the shader thread may last. The cache keeps no trace of a build that
// failed (a failed general variant or coarse pipeline stores nothing, and with modules that do
// not parse nothing queued is ever taken), so a wait for one of those would never end without a
// limit; how long a build takes says nothing of the frames measured afterwards, so the limit is
// no measure of speed, only a way out. It is a minute under the CTest entry's timeout (600 s),
// counted from the program's start in a short run, which that entry runs, so that the run ends
// with its reason rather than being killed; in a full run, from the wait's own start.
constexpr std::chrono::seconds WaitLimit{540};
const char *const WaitLimitNote =
    "the bench's limit of 540 s, a minute under the CTest entry's timeout, counted from the program's start in a "
    "short run: a failed build leaves no trace in the shader cache to wait for";

// How a wait ended: whether what it waited for came, and after how many seconds.
struct Waited {
    bool done = false;
    double seconds = 0.0;
};

// Polls until `done` holds or the wait limit passes.
template <typename Done>
Waited waitFor(Done done) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = (fh_bench::shortRun() ? ProgramStart : start) + WaitLimit;
    bool held = done();
    while (!held && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held = done();
    }
    return {held, millisecondsSince(start) / 1000.0};
}

// How the renderer's side draws the triangles' key.
enum class Path {
    Ubershader, // the pair asks for ubershaders only
    Coarse,     // the key's coarse variant; neither its general variant nor its own pipeline built
    General,    // the key's general variant; its own pipeline not built
    Own,        // the key's specialised pipeline (steady state)
};

// The renderer's side: the workload queue started on the renderer's Vulkan device, its thread
// idle, processWorkload called directly for one workload.
struct RendererSide {
    std::string failure; // why it is not ready, or why the last preparation failed
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<ShaderCache> cache;
    QueueSharedState shared;
    PresentQueue presents;
    std::unique_ptr<WorkloadQueue> queue;
    FrameParameters parameters;
    ShaderDescription key;
    double coarseMilliseconds = 0.0; // from set-up until every coarse variant was built
    bool ready = false;

    // `keyAlone`: only what drawing on the key's own pipeline needs, neither the coarse variants
    // nor the sibling key and its general variant, which the steady-state path never draws on.
    explicit RendererSide(bool keyAlone = false) {
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (device == nullptr) {
            failure = "the renderer found no Vulkan device";
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        if (!worker->isValid()) {
            failure = "the renderer's workload worker (command list, fence) was not created";
            return;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(interface.get(), device.get()) ||
            !library->setupMultisamplingShaders(interface.get(), device.get(), RenderMultisampling())) {
            failure = "no shader module: the renderer's shader library did not set up";
            return;
        }
        // One shader thread, as a machine of two or three hardware threads has.
        cache = std::make_unique<ShaderCache>(1, 2);
        cache->setCoarseVariants(!keyAlone);
        cache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling());
        // Joins the ubershader's pipeline threads, which end whether or not they made a pipeline.
        if (!cache->getUbershader()->waitForPipelineCreation()) {
            failure = "the ubershader's pipelines were not created";
            return;
        }
        if (!keyAlone) {
            // The coarse variants, which the cache's set-up queued.
            const Waited coarse =
                waitFor([&] { return cache->coarseCount() == RasterCoarseVariant::VariantCount; });
            if (!coarse.done) {
                failure = printfToString("the wait for the coarse variants ended after %.1f s with %u of %u built (%s)",
                    coarse.seconds, cache->coarseCount(), RasterCoarseVariant::VariantCount, WaitLimitNote);
                return;
            }
            coarseMilliseconds = coarse.seconds * 1000.0;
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
        key = buildTriangleWorkload(workload, seededTriangles());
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
        ready = keyAlone || meetSibling();
    }

    ~RendererSide() {
        queue.reset();
        shared.renderTargetManager.destroyAll();
        cache.reset();
    }

    // Forgets every key, then submits the sibling key as the interpreter's frame submission
    // would and waits for its pipeline and its general variant, which the triangles' key shares.
    bool meetSibling() {
        cache->waitForIdle();
        cache->reset();
        const ShaderDescription sibling = siblingKey();
        cache->submit(sibling);
        const Waited met =
            waitFor([&] { return cache->lookup(sibling) != nullptr && cache->lookupGeneral(key) != nullptr; });
        if (!met.done) {
            failure = printfToString("the wait for the sibling key's specialised pipeline (%s) and the general variant it "
                               "shares with the triangles' key (%s) ended after %.1f s (%s)",
                cache->lookup(sibling) != nullptr ? "built" : "missing",
                cache->lookupGeneral(key) != nullptr ? "built" : "missing", met.seconds, WaitLimitNote);
        }
        return met.done;
    }

    // Forgets every key and general variant, so that the triangles' key is of modes never seen.
    bool forgetKeys() {
        cache->waitForIdle();
        cache->reset();
        return cache->lookupGeneral(key) == nullptr && cache->lookupCoarse(key).withDepth != nullptr;
    }

    // Submits the triangles' key and waits until its build has ended; whether it made the key's
    // own pipeline. Once the key has left the queue (it is the only key queued) the build that
    // holds it ends, made or not, and waitForIdle waits for exactly that, lifting the build from
    // the shader thread's lowest priority, which a loaded machine hardly runs: only the key's
    // taking from the queue needs the wait limit, for a cache that takes nothing.
    bool buildOwn() {
        cache->submit(key);
        const Waited taken = waitFor([&] { return cache->lookup(key) != nullptr || cache->pendingCount() == 0; });
        if (!taken.done) {
            failure = printfToString("the triangles' key was still queued when the wait for the shader thread to take it "
                               "ended after %.1f s (%s)",
                taken.seconds, WaitLimitNote);
            return false;
        }
        const Clock::time_point start = Clock::now();
        cache->waitForIdle();
        if (cache->lookup(key) == nullptr) {
            failure = printfToString("no specialised pipeline: the triangles' key's build ended without one (%.1f s after "
                               "it was taken)",
                millisecondsSince(start) / 1000.0);
            return false;
        }
        return true;
    }

    // Whether the triangles' key draws on `path` as things stand.
    bool drawsOn(Path path) const {
        const bool own = cache->lookup(key) != nullptr;
        const bool general = cache->lookupGeneral(key) != nullptr;
        const bool coarse = cache->lookupCoarse(key).withDepth != nullptr;
        switch (path) {
        case Path::Ubershader: return true;
        case Path::Coarse: return !own && !general && coarse;
        case Path::General: return !own && general;
        case Path::Own: return own;
        }
        return false;
    }

    void frame(Path path) {
        queue->ubershadersOnly = path == Path::Ubershader;
        queue->processWorkload(parameters, WorkloadQueue::DisplayFrame());
    }
};

// Frames of the renderer's path drawn before the timing of its run starts, so that the driver's
// and the allocator's memory have the size that path's frames keep. A short run's figures mean
// nothing, so one does.
const uint32_t SettlingFrames = fh_bench::rounds(5u, 1u);

struct Medians {
    double bare = 0.0;     // the old reference
    double fair = 0.0;     // the fair one
    double renderer = 0.0;
};

// Times `frames` frames of each bare program and as many of the renderer on `path`, in turn,
// after settling untimed renderer frames.
Medians timeAlternating(BareVulkan &bare, BareVulkan &fair, RendererSide &renderer, Path path, uint32_t frames) {
    for (uint32_t i = 0; i < SettlingFrames; ++i) {
        renderer.frame(path);
    }
    std::vector<double> bareTimes, fairTimes, rendererTimes;
    for (uint32_t i = 0; i < frames; ++i) {
        Clock::time_point start = Clock::now();
        bare.frame();
        bareTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        fair.frame();
        fairTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        renderer.frame(path);
        rendererTimes.push_back(millisecondsSince(start));
    }
    return {median(bareTimes), median(fairTimes), median(rendererTimes)};
}

// Whether every side came up; a run that cannot time them says which did not, and why.
bool sidesReady(benchmark::State &state, const BareVulkan &bare, const BareVulkan &fair,
    const RendererSide &renderer) {
    if (!bare.ready) {
        state.SkipWithError(printfToString("bare (old): %s", bare.failure).c_str());
    } else if (!fair.ready) {
        state.SkipWithError(printfToString("bare (fair): %s", fair.failure).c_str());
    } else if (!renderer.ready) {
        state.SkipWithError(printfToString("renderer: %s", renderer.failure.c_str()).c_str());
    }
    return bare.ready && fair.ready && renderer.ready;
}

// One row: the renderer's median on a path against both references of its own run.
void reportRow(benchmark::State &state, const char *name, const char *counter, const Medians &m, double aim) {
    state.counters[std::string(counter) + "_ms"] = m.renderer;
    state.counters[std::string(counter) + "_ratio"] = m.renderer / m.fair;
    state.counters[std::string(counter) + "_old_ratio"] = m.renderer / m.bare;
    std::fprintf(stderr,
        "  %-34s %9.3f ms  bare (old) %7.3f ms, ratio %5.2f; bare (fair) %7.3f ms, ratio %5.2f%s\n", name,
        m.renderer, m.bare, m.renderer / m.bare, m.fair, m.renderer / m.fair,
        aim > 0.0 ? (m.renderer / m.fair <= aim ? "  (aim met)" : "  (aim missed)") : "");
    if (aim > 0.0) {
        std::fprintf(stderr, "  %-34s aim: at most %.1f times bare (fair)\n", "", aim);
    }
}

// The frames a new kind of draw spends on its general variant before its own pipeline draws it:
// the sibling met, the triangles' key submitted as the frame submission would, then frames drawn
// back to back until one is recorded on the key's own pipeline. Median of `runs`.
struct Switch {
    double frames = 0.0;
    double milliseconds = 0.0;
};

Switch timeSwitch(RendererSide &renderer, uint32_t runs) {
    std::vector<double> frames, times;
    for (uint32_t r = 0; r < runs; ++r) {
        if (!renderer.meetSibling()) {
            break;
        }
        renderer.cache->submit(renderer.key);
        const Clock::time_point start = Clock::now();
        uint32_t count = 0;
        while (!renderer.drawsOn(Path::Own) && count < 1000) {
            renderer.frame(Path::General);
            ++count;
        }
        frames.push_back(count);
        times.push_back(millisecondsSince(start));
    }
    if (frames.empty()) {
        return {};
    }
    return {median(frames), median(times)};
}

void BM_FrameDraw(benchmark::State &state) {
    useCpuDriver();
    BareVulkan bare{BareState{}};
    BareVulkan fair{BareState::forFrameKey(triangleKey())};
    RendererSide renderer;
    if (!sidesReady(state, bare, fair, renderer)) return;
    // First uses (pipelines, targets) outside the timing.
    bare.frame();
    fair.frame();
    Medians newKind, coarse, ubershader, steady;
    Switch switched;
    for (auto _ : state) {
        if (!renderer.drawsOn(Path::General)) {
            state.SkipWithError("the triangles' key did not draw on its general variant");
            return;
        }
        newKind = timeAlternating(bare, fair, renderer, Path::General, Frames);
        ubershader = timeAlternating(bare, fair, renderer, Path::Ubershader, UbershaderFrames);
        if (!renderer.forgetKeys() || !renderer.drawsOn(Path::Coarse)) {
            state.SkipWithError("the triangles' key did not draw on its coarse variant");
            return;
        }
        coarse = timeAlternating(bare, fair, renderer, Path::Coarse, Frames);
        switched = timeSwitch(renderer, SwitchRuns);
        if (!renderer.buildOwn()) {
            state.SkipWithError(printfToString("renderer: %s", renderer.failure.c_str()).c_str());
            return;
        }
        steady = timeAlternating(bare, fair, renderer, Path::Own, Frames);
    }
    std::fprintf(stderr, "frame draw, medians of %u frames (%u on the ubershader), 10,000 triangles at 320x240:\n",
        Frames, UbershaderFrames);
    std::fprintf(stderr, "  %-34s %9.3f ms (beside steady state)\n", "bare (old): flat colour", steady.bare);
    std::fprintf(stderr, "  %-34s %9.3f ms (beside steady state)\n", "bare (fair): as the key asks", steady.fair);
    reportRow(state, "steady state (own pipeline)", "steady", steady, 1.3);
    reportRow(state, "new kind (general variant)", "new_kind", newKind, 8.0);
    reportRow(state, "new kind (coarse variant)", "coarse", coarse, 8.0);
    reportRow(state, "ubershader", "ubershader", ubershader, 0.0);
    state.counters["bare_old_ms"] = steady.bare;
    state.counters["bare_fair_ms"] = steady.fair;
    state.counters["switch_frames"] = switched.frames;
    state.counters["switch_ms"] = switched.milliseconds;
    state.counters["coarse_build_ms"] = renderer.coarseMilliseconds;
    std::fprintf(stderr, "  the coarse variants were built %.1f ms after set-up (one shader thread)\n",
        renderer.coarseMilliseconds);
    std::fprintf(stderr,
        "  a new key's own pipeline draws after %.0f frames on its general variant (%.1f ms), median of %u\n",
        switched.frames, switched.milliseconds, SwitchRuns);
}
BENCHMARK(BM_FrameDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

// One path alone, for working on its pixel stage without the other runs, which take most of
// BM_FrameDraw's minutes: `prepare` brings the renderer's side onto the path.
// `keyAlone` leaves out of the renderer's side what the path does not draw on.
template <typename Prepare>
void timePathAlone(benchmark::State &state, Path path, bool keyAlone, Prepare prepare, const char *failure,
    const char *row, const char *counter, double aim) {
    useCpuDriver();
    BareVulkan bare{BareState{}};
    BareVulkan fair{BareState::forFrameKey(triangleKey())};
    RendererSide renderer{keyAlone};
    if (!sidesReady(state, bare, fair, renderer)) {
        return;
    }
    if (!prepare(renderer)) {
        state.SkipWithError(
            (renderer.failure.empty() ? std::string(failure) : "renderer: " + renderer.failure).c_str());
        return;
    }
    bare.frame();
    fair.frame();
    renderer.frame(path);
    Medians medians;
    for (auto _ : state) {
        medians = timeAlternating(bare, fair, renderer, path, Frames);
    }
    std::fprintf(stderr, "frame draw, %s alone, medians of %u frames:\n", row, Frames);
    reportRow(state, row, counter, medians, aim);
}

// A short run (the CTest entry's) builds only the key's own pipeline: the coarse variants and
// the sibling's general variant, which a full run builds first as BM_FrameDraw does, are most of
// the shader thread's work and never drawn on here.
void BM_FrameDrawSteady(benchmark::State &state) {
    timePathAlone(state, Path::Own, fh_bench::shortRun(), [](RendererSide &renderer) { return renderer.buildOwn(); },
        "no specialised pipeline", "steady state (own pipeline)", "steady", 1.3);
}
BENCHMARK(BM_FrameDrawSteady)->Iterations(1)->Unit(benchmark::kMillisecond);

// The renderer's side builds the coarse set first.
void BM_FrameDrawCoarse(benchmark::State &state) {
    timePathAlone(state, Path::Coarse, false,
        [](RendererSide &renderer) { return renderer.forgetKeys() && renderer.drawsOn(Path::Coarse); },
        "the triangles' key did not draw on its coarse variant", "new kind (coarse variant)", "coarse", 8.0);
}
BENCHMARK(BM_FrameDrawCoarse)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
