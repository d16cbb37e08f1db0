/*
 * Builds the pipeline objects that tests need to draw or dispatch: a layout with one push constant
 * range, a description for a single colour target, and a compute program bound to one writable
 * buffer. FillProgram::make has to return true before bind is used, because bind hands the stored
 * objects to the command list unchecked.
 */
#include "vulkan_drawing.h"

#include "fill.spv.h"

namespace Vesmer {

// A null setDesc gives a layout without descriptor sets.
std::unique_ptr<RenderPipelineLayout> makePipelineLayout(RenderDevice *device,
    const RenderPushConstantRange &pushRange, const RenderDescriptorSetDesc *setDesc) {
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = setDesc;
    layoutDesc.descriptorSetDescsCount = setDesc != nullptr ? 1 : 0;
    return device->createPipelineLayout(layoutDesc);
}

// The description only borrows the layout and shaders, so they must outlive its use.
RenderGraphicsPipelineDesc colorPipelineDesc(const RenderPipelineLayout *layout, const RenderShader *vertexShader,
    const RenderShader *pixelShader) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    return desc;
}

bool FillProgram::make(RenderDevice *device, RenderBuffer *values) {
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    // The 4 bytes hold the single uint32_t factor that bind pushes.
    layout = makePipelineLayout(device, {0, 0, 0, 4, RenderShaderStageFlag::COMPUTE}, &setDesc);
    set = device->createDescriptorSet(setDesc);
    shader = testShader(device, fillSpirv);
    // Checked before any of the three is dereferenced below.
    if (!layout || !set || !shader) {
        return false;
    }
    set->setBuffer(0, values);
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipeline = device->createComputePipeline(pipelineDesc);
    return pipeline != nullptr;
}

void FillProgram::bind(RenderCommandList *list, uint32_t factor) const {
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(layout.get());
    list->setComputeDescriptorSet(set.get(), 0);
    list->setComputePushConstants(0, &factor);
}

} // namespace Vesmer
