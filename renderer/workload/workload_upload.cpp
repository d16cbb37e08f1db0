// Bringing a workload's draw data to the GPU: which list goes to which buffer with which views,
// only the elements added since the last upload, and the outputs of the vertex pass.
#include <vector>

#include "workload/workload.h"
#include "common/render_worker.h"

namespace Vesmer {

namespace {

// Lists with this flag name one or more typed views in their upload job; lists without it pass no
// formats and rely on the stride alone.
constexpr RenderBufferFlags Formatted = RenderBufferFlag::FORMATTED;
constexpr RenderBufferFlags Structured = RenderBufferFlag::STORAGE;

} // namespace

// Sets each range's end to the list's present size and leaves first alone, so first to count is
// what still has to go up. With 100 elements uploaded and 130 in the list, the range is 100 to
// 130. Call it after the lists are filled and before uploadDrawData.
void Workload::updateUploadRanges() {
    // The position in this array is the DrawDataList value used to index uploadRanges, so the
    // order must follow that enumeration. Modify entries count twice because they are uploaded as
    // 32-bit words, two to an entry.
    const uint64_t counts[DrawDataListCount] = {
        posShorts.size(),
        velShorts.size(),
        texcoords.size(),
        colorBytes.size(),
        viewProjIndices.size(),
        worldIndices.size(),
        fogIndices.size(),
        lightIndices.size(),
        lightCounts.size(),
        lookAtIndices.size(),
        faceIndices.size(),
        modifyEntries.size() * 2,
        rdpParams.size(),
        drawExtras.size(),
        renderParams.size(),
        viewProjTransforms.size(),
        worldTransforms.size(),
        rdpTiles.size(),
        gpuTiles.size(),
        drawTiles.size(),
        viewports.size(),
        fogs.size(),
        lights.size(),
        lookAts.size(),
        loadOperations.size(),
        rectPositions.size(),
        rectTexcoords.size(),
        rectColors.size(),
    };
    for (uint32_t i = 0; i < DrawDataListCount; ++i) {
        uploadRanges[i].count = counts[i];
    }
}

// Builds one job per list and hands them over together. Sources point into the vectors, so no list
// may grow or be freed until the uploader has read it. Some counted lists, such as the transforms
// and draw tiles, get no job here.
void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    const bool raytracing = worker->device->getCapabilities().raytracing;
    thread_local std::vector<BufferUploadJob> jobs;
    jobs.clear();
    auto add = [&](DrawDataList list, DrawDataBuffer destination, const void* source, uint64_t stride,
                   RenderBufferFlags usage, std::vector<RenderFormat> formats) {
        BufferUploadJob& job = jobs.emplace_back();
        // The start of the whole list, not of the new part; the range tells where to begin, in
        // elements of stride bytes.
        job.source = source;
        job.first = uploadRanges[list].first;
        job.count = uploadRanges[list].count;
        job.stride = stride;
        job.usage = usage;
        job.formats = std::move(formats);
        job.destination = &drawDataBuffers[destination];
    };
    // The acceleration structure usage is requested only where the device reports ray tracing.
    const RenderBufferFlags faceUsage = RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE |
        (raytracing ? RenderBufferFlags(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) : RenderBufferFlag::NONE);
    const RenderBufferFlags indexUsage = Structured | Formatted;

    add(PosShortsList, PosShortsBuffer, posShorts.data(), 2, Formatted, {RenderFormat::R16_SINT});
    add(VelShortsList, VelShortsBuffer, velShorts.data(), 2, Formatted, {RenderFormat::R16_SINT});
    // An element is a single float, so a coordinate pair takes two.
    add(TexcoordsList, TexcoordsBuffer, texcoords.data(), 4, Formatted | RenderBufferFlag::VERTEX,
        {RenderFormat::R32_FLOAT});
    // Two views of the same bytes let shaders read them unsigned or signed: 0xFF is 255 in one and
    // -1 in the other.
    add(ColorBytesList, ColorBytesBuffer, colorBytes.data(), 1, indexUsage,
        {RenderFormat::R8_UINT, RenderFormat::R8_SINT});
    add(ViewProjIndicesList, ViewProjIndicesBuffer, viewProjIndices.data(), 2, indexUsage, {RenderFormat::R16_UINT});
    add(WorldIndicesList, WorldIndicesBuffer, worldIndices.data(), 2, indexUsage, {RenderFormat::R16_UINT});
    add(FogIndicesList, FogIndicesBuffer, fogIndices.data(), 2, indexUsage, {RenderFormat::R16_UINT});
    add(LightIndicesList, LightIndicesBuffer, lightIndices.data(), 2, indexUsage, {RenderFormat::R16_UINT});
    add(LightCountsList, LightCountsBuffer, lightCounts.data(), 1, indexUsage, {RenderFormat::R8_UINT});
    add(LookAtIndicesList, LookAtIndicesBuffer, lookAtIndices.data(), 2, indexUsage, {RenderFormat::R16_UINT});
    add(FaceIndicesList, FaceIndicesBuffer, faceIndices.data(), 4, faceUsage, {});
    add(ModifyEntriesList, ModifyEntriesBuffer, modifyEntries.data(), 4, Formatted, {RenderFormat::R32_UINT});
    add(RDPParamsList, RDPParamsBuffer, rdpParams.data(), sizeof(RDPParams), Structured, {});
    add(RenderParamsList, RenderParamsBuffer, renderParams.data(), sizeof(ShaderDescription), Structured, {});
    add(RDPTilesList, RDPTilesBuffer, rdpTiles.data(), sizeof(RDPTile), Structured, {});
    add(GPUTilesList, GPUTilesBuffer, gpuTiles.data(), sizeof(GPUTile), Structured, {});
    add(ViewportsList, ViewportsBuffer, viewports.data(), sizeof(RSPViewport), Structured, {});
    add(FogsList, FogsBuffer, fogs.data(), sizeof(RSPFog), Structured, {});
    add(LightsList, LightsBuffer, lights.data(), sizeof(RSPLight), Structured, {});
    add(LookAtsList, LookAtsBuffer, lookAts.data(), sizeof(RSPLookAt), Structured, {});
    add(RawPositionsList, RawPositionsBuffer, rectPositions.data(), 4, RenderBufferFlag::VERTEX, {});
    add(RawTexcoordsList, RawTexcoordsBuffer, rectTexcoords.data(), 4, RenderBufferFlag::VERTEX, {});
    add(RawColorsList, RawColorsBuffer, rectColors.data(), 4, RenderBufferFlag::VERTEX, {});
    uploader->submit(worker, jobs);
}

// Makes room for at least the given bytes, growing by half and rounding up to 256: 1000 bytes ask
// for 1500 and get 1536. A request for 0 creates nothing. Growing discards the old contents, and
// the GPU must no longer be using the old buffer.
void Workload::ensureOutputBuffer(RenderWorker* worker, OutputBuffer& output, uint64_t bytes,
                                  RenderBufferFlags usage) {
    if (output.capacity >= bytes) {
        return;
    }
    const uint64_t capacity = (bytes * 3 / 2 + 255) / 256 * 256;
    output.buffer.reset();
    output.capacity = 0;
    output.used = 0;
    output.buffer = worker->device->createBuffer(
        RenderBufferDesc::DefaultBuffer(capacity, usage | RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    // After a failed creation the capacity stays 0, so the next call that needs room tries again.
    if (output.buffer != nullptr) {
        output.capacity = capacity;
    }
}

// Sizes the vertex pass outputs from the current vertex count, so it must run once the vertices
// are known and before the pass is recorded. An output that grows becomes a new buffer object, and
// bindings to the old one must be renewed.
void Workload::prepareOutputBuffers(RenderWorker* worker) {
    const uint64_t n = vertexCount();
    const bool raytracing = worker->device->getCapabilities().raytracing;
    ensureOutputBuffer(worker, outputBuffers[ProcessedPositionsOutput], 16 * n, RenderBufferFlag::VERTEX);
    ensureOutputBuffer(worker, outputBuffers[ProcessedTexcoordsOutput], 8 * n, RenderBufferFlag::VERTEX);
    ensureOutputBuffer(worker, outputBuffers[ProcessedColorsOutput], 16 * n, RenderBufferFlag::VERTEX);
    ensureOutputBuffer(worker, outputBuffers[WorldPositionsOutput], 16 * n,
                       raytracing ? RenderBufferFlags(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT)
                                  : RenderBufferFlag::NONE);
    ensureOutputBuffer(worker, outputBuffers[WorldNormalsOutput], 16 * n, RenderBufferFlag::NONE);
    ensureOutputBuffer(worker, outputBuffers[WorldVelocitiesOutput], 16 * n, RenderBufferFlag::NONE);
    // Widened before multiplying, so a large index capacity cannot overflow 32 bits.
    ensureOutputBuffer(worker, outputBuffers[TestedFaceIndicesOutput], 4 * uint64_t{faceIndexCapacity},
                       RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE);
}

// Moves every range's start to its end, including lists that uploadDrawData has no job for. Call
// it only after the uploads were submitted; earlier, the new elements would count as uploaded and
// never be sent.
void Workload::markDrawDataUploaded() {
    for (UploadRange& range : uploadRanges) {
        range.first = range.count;
    }
}

} // namespace Vesmer
