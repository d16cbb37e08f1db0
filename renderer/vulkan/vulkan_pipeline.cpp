/*
 * Turns the renderer's pipeline descriptions into Vulkan compute and graphics pipelines, and
 * builds the render passes that graphics pipelines are created against. Each constructor
 * translates its description into Vulkan structs on the stack, with variable-length arrays in
 * thread-local vectors, and ends with one pipeline creation call. Those vectors are cleared and
 * refilled on each use, so pointers into them are good until the same thread runs that function
 * again. A failed creation leaves the handle null, which the destructors test.
 */
#include "vulkan/vulkan_pipeline.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_shader.h"

#include <algorithm>
#include <vector>

namespace Vesmer {

namespace {

// Specialisation constants as consecutive 32-bit values; none gives no record.
const VkSpecializationInfo *specialization(const RenderSpecConstant *constants, uint32_t count,
    VkSpecializationInfo &info) {
    // The answer is either null or the caller's own `info`, whose arrays belong to this function
    // and are overwritten by the next call on the same thread. Use it before asking for another.
    if (constants == nullptr || count == 0) {
        return nullptr;
    }
    thread_local std::vector<VkSpecializationMapEntry> entries;
    thread_local std::vector<uint32_t> values;
    entries.clear();
    values.clear();
    for (uint32_t i = 0; i < count; i++) {
        // Each entry is constant id, byte offset and size. Constants with indices 7 and 3 give {7,
        // 0, 4} and {3, 4, 4}, with 8 bytes of data.
        entries.push_back({constants[i].index, 4 * i, 4});
        values.push_back(constants[i].value);
    }
    info.mapEntryCount = count;
    info.pMapEntries = entries.data();
    info.dataSize = values.size() * sizeof(uint32_t);
    info.pData = values.data();
    return &info;
}

// The shader must not be null, since its module is read at once. The result refers to the module,
// the entry point name and the constants without owning them, so they have to stay alive until the
// pipeline is created.
VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits stageBit, const RenderShader *shader,
    const VkSpecializationInfo *specializationInfo) {
    const auto *vulkanShader = static_cast<const VulkanShader *>(shader);
    auto info = vulkanStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage = stageBit;
    info.module = vulkanShader->vk;
    info.pName = vulkanShader->stageEntryPoint();
    info.pSpecializationInfo = specializationInfo;
    return info;
}

VkPipelineLayout layoutOf(const RenderPipelineLayout *layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout *>(layout)->vk : VK_NULL_HANDLE;
}

} // namespace

// --- Base ----------------------------------------------------------------------------------

VulkanPipeline::~VulkanPipeline() {
    // A derived class that destroys the pipeline itself must null the handle, or it would be
    // destroyed again here.
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

RenderPipelineProgram VulkanPipeline::getProgram(const std::string &) const {
    return {};
}

VkPipelineBindPoint VulkanPipeline::bindPoint() const {
    switch (kind) {
    case VulkanPipelineKind::COMPUTE:
        return VK_PIPELINE_BIND_POINT_COMPUTE;
    case VulkanPipelineKind::GRAPHICS:
        return VK_PIPELINE_BIND_POINT_GRAPHICS;
    case VulkanPipelineKind::RAYTRACING:
        return VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR;
    }
    // Reached by a kind outside the cases above; the value is no real bind point, so it cannot be
    // mistaken for one. Leaving out a default case lets compilers warn when an enumerator is not
    // handled.
    return VK_PIPELINE_BIND_POINT_MAX_ENUM;
}

// --- Compute -------------------------------------------------------------------------------

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc)
    : VulkanPipeline(device, VulkanPipelineKind::COMPUTE) {
    VkSpecializationInfo specializationInfo = {};
    auto createInfo = vulkanStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    createInfo.stage = stage(VK_SHADER_STAGE_COMPUTE_BIT, desc.computeShader,
        specialization(desc.specConstants, desc.specConstantsCount, specializationInfo));
    createInfo.layout = layoutOf(desc.pipelineLayout);
    if (!vulkanCheck(vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk),
            "vkCreateComputePipelines")) {
        vk = VK_NULL_HANDLE;
    }
}

// --- Render passes -------------------------------------------------------------------------

VkRenderPass createVulkanRenderPass(VulkanDevice *device, const VkFormat *colorFormats, uint32_t colorCount,
    VkFormat depthFormat, VkSampleCountFlagBits sampleCount, VulkanDepthAccess depthAccess) {
    // Colours come first, in order, and depth last, so colour i is attachment i. With two colours,
    // the depth attachment is number 2.
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < colorCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorFormats[i];
        attachment.samples = sampleCount;
        // Loading and storing keep what is already in the target, so a clear has to come from
        // somewhere other than the pass's load operation.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The same layout before and after means the pass changes no layout: images must already
        // be in this one when the pass begins.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }

    VkAttachmentReference depthReference = {};
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) {
        const VkImageLayout layout = depthAccess.readOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                          : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // With writable depth, a store operation of none would leave the written contents
        // undefined, so `noneOperations` counts only together with `readOnly`. For read-only depth
        // it matters because an ordinary store operation counts as a write to the attachment, even
        // when no draw writes depth.
        const bool none = depthAccess.readOnly && depthAccess.noneOperations;
        VkAttachmentDescription attachment = {};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = attachment.storeOp;
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        depthReference = {static_cast<uint32_t>(attachments.size()), layout};
        attachments.push_back(attachment);
    }

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<uint32_t>(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // Null tells Vulkan that the subpass has no depth; the zeroed `depthReference` would otherwise
    // name attachment 0.
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;

    auto createInfo = vulkanStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    createInfo.attachmentCount = static_cast<uint32_t>(attachments.size());
    createInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass), "vkCreateRenderPass")) {
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Maps -8 to 7 linearly onto the given range, so -8 gives `low` and 7 gives `high`. With a range
// of 0 to 0.9375, an input of 0 gives 8 * 0.9375 / 15 = 0.5, the pixel centre. The int8_t is
// widened to int before the addition, so even 127 + 8 does not overflow.
float vulkanSampleLocationCoordinate(int8_t sixteenths, float low, float high) {
    return low + float(sixteenths + 8) * (high - low) / 15.0f;
}

// --- Graphics ------------------------------------------------------------------------------

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc)
    : VulkanPipeline(device, VulkanPipelineKind::GRAPHICS) {
    // Clamped once and used for formats, viewports and blend states alike: it bounds the loops
    // over the per-target arrays and makes the blend state count equal the subpass's colour count,
    // as Vulkan requires.
    const uint32_t targetCount = std::min(desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
    const VkSampleCountFlagBits samples = toSampleCount(desc.multisampling.sampleCount);

    thread_local std::vector<VkFormat> colorFormats;
    colorFormats.clear();
    for (uint32_t i = 0; i < targetCount; i++) {
        colorFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    // The depth access is left at its default. Render pass compatibility ignores load and store
    // operations and layouts, so the pipeline also works inside a pass with the same formats and
    // sample count but another depth access.
    renderPass = createVulkanRenderPass(device, colorFormats.data(), targetCount, toVk(desc.depthTargetFormat),
        samples);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkSpecializationInfo specializationInfo = {};
    // Called once and shared by all stages, since a second call would overwrite the same
    // thread-local arrays. A constant id that a shader does not declare has no effect on that
    // shader.
    const VkSpecializationInfo *constants =
        specialization(desc.specConstants, desc.specConstantsCount, specializationInfo);
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.clear();
    // Each stage is added when present, so a depth-only pipeline can come without a pixel shader.
    if (desc.vertexShader != nullptr) {
        stages.push_back(stage(VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader, constants));
    }
    if (desc.geometryShader != nullptr) {
        stages.push_back(stage(VK_SHADER_STAGE_GEOMETRY_BIT, desc.geometryShader, constants));
    }
    if (desc.pixelShader != nullptr) {
        stages.push_back(stage(VK_SHADER_STAGE_FRAGMENT_BIT, desc.pixelShader, constants));
    }

    thread_local std::vector<VkVertexInputBindingDescription> bindings;
    thread_local std::vector<VkVertexInputAttributeDescription> attributes;
    bindings.clear();
    attributes.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot &slot = desc.inputSlots[i];
        bindings.push_back({slot.index, slot.stride, toVk(slot.classification)});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement &element = desc.inputElements[i];
        // `slotIndex` has to equal the `index` of one of the slots above: Vulkan matches by
        // binding number, not by position in the list.
        attributes.push_back({element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    auto vertexInput = vulkanStruct<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    auto inputAssembly = vulkanStruct<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    inputAssembly.topology = toVk(desc.primitiveTopology);

    // Vulkan needs at least one viewport and scissor, also for a pipeline that writes depth only.
    auto viewport = vulkanStruct<VkPipelineViewportStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Three targets give three viewports and three scissors, and no targets give one. The count is
    // fixed in the pipeline although the rectangles are dynamic.
    viewport.viewportCount = std::max(targetCount, 1U);
    viewport.scissorCount = viewport.viewportCount;

    auto rasterization = vulkanStruct<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    // In core Vulkan, turning depth clamping on is what turns depth clipping off, hence the
    // negation.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toVk(desc.cullMode);
    rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    rasterization.lineWidth = 1.0f;

    auto multisample = vulkanStruct<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = samples;
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;

    thread_local std::vector<VkSampleLocationEXT> locations;
    auto sampleLocations = vulkanStruct<VkPipelineSampleLocationsStateCreateInfoEXT>(
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT);
    // Custom positions exist only with the sample-locations extension.
    if (desc.multisampling.sampleLocationsEnabled && device->capabilities.sampleLocations) {
        const float *range = device->sampleLocationProperties.sampleLocationCoordinateRange;
        const uint32_t count = std::min(desc.multisampling.sampleCount, RenderMultisampling::MaxLocations);
        locations.clear();
        for (uint32_t i = 0; i < count; i++) {
            const RenderMultisamplingLocation &location = desc.multisampling.sampleLocations[i];
            locations.push_back({vulkanSampleLocationCoordinate(location.x, range[0], range[1]),
                vulkanSampleLocationCoordinate(location.y, range[0], range[1])});
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = samples;
        // A 1x1 grid repeats one pattern in every pixel, so Vulkan expects as many locations as
        // one pixel has samples, 4 for four samples.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = count;
        sampleLocations.sampleLocationsInfo.pSampleLocations = locations.data();
        // Chained in this branch alone: otherwise the standard positions are used, and the
        // extension's struct never reaches a device without the capability.
        multisample.pNext = &sampleLocations;
    }

    thread_local std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    blendAttachments.clear();
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState attachment = {};
        attachment.blendEnable = blend.blendEnabled;
        attachment.srcColorBlendFactor = toVk(blend.srcBlend);
        attachment.dstColorBlendFactor = toVk(blend.dstBlend);
        attachment.colorBlendOp = toVk(blend.blendOp);
        attachment.srcAlphaBlendFactor = toVk(blend.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = toVk(blend.dstBlendAlpha);
        attachment.alphaBlendOp = toVk(blend.blendOpAlpha);
        // Copied without conversion, so the mask's bits have to match Vulkan's colour component
        // bits.
        attachment.colorWriteMask = blend.renderTargetWriteMask;
        blendAttachments.push_back(attachment);
    }
    auto colorBlend = vulkanStruct<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVk(desc.logicOp);
    colorBlend.attachmentCount = static_cast<uint32_t>(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data();

    auto depthStencil = vulkanStruct<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction);
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    // Viewport and scissor rectangles are left out of the pipeline, so they have to be set on the
    // command buffer before drawing.
    static const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamic = vulkanStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    auto createInfo = vulkanStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    createInfo.stageCount = static_cast<uint32_t>(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewport;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamic;
    createInfo.layout = layoutOf(desc.pipelineLayout);
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    createInfo.basePipelineIndex = -1;
    // The structs above are locals linked by pointers. Vulkan reads them during this call and
    // keeps none of them, so they may go out of scope afterwards.
    if (!vulkanCheck(vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk),
            "vkCreateGraphicsPipelines")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    // The base destructor runs after this one. Destroying the pipeline here puts it before its
    // render pass, and nulling the handle keeps the base from destroying it twice.
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    // Tested separately because a render pass can exist without a pipeline, when pipeline creation
    // failed after it.
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

} // namespace Vesmer
