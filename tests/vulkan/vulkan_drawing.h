// Kit of the drawing tests: shaders from the embedded test SPIR-V, one-shot submissions, and
// read-backs of textures through READBACK buffers.
#pragma once

#include "support/gpu_transfer.h"
#include "vulkan_fixture.h"

#include <cstring>
#include <vector>

namespace Vesmer {

template <size_t N>
std::unique_ptr<RenderShader> testShader(RenderDevice *device, const uint32_t (&spirv)[N]) {
    return device->createShader(spirv, sizeof(spirv), "main", RenderShaderFormat::SPIRV);
}

// A pipeline layout of one push-constant range and, when given, one descriptor set.
std::unique_ptr<RenderPipelineLayout> makePipelineLayout(RenderDevice *device,
    const RenderPushConstantRange &pushRange, const RenderDescriptorSetDesc *setDesc = nullptr);

// A pipeline drawing into one R8G8B8A8_UNORM target with the given shaders and layout.
RenderGraphicsPipelineDesc colorPipelineDesc(const RenderPipelineLayout *layout, const RenderShader *vertexShader,
    const RenderShader *pixelShader);

// The fill compute program (values[i] = i * factor) over one storage buffer in set 0.
struct FillProgram {
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderDescriptorSet> set;
    std::unique_ptr<RenderShader> shader;
    std::unique_ptr<RenderPipeline> pipeline;

    // True when every object was made; `values` is written into the set.
    bool make(RenderDevice *device, RenderBuffer *values);
    // Binds the program and pushes `factor`.
    void bind(RenderCommandList *list, uint32_t factor) const;
};

// Texels as RGBA bytes, for comparisons with expected colours.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &other) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Rgba &c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

} // namespace Vesmer
