/*
 * Builds eight graphics pipelines from one vertex and one pixel shader, varying only
 * fixed-function state, plus three pipelines that blend noise over the target. The constructor
 * makes the shaders, then the layout, then one list of requests per thread, and creates the noise
 * pipelines itself while the workers run. The workers read the lists and shaders without a lock,
 * so these must stay untouched until waitForPipelineCreation has joined them. If the constructor
 * returns early there is no layout and no thread, and the wait then reports failure.
 */
#include "shaders/raster_ubershader.h"

#include "shaders/descriptor_sets.h"
#include "shaders/embedded_shaders.h"
#include "shaders/pipeline_layout_builder.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "shaders/target_formats.h"

#include <algorithm>
#include <cstdio>

namespace Vesmer {

namespace {

// The result is false in every case, so createNoisePipelines can print the line and record the
// failure in one assignment.
bool ubershaderFailed(const char *what) {
    fprintf(stderr, "[vesmer] The raster ubershader could not create %s.\n", what);
    return false;
}

// Null when the blob has no bytes for this format, so callers check one pointer for a missing blob
// and a refused shader alike.
std::unique_ptr<RenderShader> embeddedShader(RenderDevice *device, const EmbeddedShader &blob,
    RenderShaderFormat format, const char *entryPoint) {
    if (blob.size(format) == 0) {
        return nullptr;
    }
    return device->createShader(blob.data(format), blob.size(format), entryPoint, format);
}

} // namespace

// The bits must agree with variantOptions, because the workers find a request's slot by passing
// its options back through here. Depth test with alpha accumulation but no depth write gives 1 + 0
// + 4 = 5.
uint32_t RasterUbershader::variantIndex(bool depthTest, bool depthWrite, bool alphaAccumulate) {
    return (depthTest ? 1u : 0u) + (depthWrite ? 2u : 0u) + (alphaAccumulate ? 4u : 0u);
}

// Undoes variantIndex for indices 0 to 7: 6 is binary 110, so depth write and alpha accumulation
// are on and depth test is off.
RasterPipelineOptions RasterUbershader::variantOptions(uint32_t index, bool usesHDR) {
    RasterPipelineOptions options;
    options.dualSourceBlend = true;
    options.culling = false;
    options.disableDepthClip = true;
    options.depthTest = (index & 1) != 0;
    options.depthWrite = (index & 2) != 0;
    options.alphaAccumulate = (index & 4) != 0;
    options.usesHDR = usesHDR;
    return options;
}

// A request for 0 gives 1 and a request for 20 gives 8. The lower bound also keeps the
// constructor's modulo from dividing by zero; above the upper bound, threads would have no variant
// to build.
uint32_t RasterUbershader::threadCountFor(uint32_t requested) {
    return std::clamp(requested, 1u, MaxThreadCount);
}

RasterUbershader::RasterUbershader(RenderDevice *device, RenderShaderFormat format,
    const RenderMultisampling &multisampling, const ShaderLibrary *library, uint32_t threadCount) {
    if (format != RenderShaderFormat::DXIL && format != RenderShaderFormat::SPIRV) {
        return;
    }
    if (device == nullptr || library == nullptr) {
        ubershaderFailed("anything without a device and a shader library");
        return;
    }
    const EmbeddedShader &pixelBlob =
        multisampling.sampleCount >= 2 ? EmbeddedShaders::ubershaderPixelMS : EmbeddedShaders::ubershaderPixel;
    m_vertexShader = embeddedShader(device, EmbeddedShaders::ubershaderVertex, format, "VSMain");
    m_pixelShader = embeddedShader(device, pixelBlob, format, "PSMain");
    if (m_vertexShader == nullptr || m_pixelShader == nullptr) {
        ubershaderFailed("its shaders for this shader format");
        return;
    }

    // The sets are only described: the layout copies their descriptions.
    {
        RenderPipelineLayoutBuilder builder;
        builder.begin();
        builder.addPushConstant({0, 0, 0, sizeof(RasterParams), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL});
        const FramebufferRendererDescriptorSet rendererSet(library, device->getCapabilities().raytracing);
        const TextureArrayDescriptorSet textureSet(0);
        const TextureArrayDescriptorSet tmemSet(0);
        const FramebufferDescriptorSet framebufferSet;
        builder.addDescriptorSet(rendererSet);
        // This set and the next have the same type and argument, so only the order of the calls
        // tells them apart.
        builder.addDescriptorSet(textureSet);
        builder.addDescriptorSet(tmemSet);
        builder.addDescriptorSet(framebufferSet);
        builder.allowInputLayout();
        builder.end();
        pipelineLayout = builder.create(device);
    }
    if (pipelineLayout == nullptr) {
        ubershaderFailed("the raster pipeline layout");
        return;
    }

    // Variant j goes to thread j mod T: variant 0 is first on thread 0, which never waits.
    const uint32_t threads = threadCountFor(threadCount);
    // Sized and filled before the first thread starts: growing the outer vector later could move
    // the lists while workers read them.
    m_threadDescs.resize(threads);
    for (uint32_t j = 0; j < VariantCount; j++) {
        RasterPipelineDesc request;
        request.device = device;
        // Requests hold plain pointers; the members that own the layout and shaders must outlive
        // the workers' use of them.
        request.pipelineLayout = pipelineLayout.get();
        request.vertexShader = m_vertexShader.get();
        request.pixelShader = m_pixelShader.get();
        request.options = variantOptions(j, library->usesHDR);
        request.multisampling = multisampling;
        // With 3 threads, thread 0 gets variants 0, 3 and 6, thread 1 gets 1, 4 and 7, and thread
        // 2 gets 2 and 5.
        m_threadDescs[j % threads].push_back(request);
    }
    for (uint32_t i = 0; i < threads; i++) {
        m_pipelineThreads.emplace_back(&RasterUbershader::pipelineCreationThread, this, i);
    }

    // The device is asked for pipelines here and on the workers at the same time. A refused noise
    // pipeline stays null and does not change the result of waitForPipelineCreation.
    createNoisePipelines(device, multisampling, library->usesHDR, format);
}

// The threads use this object's members, and destroying a std::thread that is still joinable ends
// the program, so they are joined first.
RasterUbershader::~RasterUbershader() {
    waitForPipelineCreation();
}

void RasterUbershader::pipelineCreationThread(uint32_t thread) {
    if (thread != 0) {
        // Variant 0 alone first; a refused one must not hold the others back.
        std::unique_lock<std::mutex> lock(m_firstPipelineMutex);
        // The predicate also covers a thread that arrives after the notification: it finds the
        // flag set and does not sleep.
        m_firstPipelineCondition.wait(lock, [this] { return m_firstPipelineAttempted; });
    }
    for (const RasterPipelineDesc &request : m_threadDescs[thread]) {
        const uint32_t index =
            variantIndex(request.options.depthTest, request.options.depthWrite, request.options.alphaAccumulate);
        if (index == 0) {
            std::unique_ptr<RenderPipeline> pipeline = RasterShader::createPipeline(request);
            {
                // Creation itself runs outside the lock. Setting the flag under the mutex keeps a
                // waiter from missing the wake-up between testing the flag and going to sleep.
                std::lock_guard<std::mutex> lock(m_firstPipelineMutex);
                pipelines[0] = std::move(pipeline);
                m_firstPipelineAttempted = true;
            }
            m_firstPipelineCondition.notify_all();
        } else {
            // No lock is needed: each index is in one list only, so no two threads write the same
            // slot, and the join makes the results visible to the caller.
            pipelines[index] = RasterShader::createPipeline(request);
        }
    }
}

// One failure does not stop the loop; the remaining noise pipelines are still tried, and the
// result is false if one or more failed.
bool RasterUbershader::createNoisePipelines(RenderDevice *device, const RenderMultisampling &multisampling,
    bool usesHDR, RenderShaderFormat format) {
    struct Noise {
        std::unique_ptr<RenderPipeline> *pipeline;
        const EmbeddedShader *blob;
        RenderBlendOperation colorOperation;
        const char *name;
    };
    const Noise noises[] = {
        {&postBlendNoiseAdd, &EmbeddedShaders::postBlendNoiseAdd, RenderBlendOperation::ADD, "postBlendNoiseAdd"},
        {&postBlendNoiseSubtract, &EmbeddedShaders::postBlendNoiseSubtract, RenderBlendOperation::REV_SUBTRACT,
            "postBlendNoiseSubtract"},
        {&postBlendNoiseSubtractNegative, &EmbeddedShaders::postBlendNoiseSubtractNegative,
            RenderBlendOperation::REV_SUBTRACT, "postBlendNoiseSubtractNegative"},
    };
    bool created = true;
    for (const Noise &noise : noises) {
        // Lives for one pass of the loop only, as the shader is not needed once its pipeline is
        // created.
        std::unique_ptr<RenderShader> pixelShader = embeddedShader(device, *noise.blob, format, "PSMain");
        if (pixelShader == nullptr) {
            created = ubershaderFailed(noise.name);
            continue;
        }
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = m_vertexShader.get();
        desc.pixelShader = pixelShader.get();
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.depthEnabled = false;
        desc.depthWriteEnabled = false;
        desc.depthClipEnabled = false;
        desc.depthTargetFormat = targetDepthFormat();
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = targetColorFormat(usesHDR);
        for (RenderBlendDesc &blend : desc.renderTargetBlend) {
            blend = RenderBlendDesc::Copy();
        }
        // The noise moves the colour; the target's alpha stays.
        RenderBlendDesc &blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        // With both factors ONE, REV_SUBTRACT takes the shader's colour from the target's: target
        // 0.50 and noise 0.10 give 0.40, where ADD gives 0.60.
        blend.blendOp = noise.colorOperation;
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        desc.inputSlots = RasterVertexInput::slots;
        desc.inputSlotsCount = 3;
        desc.inputElements = RasterVertexInput::elements;
        desc.inputElementsCount = 3;
        desc.multisampling = multisampling;
        *noise.pipeline = device->createGraphicsPipeline(desc);
        if (*noise.pipeline == nullptr) {
            created = ubershaderFailed(noise.name);
        }
    }
    return created;
}

bool RasterUbershader::waitForPipelineCreation() {
    if (m_pipelinesCreated) {
        return m_allCreated;
    }
    // The join must come before the clearing below, since running workers still read the requests
    // and, through them, the shaders.
    for (std::thread &thread : m_pipelineThreads) {
        thread.join();
    }
    m_pipelineThreads.clear();
    m_threadDescs.clear();
    m_vertexShader.reset();
    m_pixelShader.reset();
    m_pipelinesCreated = true;
    // Without a layout no variant was ever requested, so the result is false and the loop does not
    // list all eight as missing.
    m_allCreated = pipelineLayout != nullptr;
    for (uint32_t index = 0; index < VariantCount && pipelineLayout != nullptr; index++) {
        if (pipelines[index] == nullptr) {
            fprintf(stderr, "[vesmer] Ubershader variant %u (depth test %d, depth write %d, alpha accumulation %d) "
                            "was not created.\n",
                index, int(index & 1), int((index >> 1) & 1), int((index >> 2) & 1));
            m_allCreated = false;
        }
    }
    return m_allCreated;
}

// Reads the slot without a lock, hence the need for the join beforehand. Null for a refused
// variant; the pipeline stays owned by this object.
const RenderPipeline *RasterUbershader::getPipeline(bool depthTest, bool depthWrite, bool alphaAccumulate) const {
    return pipelines[variantIndex(depthTest, depthWrite, alphaAccumulate)].get();
}

} // namespace Vesmer
