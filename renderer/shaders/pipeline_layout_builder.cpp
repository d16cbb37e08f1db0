/*
 * Gathers push-constant ranges and descriptor sets between begin() and end(), then has the device
 * make layouts from the result. The vectors may reallocate while sets are still being added, so
 * each set records only a start index, and end() turns the indices into addresses. begin() comes
 * first and create() after end(); the asserts check that order where they are compiled in.
 */
#include "shaders/pipeline_layout_builder.h"

#include "shaders/descriptor_sets.h"

#include <cassert>

namespace Vesmer {

void RenderPipelineLayoutBuilder::begin() {
    m_pushConstantRanges.clear();
    m_samplerArrays.clear();
    m_descriptorRanges.clear();
    m_descriptorSetDescs.clear();
    m_firstRanges.clear();
    m_desc = {};
    m_open = true;
    m_allowInputLayout = false;
}

void RenderPipelineLayoutBuilder::addPushConstant(const RenderPushConstantRange &range) {
    assert(m_open);
    m_pushConstantRanges.push_back(range);
}

void RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc &desc) {
    assert(m_open);
    // An index survives the growth of m_descriptorRanges where a pointer would not. Sets of 3 and
    // 2 ranges record 0 and 3.
    m_firstRanges.push_back(static_cast<uint32_t>(m_descriptorRanges.size()));
    m_descriptorSetDescs.push_back(desc);
    for (uint32_t i = 0; i < desc.descriptorRangesCount && desc.descriptorRanges != nullptr; i++) {
        RenderDescriptorRange range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // A list never moves its elements, so the pointer taken from the copy stays good while
            // further arrays are added. The source must hold range.count samplers.
            const auto &copy =
                m_samplerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = copy.data();
        }
        m_descriptorRanges.push_back(range);
    }
}

void RenderPipelineLayoutBuilder::addDescriptorSet(const DescriptorSetBase &set) {
    addDescriptorSet(set.getDesc());
}

void RenderPipelineLayoutBuilder::allowInputLayout() {
    assert(m_open);
    m_allowInputLayout = true;
}

void RenderPipelineLayoutBuilder::end() {
    assert(m_open);
    if (!m_pushConstantRanges.empty()) {
        m_desc.pushConstantRanges = m_pushConstantRanges.data();
        m_desc.pushConstantRangesCount = static_cast<uint32_t>(m_pushConstantRanges.size());
    }
    for (size_t i = 0; i < m_descriptorSetDescs.size(); i++) {
        RenderDescriptorSetDesc &set = m_descriptorSetDescs[i];
        // A set without ranges gets null: its recorded index may lie one past the last range.
        set.descriptorRanges = set.descriptorRangesCount > 0 ? m_descriptorRanges.data() + m_firstRanges[i] : nullptr;
    }
    if (!m_descriptorSetDescs.empty()) {
        m_desc.descriptorSetDescs = m_descriptorSetDescs.data();
        m_desc.descriptorSetDescsCount = static_cast<uint32_t>(m_descriptorSetDescs.size());
    }
    m_desc.isLocal = false;
    m_desc.allowInputLayout = m_allowInputLayout;
    m_open = false;
}

std::unique_ptr<RenderPipelineLayout> RenderPipelineLayoutBuilder::create(RenderDevice *device) const {
    assert(!m_open);
    return device->createPipelineLayout(m_desc);
}

} // namespace Vesmer
