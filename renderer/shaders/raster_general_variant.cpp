#include "shaders/raster_general_variant.h"

#include "shaders/embedded_shaders.h"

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
    modules.parsed = false;
    const struct {
        SpirvShader *module;
        const EmbeddedShader *blob;
        const char *name;
    } roles[] = {{&modules.pixel, &EmbeddedShaders::generalPixel, "generalPixel"},
        {&modules.pixelMS, &EmbeddedShaders::generalPixelMS, "generalPixelMS"}};
    for (const auto &role : roles) {
        if (!role.module->parse(role.blob->spirv, role.blob->spirvSize)) {
            fprintf(stderr, "[vesmer] The raster module %s does not parse: no general variant will be built.\n",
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
    thread_local std::vector<uint32_t> words;
    constants[0].values[0] = variant.omL;
    constants[1].values[0] = variant.omH;
    constants[2].values[0] = variant.flags;
    if (!modules.forSampleCount(multisampling.sampleCount).specialize(constants.data(), 3, words, true)) {
        variantFailed(variant, "the module could not be specialised");
        return nullptr;
    }
    const std::unique_ptr<RenderShader> pixelShader =
        device->createShader(words.data(), words.size() * sizeof(uint32_t), "PSMain", RenderShaderFormat::SPIRV);
    if (pixelShader == nullptr) {
        variantFailed(variant, "the device refused its pixel shader");
        return nullptr;
    }
    RasterPipelineDesc request =
        RasterShader::pipelineRequest(keyOf(variant), device, layout, vertexShader, pixelShader.get(), multisampling);
    auto pipelines = std::make_unique<RasterGeneralPipelines>();
    pipelines->pipeline = RasterShader::createPipeline(request);
    if (pipelines->pipeline == nullptr) {
        variantFailed(variant, "the device refused its pipeline");
        return nullptr;
    }
    if (variant.needsNoDepth()) {
        request.options.colorOnly = true;
        pipelines->colorOnlyPipeline = RasterShader::createPipeline(request);
    }
    // The pixel shader goes now: the pipelines keep what they need of it.
    return pipelines;
}

} // namespace Vesmer
