// The ubershader's general variants: pipelines for the keys that share their other-mode words and
// render flags, whatever their combiner. The ubershader's vertex stage hands the draw's combiner
// words and its picks of the combiner's inputs (shaders/glsl/raster_interface.glsl) to a pixel
// stage specialised, by the renderer's own specializer, with those three words, so that every
// path they rule out is gone (texels, cycles, level of detail, decal depth, alpha compare,
// blender modes) and only the combiner is read per draw. The pipeline state is the keys' own, so
// that the driver skips what later opaque triangles cover as on a key's specialised pipeline. A
// variant serves every later key that differs only in its combiner from that key's first frame,
// where the key's own pipeline waits for its build; the pixels are the specialised pipelines'.
//
// The coarse variants stand in where a key's general variant is not built either (a key of other
// modes and flags than any before it): the ubershader's vertex stage with a pixel stage that knows
// only the cycle type, which texels the key samples and whether it is plain, as specialisation
// constants, so that an untextured or one-texel draw runs no code of the texels it does not
// sample, a one-cycle draw none of the second cycle. A plain key (see RasterCoarseVariant) is drawn
// on a pipeline of its own depth, culling, clipping and blending state, with a pixel stage that
// never discards: the CPU driver then tests depth before the pixel stage and drops the work of
// whatever a later opaque triangle covers, as on the key's own pipeline. The other keys take the
// ubershader's pipeline states and read the rest per draw. They are few
// (RasterCoarseVariant::VariantCount pixel stages) and built ahead, from the shader cache's set-up
// on; the pixels are the ubershader's, which are the specialised pipelines'.
#pragma once

#include "shaders/raster_shader.h"
#include "shaders/spirv_shader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// What a coarse variant knows of the keys it draws: their cycle type, their texels, and whether
// they are plain: one or two cycles, neither alpha compare, nor decal depth, nor coverage times
// alpha, nor force blend, nor a blend approximation, nor alpha accumulation, and depth clipped.
// A plain variant's pipelines have the keys' own state, for the common states alone (drawsState);
// the others have the ubershader's (depth test, depth write, alpha accumulation:
// RasterUbershader::variantIndex). A plain key of another state takes the variant of its cycle
// type and texels that is not plain. There is none for keys that sample texture memory itself, nor
// one that is not plain for one or two cycles with texel 1: their pipelines would be the largest,
// and such keys keep the ubershader until their general variant is built.
struct RasterCoarseVariant {
    // Which texels the keys sample, as the coarse pixel module numbers them.
    enum Texels : uint32_t {
        NoTexels = 0,   // neither
        FirstTexel = 1, // texel 0 alone
        PerDraw = 2,    // texel 1, with or without texel 0: the draw's flags say
        TexelsCount = 3,
    };
    // One, two cycles and copy mode; fill mode draws no raster shader.
    static constexpr uint32_t CycleTypeCount = 3;
    // Indices below IndexCount; copy mode has no plain variant.
    static constexpr uint32_t IndexCount = CycleTypeCount * TexelsCount * 2;
    // Copy mode has no plain variant; one and two cycles with texel 1 have only a plain one.
    static constexpr uint32_t VariantCount = IndexCount - TexelsCount - 2;

    uint32_t cycleType = 0;
    Texels texels = NoTexels;
    bool plain = false;

    // The variant that draws `key` (see above); none in fill mode, for a key that samples texture
    // memory itself, or where no variant has a pipeline of the key's state.
    static std::optional<RasterCoarseVariant> forKey(const ShaderDescription &key);
    // Whether the variant is one of all().
    bool exists() const;
    // Every variant, plain ones first: the order in which they are built.
    static std::vector<RasterCoarseVariant> all();
    uint32_t index() const { return (cycleType * TexelsCount + texels) * 2 + (plain ? 1 : 0); }

    // A plain variant's pipeline states: blending with the target, culling, depth test and depth
    // write, with the depth image; then blending and culling without it, for untextured keys
    // that need no depth (RasterPipelineOptions::keyNeedsNoDepth).
    static constexpr uint32_t PlainDepthStates = 16;
    static constexpr uint32_t PlainStateCount = PlainDepthStates + 4;
    static constexpr uint32_t StateCount = PlainStateCount;
    // The state a pipeline of the key's options has in this variant.
    uint32_t stateIndex(const RasterPipelineOptions &options) const;
    // Whether the variant has a pipeline of state `stateIndex`: in a variant that is not plain the
    // ubershader's, less depth written without the test (copy mode neither tests nor writes depth);
    // in a plain one those of opaque, translucent and flat surfaces, the flat ones also without
    // the depth image for untextured keys.
    bool drawsState(uint32_t stateIndex) const;
    // The options of the pipeline of state `stateIndex`.
    RasterPipelineOptions stateOptions(uint32_t stateIndex, bool usesHDR) const;
    bool operator==(const RasterCoarseVariant &) const = default;
};

// The parsed pixel modules of the general and coarse variants, single-sampled and multisampled.
struct RasterGeneralModules {
    SpirvShader pixel;
    SpirvShader pixelMS;
    SpirvShader coarsePixel;
    SpirvShader coarsePixelMS;
    bool parsed = false;

    // Parses the four embedded modules; false, after the parser's line and one naming the module,
    // when one does not parse.
    static bool parse(RasterGeneralModules &modules);
    const SpirvShader &forSampleCount(uint32_t sampleCount) const { return sampleCount >= 2 ? pixelMS : pixel; }
    const SpirvShader &coarseForSampleCount(uint32_t sampleCount) const {
        return sampleCount >= 2 ? coarsePixelMS : coarsePixel;
    }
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

// The pipelines of one coarse variant, by state (RasterCoarseVariant::stateIndex).
struct RasterCoarsePipelines {
    RasterCoarseVariant variant;
    std::array<std::unique_ptr<RenderPipeline>, RasterCoarseVariant::StateCount> pipelines; // none for states its keys never ask

    // The pipelines of the key's state, with the depth image and without it (none where the key
    // needs depth or the variant is not plain).
    RasterPipelinePair forKey(const ShaderDescription &key) const;

    // The variant's pixel shader: the coarse pixel module specialised with its facts; none, after
    // one line on standard error, when the module cannot be specialised or the device refuses it.
    static std::unique_ptr<RenderShader> pixelShader(const RasterCoarseVariant &variant, RenderDevice *device,
        const RasterGeneralModules &modules, const RenderMultisampling &multisampling);
    // The pipeline of state `stateIndex` on that pixel shader; none, after one line on standard
    // error, when the device refuses it.
    static std::unique_ptr<RenderPipeline> buildState(const RasterCoarseVariant &variant, uint32_t stateIndex,
        RenderDevice *device, const RenderPipelineLayout *layout, const RenderShader *vertexShader,
        const RenderShader *pixelShader, const RenderMultisampling &multisampling, bool usesHDR);
    // Whether every state its keys may ask has its pipeline.
    bool complete() const;
};

} // namespace Vesmer
