// A render interface that draws nothing and records every call, so renderer code above the
// render interface can be tested without a GPU. All objects of one RecordingRenderInterface
// append to its RecordingLog in call order; each entry names the object that received the
// call by its label ("list1", "buffer3", or the name given with setName).
//
// Beyond recording, the objects keep the state that the render-interface contract gives them
// (texture layouts, fence and semaphore signals, swap-chain size, descriptor contents) and note
// misuses of the contract that a real GPU would punish: recording into a closed list, waiting
// on a fence nothing signalled, drawing without a framebuffer, ... Tests of upper layers
// usually end with EXPECT_TRUE(log.misuses().empty()).
//
// Failures can be injected: a create operation told to fail answers none (after printing, as a
// backend does), and a buffer told to fail its map answers none.
#pragma once

#include "rhi/descriptor_index_layout.h"
#include "rhi/render_interface.h"
#include "rhi/render_validity.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vesmer {

const char *renderTextureLayoutName(RenderTextureLayout layout);
const char *renderCommandListTypeName(RenderCommandListType type);
std::string renderBarrierStagesName(RenderBarrierStages stages);

struct RecordedCall {
    std::string object;    // label of the receiving object
    std::string operation; // operation name, e.g. "drawInstanced"
    std::string args;      // the arguments as text

    // "object.operation(args)", for failure messages and whole-sequence comparisons.
    std::string text() const;
};

class RecordingObject;

class RecordingLog {
public:
    void add(const std::string &object, const std::string &operation, const std::string &args);
    void misuse(const std::string &message);
    // "<prefix><n>", n counted from 1 per prefix.
    std::string nextLabel(const char *prefix);
    // 1, 2, 3... for the objects made on this log, in order: unlike an address, which the
    // allocator hands out again once an object is freed, it tells a new object from a replaced one.
    uint64_t nextCreation();
    // Objects made from a device, a queue or a pool must be gone before it, as on a GPU: the
    // parent's release notes every child still alive as a misuse.
    void adopt(const RecordingObject *child, const RecordingObject *parent);
    void released(const RecordingObject *object);

    // The bytes of the first level of every texture alive on this log (texels times their
    // format's size), and the most they came to since the log began or resetTexturePeak.
    void textureMade(uint64_t bytes);
    void textureReleased(uint64_t bytes);
    uint64_t liveTextureBytes() const;
    uint64_t peakTextureBytes() const;
    void resetTexturePeak();

    std::vector<RecordedCall> calls() const;
    // "object.operation(args)" for every call, or only those of one object.
    std::vector<std::string> texts(const std::string &object = {}) const;
    // Operation names of every call, or only those of one object.
    std::vector<std::string> operations(const std::string &object = {}) const;
    std::vector<std::string> misuses() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedCall> m_calls;
    std::vector<std::string> m_misuses;
    std::map<std::string, uint32_t> m_labelCounts;
    uint64_t m_creations = 0;
    std::map<const RecordingObject *, const RecordingObject *> m_parents;
    uint64_t m_liveTextureBytes = 0;
    uint64_t m_peakTextureBytes = 0;
};

// What a recording device reports and how its swap chains see the window.
struct RecordingDeviceSettings {
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Answer of getSampleCountsSupported for renderable formats (block-compressed ones and
    // UNKNOWN answer 0).
    RenderSampleCounts sampleCounts = RenderSampleCount::COUNT_1 | RenderSampleCount::COUNT_2 |
        RenderSampleCount::COUNT_4 | RenderSampleCount::COUNT_8;
    uint32_t refreshRate = 0;
};

struct RecordingInterfaceSettings {
    RenderShaderFormat shaderFormat = RenderShaderFormat::SPIRV;
    bool deviceAvailable = true; // false: createDevice answers none
    // A log of the test's own, for code that owns the interface and destroys it: the interface's
    // own log would go with it before the test could read it.
    RecordingLog *log = nullptr;
    RecordingDeviceSettings device;
};

class RecordingDevice;

// Base of every recording object: its label, the log it writes to and its validity.
class RecordingObject {
public:
    RecordingObject(RecordingLog *log, const char *kind, const char *labelPrefix, bool valid);
    ~RecordingObject();
    RecordingObject(const RecordingObject &) = delete;
    RecordingObject &operator=(const RecordingObject &) = delete;

    const std::string &label() const { return m_label; }
    uint64_t creation() const { return m_creation; }
    RecordingLog &log() const { return *m_log; }
    // Renames the object in later log entries (setName does so).
    void relabel(const std::string &label) { m_label = label; }

protected:
    void record(const char *operation, const std::string &args = {}) const;
    void misuse(const std::string &message) const;

    RenderValidity m_validity;

private:
    RecordingLog *m_log;
    std::string m_label;
    uint64_t m_creation;
};

// Label of the recording object behind a render-interface pointer; "none" for null.
template <typename T>
std::string recordingLabel(const T *object) {
    if (object == nullptr) {
        return "none";
    }
    const auto *recording = dynamic_cast<const RecordingObject *>(object);
    return recording != nullptr ? recording->label() : "foreign";
}

// Creation number of the recording object behind a render-interface pointer; 0 for null or an
// object of another interface.
template <typename T>
uint64_t recordingCreation(const T *object) {
    const auto *recording = dynamic_cast<const RecordingObject *>(object);
    return recording != nullptr ? recording->creation() : 0;
}

class RecordingBuffer final : public RenderBuffer, public RecordingObject {
public:
    RecordingBuffer(RecordingLog *log, const RenderBufferDesc &desc, bool valid = true);
    ~RecordingBuffer() override;

    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return m_validity.isValid(); }

    void setMapFails(bool fails) { m_mapFails = fails; }
    // Set by a submission (with a fence) whose copies read the buffer: writing it through map
    // before anyone waited on that fence changes what the GPU may still be copying.
    mutable std::shared_ptr<const std::atomic<bool>> readBySubmission;
    bool isMapped() const { return m_mapCount > 0; }
    // The CPU-visible bytes (upload and readback buffers), as last written through map.
    const std::vector<uint8_t> &contents() const { return m_contents; }

private:
    std::vector<uint8_t> m_contents;
    uint32_t m_mapCount = 0;
    bool m_mapFails = false;
};

class RecordingBufferFormattedView final : public RenderBufferFormattedView, public RecordingObject {
public:
    RecordingBufferFormattedView(RecordingLog *log, const RecordingBuffer *buffer, RenderFormat format);
    bool isValid() const override { return m_validity.isValid(); }

    const RecordingBuffer *buffer;
    RenderFormat format;
};

class RecordingTexture final : public RenderTexture, public RecordingObject {
public:
    RecordingTexture(RecordingLog *log, const RenderTextureDesc &desc, bool valid = true);
    ~RecordingTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return m_validity.isValid(); }

private:
    uint64_t m_bytes;
};

class RecordingTextureView final : public RenderTextureView, public RecordingObject {
public:
    RecordingTextureView(RecordingLog *log, const RecordingTexture *texture, const RenderTextureViewDesc &desc);
    bool isValid() const override { return m_validity.isValid(); }

    const RecordingTexture *texture;
    RenderTextureViewDesc desc;
};

class RecordingAccelerationStructure final : public RenderAccelerationStructure, public RecordingObject {
public:
    RecordingAccelerationStructure(RecordingLog *log, const RenderAccelerationStructureDesc &desc);
    bool isValid() const override { return m_validity.isValid(); }

    RenderAccelerationStructureDesc desc;
};

class RecordingPool final : public RenderPool, public RecordingObject {
public:
    RecordingPool(RecordingDevice *device, const RenderPoolDesc &desc);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override { return m_validity.isValid(); }

    RenderPoolDesc desc;

private:
    RecordingDevice *m_device;
};

class RecordingSampler final : public RenderSampler, public RecordingObject {
public:
    RecordingSampler(RecordingLog *log, const RenderSamplerDesc &desc);
    bool isValid() const override { return m_validity.isValid(); }

    RenderSamplerDesc desc;
};

class RecordingShader final : public RenderShader, public RecordingObject {
public:
    RecordingShader(RecordingLog *log, const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format);
    bool isValid() const override { return m_validity.isValid(); }

    std::vector<uint8_t> bytes;
    std::string entryPointName;
    RenderShaderFormat format;
};

// One range of a layout's set as the description gave it, its immutable samplers copied.
struct RecordedDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    std::vector<const RenderSampler *> immutableSamplers;
};

class RecordingPipelineLayout final : public RenderPipelineLayout, public RecordingObject {
public:
    RecordingPipelineLayout(RecordingLog *log, const RenderPipelineLayoutDesc &desc);
    bool isValid() const override { return m_validity.isValid(); }

    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<DescriptorIndexLayout> setLayouts;
    // Per set, its ranges in order.
    std::vector<std::vector<RecordedDescriptorRange>> setRanges;
};

enum class RecordingPipelineKind { COMPUTE, GRAPHICS, RAYTRACING };

class RecordingPipeline final : public RenderPipeline, public RecordingObject {
public:
    RecordingPipeline(RecordingLog *log, RecordingPipelineKind kind, const RenderPipelineLayout *layout);
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return m_validity.isValid(); }

    RecordingPipelineKind kind;
    const RenderPipelineLayout *layout;
    RenderPrimitiveTopology topology = RenderPrimitiveTopology::UNKNOWN;
    // Graphics: the targets and sampling the description asked for.
    std::vector<RenderFormat> renderTargetFormats;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    RenderMultisampling multisampling;
    bool blendEnabled = false; // render target 0
    RenderCullMode cullMode = RenderCullMode::NONE;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool depthClipEnabled = false;
    // Copies of the code and entry points of the shaders it was made from (the shader objects
    // themselves may be gone): vertex and pixel shader, or the compute shader.
    std::vector<uint8_t> vertexShaderBytes;
    std::vector<uint8_t> pixelShaderBytes;
    std::vector<uint8_t> computeShaderBytes;
    std::string entryPoints; // the shaders' entry points, in stage order, joined by spaces
    // Ray tracing: raygen, miss and callable exports, then hit groups, in description order.
    std::vector<std::string> programNames;
};

class RecordingDescriptorSet final : public RenderDescriptorSet, public RecordingObject {
public:
    RecordingDescriptorSet(RecordingLog *log, const RenderDescriptorSetDesc &desc);
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
        const RenderBufferStructuredView *bufferStructuredView,
        const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
        const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
        const RenderAccelerationStructure *accelerationStructure) override;
    bool isValid() const override { return m_validity.isValid(); }

    const DescriptorIndexLayout &layout() const { return m_layout; }
    // What descriptor `index` holds as text ("texture tex1 SHADER_READ"); empty when unwritten.
    std::string describe(uint32_t index) const;

private:
    bool locate(uint32_t index, const char *operation, DescriptorLocation &location);
    void write(uint32_t index, const char *operation, const std::string &content);

    DescriptorIndexLayout m_layout;
    std::map<uint32_t, std::string> m_contents;
};

class RecordingFramebuffer final : public RenderFramebuffer, public RecordingObject {
public:
    RecordingFramebuffer(RecordingLog *log, const RenderFramebufferDesc &desc);
    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    bool isValid() const override { return m_validity.isValid(); }

    std::vector<const RenderTexture *> colorAttachments;
    const RenderTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

class RecordingCommandFence final : public RenderCommandFence, public RecordingObject {
public:
    explicit RecordingCommandFence(RecordingLog *log);
    bool isValid() const override { return m_validity.isValid(); }

    bool signalPending = false;
    // True while the submission that last signalled the fence may still run, that is until
    // someone waits on the fence; shared with the lists of that submission.
    std::shared_ptr<std::atomic<bool>> running;
};

class RecordingCommandSemaphore final : public RenderCommandSemaphore, public RecordingObject {
public:
    explicit RecordingCommandSemaphore(RecordingLog *log);
    bool isValid() const override { return m_validity.isValid(); }

    bool signalled = false;
};

// One copyTextureRegion as it was called.
struct RecordedTextureCopy {
    RenderTextureCopyLocation destination;
    RenderTextureCopyLocation source;
    uint32_t x = 0, y = 0, z = 0;
};

class RecordingCommandList final : public RenderCommandList, public RecordingObject {
public:
    RecordingCommandList(RecordingLog *log, RenderCommandListType type);

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
        const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) override;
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
    bool isValid() const override { return m_validity.isValid(); }

    RenderCommandListType type() const { return m_type; }
    bool isOpen() const { return m_open; }
    // Set by a submission that signals a fence: a begin before anyone waited on that fence
    // would reset a list the GPU may still run.
    std::shared_ptr<const std::atomic<bool>> submissionRunning;
    // The buffers the copies recorded since the last begin read, for the submission to mark.
    std::vector<const RecordingBuffer *> copySources;
    // The calls recorded since the last begin, as "operation(args)".
    const std::vector<std::string> &commands() const { return m_commands; }
    // The texture copies recorded since the last begin, with their arguments whole.
    const std::vector<RecordedTextureCopy> &textureCopies() const { return m_textureCopies; }

private:
    // Logs the call and keeps it in commands(); false (with a misuse) when the list is closed.
    bool add(const char *operation, const std::string &args = {});
    void pushConstants(const char *operation, const RenderPipelineLayout *layout, uint32_t rangeIndex,
        const void *data);
    void bindSet(const char *operation, const RenderPipelineLayout *layout, RenderDescriptorSet *set,
        uint32_t setIndex);
    void checkDrawTarget(const char *operation);

    RenderCommandListType m_type;
    bool m_open = false;
    std::vector<std::string> m_commands;
    std::vector<RecordedTextureCopy> m_textureCopies;
    const RenderFramebuffer *m_framebuffer = nullptr;
    const RenderPipeline *m_graphicsPipeline = nullptr;
    const RenderPipelineLayout *m_computeLayout = nullptr;
    const RenderPipelineLayout *m_graphicsLayout = nullptr;
    const RenderPipelineLayout *m_raytracingLayout = nullptr;
};

class RecordingSwapChain final : public RenderSwapChain, public RecordingObject {
public:
    RecordingSwapChain(RecordingDevice *device, RenderWindow window, uint32_t textureCount, RenderFormat format);

    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
        uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override { return m_vsync; }
    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return m_textureCount; }
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override { return m_window; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    bool isValid() const override { return m_validity.isValid(); }

    RenderFormat format() const { return m_format; }

private:
    RecordingDevice *m_device;
    RenderWindow m_window;
    uint32_t m_textureCount;
    RenderFormat m_format;
    std::vector<std::unique_ptr<RecordingTexture>> m_textures;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_nextIndex = 0;
    bool m_vsync = true;
};

class RecordingCommandQueue final : public RenderCommandQueue, public RecordingObject {
public:
    RecordingCommandQueue(RecordingDevice *device, RenderCommandListType type);

    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
        RenderFormat format) override;
    void executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
        RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
        RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
        RenderCommandFence *signalFence) override;
    void waitForCommandFence(RenderCommandFence *fence) override;
    bool isValid() const override { return m_validity.isValid(); }

    RenderCommandListType type() const { return m_type; }

private:
    RecordingDevice *m_device;
    RenderCommandListType m_type;
};

class RecordingDevice final : public RenderDevice, public RecordingObject {
public:
    RecordingDevice(RecordingLog *log, const RecordingDeviceSettings &settings);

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
    const RenderDeviceCapabilities &getCapabilities() const override { return m_settings.capabilities; }
    const RenderDeviceDescription &getDescription() const override { return m_settings.description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool isValid() const override { return m_validity.isValid(); }

    // The next `count` calls of the named create operation ("createBuffer", "createSwapChain",
    // "createCommandList", ...) fail: the failure is printed and none is answered.
    void failNext(const std::string &operation, uint32_t count = 1);
    // True (and one failure used up) when the named operation was told to fail.
    bool takeFailure(const char *operation);

    // While held, waitForCommandFence on the device's queues blocks until released, as on a GPU
    // still busy with the work, so a test can act while a submitting thread waits.
    void holdFenceWaits(bool held);
    // How many waitForCommandFence calls are blocked by the hold now.
    uint32_t heldFenceWaits() const;
    // Blocks until at least `count` waitForCommandFence calls are blocked by the hold: true, or
    // false after `timeout` without them.
    bool waitUntilFenceWaitsHeld(uint32_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void waitWhileFenceWaitsHeld();

    // The client size of every window the device's swap chains present to (0 by 0: minimised).
    void setWindowSize(uint32_t width, uint32_t height);
    void getWindowSize(uint32_t &width, uint32_t &height) const;

    const RecordingDeviceSettings &settings() const { return m_settings; }

private:
    RecordingDeviceSettings m_settings;
    mutable std::mutex m_mutex;
    std::map<std::string, uint32_t> m_failures;
    std::condition_variable m_fenceHoldChanged;
    bool m_fenceWaitsHeld = false;
    uint32_t m_heldFenceWaits = 0;
    uint32_t m_windowWidth = 1280;
    uint32_t m_windowHeight = 960;
};

// Holds the interface's log so that it exists before the interface's RecordingObject part.
struct RecordingLogOwner {
    RecordingLog m_ownedLog;
};

class RecordingRenderInterface final : private RecordingLogOwner, public RenderInterface, public RecordingObject {
public:
    explicit RecordingRenderInterface(const RecordingInterfaceSettings &settings = {});
    ~RecordingRenderInterface() override;

    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override { return m_capabilities; }
    bool isValid() const override { return m_validity.isValid(); }

    RecordingLog &log() { return *m_log; }

private:
    RecordingLog *m_log;
    RecordingInterfaceSettings m_settings;
    RenderInterfaceCapabilities m_capabilities;
};

} // namespace Vesmer
