/*
 * Turns the draws of framebuffer pairs into a flat list of instructions and records these as GPU
 * commands. A frame runs in order: resetPairs() empties the lists, copyTextureCacheState() takes a
 * snapshot of the textures, addFramebufferPair() decides each draw's placement and pipeline,
 * uploadParams() sends the parameters and writes the descriptors, recordUploads() records the
 * copies, and recordFramebufferPair() replays a pair's instructions. m_instructions and
 * m_renderIndices grow in step, so that one index names a draw in both. m_depthReadOnly follows
 * the state of the depth image while a pair is recorded.
 */
#include "workload/framebuffer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "workload/workload.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "common/render_worker.h"
#include "framebuffer/target_geometry.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "textures/texture_cache.h"
#include "common/packed_color.h"

namespace Vesmer {

namespace {

// Bits 20 and 21 of otherModeH hold the cycle type: 0x300000 gives 3, a fill, which is recorded as
// a clear and needs neither pipeline nor vertices.
constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t DummySize = 4;

uint32_t cycleTypeOf(const DrawCall& draw) { return (draw.otherModeH >> 20) & 3; }

// Buffer views hold 32-bit sizes. 268435456 vertices of 16 bytes make 4294967296 bytes, which a
// plain cast would turn into 0; here the size stays at the largest value.
uint32_t saturatedU32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// Scissors and clear rectangles outside the target would be refused by the GPU (negative offsets,
// clears past the render area): they are cut to the target.
RenderRect clampToTarget(const RenderRect& rect, uint32_t width, uint32_t height) {
    // The sizes are capped first, because a width above INT32_MAX would turn negative and
    // std::clamp needs its upper bound at or above the lower. In a 320x240 target {-10, 0, 400,
    // 300} becomes {0, 0, 320, 240}; a rectangle wholly to the right ends with left and right both
    // 320, which isEmpty() recognises.
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
    return {std::clamp(rect.left, 0, w), std::clamp(rect.top, 0, h), std::clamp(rect.right, 0, w),
            std::clamp(rect.bottom, 0, h)};
}

bool isEmpty(const RenderRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// NaN differs from everything, so a NaN viewport is always set again.
bool sameViewport(const RenderViewport& a, const RenderViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth &&
           a.maxDepth == b.maxDepth;
}

bool sameRect(const RenderRect& a, const RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void setColor(float (&out)[4], const Float4& color) {
    out[0] = color.x;
    out[1] = color.y;
    out[2] = color.z;
    out[3] = color.w;
}


// Whether one of the draw's tiles samples a framebuffer tile copy; the first tile that does ends
// the search.
bool readsTileCopy(const Workload& workload, const DrawCall& draw) {
    // Reads drawTiles without a bounds check, so tilesInRange() has to pass first.
    for (uint32_t i = 0; i < draw.tileCount; ++i) {
        if (workload.drawTiles[draw.tileIndex + i].usesTileCopy != 0) {
            return true;
        }
    }
    return false;
}

// The sum is made in 64 bits: an index of 4294967295 plus one tile must fail the test instead of
// wrapping to 0. A draw without tiles passes while its index is not past the end.
bool tilesInRange(const Workload& workload, const DrawCall& draw) {
    const uint64_t end = uint64_t{draw.tileIndex} + draw.tileCount;
    return end <= workload.drawTiles.size() && end <= workload.rdpTiles.size();
}

} // namespace

// The workload's description for the draw wins when the table reaches that far; otherwise one is
// put together from the draw's own combiner and mode words, with the last field 0.
ShaderDescription describeDraw(const Workload& workload, const DrawCall& draw) {
    if (draw.drawIndex < workload.renderParams.size()) {
        return workload.renderParams[draw.drawIndex];
    }
    return {draw.combineL(), draw.combineH(), draw.otherModeL, draw.otherModeH, 0};
}

FramebufferRenderer::FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* library)
    : m_library(library), m_device(worker->device) {
    m_frameParams.ditherNoiseStrength = 1.0f;
    m_uploader = std::make_unique<BufferUploader>(m_device);
    // Without a library there is no raster set, and recordDraws() then records clears only.
    if (library != nullptr) {
        m_rasterSet = std::make_unique<FramebufferRendererDescriptorSet>(library, m_device->getCapabilities().raytracing,
                                                                         m_device);
    }
}

FramebufferRenderer::~FramebufferRenderer() {
    // The uploader's thread may still be copying into the parameter buffers: stop it first.
    m_uploader.reset();
    releaseDummyTargets();
    m_pairRecords.clear();
    m_depthTestSet.reset();
    m_textureArraySet.reset();
    m_rasterSet.reset();
    m_renderIndicesBuffer = BufferPair();
    m_frameParamsBuffer = BufferPair();
}

void FramebufferRenderer::resetPairs(RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength,
                                     const RenderMultisampling& multisampling) {
    m_instructions.clear();
    m_renderIndices.clear();
    pairs.clear();
    m_frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    m_frameParams.ditherNoiseStrength = ditherNoiseStrength;
    // The pair records are kept with their buffers and descriptor sets; setting the count to 0
    // only makes them free for the pairs to come.
    m_pairCount = 0;
    RenderDevice* device = worker->device;
    // The dummies stand in for an image a pair lacks. They are made once and keep the sample count
    // and format they got then, so releaseDummyTargets() has to come first when either changes.
    // One that could not be created is tried again at the next reset.
    if (m_colorDummy == nullptr) {
        const RenderFormat format = RenderTarget::colorBufferFormat(m_library != nullptr && m_library->usesHDR);
        m_colorDummy = device->createTexture(RenderTextureDesc::ColorTarget(DummySize, DummySize, format, multisampling));
        if (m_colorDummy != nullptr) {
            m_colorDummy->setName("Framebuffer Renderer Color Dummy");
            m_colorDummyView = m_colorDummy->createTextureView(RenderTextureViewDesc::Texture2D(format));
        }
        // A new image has no usable layout yet; recordUploads() moves it to one before the first
        // use.
        m_colorDummyReady = false;
    }
    if (m_depthDummy == nullptr) {
        m_depthDummy = device->createTexture(
            RenderTextureDesc::DepthTarget(DummySize, DummySize, RenderFormat::D32_FLOAT, multisampling));
        if (m_depthDummy != nullptr) {
            m_depthDummy->setName("Framebuffer Renderer Depth Dummy");
            m_depthDummyView = m_depthDummy->createTextureView(RenderTextureViewDesc::Texture2D(RenderFormat::D32_FLOAT));
        }
        m_depthDummyReady = false;
    }
}

void FramebufferRenderer::copyTextureCacheState(TextureCache* textureCache) {
    m_extraTextureBindings.clear();
    m_extraTextureBarriers.clear();
    if (textureCache == nullptr) {
        m_textureRevisions.clear();
        m_textures.clear();
        m_replacementTextures.clear();
        m_freeTextureSlots.clear();
        m_textureSlotCount = 0;
        return;
    }
    // The tables are copied under the cache's lock so that the frame works with one consistent
    // state even if the map changes afterwards. The copies hold plain pointers, so the textures
    // themselves have to outlive the frame's use of them.
    std::lock_guard lock(textureCache->textureMapMutex);
    const TextureMap& map = textureCache->textureMap;
    m_textureRevisions = map.versions;
    m_textures = map.textures;
    m_replacementTextures = map.replacements;
    m_freeTextureSlots = map.freeIndices;
    m_textureSlotCount = static_cast<uint32_t>(m_textures.size());
    m_textureCacheRevision = map.globalVersion;
    m_replacementMode = map.replacementMapEnabled;
}

FramebufferRenderer::Instruction& FramebufferRenderer::appendInstruction(std::vector<uint32_t>& list) {
    // The list stores an index because the returned reference dies with the next append, which may
    // move the vector. The caller also adds one RenderIndices for each instruction to keep both
    // vectors in step.
    list.push_back(static_cast<uint32_t>(m_instructions.size()));
    return m_instructions.emplace_back();
}

void FramebufferRenderer::addFramebufferPair(const PairParams& params) {
    pairs.push_back(params);
    const uint32_t position = m_pairCount++;
    // Records are created on demand and reused in later frames; the parameter block has to fit the
    // 256 bytes given here.
    while (m_pairRecords.size() < position + 1) {
        PairRecord& record = m_pairRecords.emplace_back();
        record.paramsBuffer = m_device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
        record.readOnlyDepthSet = std::make_unique<FramebufferDescriptorSet>(m_device);
        record.writableDepthSet = std::make_unique<FramebufferDescriptorSet>(m_device);
    }
    PairRecord& record = m_pairRecords[position];
    const float scaleX = params.resolutionScale.x;
    const float scaleY = params.resolutionScale.y;

    FramebufferParams framebufferParams;
    // The shader gets the size in native pixels: a target 1280 wide at scale 4 gives 320. Neither
    // scale may be 0.
    framebufferParams.resolution[0] = static_cast<float>(params.targetWidth) / scaleX;
    framebufferParams.resolution[1] = static_cast<float>(params.targetHeight) / scaleY;
    framebufferParams.resolutionScale[0] = scaleX;
    framebufferParams.resolutionScale[1] = scaleY;
    framebufferParams.horizontalMisalignment = params.horizontalMisalignment;
    if (record.paramsBuffer != nullptr) {
        // Written straight into memory the GPU reads, so the record's last use must have finished
        // on the GPU before the pair position is filled again.
        if (void* mapped = record.paramsBuffer->map(0, nullptr)) {
            std::memcpy(mapped, &framebufferParams, sizeof(framebufferParams));
            record.paramsBuffer->unmap(0, nullptr);
        }
    }

    RenderFramebufferEntry* entry = params.framebufferEntry;
    RenderTarget* colorTarget = entry != nullptr ? entry->colorTarget : nullptr;
    RenderTarget* depthTarget = entry != nullptr ? entry->depthTarget : nullptr;
    const RenderTexture* colorTexture = m_colorDummy.get();
    const RenderTextureView* colorView = m_colorDummyView.get();
    if (colorTarget != nullptr && !colorTarget->isEmpty()) {
        colorTexture = colorTarget->getResolvedTexture();
        colorView = colorTarget->getResolvedTextureView();
    }
    // Both sets share parameters and colour and differ in the background depth: the first names
    // the pair's real depth image for reading, the second the dummy, because an image being
    // written as depth cannot be read through a descriptor at the same time. useDepthRead() tells
    // when to change from one to the other.
    for (FramebufferDescriptorSet* set : {record.readOnlyDepthSet.get(), record.writableDepthSet.get()}) {
        if (RenderDescriptorSet* s = set->get()) {
            if (record.paramsBuffer != nullptr) {
                s->setBuffer(set->FbParams, record.paramsBuffer.get(), sizeof(FramebufferParams));
            }
            if (colorTexture != nullptr) {
                s->setTexture(set->texture1, colorTexture, RenderTextureLayout::SHADER_READ, colorView);
            }
        }
    }
    if (RenderDescriptorSet* s = record.readOnlyDepthSet->get();
        s != nullptr && depthTarget != nullptr && depthTarget->texture != nullptr) {
        s->setTexture(record.readOnlyDepthSet->gBackgroundDepth, depthTarget->texture.get(),
                      RenderTextureLayout::DEPTH_READ, depthTarget->textureView.get());
    }
    if (RenderDescriptorSet* s = record.writableDepthSet->get(); s != nullptr && m_depthDummy != nullptr) {
        s->setTexture(record.writableDepthSet->gBackgroundDepth, m_depthDummy.get(), RenderTextureLayout::DEPTH_READ,
                      m_depthDummyView.get());
    }

    // Layout, noise pipelines and the vertex and index views below are members of the renderer,
    // overwritten as pairs are added. Recording uses what the last pair left, so pairs recorded
    // together have to share a shader cache and a workload.
    RasterUbershader* ubershader = params.shaderCache != nullptr ? params.shaderCache->getUbershader() : nullptr;
    m_rasterLayout = ubershader != nullptr ? ubershader->getPipelineLayout() : nullptr;
    m_noisePipelines[0] = ubershader != nullptr ? ubershader->postBlendNoiseAdd.get() : nullptr;
    m_noisePipelines[1] = ubershader != nullptr ? ubershader->postBlendNoiseSubtract.get() : nullptr;
    m_noisePipelines[2] = ubershader != nullptr ? ubershader->postBlendNoiseSubtractNegative.get() : nullptr;

    // Set before the early return, so that a reused record does not replay the list of an earlier
    // frame.
    record.listCount = 0;
    record.framebufferEntry = entry;
    Workload* workload = params.workload;
    if (workload == nullptr || params.pairIndex >= workload->framebufferPairs.size()) {
        return;
    }

    // The vertex streams: the vertex pass's outputs for indexed draws, the already placed
    // rectangle and raw-triangle vertices for the others.
    const uint64_t n = workload->vertexCount();
    const uint64_t m = workload->rectPositions.size() / 4;
    const auto& outputs = workload->outputBuffers;
    const auto& buffers = workload->drawDataBuffers;
    m_vertexCount = saturatedU32(n);
    m_rawVertexCount = saturatedU32(m);
    m_indexedViews.views[0] = {outputs[ProcessedPositionsOutput].buffer.get(), saturatedU32(16 * n)};
    m_indexedViews.views[1] = {outputs[ProcessedTexcoordsOutput].buffer.get(), saturatedU32(8 * n)};
    m_indexedViews.views[2] = {outputs[ProcessedColorsOutput].buffer.get(), saturatedU32(16 * n)};
    m_plainViews.views[0] = {buffers[RawPositionsBuffer].gpuBuffer.get(), saturatedU32(16 * m)};
    m_plainViews.views[1] = {buffers[RawTexcoordsBuffer].gpuBuffer.get(), saturatedU32(8 * m)};
    m_plainViews.views[2] = {buffers[RawColorsBuffer].gpuBuffer.get(), saturatedU32(16 * m)};
    m_primaryIndexView = {buffers[FaceIndicesBuffer].gpuBuffer.get(),
                          saturatedU32(uint64_t{workload->faceIndices.size()} * 4), RenderFormat::R32_UINT};
    m_testedIndexCapacity = outputs[TestedFaceIndicesOutput].capacity / 4;
    m_testedIndexView = {outputs[TestedFaceIndicesOutput].buffer.get(),
                         saturatedU32(outputs[TestedFaceIndicesOutput].capacity), RenderFormat::R32_UINT};

    if (record.instructionLists.empty()) {
        record.instructionLists.emplace_back();
    }
    std::vector<uint32_t>& list = record.instructionLists[0];
    list.clear();

    const FramebufferPair& pair = workload->framebufferPairs[params.pairIndex];
    PairGeometry geometry;
    geometry.nativeWidth = params.nativeWidth;
    geometry.scaleX = scaleX;
    geometry.scaleY = scaleY;
    geometry.targetHeight = static_cast<float>(params.targetHeight);
    geometry.factor2D = horizontal2DFactor(pair.scissorArea, params.sourceAspect, params.targetAspect);
    geometry.originBlend = params.originBlend;
    geometry.misalignment = params.horizontalMisalignment;
    geometry.scissorArea = pair.scissorArea;
    geometry.fixRectangleEdges = params.fixRectangleEdges;

    // As an unsigned number -1 becomes 4294967295, which the draw count does not reach in
    // practice, while 0 records no draw at all.
    const uint32_t drawLimit = static_cast<uint32_t>(params.drawLimit);  // -1: no limit
    const uint32_t groupCount = std::min<uint32_t>(pair.projectionGroupCount,
                                                   static_cast<uint32_t>(pair.projectionGroups.size()));
    // A pair the frame debugger highlights nothing in is drawn on pipelines without the
    // highlight's code, which the CPU driver would run for every pixel.
    const bool highlights = pairHighlights(pair, groupCount);
    // Counts every draw passed, also those that end up not drawn, across group borders: with a
    // limit of 5, groups of 3 and 4 draws give 3 and 2.
    uint32_t recorded = 0;
    // currentTest is the instruction index of the open vertex test, or -1; testedIndexCount is the
    // next free place in the tested index buffer. It starts again at 0 in each pair, so a pair
    // overwrites the tested indices of the one before.
    int64_t currentTest = -1;
    uint32_t testedIndexCount = 0;
    bool reportedTiles = false;
    for (uint32_t g = 0; g < groupCount && recorded < drawLimit; ++g) {
        const ProjectionGroup& group = pair.projectionGroups[g];
        const uint32_t drawCount = std::min<uint32_t>(group.drawCount, static_cast<uint32_t>(group.draws.size()));
        for (uint32_t d = 0; d < drawCount && recorded < drawLimit; ++d, ++recorded) {
            const DrawCall& draw = group.draws[d];
            // Added for clears, tests and dropped draws too: skipping one would shift the indices
            // of all later draws against their instructions.
            RenderIndices& indices = m_renderIndices.emplace_back();
            indices.instanceIndex = draw.drawIndex;
            indices.faceIndicesStart = draw.faceIndicesStart;
            indices.rdpTileIndex = draw.tileIndex;
            indices.rdpTileCount = draw.tileCount;
            indices.highlightColor = draw.highlightColor;
            Instruction& instruction = appendInstruction(list);
            instruction.triangleCount = draw.triangleCount;

            if (cycleTypeOf(draw) == CycleTypeFill) {
                instruction.kind = InstructionKind::Clear;
                instruction.clearRect = clampToTarget(placeFill(geometry, draw), params.targetWidth, params.targetHeight);
                instruction.scissor = instruction.clearRect;
                if (draw.highlightColor != 0) {
                    setColor(instruction.clearValue, unpackRGBA8(draw.highlightColor));
                } else if (colorTarget != nullptr) {
                    // Size code 3 means 32-bit colour. Otherwise one 16-bit pixel is taken from
                    // the low half: 0xF801F801 gives 0xF801, red 31, green 0, blue 0 and alpha 1.
                    setColor(instruction.clearValue, pair.colorSiz == 3
                                                         ? unpackRGBA8(draw.fillColor)
                                                         : unpackRGBA5551(static_cast<uint16_t>(draw.fillColor)));
                } else {
                    // Without a colour target the fill goes to the depth image, so its low 16 bits
                    // are read as a depth value and only the first component is used.
                    instruction.clearValue[0] = decodeDepth16(static_cast<uint16_t>(draw.fillColor));
                }
                instruction.clearsDepth = colorTarget == nullptr;
                continue;
            }
            // Mode 1 opens a vertex test, mode 2 closes it, and the indexed draws between take
            // their indices from the test's output.
            if (draw.vertexTestMode == 2) {
                currentTest = -1;
                continue;
            }
            if (draw.vertexTestMode == 1) {
                instruction.kind = InstructionKind::VertexDepthTest;
                instruction.vertexTest.resolutionScale[0] = scaleX;
                instruction.vertexTest.resolutionScale[1] = scaleY;
                instruction.vertexTest.vertexIndex = draw.vertexTestIndex;
                // The test draw's first three indices are not copied. With a start of 300 the
                // source begins at 303; following draws of 2 and 4 triangles raise indexCount to 6
                // and then 18 and read the output from 0 and 6. The source is one unbroken range,
                // so the face indices of these draws must follow each other from 303 on.
                instruction.vertexTest.srcIndexStart = draw.faceIndicesStart + 3;
                instruction.vertexTest.dstIndexStart = testedIndexCount;
                instruction.vertexTest.indexCount = 0;
                currentTest = static_cast<int64_t>(m_instructions.size() - 1);
                continue;
            }
            // Checked before anything reads the tiles; the message comes once for each pair added,
            // however many draws fail.
            if (!tilesInRange(*workload, draw)) {
                if (!reportedTiles) {
                    std::fprintf(stderr, "[vesmer] A draw names tiles %u to %u of %zu; it is not drawn.\n",
                                 draw.tileIndex, draw.tileIndex + draw.tileCount, workload->drawTiles.size());
                    reportedTiles = true;
                }
                continue;
            }
            const bool inTest = currentTest >= 0;
            switch (group.type) {
            case ProjectionGroup::Perspective:
            case ProjectionGroup::Orthographic: {
                const uint16_t origin = group.transformIndex < workload->projectionOrigins.size()
                                            ? workload->projectionOrigins[group.transformIndex]
                                            : NoHorizontalOrigin;
                const DrawPlacement placed =
                    place3D(geometry, draw, group.type == ProjectionGroup::Orthographic, origin);
                instruction.kind = InstructionKind::IndexedDraw;
                instruction.scissor = placed.scissor;
                instruction.viewport = placed.viewport;
                instruction.first = inTest ? testedIndexCount : draw.faceIndicesStart;
                break;
            }
            case ProjectionGroup::Rectangle: {
                const DrawPlacement placed = placeRectangle(geometry, draw, readsTileCopy(*workload, draw));
                instruction.kind = InstructionKind::RectangleDraw;
                instruction.scissor = placed.scissor;
                instruction.viewport = placed.viewport;
                instruction.first = draw.firstVertex;
                break;
            }
            case ProjectionGroup::Triangle: {
                const DrawPlacement placed = placeTriangle(geometry, draw);
                instruction.kind = InstructionKind::TriangleDraw;
                instruction.scissor = placed.scissor;
                instruction.viewport = placed.viewport;
                instruction.first = draw.firstVertex;
                break;
            }
            default:
                continue;
            }
            instruction.scissor = clampToTarget(instruction.scissor, params.targetWidth, params.targetHeight);
            instruction.shaderDesc = describeDraw(*workload, draw);
            if (params.shaderCache != nullptr) {
                // A pipeline may be null: recordDraws() then leaves the draw out, and a null
                // colour-only one keeps the whole pair on the framebuffer with depth.
                const ShaderCache::RasterPipelines pipelines =
                    params.shaderCache->rasterPipelines(instruction.shaderDesc, params.ubershadersOnly, highlights);
                instruction.pipeline = pipelines.withDepth;
                instruction.colorOnlyPipeline = pipelines.colorOnly;
            }
            if (inTest) {
                // The flag matters for indexed draws only. A rectangle or raw triangle inside a
                // test reads the plain vertex streams and takes no room in the tested buffer.
                instruction.flags |= FromTestedIndices;
                if (instruction.kind == InstructionKind::IndexedDraw) {
                    const uint32_t added = draw.triangleCount * 3;
                    m_instructions[static_cast<size_t>(currentTest)].vertexTest.indexCount += added;
                    testedIndexCount += added;
                }
            }
            // RGB dither noise on a draw that neither compares nor writes depth gets the noise passes.
            if (instruction.kind == InstructionKind::RectangleDraw && params.postBlendNoise &&
                ((draw.otherModeH >> 6) & 3) == 2 && (draw.otherModeL & 0x30) == 0) {
                // The rectangle is drawn again with the noise pipelines after its own pass: two
                // passes normally, one when the negative flag is set.
                instruction.flags |= PostBlendNoise;
                if (params.postBlendNoiseNegative) {
                    instruction.flags |= NegativeNoise;
                }
            }
        }
    }
    if (!list.empty()) {
        record.listCount = 1;
    }
    // One draw that needs depth keeps the pair on the full framebuffer. A list without draws
    // passes the test. colorOnly() comes last so that it is called only for pairs that can use the
    // result.
    record.colorOnly = entry != nullptr && entry->colorTexture != nullptr && entry->depthTexture != nullptr &&
                       std::all_of(list.begin(), list.end(),
                                   [this](uint32_t i) { return drawsWithoutDepth(m_instructions[i]); }) &&
                       entry->colorOnly(m_device) != nullptr;
}

bool FramebufferRenderer::pairHighlights(const FramebufferPair& pair, uint32_t groupCount) {
    // Looks at the draws whatever the draw limit, so that moving the limit does not change which
    // pipelines the pair uses.
    for (uint32_t g = 0; g < groupCount; ++g) {
        const ProjectionGroup& group = pair.projectionGroups[g];
        const uint32_t drawCount = std::min<uint32_t>(group.drawCount, static_cast<uint32_t>(group.draws.size()));
        for (uint32_t d = 0; d < drawCount; ++d) {
            if (group.draws[d].highlightColor != 0) {
                return true;
            }
        }
    }
    return false;
}

bool FramebufferRenderer::drawsWithoutDepth(const Instruction& instruction) {
    switch (instruction.kind) {
    case InstructionKind::IndexedDraw:
    case InstructionKind::TriangleDraw:
    case InstructionKind::RectangleDraw:
        // The noise passes' pipelines are made for the framebuffer with depth.
        return instruction.colorOnlyPipeline != nullptr && (instruction.flags & PostBlendNoise) == 0;
    case InstructionKind::Clear:
        return !instruction.clearsDepth;
    // The test samples the depth image and has to switch to the framebuffer that has it read-only.
    case InstructionKind::VertexDepthTest:
        return false;
    case InstructionKind::Skip:
        return true;
    }
    return false;
}

void FramebufferRenderer::uploadParams(RenderWorker* worker, Workload* workload) {
    thread_local std::vector<BufferUploadJob> jobs;
    // Comes after the last addFramebufferPair(): the job points into m_renderIndices, which
    // another draw could reallocate. Neither the indices nor m_frameParams may change until
    // waitForUploaders() has returned.
    jobs.clear();
    BufferUploadJob& indices = jobs.emplace_back();
    indices.source = m_renderIndices.data();
    indices.count = m_renderIndices.size();
    indices.stride = sizeof(RenderIndices);
    indices.usage = RenderBufferFlag::STORAGE;
    indices.destination = &m_renderIndicesBuffer;
    BufferUploadJob& frame = jobs.emplace_back();
    frame.source = &m_frameParams;
    frame.count = 1;
    frame.stride = sizeof(FrameParams);
    frame.usage = RenderBufferFlag::CONSTANT;
    frame.destination = &m_frameParamsBuffer;
    m_uploader->submit(worker, jobs);
    updateDrawDescriptors(workload);
    updateTestDescriptors(workload);
}

void FramebufferRenderer::updateDrawDescriptors(Workload* workload) {
    // There must be room for one slot more than in use. The set is made about half as large again,
    // so that it is not rebuilt for each new texture: 100 slots need 101 and get 151, 0 slots need
    // and get 1. The old set is destroyed, so no command list still running may use it.
    if (m_textureArraySet == nullptr || m_textureArraySet->textureCount < m_textureSlotCount + 1) {
        m_textureArraySet = std::make_unique<TextureArrayDescriptorSet>((3 * m_textureSlotCount + 3) / 2, m_device);
        // A new set has nothing bound; forgetting the revisions makes the loop below bind the
        // slots anew.
        m_boundTextureRevisions.clear();
        m_boundCacheRevision = 0;
        m_boundReplacementMode = m_replacementMode;
    } else if (m_boundReplacementMode != m_replacementMode) {
        // The mode changes which image a slot shows without changing the slot's revision, so the
        // old revisions say nothing any more.
        m_boundTextureRevisions.clear();
        m_boundCacheRevision = 0;
        m_boundReplacementMode = m_replacementMode;
    }

    if (m_rasterSet != nullptr && m_rasterSet->get() != nullptr) {
        RenderDescriptorSet* set = m_rasterSet->get();
        const FramebufferRendererDescriptorSet& s = *m_rasterSet;
        if (m_frameParamsBuffer.gpuBuffer != nullptr) {
            set->setBuffer(s.FrParams, m_frameParamsBuffer.gpuBuffer.get(), sizeof(FrameParams));
        }
        const auto bind = [set](uint32_t index, const RenderBuffer* buffer, uint32_t stride) {
            if (buffer != nullptr) {
                const RenderBufferStructuredView view{stride, 0};
                set->setBuffer(index, buffer, 0, &view);
            }
        };
        bind(s.instanceRenderIndices, m_renderIndicesBuffer.gpuBuffer.get(), sizeof(RenderIndices));
        if (workload != nullptr) {
            const auto& buffers = workload->drawDataBuffers;
            bind(s.instanceRDPParams, buffers[RDPParamsBuffer].gpuBuffer.get(), sizeof(RDPParams));
            bind(s.RDPTiles, buffers[RDPTilesBuffer].gpuBuffer.get(), sizeof(RDPTile));
            bind(s.GPUTiles, buffers[GPUTilesBuffer].gpuBuffer.get(), sizeof(GPUTile));
            bind(s.DynamicRenderParams, buffers[RenderParamsBuffer].gpuBuffer.get(), sizeof(ShaderDescription));
        }
    }

    RenderDescriptorSet* textures = m_textureArraySet->get();
    m_boundTextureRevisions.resize(m_textureSlotCount, 0);
    // The cache-wide revision spares the walk over all slots when no texture changed; the per-slot
    // ones then limit the writes to the slots that did.
    if (textures != nullptr && m_textureCacheRevision != m_boundCacheRevision) {
        for (uint32_t slot = 0; slot < m_textureSlotCount; ++slot) {
            const uint32_t revision = slot < m_textureRevisions.size() ? m_textureRevisions[slot] : 0;
            if (revision == m_boundTextureRevisions[slot]) {
                continue;
            }
            // Noted before the null checks, so a slot emptied in the cache is passed over until
            // its revision moves again; its old descriptor stays.
            m_boundTextureRevisions[slot] = revision;
            // Slots past the copied tables were taken for tile copies, bound below.
            const Texture* texture = slot < m_textures.size() ? m_textures[slot] : nullptr;
            if (texture == nullptr) {
                continue;
            }
            const Texture* replacement = slot < m_replacementTextures.size() ? m_replacementTextures[slot] : nullptr;
            const RenderTexture* bound = nullptr;
            // The replacement is used only in replacement mode. Otherwise the slot's own texture
            // comes first and its tmem image is the fallback.
            if (m_replacementMode && replacement != nullptr) {
                bound = replacement->texture.get();
            } else {
                bound = texture->texture != nullptr ? texture->texture.get() : texture->tmem.get();
            }
            if (bound != nullptr) {
                textures->setTexture(m_textureArraySet->textures + slot, bound, RenderTextureLayout::SHADER_READ);
            }
        }
        m_boundCacheRevision = m_textureCacheRevision;
    }
    // Tile copies hold their slots for this frame only: revision 0 has the slot bound again next
    // frame, whatever the cache put there.
    for (const ExtraTextureBinding& binding : m_extraTextureBindings) {
        // Runs in each call, after the cache's slots, so a tile copy overrides what the loop above
        // put in its slot.
        if (textures != nullptr && binding.slot < m_textureArraySet->textureCount) {
            textures->setTexture(m_textureArraySet->textures + binding.slot, binding.texture,
                                 RenderTextureLayout::SHADER_READ);
        }
        if (binding.slot < m_boundTextureRevisions.size()) {
            m_boundTextureRevisions[binding.slot] = 0;
        }
    }
}

void FramebufferRenderer::updateTestDescriptors(Workload* workload) {
    // Made at first use and kept. It becomes set 0 of the test pass; the depth image comes from
    // the pair's read-only set, bound as set 1.
    if (m_depthTestSet == nullptr) {
        m_depthTestSet = std::make_unique<RSPVertexTestZDescriptorSet>(m_device);
    }
    RenderDescriptorSet* set = m_depthTestSet->get();
    if (set == nullptr || workload == nullptr) {
        return;
    }
    const auto bind = [set](uint32_t index, const RenderBuffer* buffer, uint32_t stride) {
        if (buffer != nullptr) {
            const RenderBufferStructuredView view{stride, 0};
            set->setBuffer(index, buffer, 0, &view);
        }
    };
    bind(m_depthTestSet->screenPos, workload->outputBuffers[ProcessedPositionsOutput].buffer.get(), 16);
    bind(m_depthTestSet->srcFaceIndices, workload->drawDataBuffers[FaceIndicesBuffer].gpuBuffer.get(), 4);
    bind(m_depthTestSet->dstFaceIndices, workload->outputBuffers[TestedFaceIndicesOutput].buffer.get(), 4);
}

void FramebufferRenderer::recordUploads(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                                        DrawDataDescriptorSets* drawDataSets, WorkloadDescriptorSet* workloadSet) {
    RenderCommandList* list = worker->commandList.get();
    thread_local std::vector<RenderTextureBarrier> dummyBarriers;
    dummyBarriers.clear();
    // The flag is set when the barrier is recorded, so this command list has to be submitted;
    // otherwise the dummy would stay in its first layout while counting as ready.
    if (!m_colorDummyReady && m_colorDummy != nullptr) {
        dummyBarriers.push_back({m_colorDummy.get(), RenderTextureLayout::SHADER_READ});
        m_colorDummyReady = true;
    }
    if (!m_depthDummyReady && m_depthDummy != nullptr) {
        dummyBarriers.push_back({m_depthDummy.get(), RenderTextureLayout::DEPTH_READ});
        m_depthDummyReady = true;
    }
    if (!dummyBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, dummyBarriers.data(),
                       static_cast<uint32_t>(dummyBarriers.size()));
    }
    // Each phase runs over all uploaders before the next begins, so barriers are not mixed in
    // between the copies.
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersBeforeCopy(worker);
    }
    m_uploader->recordBarriersBeforeCopy(worker);
    for (BufferUploader* uploader : uploaders) {
        uploader->recordCopies(worker);
    }
    m_uploader->recordCopies(worker);
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersAfterCopy(worker);
    }
    // Recorded after the copies and the closing barriers of the given uploaders, so that work
    // reading their buffers sees the new data.
    if (drawDataSets != nullptr && m_library != nullptr) {
        drawDataSets->record(worker, m_library);
    }
    if (workloadSet != nullptr && m_library != nullptr) {
        workloadSet->record(worker, m_library);
    }
    m_uploader->recordBarriersAfterCopy(worker);
    m_uploadersToWait = uploaders;
    if (!m_extraTextureBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, m_extraTextureBarriers.data(),
                       static_cast<uint32_t>(m_extraTextureBarriers.size()));
    }
}

void FramebufferRenderer::waitForUploaders() {
    // After this the uploaders no longer read the tables handed to them, which may then change.
    // The other uploaders are those given to the latest recordUploads(), so they have to live
    // until here.
    m_uploader->wait();
    for (BufferUploader* uploader : m_uploadersToWait) {
        uploader->wait();
    }
}

void FramebufferRenderer::releaseDummyTargets() {
    m_colorDummyView.reset();
    m_colorDummy.reset();
    m_depthDummyView.reset();
    m_depthDummy.reset();
}

bool FramebufferRenderer::useDepthRead(RenderWorker* worker, PairRecord& record, bool readOnly) {
    // Returns true only when it switched, and the caller then has to bind the pair's set for the
    // new state as set 3, since the two sets name different depth images. A layout change needs a
    // framebuffer that expects it, so barrier, framebuffer and flag change together. The record's
    // entry must not be null.
    if (m_depthReadOnly == readOnly) {
        return false;
    }
    RenderFramebufferEntry* entry = record.framebufferEntry;
    RenderTarget* depth = entry->depthTarget;
    if (depth != nullptr && depth->texture != nullptr) {
        const RenderTextureBarrier barrier{depth->texture.get(),
                                           readOnly ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE};
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    }
    RenderFramebuffer* framebuffer = readOnly ? entry->readOnlyDepthFramebuffer.get() : entry->framebuffer.get();
    worker->commandList->setFramebuffer(framebuffer);
    m_depthReadOnly = readOnly;
    return true;
}

void FramebufferRenderer::recordFramebufferPair(RenderWorker* worker, uint32_t pairPosition) {
    if (pairPosition >= m_pairCount) {
        return;
    }
    PairRecord& record = m_pairRecords[pairPosition];
    RenderFramebufferEntry* entry = record.framebufferEntry;
    if (entry == nullptr || entry->framebuffer == nullptr) {
        return;
    }
    RenderCommandList* list = worker->commandList.get();
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    if (entry->colorTarget != nullptr && entry->colorTarget->texture != nullptr) {
        barriers.push_back({entry->colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    if (entry->depthTarget != nullptr && entry->depthTarget->texture != nullptr) {
        barriers.push_back({entry->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE});
    }
    if (!barriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(),
                       static_cast<uint32_t>(barriers.size()));
    }
    // A pair whose draws all leave depth alone is drawn without the depth image, so that the
    // CPU driver can drop the work of what later opaque triangles cover.
    list->setFramebuffer(record.colorOnly ? entry->colorOnlyFramebuffer.get() : entry->framebuffer.get());
    // Matches the depth barrier above; useDepthRead() compares with it to tell whether a switch is
    // due.
    m_depthReadOnly = false;
    for (uint32_t i = 0; i < record.listCount; ++i) {
        // Each list starts with depth writable, even if the one before ended reading it; for the
        // first list this does nothing.
        useDepthRead(worker, record, false);
        recordDraws(worker, record, record.instructionLists[i]);
    }
    if (entry->colorTarget != nullptr) {
        entry->colorTarget->markModified();
    }
    if (entry->depthTarget != nullptr) {
        entry->depthTarget->markModified();
    }
}

void FramebufferRenderer::bindRasterState(RenderCommandList* list, PairRecord& record) {
    // Sets 1 and 2 are the same texture array. Set 3 follows the depth state at the time of the
    // call, so a later switch has to bind it again.
    list->setGraphicsPipelineLayout(m_rasterLayout);
    list->setGraphicsDescriptorSet(m_rasterSet->get(), 0);
    list->setGraphicsDescriptorSet(m_textureArraySet->get(), 1);
    list->setGraphicsDescriptorSet(m_textureArraySet->get(), 2);
    FramebufferDescriptorSet* pairSet =
        m_depthReadOnly ? record.readOnlyDepthSet.get() : record.writableDepthSet.get();
    list->setGraphicsDescriptorSet(pairSet->get(), 3);
}

void FramebufferRenderer::recordDraws(RenderWorker* worker, PairRecord& record, const std::vector<uint32_t>& indices) {
    RenderCommandList* list = worker->commandList.get();
    RenderFramebufferEntry* entry = record.framebufferEntry;
    RenderTarget* colorTarget = entry->colorTarget;
    // Draws need the raster layout and its sets; a pair without a colour image only clears.
    const bool canDraw = colorTarget != nullptr && m_rasterLayout != nullptr && m_rasterSet != nullptr &&
                         m_rasterSet->get() != nullptr && m_textureArraySet != nullptr &&
                         m_textureArraySet->get() != nullptr;
    if (canDraw) {
        bindRasterState(list, record);
    }
    static constexpr RenderInputSlot InputSlots[3] = {{0, 16}, {1, 8}, {2, 16}};
    // What was last set on the command list, so that equal state is not set twice. The starting
    // viewport and scissor are empty, and draws with empty ones are dropped, so the first draw
    // that gets through differs and sets both.
    InstructionKind lastKind = InstructionKind::Skip;
    int lastIndexChoice = -1;
    RenderViewport viewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    RenderRect scissor{};
    const RenderPipeline* pipeline = nullptr;
    float halfPixelOffset[2] = {};
    bool reportedRange = false;
    const auto resetCache = [&] {
        lastKind = InstructionKind::Skip;
        lastIndexChoice = -1;
        viewport = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        scissor = {};
        pipeline = nullptr;
    };
    const auto reportRange = [&](const char* what) {
        if (!reportedRange) {
            std::fprintf(stderr, "[vesmer] A %s reaches past the frame's draw data; it is not drawn.\n", what);
            reportedRange = true;
        }
    };

    for (const uint32_t i : indices) {
        const Instruction& instruction = m_instructions[i];
        switch (instruction.kind) {
        case InstructionKind::IndexedDraw:
        case InstructionKind::TriangleDraw:
        case InstructionKind::RectangleDraw: {
            const RenderPipeline* chosen = record.colorOnly ? instruction.colorOnlyPipeline : instruction.pipeline;
            if (!canDraw || chosen == nullptr) {
                break;
            }
            const bool indexed = instruction.kind == InstructionKind::IndexedDraw;
            const bool tested = (instruction.flags & FromTestedIndices) != 0;
            // First 900 with 40 triangles ends at 1020, so it is refused when only 1000 indices or
            // vertices are there. The sum is 64 bits wide and cannot wrap. Each source has its own
            // limit: raw vertices, tested indices or face indices.
            const uint64_t end = uint64_t{instruction.first} + uint64_t{instruction.triangleCount} * 3;
            const uint64_t available = !indexed ? m_rawVertexCount
                                                : tested ? m_testedIndexCapacity
                                                         : m_primaryIndexView.size / 4;
            if (end > available) {
                reportRange("draw");
                break;
            }
            if (indexed) {
                // The vertex streams are the same for plain and tested indexed draws, but the
                // index buffer is not, so a change of either kind or index source binds again.
                if (lastKind != InstructionKind::IndexedDraw || lastIndexChoice != (tested ? 1 : 0)) {
                    list->setVertexBuffers(0, m_indexedViews.views, 3, InputSlots, 3);
                    list->setIndexBuffer(tested ? &m_testedIndexView : &m_primaryIndexView);
                    lastIndexChoice = tested ? 1 : 0;
                }
            } else if (lastKind != instruction.kind) {
                list->setVertexBuffers(0, m_plainViews.views, 3, InputSlots, 3);
                list->setIndexBuffer(nullptr);
                lastIndexChoice = -1;
            }
            // Noted before the draw can still be dropped, because the buffers are bound by now.
            lastKind = instruction.kind;
            const RenderViewport& v = instruction.viewport;
            const RenderRect& s = instruction.scissor;
            // Written as a negated comparison so that a NaN size is dropped as well.
            if (!(v.width > 0.0f && v.height > 0.0f) || isEmpty(s)) {
                break;
            }
            // Depth mode 3 draws with the depth image readable, so depth goes read-only even if
            // the write bit 0x20 is set too. Other draws switch back only if they write depth; the
            // rest keep the present state, which saves framebuffer switches.
            const uint32_t depthMode = (instruction.shaderDesc.omL >> 10) & 3;
            if (depthMode == 3) {
                if (useDepthRead(worker, record, true)) {
                    list->setGraphicsDescriptorSet(record.readOnlyDepthSet->get(), 3);
                }
            } else if ((instruction.shaderDesc.omL & 0x20) != 0) {
                if (useDepthRead(worker, record, false)) {
                    list->setGraphicsDescriptorSet(record.writableDepthSet->get(), 3);
                }
            }
            if (!sameViewport(v, viewport)) {
                list->setViewports(&v, 1);
                viewport = v;
                // Clip space is 2 wide, so half a pixel is 1 / width: 0.0015625 at 640. The y
                // offset takes the opposite sign.
                halfPixelOffset[0] = 1.0f / v.width;
                halfPixelOffset[1] = -1.0f / v.height;
            }
            if (!sameRect(s, scissor)) {
                list->setScissors(&s, 1);
                scissor = s;
            }
            if (chosen != pipeline) {
                list->setPipeline(chosen);
                pipeline = chosen;
            }
            const RenderIndices& drawIndices = m_renderIndices[i];
            RasterParams constants;
            constants.renderIndex = i;
            constants.halfPixelOffset[0] = halfPixelOffset[0];
            constants.halfPixelOffset[1] = halfPixelOffset[1];
            constants.instanceIndex = drawIndices.instanceIndex;
            constants.rdpTileIndex = drawIndices.rdpTileIndex;
            constants.rdpTileCount = drawIndices.rdpTileCount;
            constants.highlightColor = drawIndices.highlightColor;
            list->setGraphicsPushConstants(0, &constants);
            const uint32_t count = instruction.triangleCount * 3;
            const auto draw = [&] {
                if (indexed) {
                    list->drawIndexedInstanced(count, 1, instruction.first, 0, 0);
                } else {
                    list->drawInstanced(count, 1, instruction.first, 0);
                }
            };
            draw();
            if ((instruction.flags & PostBlendNoise) != 0) {
                const bool negative = (instruction.flags & NegativeNoise) != 0;
                // Without the negative flag pipelines 0 and 1 add and then subtract noise; with it
                // only pipeline 2 runs. The passes reuse the draw's constants, buffers and
                // scissor.
                const RenderPipeline* const* passes = negative ? &m_noisePipelines[2] : &m_noisePipelines[0];
                const int passCount = negative ? 1 : 2;
                for (int p = 0; p < passCount; ++p) {
                    if (passes[p] != nullptr) {
                        list->setPipeline(passes[p]);
                        draw();
                    }
                }
                // A noise pass may have replaced the pipeline, so the next draw must set its own
                // even if it is the same one.
                pipeline = nullptr;
            }
            break;
        }
        case InstructionKind::Clear: {
            RenderTarget* target = colorTarget != nullptr ? colorTarget : entry->depthTarget;
            const RenderRect& rect = instruction.clearRect;
            if (target == nullptr || isEmpty(rect)) {
                break;
            }
            // When the rectangle covers the target exactly, none is passed, which clears the whole
            // image.
            const bool whole = rect.left == 0 && rect.top == 0 && rect.right == static_cast<int32_t>(target->width) &&
                               rect.bottom == static_cast<int32_t>(target->height);
            const RenderRect* rects = whole ? nullptr : &rect;
            const uint32_t rectCount = whole ? 0 : 1;
            if (colorTarget != nullptr) {
                const RenderColor color{instruction.clearValue[0], instruction.clearValue[1],
                                        instruction.clearValue[2], instruction.clearValue[3]};
                list->clearColor(0, color, rects, rectCount);
            } else if (!m_depthReadOnly) {
                list->clearDepth(true, instruction.clearValue[0], rects, rectCount);
            }
            break;
        }
        case InstructionKind::VertexDepthTest: {
            if (!canDraw) {
                break;
            }
            const RSPVertexTestZCB& test = instruction.vertexTest;
            // The vertex, the source range and the destination range are checked here, because the
            // shader would not report an index past a buffer's end. The sums are made in 64 bits
            // so that they cannot wrap.
            const uint64_t srcEnd = uint64_t{test.srcIndexStart} + test.indexCount;
            const uint64_t dstEnd = uint64_t{test.dstIndexStart} + test.indexCount;
            if (test.vertexIndex >= m_vertexCount || srcEnd > m_primaryIndexView.size / 4 ||
                dstEnd > m_testedIndexCapacity || m_testedIndexView.buffer.ref == nullptr) {
                reportRange("vertex depth test");
                break;
            }
            // A multisampled depth image needs a shader of its own. colorTarget and m_library are
            // set here, since canDraw requires the one and the raster set that only exists with
            // the other.
            const bool multisampled = colorTarget->multisampling.sampleCount > 1;
            const FixedPipeline& pass = multisampled ? m_library->rspVertexTestZMS : m_library->rspVertexTestZ;
            if (pass.pipeline == nullptr || m_depthTestSet == nullptr || m_depthTestSet->get() == nullptr) {
                break;
            }
            if (useDepthRead(worker, record, true)) {
                list->setGraphicsDescriptorSet(record.readOnlyDepthSet->get(), 3);
            }
            RenderBuffer* tested = const_cast<RenderBuffer*>(m_testedIndexView.buffer.ref);
            // The barriers on both sides order the use of the buffer: first for the shader's
            // writes, then for the index reads of the draws that follow, which could otherwise see
            // old indices.
            RenderBufferBarrier barrier{tested, RenderBufferAccess::WRITE};
            list->barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
            list->setComputePipelineLayout(pass.pipelineLayout.get());
            list->setPipeline(pass.pipeline.get());
            list->setComputePushConstants(0, &test);
            list->setComputeDescriptorSet(m_depthTestSet->get(), 0);
            list->setComputeDescriptorSet(record.readOnlyDepthSet->get(), 1);
            list->dispatch(1, 1, 1);
            barrier.accessBits = RenderBufferAccess::READ;
            list->barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
            // The compute pass changed pipeline and layout, so the graphics state is bound again
            // and the cached state forgotten; without resetCache() the next draw would skip
            // settings it needs.
            bindRasterState(list, record);
            resetCache();
            break;
        }
        case InstructionKind::Skip:
            break;
        }
    }
}

} // namespace Vesmer
