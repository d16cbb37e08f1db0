#pragma once

#include <climits>
#include <cstdint>

#include "display_list/rdp_records.h"
#include "display_list/subpixel_rect.h"
#include "display_list/transform_math.h"

namespace Vesmer {

class RendererState;
struct GBIHandlerTable;

// Where the extended commands place rectangles and scissors: origins in 1/1024 of
// the colour image's width (2048 and above: none), offsets added to the corners
// before the origin applies, and bounds the placed corners are clamped to (10.2).
struct RectangleParams {
    static constexpr uint16_t NoOrigin = 0x800;

    uint16_t leftOrigin = NoOrigin;
    uint16_t rightOrigin = NoOrigin;
    int32_t offsets[4] = {};  // ulx, uly, lrx, lry
    int32_t clamp[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};  // minX, minY, maxX, maxY

    bool operator==(const RectangleParams&) const = default;
};

// The display processor as the display list has programmed it so far. Setters
// only store their values and mark the draw attribute the value belongs to; the
// next draw copies what changed. One per RendererState.
class RDP {
public:
    static constexpr int32_t StackDepth = 16;
    static constexpr uint32_t CarryBufferSize = 256;

    explicit RDP(RendererState& state);
    RDP(const RDP&) = delete;
    RDP& operator=(const RDP&) = delete;

    // rdp.cpp
    void bindRawCommandTable();
    void reset();
    void resetRectangleParams();
    uint32_t maskAddress(uint32_t address) const;
    int32_t applyOrigin(int32_t x, uint16_t origin) const;
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setCombine(uint64_t combine);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileHash(uint8_t tile, uint64_t hash);
    void clearTileHash(uint8_t tile);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t color);
    void setOtherMode(uint32_t high, uint32_t low);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorWithParams(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                              const RectangleParams& params);
    void setConvert(const int32_t k[6]);
    void setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t widthR);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                  uint32_t widthB);
    void setRectangleParams(const RectangleParams& params) { rectangleParams = params; }
    void setScissorParams(const RectangleParams& params) { scissorParams = params; }
    void setExtendedFlag0(bool value);
    void setExtendedFlags12(uint32_t value);
    void setExtendedFlag3(bool value);
    void pushCombine();
    void pushEnvColor();
    void pushPrimColor();
    void pushBlendColor();
    void pushFogColor();
    void pushFillColor();
    void pushScissor();
    void popCombine();
    void popEnvColor();
    void popPrimColor();
    void popBlendColor();
    void popFogColor();
    void popFillColor();
    void popScissor();
    // Before every rectangle and triangle: starts the pair of a changed image.
    void applyImageChanges() {
        if (colorImageChanged || depthImageChanged) {
            startImagePair();
        }
    }
    // Closes the current pair and starts one for the current images.
    void startImagePair();

    // rdp_loads.cpp: the texture loads. A load is recorded at command time and
    // copied into tmem when it is replayed at frame submission.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // With record set they check what the load reads against the frame's drawn
    // images; without, they copy its bytes into tmem.
    void loadTileIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record);
    void loadBlockIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record);
    void loadTLUTIntoTMEM(const TileDescriptor& tile, const RDPImage& image, bool record);
    // Copies one recorded load into tmem, as the display processor did, and
    // notes it in tmemLoads.
    void replayLoad(const LoadOperation& operation);
    void replayLoadAs(const LoadOperation& operation, bool record);
    // Checks and records a load of the tile with its stored coordinates.
    void recordLoad(LoadOperationType type, uint8_t tile);
    bool backgroundTileBytes(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint64_t& start,
                             uint64_t& length) const;
    // A load reading what the current pair has already drawn closes the pair, so
    // the draws before it are resolved before it samples them.
    void checkLoadReadsCurrentImages(uint32_t start, uint32_t end);
    void trackFramebufferLoad(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                              uint32_t end, uint32_t lineTexels, uint32_t rows, bool is32, bool allowTileCopy);
    // The hash of a tile's RDRAM bytes (with the four values appended); says
    // whether a replacement texture exists for it. False, out untouched, for an
    // inverted tile or bytes outside console memory.
    bool hashRDRAMTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t byteA,
                       uint8_t byteB, uint16_t wordA, uint16_t wordB, uint64_t& out);
    // Whether a tracked framebuffer can serve the tile's bytes as a tile copy.
    bool checkFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

    // rdp_draws.cpp: the draws of the RDP's own commands.
    void fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectangleWithParams(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectangleParams& params);
    void textureRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                          int16_t dsdx, int16_t dtdy, bool flip);
    void textureRectangleWithParams(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s,
                                    int16_t t, int16_t dsdx, int16_t dtdy, bool flip, const RectangleParams& params);
    void drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
                       int16_t dtdy, bool flip, const RectangleParams& params);
    // count triangles of three vertices each: positions (x, y, z, w in pixels),
    // texture coordinates (s, t) and colours (r, g, b, a).
    void drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                       uint8_t tile, uint8_t levels);
    // Raw triangle commands: the whole command is readable at command.
    void drawRawTriangle(const uint8_t* command);
    // Widens the texel ranges of the pending draw's tiles by a texture
    // coordinate (in texels); a coordinate that is not finite is left out.
    void extendTileTexcoordRange(float s, float t);
    // The same for coordinates already truncated (low) and rounded up (high).
    void extendTileTexelBox(int32_t lowS, int32_t lowT, int32_t highS, int32_t highT);

    // The tops of the stacks.
    uint64_t combine() const { return combineStack[combineDepth - 1]; }
    const Float4& envColor() const { return envColorStack[envColorDepth - 1]; }
    const Float4& primColor() const { return primColorStack[primColorDepth - 1]; }
    const Float4& primLOD() const { return primLODStack[primColorDepth - 1]; }
    const Float4& primDepth() const { return primDepthStack[primDepthDepth - 1]; }
    const Float4& blendColor() const { return blendColorStack[blendColorDepth - 1]; }
    const Float4& fogColor() const { return fogColorStack[fogColorDepth - 1]; }
    uint32_t fillColor() const { return fillColorStack[fillColorDepth - 1]; }
    const SubpixelRect& scissor() const { return scissorStack[scissorDepth - 1]; }
    uint8_t scissorMode() const { return scissorModeStack[scissorDepth - 1]; }

    // On a cache line's boundary: texture hashing reads it in 64-byte stripes, none of which then
    // straddles two lines.
    alignas(64) uint8_t tmem[4096] = {};
    // The load that last started at each TMEM word (its tile's tmem, 0-511), as the frame's
    // replay left it: the texture dumps find the console bytes behind a tile here.
    LoadOperation tmemLoads[512];
    RDPImage textureImage;
    TileDescriptor tiles[8];
    uint64_t tileHashes[8] = {};
    RDPImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    RectangleParams rectangleParams;
    RectangleParams scissorParams;
    uint16_t scissorLeftOrigin = RectangleParams::NoOrigin;
    uint16_t scissorRightOrigin = RectangleParams::NoOrigin;
    uint32_t extendedFlags = 0;
    GBIHandlerTable* rawCommandTable = nullptr;
    uint8_t rawCommandLengths[256] = {};
    RendererState& state;
    uint32_t otherModeLow = 0;
    uint32_t otherModeHigh = 0;  // bits 0-23 of the set-other-mode command's first word
    uint64_t combineStack[StackDepth] = {};
    Float4 envColorStack[StackDepth];
    Float4 primColorStack[StackDepth];
    Float4 primLODStack[StackDepth];    // (fraction, minimum level, 0, 0)
    Float4 primDepthStack[StackDepth];  // (z, dz, 0, 0)
    Float4 blendColorStack[StackDepth];
    Float4 fogColorStack[StackDepth];
    uint32_t fillColorStack[StackDepth] = {};
    SubpixelRect scissorStack[StackDepth];
    uint8_t scissorModeStack[StackDepth] = {};
    int32_t combineDepth = 1;
    int32_t envColorDepth = 1;
    int32_t primColorDepth = 1;  // also of primLODStack
    int32_t primDepthDepth = 1;  // nothing pushes it
    int32_t blendColorDepth = 1;
    int32_t fogColorDepth = 1;
    int32_t fillColorDepth = 1;
    int32_t scissorDepth = 1;  // also of scissorModeStack
    int32_t convertK[6] = {};  // the raw 9-bit fields
    Float4 keyCenter;
    Float4 keyScale;
    uint32_t carriedBytes = 0;
    uint32_t missingBytes = 0;
    uint8_t carryBuffer[CarryBufferSize] = {};
};

// Length in 8-byte units of the raw RDP command with this command byte.
uint8_t rawCommandLength(uint8_t commandByte);

} // namespace Vesmer
