// The renderer's abstract GPU interface. The renderer records and submits all GPU work through
// these classes; each graphics backend implements every one of them, with the same virtual
// operations in the same order.
//
// Ownership: every create operation returns an object that the caller owns alone. Created
// objects keep plain pointers to their creator and to the objects they reference, so a device
// outlives everything it created, a queue its lists and swap chains, a buffer or texture its
// views, a pool the objects it placed.
//
// Failures: a backend prints the refused native call on standard error. Create operations then
// answer none rather than an object without its native resource, so callers check the result.
// Every object also answers isValid(); an operation tried on an object whose native resource
// is missing prints one line (once per object) and does nothing.
#pragma once

#include "rhi/render_types.h"

#include <memory>
#include <string>

namespace Vesmer {

// --- Resources ----------------------------------------------------------------------------

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
    virtual bool isValid() const = 0;
};

class RenderBuffer {
public:
    explicit RenderBuffer(const RenderBufferDesc &desc) : m_desc(desc) {}
    virtual ~RenderBuffer() = default;

    // CPU address of the buffer's first byte, or none when the buffer cannot be mapped: every
    // caller checks the answer (RenderBufferMapping does so). `readRange` names the bytes the
    // CPU will read; none means any of them.
    virtual void *map(uint32_t subresource = 0, const RenderRange *readRange = nullptr) = 0;
    // Undoes one successful map; `writtenRange` names the bytes written, none means all.
    virtual void unmap(uint32_t subresource = 0, const RenderRange *writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string &name) = 0;
    virtual bool isValid() const = 0;

    const RenderBufferDesc &getDesc() const { return m_desc; }

private:
    RenderBufferDesc m_desc;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
    virtual bool isValid() const = 0;
};

class RenderTexture {
public:
    explicit RenderTexture(const RenderTextureDesc &desc) : m_desc(desc) { m_desc.optimizedClearValue = nullptr; }
    virtual ~RenderTexture() = default;

    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) = 0;
    virtual void setName(const std::string &name) = 0;
    virtual bool isValid() const = 0;

    const RenderTextureDesc &getDesc() const { return m_desc; }

    // The layout the last barrier put the texture in (UNKNOWN until then). Only command lists
    // change it, while they record that barrier.
    RenderTextureLayout getLayout() const { return m_layout; }
    void setLayout(RenderTextureLayout layout) { m_layout = layout; }

protected:
    // For a swap chain's buffers, which keep their texture objects when the swap chain resizes.
    void setExtent(uint32_t width, uint32_t height) {
        m_desc.width = width;
        m_desc.height = height;
    }

private:
    RenderTextureDesc m_desc;
    RenderTextureLayout m_layout = RenderTextureLayout::UNKNOWN;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
    virtual bool isValid() const = 0;
};

// Objects made by a pool behave as those made by the device and must be destroyed first.
class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual bool isValid() const = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
    virtual bool isValid() const = 0;
};

// --- Shaders, pipelines and descriptor sets -----------------------------------------------

class RenderShader {
public:
    virtual ~RenderShader() = default;
    virtual bool isValid() const = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    // Index of a named ray-tracing program for shader binding tables; 0 for compute and
    // graphics pipelines. A ray-tracing pipeline answers RenderPipelineProgram::InvalidIndex
    // (after one line on standard error) for a name it does not know.
    virtual RenderPipelineProgram getProgram(const std::string &name) const = 0;
    virtual bool isValid() const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
    virtual bool isValid() const = 0;
};

// Updates name a descriptor by its flat index (DescriptorIndexLayout); an index outside the
// set is refused with a message. A null object leaves the descriptor as it was. One thread
// updates a set at a time, and not while another records a list that binds it.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // bufferSize 0 means the buffer's whole size. Structured ranges need the structured view,
    // formatted ranges the formatted view.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize = 0,
        const RenderBufferStructuredView *bufferStructuredView = nullptr,
        const RenderBufferFormattedView *bufferFormattedView = nullptr) = 0;
    // textureLayout is the layout the texture will be in when shaders use it. Without a view
    // the texture's own format and all its levels are used.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
        const RenderTextureView *textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
        const RenderAccelerationStructure *accelerationStructure) = 0;
    virtual bool isValid() const = 0;
};

// --- Framebuffers, command lists, synchronisation, queues and swap chains -----------------

// Keeps plain pointers to its attachments, which must outlive it. Drawing keeps the previous
// contents; only clearColor and clearDepth clear.
class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual bool isValid() const = 0;
};

// Size of a framebuffer made from `desc`: its first colour attachment, or its depth attachment
// when it has no colour attachment; false (and 0 by 0) when it has neither.
bool renderFramebufferExtent(const RenderFramebufferDesc &desc, uint32_t &width, uint32_t &height);

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
    virtual bool isValid() const = 0;
};

class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
    virtual bool isValid() const = 0;
};

// Records GPU work for one queue. Created closed; each use is begin, recording, end, submit,
// wait for the fence. One thread records a list at a time. Every resource used on the GPU is
// first put in its state by `barriers`.
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
        uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
        uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
        const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
        uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
        uint32_t startIndexLocation, int32_t baseVertexLocation, uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline *pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    // Writes the whole push-constant range `rangeIndex` of the bound layout from `data`.
    virtual void setComputePushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView *view) = 0;
    // Each view's stride is that of the input slot whose index is its slot number (0 if none).
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
        const RenderInputSlot *inputSlots, uint32_t inputSlotsCount) = 0;
    virtual void setViewports(const RenderViewport *viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect *scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer *framebuffer) = 0;
    // With no rectangles the whole attachment is cleared.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects = nullptr,
        uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects = nullptr,
        uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // The destination texel (dstX, dstY, dstZ) receives the source box (the whole source if none).
    virtual void copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
        const RenderTextureCopyLocation &srcLocation, uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0,
        const RenderBox *srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
        const RenderTexture *srcTexture, const RenderRect *srcRect = nullptr) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
        const RenderTopLevelASBuildInfo &buildInfo) = 0;
    virtual bool isValid() const = 0;
};

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
        uint32_t waitSemaphoreCount) = 0;
    // Blocks until the swap chain can take another frame.
    virtual void wait() = 0;
    // Rebuilds the textures at the window's client size; every texture from getTexture and
    // every framebuffer over them must be gone before the call. False for a zero size.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture *getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    // Hertz, 0 when unknown.
    virtual uint32_t getRefreshRate() const = 0;
    virtual bool isValid() const = 0;
};

// One queue per worker thread; lists, swap chains and fences used with it go before it does.
class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
        RenderFormat format) = 0;
    // Waits on the semaphores, submits the lists in order as one batch, signals the
    // semaphores, then the fence (when given).
    virtual void executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
        RenderCommandSemaphore **waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
        RenderCommandSemaphore **signalSemaphores = nullptr, uint32_t signalSemaphoreCount = 0,
        RenderCommandFence *signalFence = nullptr) = 0;
    // Blocks without a time-out until the last submission that signalled the fence finished.
    virtual void waitForCommandFence(RenderCommandFence *fence) = 0;
    virtual bool isValid() const = 0;
};

// --- Device and interface -----------------------------------------------------------------

// One GPU. Create operations, getCapabilities, getDescription and destruction of created
// objects may run on several threads at once.
class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) = 0;
    // entryPointName may be none. The bytes are in the interface's shaderFormat.
    virtual std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
        const RenderPipeline *previousPipeline = nullptr) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
        const RenderBottomLevelASMesh *meshes, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
        const RenderTopLevelASInstance *instances, uint32_t instanceCount, bool preferFastBuild,
        bool preferFastTrace) = 0;
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
        const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
        RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) = 0;
    // Both records are filled once when the device is made and never change.
    virtual const RenderDeviceCapabilities &getCapabilities() const = 0;
    virtual const RenderDeviceDescription &getDescription() const = 0;
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool isValid() const = 0;
};

// One graphics API. Lives as long as the renderer application, and longer than its device.
class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // None when no usable GPU was found.
    virtual std::unique_ptr<RenderDevice> createDevice() = 0;
    virtual const RenderInterfaceCapabilities &getCapabilities() const = 0;
    virtual bool isValid() const = 0;
};

// What a backend's create operation hands back: the object, or none when it failed to make
// its native resource (the failure has been printed by then).
template <typename T>
std::unique_ptr<T> renderKeepValid(std::unique_ptr<T> object) {
    if (object != nullptr && !object->isValid()) {
        object.reset();
    }
    return object;
}

} // namespace Vesmer
