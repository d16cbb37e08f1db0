// Compute, graphics and ray-tracing pipelines, and the render passes graphics pipelines are
// compiled against (framebuffers build theirs the same way, so the two are compatible).
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Vesmer {

class VulkanDevice;

enum class VulkanPipelineKind : uint32_t {
    COMPUTE = 1,
    GRAPHICS = 2,
    RAYTRACING = 3,
};

class VulkanPipeline : public RenderPipeline {
public:
    VulkanPipeline(VulkanDevice *device, VulkanPipelineKind kind) : device(device), kind(kind) {}
    ~VulkanPipeline() override;

    // Compute and graphics pipelines have one program, index 0, whatever the name.
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkPipelineBindPoint bindPoint() const;

    VulkanDevice *device;
    VulkanPipelineKind kind;
    VkPipeline vk = VK_NULL_HANDLE;
};

class VulkanComputePipeline final : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc);
};

class VulkanGraphicsPipeline final : public VulkanPipeline {
public:
    VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
    ~VulkanGraphicsPipeline() override;

    VkRenderPass renderPass = VK_NULL_HANDLE;
};

// --- Ray tracing (vulkan_raytracing_pipeline.cpp) --------------------------------------------

// One stage of a ray-tracing pipeline: a library symbol with the library's shader.
struct VulkanRaytracingStage {
    VkShaderStageFlagBits stage = {};
    const RenderShader *shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol *symbol = nullptr;
};

// The stages and shader groups of a ray-tracing description, and the group of each program.
struct VulkanRaytracingGroups {
    std::vector<VulkanRaytracingStage> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> nameProgramMap;
};

// Every symbol becomes a stage, in library and symbol order, under its program name (its
// export name, else its import name). Ray-generation, miss and callable symbols each get a
// general group in that same order; the hit groups follow in theirs, procedural when they name
// an intersection program, each under its own name. False after one printed line, `groups`
// then of no use, for a description that cannot make a pipeline: a library without a shader,
// a symbol without an import name or of no stage, a name given twice, a hit group without a
// name, or one naming a program that no symbol gives or one of another stage.
bool vulkanRaytracingGroups(const RenderRaytracingPipelineDesc &desc, VulkanRaytracingGroups &groups);

class VulkanRaytracingPipeline final : public VulkanPipeline {
public:
    // Refused with one line (no pipeline made) on a device without ray tracing, for a recursion
    // depth above the device's, and for a description vulkanRaytracingGroups refuses.
    VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc);

    // The shader group of a named ray-generation, miss, callable or hit-group program;
    // RenderPipelineProgram::InvalidIndex, after one line, for a name the pipeline does not know.
    RenderPipelineProgram getProgram(const std::string &name) const override;

    std::unordered_map<std::string, uint32_t> nameProgramMap;
    // Set once the pipeline exists: shader-binding tables read this many group handles.
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;
};

// How a render pass treats its depth attachment: written (load and store) or read-only, whose
// contents may be neither loaded nor stored when the device offers that.
struct VulkanDepthAccess {
    bool readOnly = false;
    bool noneOperations = false;
};

// One subpass over colour attachments of `colorFormats` and, unless `depthFormat` is undefined,
// one depth attachment; every attachment is loaded and stored and stays in its attachment layout.
// Null (printed) when refused; the caller destroys it.
VkRenderPass createVulkanRenderPass(VulkanDevice *device, const VkFormat *colorFormats, uint32_t colorCount,
    VkFormat depthFormat, VkSampleCountFlagBits sampleCount, VulkanDepthAccess depthAccess = {});

// A custom sample position in sixteenths of a pixel from the centre (-8 to 7) as a coordinate
// in the device's sample-location range [low, high].
float vulkanSampleLocationCoordinate(int8_t sixteenths, float low, float high);

} // namespace Vesmer
