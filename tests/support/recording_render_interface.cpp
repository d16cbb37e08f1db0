/*
 * Stands in for a GPU backend: calls do no rendering but become text in a shared RecordingLog, and
 * breaches of the usage rules become misuse messages there. An interface makes a device, which
 * makes queues, pools and resources; the log hands out their labels and remembers which object was
 * made from which. Submitting with a fence gives the fence, its command lists and their source
 * buffers one shared running flag, which waiting on the fence clears; begin and map check that
 * flag. Failures queued with failNext are used up by the matching create calls, which then return
 * null. A misuse is reported without throwing, and many calls carry on after it.
 */
#include "support/recording_render_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace Vesmer {

// --- Names and formatting -----------------------------------------------------------------

const char *renderTextureLayoutName(RenderTextureLayout layout) {
    // There is no default case, so a compiler with switch warnings enabled can point out a new
    // enumerator. A value outside the enumeration drops through to INVALID.
    switch (layout) {
    case RenderTextureLayout::UNKNOWN: return "UNKNOWN";
    case RenderTextureLayout::GENERAL: return "GENERAL";
    case RenderTextureLayout::SHADER_READ: return "SHADER_READ";
    case RenderTextureLayout::COLOR_WRITE: return "COLOR_WRITE";
    case RenderTextureLayout::DEPTH_WRITE: return "DEPTH_WRITE";
    case RenderTextureLayout::DEPTH_READ: return "DEPTH_READ";
    case RenderTextureLayout::COPY_SOURCE: return "COPY_SOURCE";
    case RenderTextureLayout::COPY_DEST: return "COPY_DEST";
    case RenderTextureLayout::RESOLVE_SOURCE: return "RESOLVE_SOURCE";
    case RenderTextureLayout::RESOLVE_DEST: return "RESOLVE_DEST";
    case RenderTextureLayout::PRESENT: return "PRESENT";
    }
    return "INVALID";
}

const char *renderCommandListTypeName(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::UNKNOWN: return "UNKNOWN";
    case RenderCommandListType::DIRECT: return "DIRECT";
    case RenderCommandListType::COMPUTE: return "COMPUTE";
    case RenderCommandListType::COPY: return "COPY";
    }
    return "INVALID";
}

// Bits are named in a fixed order whatever way the caller combined them, so COPY | GRAPHICS reads
// "GRAPHICS|COPY" and tests can compare the text directly.
std::string renderBarrierStagesName(RenderBarrierStages stages) {
    if (stages == RenderBarrierStage::NONE) {
        return "NONE";
    }
    std::string name;
    auto add = [&](uint32_t bit, const char *text) {
        if ((stages & bit) != 0) {
            name += name.empty() ? "" : "|";
            name += text;
        }
    };
    add(RenderBarrierStage::GRAPHICS, "GRAPHICS");
    add(RenderBarrierStage::COMPUTE, "COMPUTE");
    add(RenderBarrierStage::COPY, "COPY");
    // Bits outside the three known stages add one INVALID at the end, however many there are; COPY
    // plus an unknown bit reads "COPY|INVALID".
    if ((stages & ~uint32_t(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY)) != 0) {
        name += name.empty() ? "" : "|";
        name += "INVALID";
    }
    return name;
}

namespace {

// Matches the whole mask, unlike the stage names: an unknown bit next to READ makes the result
// INVALID, with no partial name.
std::string accessName(RenderBufferAccessBits access) {
    switch (access) {
    case RenderBufferAccess::NONE: return "NONE";
    case RenderBufferAccess::READ: return "READ";
    case RenderBufferAccess::WRITE: return "WRITE";
    case RenderBufferAccess::READ | RenderBufferAccess::WRITE: return "READ|WRITE";
    default: return "INVALID";
    }
}

// Writes rectangles as left,top,right,bottom, for example "[0,0,4,4 8,0,12,4]". A null array gives
// "[]" whatever the count says.
std::string rectsText(const RenderRect *rects, uint32_t count) {
    std::ostringstream text;
    text << "[";
    for (uint32_t i = 0; i < count && rects != nullptr; i++) {
        text << (i > 0 ? " " : "") << rects[i].left << "," << rects[i].top << "," << rects[i].right << ","
             << rects[i].bottom;
    }
    text << "]";
    return text.str();
}

// Label and byte offset, as in "buffer1+256".
std::string referenceText(RenderBufferReference reference) {
    return recordingLabel(reference.ref) + "+" + std::to_string(reference.offset);
}

std::string copyLocationText(const RenderTextureCopyLocation &location) {
    std::ostringstream text;
    switch (location.type) {
    case RenderTextureCopyType::SUBRESOURCE:
        text << recordingLabel(location.texture) << "[" << location.subresourceIndex << "]";
        break;
    case RenderTextureCopyType::PLACED_FOOTPRINT: {
        // Width and height are written after format alignment and the row width is converted to
        // bytes, so the text shows the extent a copy would cover and not the raw fields of the
        // footprint.
        const RenderTextureCopyFootprint &footprint = location.placedFootprint;
        text << recordingLabel(location.buffer) << "+" << footprint.offset << " "
             << RenderFormatAlignedExtent(footprint.format, footprint.width) << "x"
             << RenderFormatAlignedExtent(footprint.format, footprint.height) << "x" << footprint.depth << " row "
             << RenderFormatRowBytes(footprint.format, footprint.rowWidth);
        break;
    }
    default:
        text << "invalid";
        break;
    }
    return text.str();
}

// A template, so that arrays of pointers to different interface types, such as command lists and
// semaphores, share one format. A null array gives "[]".
template <typename T>
std::string labelsText(T *const *objects, uint32_t count) {
    std::string text = "[";
    for (uint32_t i = 0; i < count && objects != nullptr; i++) {
        text += (i > 0 ? " " : "") + recordingLabel(objects[i]);
    }
    return text + "]";
}

// Injected failures report as a refused native call would.
void printSimulatedFailure(const char *call) {
    renderReportFailure(call, 0xFFFFFFFFu);
}

} // namespace

// --- Log ----------------------------------------------------------------------------------

std::string RecordedCall::text() const {
    // Yields lines such as "buffer1.map(0)", the form in which tests compare calls.
    return object + "." + operation + "(" + args + ")";
}

// The lock makes one order out of calls from several threads: the order in which they got the
// mutex.
void RecordingLog::add(const std::string &object, const std::string &operation, const std::string &args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({object, operation, args});
}

// Takes the mutex itself, and the mutex is not recursive, so a method of the log must not call
// this while holding it. The message also goes to stderr, where it shows up even if a test does
// not ask for the misuses.
void RecordingLog::misuse(const std::string &message) {
    fprintf(stderr, "[recording] %s\n", message.c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_misuses.push_back(message);
}

std::string RecordingLog::nextLabel(const char *prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A prefix seen for the first time starts from a zero count, so the labels run buffer1,
    // buffer2, and texture1 independently of them.
    return prefix + std::to_string(++m_labelCounts[prefix]);
}

uint64_t RecordingLog::nextCreation() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One counter for all kinds of object, starting at 1, so creation numbers can be compared
    // between, say, a buffer and a pipeline.
    return ++m_creations;
}

std::vector<RecordedCall> RecordingLog::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, which the caller can walk through while other threads go on adding calls.
    return m_calls;
}

std::vector<std::string> RecordingLog::texts(const std::string &object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const RecordedCall &call : m_calls) {
        // An empty name selects the calls of all objects. Otherwise the comparison is with the
        // label the object had when the call was logged, so calls from before a rename are found
        // under the old label.
        if (object.empty() || call.object == object) {
            texts.push_back(call.text());
        }
    }
    return texts;
}

std::vector<std::string> RecordingLog::operations(const std::string &object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> operations;
    for (const RecordedCall &call : m_calls) {
        if (object.empty() || call.object == object) {
            // The same selection as texts(), but without arguments, for tests that check order
            // alone.
            operations.push_back(call.operation);
        }
    }
    return operations;
}

std::vector<std::string> RecordingLog::misuses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_misuses;
}

// Only a new texture can raise the peak, so this is where it is updated. With 100 bytes live and
// 50 more made, both values become 150; a later release lowers the live value alone.
void RecordingLog::textureMade(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_liveTextureBytes += bytes;
    m_peakTextureBytes = std::max(m_peakTextureBytes, m_liveTextureBytes);
}

void RecordingLog::textureReleased(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The minimum keeps the unsigned total at zero instead of wrapping round if more is released
    // than was counted.
    m_liveTextureBytes -= std::min(m_liveTextureBytes, bytes);
}

uint64_t RecordingLog::liveTextureBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_liveTextureBytes;
}

uint64_t RecordingLog::peakTextureBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakTextureBytes;
}

void RecordingLog::resetTexturePeak() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Restarts from what is live now and not from zero, since textures that still exist count
    // towards the next peak too.
    m_peakTextureBytes = m_liveTextureBytes;
}

void RecordingLog::adopt(const RecordingObject *child, const RecordingObject *parent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Notes that child must be destroyed before parent. Objects that are not passed here, such as
    // views and the textures of a swap chain, have no such check.
    m_parents[child] = parent;
}

// Called from the destructor of RecordingObject. It first removes the object as a child and then
// looks for children that still name it as their parent.
void RecordingLog::released(const RecordingObject *object) {
    std::vector<std::string> outlived;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Has to happen on release: an entry left behind would hold a pointer to a destroyed
        // object, and the release of its parent would later ask that pointer for its label.
        m_parents.erase(object);
        for (auto it = m_parents.begin(); it != m_parents.end();) {
            if (it->second == object) {
                outlived.push_back(object->label() + " destroyed while " + it->first->label() + " made from it lives");
                // The entry goes once it is reported, so a child gives one message; its own
                // release later finds nothing to erase. erase returns the next iterator, which is
                // why this branch does not advance.
                it = m_parents.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reported after the block above has released the mutex, because misuse locks it again.
    for (const std::string &message : outlived) {
        misuse(message);
    }
}

// Forgets calls and misuses only. Label and creation counters, parent links and texture totals go
// on, so objects made before and after a clear do not share a generated label.
void RecordingLog::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_misuses.clear();
}

// --- Objects ------------------------------------------------------------------------------

RecordingObject::RecordingObject(RecordingLog *log, const char *kind, const char *labelPrefix, bool valid)
    : m_validity(kind), m_log(log), m_label(log->nextLabel(labelPrefix)), m_creation(log->nextCreation()) {
    // The label and creation number are taken before validity is known, so an object that fails
    // its checks still uses up a number and leaves a gap in the labels.
    m_validity.setValid(valid);
}

// The log is reached through a plain pointer, so it must outlive the objects that write to it.
// Derived parts are already destroyed at this point; the release needs just the label, which is in
// this base.
RecordingObject::~RecordingObject() { m_log->released(this); }

void RecordingObject::record(const char *operation, const std::string &args) const {
    m_log->add(m_label, operation, args);
}

// Puts the label in front, as in "list1: draw...", so that a message can be traced to its object.
void RecordingObject::misuse(const std::string &message) const {
    m_log->misuse(m_label + ": " + message);
}

RecordingBuffer::RecordingBuffer(RecordingLog *log, const RenderBufferDesc &desc, bool valid)
    : RenderBuffer(desc), RecordingObject(log, "RenderBuffer", "buffer", valid) {}

RecordingBuffer::~RecordingBuffer() {
    // m_mapCount is raised by map and lowered by unmap, so a value above zero means that an unmap
    // is outstanding.
    if (m_mapCount > 0) {
        misuse("destroyed while mapped");
    }
}

// The checks run from fatal to tolerated: an unusable buffer, a simulated failure or a heap hidden
// from the CPU returns null, while a submission that may still be running is reported and the
// mapping goes ahead.
void *RecordingBuffer::map(uint32_t subresource, const RenderRange *) {
    if (!m_validity.check("map")) {
        return nullptr;
    }
    if (m_mapFails) {
        printSimulatedFailure("vmaMapMemory");
        record("map", "failed");
        return nullptr;
    }
    // Only UPLOAD and READBACK heaps count as visible to the CPU here.
    if (getDesc().heapType != RenderHeapType::UPLOAD && getDesc().heapType != RenderHeapType::READBACK) {
        misuse("map of a buffer that the CPU cannot see");
        return nullptr;
    }
    // The flag is shared with the fence of the last fenced submission that copied from this
    // buffer. executeCommandLists sets it and waitForCommandFence clears it, so writing upload
    // data too early shows up as a misuse.
    if (readBySubmission != nullptr && *readBySubmission) {
        misuse("map while a submission that copies from it may still run (nobody waited on its fence)");
    }
    // The first map allocates the storage, filled with zeros. Later maps ask for the same size,
    // which leaves the bytes and their address alone, so what was written stays readable after
    // unmap and a new map.
    m_contents.resize(getDesc().size);
    // A count and not a flag, because a buffer may be mapped again before it is unmapped; the
    // unmaps must then match in number.
    m_mapCount++;
    record("map", std::to_string(subresource));
    return m_contents.data();
}

void RecordingBuffer::unmap(uint32_t subresource, const RenderRange *) {
    if (!m_validity.check("unmap")) {
        return;
    }
    // Refusing here keeps the unsigned count from wrapping below zero, which would make the
    // destructor report a mapping that does not exist.
    if (m_mapCount == 0) {
        misuse("unmap without a map");
        return;
    }
    m_mapCount--;
    record("unmap", std::to_string(subresource));
}

std::unique_ptr<RenderBufferFormattedView> RecordingBuffer::createBufferFormattedView(RenderFormat format) {
    if (!m_validity.check("createBufferFormattedView")) {
        return nullptr;
    }
    // The view keeps a pointer to this buffer and its format; setBuffer on a descriptor set later
    // uses the format to work out the element count.
    auto view = std::make_unique<RecordingBufferFormattedView>(&log(), this, format);
    record("createBufferFormattedView", view->label() + " format " + std::to_string(uint32_t(format)));
    return view;
}

void RecordingBuffer::setName(const std::string &name) {
    // Logged before the rename, so the line stands under the old label and ties the two together:
    // "buffer1.setName(indices)", then "indices.map(0)".
    record("setName", name);
    relabel(name);
}

RecordingBufferFormattedView::RecordingBufferFormattedView(RecordingLog *log, const RecordingBuffer *buffer,
    RenderFormat format)
    : RecordingObject(log, "RenderBufferFormattedView", "bufferView", true), buffer(buffer), format(format) {}

RecordingTexture::RecordingTexture(RecordingLog *log, const RenderTextureDesc &desc, bool valid)
    : RenderTexture(desc), RecordingObject(log, "RenderTexture", "texture", valid),
      m_bytes(uint64_t(desc.width) * desc.height * desc.depth * RenderFormatSize(desc.format)) {
    // The size is width x height x depth x format size, widened to 64 bits before multiplying;
    // 64x32x1 at 4 bytes counts 8192. Mip levels and samples do not enter into it. A texture that
    // turns out to be invalid is counted as well, and its destructor takes the same amount off
    // again.
    log->textureMade(m_bytes);
}

// Subtracts the stored size, so the amount matches what the constructor added.
RecordingTexture::~RecordingTexture() { log().textureReleased(m_bytes); }

std::unique_ptr<RenderTextureView> RecordingTexture::createTextureView(const RenderTextureViewDesc &desc) {
    if (!m_validity.check("createTextureView")) {
        return nullptr;
    }
    auto view = std::make_unique<RecordingTextureView>(&log(), this, desc);
    // First level and number of levels, joined by a plus sign: "levels 2+1" is one level starting
    // at level 2.
    record("createTextureView", view->label() + " levels " + std::to_string(desc.mipSlice) + "+" +
        std::to_string(desc.mipLevels));
    return view;
}

void RecordingTexture::setName(const std::string &name) {
    // As with buffers, the old label carries this line and the new one the lines after it.
    record("setName", name);
    relabel(name);
}

RecordingTextureView::RecordingTextureView(RecordingLog *log, const RecordingTexture *texture,
    const RenderTextureViewDesc &desc)
    : RecordingObject(log, "RenderTextureView", "textureView", true), texture(texture), desc(desc) {}

RecordingAccelerationStructure::RecordingAccelerationStructure(RecordingLog *log,
    const RenderAccelerationStructureDesc &desc)
    : RecordingObject(log, "RenderAccelerationStructure", "accelerationStructure", true), desc(desc) {}

RecordingPool::RecordingPool(RecordingDevice *device, const RenderPoolDesc &desc)
    : RecordingObject(&device->log(), "RenderPool", "pool", true), desc(desc), m_device(device) {}

// Buffers made here have the pool as their parent, so destroying the pool first is reported.
std::unique_ptr<RenderBuffer> RecordingPool::createBuffer(const RenderBufferDesc &bufferDesc) {
    if (!m_validity.check("createBuffer")) {
        return nullptr;
    }
    // The failure counters belong to the device, so a failure queued for createBuffer hits
    // whichever comes first, a buffer from the device or one from a pool.
    if (m_device->takeFailure("createBuffer")) {
        printSimulatedFailure("vmaCreateBuffer");
        record("createBuffer", "failed");
        return nullptr;
    }
    auto buffer = std::make_unique<RecordingBuffer>(&log(), bufferDesc);
    log().adopt(buffer.get(), this);
    record("createBuffer", buffer->label() + " size " + std::to_string(bufferDesc.size));
    return buffer;
}

std::unique_ptr<RenderTexture> RecordingPool::createTexture(const RenderTextureDesc &textureDesc) {
    if (!m_validity.check("createTexture")) {
        return nullptr;
    }
    // A pool restricted to buffers refuses before the device is asked, so a failure queued for
    // createTexture is not used up by this refusal.
    if (desc.allowOnlyBuffers || m_device->takeFailure("createTexture")) {
        printSimulatedFailure("vmaCreateImage");
        record("createTexture", "failed");
        return nullptr;
    }
    auto texture = std::make_unique<RecordingTexture>(&log(), textureDesc);
    log().adopt(texture.get(), this);
    record("createTexture", texture->label() + " " + std::to_string(textureDesc.width) + "x" +
        std::to_string(textureDesc.height));
    return texture;
}

RecordingSampler::RecordingSampler(RecordingLog *log, const RenderSamplerDesc &desc)
    : RecordingObject(log, "RenderSampler", "sampler", true), desc(desc) {}

RecordingShader::RecordingShader(RecordingLog *log, const void *data, uint64_t size, const char *entryPointName,
    RenderShaderFormat format)
    : RecordingObject(log, "RenderShader", "shader", data != nullptr && size > 0),
      entryPointName(entryPointName != nullptr ? entryPointName : ""), format(format) {
    // Copies the code, because the shader outlives the call while the caller's data need not. Null
    // data or a zero size has already made the shader invalid, and createShader then returns null.
    if (data != nullptr) {
        const auto *begin = static_cast<const uint8_t *>(data);
        bytes.assign(begin, begin + size);
    }
}

RecordingPipelineLayout::RecordingPipelineLayout(RecordingLog *log, const RenderPipelineLayoutDesc &desc)
    : RecordingObject(log, "RenderPipelineLayout", "layout", true) {
    // The description only points at its arrays, so the layout takes copies. pushConstants reads
    // the range sizes from them long after the caller's description may be gone.
    if (desc.pushConstantRanges != nullptr) {
        pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    }
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount && desc.descriptorSetDescs != nullptr; i++) {
        const RenderDescriptorSetDesc &set = desc.descriptorSetDescs[i];
        // setLayouts and setRanges grow together, so index i means descriptor set i in both.
        // bindSet uses the size of the first to check set indices.
        setLayouts.emplace_back(set);
        std::vector<RecordedDescriptorRange> &ranges = setRanges.emplace_back();
        // The null test keeps a count without an array from being read; such a set is left with no
        // ranges.
        for (uint32_t r = 0; r < set.descriptorRangesCount && set.descriptorRanges != nullptr; r++) {
            const RenderDescriptorRange &range = set.descriptorRanges[r];
            RecordedDescriptorRange &recorded = ranges.emplace_back();
            recorded.type = range.type;
            recorded.count = range.count;
            recorded.binding = range.binding;
            // A range with immutable samplers points at one sampler per descriptor, hence the copy
            // of range.count pointers.
            if (range.immutableSampler != nullptr) {
                recorded.immutableSamplers.assign(range.immutableSampler, range.immutableSampler + range.count);
            }
        }
    }
}

RecordingPipeline::RecordingPipeline(RecordingLog *log, RecordingPipelineKind kind, const RenderPipelineLayout *layout)
    : RecordingObject(log, "RenderPipeline", "pipeline", layout != nullptr), kind(kind), layout(layout) {}

// A program's index is its position in programNames, which createRaytracingPipeline fills in
// order; of two equal names the first wins. An unknown name is reported and gives index 0, so the
// value alone does not tell it from the first program.
RenderPipelineProgram RecordingPipeline::getProgram(const std::string &name) const {
    if (!m_validity.check("getProgram") || kind != RecordingPipelineKind::RAYTRACING) {
        return {0};
    }
    for (uint32_t i = 0; i < programNames.size(); i++) {
        if (programNames[i] == name) {
            return {i};
        }
    }
    misuse("no ray-tracing program named " + name);
    return {0};
}

// --- Descriptor sets ----------------------------------------------------------------------

RecordingDescriptorSet::RecordingDescriptorSet(RecordingLog *log, const RenderDescriptorSetDesc &desc)
    : RecordingObject(log, "RenderDescriptorSet", "set", true), m_layout(desc) {}

// Shared first step of the setters: the set must be valid and the index must fall in a range of
// the layout. On success location describes that range, and the setters compare its type with what
// they were given.
bool RecordingDescriptorSet::locate(uint32_t index, const char *operation, DescriptorLocation &location) {
    return m_validity.check(operation) && m_layout.locate(index, location, operation);
}

// The map keeps the latest content for an index, which describe() returns, while the log keeps the
// earlier writes as well.
void RecordingDescriptorSet::write(uint32_t index, const char *operation, const std::string &content) {
    m_contents[index] = content;
    record(operation, std::to_string(index) + " " + content);
}

void RecordingDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
    const RenderBufferStructuredView *bufferStructuredView, const RenderBufferFormattedView *bufferFormattedView) {
    DescriptorLocation location;
    // A null buffer returns without a log line and leaves the earlier content of the descriptor in
    // place.
    if (!locate(descriptorIndex, "setBuffer", location) || buffer == nullptr) {
        return;
    }
    // A size of 0 means the whole buffer.
    const uint64_t size = bufferSize != 0 ? bufferSize : buffer->getDesc().size;
    std::string content = "buffer " + recordingLabel(buffer) + " size " + std::to_string(size);
    switch (location.type) {
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: {
        // The cast gives null both for a missing view and for one from another implementation, so
        // one test covers the two cases.
        const auto *view = dynamic_cast<const RecordingBufferFormattedView *>(bufferFormattedView);
        if (view == nullptr) {
            misuse("setBuffer on a formatted range without a formatted view");
            return;
        }
        // The element count follows from the view's format: 1024 bytes at 4 bytes per element
        // gives 256. A remainder is dropped.
        content += " elements " + std::to_string(size / RenderFormatSize(view->format));
        break;
    }
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        // The stride is tested for zero because the next step divides by it.
        if (bufferStructuredView == nullptr || bufferStructuredView->structureByteStride == 0) {
            misuse("setBuffer on a structured range without a structured view");
            return;
        }
        // The count covers the whole bound size and is not reduced by the first element: 256 bytes
        // with stride 16 from element 4 reads "elements 16 from 4".
        content += " elements " + std::to_string(size / bufferStructuredView->structureByteStride) + " from " +
            std::to_string(bufferStructuredView->firstElement);
        break;
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        // Byte-address buffers are read in 32-bit words, hence the division by 4.
        content += " words " + std::to_string(size / 4);
        break;
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        break;
    default:
        misuse("setBuffer on a range that holds no buffers");
        return;
    }
    write(descriptorIndex, "setBuffer", content);
}

void RecordingDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture,
    RenderTextureLayout textureLayout, const RenderTextureView *textureView) {
    DescriptorLocation location;
    if (!locate(descriptorIndex, "setTexture", location) || texture == nullptr) {
        return;
    }
    if (location.type != RenderDescriptorRangeType::TEXTURE &&
        location.type != RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        misuse("setTexture on a range that holds no textures");
        return;
    }
    // The layout written is the one the caller names for the descriptor, not the one the texture
    // is in at the moment.
    std::string content = "texture " + recordingLabel(texture) + " " + renderTextureLayoutName(textureLayout);
    if (textureView != nullptr) {
        content += " view " + recordingLabel(textureView);
    }
    write(descriptorIndex, "setTexture", content);
}

void RecordingDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    DescriptorLocation location;
    if (!locate(descriptorIndex, "setSampler", location) || sampler == nullptr) {
        return;
    }
    // Immutable samplers are fixed by the set layout, so a range that has them is refused just
    // like a range of another type.
    if (location.type != RenderDescriptorRangeType::SAMPLER || location.immutableSamplers) {
        misuse("setSampler on a range that takes no samplers");
        return;
    }
    write(descriptorIndex, "setSampler", "sampler " + recordingLabel(sampler));
}

void RecordingDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
    const RenderAccelerationStructure *accelerationStructure) {
    DescriptorLocation location;
    if (!locate(descriptorIndex, "setAccelerationStructure", location) || accelerationStructure == nullptr) {
        return;
    }
    // After this test the content is written as in the other setters; on a mismatch the descriptor
    // keeps what it had.
    if (location.type != RenderDescriptorRangeType::ACCELERATION_STRUCTURE) {
        misuse("setAccelerationStructure on a range that holds no acceleration structures");
        return;
    }
    write(descriptorIndex, "setAccelerationStructure", "accelerationStructure " +
        recordingLabel(accelerationStructure));
}

// An empty string means that no accepted write has reached this index.
std::string RecordingDescriptorSet::describe(uint32_t index) const {
    auto it = m_contents.find(index);
    return it != m_contents.end() ? it->second : std::string();
}

// --- Framebuffers and synchronisation -----------------------------------------------------

RecordingFramebuffer::RecordingFramebuffer(RecordingLog *log, const RenderFramebufferDesc &desc)
    : RecordingObject(log, "RenderFramebuffer", "framebuffer", true), depthAttachment(desc.depthAttachment),
      depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // Tested before the attachment array is touched. A count above the maximum, or a count without
    // an array, leaves the framebuffer invalid with no attachments copied.
    if (desc.colorAttachmentsCount > RenderFramebufferDesc::MaxColorAttachments ||
        (desc.colorAttachmentsCount > 0 && desc.colorAttachments == nullptr)) {
        m_validity.setValid(false);
        return;
    }
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const RenderTexture *texture = desc.colorAttachments[i];
        // A wrong attachment is reported but still appended below, so that positions in
        // colorAttachments match the attachment indices clearColor is given.
        if (texture == nullptr || (texture->getDesc().flags & RenderTextureFlag::RENDER_TARGET) == 0) {
            misuse("colour attachment " + std::to_string(i) + " is not a render target");
        }
        colorAttachments.push_back(texture);
    }
    if (depthAttachment != nullptr && (depthAttachment->getDesc().flags & RenderTextureFlag::DEPTH_TARGET) == 0) {
        misuse("depth attachment is not a depth target");
    }
    // One call settles two things: it fills in the width and height, and its result decides
    // whether the framebuffer is valid.
    m_validity.setValid(renderFramebufferExtent(desc, m_width, m_height));
}

RecordingCommandFence::RecordingCommandFence(RecordingLog *log)
    : RecordingObject(log, "RenderCommandFence", "fence", true) {}

RecordingCommandSemaphore::RecordingCommandSemaphore(RecordingLog *log)
    : RecordingObject(log, "RenderCommandSemaphore", "semaphore", true) {}

// --- Command lists ------------------------------------------------------------------------

RecordingCommandList::RecordingCommandList(RecordingLog *log, RenderCommandListType type)
    : RecordingObject(log, "RenderCommandList", "list", true), m_type(type) {}

// The gate for recorded commands. It answers false on an invalid or closed list, and callers that
// track state change it only after true, so a rejected command leaves no trace in the bindings.
bool RecordingCommandList::add(const char *operation, const std::string &args) {
    if (!m_validity.check(operation)) {
        return false;
    }
    if (!m_open) {
        misuse(std::string(operation) + " on a closed list");
        return false;
    }
    record(operation, args);
    // The list's own copy, without the label and limited to the current recording, while the
    // shared log keeps earlier recordings too.
    m_commands.push_back(std::string(operation) + "(" + args + ")");
    return true;
}

void RecordingCommandList::begin() {
    if (!m_validity.check("begin")) {
        return;
    }
    // Reported, after which the recording starts afresh and the unfinished commands are dropped
    // from the list.
    if (m_open) {
        misuse("begin on a list that is still open");
    }
    // The flag comes from the last submission with a fence. Reusing the list before that fence is
    // waited on would overwrite commands that a GPU may still be reading.
    if (submissionRunning != nullptr && *submissionRunning) {
        misuse("begin on a list whose last submission may still run (nobody waited on its fence)");
    }
    m_open = true;
    // Drops what belonged to the previous recording. Without this, old copy sources would be
    // marked as in use again by the next submission.
    copySources.clear();
    m_commands.clear();
    m_textureCopies.clear();
    record("begin");
}

void RecordingCommandList::end() {
    // Goes through add while the list is still open, since add would reject the end itself once
    // m_open is false.
    if (!add("end")) {
        return;
    }
    m_open = false;
    // Bindings do not carry over into the next recording, so a draw after the next begin without
    // setting them again is reported.
    m_framebuffer = nullptr;
    m_graphicsPipeline = nullptr;
    m_computeLayout = nullptr;
    m_graphicsLayout = nullptr;
    m_raytracingLayout = nullptr;
}

void RecordingCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
    uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) {
    // An empty barrier call is dropped before the gate, so it is neither logged nor reported on a
    // closed list.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    std::string args = renderBarrierStagesName(stages);
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        args += " " + recordingLabel(bufferBarriers[i].buffer) + ":" + accessName(bufferBarriers[i].accessBits);
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        args += " " + recordingLabel(textureBarriers[i].texture) + ":" +
            renderTextureLayoutName(textureBarriers[i].layout);
    }
    if (!add("barriers", args)) {
        return;
    }
    // Layouts change when the barrier is recorded, not when the list is submitted. This is the
    // state that present later compares with PRESENT, so lists are expected to be recorded in the
    // order in which they run.
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        if (textureBarriers[i].texture != nullptr) {
            textureBarriers[i].texture->setLayout(textureBarriers[i].layout);
        }
    }
}

void RecordingCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    // Looks at m_open so that a closed list yields one message, from add, and not two. The test is
    // for a layout; no compute pipeline is tracked.
    if (m_computeLayout == nullptr && m_open) {
        misuse("dispatch without a compute pipeline layout");
    }
    add("dispatch", std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
}

void RecordingCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
    RenderBufferReference shaderBindingTable, const RenderShaderBindingGroupsInfo &info) {
    auto group = [](const RenderShaderBindingGroupInfo &g) {
        // A group of size 0 is unused and reads "none". Otherwise the text is the byte position of
        // its first record: offset 128, start index 2 and stride 64 give 256. The product is
        // widened to 64 bits first.
        return g.size == 0 ? std::string("none") : std::to_string(g.offset + uint64_t(g.startIndex) * g.stride);
    };
    add("traceRays", std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth) + " " +
        referenceText(shaderBindingTable) + " raygen " + group(info.rayGen) + " miss " + group(info.miss) +
        " hit " + group(info.hitGroup) + " callable " + group(info.callable));
}

void RecordingCommandList::checkDrawTarget(const char *operation) {
    // A closed list is left to add, which reports it itself.
    if (!m_open) {
        return;
    }
    if (m_framebuffer == nullptr) {
        misuse(std::string(operation) + " without a framebuffer");
    }
    // Clears need a framebuffer but no pipeline, and they are told apart by name: an operation
    // that needs a pipeline has to begin with "draw".
    if (m_graphicsPipeline == nullptr && std::strncmp(operation, "draw", 4) == 0) {
        misuse(std::string(operation) + " without a graphics pipeline");
    }
}

void RecordingCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
    uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // The check reports and does not stop the call, so the draw still appears in the log after a
    // misuse.
    checkDrawTarget("drawInstanced");
    add("drawInstanced", std::to_string(vertexCountPerInstance) + " " + std::to_string(instanceCount) + " " +
        std::to_string(startVertexLocation) + " " + std::to_string(startInstanceLocation));
}

void RecordingCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
    uint32_t startIndexLocation, int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    checkDrawTarget("drawIndexedInstanced");
    add("drawIndexedInstanced", std::to_string(indexCountPerInstance) + " " + std::to_string(instanceCount) + " " +
        std::to_string(startIndexLocation) + " " + std::to_string(baseVertexLocation) + " " +
        std::to_string(startInstanceLocation));
}

void RecordingCommandList::setPipeline(const RenderPipeline *pipeline) {
    if (!add("setPipeline", recordingLabel(pipeline))) {
        return;
    }
    const auto *recording = dynamic_cast<const RecordingPipeline *>(pipeline);
    // Only graphics pipelines are remembered, as the draw check is what uses them. Setting a
    // compute pipeline in between does not remove the graphics one.
    if (recording != nullptr && recording->kind == RecordingPipelineKind::GRAPHICS) {
        m_graphicsPipeline = pipeline;
    }
}

// Common body for the three kinds of pipeline. On a closed list the checks are skipped and add
// makes the report; on an open list a failed check returns before the layout is used.
void RecordingCommandList::pushConstants(const char *operation, const RenderPipelineLayout *layout,
    uint32_t rangeIndex, const void *data) {
    const auto *recording = dynamic_cast<const RecordingPipelineLayout *>(layout);
    if (m_open && recording == nullptr) {
        misuse(std::string(operation) + " without a pipeline layout");
        return;
    }
    if (m_open && rangeIndex >= recording->pushConstantRanges.size()) {
        misuse(std::string(operation) + " of a range the layout does not have");
        return;
    }
    std::string args = std::to_string(rangeIndex);
    if (m_open && data != nullptr) {
        // The layout, not the caller, gives the number of bytes, so data must hold at least the
        // full range. With null data only the range index is written.
        const uint32_t size = recording->pushConstantRanges[rangeIndex].size;
        const auto *bytes = static_cast<const uint8_t *>(data);
        // Room for two hex digits and the terminator. Bytes are written in memory order, so the
        // float 1.0 on a little-endian machine reads "0000803f".
        char hex[4];
        args += " ";
        for (uint32_t i = 0; i < size; i++) {
            snprintf(hex, sizeof(hex), "%02x", bytes[i]);
            args += hex;
        }
    }
    add(operation, args);
}

void RecordingCommandList::bindSet(const char *operation, const RenderPipelineLayout *layout,
    RenderDescriptorSet *set, uint32_t setIndex) {
    const auto *recording = dynamic_cast<const RecordingPipelineLayout *>(layout);
    // Unlike in pushConstants, a misuse here does not end the call: the binding is still logged.
    // The else keeps a null layout from being asked for its sets.
    if (m_open && recording == nullptr) {
        misuse(std::string(operation) + " without a pipeline layout");
    } else if (m_open && setIndex >= recording->setLayouts.size()) {
        misuse(std::string(operation) + " at a set index the layout does not have");
    }
    add(operation, recordingLabel(set) + " " + std::to_string(setIndex));
}

void RecordingCommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    // Compute, graphics and ray tracing keep separate layouts, so setting one leaves the push
    // constants and sets of the others checked against their own.
    if (add("setComputePipelineLayout", recordingLabel(pipelineLayout))) {
        m_computeLayout = pipelineLayout;
    }
}

void RecordingCommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants("setComputePushConstants", m_computeLayout, rangeIndex, data);
}

void RecordingCommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindSet("setComputeDescriptorSet", m_computeLayout, descriptorSet, setIndex);
}

void RecordingCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    if (add("setGraphicsPipelineLayout", recordingLabel(pipelineLayout))) {
        m_graphicsLayout = pipelineLayout;
    }
}

void RecordingCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    // The remembered layout is passed on, which is why the layout has to be set before constants
    // or sets of the same kind.
    pushConstants("setGraphicsPushConstants", m_graphicsLayout, rangeIndex, data);
}

void RecordingCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindSet("setGraphicsDescriptorSet", m_graphicsLayout, descriptorSet, setIndex);
}

void RecordingCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    if (add("setRaytracingPipelineLayout", recordingLabel(pipelineLayout))) {
        m_raytracingLayout = pipelineLayout;
    }
}

void RecordingCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants("setRaytracingPushConstants", m_raytracingLayout, rangeIndex, data);
}

void RecordingCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindSet("setRaytracingDescriptorSet", m_raytracingLayout, descriptorSet, setIndex);
}

void RecordingCommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    // Null is accepted and logged as "none", for unbinding the index buffer.
    if (view == nullptr) {
        add("setIndexBuffer", "none");
        return;
    }
    add("setIndexBuffer", referenceText(view->buffer) + " size " + std::to_string(view->size) + " format " +
        std::to_string(uint32_t(view->format)));
}

void RecordingCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views,
    uint32_t viewCount, const RenderInputSlot *inputSlots, uint32_t inputSlotsCount) {
    std::string args = std::to_string(startSlot);
    for (uint32_t i = 0; i < viewCount && views != nullptr; i++) {
        uint32_t stride = 0;
        for (uint32_t s = 0; s < inputSlotsCount && inputSlots != nullptr; s++) {
            // Strides are given per input slot, not per view, so view i is matched with the slot
            // whose index is startSlot + i: with startSlot 1, view 0 takes the stride of slot 1.
            // Without a match the stride reads 0; of several matches the last counts.
            if (inputSlots[s].index == startSlot + i) {
                stride = inputSlots[s].stride;
            }
        }
        args += " " + referenceText(views[i].buffer) + " size " + std::to_string(views[i].size) + " stride " +
            std::to_string(stride);
    }
    add("setVertexBuffers", args);
}

void RecordingCommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    // A stream writes floats in short form, 1280 or 0.5, where std::to_string would give
    // 1280.000000.
    std::ostringstream args;
    for (uint32_t i = 0; i < count && viewports != nullptr; i++) {
        const RenderViewport &v = viewports[i];
        args << (i > 0 ? " " : "") << v.x << "," << v.y << "," << v.width << "," << v.height << "," << v.minDepth
             << "," << v.maxDepth;
    }
    add("setViewports", args.str());
}

void RecordingCommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    add("setScissors", rectsText(scissorRects, count));
}

void RecordingCommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    if (add("setFramebuffer", recordingLabel(framebuffer))) {
        // A null framebuffer is stored as well, so draws and clears after it are reported as
        // having none.
        m_framebuffer = framebuffer;
    }
}

void RecordingCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    checkDrawTarget("clearColor");
    const auto *framebuffer = dynamic_cast<const RecordingFramebuffer *>(m_framebuffer);
    // Without a framebuffer the cast gives null and this test is passed over, since
    // checkDrawTarget has already reported that case.
    if (m_open && framebuffer != nullptr && attachmentIndex >= framebuffer->colorAttachments.size()) {
        misuse("clearColor of an attachment the framebuffer does not have");
    }
    std::ostringstream args;
    args << attachmentIndex << " " << colorValue.r << "," << colorValue.g << "," << colorValue.b << ","
         << colorValue.a << " " << rectsText(clearRects, clearRectsCount);
    add("clearColor", args.str());
}

void RecordingCommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    checkDrawTarget("clearDepth");
    const auto *framebuffer = dynamic_cast<const RecordingFramebuffer *>(m_framebuffer);
    // The same pattern as for colour: a missing framebuffer is reported once, and a framebuffer
    // without depth gets its own message.
    if (m_open && framebuffer != nullptr && framebuffer->depthAttachment == nullptr) {
        misuse("clearDepth of a framebuffer without a depth attachment");
    }
    std::ostringstream args;
    // The parameter has the method's name. When it is false the text says "none", although the
    // depth value is still written.
    args << (clearDepth ? "depth " : "none ") << depthValue << " " << rectsText(clearRects, clearRectsCount);
    add("clearDepth", args.str());
}

void RecordingCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
    uint64_t size) {
    if (add("copyBufferRegion", referenceText(dstBuffer) + " " + referenceText(srcBuffer) + " " +
            std::to_string(size))) {
        // Remembers the source so that executeCommandLists can mark it as being read. The pointer
        // is plain, so the buffer must live at least until the list has been submitted.
        if (const auto *source = dynamic_cast<const RecordingBuffer *>(srcBuffer.ref)) {
            copySources.push_back(source);
        }
    }
}

void RecordingCommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
    const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
    const RenderBox *srcBox) {
    std::string args = copyLocationText(dstLocation) + " at " + std::to_string(dstX) + "," + std::to_string(dstY) +
        "," + std::to_string(dstZ) + " from " + copyLocationText(srcLocation);
    // The box is written as left, top, front, right, bottom, back. Without a box there is no such
    // part, which stands for the whole source.
    if (srcBox != nullptr) {
        args += " box " + std::to_string(srcBox->left) + "," + std::to_string(srcBox->top) + "," +
            std::to_string(srcBox->front) + "," + std::to_string(srcBox->right) + "," +
            std::to_string(srcBox->bottom) + "," + std::to_string(srcBox->back);
    }
    if (add("copyTextureRegion", args)) {
        // Keeps the locations as structures too, so that footprints and offsets can be checked
        // without taking the text apart. The box is not part of the entry.
        m_textureCopies.push_back({dstLocation, srcLocation, dstX, dstY, dstZ});
    }
}

void RecordingCommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    add("copyBuffer", recordingLabel(dstBuffer) + " " + recordingLabel(srcBuffer));
}

void RecordingCommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    add("copyTexture", recordingLabel(dstTexture) + " " + recordingLabel(srcTexture));
}

void RecordingCommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    add("resolveTexture", recordingLabel(dstTexture) + " " + recordingLabel(srcTexture));
}

void RecordingCommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
    const RenderTexture *srcTexture, const RenderRect *srcRect) {
    // A null rectangle is passed with a count of 0 and reads "[]".
    add("resolveTextureRegion", recordingLabel(dstTexture) + " at " + std::to_string(dstX) + "," +
        std::to_string(dstY) + " from " + recordingLabel(srcTexture) + " " + rectsText(srcRect, srcRect ? 1 : 0));
}

void RecordingCommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) {
    // Only the number of meshes is written, not their contents; setBottomLevelASBuildInfo is what
    // works out sizes from them.
    add("buildBottomLevelAS", recordingLabel(dstAccelerationStructure) + " scratch " + referenceText(scratchBuffer) +
        " meshes " + std::to_string(buildInfo.meshCount));
}

void RecordingCommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
    RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
    const RenderTopLevelASBuildInfo &buildInfo) {
    add("buildTopLevelAS", recordingLabel(dstAccelerationStructure) + " scratch " + referenceText(scratchBuffer) +
        " instances " + referenceText(instancesBuffer) + " count " + std::to_string(buildInfo.instanceCount));
}

// --- Swap chains --------------------------------------------------------------------------

RecordingSwapChain::RecordingSwapChain(RecordingDevice *device, RenderWindow window, uint32_t textureCount,
    RenderFormat format)
    : RecordingObject(&device->log(), "RenderSwapChain", "swapChain", !window.isEmpty() && textureCount > 0),
      m_device(device), m_window(window), m_textureCount(textureCount), m_format(format) {}

bool RecordingSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
    uint32_t waitSemaphoreCount) {
    if (!m_validity.check("present")) {
        return false;
    }
    // Semaphores are handled before the refusal below, so a present that is refused has still used
    // up its signals. Waiting resets the semaphore, which must be signalled again before the next
    // wait.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto *semaphore = dynamic_cast<RecordingCommandSemaphore *>(waitSemaphores[i]);
        if (semaphore != nullptr && !semaphore->signalled) {
            misuse("present waits on " + semaphore->label() + ", which nothing signalled");
        } else if (semaphore != nullptr) {
            semaphore->signalled = false;
        }
    }
    // An empty swap chain, which includes a window of zero size, or an index past the textures is
    // an ordinary refusal and not a misuse.
    if (isEmpty() || textureIndex >= m_textures.size()) {
        record("present", std::to_string(textureIndex) + " refused");
        return false;
    }
    // The layout was set by the last barrier recorded for this texture, so a frame has to end with
    // a transition to PRESENT. A breach is reported and the present still succeeds.
    if (m_textures[textureIndex]->getLayout() != RenderTextureLayout::PRESENT) {
        misuse("present of a texture that is not in the PRESENT layout");
    }
    record("present", std::to_string(textureIndex) + " " + labelsText(waitSemaphores, waitSemaphoreCount));
    return true;
}

void RecordingSwapChain::wait() {
    if (m_validity.check("wait")) {
        record("wait");
    }
}

// Makes the textures; the constructor makes none, so acquireTexture is refused until this has
// succeeded once.
bool RecordingSwapChain::resize() {
    if (!m_validity.check("resize")) {
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    m_device->getWindowSize(width, height);
    // The old textures go before the new size is judged. A window of zero size therefore leaves
    // the swap chain empty, and pointers from getTexture do not survive a resize, whether it
    // succeeds or not.
    m_textures.clear();
    m_width = 0;
    m_height = 0;
    if (width == 0 || height == 0) {
        record("resize", "0x0 refused");
        return false;
    }
    m_width = width;
    m_height = height;
    for (uint32_t i = 0; i < m_textureCount; i++) {
        RenderTextureDesc desc = RenderTextureDesc::ColorTarget(width, height, m_format);
        m_textures.push_back(std::make_unique<RecordingTexture>(&log(), desc));
        // Gives names such as "swapChain1.texture0". The constructor has already taken a generated
        // label for each of them, so the numbers of later textures skip ahead by the texture
        // count.
        m_textures.back()->relabel(label() + ".texture" + std::to_string(i));
    }
    // Acquisition starts again at texture 0 after a resize.
    m_nextIndex = 0;
    record("resize", std::to_string(width) + "x" + std::to_string(height));
    return true;
}

bool RecordingSwapChain::needsResize() const {
    if (!m_validity.isValid()) {
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    m_device->getWindowSize(width, height);
    // No textures also counts as needing a resize, so this is true before the first resize and for
    // as long as the window has no area.
    return m_textures.empty() || width != m_width || height != m_height;
}

void RecordingSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    m_vsync = vsyncEnabled;
    record("setVsyncEnabled", vsyncEnabled ? "true" : "false");
}

RenderTexture *RecordingSwapChain::getTexture(uint32_t textureIndex) {
    // An index past the end, or an empty swap chain, gives null.
    return textureIndex < m_textures.size() ? m_textures[textureIndex].get() : nullptr;
}

bool RecordingSwapChain::acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) {
    if (!m_validity.check("acquireTexture")) {
        return false;
    }
    // Refused before the semaphore is touched, so a failed acquire signals nothing. It also keeps
    // the modulo below from dividing by zero.
    if (m_textures.empty() || textureIndex == nullptr) {
        record("acquireTexture", "refused");
        return false;
    }
    auto *semaphore = dynamic_cast<RecordingCommandSemaphore *>(signalSemaphore);
    if (semaphore != nullptr) {
        // A second signal without a wait in between is a misuse, as a binary semaphore can hold
        // one signal only.
        if (semaphore->signalled) {
            misuse("acquireTexture signals " + semaphore->label() + ", which nobody waited on");
        }
        semaphore->signalled = true;
    }
    *textureIndex = m_nextIndex;
    // Textures come round in turn: with three of them the indices run 0, 1, 2, 0, whether or not
    // the earlier ones were presented.
    m_nextIndex = (m_nextIndex + 1) % uint32_t(m_textures.size());
    record("acquireTexture", std::to_string(*textureIndex) + " " + recordingLabel(signalSemaphore));
    return true;
}

bool RecordingSwapChain::isEmpty() const {
    uint32_t width = 0;
    uint32_t height = 0;
    // Reads the window afresh, so a window that shrinks to nothing makes the swap chain empty at
    // once, even while its textures still exist.
    m_device->getWindowSize(width, height);
    return !m_validity.isValid() || m_textures.empty() || width == 0 || height == 0;
}

uint32_t RecordingSwapChain::getRefreshRate() const {
    // Without the display timing capability the rate is reported as 0, whatever the settings hold.
    return m_device->getCapabilities().displayTiming ? m_device->settings().refreshRate : 0;
}

// --- Queues -------------------------------------------------------------------------------

RecordingCommandQueue::RecordingCommandQueue(RecordingDevice *device, RenderCommandListType type)
    : RecordingObject(&device->log(), "RenderCommandQueue", "queue",
          type >= RenderCommandListType::DIRECT && type <= RenderCommandListType::COPY),
      m_device(device), m_type(type) {}

std::unique_ptr<RenderCommandList> RecordingCommandQueue::createCommandList(RenderCommandListType type) {
    if (!m_validity.check("createCommandList")) {
        return nullptr;
    }
    // A mismatch is reported, yet the list is made with the type asked for; executeCommandLists
    // reports it again when it is submitted here.
    if (type != m_type) {
        misuse("createCommandList of another type than the queue's");
    }
    if (m_device->takeFailure("createCommandList")) {
        printSimulatedFailure("vkAllocateCommandBuffers");
        record("createCommandList", "failed");
        return nullptr;
    }
    auto list = std::make_unique<RecordingCommandList>(&log(), type);
    log().adopt(list.get(), this);
    record("createCommandList", list->label() + " " + renderCommandListTypeName(type));
    return list;
}

std::unique_ptr<RenderSwapChain> RecordingCommandQueue::createSwapChain(RenderWindow window, uint32_t textureCount,
    RenderFormat format) {
    if (!m_validity.check("createSwapChain")) {
        return nullptr;
    }
    if (m_device->takeFailure("createSwapChain")) {
        printSimulatedFailure("vkCreateSwapchainKHR");
        record("createSwapChain", "failed");
        return nullptr;
    }
    auto swapChain = std::make_unique<RecordingSwapChain>(m_device, window, textureCount, format);
    // The swap chain judges itself in its constructor: an empty window or zero textures makes it
    // invalid. It is then destroyed on return, and the caller sees the same outcome as for an
    // injected failure.
    if (!swapChain->isValid()) {
        printSimulatedFailure("vkCreateSwapchainKHR");
        record("createSwapChain", "failed");
        return nullptr;
    }
    // Adopted by the queue, so the swap chain must be destroyed before it.
    log().adopt(swapChain.get(), this);
    record("createSwapChain", swapChain->label() + " " + std::to_string(textureCount) + " format " +
        std::to_string(uint32_t(format)));
    return swapChain;
}

void RecordingCommandQueue::executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
    RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores,
    uint32_t signalSemaphoreCount, RenderCommandFence *signalFence) {
    if (!m_validity.check("executeCommandLists")) {
        return;
    }
    // Waits are handled before signals, as on a GPU, so one submission may wait on a semaphore and
    // signal it again without a report.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto *semaphore = dynamic_cast<RecordingCommandSemaphore *>(waitSemaphores[i]);
        if (semaphore != nullptr && !semaphore->signalled) {
            misuse("executeCommandLists waits on " + semaphore->label() + ", which nothing signalled");
        } else if (semaphore != nullptr) {
            semaphore->signalled = false;
        }
    }
    // Checks that each list was ended and suits the queue. The submission goes ahead even after a
    // report.
    for (uint32_t i = 0; i < commandListCount; i++) {
        const auto *list = dynamic_cast<const RecordingCommandList *>(commandLists[i]);
        if (list != nullptr && list->isOpen()) {
            misuse("executeCommandLists of " + list->label() + ", which was not ended");
        }
        if (list != nullptr && list->type() != m_type) {
            misuse("executeCommandLists of " + list->label() + " on a queue of another type");
        }
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto *semaphore = dynamic_cast<RecordingCommandSemaphore *>(signalSemaphores[i]);
        if (semaphore != nullptr) {
            // Signalled at submission, without waiting for any work to finish, so a present
            // recorded right after it finds the semaphore ready.
            semaphore->signalled = true;
        }
    }
    auto *fence = dynamic_cast<RecordingCommandFence *>(signalFence);
    if (fence != nullptr) {
        // signalPending stays set until someone waits, so using one fence for two submissions in a
        // row is caught here.
        if (fence->signalPending) {
            misuse(fence->label() + " signalled again before anyone waited on it");
        }
        fence->signalPending = true;
        // A new flag for each submission, shared by the fence, the lists and their source buffers:
        // clearing it once in waitForCommandFence releases them together. A reused fence gets
        // another flag, so holders of an earlier one are not affected. A submission without a
        // fence marks nothing.
        fence->running = std::make_shared<std::atomic<bool>>(true);
        for (uint32_t i = 0; i < commandListCount; i++) {
            if (auto *list = dynamic_cast<RecordingCommandList *>(commandLists[i])) {
                list->submissionRunning = fence->running;
                // Buffers a list copies from stay marked until the wait, which is what lets map
                // report a write that comes too early.
                for (const RecordingBuffer *source : list->copySources) {
                    source->readBySubmission = fence->running;
                }
            }
        }
    }
    record("executeCommandLists", labelsText(commandLists, commandListCount) + " wait " +
        labelsText(waitSemaphores, waitSemaphoreCount) + " signal " +
        labelsText(signalSemaphores, signalSemaphoreCount) + " fence " + recordingLabel(signalFence));
}

void RecordingCommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    if (!m_validity.check("waitForCommandFence")) {
        return;
    }
    auto *recording = dynamic_cast<RecordingCommandFence *>(fence);
    // Covers null as well as a fence of another implementation.
    if (recording == nullptr) {
        misuse("waitForCommandFence without a fence");
        return;
    }
    if (!recording->signalPending) {
        // A GPU would block here for ever.
        misuse("waitForCommandFence on " + recording->label() + ", which no submission signals");
    }
    // Comes before the flags are cleared, so while a test holds fence waits the submission still
    // counts as running for other threads.
    m_device->waitWhileFenceWaitsHeld();
    recording->signalPending = false;
    // The pointer is null when the fence has not been part of a submission yet.
    if (recording->running != nullptr) {
        *recording->running = false;
    }
    record("waitForCommandFence", recording->label());
}

// --- Device -------------------------------------------------------------------------------

RecordingDevice::RecordingDevice(RecordingLog *log, const RecordingDeviceSettings &settings)
    : RecordingObject(log, "RenderDevice", "device", true), m_settings(settings) {}

void RecordingDevice::failNext(const std::string &operation, uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts add up: two calls with 1 for the same operation make its next two attempts fail. The
    // name must be the one the create method passes to takeFailure.
    m_failures[operation] += count;
}

bool RecordingDevice::takeFailure(const char *operation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks up with find, so asking about an operation with no queued failure adds no entry.
    auto it = m_failures.find(operation);
    if (it == m_failures.end() || it->second == 0) {
        return false;
    }
    it->second--;
    return true;
}

// Opens or closes a gate in front of waitForCommandFence. A test closes it, lets another thread
// run into a fence wait, confirms that with waitUntilFenceWaitsHeld, and then opens it again.
void RecordingDevice::holdFenceWaits(bool held) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fenceWaitsHeld = held;
    }
    // Wakes the waiters after the mutex is free, so they do not block on it straight away.
    m_fenceHoldChanged.notify_all();
}

uint32_t RecordingDevice::heldFenceWaits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heldFenceWaits;
}

// True once at least count threads stand at the gate, false when the time runs out first. The
// predicate is tested before sleeping, so threads that arrived earlier are counted.
bool RecordingDevice::waitUntilFenceWaitsHeld(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_fenceHoldChanged.wait_for(lock, timeout, [&] { return m_heldFenceWaits >= count; });
}

void RecordingDevice::waitWhileFenceWaitsHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Raised even when the gate is open. In that case the wait below returns without giving up the
    // mutex, so no other thread gets to see the count.
    m_heldFenceWaits++;
    m_fenceHoldChanged.notify_all();  // for waitUntilFenceWaitsHeld
    // Shares one condition variable with waitUntilFenceWaitsHeld, which is why the wake-ups use
    // notify_all: a single wake-up could reach a thread waiting for the other condition.
    m_fenceHoldChanged.wait(lock, [this] { return !m_fenceWaitsHeld; });
    m_heldFenceWaits--;
}

void RecordingDevice::setWindowSize(uint32_t width, uint32_t height) {
    // Width and height change under one lock and are read under the same one, so a reader does not
    // get the width of one size and the height of another.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windowWidth = width;
    m_windowHeight = height;
}

void RecordingDevice::getWindowSize(uint32_t &width, uint32_t &height) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    width = m_windowWidth;
    height = m_windowHeight;
}

namespace {

// Runs one create operation of the device: an injected failure prints and answers none, an
// object that failed its own checks is dropped, and the outcome is logged either way.
template <typename Made, typename Make>
std::unique_ptr<Made> createRecorded(RecordingDevice &device, const char *operation, const char *nativeCall,
    Make make, const std::string &args = {}) {
    // Taken before the object is made, so an injected failure uses up no label, while an object
    // that fails its own checks below has already taken one.
    if (device.takeFailure(operation)) {
        printSimulatedFailure(nativeCall);
        device.log().add(device.label(), operation, "failed");
        return nullptr;
    }
    auto object = make();
    if (!object->isValid()) {
        printSimulatedFailure(nativeCall);
        device.log().add(device.label(), operation, "failed");
        return nullptr;
    }
    device.log().add(device.label(), operation, object->label() + (args.empty() ? "" : " " + args));
    // Only an object that is handed out becomes a child of the device; it must then be destroyed
    // before the device.
    device.log().adopt(object.get(), &device);
    return object;
}

} // namespace

std::unique_ptr<RenderDescriptorSet> RecordingDevice::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    // The set has no checks of its own at creation, so a null result here comes from an injected
    // failure.
    return createRecorded<RecordingDescriptorSet>(*this, "createDescriptorSet", "vkAllocateDescriptorSets",
        [&] { return std::make_unique<RecordingDescriptorSet>(&log(), desc); });
}

std::unique_ptr<RenderShader> RecordingDevice::createShader(const void *data, uint64_t size,
    const char *entryPointName, RenderShaderFormat format) {
    return createRecorded<RecordingShader>(*this, "createShader", "vkCreateShaderModule",
        [&] { return std::make_unique<RecordingShader>(&log(), data, size, entryPointName, format); },
        std::to_string(size) + " bytes");
}

std::unique_ptr<RenderSampler> RecordingDevice::createSampler(const RenderSamplerDesc &desc) {
    return createRecorded<RecordingSampler>(*this, "createSampler", "vkCreateSampler",
        [&] { return std::make_unique<RecordingSampler>(&log(), desc); });
}

namespace {

// The code and entry point of a recording shader, or nothing for none.
void copyShader(const RenderShader *shader, std::vector<uint8_t> &bytes, std::string &entryPoints) {
    const auto *recording = dynamic_cast<const RecordingShader *>(shader);
    if (recording == nullptr) {
        return;
    }
    // Overwrites the bytes but appends to the entry points, so a graphics pipeline calling this
    // twice ends up with both names, separated by a space.
    bytes = recording->bytes;
    entryPoints += (entryPoints.empty() ? "" : " ") + recording->entryPointName;
}

} // namespace

std::unique_ptr<RenderPipeline> RecordingDevice::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return createRecorded<RecordingPipeline>(*this, "createComputePipeline", "vkCreateComputePipelines", [&] {
        // A missing shader is turned into a missing layout, because the layout is what the
        // pipeline's validity depends on; createRecorded then drops the pipeline and returns null.
        auto pipeline = std::make_unique<RecordingPipeline>(&log(), RecordingPipelineKind::COMPUTE,
            desc.computeShader != nullptr ? desc.pipelineLayout : nullptr);
        copyShader(desc.computeShader, pipeline->computeShaderBytes, pipeline->entryPoints);
        return pipeline;
    });
}

std::unique_ptr<RenderPipeline> RecordingDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    return createRecorded<RecordingPipeline>(*this, "createGraphicsPipeline", "vkCreateGraphicsPipelines", [&] {
        // Both shaders and a permitted number of targets are needed; otherwise the layout is
        // withheld and the creation fails.
        const bool complete = desc.vertexShader != nullptr && desc.pixelShader != nullptr &&
            desc.renderTargetCount <= RenderGraphicsPipelineDesc::MaxRenderTargets;
        auto pipeline = std::make_unique<RecordingPipeline>(&log(), RecordingPipelineKind::GRAPHICS,
            complete ? desc.pipelineLayout : nullptr);
        pipeline->topology = desc.primitiveTopology;
        // Clamped even though too many targets already make the pipeline invalid: the fields are
        // filled before createRecorded looks at validity, and the formats must not be read past
        // the end of their array.
        const uint32_t targets = std::min(desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
        pipeline->renderTargetFormats.assign(desc.renderTargetFormat, desc.renderTargetFormat + targets);
        pipeline->depthTargetFormat = desc.depthTargetFormat;
        pipeline->multisampling = desc.multisampling;
        // Blending is noted for the first render target only.
        pipeline->blendEnabled = desc.renderTargetBlend[0].blendEnabled;
        pipeline->cullMode = desc.cullMode;
        pipeline->depthEnabled = desc.depthEnabled;
        pipeline->depthWriteEnabled = desc.depthWriteEnabled;
        pipeline->depthClipEnabled = desc.depthClipEnabled;
        // Vertex before pixel, which fixes the order of the names in entryPoints.
        copyShader(desc.vertexShader, pipeline->vertexShaderBytes, pipeline->entryPoints);
        copyShader(desc.pixelShader, pipeline->pixelShaderBytes, pipeline->entryPoints);
        return pipeline;
    });
}

std::unique_ptr<RenderPipeline> RecordingDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
    const RenderPipeline *previousPipeline) {
    return createRecorded<RecordingPipeline>(*this, "createRaytracingPipeline", "vkCreateRayTracingPipelinesKHR",
        [&] {
            auto pipeline = std::make_unique<RecordingPipeline>(&log(), RecordingPipelineKind::RAYTRACING,
                desc.pipelineLayout);
            const auto *previous = dynamic_cast<const RecordingPipeline *>(previousPipeline);
            // On a state update the earlier programs come first, so their indices stay the same
            // and new ones are added behind them.
            if (previous != nullptr && desc.stateUpdateEnabled) {
                pipeline->programNames = previous->programNames;
            }
            for (uint32_t l = 0; l < desc.librariesCount && desc.libraries != nullptr; l++) {
                const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
                for (uint32_t s = 0; s < library.symbolsCount && library.symbols != nullptr; s++) {
                    const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[s];
                    // Ray generation, miss and callable shaders are programs by themselves. Other
                    // symbols, such as hit shaders, are reached through a hit group and get no
                    // index of their own.
                    const bool program = symbol.type == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                        symbol.type == RenderRaytracingPipelineLibrarySymbolType::MISS ||
                        symbol.type == RenderRaytracingPipelineLibrarySymbolType::CALLABLE;
                    // The export name is the one under which the program is later asked for;
                    // without it the import name serves.
                    const char *name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
                    if (program && name != nullptr) {
                        pipeline->programNames.push_back(name);
                    }
                }
            }
            // Hit groups come after the library programs. With one ray generation and one miss
            // shader in the libraries, the first hit group has index 2, provided nothing was taken
            // over from an earlier pipeline.
            for (uint32_t h = 0; h < desc.hitGroupsCount && desc.hitGroups != nullptr; h++) {
                if (desc.hitGroups[h].hitGroupName != nullptr) {
                    pipeline->programNames.push_back(desc.hitGroups[h].hitGroupName);
                }
            }
            return pipeline;
        });
}

std::unique_ptr<RenderCommandQueue> RecordingDevice::createCommandQueue(RenderCommandListType type) {
    // A type that is not DIRECT, COMPUTE or COPY makes the queue invalid, so the result is null.
    return createRecorded<RecordingCommandQueue>(*this, "createCommandQueue", "vkGetDeviceQueue",
        [&] { return std::make_unique<RecordingCommandQueue>(this, type); }, renderCommandListTypeName(type));
}

std::unique_ptr<RenderBuffer> RecordingDevice::createBuffer(const RenderBufferDesc &desc) {
    return createRecorded<RecordingBuffer>(*this, "createBuffer", "vkCreateBuffer",
        [&] { return std::make_unique<RecordingBuffer>(&log(), desc, desc.size > 0); },
        "size " + std::to_string(desc.size));
}

std::unique_ptr<RenderTexture> RecordingDevice::createTexture(const RenderTextureDesc &desc) {
    return createRecorded<RecordingTexture>(*this, "createTexture", "vmaCreateImage",
        [&] {
            // An extent, depth or mip count of zero, or an unknown format, makes the creation
            // fail.
            const bool sized = desc.width > 0 && desc.height > 0 && desc.depth > 0 && desc.mipLevels > 0 &&
                desc.format != RenderFormat::UNKNOWN;
            return std::make_unique<RecordingTexture>(&log(), desc, sized);
        },
        std::to_string(desc.width) + "x" + std::to_string(desc.height));
}

std::unique_ptr<RenderAccelerationStructure> RecordingDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    return createRecorded<RecordingAccelerationStructure>(*this, "createAccelerationStructure",
        "vkCreateAccelerationStructureKHR",
        [&] { return std::make_unique<RecordingAccelerationStructure>(&log(), desc); });
}

std::unique_ptr<RenderPool> RecordingDevice::createPool(const RenderPoolDesc &desc) {
    // The pool gets the device itself and not just its log, since it has to ask for injected
    // failures later.
    return createRecorded<RecordingPool>(*this, "createPool", "vmaCreatePool",
        [&] { return std::make_unique<RecordingPool>(this, desc); });
}

std::unique_ptr<RenderPipelineLayout> RecordingDevice::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return createRecorded<RecordingPipelineLayout>(*this, "createPipelineLayout", "vkCreatePipelineLayout",
        [&] { return std::make_unique<RecordingPipelineLayout>(&log(), desc); });
}

std::unique_ptr<RenderCommandFence> RecordingDevice::createCommandFence() {
    return createRecorded<RecordingCommandFence>(*this, "createCommandFence", "vkCreateFence",
        [&] { return std::make_unique<RecordingCommandFence>(&log()); });
}

std::unique_ptr<RenderCommandSemaphore> RecordingDevice::createCommandSemaphore() {
    return createRecorded<RecordingCommandSemaphore>(*this, "createCommandSemaphore", "vkCreateSemaphore",
        [&] { return std::make_unique<RecordingCommandSemaphore>(&log()); });
}

std::unique_ptr<RenderFramebuffer> RecordingDevice::createFramebuffer(const RenderFramebufferDesc &desc) {
    // Two kinds of outcome: attachments that do not fit together give null, while an attachment
    // with the wrong usage flag is reported as a misuse and does not by itself stop the creation.
    return createRecorded<RecordingFramebuffer>(*this, "createFramebuffer", "vkCreateFramebuffer",
        [&] { return std::make_unique<RecordingFramebuffer>(&log(), desc); });
}

void RecordingDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
    const RenderBottomLevelASMesh *meshes, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) {
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount && meshes != nullptr; i++) {
        // Triangles per mesh, from the indices when there are some and otherwise from the
        // vertices: 36 indices give 12, and 8 vertices without indices give 2. The division is
        // done per mesh, so leftovers of different meshes do not add up to a triangle.
        buildInfo.primitiveCount += (meshes[i].indexCount > 0 ? meshes[i].indexCount : meshes[i].vertexCount) / 3;
    }
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Invented sizes that grow with the input, 12 triangles giving 256 x 13 = 3328. The added one
    // keeps them above zero, since createBuffer refuses a size of 0.
    buildInfo.accelerationStructureSize = 256 * (uint64_t(buildInfo.primitiveCount) + 1);
    buildInfo.scratchSize = 256 * (uint64_t(meshCount) + 1);
    buildInfo.buildData.assign(meshCount * sizeof(RenderBottomLevelASMesh), 0);
    // The guard matters because memcpy must not be given a null source. Without meshes the data
    // stays as zeros.
    if (meshCount > 0 && meshes != nullptr) {
        std::memcpy(buildInfo.buildData.data(), meshes, meshCount * sizeof(RenderBottomLevelASMesh));
    }
    record("setBottomLevelASBuildInfo", std::to_string(meshCount) + " meshes");
}

void RecordingDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
    const RenderTopLevelASInstance *, uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) {
    constexpr uint64_t InstanceBytes = 64;
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Rounds up to a multiple of 256: five instances take 320 bytes and get 512, and no instances
    // give an empty buffer. The instances themselves are not read, so the data is zeros of the
    // right length.
    buildInfo.instancesBufferData.assign(((instanceCount * InstanceBytes + 255) / 256) * 256, 0);
    buildInfo.accelerationStructureSize = 256 * (uint64_t(instanceCount) + 1);
    buildInfo.scratchSize = 256 * (uint64_t(instanceCount) + 1);
    record("setTopLevelASBuildInfo", std::to_string(instanceCount) + " instances");
}

void RecordingDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
    const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline, RenderDescriptorSet **,
    uint32_t descriptorSetCount) {
    // A plain layout: 64 bytes per program record, the four groups one after the other.
    constexpr uint32_t RecordBytes = 64;
    uint64_t offset = 0;
    // Puts a group at the running offset and moves the offset on, so the order of the calls below
    // is the order in the table. One ray generation, two miss, one hit and no callable record
    // start at 0, 64, 192 and 256, and the table has 256 bytes.
    auto place = [&](const RenderShaderBindingGroup &group, RenderShaderBindingGroupInfo &info) {
        info.offset = offset;
        info.stride = RecordBytes;
        info.size = uint64_t(group.pipelineProgramsCount) * RecordBytes;
        info.startIndex = 0;
        offset += info.size;
    };
    place(groups.rayGen, tableInfo.groups.rayGen);
    place(groups.miss, tableInfo.groups.miss);
    place(groups.hitGroup, tableInfo.groups.hitGroup);
    place(groups.callable, tableInfo.groups.callable);
    // After the four groups the offset equals the total size. The records are zeros, as no shader
    // handles exist here.
    tableInfo.tableBufferData.assign(offset, 0);
    record("setShaderBindingTableInfo", recordingLabel(pipeline) + " sets " + std::to_string(descriptorSetCount));
}

RenderSampleCounts RecordingDevice::getSampleCountsSupported(RenderFormat format) const {
    // Relies on the order of the format enumeration: values above BC7_UNORM_SRGB are not taken for
    // formats. These and block-compressed formats support no sample count, while the rest share
    // the one mask from the settings.
    if (format == RenderFormat::UNKNOWN || RenderFormatIsBlockCompressed(format) ||
        uint32_t(format) > uint32_t(RenderFormat::BC7_UNORM_SRGB)) {
        return RenderSampleCount::NONE;
    }
    return m_settings.sampleCounts;
}

// --- Interface ----------------------------------------------------------------------------

RecordingRenderInterface::RecordingRenderInterface(const RecordingInterfaceSettings &settings)
    : RecordingObject(settings.log != nullptr ? settings.log : &m_ownedLog, "RenderInterface", "interface", true),
      m_log(settings.log != nullptr ? settings.log : &m_ownedLog), m_settings(settings) {
    // m_ownedLog comes from RecordingLogOwner, a base constructed before RecordingObject.
    m_capabilities.shaderFormat = settings.shaderFormat;
}

RecordingRenderInterface::~RecordingRenderInterface() = default;

std::unique_ptr<RenderDevice> RecordingRenderInterface::createDevice() {
    // Imitates a machine without a usable device. The attempt is logged, so a test can see that it
    // was made.
    if (!m_settings.deviceAvailable) {
        record("createDevice", "none");
        return nullptr;
    }
    auto device = std::make_unique<RecordingDevice>(m_log, m_settings.device);
    // Makes the interface the parent, so destroying it before the device is reported. The order
    // matters most when the interface uses its own log, because the device and its objects write
    // to that log until they are destroyed.
    m_log->adopt(device.get(), this);
    record("createDevice", device->label());
    return device;
}

} // namespace Vesmer
