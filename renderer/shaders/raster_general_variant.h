// The ubershader's general variants: pipelines for the keys that share their other-mode words and
// render flags, whatever their combiner. The ubershader's vertex stage hands the draw's combiner
// words and its picks of the combiner's inputs (shaders/glsl/raster_interface.glsl) to a pixel
// stage specialised, by the renderer's own specializer, with those three words, so that every
// path they rule out is gone (texels, cycles, level of detail, decal depth, alpha compare,
// blender modes) and only the combiner is read per draw. The pipeline state is the keys' own, so
// that the driver skips what later opaque triangles cover as on a key's specialised pipeline. A
// variant serves every later key that differs only in its combiner from that key's first frame,
// where the key's own pipeline waits for its build; the pixels are the specialised pipelines'.
#pragma once

#include "shaders/raster_shader.h"
#include "shaders/spirv_shader.h"

#include <cstdint>
#include <memory>

namespace Vesmer {

struct RasterGeneralVariant {
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // The variant that draws `key`.
    static RasterGeneralVariant forKey(const ShaderDescription &key);
    // The hash of its key with an empty combiner, the variants' table key.
    uint64_t hash() const;
    // The pipeline options of every key the variant draws (RasterPipelineOptions::fromKey).
    RasterPipelineOptions options() const;
    // Whether its keys draw into framebuffers without a depth image
    // (RasterPipelineOptions::keyNeedsNoDepth).
    bool needsNoDepth() const;
    bool operator==(const RasterGeneralVariant &) const = default;
};

// The parsed pixel modules of the general variants, single-sampled and multisampled.
struct RasterGeneralModules {
    SpirvShader pixel;
    SpirvShader pixelMS;
    bool parsed = false;

    // Parses the two embedded modules; false, after the parser's line and one naming the module,
    // when one does not parse.
    static bool parse(RasterGeneralModules &modules);
    const SpirvShader &forSampleCount(uint32_t sampleCount) const { return sampleCount >= 2 ? pixelMS : pixel; }
};

// The pipelines of one variant.
struct RasterGeneralPipelines {
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderPipeline> colorOnlyPipeline; // only for variants that need no depth

    // Builds them from the ubershader's vertex shader and the general pixel module specialised
    // with the variant's words, on `layout`; none, after one line on standard error, when the
    // module cannot be specialised or the device refuses the shader or the pipeline (the
    // variant's keys keep the ubershader), or without a device, layout, vertex shader or parsed
    // modules. The SPIR-V scratch goes with the thread.
    static std::unique_ptr<RasterGeneralPipelines> build(const RasterGeneralVariant &variant, RenderDevice *device,
        const RenderPipelineLayout *layout, const RenderShader *vertexShader, const RasterGeneralModules &modules,
        const RenderMultisampling &multisampling);
};

} // namespace Vesmer
