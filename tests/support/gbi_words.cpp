/*
 * Builds each display-list command as a pair of 32-bit words: op places the opcode in the top byte
 * of w0, and field masks every packed operand to its width before shifting it in. An operand that
 * is too large therefore loses its high bits instead of spilling into its neighbour, and nothing
 * reports it. The packers keep no state and write no memory; the caller stores the returned words
 * in list order. Several commands are thin wrappers over moveWord, moveMem, image or tileRect, so
 * a change to one of those four reaches all its wrappers.
 */
#include "support/gbi_words.h"

namespace fh_test::gbi {

namespace {

// Taking uint32_t keeps the shift unsigned: the uint8_t opcode constants would otherwise promote
// to int, where 0xDF << 24 does not fit.
constexpr uint32_t op(uint32_t opcode) { return opcode << 24; }

} // namespace

namespace f3dex2 {

Command raw(uint32_t w0, uint32_t w1) { return {w0, w1}; }

Command noop() { return {op(G_NOOP), 0}; }

// Stores the end slot, not the first: vtx(3, 4, a) gives w0 = 0x0100300E, count 3 in bits 12-19
// and 4 + 3 = 7 in bits 1-7.
Command vtx(uint32_t count, uint32_t first, uint32_t address) {
    return {op(G_VTX) | field(count, 12, 8) | field(first + count, 1, 7), address};
}

// Vertex slots are written doubled, so tri1(0, 1, 2) gives w0 = 0x05000204.
Command tri1(uint32_t a, uint32_t b, uint32_t c) {
    return {op(G_TRI1) | field(a * 2, 16, 8) | field(b * 2, 8, 8) | field(c * 2, 0, 8), 0};
}

Command tri2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return {op(G_TRI2) | field(a * 2, 16, 8) | field(b * 2, 8, 8) | field(c * 2, 0, 8),
            field(d * 2, 16, 8) | field(e * 2, 8, 8) | field(f * 2, 0, 8)};
}

Command modifyVtx(uint32_t vertex, uint32_t where, uint32_t value) {
    return {op(G_MODIFYVTX) | field(where, 16, 8) | field(vertex * 2, 0, 16), value};
}

// The slot is written twice at different scales, times 5 and times 2: vertex 3 gives w0 =
// 0x0400F006.
Command branchZ(uint32_t vertex, uint32_t depth) {
    return {op(G_BRANCH_Z) | field(vertex * 5, 12, 12) | field(vertex * 2, 0, 12), depth};
}

Command dl(uint32_t address) { return {op(G_DL), address}; }

Command branch(uint32_t address) { return {op(G_DL) | field(1, 16, 8), address}; }

Command end() { return {op(G_ENDDL), 0}; }

// The size field counts 8-byte units less one, so a 64-byte matrix gives 7. The XOR flips only the
// push bit: MtxPush | MtxLoad (3) is written as 2, giving w0 = 0xDA380002.
Command mtx(uint32_t address, uint32_t params) {
    return {op(G_MTX) | field((64 - 1) / 8, 19, 5) | field(params ^ MtxPush, 0, 8), address};
}

// The amount to pop is in bytes, 64 for each matrix: two levels give w1 = 128.
Command popMtx(uint32_t levels) { return {op(G_POPMTX) | 0x00380002, levels * 64}; }

Command moveWord(uint32_t index, uint32_t offset, uint32_t value) {
    return {op(G_MOVEWORD) | field(index, 16, 8) | field(offset, 0, 16), value};
}

// Segment bases are 4-byte words, so segment 6 lies at offset 24 and w0 becomes 0xDB060018.
Command segment(uint32_t index, uint32_t base) { return moveWord(MwSegment, index * 4, base); }

Command numLights(uint32_t count) { return moveWord(MwNumLight, 0, count * 24); }

Command lightColor(uint32_t slot, uint32_t rgba) { return moveWord(MwLightCol, slot * 24, rgba); }

Command insertMatrix(uint32_t offset, uint32_t value) { return moveWord(MwMatrix, offset, value); }

// Size must be at least 1, since size - 1 wraps at zero. The offset is stored in units of 8 bytes,
// so its low three bits are lost unless it is a multiple of 8.
Command moveMem(uint32_t index, uint32_t offset, uint32_t size, uint32_t address) {
    return {op(G_MOVEMEM) | field((size - 1) / 8, 19, 5) | field(offset / 8, 8, 8) | field(index, 0, 8), address};
}

Command viewport(uint32_t address) { return moveMem(MvViewport, 0, 16, address); }

// Slot 0 starts at 2 * 24 = 48, which moveMem stores as 6: w0 = 0xDC08060A. Only 16 bytes are
// moved, although records lie 24 apart.
Command light(uint32_t slot, uint32_t address) { return moveMem(MvLight, (slot + 2) * 24, 16, address); }

// w0 carries the bits to keep, hence the inversion: with clearBits 0 it is 0xD9FFFFFF and nothing
// is cleared.
Command geometryMode(uint32_t clearBits, uint32_t setBits) {
    return {op(G_GEOMETRYMODE) | field(~clearBits, 0, 24), setBits};
}

// The position is stored as the distance from the top of the word and the length less one: shift
// 3, length 29 gives 0 and 28, w0 = 0xE200001C. Data is not shifted here, so the caller passes it
// already in place. Length must be at least 1 and shift + length at most 32, or the subtractions
// wrap.
Command setOtherModeL(uint32_t shift, uint32_t length, uint32_t data) {
    return {op(G_SETOTHERMODE_L) | field(32 - shift - length, 8, 8) | field(length - 1, 0, 8), data};
}

Command setOtherModeH(uint32_t shift, uint32_t length, uint32_t data) {
    return {op(G_SETOTHERMODE_H) | field(32 - shift - length, 8, 8) | field(length - 1, 0, 8), data};
}

// The scales keep 16 bits each, so 0xFFFF is the largest; 0x10000 would be written as 0.
Command texture(uint32_t scaleS, uint32_t scaleT, uint32_t level, uint32_t tile, bool on) {
    return {op(G_TEXTURE) | field(level, 11, 3) | field(tile, 8, 3) | field(on ? 1 : 0, 1, 7),
            field(scaleS, 16, 16) | field(scaleT, 0, 16)};
}

Command rdpHalf1(uint32_t word) { return {op(G_RDPHALF_1), word}; }

Command rdpHalf2(uint32_t word) { return {op(G_RDPHALF_2), word}; }

Command loadUcode(uint32_t textAddress, uint32_t dataSize) {
    return {op(G_LOAD_UCODE) | field(dataSize - 1, 0, 16), textAddress};
}

} // namespace f3dex2

namespace rdp {

namespace {

// Width is stored less one: a 320-pixel image with fmt 0 and siz 2 at opcode 0xFF gives w0 =
// 0xFF10013F.
Command image(uint32_t opcode, uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {op(opcode) | field(fmt, 21, 3) | field(siz, 19, 2) | field(width - 1, 0, 12), address};
}

// Upper-left corner goes in w0, lower-right in w1 beside the tile number. fillRect and textureRect
// use the opposite order.
Command tileRect(uint32_t opcode, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {op(opcode) | field(uls, 12, 12) | field(ult, 0, 12),
            field(tile, 24, 3) | field(lrs, 12, 12) | field(lrt, 0, 12)};
}

} // namespace

Command asRaw(Command command) { return {command.w0 & 0x3FFFFFFF, command.w1}; }

Command setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return image(0xFF, fmt, siz, width, address);
}

Command setDepthImage(uint32_t address) { return {op(0xFE), address}; }

Command setTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return image(0xFD, fmt, siz, width, address);
}

Command setCombine(uint32_t high24, uint32_t low32) { return {op(0xFC) | field(high24, 0, 24), low32}; }

Command setEnvColor(uint32_t rgba) { return {op(0xFB), rgba}; }

Command setPrimColor(uint32_t minLevel, uint32_t lodFraction, uint32_t rgba) {
    return {op(0xFA) | field(minLevel, 8, 8) | field(lodFraction, 0, 8), rgba};
}

Command setBlendColor(uint32_t rgba) { return {op(0xF9), rgba}; }

Command setFogColor(uint32_t rgba) { return {op(0xF8), rgba}; }

// The word is passed through unconverted. In a 16-bit colour image it covers two pixels, so a 5551
// colour must be repeated: 0xF801 becomes 0xF801F801.
Command setFillColor(uint32_t color) { return {op(0xF7), color}; }

// Lower-right comes first, in w0: pixels 0,0 to 319,239 are passed as 0, 0, 1276, 956 and give w0
// = 0xF64FC3BC.
Command fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {op(0xF6) | field(lrx, 12, 12) | field(lry, 0, 12), field(ulx, 12, 12) | field(uly, 0, 12)};
}

Command setTile(const TileFields& t) {
    return {op(0xF5) | field(t.fmt, 21, 3) | field(t.siz, 19, 2) | field(t.line, 9, 9) | field(t.tmem, 0, 9),
            field(t.tile, 24, 3) | field(t.palette, 20, 4) | field(t.cmt, 18, 2) | field(t.maskt, 14, 4) |
                field(t.shiftt, 10, 4) | field(t.cms, 8, 2) | field(t.masks, 4, 4) | field(t.shifts, 0, 4)};
}

Command loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileRect(0xF4, tile, uls, ult, lrs, lrt);
}

// dxt takes the place that lrt has in the other tile loads.
Command loadBlock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    return tileRect(0xF3, tile, uls, ult, lrs, dxt);
}

Command setTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileRect(0xF2, tile, uls, ult, lrs, lrt);
}

Command loadTLUT(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileRect(0xF0, tile, uls, ult, lrs, lrt);
}

Command setOtherMode(uint32_t high24, uint32_t low) { return {op(0xEF) | field(high24, 0, 24), low}; }

Command setPrimDepth(uint32_t z, uint32_t dz) { return {op(0xEE), field(z, 16, 16) | field(dz, 0, 16)}; }

Command setScissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {op(0xED) | field(ulx, 12, 12) | field(uly, 0, 12),
            field(mode, 24, 2) | field(lrx, 12, 12) | field(lry, 0, 12)};
}

// k2 straddles the words, its upper four bits in w0 and lower five in w1. Masking to nine bits
// keeps negative values in two's complement: -89 is 0x1A7, split into 0xD and 7.
Command setConvert(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, uint32_t k4, uint32_t k5) {
    return {op(0xEC) | field(k0, 13, 9) | field(k1, 4, 9) | field(k2 >> 5, 0, 4),
            field(k2, 27, 5) | field(k3, 18, 9) | field(k4, 9, 9) | field(k5, 0, 9)};
}

Command setKeyR(uint32_t center, uint32_t scale, uint32_t width) {
    return {op(0xEB), field(width, 16, 12) | field(center, 8, 8) | field(scale, 0, 8)};
}

// Both widths share w0; w1 holds the green centre and scale above the blue pair.
Command setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                 uint32_t widthB) {
    return {op(0xEA) | field(widthG, 12, 12) | field(widthB, 0, 12),
            field(centerG, 24, 8) | field(scaleG, 16, 8) | field(centerB, 8, 8) | field(scaleB, 0, 8)};
}

Command fullSync() { return {op(0xE9), 0}; }
Command tileSync() { return {op(0xE8), 0}; }
Command pipeSync() { return {op(0xE7), 0}; }
Command loadSync() { return {op(0xE6), 0}; }

Command textureRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, bool flip) {
    return {op(flip ? 0xE5 : 0xE4) | field(lrx, 12, 12) | field(lry, 0, 12),
            field(tile, 24, 3) | field(ulx, 12, 12) | field(uly, 0, 12)};
}

// These two reuse the opcodes of rdpHalf1 and rdpHalf2. s and t have 5 fraction bits, so 32 is one
// texel.
Command textureRectS(uint32_t s, uint32_t t) { return {op(0xE1), field(s, 16, 16) | field(t, 0, 16)}; }

// The steps have 10 fraction bits: 1024 is one texel per pixel, and -1024 is kept as 0xFC00.
Command textureRectD(uint32_t dsdx, uint32_t dtdy) { return {op(0xF1), field(dsdx, 16, 16) | field(dtdy, 0, 16)}; }

} // namespace rdp

} // namespace fh_test::gbi
