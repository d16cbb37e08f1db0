/*
 * Maps a draw's key to one of two kinds of shared raster pipeline and builds them by specialising
 * parsed SPIR-V modules. A general variant is the key without its combiner; a coarse one is a
 * cycle type, a texel class and a plain flag, with an array of pipelines indexed by state.
 * RasterGeneralModules::parse() has to succeed before either kind can be built. For coarse
 * variants, stateIndex(), stateOptions() and drawsState() must agree, since selection, building
 * and lookup each go through them. Failures come back as null or an empty optional.
 */
#include "shaders/raster_general_variant.h"

#include "shaders/embedded_shaders.h"
#include "shaders/raster_ubershader.h"

#include <cstdio>
#include <vector>

namespace Vesmer {

namespace {

// The key of the variant's words with an empty combiner, for the rules that read the key.
ShaderDescription keyOf(const RasterGeneralVariant &variant) {
    ShaderDescription key;
    key.omL = variant.omL;
    key.omH = variant.omH;
    key.flags = variant.flags;
    return key;
}

bool variantFailed(const RasterGeneralVariant &variant, const char *what) {
    fprintf(stderr,
        "[vesmer] The general raster variant of other modes %08X %08X and flags %08X was not built: %s; its keys "
        "keep the ubershader.\n",
        variant.omL, variant.omH, variant.flags, what);
    return false;
}

// The pixel shader of `module` with `constants`; none when the module cannot be specialised or
// the device refuses the shader, `failure` saying which. The SPIR-V scratch goes with the thread.
std::unique_ptr<RenderShader> specializedPixelShader(RenderDevice *device, const SpirvShader &module,
    const std::vector<SpirvSpecConstant> &constants, const char *&failure) {
    // The buffer keeps its capacity between calls on a thread, and each specialisation replaces
    // the words of the one before.
    thread_local std::vector<uint32_t> words;
    if (!module.specialize(constants.data(), static_cast<uint32_t>(constants.size()), words, true)) {
        failure = "the module could not be specialised";
        return nullptr;
    }
    std::unique_ptr<RenderShader> shader =
        device->createShader(words.data(), words.size() * sizeof(uint32_t), "PSMain", RenderShaderFormat::SPIRV);
    // `failure` is written only on the two failing paths, so callers read it only after a null
    // result.
    if (shader == nullptr) {
        failure = "the device refused its pixel shader";
    }
    return shader;
}

} // namespace

RasterGeneralVariant RasterGeneralVariant::forKey(const ShaderDescription &key) {
    RasterGeneralVariant variant;
    variant.omL = key.omL;
    variant.omH = key.omH;
    variant.flags = key.flags;
    return variant;
}

uint64_t RasterGeneralVariant::hash() const {
    return keyOf(*this).hash();
}

RasterPipelineOptions RasterGeneralVariant::options() const {
    return RasterPipelineOptions::fromKey(keyOf(*this));
}

bool RasterGeneralVariant::needsNoDepth() const {
    return RasterPipelineOptions::keyNeedsNoDepth(keyOf(*this));
}

bool RasterGeneralModules::parse(RasterGeneralModules &modules) {
    // Cleared first, so that a failed parse leaves the set marked unusable even if it was parsed
    // before; the builders below refuse modules without the flag.
    modules.parsed = false;
    const struct {
        SpirvShader *module;
        const EmbeddedShader *blob;
        const char *name;
    } roles[] = {{&modules.pixel, &EmbeddedShaders::generalPixel, "generalPixel"},
        {&modules.pixelMS, &EmbeddedShaders::generalPixelMS, "generalPixelMS"},
        {&modules.coarsePixel, &EmbeddedShaders::coarsePixel, "coarsePixel"},
        {&modules.coarsePixelMS, &EmbeddedShaders::coarsePixelMS, "coarsePixelMS"}};
    for (const auto &role : roles) {
        if (!role.module->parse(role.blob->spirv, role.blob->spirvSize)) {
            fprintf(stderr, "[vesmer] The raster module %s does not parse: no general or coarse variant will be built.\n",
                role.name);
            return false;
        }
    }
    modules.parsed = true;
    return true;
}

std::unique_ptr<RasterGeneralPipelines> RasterGeneralPipelines::build(const RasterGeneralVariant &variant,
    RenderDevice *device, const RenderPipelineLayout *layout, const RenderShader *vertexShader,
    const RasterGeneralModules &modules, const RenderMultisampling &multisampling) {
    if (device == nullptr || layout == nullptr || vertexShader == nullptr || !modules.parsed) {
        return nullptr;
    }
    // The module's constants: the other-mode words (0, 1) and the flags (4), as the specialised
    // modules number them.
    thread_local std::vector<SpirvSpecConstant> constants = {{0, {0}}, {1, {0}}, {4, {0}}};
    // The list persists on its thread, so all three values are rewritten for every variant; one
    // left out would carry over from the previous build.
    constants[0].values[0] = variant.omL;
    constants[1].values[0] = variant.omH;
    constants[2].values[0] = variant.flags;
    const char *failure = nullptr;
    const std::unique_ptr<RenderShader> pixelShader =
        specializedPixelShader(device, modules.forSampleCount(multisampling.sampleCount), constants, failure);
    if (pixelShader == nullptr) {
        variantFailed(variant, failure);
        return nullptr;
    }
    // The empty combiner does no harm here: RasterPipelineOptions::fromKey() reads only the
    // other-mode words and the flags, so every key of the variant gets the same pipeline state.
    RasterPipelineDesc request =
        RasterShader::pipelineRequest(keyOf(variant), device, layout, vertexShader, pixelShader.get(), multisampling);
    auto pipelines = std::make_unique<RasterGeneralPipelines>();
    pipelines->pipeline = RasterShader::createPipeline(request);
    if (pipelines->pipeline == nullptr) {
        variantFailed(variant, "the device refused its pipeline");
        return nullptr;
    }
    // The request is changed in place once the first pipeline exists. If the device refuses this
    // second one, colorOnlyPipeline stays null and the variant is still returned.
    if (variant.needsNoDepth()) {
        request.options.colorOnly = true;
        pipelines->colorOnlyPipeline = RasterShader::createPipeline(request);
    }
    // The pixel shader goes now: the pipelines keep what they need of it.
    return pipelines;
}

namespace {

constexpr uint32_t CycleCopy = 2;
constexpr uint32_t CycleFill = 3;
constexpr uint32_t Texel0 = 1u << 17;
constexpr uint32_t Texel1 = 1u << 18;
constexpr uint32_t TMEMSampling = 1u << 8;

// `keys`: which of its keys keep the ubershader.
void coarseFailed(const RasterCoarseVariant &variant, const char *what, const char *keys) {
    fprintf(stderr, "[vesmer] The coarse raster variant of cycle type %u, texels %u and plain %d: %s; %s keep the "
                    "ubershader.\n",
        variant.cycleType, static_cast<uint32_t>(variant.texels), int(variant.plain), what, keys);
}

} // namespace

std::optional<RasterCoarseVariant> RasterCoarseVariant::forKey(const ShaderDescription &key) {
    RasterCoarseVariant variant;
    variant.cycleType = (key.omH >> 20) & 3u;
    if (variant.cycleType == CycleFill || (key.flags & TMEMSampling) != 0) {
        return std::nullopt;
    }
    // Texel 1 is tested first, so a key with both texel bits set is PerDraw; FirstTexel means that
    // texel 0 is set and texel 1 is not.
    if ((key.flags & Texel1) != 0) {
        variant.texels = PerDraw;
    } else {
        variant.texels = (key.flags & Texel0) != 0 ? FirstTexel : NoTexels;
    }
    const uint32_t alphaCompare = key.omL & 3u;
    const bool decal = ((key.omL >> 10) & 3u) == 3u;
    const bool coverageTimesAlpha = ((key.omL >> 12) & 1u) != 0;
    const bool forceBlend = ((key.omL >> 14) & 1u) != 0;
    const uint32_t blendApproximation = (key.flags >> 5) & 3u;
    const RasterPipelineOptions options = RasterPipelineOptions::fromKey(key);
    // Each condition names something a plain pixel stage does not handle per draw, so a single one
    // of them is enough to make the key not plain.
    variant.plain = variant.cycleType != CycleCopy && alphaCompare == 0 && !decal && !coverageTimesAlpha &&
                    !forceBlend && blendApproximation == 0 && !options.alphaAccumulate && !options.disableDepthClip;
    // A plain key of a state the plain variant has no pipeline for takes the variant that reads
    // the rest per draw.
    if (variant.plain && !variant.drawsState(variant.stateIndex(options))) {
        variant.plain = false;
    }
    // The state is computed again because clearing `plain` switches stateIndex() to the
    // ubershader's numbering. The fallback can fail too: one or two cycles with texel 1 have no
    // variant that is not plain.
    if (!variant.exists() || !variant.drawsState(variant.stateIndex(options))) {
        return std::nullopt;
    }
    return variant;
}

bool RasterCoarseVariant::exists() const {
    // Rejects out-of-range values before the rules below, fill mode's cycle type 3 among them.
    if (cycleType >= CycleTypeCount || texels >= TexelsCount) {
        return false;
    }
    if (plain) {
        return cycleType != CycleCopy;
    }
    return cycleType == CycleCopy || texels != PerDraw;
}

std::vector<RasterCoarseVariant> RasterCoarseVariant::all() {
    std::vector<RasterCoarseVariant> variants;
    // Of the 3 * 3 * 2 = 18 combinations exists() keeps 13: six plain ones (two cycle types by
    // three texel classes) and seven others (three in copy mode, two for each remaining cycle
    // type). VariantCount comes to the same number.
    for (const bool plain : {true, false}) {
        for (uint32_t cycleType = 0; cycleType < CycleTypeCount; cycleType++) {
            for (uint32_t texels = 0; texels < TexelsCount; texels++) {
                const RasterCoarseVariant variant{cycleType, static_cast<Texels>(texels), plain};
                if (variant.exists()) {
                    variants.push_back(variant);
                }
            }
        }
    }
    return variants;
}

uint32_t RasterCoarseVariant::stateIndex(const RasterPipelineOptions &options) const {
    if (!plain) {
        return RasterUbershader::variantIndex(options.depthTest, options.depthWrite, options.alphaAccumulate);
    }
    // Blending and culling make a number from 0 to 3. With the depth image it is followed by two
    // depth bits, so a culled opaque surface is 1 * 4 + 1 + 2 = 7; without it the number is added
    // to 16, so a blended one is 18.
    const uint32_t blendAndCulling = (options.dualSourceBlend ? 2u : 0u) | (options.culling ? 1u : 0u);
    if (options.colorOnly) {
        return PlainDepthStates + blendAndCulling;
    }
    return blendAndCulling * 4u | (options.depthTest ? 1u : 0u) | (options.depthWrite ? 2u : 0u);
}

bool RasterCoarseVariant::drawsState(uint32_t stateIndex) const {
    if (stateIndex >= StateCount) {
        return false;
    }
    if (plain) {
        // Decoding the index keeps the rules below in terms of options rather than bit patterns.
        // The HDR flag plays no part in them, so false will do.
        const RasterPipelineOptions options = stateOptions(stateIndex, false);
        if (options.colorOnly) {
            // Untextured variants thus add states 16 and 18 to the six that every plain variant
            // draws: 3 and 7 opaque, 9 and 13 translucent, 0 and 8 flat.
            return texels == NoTexels && !options.culling;
        }
        // Opaque surfaces (depth tested and written, not blended), translucent ones (depth tested
        // and blended) and flat ones (no depth, not culled): each pipeline of a textured variant
        // is several megabytes in the CPU driver.
        const bool opaque = options.depthTest && options.depthWrite && !options.dualSourceBlend;
        const bool translucent = options.depthTest && !options.depthWrite && options.dualSourceBlend;
        const bool flat = !options.depthTest && !options.depthWrite && !options.culling;
        return opaque || translucent || flat;
    }
    // The ubershader's states, less depth written without the test, and copy mode's, which
    // leave depth alone.
    if (stateIndex >= RasterUbershader::VariantCount) {
        return false;
    }
    // The low two bits of the ubershader's index are read as depth test (1) and depth write (2),
    // so this relies on the bit order of RasterUbershader::variantIndex().
    const bool writeOnly = (stateIndex & 3u) == 2u;
    const bool depth = (stateIndex & 3u) != 0;
    return cycleType == CycleCopy ? !depth : !writeOnly;
}

RasterPipelineOptions RasterCoarseVariant::stateOptions(uint32_t stateIndex, bool usesHDR) const {
    if (!plain) {
        return RasterUbershader::variantOptions(stateIndex, usesHDR);
    }
    RasterPipelineOptions options;
    options.usesHDR = usesHDR;
    // Undoes stateIndex(). State 13 gives 13 / 4 = 3, blended and culled, and its low bits 01 mean
    // depth test without write; state 18 gives 18 - 16 = 2, blended, not culled and without a
    // depth image.
    const uint32_t blendAndCulling = stateIndex >= PlainDepthStates ? stateIndex - PlainDepthStates : stateIndex / 4u;
    options.dualSourceBlend = (blendAndCulling & 2u) != 0;
    options.culling = (blendAndCulling & 1u) != 0;
    if (stateIndex >= PlainDepthStates) {
        options.colorOnly = true;
    } else {
        options.depthTest = (stateIndex & 1u) != 0;
        options.depthWrite = (stateIndex & 2u) != 0;
    }
    return options;
}

RasterPipelinePair RasterCoarsePipelines::forKey(const ShaderDescription &key) const {
    RasterPipelineOptions options = RasterPipelineOptions::fromKey(key);
    RasterPipelinePair found;
    // The key must be one that RasterCoarseVariant::forKey() gives this variant, or the index
    // describes some other state. The pointer is borrowed from the array and is null while that
    // state has no pipeline.
    found.withDepth = pipelines[variant.stateIndex(options)].get();
    if (variant.plain && RasterPipelineOptions::keyNeedsNoDepth(key)) {
        // Changing only this option moves the lookup from the states with a depth image to those
        // from 16 up.
        options.colorOnly = true;
        found.colorOnly = pipelines[variant.stateIndex(options)].get();
    }
    return found;
}

std::unique_ptr<RenderShader> RasterCoarsePipelines::pixelShader(const RasterCoarseVariant &variant,
    RenderDevice *device, const RasterGeneralModules &modules, const RenderMultisampling &multisampling) {
    if (device == nullptr || !modules.parsed) {
        return nullptr;
    }
    // The module's constants: the cycle type (6), the texels (7) and plainness (8).
    thread_local std::vector<SpirvSpecConstant> constants = {{6, {0}}, {7, {0}}, {8, {0}}};
    // As in the general build, the thread's list is reused and every value has to be set again.
    constants[0].values[0] = variant.cycleType;
    constants[1].values[0] = variant.texels;
    constants[2].values[0] = variant.plain ? 1u : 0u;
    const char *failure = nullptr;
    std::unique_ptr<RenderShader> shader =
        specializedPixelShader(device, modules.coarseForSampleCount(multisampling.sampleCount), constants, failure);
    if (shader == nullptr) {
        coarseFailed(variant, failure, "its keys");
    }
    return shader;
}

std::unique_ptr<RenderPipeline> RasterCoarsePipelines::buildState(const RasterCoarseVariant &variant,
    uint32_t stateIndex, RenderDevice *device, const RenderPipelineLayout *layout, const RenderShader *vertexShader,
    const RenderShader *pixelShader, const RenderMultisampling &multisampling, bool usesHDR) {
    // One pixel shader serves all of a variant's states, so a null one, left by a failed
    // pixelShader(), is turned away here without another message.
    if (device == nullptr || layout == nullptr || vertexShader == nullptr || pixelShader == nullptr) {
        return nullptr;
    }
    RasterPipelineDesc request;
    request.device = device;
    request.pipelineLayout = layout;
    request.vertexShader = vertexShader;
    request.pixelShader = pixelShader;
    request.multisampling = multisampling;
    // The index is not checked against drawsState() here; that is left to the caller. usesHDR
    // comes separately because no state index carries it.
    request.options = variant.stateOptions(stateIndex, usesHDR);
    std::unique_ptr<RenderPipeline> pipeline = RasterShader::createPipeline(request);
    if (pipeline == nullptr) {
        coarseFailed(variant, "the device refused the pipeline of one of its states", "that state's keys");
    }
    return pipeline;
}

bool RasterCoarsePipelines::complete() const {
    for (uint32_t state = 0; state < pipelines.size(); state++) {
        // States the variant does not draw are skipped, as their entries may stay null for good: a
        // textured plain variant is complete with six pipelines of twenty.
        if (variant.drawsState(state) && pipelines[state] == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace Vesmer
