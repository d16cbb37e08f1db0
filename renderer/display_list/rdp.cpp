// The RDP state: images, tiles, colours, modes, scissors and their stacks.
#include "display_list/rdp.h"

#include <cstring>

#include "workload/workload.h"
#include "display_list/display_list_walker.h"
#include "display_list/renderer_state.h"

namespace Vesmer {

namespace {

// Red sits in the top byte and alpha in the lowest. 0xFF8000FF gives 1.0, 128/255 (about 0.502),
// 0.0 and 1.0.
Float4 unpackColor(uint32_t rgba) {
    return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}

// Push copies the top one level up while there is room; pop drops the top while
// more than one entry is left and says whether it did.
template <typename T>
bool pushStack(T* stack, int32_t& depth) {
    // The depth counts entries, so the top is at depth - 1 and depth itself is the next free slot.
    // It must be at least 1 here, or the copy below would read before the array. On a full stack
    // nothing changes.
    if (depth >= RDP::StackDepth) {
        return false;
    }
    stack[depth] = stack[depth - 1];
    ++depth;
    return true;
}

// The last entry is never dropped, which keeps the depth - 1 index used by the setters valid.
bool popStack(int32_t& depth) {
    if (depth < 2) {
        return false;
    }
    --depth;
    return true;
}

// The maximum is tested first, which settles the result when the limits cross: with minimum 10 and
// maximum 5, a value of 7 gives 5 and a value of 3 gives 10.
int32_t clampPlaced(int32_t value, int32_t minimum, int32_t maximum) {
    if (value > maximum) {
        return maximum;
    }
    if (value < minimum) {
        return minimum;
    }
    return value;
}

// Sums that console data can push past the 32-bit range wrap, as the hardware's
// registers would, instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

RDP::RDP(RendererState& owner) : state(owner) {
    for (SubpixelRect& scissor : scissorStack) {
        scissor.reset();
    }
    // The counter is wider than a byte because a uint8_t could never reach 256 and the loop would
    // not end.
    for (uint32_t i = 0; i < 256; ++i) {
        rawCommandLengths[i] = rawCommandLength(static_cast<uint8_t>(i));
    }
}

// Keeps the address of the registry's table, not a copy, so the table has to outlive its use here.
// Without a walker the earlier pointer stays as it was.
void RDP::bindRawCommandTable() {
    if (state.setupRecord.walker != nullptr) {
        rawCommandTable = &state.setupRecord.walker->registry.rdpTable();
    }
}

// Only the bottom entry of each stack is cleared: a push overwrites a higher slot before it can
// become the top. The LOD and scissor mode stacks have no depth of their own; they follow
// primColorDepth and scissorDepth. Images, tiles and tile hashes keep their values, and no draw
// attribute is marked.
void RDP::reset() {
    combineDepth = envColorDepth = primColorDepth = primDepthDepth = 1;
    blendColorDepth = fogColorDepth = fillColorDepth = scissorDepth = 1;
    envColorStack[0] = Float4();
    primColorStack[0] = Float4();
    primLODStack[0] = Float4();
    primDepthStack[0] = Float4();
    blendColorStack[0] = Float4();
    fogColorStack[0] = Float4();
    fillColorStack[0] = 0;
    otherModeLow = 0;
    otherModeHigh = 0;
    combineStack[0] = 0;
    std::memset(convertK, 0, sizeof(convertK));
    keyCenter = Float4();
    keyScale = Float4();
    scissorStack[0] = SubpixelRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    carriedBytes = 0;
    missingBytes = 0;
    resetRectangleParams();
}

// NoOrigin makes applyOrigin return x unchanged. The two scissor origins are held apart from
// scissorParams because setScissorWithParams can be given other parameters than the stored ones.
void RDP::resetRectangleParams() {
    rectangleParams = RectangleParams();
    scissorParams = RectangleParams();
    scissorLeftOrigin = RectangleParams::NoOrigin;
    scissorRightOrigin = RectangleParams::NoOrigin;
    extendedFlags = 0;
}

// Bit 31 selects the wide form only while extended addressing is on: 0x81000000 then becomes
// 0x01000000, but otherwise it is cut to 24 bits and becomes 0. An address with bit 31 clear is
// always cut to 24 bits.
uint32_t RDP::maskAddress(uint32_t address) const {
    if (state.extendedAddressing && (address & 0x80000000u) != 0) {
        return address & 0x7FFFFFFF;
    }
    return address & 0x00FFFFFF;
}

// The origin is a multiple of the colour image width in 256ths: origin 512 with width 320 adds
// 640. Multiplying before dividing keeps small origins from vanishing. The width is read at the
// time of the call, so a later setColorImage does not move a scissor that is already placed.
int32_t RDP::applyOrigin(int32_t x, uint16_t origin) const {
    if (origin >= RectangleParams::NoOrigin) {
        return x;
    }
    const uint32_t shift = (static_cast<uint32_t>(origin) * colorImage.width) / 256;
    return static_cast<int32_t>(static_cast<uint32_t>(x) + shift);
}

// The comparison uses the masked address, so addresses that differ only in dropped bits count as
// the same image. The flag stays set until startImagePair clears it, even if the earlier image is
// set again in between.
void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    const RDPImage image{maskAddress(address), fmt, siz, width};
    if (image == colorImage) {
        return;
    }
    colorImage = image;
    colorImageChanged = true;
}

void RDP::setDepthImage(uint32_t address) {
    const uint32_t masked = maskAddress(address);
    if (masked != depthImageAddress) {
        depthImageAddress = masked;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = RDPImage{maskAddress(address), fmt, siz, width};
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::setCombine(uint64_t combine) {
    combineStack[combineDepth - 1] = combine;
    state.markDrawAttributeChanged(DrawAttribute::Combine);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // The mask keeps the index within eight descriptors, so tile 9 writes descriptor 1. The tile's
    // extents are left alone; setTileSize writes those.
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.fmt = fmt;
    descriptor.siz = siz;
    descriptor.line = line;
    descriptor.tmem = tmem;
    descriptor.palette = palette;
    descriptor.cmt = cmt;
    descriptor.cms = cms;
    descriptor.maskt = maskt;
    descriptor.masks = masks;
    descriptor.shiftt = shiftt;
    descriptor.shifts = shifts;
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

void RDP::setTileHash(uint8_t tile, uint64_t hash) {
    tileHashes[tile & 7] = hash;
    state.markDrawAttributeChanged(DrawAttribute::Texture);
}

// A hash of 0 stands for no hash.
void RDP::clearTileHash(uint8_t tile) { setTileHash(tile, 0); }

void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[envColorDepth - 1] = unpackColor(rgba);
    state.markDrawAttributeChanged(DrawAttribute::EnvColor);
}

// Colour and LOD values go to the same stack index, so they are pushed and popped together. A
// fraction of 128 becomes 0.5; the level keeps five bits, so 31 becomes 0.96875 and 32 wraps to 0.
void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    primColorStack[primColorDepth - 1] = unpackColor(rgba);
    Float4& lod = primLODStack[primColorDepth - 1];
    lod.x = static_cast<float>(lodFraction) / 256.0f;
    lod.y = static_cast<float>(minLevel & 31) / 32.0f;
    state.markDrawAttributeChanged(DrawAttribute::PrimColor);
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[blendColorDepth - 1] = unpackColor(rgba);
    state.markDrawAttributeChanged(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[fogColorDepth - 1] = unpackColor(rgba);
    state.markDrawAttributeChanged(DrawAttribute::FogColor);
}

void RDP::setFillColor(uint32_t color) {
    fillColorStack[fillColorDepth - 1] = color;
    state.markDrawAttributeChanged(DrawAttribute::FillColor);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // The top byte is dropped because in the RDP command it holds the opcode, not mode bits.
    otherModeHigh = high & 0x00FFFFFF;
    otherModeLow = low;
    state.markDrawAttributeChanged(DrawAttribute::OtherMode);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    Float4& depth = primDepthStack[primDepthDepth - 1];
    // Bit 15 is not part of the depth value.
    depth.x = static_cast<float>(z & 0x7FFF) / 32767.0f;
    // Unlike z, dz uses all 16 bits, hence the different divisor.
    depth.y = static_cast<float>(dz) / 65535.0f;
    state.markDrawAttributeChanged(DrawAttribute::PrimDepth);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissorWithParams(mode, ulx, uly, lrx, lry, scissorParams);
}

// Each edge is offset first, then moved by its origin (x only), and clamped last so that the
// limits hold for the final position. With width 320, ulx 40, offset -8 and origin 512, the edge
// lands at 32 + 640 = 672; a maximum of 600 then brings it to 600.
void RDP::setScissorWithParams(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                               const RectangleParams& params) {
    const int32_t minX = params.clamp[0];
    const int32_t minY = params.clamp[1];
    const int32_t maxX = params.clamp[2];
    const int32_t maxY = params.clamp[3];
    const int32_t placedUlx =
        clampPlaced(applyOrigin(wrappingAdd(ulx, params.offsets[0]), params.leftOrigin), minX, maxX);
    const int32_t placedUly = clampPlaced(wrappingAdd(uly, params.offsets[1]), minY, maxY);
    const int32_t placedLrx =
        clampPlaced(applyOrigin(wrappingAdd(lrx, params.offsets[2]), params.rightOrigin), minX, maxX);
    const int32_t placedLry = clampPlaced(wrappingAdd(lry, params.offsets[3]), minY, maxY);
    // The rectangle and its mode must be written at the same index, since one depth serves both
    // stacks.
    scissorStack[scissorDepth - 1] = SubpixelRect(placedUlx, placedUly, placedLrx, placedLry);
    scissorModeStack[scissorDepth - 1] = mode;
    scissorLeftOrigin = params.leftOrigin;
    scissorRightOrigin = params.rightOrigin;
    state.markDrawAttributeChanged(DrawAttribute::Scissor);
}

void RDP::setConvert(const int32_t k[6]) {
    // The size is taken from the member because k is a pointer here, whatever bound its
    // declaration shows. The caller must supply that many values.
    std::memcpy(convertK, k, sizeof(convertK));
    state.markDrawAttributeChanged(DrawAttribute::Convert);
}

// Sets the red part only; green and blue come from setKeyGB. The unnamed last argument is ignored.
void RDP::setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t) {
    keyCenter.x = static_cast<float>(centerR) / 255.0f;
    keyScale.x = static_cast<float>(scaleR) / 255.0f;
    state.markDrawAttributeChanged(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter.y = static_cast<float>(centerG) / 255.0f;
    keyScale.y = static_cast<float>(scaleG) / 255.0f;
    keyCenter.z = static_cast<float>(centerB) / 255.0f;
    keyScale.z = static_cast<float>(scaleB) / 255.0f;
    state.markDrawAttributeChanged(DrawAttribute::Key);
}

void RDP::setExtendedFlag0(bool value) {
    extendedFlags = (extendedFlags & ~1u) | (value ? 1u : 0u);
    state.markDrawAttributeChanged(DrawAttribute::ExtendedRDP);
}

// The two-bit value lands in bits 1 and 2 while the neighbouring flags survive: flags 9 with value
// 2 become 13.
void RDP::setExtendedFlags12(uint32_t value) {
    extendedFlags = (extendedFlags & ~6u) | ((value & 3u) << 1);
    state.markDrawAttributeChanged(DrawAttribute::ExtendedRDP);
}

void RDP::setExtendedFlag3(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (value ? 8u : 0u);
    state.markDrawAttributeChanged(DrawAttribute::ExtendedRDP);
}

// A push marks nothing as changed, because the new top equals the old one.
void RDP::pushCombine() { pushStack(combineStack, combineDepth); }
void RDP::pushEnvColor() { pushStack(envColorStack, envColorDepth); }
void RDP::pushBlendColor() { pushStack(blendColorStack, blendColorDepth); }
void RDP::pushFogColor() { pushStack(fogColorStack, fogColorDepth); }
void RDP::pushFillColor() { pushStack(fillColorStack, fillColorDepth); }

void RDP::pushPrimColor() {
    // The LOD push advances a local copy of the depth, so that the shared depth rises once, with
    // the colour push. The copy must be taken before that push, or the LOD value would go one slot
    // too high.
    int32_t lodDepth = primColorDepth;
    pushStack(primLODStack, lodDepth);
    pushStack(primColorStack, primColorDepth);
}

void RDP::pushScissor() {
    // As in pushPrimColor, a local depth lets the mode and the rectangle share one counter.
    int32_t modeDepth = scissorDepth;
    pushStack(scissorModeStack, modeDepth);
    pushStack(scissorStack, scissorDepth);
}

// Lowering the depth is enough to bring the previous value back. The attribute is marked only if
// an entry was really dropped.
void RDP::popCombine() {
    if (popStack(combineDepth)) state.markDrawAttributeChanged(DrawAttribute::Combine);
}
void RDP::popEnvColor() {
    if (popStack(envColorDepth)) state.markDrawAttributeChanged(DrawAttribute::EnvColor);
}
void RDP::popPrimColor() {
    // The one decrement restores both the colour and its LOD values.
    if (popStack(primColorDepth)) state.markDrawAttributeChanged(DrawAttribute::PrimColor);
}
void RDP::popBlendColor() {
    if (popStack(blendColorDepth)) state.markDrawAttributeChanged(DrawAttribute::BlendColor);
}
void RDP::popFogColor() {
    if (popStack(fogColorDepth)) state.markDrawAttributeChanged(DrawAttribute::FogColor);
}
void RDP::popFillColor() {
    if (popStack(fillColorDepth)) state.markDrawAttributeChanged(DrawAttribute::FillColor);
}
void RDP::popScissor() {
    if (popStack(scissorDepth)) state.markDrawAttributeChanged(DrawAttribute::Scissor);
}

// The order matters: pending work is flushed before the old pair is closed, and the new pair is
// added only after that. The closing reason depends on colorImageChanged, so the flags can be
// cleared only at the end. Without a current workload no pair is added, but the flags are still
// cleared.
void RDP::startImagePair() {
    state.flush();
    state.closeFramebufferPair(colorImageChanged ? 3 : 4);
    if (Workload* workload = state.currentWorkload()) {
        workload->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                     depthImageAddress);
    }
    colorImageChanged = false;
    depthImageChanged = false;
    state.markDrawAttributeChanged(DrawAttribute::FramebufferPairStart);
}

} // namespace Vesmer
