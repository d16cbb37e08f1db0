// The RSP state: life cycle, addresses, modes, lights, viewports and the stacks of
// the extended commands.
#include "display_list/rsp.h"

#include <cmath>
#include <cstring>

#include "workload/workload.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"

namespace Vesmer {

namespace {

// ((1 << length) - 1) << shift for console-given length and shift: bits past
// bit 31 fall away instead of shifting by 32 or more.
uint32_t fieldMask(uint32_t length, uint32_t shift) {
    if (shift >= 32) {
        return 0;
    }
    // The 64-bit type keeps the shift defined up to shift 31: length 4 at shift 30 gives
    // 0x3C0000000, which the cast cuts to 0xC0000000.
    const uint64_t bits = length >= 32 ? 0xFFFFFFFFull : ((uint64_t(1) << length) - 1);
    return static_cast<uint32_t>(bits << shift);
}

// The top of a stack is at depth - 1, so depth must be at least 1 on entry. A push duplicates the
// top, which leaves the current value unchanged, and a push onto a full stack does nothing.
template <typename T>
void pushStack(T* stack, int32_t& depth, int32_t capacity) {
    if (depth < capacity) {
        stack[depth] = stack[depth - 1];
        ++depth;
    }
}

// The bottom entry is never removed, which keeps depth - 1 a valid index. The result tells callers
// whether the top changed and dependents must be notified.
bool popStack(int32_t& depth) {
    if (depth < 2) {
        return false;
    }
    --depth;
    return true;
}

} // namespace

// All transform group entries are cleared here because reset() restores only entry 0 of those two
// stacks.
RSP::RSP(RendererState& owner) : state(owner) {
    for (TransformGroup& entry : modelViewGroups.entries) {
        entry = TransformGroup();
    }
    for (TransformGroup& entry : projectionGroups.entries) {
        entry = TransformGroup();
    }
    reset();
}

// Returns every stack to depth 1 with a defined bottom entry. For the stacks driven by pushStack,
// higher entries may keep old values, since a push overwrites them before they become the top.
void RSP::reset() {
    for (int32_t i = 0; i < ModelViewDepth; ++i) {
        modelViewStack[i] = Matrix4();
        modelViewSegmentedAddresses[i] = 0;
        modelViewPhysicalAddresses[i] = 0;
    }
    modelViewStackDepth = 1;
    viewEstimate[0] = Matrix4();
    projectionEstimate[0] = Matrix4();
    mergedProjection[0] = Matrix4();
    invMergedProjection[0] = Matrix4();
    projectionStackDepth = 1;
    viewportStack[0] = RSPViewport();
    viewportStackDepth = 1;
    geometryModeStack[0] = 0x00800000;
    geometryModeStackDepth = 1;
    otherModeStack[0].low = 0;
    otherModeStack[0].high = 0x00080CFF;
    otherModeStackDepth = 1;
    std::memset(vertexBuffer, 0, sizeof(vertexBuffer));
    std::memset(vertexDrawIndex, 0, sizeof(vertexDrawIndex));
    std::memset(vertexUsed, 0, sizeof(vertexUsed));
    std::memset(vertexLoaded, 0, sizeof(vertexLoaded));
    std::memset(lights, 0, sizeof(lights));
    std::memset(segments, 0, sizeof(segments));

    combinedMatrix = Matrix4();
    combinedMatrixDirty = 0;
    combinedMatrixForced = 0;
    worldRecordNeeded = 0;
    curViewProjIndex = 0;
    curWorldIndex = 0;
    curFogIndex = 0;
    curLightIndex = 0;
    curLookAtIndex = 0;
    curLightCount = 0;
    projectionChanged = 0;
    invProjectionValid = 0;
    viewportChanged = 0;
    projectionGroupIndex = -1;

    lightCount = 0;
    fogDrawIndex = 0;
    lightsDrawIndex = 0;
    lightsDrawCount = 0;
    lookAtDrawIndex = 0;
    vertexColorBase = 0;
    lookAtX = Float3();
    lookAtY = Float3();
    fogMultiplier = 0.0f;
    fogOffset = 0.0f;
    // Fog and look-at start out marked as changed. Lights do not: the count is zero until
    // setLightCount, which sets the flag itself.
    fogChanged = 1;
    lookAtChanged = 1;
    lightsChanged = 0;
    textureTile = 0;
    textureLevels = 0;
    textureOn = 0;
    textureScaleS = 0;
    textureScaleT = 0;
    resetExtended();
}

// Resets only the state of the extended commands, so it can run without disturbing matrices,
// modes, lights or segments; reset() ends with it.
void RSP::resetExtended() {
    vertexTestMode = 0;
    vertexTestIndex = 0;
    viewportOrigin = NoOrigin;
    viewportOffsetX = 0;
    viewportOffsetY = 0;
    lastViewportOrigin = NoOrigin;
    // Clearing entry 0 is enough, because setTransformGroup overwrites the whole entry it pushes.
    for (TransformGroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        stack->entries[0] = TransformGroup();
        stack->depth = 1;
        stack->changed = 0;
        stack->recordedIndex = 0;
    }
    forceBranch = 0;
}

// Copies the bit masks that differ between microcodes out of the table, so this must run again
// whenever the table changes or commands would be decoded with the old masks. Unlike setNoN, it
// stores noN without a flush.
void RSP::setGBI(const GBIHandlerTable& table) {
    noN = table.noN;
    cullBothMask = table.constant(CullBoth);
    cullFrontMask = table.constant(CullFront);
    projMask = table.constant(MatrixProjection);
    loadMask = table.constant(MatrixLoad);
    pushMask = table.constant(MatrixPush);
    shadingSmoothMask = table.constant(ShadingSmooth);
}

// Draws gathered so far belong to the old value, so they are flushed before it is replaced. An
// equal value costs no flush.
void RSP::setNoN(bool value) {
    if (static_cast<uint8_t>(value) != noN) {
        state.flush();
        noN = value;
    }
}

// Bits 24 to 27 pick the segment and the low 24 bits are the offset: with segment 6 at 0x00200000,
// 0x06001234 becomes 0x00201234. Under extended addressing an address with bit 31 set skips the
// segments. The sum is not masked here.
uint32_t RSP::resolveSegmentAddress(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state.extendedAddressing) {
        return address;
    }
    return (address & 0xFFFFFF) + segments[(address >> 24) & 15];
}

// Wraps to 24 bits and rounds down to 8 bytes: 0x01201237 becomes 0x00201230. An extended address
// only loses bit 31 and keeps its low bits, so it is not aligned here.
uint32_t RSP::maskAddress8(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state.extendedAddressing) {
        return address & 0x7FFFFFFF;
    }
    return address & 0xFFFFF8;
}

// Same as maskAddress8 but rounding down to 4 bytes: 0x00201237 becomes 0x00201234.
uint32_t RSP::maskAddress4(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state.extendedAddressing) {
        return address & 0x7FFFFFFF;
    }
    return address & 0xFFFFFC;
}

// The mask comes after the segment is added, since the base can itself be unaligned or carry the
// sum past 24 bits. Under extended addressing a base with bit 31 set therefore also yields an
// extended address.
uint32_t RSP::resolveAddress8(uint32_t address) const { return maskAddress8(resolveSegmentAddress(address)); }

uint32_t RSP::resolveAddress4(uint32_t address) const { return maskAddress4(resolveSegmentAddress(address)); }

void RSP::setSegment(uint32_t index, uint32_t base) { segments[index & 15] = base; }

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackDepth - 1] |= bits;
    state.markDrawAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackDepth - 1] &= ~bits;
    state.markDrawAttributeChanged(DrawAttribute::GeometryMode);
}

// keep names the bits that survive, not those to clear. Setting comes last, so a bit missing from
// keep but present in set ends up on: top 6, keep 2 and set 1 give 3.
void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
    uint32_t& top = geometryModeStack[geometryModeStackDepth - 1];
    top = (top & keep) | set;
    state.markDrawAttributeChanged(DrawAttribute::GeometryMode);
}

// The current mode stays the same after a push, so no change is marked; only a pop that succeeds
// marks one.
void RSP::pushGeometryMode() { pushStack(geometryModeStack, geometryModeStackDepth, StateStackDepth); }

void RSP::popGeometryMode() {
    if (popStack(geometryModeStackDepth)) {
        state.markDrawAttributeChanged(DrawAttribute::GeometryMode);
    }
}

// The stack holds the value to restore on a pop, while the RDP is handed both halves at each
// change. Writing one without the other would let them drift apart.
void RSP::setOtherMode(uint32_t high, uint32_t low) {
    OtherMode& top = otherModeStack[otherModeStackDepth - 1];
    top.high = high;
    top.low = low;
    state.rdp->setOtherMode(high, low);
}

// Replaces one field of the low half. data must already be in position, as it is neither shifted
// nor masked: length 2 at shift 4 clears 0x30, so low 0x75 with data 0x20 becomes 0x65.
void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackDepth - 1];
    top.low = (top.low & ~fieldMask(length, shift)) | data;
    state.rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackDepth - 1];
    top.high = (top.high & ~fieldMask(length, shift)) | data;
    state.rdp->setOtherMode(top.high, top.low);
}

void RSP::pushOtherMode() { pushStack(otherModeStack, otherModeStackDepth, StateStackDepth); }

// The restored mode has to be sent to the RDP again, which otherwise would go on using the popped
// one.
void RSP::popOtherMode() {
    if (popStack(otherModeStackDepth)) {
        const OtherMode& top = otherModeStack[otherModeStackDepth - 1];
        state.rdp->setOtherMode(top.high, top.low);
    }
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // level is the highest level index, so 0 stands for one level.
    textureLevels = static_cast<uint8_t>(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setObjRenderMode(uint32_t value) {
    objRenderMode = value;
    state.markDrawAttributeChanged(DrawAttribute::ObjRenderMode);
}

// The offsets are stored unsigned, and the casts bring the sign back: -8 is kept as 0xFFF8 and
// read as -8 again.
void RSP::setViewport(uint32_t address) {
    setViewportWithOrigin(address, viewportOrigin, static_cast<int16_t>(viewportOffsetX),
                          static_cast<int16_t>(viewportOffsetY));
}

// Loads a 16-byte record into the top viewport, leaving it untouched if the memory cannot be read.
// X and Y are in quarter pixels and Z in 1/1024 steps, so a scale of 640 becomes 160. The offsets
// are in quarter pixels too and are added before the division: 8 moves the viewport by 2 pixels.
void RSP::setViewportWithOrigin(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint8_t* record = state.fromRDRAM(resolveAddress8(address), 16, "viewport");
    if (record == nullptr) {
        return;
    }
    // The two halves of each 32-bit word are swapped in this memory, so the halfword at offset 0
    // is read from 2 and the one at 2 from 0.
    const auto value = [&](uint32_t offset) {
        int16_t half;
        std::memcpy(&half, record + (offset ^ 2), 2);
        return static_cast<int32_t>(half);
    };
    RSPViewport& top = viewportStack[viewportStackDepth - 1];
    top.scale = {value(0) / 4.0f, value(2) / 4.0f, value(4) / 1024.0f};
    // The origin adjusts only the horizontal position. The sum below is widened to 64 bits so that
    // adding the offset cannot overflow.
    const int32_t translateX = state.rdp->applyOrigin(value(8), origin);
    top.translate = {static_cast<float>(static_cast<int64_t>(translateX) + offsetX) / 4.0f,
                     static_cast<float>(value(10) + offsetY) / 4.0f, value(12) / 1024.0f};
    lastViewportOrigin = origin;
    viewportChanged = 1;
}

// Takes effect at the next setViewport; the viewport already loaded stays as it is, so nothing is
// marked as changed.
void RSP::setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = static_cast<uint16_t>(offsetX);
    viewportOffsetY = static_cast<uint16_t>(offsetY);
}

void RSP::pushViewport() { pushStack(viewportStack, viewportStackDepth, StateStackDepth); }

void RSP::popViewport() {
    if (popStack(viewportStackDepth)) {
        viewportChanged = 1;
    }
}

void RSP::setLight(uint32_t index, uint32_t address) {
    // Eight slots: seven directional lights and the ambient light after them.
    if (index >= LightSlots) {
        return;
    }
    const uint8_t* record = state.fromRDRAM(resolveAddress8(address), 16, "light");
    if (record == nullptr) {
        return;
    }
    // The record is kept in the byte order of the memory it came from, so single bytes must be
    // read with that order in mind.
    std::memcpy(lights[index], record, 16);
    lightsChanged = 1;
}

// The colour is held twice in a slot, at bytes 0 and 4, and both copies are kept equal. The
// remaining bytes, from 8 on, are untouched.
void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= LightSlots) {
        return;
    }
    std::memcpy(lights[index], &color, 4);
    std::memcpy(lights[index] + 4, &color, 4);
    lightsChanged = 1;
}

void RSP::setLightCount(uint32_t count) {
    // The ambient light lies in the slot after the last directional one, so a
    // count above seven would reach past the eight slots.
    const uint32_t stored = count & 0xFF;
    // Only the low byte counts before the clamp: 0x103 gives 3, while 9 is cut to the maximum.
    lightCount = stored > MaxLightCount ? MaxLightCount : stored;
    lightsChanged = 1;
}

// Bytes 8 to 10 are a signed direction that is scaled to length 1: (3, 4, 0) becomes (0.6, 0.8,
// 0). A zero vector skips the division, which would give NaN, and stores the default Float3. A
// which of 1 sets Y and any other value sets X.
void RSP::setLookAt(uint32_t which, uint32_t address) {
    const uint8_t* record = state.fromRDRAM(resolveAddress8(address), 16, "look-at");
    if (record == nullptr) {
        return;
    }
    const float x = static_cast<int8_t>(lightByte(record, 8));
    const float y = static_cast<int8_t>(lightByte(record, 9));
    const float z = static_cast<int8_t>(lightByte(record, 10));
    Float3 direction;
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        const float length = std::sqrt(x * x + y * y + z * z);
        direction = {x / length, y / length, z / length};
    }
    (which == 1 ? lookAtY : lookAtX) = direction;
    lookAtChanged = 1;
}

void RSP::setLookAtVectors(const Float3& x, const Float3& y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = 1;
}

// Only the low 16 bits are used, as a signed number: 0xFF00 becomes -256.
void RSP::setFog(uint32_t multiplier, uint32_t offset) {
    fogMultiplier = static_cast<float>(static_cast<int16_t>(multiplier));
    fogOffset = static_cast<float>(static_cast<int16_t>(offset));
    fogChanged = 1;
}

// Only the segment is resolved here; the address reaches the RDP without the 24-bit wrap or
// alignment of resolveAddress8. The depth and texture images are passed on the same way.
void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state.rdp->setColorImage(fmt, siz, width, resolveSegmentAddress(address));
}

void RSP::setDepthImage(uint32_t address) { state.rdp->setDepthImage(resolveSegmentAddress(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state.rdp->setTextureImage(fmt, siz, width, resolveSegmentAddress(address));
}

// Works in two ways. With both edit arguments set, it rewrites groups this frame has already
// recorded for the matrix at the given address and leaves the stacks alone. Otherwise it sets the
// top of the chosen stack, after a push if asked, for matrices that follow.
void RSP::setTransformGroup(uint32_t idOrAddress, bool push, bool projection, const TransformGroup& fields,
                            bool editByAddress, bool editFlag) {
    if (editByAddress && editFlag) {
        Workload* lists = frameLists();
        if (lists == nullptr) {
            return;
        }
        lists->transformAddressMap.forEachAt(resolveAddress8(idOrAddress), [&](uint32_t index) {
            uint32_t group = 0;
            if (projection && index < lists->viewProjGroupIndices.size()) {
                group = lists->viewProjGroupIndices[index];
            } else if (index < lists->worldGroupIndices.size()) {
                group = lists->worldGroupIndices[index];
            } else {
                return;
            }
            // Only groups recorded as editable may be changed afterwards. The assignment below
            // replaces that flag too, so a further edit works only if fields keeps editable at 1.
            if (group >= lists->transformGroups.size() || lists->transformGroups[group].editable != 1) {
                return;
            }
            TransformGroup& recorded = lists->transformGroups[group];
            // The id is saved because fields overwrites it, and in this mode idOrAddress is an
            // address that cannot supply it.
            const uint32_t groupId = recorded.groupId;
            recorded = fields;
            recorded.groupId = groupId;
        });
        return;
    }
    TransformGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    // On a full stack the push is dropped and the current top is replaced instead.
    if (push && stack.depth < TransformGroupDepth) {
        ++stack.depth;
    }
    TransformGroup& top = stack.entries[stack.depth - 1];
    top = fields;
    top.groupId = idOrAddress;
    stack.changed = 1;
}

// Stops at the bottom entry whatever the count: depth 3 with count 5 ends at depth 1. The stack is
// marked as changed only if an entry was removed.
void RSP::popTransformGroups(uint8_t count, bool projection) {
    TransformGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    for (uint32_t i = 0; i < count && stack.depth >= 2; ++i) {
        --stack.depth;
        stack.changed = 1;
    }
}

} // namespace Vesmer
