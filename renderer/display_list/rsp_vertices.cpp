// Vertex loads and their recording. Vertices are not transformed or lit here:
// each loaded vertex is appended to the frame's draw data as raw console data
// plus indices into per-frame records (transforms, viewports, fog, lights,
// look-at vectors) that are appended only when the RSP state behind them
// changed; the vertex pass does the rest once per frame on the GPU. The clip and
// screen positions computed here serve triangle bounds, the depth branches and
// the debugger.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/configuration.h"
#include "workload/workload.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// Geometry-mode bits with the same meaning in every family.
constexpr uint32_t GeometryFog = 0x00010000;
constexpr uint32_t GeometryLighting = 0x00020000;
constexpr uint32_t GeometryTextureGen = 0x00040000;
constexpr uint32_t GeometryTextureGenLinear = 0x00080000;
constexpr uint32_t GeometryPointLighting = 0x00400000;

constexpr uint32_t VertexRecordSize = 16;
constexpr uint32_t IndexedColorRecordSize = 12;
constexpr uint32_t VelocityRecordSize = 24;

// Half word and byte at a console offset of a record held in host word order.
int16_t halfAt(const uint8_t* record, uint32_t offset) {
    int16_t half;
    std::memcpy(&half, record + (offset ^ 2), 2);
    return half;
}

void setHalfAt(uint8_t* record, uint32_t offset, int16_t value) { std::memcpy(record + (offset ^ 2), &value, 2); }

uint8_t byteAt(const uint8_t* record, uint32_t offset) { return record[offset ^ 3]; }

// Slots first .. first + count - 1 lie in the vertex buffer.
bool slotsFit(uint32_t count, uint32_t first) { return first <= 255 && first + count <= RSP::VertexCount; }

// n elements more at the end of a list; the caller writes them in place.
template <typename T>
T* extend(std::vector<T>& list, size_t n) {
    const size_t start = list.size();
    list.resize(start + n);
    return list.data() + start;
}

} // namespace

Workload* RSP::frameLists() {
    Workload* lists = state.currentWorkload();
    if (lists == nullptr) {
        return nullptr;
    }
    if (lists == recordedWorkload && lists->drawDataGeneration == recordedGeneration) {
        return lists;
    }
    // The lists started again: loaded slots name vertices that are gone, and the
    // records the current indices point at must enter the new lists before a
    // vertex names them. Index 0 of each transform table and of the group list is
    // the seeded default, which every list set has; counts of 0 name nothing.
    recordedWorkload = lists;
    recordedGeneration = lists->drawDataGeneration;
    std::memset(vertexLoaded, 0, sizeof(vertexLoaded));
    unloadedSlotReported = 0;
    projectionGroupIndex = -1;
    fogChanged = 1;
    lookAtChanged = 1;
    if (lightsDrawCount != 0) {
        lightsChanged = 1;
    }
    if (curViewProjIndex != 0) {
        projectionChanged = 1;
    }
    if (curWorldIndex != 0) {
        worldRecordNeeded = 1;
    }
    for (TransformGroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        if (stack->recordedIndex != 0) {
            stack->changed = 1;
        }
    }
    return lists;
}

const uint8_t* RSP::vertexRecords(uint32_t physical, uint32_t& count, uint32_t first, uint32_t recordSize) {
    count &= 0xFF;
    if (!slotsFit(count, first)) {
        return nullptr;
    }
    return state.fromRDRAM(physical, count * recordSize, "vertices");
}

void RSP::loadVertices(uint32_t address, uint32_t count, uint32_t first) {
    const uint8_t* records = vertexRecords(resolveAddress8(address), count, first, VertexRecordSize);
    if (records == nullptr) {
        return;
    }
    std::memcpy(vertexBuffer[first], records, count * VertexRecordSize);
    recordVertices(first, first + count);
}

void RSP::loadIndexedColorVertices(uint32_t address, uint32_t count, uint32_t first) {
    const uint8_t* records = vertexRecords(resolveAddress4(address), count, first, IndexedColorRecordSize);
    if (records == nullptr) {
        return;
    }
    const RDRAMView& rdram = state.rdram();
    // Each colour is the four console bytes at the base plus the vertex's index,
    // read one by one whatever their alignment; a load whose colours leave the
    // console memory is ignored like one whose records do.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t index = byteAt(records + i * IndexedColorRecordSize, 7);
        if (state.fromRDRAM(static_cast<uint64_t>(vertexColorBase) + index, 4, "vertex colours") == nullptr) {
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * IndexedColorRecordSize;
        uint8_t* slot = vertexBuffer[first + i];
        for (uint32_t offset : {0u, 2u, 4u, 8u, 10u}) {
            setHalfAt(slot, offset, halfAt(record, offset));
        }
        const uint64_t color = static_cast<uint64_t>(vertexColorBase) + byteAt(record, 7);
        for (uint32_t k = 0; k < 4; ++k) {
            uint8_t value = 0;
            rdram.readByte(color + k, value, "vertex colours");
            slot[(12 + k) ^ 3] = value;
        }
    }
    recordVertices(first, first + count);
}

void RSP::setVertexColorBase(uint32_t address) { vertexColorBase = resolveAddress8(address); }

void RSP::loadVerticesWithVelocity(uint32_t address, uint32_t count, uint32_t first) {
    const uint8_t* records = vertexRecords(resolveAddress8(address), count, first, VelocityRecordSize);
    if (records == nullptr) {
        return;
    }
    Workload* lists = frameLists();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * VelocityRecordSize;
        if (lists != nullptr) {
            int16_t* velocity = extend(lists->velShorts, 3);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const int32_t difference = halfAt(record, 2 * axis) - halfAt(record, 16 + 2 * axis);
                velocity[axis] = static_cast<int16_t>(static_cast<uint16_t>(difference));
            }
        }
        std::memcpy(vertexBuffer[first + i], record, VertexRecordSize);
    }
    recordVerticesWithVelocity(first, first + count);
}

void RSP::recordVertices(uint32_t first, uint32_t end) {
    if (Workload* lists = frameLists()) {
        recordLoadedVertices(*lists, first, end, true);
    }
}

void RSP::recordVerticesWithVelocity(uint32_t first, uint32_t end) {
    if (Workload* lists = frameLists()) {
        recordLoadedVertices(*lists, first, end, false);
    }
}

void RSP::appendWorldTransform(Workload& lists, const Matrix4& world) {
    curWorldIndex = static_cast<uint16_t>(lists.worldTransforms.size());
    lists.transformAddressMap.add(modelViewPhysicalAddresses[modelViewStackDepth - 1],
                                  static_cast<uint32_t>(lists.worldGroupIndices.size()));
    lists.worldTransforms.push_back(world);
    lists.worldGroupIndices.push_back(modelViewGroups.recordedIndex);
    lists.worldSegmentedAddresses.push_back(modelViewSegmentedAddresses[modelViewStackDepth - 1]);
    lists.worldPhysicalAddresses.push_back(modelViewPhysicalAddresses[modelViewStackDepth - 1]);
    lists.transformFirstVertices.push_back(lists.vertexCount());
    recordedWorld = world;
    worldRecordNeeded = 0;
}

void RSP::recordLoadedVertices(Workload& lists, uint32_t first, uint32_t end, bool zeroVelocity) {
    if (end > VertexCount || first > end) {
        return;
    }
    if (modelViewGroups.changed) {
        modelViewGroups.recordedIndex = static_cast<uint32_t>(lists.transformGroups.size());
        lists.transformGroups.push_back(modelViewGroups.top());
        modelViewGroups.changed = 0;
    }

    if (combinedMatrixDirty) {
        updateCombinedMatrix();
        appendWorldTransform(lists, modelViewTop());
    } else if (combinedMatrixForced) {
        // The modelview that, with the current projection, gives the forced
        // matrix. A singular projection gives an infinite or NaN inverse, which
        // flows into the lists as it is.
        combinedMatrixForced = 0;
        const int32_t top = projectionStackDepth - 1;
        if (!invProjectionValid) {
            invMergedProjection[top] = inverseMatrix(mergedProjection[top]);
            invProjectionValid = 1;
        }
        appendWorldTransform(lists, multiplyMatrix(combinedMatrix, invMergedProjection[top]));
    } else if (worldRecordNeeded) {
        appendWorldTransform(lists, recordedWorld);
    }

    if (projectionGroupIndex < 0 || projectionChanged || viewportChanged) {
        state.flush();
        addProjection(projectionType());
    }

    const uint32_t mode = geometryMode();
    if (mode & GeometryLighting) {
        if (lightsChanged) {
            lightsDrawIndex = static_cast<uint32_t>(lists.lights.size());
            for (uint32_t slot = 0; slot <= lightCount; ++slot) {
                lists.lights.push_back(lightRecord(slot));
            }
            lightsDrawCount = lightCount + 1;
            state.markDrawAttributeChanged(DrawAttribute::Lights);
            lightsChanged = 0;
        }
        curLightIndex = static_cast<uint16_t>(lightsDrawIndex);
        curLightCount = static_cast<uint8_t>(lightsDrawCount);
    } else {
        curLightIndex = 0;
        curLightCount = 0;
    }
    if (mode & GeometryFog) {
        if (fogChanged) {
            fogDrawIndex = static_cast<uint32_t>(lists.fogs.size());
            lists.fogs.push_back(RSPFog{fogMultiplier, fogOffset});
            fogChanged = 0;
        }
        curFogIndex = static_cast<uint16_t>(fogDrawIndex + 1);
    } else {
        curFogIndex = 0;
    }
    const bool textureGen = (mode & GeometryLighting) && (mode & GeometryTextureGen);
    if (textureGen) {
        if (lookAtChanged) {
            lookAtDrawIndex = static_cast<uint32_t>(lists.lookAts.size());
            lists.lookAts.push_back(RSPLookAt{lookAtX, lookAtY});
            lookAtChanged = 0;
        }
        curLookAtIndex = static_cast<uint16_t>(1 + 4 * lookAtDrawIndex + ((mode & GeometryTextureGenLinear) ? 2 : 0));
    } else {
        curLookAtIndex = 0;
    }

    const uint32_t count = end - first;
    const uint32_t base = lists.vertexCount();
    int16_t* positions = extend(lists.posShorts, 3 * count);
    uint8_t* colors = extend(lists.colorBytes, 4 * count);
    float* texcoords = extend(lists.texcoords, 2 * count);
    Float4* clips = extend(lists.transformedPositions, count);
    Float4* screens = extend(lists.screenPositions, count);
    // The per-vertex indices are written in the pass below rather than filled by
    // the lists' general insertion code, which costs more than the writes for the
    // few vertices of a load.
    uint16_t* viewProjIndices = extend(lists.viewProjIndices, count);
    uint16_t* worldIndices = extend(lists.worldIndices, count);
    uint16_t* fogIndices = extend(lists.fogIndices, count);
    uint16_t* lightIndices = extend(lists.lightIndices, count);
    uint8_t* lightCounts = extend(lists.lightCounts, count);
    uint16_t* lookAtIndices = extend(lists.lookAtIndices, count);
    if (zeroVelocity) {
        extend(lists.velShorts, 3 * count);  // value-initialised: zero
    }

    // The slots' bookkeeping, then one tight pass per kind of output.
    for (uint32_t i = 0; i < count; ++i) {
        vertexDrawIndex[first + i] = base + i;
    }
    // A word of slots at a time: the slots of [first, end) in word w.
    for (uint32_t w = first / 64; w < 4 && 64 * w < end; ++w) {
        const uint32_t from = std::max(first, 64 * w) - 64 * w, to = std::min(end, 64 * w + 64) - 64 * w;
        const uint64_t slots = to - from == 64 ? ~uint64_t{0} : ((uint64_t{1} << (to - from)) - 1) << from;
        vertexUsed[w] &= ~slots;
        vertexLoaded[w] |= slots;
    }
    const RSPViewport& view = viewport();
    const Matrix4 matrix = combinedMatrix;
    // Locals, so that the writes through the list pointers need not reload them.
    const uint16_t viewProjIndex = curViewProjIndex, worldIndex = curWorldIndex, fogIndex = curFogIndex;
    const uint16_t lightIndex = curLightIndex, lookAtIndex = curLookAtIndex;
    const uint8_t vertexLightCount = curLightCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* vertex = vertexBuffer[first + i];
        const int16_t x = halfAt(vertex, 0);
        const int16_t y = halfAt(vertex, 2);
        const int16_t z = halfAt(vertex, 4);
        positions[3 * i] = x;
        positions[3 * i + 1] = y;
        positions[3 * i + 2] = z;
        // The colour bytes in console order: the word at 12, byte-swapped.
        uint32_t color;
        std::memcpy(&color, vertex + 12, 4);
        color = __builtin_bswap32(color);
        std::memcpy(colors + 4 * i, &color, 4);
        clips[i] = transformPoint(x, y, z, matrix);
        screens[i] = clipToScreen(clips[i], view);
        viewProjIndices[i] = viewProjIndex;
        worldIndices[i] = worldIndex;
        fogIndices[i] = fogIndex;
        lightIndices[i] = lightIndex;
        lightCounts[i] = vertexLightCount;
        lookAtIndices[i] = lookAtIndex;
    }
    if (textureGen) {
        // The generated coordinates come from the normal; the vertex carries the
        // scales.
        for (uint32_t i = 0; i < count; ++i) {
            texcoords[2 * i] = textureScaleS;
            texcoords[2 * i + 1] = textureScaleT;
        }
    } else {
        // 10.5 coordinates times 0.16 scales.
        const int32_t scaleS = textureScaleS, scaleT = textureScaleT;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* vertex = vertexBuffer[first + i];
            const int32_t s = halfAt(vertex, 8) * scaleS;
            const int32_t t = halfAt(vertex, 10) * scaleT;
            texcoords[2 * i] = static_cast<float>(static_cast<double>(s) * (1.0 / (1 << 21)));
            texcoords[2 * i + 1] = static_cast<float>(static_cast<double>(t) * (1.0 / (1 << 21)));
        }
    }
}

RSPLight RSP::lightRecord(uint32_t slot) const {
    const uint8_t* light = lights[slot % LightSlots];
    RSPLight record;
    record.col = {byteAt(light, 0) / 255.0f, byteAt(light, 1) / 255.0f, byteAt(light, 2) / 255.0f};
    record.colc = {byteAt(light, 4) / 255.0f, byteAt(light, 5) / 255.0f, byteAt(light, 6) / 255.0f};
    const GBIHandlerTable* table =
        state.setupRecord.walker != nullptr ? state.setupRecord.walker->currentTable : nullptr;
    const bool pointLight =
        byteAt(light, 3) != 0 && (geometryMode() & GeometryPointLighting) && table != nullptr && table->pointLighting;
    if (pointLight) {
        record.posDir = {static_cast<float>(halfAt(light, 8)), static_cast<float>(halfAt(light, 10)),
                         static_cast<float>(halfAt(light, 12))};
        record.kc = byteAt(light, 3);
        record.kl = byteAt(light, 7);
        record.kq = byteAt(light, 14);
    } else {
        // Directions are not normalised here: the vertex pass does it.
        record.posDir = {static_cast<float>(static_cast<int8_t>(byteAt(light, 8))),
                         static_cast<float>(static_cast<int8_t>(byteAt(light, 9))),
                         static_cast<float>(static_cast<int8_t>(byteAt(light, 10)))};
    }
    return record;
}

void RSP::addProjection(uint32_t type) {
    Workload* lists = frameLists();
    if (lists == nullptr) {
        return;
    }
    if (projectionGroups.changed) {
        projectionGroups.recordedIndex = static_cast<uint32_t>(lists->transformGroups.size());
        lists->transformGroups.push_back(projectionGroups.top());
        projectionGroups.changed = 0;
    }
    if (projectionChanged || viewportChanged) {
        const int32_t top = projectionStackDepth - 1;
        curViewProjIndex = static_cast<uint16_t>(lists->viewTransforms.size());
        lists->transformAddressMap.add(projectionPhysicalAddresses[top],
                                       static_cast<uint32_t>(lists->viewProjGroupIndices.size()));
        lists->viewTransforms.push_back(viewEstimate[top]);
        lists->projTransforms.push_back(projectionEstimate[top]);
        lists->viewProjTransforms.push_back(mergedProjection[top]);
        lists->viewProjGroupIndices.push_back(projectionGroups.recordedIndex);
        lists->viewports.push_back(viewport());
        lists->projectionOrigins.push_back(lastViewportOrigin);
        projectionChanged = 0;
        viewportChanged = 0;
    }
    FramebufferPair& pair = lists->framebufferPairs[lists->currentFramebufferPairIndex()];
    projectionGroupIndex = static_cast<int32_t>(pair.addProjectionGroup(curViewProjIndex, type));
}

uint32_t RSP::duplicateVertex(Workload& lists, uint32_t index) {
    const auto copyRun = [index](auto& list, uint32_t width) {
        const size_t from = static_cast<size_t>(index) * width;
        const size_t to = list.size();
        list.resize(to + width);
        for (uint32_t k = 0; k < width; ++k) {
            list[to + k] = list[from + k];
        }
    };
    const uint32_t copy = lists.vertexCount();
    copyRun(lists.posShorts, 3);
    copyRun(lists.velShorts, 3);
    copyRun(lists.texcoords, 2);
    copyRun(lists.colorBytes, 4);
    copyRun(lists.viewProjIndices, 1);
    copyRun(lists.worldIndices, 1);
    copyRun(lists.fogIndices, 1);
    copyRun(lists.lightIndices, 1);
    copyRun(lists.lightCounts, 1);
    copyRun(lists.lookAtIndices, 1);
    copyRun(lists.transformedPositions, 1);
    copyRun(lists.screenPositions, 1);
    return copy;
}

void RSP::modifyVertex(uint32_t vertexIndex, uint32_t where, uint32_t value) {
    Workload* lists = frameLists();
    if (lists == nullptr || !isVertexLoaded(vertexIndex) || vertexDrawIndex[vertexIndex] >= lists->vertexCount()) {
        return;
    }
    uint32_t p = vertexDrawIndex[vertexIndex];
    if (bitIsSet(vertexUsed, vertexIndex)) {
        // A recorded triangle already names this vertex and keeps what it had;
        // the change goes to a copy that later triangles use.
        p = duplicateVertex(*lists, p);
        vertexDrawIndex[vertexIndex] = p;
        clearBit(vertexUsed, vertexIndex);
    }
    switch (where) {
    case 0x10:
        for (uint32_t k = 0; k < 4; ++k) {
            lists->colorBytes[4 * p + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
        }
        lists->fogIndices[p] = 0;
        lists->lightIndices[p] = 0;
        lists->lightCounts[p] = 0;
        break;
    case 0x14:
        lists->texcoords[2 * p] = static_cast<int16_t>(value >> 16) / 32.0f;
        lists->texcoords[2 * p + 1] = static_cast<int16_t>(value & 0xFFFF) / 32.0f;
        lists->lookAtIndices[p] = 0;
        break;
    case 0x18:
        lists->modifyEntries.push_back({p << 1, value});
        lists->screenPositions[p].x = static_cast<int16_t>(value >> 16) / 4.0f;
        lists->screenPositions[p].y = static_cast<int16_t>(value & 0xFFFF) / 4.0f;
        break;
    case 0x1C:
        lists->modifyEntries.push_back({(p << 1) | 1, value});
        lists->screenPositions[p].z = static_cast<float>(value) / 65536.0f;
        break;
    default:
        break;
    }
}

bool RSP::branchesForced() const {
    return forceBranch ||
           (state.setupRecord.enhancementConfig != nullptr && state.setupRecord.enhancementConfig->f3dexForceBranch);
}

template <typename Behind>
void RSP::branchWhen(uint32_t address, uint32_t vertexIndex, const uint8_t*& cursor, Behind behind) {
    Workload* lists = frameLists();
    if (lists == nullptr || !isVertexLoaded(vertexIndex) || vertexDrawIndex[vertexIndex] >= lists->vertexCount()) {
        return;
    }
    if (branchesForced() || behind(*lists, vertexDrawIndex[vertexIndex])) {
        state.jumpTo(cursor, resolveAddress8(address));
    }
}

void RSP::branchZ(uint32_t address, uint32_t vertexIndex, uint32_t depth, const uint8_t*& cursor) {
    branchWhen(address, vertexIndex, cursor, [depth](const Workload& lists, uint32_t p) {
        return static_cast<float>(depth) / 65536.0f > lists.screenPositions[p].z * 1024.0f;
    });
}

void RSP::branchW(uint32_t address, uint32_t vertexIndex, uint32_t w, const uint8_t*& cursor) {
    branchWhen(address, vertexIndex, cursor, [w](const Workload& lists, uint32_t p) {
        return static_cast<float>(w) > lists.transformedPositions[p].w;
    });
}

void RSP::reportUnloadedSlot(uint32_t slot) {
    if (unloadedSlotReported) {
        return;
    }
    unloadedSlotReported = 1;
    std::fprintf(stderr,
                 "[vesmer] Display list 0x%08X draws with vertex %u, which was not loaded in this frame; such "
                 "triangles are skipped.\n",
                 state.displayListAddress, slot);
}

} // namespace Vesmer
