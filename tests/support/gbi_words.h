// Test kit: the words of display-list commands, packed field by field the way the
// console's graphics library packs them. Display-list fixtures and checks of the
// game's own display-list building share these packers.
//
// Coordinates of the display processor are 10.2 fixed point (quarter pixels):
// pass 4 * x for pixel x. Colours are 0xRRGGBBAA.
#pragma once

#include <cstdint>

namespace fh_test::gbi {

// One 8-byte display-list command; w0 holds the opcode in bits 24-31.
struct Command {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
};

// (value & ((1 << width) - 1)) << shift.
constexpr uint32_t field(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((width >= 32 ? 0 : (1u << width)) - 1u)) << shift;
}

// Commands of the F3DEX2 encoding (the one this game's display lists use).
namespace f3dex2 {

constexpr uint8_t G_NOOP = 0x00;
constexpr uint8_t G_VTX = 0x01;
constexpr uint8_t G_MODIFYVTX = 0x02;
constexpr uint8_t G_TRI1 = 0x05;
constexpr uint8_t G_TRI2 = 0x06;
constexpr uint8_t G_BRANCH_Z = 0x04;
constexpr uint8_t G_QUAD = 0x07;
constexpr uint8_t G_TEXTURE = 0xD7;
constexpr uint8_t G_POPMTX = 0xD8;
constexpr uint8_t G_GEOMETRYMODE = 0xD9;
constexpr uint8_t G_MTX = 0xDA;
constexpr uint8_t G_MOVEWORD = 0xDB;
constexpr uint8_t G_MOVEMEM = 0xDC;
constexpr uint8_t G_LOAD_UCODE = 0xDD;
constexpr uint8_t G_DL = 0xDE;
constexpr uint8_t G_ENDDL = 0xDF;
constexpr uint8_t G_SPNOOP = 0xE0;
constexpr uint8_t G_RDPHALF_1 = 0xE1;
constexpr uint8_t G_SETOTHERMODE_L = 0xE2;
constexpr uint8_t G_SETOTHERMODE_H = 0xE3;
constexpr uint8_t G_RDPHALF_2 = 0xF1;

// Matrix parameter bits as the list writes them (push is written inverted).
constexpr uint32_t MtxNoPush = 0x00;
constexpr uint32_t MtxPush = 0x01;
constexpr uint32_t MtxMul = 0x00;
constexpr uint32_t MtxLoad = 0x02;
constexpr uint32_t MtxModelView = 0x00;
constexpr uint32_t MtxProjection = 0x04;

// Move-word indices and move-memory indices.
constexpr uint32_t MwMatrix = 0x00;
constexpr uint32_t MwNumLight = 0x02;
constexpr uint32_t MwSegment = 0x06;
constexpr uint32_t MwFog = 0x08;
constexpr uint32_t MwLightCol = 0x0A;
constexpr uint32_t MvViewport = 8;
constexpr uint32_t MvLight = 10;
constexpr uint32_t MvMatrix = 14;

Command raw(uint32_t w0, uint32_t w1);
Command noop();
// count vertices from address into slots first .. first + count - 1.
Command vtx(uint32_t count, uint32_t first, uint32_t address);
Command tri1(uint32_t a, uint32_t b, uint32_t c);
Command tri2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// Slot `vertex`'s field at byte offset `where` (0x10 colour, 0x14 texture
// coordinate, 0x18 screen x and y, 0x1C screen z) becomes value.
Command modifyVtx(uint32_t vertex, uint32_t where, uint32_t value);
// Branches to the list named by the preceding rdpHalf1 when the vertex lies
// farther than depth.
Command branchZ(uint32_t vertex, uint32_t depth);
// A call that returns, and a branch that does not.
Command dl(uint32_t address);
Command branch(uint32_t address);
Command end();
// params: MtxPush / MtxLoad / MtxProjection as a game writes them.
Command mtx(uint32_t address, uint32_t params);
Command popMtx(uint32_t levels);
Command moveWord(uint32_t index, uint32_t offset, uint32_t value);
Command segment(uint32_t index, uint32_t base);
Command numLights(uint32_t count);
Command lightColor(uint32_t slot, uint32_t rgba);
Command insertMatrix(uint32_t offset, uint32_t value);
Command moveMem(uint32_t index, uint32_t offset, uint32_t size, uint32_t address);
Command viewport(uint32_t address);
// Directional light slot 0.. (slot n lies after the two look-at records).
Command light(uint32_t slot, uint32_t address);
Command geometryMode(uint32_t clearBits, uint32_t setBits);
Command setOtherModeL(uint32_t shift, uint32_t length, uint32_t data);
Command setOtherModeH(uint32_t shift, uint32_t length, uint32_t data);
Command texture(uint32_t scaleS, uint32_t scaleT, uint32_t level, uint32_t tile, bool on);
Command rdpHalf1(uint32_t word);
Command rdpHalf2(uint32_t word);
Command loadUcode(uint32_t textAddress, uint32_t dataSize);

} // namespace f3dex2

// The display processor's own commands with their HLE opcodes (0xE4-0xFF). A raw
// RDP list uses the same words; asRaw clears the two top opcode bits as the
// hardware's own lists do.
namespace rdp {

Command asRaw(Command command);
Command setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address);
Command setDepthImage(uint32_t address);
Command setTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address);
// The 56 combiner bits: w0 bits 0-23 and all of w1.
Command setCombine(uint32_t high24, uint32_t low32);
Command setEnvColor(uint32_t rgba);
Command setPrimColor(uint32_t minLevel, uint32_t lodFraction, uint32_t rgba);
Command setBlendColor(uint32_t rgba);
Command setFogColor(uint32_t rgba);
Command setFillColor(uint32_t color);
Command fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry);
struct TileFields {
    uint32_t tile = 0;
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t line = 0;
    uint32_t tmem = 0;
    uint32_t palette = 0;
    uint32_t cmt = 0;
    uint32_t maskt = 0;
    uint32_t shiftt = 0;
    uint32_t cms = 0;
    uint32_t masks = 0;
    uint32_t shifts = 0;
};
Command setTile(const TileFields& tile);
Command loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
Command loadBlock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt);
Command setTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
Command loadTLUT(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
Command setOtherMode(uint32_t high24, uint32_t low);
Command setPrimDepth(uint32_t z, uint32_t dz);
Command setScissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry);
Command setConvert(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, uint32_t k4, uint32_t k5);
Command setKeyR(uint32_t center, uint32_t scale, uint32_t width);
Command setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                 uint32_t widthB);
Command fullSync();
Command tileSync();
Command pipeSync();
Command loadSync();
// The first command of a texture rectangle; an HLE list follows it with
// textureRectS and textureRectD (rdpHalf words carrying s, t and the steps).
Command textureRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, bool flip = false);
Command textureRectS(uint32_t s, uint32_t t);
Command textureRectD(uint32_t dsdx, uint32_t dtdy);

} // namespace rdp

} // namespace fh_test::gbi
