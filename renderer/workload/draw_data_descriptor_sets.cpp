/*
 * Binds a workload's uploaded draw data to the compute passes that turn raw vertices into
 * processed and world-space ones, and records their dispatches. update comes first:
 * takeNewVertices sets the workload's vertex count against the used size of the outputs, puts the
 * new range into the pass constants and advances the outputs, then the lists are bound. record
 * follows and hands the stored constants and output pointers to recordPass, which sets barriers on
 * both sides of the dispatch. Progress through the vertices is kept in the workload's used sizes,
 * not in the set objects.
 */
#include "workload/draw_data_descriptor_sets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "workload/workload.h"
#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_library.h"

namespace Vesmer {

namespace {

constexpr uint32_t GroupSize = 64;

// One output of a vertex pass and the bytes it takes per vertex.
struct PassOutput {
    OutputBufferIndex index;
    uint64_t stride;
};

// The vertices recorded since the outputs were last advanced. The used size of the first output
// says where the pass stopped; it can only be past the vertex count if the lists were cleared
// without the outputs, and then nothing is new (the unsigned difference must not wrap). Outputs
// that are missing or too small for every vertex skip the pass: the shader would write past them.
uint32_t takeNewVertices(Workload& workload, const PassOutput* outputs, size_t outputCount, uint32_t& vertexStart,
                         RenderBuffer** buffers, const char* pass) {
    const uint64_t total = workload.vertexCount();
    // With 1600 bytes used at 16 bytes a vertex the pass has done 100 vertices; if the workload
    // now holds 130, the start is 100 and the count 30.
    const uint64_t start = workload.outputBuffers[outputs[0].index].used / outputs[0].stride;
    vertexStart = static_cast<uint32_t>(std::min<uint64_t>(start, UINT32_MAX));
    const uint64_t count = total > start ? total - start : 0;
    for (size_t i = 0; i < outputCount; ++i) {
        const OutputBuffer& output = workload.outputBuffers[outputs[i].index];
        buffers[i] = output.buffer.get();
        // The room is tested against all vertices, not just the new ones, since the outputs hold
        // the whole workload: 130 vertices at 16 bytes need a capacity of 2080. With nothing new
        // the test is skipped, so an output not yet made is no error then.
        if (count != 0 && (output.buffer == nullptr || output.capacity < outputs[i].stride * total)) {
            std::fprintf(stderr, "[vesmer] The %s pass has no room for its %llu vertices; they are not processed.\n",
                         pass, static_cast<unsigned long long>(total));
            return 0;
        }
    }
    // Used sizes move in a second loop, once all outputs have passed the test. A refusal above
    // therefore leaves them untouched, the outputs stay in step with one another, and the same
    // vertices are offered again at the next update.
    for (size_t i = 0; i < outputCount; ++i) {
        workload.outputBuffers[outputs[i].index].used += outputs[i].stride * count;
    }
    return static_cast<uint32_t>(count);
}

RenderBufferFormattedView* typedView(const BufferPair& pair, size_t view) {
    return view < pair.views.size() ? pair.views[view].get() : nullptr;
}

// Binds a draw-data list through one of its typed views; a list never uploaded, or without that
// view, stays unbound.
void bindFormatted(RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view = 0) {
    RenderBufferFormattedView* formatted = typedView(pair, view);
    if (pair.gpuBuffer != nullptr && formatted != nullptr) {
        set->setBuffer(index, pair.gpuBuffer.get(), 0, nullptr, formatted);
    }
}

void bindStructured(RenderDescriptorSet* set, uint32_t index, const RenderBuffer* buffer, uint32_t stride) {
    if (buffer != nullptr) {
        const RenderBufferStructuredView view{stride, 0};
        set->setBuffer(index, buffer, 0, &view);
    }
}

// One compute pass over `outputs`: they become shader-writable for the dispatch and readable by
// `readers` after it.
void recordPass(RenderWorker* worker, const FixedPipeline& pass, RenderBuffer* const* outputs, size_t outputCount,
                const void* constants, RenderDescriptorSet* set, uint32_t items, RenderBarrierStages readers) {
    // A missing pipeline or set drops the pass before any barrier is recorded, so the list is not
    // left with half a pass.
    if (pass.pipeline == nullptr || pass.pipelineLayout == nullptr || set == nullptr) {
        return;
    }
    RenderCommandList* list = worker->commandList.get();
    // Room for three outputs, the largest count passed by the callers here; a pass with more needs
    // a larger array.
    RenderBufferBarrier barriers[3];
    for (size_t i = 0; i < outputCount; ++i) {
        barriers[i] = {outputs[i], RenderBufferAccess::WRITE};
    }
    list->barriers(RenderBarrierStage::COMPUTE, barriers, static_cast<uint32_t>(outputCount), nullptr, 0);
    list->setComputePipelineLayout(pass.pipelineLayout.get());
    list->setPipeline(pass.pipeline.get());
    list->setComputePushConstants(0, constants);
    list->setComputeDescriptorSet(set, 0);
    // Rounds up so that a partly filled last group still runs: 64 items give 1 group, 65 give 2.
    list->dispatch((items + GroupSize - 1) / GroupSize, 1, 1);
    for (size_t i = 0; i < outputCount; ++i) {
        barriers[i].accessBits = RenderBufferAccess::READ;
    }
    list->barriers(readers, barriers, static_cast<uint32_t>(outputCount), nullptr, 0);
}

// The first entry decides where the pass resumes. The order is also the order of m_outputs, so
// entry 0 has to stay the positions that the modify pass binds, and the strides have to agree with
// those given to bindStructured in update.
constexpr PassOutput ProcessOutputs[] = {
    {ProcessedPositionsOutput, 16}, {ProcessedTexcoordsOutput, 8}, {ProcessedColorsOutput, 16}};
constexpr PassOutput WorldOutputs[] = {
    {WorldPositionsOutput, 16}, {WorldNormalsOutput, 16}, {WorldVelocitiesOutput, 16}};

} // namespace

DrawDataDescriptorSets::DrawDataDescriptorSets(RenderDevice* device)
    : m_process{}, m_modify{}, m_processSet(std::make_unique<RSPProcessDescriptorSet>(device)),
      m_modifySet(std::make_unique<RSPModifyDescriptorSet>(device)) {}

// Defined here because the set types are only declared in the header, and a unique_ptr needs the
// complete type to delete its object.
DrawDataDescriptorSets::~DrawDataDescriptorSets() {
    m_modifySet.reset();
    m_processSet.reset();
}

void DrawDataDescriptorSets::update(RenderWorker*, Workload& workload, float prevFrameWeight, float curFrameWeight) {
    // Fills vertexStart and m_outputs as well as the count. The used sizes advance at this point,
    // before anything is recorded, so a second update without a record in between would pass over
    // these vertices.
    m_process.vertexCount = takeNewVertices(workload, ProcessOutputs, 3, m_process.vertexStart, m_outputs, "vertex");
    m_process.prevFrameWeight = prevFrameWeight;
    m_process.curFrameWeight = curFrameWeight;

    const auto& buffers = workload.drawDataBuffers;
    if (RenderDescriptorSet* set = m_processSet->get()) {
        const RSPProcessDescriptorSet& s = *m_processSet;
        bindFormatted(set, s.srcPos, buffers[PosShortsBuffer]);
        bindFormatted(set, s.srcVel, buffers[VelShortsBuffer]);
        bindFormatted(set, s.srcTc, buffers[TexcoordsBuffer]);
        bindFormatted(set, s.srcCol, buffers[ColorBytesBuffer]);
        // Normals come from the same buffer as the colours, read through its second typed view.
        bindFormatted(set, s.srcNorm, buffers[ColorBytesBuffer], 1);
        bindFormatted(set, s.srcViewProjIndices, buffers[ViewProjIndicesBuffer]);
        bindFormatted(set, s.srcWorldIndices, buffers[WorldIndicesBuffer]);
        bindFormatted(set, s.srcFogIndices, buffers[FogIndicesBuffer]);
        bindFormatted(set, s.srcLightIndices, buffers[LightIndicesBuffer]);
        bindFormatted(set, s.srcLightCounts, buffers[LightCountsBuffer]);
        bindFormatted(set, s.srcLookAtIndices, buffers[LookAtIndicesBuffer]);
        bindStructured(set, s.rspViewportVector, buffers[ViewportsBuffer].gpuBuffer.get(), sizeof(RSPViewport));
        bindStructured(set, s.rspFogVector, buffers[FogsBuffer].gpuBuffer.get(), sizeof(RSPFog));
        bindStructured(set, s.rspLightVector, buffers[LightsBuffer].gpuBuffer.get(), sizeof(RSPLight));
        bindStructured(set, s.rspLookAtVector, buffers[LookAtsBuffer].gpuBuffer.get(), sizeof(RSPLookAt));
        bindStructured(set, s.viewProjTransforms, buffers[ViewProjTransformsBuffer].gpuBuffer.get(), sizeof(Matrix4));
        bindStructured(set, s.worldTransforms, buffers[WorldTransformsBuffer].gpuBuffer.get(), sizeof(Matrix4));
        bindStructured(set, s.dstPos, m_outputs[0], 16);
        bindStructured(set, s.dstTc, m_outputs[1], 8);
        bindStructured(set, s.dstCol, m_outputs[2], 16);
    }

    // Counts the whole list of modifications, not those added since the last update, unlike the
    // vertex count above.
    m_modify.modifyCount = static_cast<uint32_t>(workload.modifyEntries.size()) & 0x7FFFFFFFu;
    if (RenderDescriptorSet* set = m_modifySet->get()) {
        bindFormatted(set, m_modifySet->srcModifyPos, buffers[ModifyEntriesBuffer]);
        bindStructured(set, m_modifySet->screenPos, m_outputs[0], 16);
    }
    // Modifications move processed positions: without that output there is nothing to move.
    if (m_outputs[0] == nullptr) {
        m_modify.modifyCount = 0;
    }
}

// Vertex processing goes first because the modify pass writes into the same positions buffer; the
// other way round, processing could write over moved positions. The barriers of recordPass order
// the two dispatches.
void DrawDataDescriptorSets::record(RenderWorker* worker, const ShaderLibrary* library) {
    if (m_process.vertexCount != 0) {
        recordPass(worker, library->rspProcess, m_outputs, 3, &m_process, m_processSet->get(), m_process.vertexCount,
                   RenderBarrierStage::GRAPHICS);
    }
    if (m_modify.modifyCount != 0) {
        recordPass(worker, library->rspModify, m_outputs, 1, &m_modify, m_modifySet->get(), m_modify.modifyCount,
                   RenderBarrierStage::GRAPHICS);
    }
}

WorkloadDescriptorSet::WorkloadDescriptorSet(RenderDevice* device)
    : m_world{}, m_worldSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

WorkloadDescriptorSet::~WorkloadDescriptorSet() = default;

// Keeps its own place in the vertices through the used size of the world positions, so its
// progress does not depend on that of the processed outputs.
void WorkloadDescriptorSet::update(RenderWorker*, Workload& workload, float prevFrameWeight, float curFrameWeight) {
    m_world.vertexCount = takeNewVertices(workload, WorldOutputs, 3, m_world.vertexStart, m_outputs, "world");
    m_world.prevFrameWeight = prevFrameWeight;
    m_world.curFrameWeight = curFrameWeight;
    RenderDescriptorSet* set = m_worldSet->get();
    if (set == nullptr) {
        return;
    }
    const auto& buffers = workload.drawDataBuffers;
    const RSPWorldDescriptorSet& s = *m_worldSet;
    bindFormatted(set, s.srcPos, buffers[PosShortsBuffer]);
    bindFormatted(set, s.srcVel, buffers[VelShortsBuffer]);
    bindFormatted(set, s.srcNorm, buffers[ColorBytesBuffer], 1);
    bindFormatted(set, s.srcIndices, buffers[WorldIndicesBuffer]);
    bindStructured(set, s.worldMats, buffers[WorldTransformsBuffer].gpuBuffer.get(), sizeof(Matrix4));
    bindStructured(set, s.invTWorldMats, buffers[InvTWorldTransformsBuffer].gpuBuffer.get(), sizeof(Matrix4));
    bindStructured(set, s.prevWorldMats, buffers[PrevWorldTransformsBuffer].gpuBuffer.get(), sizeof(Matrix4));
    bindStructured(set, s.dstPos, m_outputs[0], 16);
    bindStructured(set, s.dstNorm, m_outputs[1], 16);
    bindStructured(set, s.dstVel, m_outputs[2], 16);
}

void WorkloadDescriptorSet::record(RenderWorker* worker, const ShaderLibrary* library) {
    if (m_world.vertexCount != 0) {
        // The readers named here are compute work, not the graphics stages given for the processed
        // vertices, so a draw reading these outputs directly would need another barrier.
        recordPass(worker, library->rspWorld, m_outputs, 3, &m_world, m_worldSet->get(), m_world.vertexCount,
                   RenderBarrierStage::COMPUTE);
    }
}

} // namespace Vesmer
