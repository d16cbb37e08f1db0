// The render interface over Direct3D 12 and DXGI: the interface and its device, descriptor
// heaps and sets, buffers, textures, views and pools, samplers, shaders, pipeline layouts and
// pipelines, command lists, queues, fences and semaphores, swap chains and framebuffers, and ray
// tracing. Every object keeps a plain pointer to the device that made it, so the device outlives
// them.
//
// Memory: every buffer and texture is a committed resource of its own. Pools only decide the
// heap of their buffers and whether they take textures; their block counts and linear
// placement have no effect.
#pragma once

#include "d3d12/d3d12_native.h"
#include "d3d12/portable/d3d12_fence_values.h"
#include "d3d12/portable/d3d12_raytracing_maths.h"
#include "d3d12/portable/d3d12_recording.h"
#include "d3d12/portable/d3d12_set_layout.h"
#include "d3d12/portable/d3d12_slot_allocator.h"
#include "rhi/render_interface.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Vesmer {

class D3D12CommandQueue;
class D3D12Device;
class D3D12Framebuffer;
class D3D12Interface;
class D3D12PipelineLayout;
class D3D12Pool;

// The factory: none when DXGI cannot be opened (the reason is printed).
std::unique_ptr<RenderInterface> createD3D12Interface();

// --- Descriptor heaps (d3d12_descriptor_heap.cpp) ------------------------------------------

// One of the device's four descriptor heaps: descriptors are written into a CPU-only heap;
// view and sampler heaps also have a shader-visible twin of the same size that command lists
// read, filled by copies when sets are bound. Runs of slots come from a D3D12SlotAllocator.
class D3D12DescriptorHeapAllocator {
public:
    D3D12DescriptorHeapAllocator(ID3D12Device *device, uint32_t slotCount, D3D12_DESCRIPTOR_HEAP_TYPE type);

    // False when a heap could not be made; every allocation then fails.
    bool isValid() const { return m_valid; }
    // First slot of `count` consecutive slots, or D3D12SlotAllocator::NoSlot.
    uint32_t allocate(uint32_t count) { return m_slots->allocate(count); }
    // The same for a set or a target, which says on standard error when there is no room:
    // "Allocator was unable to find free space for the set."
    uint32_t allocateOrReport(uint32_t count);
    void free(uint32_t offset, uint32_t count) { m_slots->free(offset, count); }
    uint32_t getFreeCount() const { return m_slots->getFreeCount(); }
    uint32_t getSize() const { return m_slots->getSize(); }

    D3D12_DESCRIPTOR_HEAP_TYPE getType() const { return m_type; }
    // The CPU-only heap, where descriptors are written.
    D3D12_CPU_DESCRIPTOR_HANDLE hostCpuHandleAt(uint32_t slot) const;
    // The shader-visible heap (view and sampler heaps only).
    ID3D12DescriptorHeap *getShaderVisibleHeap() const { return m_shaderHeap.get(); }
    D3D12_CPU_DESCRIPTOR_HANDLE cpuHandleAt(uint32_t slot) const;
    D3D12_GPU_DESCRIPTOR_HANDLE gpuHandleAt(uint32_t slot) const;

private:
    D3D12_DESCRIPTOR_HEAP_TYPE m_type;
    D3D12Ref<ID3D12DescriptorHeap> m_hostHeap;
    D3D12Ref<ID3D12DescriptorHeap> m_shaderHeap;
    uint32_t m_increment = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE m_hostCpuStart = {};
    D3D12_CPU_DESCRIPTOR_HANDLE m_cpuStart = {};
    D3D12_GPU_DESCRIPTOR_HANDLE m_gpuStart = {};
    bool m_valid = false;
    std::optional<D3D12SlotAllocator> m_slots;
};

// --- Descriptor sets (d3d12_descriptor_set.cpp) ---------------------------------------------

// A set's run of slots in one heap, and the slots written since the set was last flushed.
struct D3D12DescriptorAllocation {
    uint32_t offset = D3D12SlotAllocator::NoSlot;
    uint32_t count = 0;
    D3D12DirtyRange dirty;
};

class D3D12DescriptorSet final : public RenderDescriptorSet {
public:
    // Takes the set's slots; when a heap has no room, prints
    // "Allocator was unable to find free space for the set." and stays invalid.
    D3D12DescriptorSet(D3D12Device *device, const RenderDescriptorSetDesc &desc);
    ~D3D12DescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
        const RenderBufferStructuredView *bufferStructuredView,
        const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
        const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
        const RenderAccelerationStructure *accelerationStructure) override;
    bool isValid() const override { return m_valid; }

    // Binding, on the recording thread: copies the descriptors written since the last flush to
    // the shader-visible heaps (one copy per heap). The tables then start at these handles.
    void flush();
    D3D12_GPU_DESCRIPTOR_HANDLE getViewTableStart() const;
    D3D12_GPU_DESCRIPTOR_HANDLE getSamplerTableStart() const;

    D3D12Device *device;
    D3D12DescriptorAllocation viewAllocation;
    D3D12DescriptorAllocation samplerAllocation;
    D3D12SetLayout layout;

private:
    // Where the descriptor of a located slot is written; marks the slot dirty.
    D3D12_CPU_DESCRIPTOR_HANDLE writeHandle(const D3D12DescriptorSlot &slot);

    bool m_valid = false;
};

// --- Buffers, textures, views and pools (d3d12_buffer.cpp, d3d12_texture.cpp) -------------

class D3D12Buffer final : public RenderBuffer {
public:
    // In `pool`'s heap when made by a pool, else in the description's.
    D3D12Buffer(D3D12Device *device, D3D12Pool *pool, const RenderBufferDesc &desc);

    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<ID3D12Resource> d3d;
    uint32_t resourceStates = 0; // the state the last barrier left it in
    D3D12Device *device;
    D3D12Pool *pool;
    RenderHeapType heapType;
};

// Records a format only: descriptor sets build the typed view.
class D3D12BufferFormattedView final : public RenderBufferFormattedView {
public:
    D3D12BufferFormattedView(const D3D12Buffer *buffer, RenderFormat format) : format(format), buffer(buffer) {}
    bool isValid() const override { return true; }

    RenderFormat format;
    const D3D12Buffer *buffer;
};

class D3D12Texture final : public RenderTexture {
public:
    // A render target also takes its view slot, a depth target its two (writable, then
    // read-only depth); without them the texture stays invalid.
    D3D12Texture(D3D12Device *device, D3D12Pool *pool, const RenderTextureDesc &desc);
    // A swap chain's buffer: invalid until it adopts the buffer's resource.
    D3D12Texture(D3D12Device *device, const RenderTextureDesc &desc);
    ~D3D12Texture() override;

    // A swap chain's buffer takes `resource`, width x height, as a render target in layout
    // PRESENT with its view slot; false (and invalid) without the slot.
    bool adoptSwapChainBuffer(D3D12Ref<ID3D12Resource> resource, uint32_t width, uint32_t height);
    // Gives the view slot and the resource back, so the swap chain can resize its buffers.
    void dropSwapChainBuffer();

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return m_valid; }

    // Gives the render-target or depth slots back.
    void releaseTargetViews();

    D3D12Ref<ID3D12Resource> d3d;
    uint32_t resourceStates = 0; // common until the first barrier
    D3D12Device *device;
    D3D12Pool *pool;
    // The texture's slots in the device's render-target heap (1) or depth heap (2); 0: none.
    uint32_t targetAllocatorOffset = 0;
    uint32_t targetEntryCount = 0;
    bool targetHeapDepth = false;

private:
    // Takes `count` slots of the render-target or depth heap, or prints why not.
    bool takeTargetSlots(uint32_t count, bool depth);
    bool createRenderTargetView();
    bool createDepthStencilViews();

    bool m_valid = false;
};

// The GPU address of a buffer position; 0 for none.
uint64_t d3d12Address(const RenderBufferReference &reference);

class D3D12TextureView final : public RenderTextureView {
public:
    D3D12TextureView(const D3D12Texture *texture, const RenderTextureViewDesc &desc);
    bool isValid() const override { return true; }

    uint32_t format; // DXGI; depth read as single-channel float
    const D3D12Texture *texture;
    RenderTextureDimension dimension;
    uint32_t mipLevels;
    uint32_t mipSlice;
    uint32_t shader4ComponentMapping;
};

// A range of a buffer made with ACCELERATION_STRUCTURE; nothing native of its own.
class D3D12AccelerationStructure final : public RenderAccelerationStructure {
public:
    D3D12AccelerationStructure(D3D12Device *device, const RenderAccelerationStructureDesc &desc);
    bool isValid() const override { return true; }

    D3D12Device *device;
    const D3D12Buffer *buffer;
    uint64_t offset;
    uint64_t size;
    RenderAccelerationStructureType type;
};

class D3D12Pool final : public RenderPool {
public:
    D3D12Pool(D3D12Device *device, const RenderPoolDesc &desc) : device(device), desc(desc) {}

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    // Refused with one line by a pool for buffers only.
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override { return true; }

    D3D12Device *device;
    RenderPoolDesc desc;
};

// --- Samplers (d3d12_sampler.cpp) -----------------------------------------------------------

class D3D12Sampler final : public RenderSampler {
public:
    D3D12Sampler(D3D12Device *device, const RenderSamplerDesc &desc);
    bool isValid() const override { return true; }

    D3D12_SAMPLER_DESC samplerDesc;
    D3D12Device *device;
    // Kept for static samplers of pipeline layouts.
    RenderBorderColor borderColor;
    RenderShaderVisibility shaderVisibility;
};

// --- Shaders, pipeline layouts and pipelines (d3d12_pipeline.cpp, d3d12_pipeline_layout.cpp) -

// Keeps the bytes (DXBC or DXIL alike) for the pipelines that use them.
class D3D12Shader final : public RenderShader {
public:
    D3D12Shader(D3D12Device *device, const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format);
    bool isValid() const override { return true; }

    std::vector<uint8_t> d3d;
    std::string entryName;
    D3D12Device *device;
    RenderShaderFormat format;
};

// A root signature and what command lists and shader binding tables need of it: push-constant
// range i is root parameter i, then each set's view table and sampler table.
class D3D12PipelineLayout final : public RenderPipelineLayout {
public:
    // Prints why and stays invalid when the signature cannot be made.
    D3D12PipelineLayout(D3D12Device *device, const RenderPipelineLayoutDesc &desc);
    bool isValid() const override { return rootSignature.get() != nullptr; }

    D3D12Ref<ID3D12RootSignature> rootSignature;
    D3D12Device *device;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<bool> setHasViewTable;
    std::vector<bool> setHasSamplerTable;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;
    // Each root parameter's place in a shader record's local root arguments, and their size.
    std::vector<uint32_t> rootArgumentOffsets;
    uint32_t rootArgumentsSize = 0;
};

enum class D3D12PipelineType : uint32_t {
    COMPUTE = 1,
    GRAPHICS = 2,
    RAYTRACING = 3,
};

class D3D12Pipeline : public RenderPipeline {
public:
    D3D12Pipeline(D3D12Device *device, D3D12PipelineType type) : device(device), type(type) {}

    D3D12Device *device;
    D3D12PipelineType type;
};

class D3D12ComputePipeline final : public D3D12Pipeline {
public:
    // Prints why and stays invalid when the description or the platform refuses it.
    D3D12ComputePipeline(D3D12Device *device, const RenderComputePipelineDesc &desc);
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<ID3D12PipelineState> d3d;
};

class D3D12GraphicsPipeline final : public D3D12Pipeline {
public:
    // Prints why and stays invalid when the description (no layout, an unknown cull mode) or the
    // platform refuses it.
    D3D12GraphicsPipeline(D3D12Device *device, const RenderGraphicsPipelineDesc &desc);
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<ID3D12PipelineState> d3d;
    std::vector<RenderInputSlot> inputSlots;
    uint32_t topology = 0; // the primitive topology draws set
};

// --- Ray tracing (d3d12_raytracing.cpp) ---------------------------------------------------------

class D3D12RaytracingPipeline final : public D3D12Pipeline {
public:
    // `previous` is built on when state updates are asked for; prints why and stays invalid when
    // the state object cannot be made.
    D3D12RaytracingPipeline(D3D12Device *device, const RenderRaytracingPipelineDesc &desc,
        const D3D12RaytracingPipeline *previous);
    // InvalidIndex, after one line, for a name the pipeline does not hold.
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return stateObject.get() != nullptr; }

    D3D12Ref<ID3D12StateObject> stateObject;
    D3D12Ref<ID3D12StateObjectProperties> stateObjectProperties;
    std::vector<D3D12ShaderIdentifier> programShaderIdentifiers; // by program index
    D3D12ProgramNames programNames;
    const D3D12PipelineLayout *pipelineLayout;
};

// --- Command lists (d3d12_command_list.cpp) -----------------------------------------------------

// Records into one native list with its own allocator. Calls that miss what they use (pipeline,
// framebuffer, layout, attachment, range, set index) record nothing, with one line per kind of
// problem for the list's life.
class D3D12CommandList final : public RenderCommandList {
public:
    D3D12CommandList(D3D12CommandQueue *queue, RenderCommandListType type);

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
        uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
        uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
        const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
        uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
        int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline *pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView *view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
        const RenderInputSlot *inputSlots, uint32_t inputSlotsCount) override;
    void setViewports(const RenderViewport *viewports, uint32_t count) override;
    void setScissors(const RenderRect *scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer *framebuffer) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
        uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
        uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation,
        uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) override;
    void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) override;
    void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
        const RenderTexture *srcTexture, const RenderRect *srcRect) override;
    void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
        const RenderTopLevelASBuildInfo &buildInfo) override;
    bool isValid() const override { return d3d.get() != nullptr; }

    // Binds the device's two shader-visible heaps, once per recording.
    void setDescriptorHeaps();

    D3D12Ref<ID3D12GraphicsCommandList> d3d;
    D3D12Ref<ID3D12CommandAllocator> commandAllocator;
    // The later interfaces of the same list, when the platform has them: sample positions and
    // region resolves, ray tracing.
    D3D12Ref<ID3D12GraphicsCommandList1> d3d1;
    D3D12Ref<ID3D12GraphicsCommandList4> d3d4;
    D3D12Device *device;
    RenderCommandListType type;
    const D3D12Framebuffer *targetFramebuffer = nullptr;
    const D3D12PipelineLayout *activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline *activeGraphicsPipeline = nullptr;
    D3D12RecordingState state;
    bool open = false;

private:
    // Prints "D3D12CommandList::<operation> <text>" the first time `problem` happens.
    void report(D3D12ListProblem problem, const char *operation, const char *text);
    void pushConstants(bool graphics, uint32_t rangeIndex, const void *data, const char *operation);
    void bindDescriptorSet(bool graphics, RenderDescriptorSet *descriptorSet, uint32_t setIndex,
        const char *operation);
    bool drawReady(const char *operation);
    void checkFramebufferSamplePositions();
    void applySamplePositions(D3D12SamplePositionCall call);
    void setSamplePositions(const RenderTexture *texture);
    void resetSamplePositions();
    bool copyLocation(const RenderTextureCopyLocation &location, D3D12_TEXTURE_COPY_LOCATION &native);
    bool raytracingReady(const char *operation);
    void buildAccelerationStructure(const RenderAccelerationStructure *dst, RenderBufferReference scratch,
        D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS &inputs);
};

// --- Queues, fences and semaphores (d3d12_queue.cpp) ----------------------------------------

class D3D12CommandQueue final : public RenderCommandQueue {
public:
    D3D12CommandQueue(D3D12Device *device, RenderCommandListType type);

    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
        RenderFormat format) override;
    void executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
        RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
        RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
        RenderCommandFence *signalFence) override;
    // Returns with one line instead of blocking for ever when no armed signal is pending.
    void waitForCommandFence(RenderCommandFence *fence) override;
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<ID3D12CommandQueue> d3d;
    D3D12Device *device;
    RenderCommandListType type;
};

class D3D12CommandFence final : public RenderCommandFence {
public:
    explicit D3D12CommandFence(D3D12Device *device);
    ~D3D12CommandFence() override;
    bool isValid() const override { return d3d.get() != nullptr && fenceEvent != nullptr; }

    D3D12Ref<ID3D12Fence> d3d;
    D3D12Device *device;
    HANDLE fenceEvent = nullptr; // auto-reset
    D3D12FenceValues values;
};

// --- Swap chains and framebuffers (d3d12_swap_chain.cpp) ---------------------------------------

// A flip-model swap chain on a window, whose buffers are render-target textures in PRESENT.
// Present, wait and resize belong to one thread.
class D3D12SwapChain final : public RenderSwapChain {
public:
    // Prints the refused call and stays without a native swap chain when it cannot be made.
    D3D12SwapChain(D3D12CommandQueue *queue, RenderWindow window, uint32_t textureCount, RenderFormat format);
    ~D3D12SwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
        uint32_t waitSemaphoreCount) override;
    // Blocks on the frame-latency object, at most a second.
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override { this->vsyncEnabled = vsyncEnabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // None for an index past the count, and while the swap chain has no buffers.
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override { return 0; }
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<IDXGISwapChain3> d3d;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue *commandQueue;
    RenderWindow renderWindow;
    HWND window = nullptr;
    // One per buffer for the swap chain's life; they hold the buffers only while buffersReady.
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    bool buffersReady = false;
    uint32_t textureCount;
    RenderFormat renderFormat;
    DXGI_FORMAT nativeFormat;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;

private:
    bool fetchBuffers();
    void dropBuffers();
    // The window's client size now; 0 by 0 for a window without one.
    void clientSize(uint32_t &clientWidth, uint32_t &clientHeight) const;
};

// The view handles of its attachments, which must outlive it.
class D3D12Framebuffer final : public RenderFramebuffer {
public:
    // Stays invalid, with one line, when an attachment is missing or is not a target.
    D3D12Framebuffer(D3D12Device *device, const RenderFramebufferDesc &desc);
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool isValid() const override { return m_valid; }

    D3D12Device *device;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture *> colorTargets;
    const D3D12Texture *depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};

private:
    bool m_valid = false;
};

class D3D12CommandSemaphore final : public RenderCommandSemaphore {
public:
    explicit D3D12CommandSemaphore(D3D12Device *device);
    bool isValid() const override { return d3d.get() != nullptr; }

    D3D12Ref<ID3D12Fence> d3d;
    D3D12Device *device;
    uint64_t semaphoreValue = 0; // the fence value of the latest signal
};

// --- Device and interface (d3d12_device.cpp, d3d12_interface.cpp) ---------------------------

class D3D12Device final : public RenderDevice {
public:
    // Chooses the adapter, makes the device and its heaps; stays invalid when it could not.
    explicit D3D12Device(D3D12Interface *renderInterface);
    ~D3D12Device() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
        const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
        uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
        uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
        const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool isValid() const override { return d3d.get() != nullptr; }

    // Drops the device and its adapter: the device is invalid from then on.
    void release();
    // True when ray tracing can be used; otherwise prints, once per operation for the device,
    // "<operation> did nothing: the device offers no ray tracing." and answers false.
    bool raytracingReady(const char *operation);

    // Declared before the heaps and layouts, so those go first.
    D3D12Ref<ID3D12Device> d3d;
    D3D12Ref<ID3D12Device5> d3d5; // ray tracing; none when the platform lacks it
    D3D12Interface *renderInterface;
    D3D12Ref<IDXGIAdapter1> adapter;
    uint32_t shaderModel = 0;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    // The empty global and local root signatures every ray-tracing pipeline adds; only made
    // when the device traces rays.
    std::unique_ptr<D3D12PipelineLayout> rtDummyGlobalPipelineLayout;
    std::unique_ptr<D3D12PipelineLayout> rtDummyLocalPipelineLayout;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;

private:
    bool chooseAdapter();
    bool createHeaps();
    void createRaytracingLayouts();

    std::mutex m_reportMutex;
    std::set<std::string> m_raytracingReported;
};

class D3D12Interface final : public RenderInterface {
public:
    D3D12Interface();

    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
    bool isValid() const override { return dxgiFactory.get() != nullptr; }

    D3D12Ref<IDXGIFactory4> dxgiFactory;
    RenderInterfaceCapabilities capabilities;
};

} // namespace Vesmer
