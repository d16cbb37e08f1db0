/*
 * Collects a frame's draw data in a tree of framebuffer pairs, projection groups and draws, next
 * to flat arrays, and keeps the storage for reuse. addFramebufferPair opens a pair,
 * addProjectionGroup a group in it, and addDraw puts a draw into the pair's last group while
 * updating the pair's summaries. The counters, not the vectors' sizes, tell how much of the tree
 * is live. clearDrawData restarts the recording, and reset also clears the frame's own state.
 */
#include "workload/workload.h"

#include <algorithm>
#include <cassert>

namespace Vesmer {

namespace {

// Grows a reused vector to hold count elements. Short capacity is doubled past
// the request so growing frames settle after a few, and elements are never
// destroyed: their own vectors keep their storage for the next frame.
template <typename T>
void growTo(std::vector<T>& elements, uint32_t count) {
    if (elements.capacity() < count) {
        elements.reserve(static_cast<size_t>(count) * 2);
    }
    // The size never shrinks, so elements past the current count still hold data of earlier use,
    // and a caller has to reset or overwrite a slot it takes.
    if (elements.size() < count) {
        elements.resize(count);
    }
}

constexpr uint32_t OtherModeLZCompare = 1u << 4;
constexpr uint32_t OtherModeLZUpdate = 1u << 5;
constexpr uint32_t OtherModeLForceBlend = 1u << 14;
constexpr uint32_t CycleType1Cycle = 0;
constexpr uint32_t CycleType2Cycle = 1;
constexpr uint32_t CycleTypeFill = 3;

// Bits 20 and 21, so 0x00300000 gives 3, the fill type.
uint32_t cycleType(uint32_t otherModeH) { return (otherModeH >> 20) & 3; }

} // namespace

const char* flushReasonText(uint32_t reason) {
    switch (static_cast<FlushReason>(reason)) {
    case FlushReason::NextPairSamplesColor:
        return "The next framebuffer pair samples from this color image.";
    case FlushReason::NextPairSamplesDepth:
        return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged:
        return "The color image was changed.";
    case FlushReason::DepthImageChanged:
        return "The depth image was changed.";
    case FlushReason::AllDisplayListsProcessed:
        return "All display lists were processed.";
    default:
        return "No valid reason provided.";
    }
}

void ProjectionGroup::reset() {
    type = 0;
    transformIndex = 0;
    drawCount = 0;
    lightCount = 0;
    flag = 0;
    groupScissor.reset();
    clearLightAccumulation(lightAccumulation);
}

void ProjectionGroup::addDraw(const DrawCall& draw) {
    ++drawCount;
    growTo(draws, drawCount);
    draws[drawCount - 1] = draw;
    if (!draw.scissor.isNull()) {
        groupScissor.merge(draw.scissor);
    }
}

void ProjectionGroup::addLight(const LightDescription& light) {
    ++lightCount;
    growTo(groupLights, lightCount);
    groupLights[lightCount - 1] = light;
}

// The image addresses, format and width stay as they are; addFramebufferPair sets them right after
// this call.
void FramebufferPair::reset() {
    // The changed flags describe this pair's images once it is closed; a reused
    // pair must not carry them over from the image it held before.
    colorChanged = false;
    depthChanged = false;
    colorCleared = false;
    depthCleared = false;
    pairFlags = 0;
    flushReason = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionGroupCount = 0;
    drawCount = 0;
    depthRead = false;
    depthWrite = false;
    restoreNeeded = false;
    // True until a draw proves otherwise, so a pair without draws also reads as fill only.
    fillOnly = true;
    discardedFramebuffers.clear();
    startOperations.clear();
    endOperations.clear();
    for (uint32_t& count : ditherCounts) {
        count = 0;
    }
    scissorArea.reset();
    drawColorArea.reset();
    drawDepthArea.reset();
}

// Open projection groups do not count, so addFramebufferPair reuses a pair that has groups but no
// draws or operations.
bool FramebufferPair::isEmpty() const { return drawCount == 0 && startOperations.empty() && endOperations.empty(); }

uint32_t FramebufferPair::addProjectionGroup(uint32_t transformIndex, uint32_t type) {
    ++projectionGroupCount;
    // May move the groups in memory, so a reference to one must not be kept across this call; the
    // returned index stays valid until the pair is reset.
    growTo(projectionGroups, projectionGroupCount);
    ProjectionGroup& group = projectionGroups[projectionGroupCount - 1];
    group.reset();
    group.transformIndex = transformIndex;
    group.type = type;
    return projectionGroupCount - 1;
}

void FramebufferPair::addDraw(const DrawCall& draw) {
    assert(projectionGroupCount > 0 && "a projection group is opened before every draw");
    // Where assert is compiled out, a draw without a group is dropped here, before the index below
    // would wrap around.
    if (projectionGroupCount == 0) {
        return;
    }
    ProjectionGroup& group = projectionGroups[projectionGroupCount - 1];
    group.addDraw(draw);
    // Both depth flags stick once one draw sets them, while a single draw that is not a fill
    // rectangle clears fillOnly until the next reset.
    depthRead = depthRead || (draw.otherModeL & OtherModeLZCompare) != 0;
    depthWrite = depthWrite || (draw.otherModeL & OtherModeLZUpdate) != 0;
    fillOnly = fillOnly && group.type == ProjectionGroup::Rectangle && cycleType(draw.otherModeH) == CycleTypeFill;
    ++drawCount;
    ++ditherCounts[(draw.otherModeH >> 6) & 3];
}

// Answers false just for a pair whose only draw is a rectangle with a counted blender cycle that
// matches a fade; a pair with any other number of draws passes at once.
bool FramebufferPair::allowsEarlyPresent() const {
    if (drawCount != 1 || projectionGroupCount == 0) {
        return true;
    }
    for (uint32_t g = 0; g < projectionGroupCount; ++g) {
        const ProjectionGroup& group = projectionGroups[g];
        // With one draw in the pair, the other groups are empty, and their draws[0] may be missing
        // or left over from earlier use.
        if (group.type != ProjectionGroup::Rectangle || group.drawCount == 0) {
            continue;
        }
        const DrawCall& draw = group.draws[0];
        const uint32_t cycle = cycleType(draw.otherModeH);
        uint32_t blenderCycles = cycle == CycleType2Cycle ? 2 : cycle == CycleType1Cycle ? 1 : 0;
        // Without force blend one blender cycle fewer is counted: a two-cycle draw keeps one, a
        // one-cycle draw none.
        if ((draw.otherModeL & OtherModeLForceBlend) == 0 && blenderCycles > 0) {
            --blenderCycles;
        }
        if (blenderCycles == 0) {
            continue;
        }
        // Blender selections A = 0, M = blend colour, B = memory alpha: the
        // cycle writes the blend colour weighted by what memory holds, nothing of
        // the drawn pixel.
        const bool firstCycleFade = (draw.otherModeL & 0x0CCC0000u) == 0x0C840000u;
        // Each mask isolates three two-bit fields, which have to read 3, 2 and 1: at bits 26, 22
        // and 18 for the first cycle, at 24, 20 and 16 for the second. With one cycle left, the
        // second pattern is ignored.
        const bool secondCycleFade = (draw.otherModeL & 0x03330000u) == 0x03210000u;
        if (firstCycleFade || (secondCycleFade && blenderCycles != 1)) {
            return false;
        }
    }
    return true;
}

void Workload::reset(uint64_t newFrameCounter) {
    clearDrawData();
    frameCounter = newFrameCounter;
    gameFrameRate = 0;
    fbStorage.reset();
    rdramSnapshots.reset();
}

void Workload::clearDrawData() {
    workloadId = 0;
    framebufferPairCount = 0;
    closedFramebufferPairCount = 0;
    drawCallCount = 0;
    faceIndexCapacity = 0;
    extendedScale = 1.0f;
    drawDataScale = 1.0f;
    // Pair 0 exists and is reset even while the count is 0; the first addFramebufferPair then
    // takes this slot and reports it as appended.
    growTo(framebufferPairs, 1);
    framebufferPairs[0].reset();
    clearArrays();
    uploadRanges.fill({});
    // The per-vertex outputs start empty.
    for (uint32_t i = 0; i < TestedFaceIndicesOutput; ++i) {
        outputBuffers[i].used = 0;
    }
}

// Sorting is put off until a read needs it, so this const method may reorder m_entries; two
// threads must not make that first read at the same time.
TransformAddressMap::const_iterator TransformAddressMap::begin() const {
    if (!m_sorted) {
        // Stable: equal addresses keep their recording order.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const value_type& a, const value_type& b) { return a.first < b.first; });
        m_sorted = true;
    }
    return m_entries.begin();
}

TransformAddressMap::const_iterator TransformAddressMap::end() const {
    begin();
    return m_entries.end();
}

bool operator==(const TransformAddressMap& map, const std::multimap<uint32_t, uint32_t>& ordered) {
    // The size test comes first because std::equal walks the multimap by the map's length alone.
    return map.size() == ordered.size() && std::equal(map.begin(), map.end(), ordered.begin(),
                                                      [](const TransformAddressMap::value_type& entry,
                                                         const std::pair<const uint32_t, uint32_t>& other) {
                                                          return entry.first == other.first &&
                                                                 entry.second == other.second;
                                                      });
}

void Workload::clearArrays() {
    rdpParams.clear();
    drawExtras.clear();
    renderParams.clear();
    frameLights.clear();
    interpViewTransforms.clear();
    interpProjTransforms.clear();
    interpViewProjTransforms.clear();
    prevViewTransforms.clear();
    prevProjTransforms.clear();
    prevViewProjTransforms.clear();
    interpWorldTransforms.clear();
    prevWorldTransforms.clear();
    invTWorldTransforms.clear();
    interpRdpTiles.clear();
    gpuTiles.clear();
    posShorts.clear();
    velShorts.clear();
    texcoords.clear();
    colorBytes.clear();
    viewProjIndices.clear();
    worldIndices.clear();
    fogIndices.clear();
    lightIndices.clear();
    lightCounts.clear();
    lookAtIndices.clear();
    transformedPositions.clear();
    screenPositions.clear();
    faceIndices.clear();
    modifyEntries.clear();
    // The arrays filled with assign start with one default element, so index 0 is valid before
    // anything is recorded and the next entry appended gets index 1.
    viewTransforms.assign(1, Matrix4::identity());
    projTransforms.assign(1, Matrix4::identity());
    viewProjTransforms.assign(1, Matrix4::identity());
    viewports.assign(1, RSPViewport{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    projectionOrigins.assign(1, 0);
    viewProjGroupIndices.assign(1, 0);
    worldTransforms.assign(1, Matrix4::identity());
    worldGroupIndices.assign(1, 0);
    worldSegmentedAddresses.assign(1, 0);
    worldPhysicalAddresses.assign(1, 0);
    transformFirstVertices.assign(1, 0);
    fogs.clear();
    lights.clear();
    lookAts.clear();
    transformGroups.assign(1, TransformGroup());
    transformAddressMap.clear();
    drawTiles.clear();
    rdpTiles.clear();
    loadOperations.clear();
    loadCountAtLastDraw = 0;
    warnings.clear();
    drawRanges.clear();
    rectPositions.clear();
    rectTexcoords.clear();
    rectColors.clear();
    // Goes up with every clearing and is not reset here, so a remembered value that differs shows
    // that the arrays were emptied since.
    ++drawDataGeneration;
}

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint32_t colorWidth,
                                  uint32_t depthAddress) {
    bool appended = false;
    // A last pair that is still empty is reused, so changing images several times before drawing
    // leaves one pair and returns false for the repeats.
    if (framebufferPairCount == 0 || !framebufferPairs[framebufferPairCount - 1].isEmpty()) {
        ++framebufferPairCount;
        growTo(framebufferPairs, framebufferPairCount);
        appended = true;
    }
    FramebufferPair& pair = framebufferPairs[framebufferPairCount - 1];
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFmt = colorFmt;
    pair.colorSiz = colorSiz;
    pair.colorWidth = static_cast<uint16_t>(colorWidth);
    pair.depthAddress = depthAddress;
    return appended;
}

} // namespace Vesmer
