/*
 * Records rendering commands into a D3D12 command list, translating the renderer's structures into
 * native ones on the way. A recording runs from begin to end; in between, the layout, pipeline and
 * framebuffer setters remember what was bound, and later calls check against it, so layouts come
 * before push constants and descriptor sets, and a framebuffer before clears. Calls that lack
 * something they need are mostly skipped with a message through report. A shared state object
 * decides which redundant calls can be dropped, and native arrays are built in per-thread scratch
 * lists.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_encodings.h"
#include "d3d12/portable/d3d12_pipeline_values.h"

#include <cstdio>

namespace Vesmer {

namespace {

// Reused by every list recorded on the thread and emptied at each use, so recording allocates
// nothing once they have grown.
struct RecordingScratch {
    // Each purpose has its own list because uses can overlap: barriers keeps filling this one
    // while it sets sample positions, which go through the two position lists below.
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    std::vector<D3D12SamplePosition> samplePositions;
    std::vector<D3D12_SAMPLE_POSITION> nativePositions;
    std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexViews;
    std::vector<D3D12_VIEWPORT> viewports;
    std::vector<D3D12_RECT> scissors;
    std::vector<D3D12_RECT> colorClearRects;
    std::vector<D3D12_RECT> depthClearRects;
};

// One set per thread lets lists be recorded on several threads without locking. Pointers into
// these vectors hold only until the same vector is next used on the thread, so pass them to D3D12
// straight away.
RecordingScratch &scratch() {
    thread_local RecordingScratch lists;
    return lists;
}

D3D12_VIEWPORT nativeViewport(const RenderViewport &viewport) {
    return {viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth, viewport.maxDepth};
}

D3D12_RECT nativeRect(const RenderRect &rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The rectangles of a clear in `list`; none for a count of 0, which clears everything.
const D3D12_RECT *nativeRects(std::vector<D3D12_RECT> &list, const RenderRect *rects, uint32_t &count) {
    // The count is changed for the caller too, so that it always matches the returned pointer: a
    // null array with a count of 3 comes back as nullptr and 0. Callers must therefore read the
    // count after this call, not within the same argument list.
    if (rects == nullptr) {
        count = 0;
    }
    list.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        list[i] = nativeRect(rects[i]);
    }
    return count > 0 ? list.data() : nullptr;
}

// Moves all subresources at once, which fits the single state value kept for each resource.
// Tracking mips or slices separately would need more than a change here.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource *resource, uint32_t before, uint32_t after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(before);
    barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(after);
    return barrier;
}

// Makes later unordered accesses wait for earlier ones to the same resource. No state changes, so
// a transition could not express it.
D3D12_RESOURCE_BARRIER unorderedBarrier(ID3D12Resource *resource) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

ID3D12Resource *resourceOf(const RenderBuffer *buffer) {
    return buffer != nullptr ? static_cast<const D3D12Buffer *>(buffer)->d3d.get() : nullptr;
}

ID3D12Resource *resourceOf(const RenderTexture *texture) {
    return texture != nullptr ? static_cast<const D3D12Texture *>(texture)->d3d.get() : nullptr;
}

} // namespace

// A reference without a buffer gives address 0 whatever its offset, which D3D12 reads as a null
// view. Otherwise the offset is in bytes: 256 gives the buffer's start plus 256.
uint64_t d3d12Address(const RenderBufferReference &reference) {
    ID3D12Resource *resource = resourceOf(reference.ref);
    return resource != nullptr ? resource->GetGPUVirtualAddress() + reference.offset : 0;
}

// The native list is held in a local and moved into d3d as the last step, so each early return
// leaves d3d empty. That is how a failed construction can be told from a good one.
D3D12CommandList::D3D12CommandList(D3D12CommandQueue *queue, RenderCommandListType type)
    : device(queue->device), type(type) {
    uint32_t listType = 0;
    if (!d3d12CommandListType(type, listType)) {
        fprintf(stderr, "createCommandList refused list type %u: only direct, compute and copy lists exist.\n",
            static_cast<uint32_t>(type));
        return;
    }
    const auto nativeType = static_cast<D3D12_COMMAND_LIST_TYPE>(listType);
    HRESULT result = device->d3d->CreateCommandAllocator(nativeType, IID_PPV_ARGS(commandAllocator.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateCommandAllocator", result);
        return;
    }
    D3D12Ref<ID3D12GraphicsCommandList> list;
    result = device->d3d->CreateCommandList(0, nativeType, commandAllocator.get(), nullptr, IID_PPV_ARGS(list.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateCommandList", result);
        return;
    }
    // Created open; a list starts closed until begin.
    list->Close();
    // These later interfaces are optional. A failed query leaves the pointer empty, and the code
    // that needs d3d1 tests it before use, so the results are not checked here.
    list->QueryInterface(IID_PPV_ARGS(d3d1.put()));
    list->QueryInterface(IID_PPV_ARGS(d3d4.put()));
    d3d = std::move(list);
}

// Only the problem is passed to firstReport, not the operation. Two operations that share a
// problem, such as clearColor and clearDepth without a framebuffer, are therefore the same case to
// it.
void D3D12CommandList::report(D3D12ListProblem problem, const char *operation, const char *text) {
    if (state.firstReport(problem)) {
        fprintf(stderr, "D3D12CommandList::%s %s\n", operation, text);
    }
}

// The allocator owns the memory of the recorded commands, so the GPU must have finished with the
// previous recording before this is called. The allocator is reset first, while the list is still
// closed, and the list then starts again on the emptied memory.
void D3D12CommandList::begin() {
    HRESULT result = commandAllocator->Reset();
    if (FAILED(result)) {
        d3d12ReportFailure("Reset", result);
    }
    result = d3d->Reset(commandAllocator.get(), nullptr);
    if (FAILED(result)) {
        d3d12ReportFailure("Reset", result);
    }
    open = true;
}

// Sample positions go back to the standard ones before Close, as a closed list takes no more
// commands. The remembered bindings are dropped because a native list starts its next recording
// without them; keeping them would let calls pass their checks with nothing bound.
void D3D12CommandList::end() {
    resetSamplePositions();
    const HRESULT result = d3d->Close();
    if (FAILED(result)) {
        d3d12ReportFailure("Close", result);
    }
    open = false;
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    state.end();
}

// --- Barriers -----------------------------------------------------------------------------------

void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
    uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) {
    // Barriers are gathered here and recorded in one call at the end, except those of multisampled
    // depth targets, which are recorded at once. Those exceptions therefore come before the
    // gathered ones, whatever their place in the arrays.
    std::vector<D3D12_RESOURCE_BARRIER> &queued = scratch().barriers;
    queued.clear();
    for (uint32_t i = 0; bufferBarriers != nullptr && i < bufferBarriersCount; i++) {
        auto *buffer = static_cast<D3D12Buffer *>(bufferBarriers[i].buffer);
        if (buffer == nullptr) {
            report(D3D12ListProblem::NO_RESOURCE, "barriers", "skipped a barrier without its buffer.");
            continue;
        }
        const RenderBufferFlags flags = buffer->getDesc().flags;
        // The wanted state follows from stages, access and buffer flags, and is compared with the
        // state tracked on the buffer. That tracked state changes while recording, not when the
        // GPU runs, so lists must be submitted in the order in which they recorded barriers for a
        // shared resource.
        const uint32_t next = d3d12BufferState(stages, bufferBarriers[i].accessBits, flags);
        switch (d3d12BufferBarrier(buffer->resourceStates, next, flags)) {
        case D3D12BarrierKind::TRANSITION:
            queued.push_back(transition(buffer->d3d.get(), buffer->resourceStates, next));
            break;
        case D3D12BarrierKind::UNORDERED:
            queued.push_back(unorderedBarrier(buffer->d3d.get()));
            break;
        case D3D12BarrierKind::NONE:
            break;
        }
        // Updated straight away so that a buffer listed twice in one call works: the second entry
        // starts from the state the first one left, as D3D12 requires of consecutive transitions.
        buffer->resourceStates = next;
    }

    bool samplePositionsSet = false;
    for (uint32_t i = 0; textureBarriers != nullptr && i < textureBarriersCount; i++) {
        auto *texture = static_cast<D3D12Texture *>(textureBarriers[i].texture);
        if (texture == nullptr) {
            report(D3D12ListProblem::NO_RESOURCE, "barriers", "skipped a barrier without its texture.");
            continue;
        }
        const RenderTextureDesc &desc = texture->getDesc();
        const uint32_t next = d3d12TextureState(stages, textureBarriers[i].layout, desc.flags);
        const D3D12BarrierKind kind = d3d12TextureBarrier(texture->resourceStates, next, desc.flags);
        // The layout is stored even when no barrier is needed, so it stays current although the
        // native state does not change.
        texture->setLayout(textureBarriers[i].layout);
        if (kind == D3D12BarrierKind::NONE) {
            continue;
        }
        const D3D12_RESOURCE_BARRIER barrier = kind == D3D12BarrierKind::TRANSITION
            ? transition(texture->d3d.get(), texture->resourceStates, next)
            : unorderedBarrier(texture->d3d.get());
        // The barrier above has already copied the old state, so the tracked value can move on.
        // Doing this before building the barrier would give it equal before and after states.
        texture->resourceStates = next;
        if (d3d12BarrierNeedsSamplePositions(desc)) {
            // A multisampled depth target changes state under its own sample positions.
            setSamplePositions(texture);
            d3d->ResourceBarrier(1, &barrier);
            samplePositionsSet = true;
        } else {
            queued.push_back(barrier);
        }
    }
    if (samplePositionsSet) {
        // One reset after the loop is enough, since each multisampled depth target sets its own
        // positions first. It also puts the gathered barriers below under the standard positions.
        resetSamplePositions();
    }
    if (!queued.empty()) {
        d3d->ResourceBarrier(static_cast<UINT>(queued.size()), queued.data());
    }
}

// --- Sample positions ---------------------------------------------------------------------------

void D3D12CommandList::applySamplePositions(D3D12SamplePositionCall call) {
    // Platforms without the later list interface have the standard positions only.
    if (call == D3D12SamplePositionCall::NONE || !d3d1) {
        return;
    }
    // Zero counts with a null array are how D3D12 is told to return to its standard positions.
    if (call == D3D12SamplePositionCall::RESET) {
        d3d1->SetSamplePositions(0, 0, nullptr);
        return;
    }
    // The positions were left in the scratch list by the state call whose result is being applied,
    // so nothing may refill that list in between.
    RecordingScratch &lists = scratch();
    lists.nativePositions.resize(lists.samplePositions.size());
    for (size_t i = 0; i < lists.samplePositions.size(); i++) {
        lists.nativePositions[i] = {lists.samplePositions[i].x, lists.samplePositions[i].y};
    }
    // The 1 is the number of pixels in the pattern, so every pixel shares it. With four positions
    // the call is for 4 samples per pixel and 1 pixel.
    d3d1->SetSamplePositions(static_cast<UINT>(lists.nativePositions.size()), 1, lists.nativePositions.data());
}

// Used around copies, resolves and depth barriers, which work on one texture whatever framebuffer
// is set. Callers follow it with resetSamplePositions so the texture's pattern does not carry over
// to later commands.
void D3D12CommandList::setSamplePositions(const RenderTexture *texture) {
    applySamplePositions(state.applyTexture(texture->getDesc().multisampling, scratch().samplePositions));
}

void D3D12CommandList::resetSamplePositions() {
    applySamplePositions(state.reset());
}

// Draws and clears take their positions from the depth target of the current framebuffer. Checking
// at that point, and not in setFramebuffer, also covers a barrier or copy that reset the positions
// after the framebuffer was set.
void D3D12CommandList::checkFramebufferSamplePositions() {
    const D3D12Texture *depth = targetFramebuffer != nullptr ? targetFramebuffer->depthTarget : nullptr;
    applySamplePositions(state.checkFramebuffer(targetFramebuffer != nullptr,
        depth != nullptr ? &depth->getDesc().multisampling : nullptr, scratch().samplePositions));
}

// --- Draws and dispatches ---------------------------------------------------------------------

bool D3D12CommandList::drawReady(const char *operation) {
    // Every draw passes through here first and is dropped when this returns false. Topology is set
    // on the list in D3D12, separately from the pipeline object, so it is brought up to date here
    // from the pipeline last set, and only when takeTopology asks for it.
    if (activeGraphicsPipeline == nullptr) {
        report(D3D12ListProblem::NO_GRAPHICS_PIPELINE, operation, "skipped: no graphics pipeline is set.");
        return false;
    }
    if (state.takeTopology(activeGraphicsPipeline->topology)) {
        d3d->IASetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(activeGraphicsPipeline->topology));
    }
    checkFramebufferSamplePositions();
    return true;
}

// Goes straight to the list, as topology and framebuffer sample positions matter only to draws and
// clears.
void D3D12CommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    d3d->Dispatch(threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
    uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    if (drawReady("drawInstanced")) {
        d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
    }
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
    uint32_t startIndexLocation, int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    if (drawReady("drawIndexedInstanced")) {
        d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
            startInstanceLocation);
    }
}

// --- Pipelines, layouts, push constants and descriptor sets -------------------------------------

void D3D12CommandList::setPipeline(const RenderPipeline *pipeline) {
    if (pipeline == nullptr) {
        report(D3D12ListProblem::NO_PIPELINE, "setPipeline", "skipped: no pipeline was given.");
        return;
    }
    // The type field tells which class the pipeline really is, so the casts below are valid only
    // while each pipeline class sets it correctly.
    const auto *d3dPipeline = static_cast<const D3D12Pipeline *>(pipeline);
    switch (d3dPipeline->type) {
    case D3D12PipelineType::COMPUTE:
        d3d->SetPipelineState(static_cast<const D3D12ComputePipeline *>(d3dPipeline)->d3d.get());
        break;
    case D3D12PipelineType::GRAPHICS:
        // Kept for drawReady, which reads the topology from it; the pipeline must stay alive until
        // the last draw that uses it has been recorded.
        activeGraphicsPipeline = static_cast<const D3D12GraphicsPipeline *>(d3dPipeline);
        d3d->SetPipelineState(activeGraphicsPipeline->d3d.get());
        break;
    case D3D12PipelineType::RAYTRACING:
        if (raytracingReady("setPipeline")) {
            // Ray tracing pipelines are state objects, not pipeline states, and are set through a
            // later list interface; hence the readiness check before d3d4 is used.
            d3d4->SetPipelineState1(static_cast<const D3D12RaytracingPipeline *>(d3dPipeline)->stateObject.get());
        }
        break;
    }
}

// The layout is remembered as well as bound, because push constants and descriptor sets look up
// their root parameters in it. Graphics and compute have separate root signatures in D3D12, so
// setting one leaves the other in place.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    if (pipelineLayout == nullptr) {
        report(D3D12ListProblem::NO_COMPUTE_LAYOUT, "setComputePipelineLayout", "skipped: no layout was given.");
        return;
    }
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout *>(pipelineLayout);
    d3d->SetComputeRootSignature(activeComputePipelineLayout->rootSignature.get());
}

void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    if (pipelineLayout == nullptr) {
        report(D3D12ListProblem::NO_GRAPHICS_LAYOUT, "setGraphicsPipelineLayout", "skipped: no layout was given.");
        return;
    }
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout *>(pipelineLayout);
    d3d->SetGraphicsRootSignature(activeGraphicsPipelineLayout->rootSignature.get());
}

// Shared by the graphics, compute and ray tracing setters; `operation` carries the public name
// into the messages. The range index is used directly as the root parameter index, so a layout
// must place its push-constant ranges first in the root signature and in the same order.
void D3D12CommandList::pushConstants(bool graphics, uint32_t rangeIndex, const void *data, const char *operation) {
    const D3D12PipelineLayout *layout = graphics ? activeGraphicsPipelineLayout : activeComputePipelineLayout;
    if (layout == nullptr) {
        report(graphics ? D3D12ListProblem::NO_GRAPHICS_LAYOUT : D3D12ListProblem::NO_COMPUTE_LAYOUT, operation,
            "skipped: no pipeline layout is set.");
        return;
    }
    if (rangeIndex >= layout->pushConstantRanges.size() || data == nullptr) {
        report(D3D12ListProblem::NO_PUSH_CONSTANT_RANGE, operation,
            "skipped: the layout has no such push-constant range, or no data was given.");
        return;
    }
    // Root constants are counted in 32-bit values, so the byte size is rounded up: 12 bytes give
    // 15 / 4 = 3 values, and 10 bytes give 13 / 4 = 3 as well. D3D12 then reads 12 bytes, so
    // `data` must be readable up to the rounded size.
    const UINT values = (layout->pushConstantRanges[rangeIndex].size + 3) / 4;
    if (graphics) {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, values, data, 0);
    } else {
        d3d->SetComputeRoot32BitConstants(rangeIndex, values, data, 0);
    }
}

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(false, rangeIndex, data, "setComputePushConstants");
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(true, rangeIndex, data, "setGraphicsPushConstants");
}

// D3D12 allows one view heap and one sampler heap to be bound at a time, so all sets draw on the
// device's shared pair, and takeHeaps decides whether the call is needed.
void D3D12CommandList::setDescriptorHeaps() {
    if (state.takeHeaps()) {
        ID3D12DescriptorHeap *heaps[] = {device->viewHeapAllocator->getShaderVisibleHeap(),
            device->samplerHeapAllocator->getShaderVisibleHeap()};
        d3d->SetDescriptorHeaps(2, heaps);
    }
}

// Binds up to two tables for a set, one for views and one for samplers, since D3D12 keeps samplers
// in a heap of their own. A set with three views and no samplers binds the view table alone.
void D3D12CommandList::bindDescriptorSet(bool graphics, RenderDescriptorSet *descriptorSet, uint32_t setIndex,
    const char *operation) {
    const D3D12PipelineLayout *layout = graphics ? activeGraphicsPipelineLayout : activeComputePipelineLayout;
    if (layout == nullptr) {
        report(graphics ? D3D12ListProblem::NO_GRAPHICS_LAYOUT : D3D12ListProblem::NO_COMPUTE_LAYOUT, operation,
            "skipped: no pipeline layout is set.");
        return;
    }
    if (descriptorSet == nullptr) {
        report(D3D12ListProblem::NO_DESCRIPTOR_SET, operation, "skipped: no descriptor set was given.");
        return;
    }
    if (setIndex >= layout->setCount) {
        report(D3D12ListProblem::NO_SET_INDEX, operation, "skipped: the layout has no set at that index.");
        return;
    }
    auto *set = static_cast<D3D12DescriptorSet *>(descriptorSet);
    // The order matters: the set is flushed before its tables are bound, and the heaps are set
    // before the tables because table handles must point into the heaps bound at that time.
    set->flush();
    setDescriptorHeaps();
    if (set->viewAllocation.count > 0) {
        // A missing table skips only this half of the set; the samplers below are still handled.
        if (!layout->setHasViewTable[setIndex]) {
            report(D3D12ListProblem::NO_VIEW_TABLE, operation, "skipped the set's views: the layout has no table for them.");
        } else if (graphics) {
            // The set index is not the root index. The layout maps one to the other, as push
            // constants and other tables take up root parameters too.
            d3d->SetGraphicsRootDescriptorTable(layout->setViewRootIndices[setIndex], set->getViewTableStart());
        } else {
            d3d->SetComputeRootDescriptorTable(layout->setViewRootIndices[setIndex], set->getViewTableStart());
        }
    }
    if (set->samplerAllocation.count > 0) {
        if (!layout->setHasSamplerTable[setIndex]) {
            report(D3D12ListProblem::NO_SAMPLER_TABLE, operation,
                "skipped the set's samplers: the layout has no table for them.");
        } else if (graphics) {
            d3d->SetGraphicsRootDescriptorTable(layout->setSamplerRootIndices[setIndex], set->getSamplerTableStart());
        } else {
            d3d->SetComputeRootDescriptorTable(layout->setSamplerRootIndices[setIndex], set->getSamplerTableStart());
        }
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(false, descriptorSet, setIndex, "setComputeDescriptorSet");
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(true, descriptorSet, setIndex, "setGraphicsDescriptorSet");
}

// Ray tracing binds through the compute slots of the root signature.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

// Calls the shared helper and not setComputePushConstants, so that messages name the ray tracing
// call.
void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(false, rangeIndex, data, "setRaytracingPushConstants");
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(false, descriptorSet, setIndex, "setRaytracingDescriptorSet");
}

// --- Input assembly, viewports and framebuffers -------------------------------------------------

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    // A null view is passed on as null, which unbinds the index buffer.
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW native = {};
    native.BufferLocation = d3d12Address(view->buffer);
    native.SizeInBytes = view->size;
    native.Format = static_cast<DXGI_FORMAT>(D3D12Codes::format(view->format));
    d3d->IASetIndexBuffer(&native);
}

void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
    const RenderInputSlot *inputSlots, uint32_t inputSlotsCount) {
    if (views == nullptr) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    std::vector<D3D12_VERTEX_BUFFER_VIEW> &native = scratch().vertexViews;
    // Assigning, rather than resizing, clears what an earlier call left in the reused elements.
    native.assign(viewCount, {});
    for (uint32_t i = 0; i < viewCount; i++) {
        native[i].BufferLocation = d3d12Address(views[i].buffer);
        native[i].SizeInBytes = views[i].size;
        // The stride belongs to the input slot and not to the view, so it is looked up by absolute
        // slot number: with startSlot 2, the view at index 1 takes the stride of slot 3.
        native[i].StrideInBytes = d3d12VertexStride(startSlot + i, inputSlots, inputSlotsCount);
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, native.data());
}

void D3D12CommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    if (viewports == nullptr || count == 0) {
        return;
    }
    // The common single viewport is converted on the stack and needs no scratch list. An empty
    // call returns above and leaves the earlier viewports set.
    if (count == 1) {
        const D3D12_VIEWPORT viewport = nativeViewport(viewports[0]);
        d3d->RSSetViewports(1, &viewport);
        return;
    }
    std::vector<D3D12_VIEWPORT> &native = scratch().viewports;
    native.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        native[i] = nativeViewport(viewports[i]);
    }
    d3d->RSSetViewports(count, native.data());
}

void D3D12CommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    if (scissorRects == nullptr || count == 0) {
        return;
    }
    if (count == 1) {
        const D3D12_RECT rect = nativeRect(scissorRects[0]);
        d3d->RSSetScissorRects(1, &rect);
        return;
    }
    std::vector<D3D12_RECT> &native = scratch().scissors;
    native.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        native[i] = nativeRect(scissorRects[i]);
    }
    d3d->RSSetScissorRects(count, native.data());
}

void D3D12CommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    // Only the pointer is kept, so the framebuffer must outlive the draws and clears recorded with
    // it. Null is allowed and unbinds all targets; clears are then skipped until another one is
    // set.
    targetFramebuffer = static_cast<const D3D12Framebuffer *>(framebuffer);
    // Sample positions are not set here. The state is told of the change, and the next draw or
    // clear applies what the new framebuffer needs.
    state.framebufferChanged();
    if (targetFramebuffer == nullptr) {
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        return;
    }
    const std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> &colors = targetFramebuffer->colorHandles;
    // FALSE says the colour handles are a plain array with one entry for each target, not the
    // start of a contiguous range. A framebuffer with depth only passes a count of 0 and no array.
    d3d->OMSetRenderTargets(static_cast<UINT>(colors.size()), colors.empty() ? nullptr : colors.data(), FALSE,
        targetFramebuffer->depthTarget != nullptr ? &targetFramebuffer->depthHandle : nullptr);
}

void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) {
        report(D3D12ListProblem::NO_FRAMEBUFFER, "clearColor", "skipped: no framebuffer is set.");
        return;
    }
    if (attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        report(D3D12ListProblem::NO_COLOR_ATTACHMENT, "clearColor",
            "skipped: the framebuffer has no colour attachment at that index.");
        return;
    }
    // Follows the checks, so a skipped clear records nothing at all.
    checkFramebufferSamplePositions();
    const float color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    // Kept as a separate statement because nativeRects may set the count to 0, and the clear below
    // must see the new value.
    const D3D12_RECT *rects = nativeRects(scratch().colorClearRects, clearRects, clearRectsCount);
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, clearRectsCount, rects);
}

void D3D12CommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr) {
        report(D3D12ListProblem::NO_FRAMEBUFFER, "clearDepth", "skipped: no framebuffer is set.");
        return;
    }
    if (targetFramebuffer->depthTarget == nullptr) {
        report(D3D12ListProblem::NO_DEPTH_ATTACHMENT, "clearDepth", "skipped: the framebuffer has no depth attachment.");
        return;
    }
    checkFramebufferSamplePositions();
    const D3D12_RECT *rects = nativeRects(scratch().depthClearRects, clearRects, clearRectsCount);
    // The stencil flag is not passed in either case, so the stencil value of 0 has no effect.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle,
        clearDepth ? D3D12_CLEAR_FLAG_DEPTH : static_cast<D3D12_CLEAR_FLAGS>(0), depthValue, 0, clearRectsCount,
        rects);
}

// --- Copies and resolves ------------------------------------------------------------------------

void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
    uint64_t size) {
    // Offsets and size are in bytes, and both buffers must already be in copy states: none of the
    // copies here records a transition.
    if (dstBuffer.ref == nullptr || srcBuffer.ref == nullptr) {
        report(D3D12ListProblem::NO_RESOURCE, "copyBufferRegion", "skipped: a buffer is missing.");
        return;
    }
    d3d->CopyBufferRegion(resourceOf(dstBuffer.ref), dstBuffer.offset, resourceOf(srcBuffer.ref), srcBuffer.offset,
        size);
}

// Fills `native` for either a texture subresource or an image laid out in a buffer, and returns
// false if the caller must give up. A type whose matching resource pointer is null fits neither
// branch and ends in the report at the bottom.
bool D3D12CommandList::copyLocation(const RenderTextureCopyLocation &location, D3D12_TEXTURE_COPY_LOCATION &native) {
    native = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE && location.texture != nullptr) {
        native.pResource = resourceOf(location.texture);
        native.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        native.SubresourceIndex = location.subresourceIndex;
        return true;
    }
    if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT && location.buffer != nullptr) {
        // The renderer's footprint is converted to D3D12's terms first, and a refused conversion
        // stops the copy before anything is recorded.
        D3D12FootprintValues values;
        if (!d3d12PlacedFootprint(location.placedFootprint, values, "copyTextureRegion")) {
            return false;
        }
        native.pResource = resourceOf(location.buffer);
        native.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        native.PlacedFootprint.Offset = values.offset;
        native.PlacedFootprint.Footprint.Format = static_cast<DXGI_FORMAT>(values.format);
        native.PlacedFootprint.Footprint.Width = values.width;
        native.PlacedFootprint.Footprint.Height = values.height;
        native.PlacedFootprint.Footprint.Depth = values.depth;
        native.PlacedFootprint.Footprint.RowPitch = values.rowPitch;
        return true;
    }
    report(D3D12ListProblem::NO_RESOURCE, "copyTextureRegion",
        "skipped: a location names no texture subresource or buffer image.");
    return false;
}

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
    const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
    const RenderBox *srcBox) {
    D3D12_TEXTURE_COPY_LOCATION dst;
    D3D12_TEXTURE_COPY_LOCATION src;
    // Both locations are checked before the sample positions change, so an early return leaves
    // nothing to undo. If the destination fails, the source is not looked at.
    if (!copyLocation(dstLocation, dst) || !copyLocation(srcLocation, src)) {
        return;
    }
    // A null box copies the whole source. Right, bottom and back are exclusive, so left 0 and
    // right 16 cover 16 texels.
    D3D12_BOX box = {};
    if (srcBox != nullptr) {
        box = {static_cast<UINT>(srcBox->left), static_cast<UINT>(srcBox->top), static_cast<UINT>(srcBox->front),
            static_cast<UINT>(srcBox->right), static_cast<UINT>(srcBox->bottom), static_cast<UINT>(srcBox->back)};
    }
    // Only a texture destination has sample positions to keep; a buffer image has none.
    const bool textureDestination = dst.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    if (textureDestination) {
        setSamplePositions(dstLocation.texture);
    }
    d3d->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    if (textureDestination) {
        resetSamplePositions();
    }
}

void D3D12CommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    if (dstBuffer == nullptr || srcBuffer == nullptr) {
        report(D3D12ListProblem::NO_RESOURCE, "copyBuffer", "skipped: a buffer is missing.");
        return;
    }
    // Copies the entire resource, for which D3D12 requires both buffers to have the same size;
    // copyBufferRegion is the one for parts.
    d3d->CopyResource(resourceOf(dstBuffer), resourceOf(srcBuffer));
}

void D3D12CommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    if (dstTexture == nullptr || srcTexture == nullptr) {
        report(D3D12ListProblem::NO_RESOURCE, "copyTexture", "skipped: a texture is missing.");
        return;
    }
    // The destination's positions apply during the copy and are reset right after it, so later
    // commands do not inherit them.
    setSamplePositions(dstTexture);
    d3d->CopyResource(resourceOf(dstTexture), resourceOf(srcTexture));
    resetSamplePositions();
}

void D3D12CommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    if (dstTexture == nullptr || srcTexture == nullptr) {
        report(D3D12ListProblem::NO_RESOURCE, "resolveTexture", "skipped: a texture is missing.");
        return;
    }
    setSamplePositions(dstTexture);
    // Only subresource 0 is resolved, that is, the first mip of the first slice. The destination's
    // format decides how the samples are read and averaged.
    d3d->ResolveSubresource(resourceOf(dstTexture), 0, resourceOf(srcTexture), 0,
        static_cast<DXGI_FORMAT>(D3D12Codes::format(dstTexture->getDesc().format)));
    resetSamplePositions();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
    const RenderTexture *srcTexture, const RenderRect *srcRect) {
    if (dstTexture == nullptr || srcTexture == nullptr) {
        report(D3D12ListProblem::NO_RESOURCE, "resolveTextureRegion", "skipped: a texture is missing.");
        return;
    }
    // Region resolves exist only on the later list interface. There is no fallback, so the
    // destination keeps its contents when the interface is absent.
    if (!d3d1) {
        report(D3D12ListProblem::NO_REGION_RESOLVE, "resolveTextureRegion",
            "did nothing: the platform's command lists cannot resolve regions.");
        return;
    }
    // Without a source rectangle, null goes to D3D12 and the whole of subresource 0 is resolved.
    // The destination is given only by its top-left corner, as its extent follows from the source.
    D3D12_RECT rect = {};
    if (srcRect != nullptr) {
        rect = nativeRect(*srcRect);
    }
    setSamplePositions(dstTexture);
    d3d1->ResolveSubresourceRegion(resourceOf(dstTexture), 0, dstX, dstY, resourceOf(srcTexture), 0,
        srcRect != nullptr ? &rect : nullptr, static_cast<DXGI_FORMAT>(D3D12Codes::format(dstTexture->getDesc().format)),
        D3D12_RESOLVE_MODE_AVERAGE);
    resetSamplePositions();
}

} // namespace Vesmer
