// Assembles one pipeline layout description: push-constant ranges and descriptor sets, the sets
// numbered in the order they are added (set 0 first). The builder copies everything it is given,
// so the descriptor-set objects it copied from may go once end() has run. The finished
// description can create any number of identical layout objects.
#pragma once

#include "rhi/render_interface.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vesmer {

class DescriptorSetBase;

class RenderPipelineLayoutBuilder {
public:
    RenderPipelineLayoutBuilder() = default;
    // The description points into the builder's own storage.
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder &) = delete;
    RenderPipelineLayoutBuilder &operator=(const RenderPipelineLayoutBuilder &) = delete;

    // Empties the builder.
    void begin();
    void addPushConstant(const RenderPushConstantRange &range);
    // Copies the set's description, its ranges and its immutable sampler pointers.
    void addDescriptorSet(const RenderDescriptorSetDesc &desc);
    void addDescriptorSet(const DescriptorSetBase &set);
    // The layout's pipelines read vertex buffers (the raster pipelines).
    void allowInputLayout();
    // Points the description at the copies.
    void end();

    const RenderPipelineLayoutDesc &getDesc() const { return m_desc; }
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice *device) const;

private:
    std::vector<RenderPushConstantRange> m_pushConstantRanges;
    std::list<std::vector<const RenderSampler *>> m_samplerArrays;
    std::vector<RenderDescriptorRange> m_descriptorRanges;
    std::vector<RenderDescriptorSetDesc> m_descriptorSetDescs;
    std::vector<uint32_t> m_firstRanges; // per set: its first range in m_descriptorRanges
    RenderPipelineLayoutDesc m_desc;
    bool m_open = false;
    bool m_allowInputLayout = false;
};

} // namespace Vesmer
