#pragma once

#include <cstdint>
#include <cstring>
#include <map>

namespace Vesmer {

class RendererState;

// The microcode families; a family's number indexes the registry's tables.
enum class GBIFamily : uint32_t {
    Unsupported = 0,  // recognised builds without a command set
    RDP = 1,          // raw RDP command lists only
    F3D = 2,
    F3DGE007 = 3,
    F3DPD = 4,
    F3DWaveRace = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
constexpr uint32_t GBIFamilyCount = 12;

// Keys of GBIHandlerTable::constants: the family's value of each renderer-wide
// matrix-parameter and geometry-mode bit.
enum GBIConstant : uint32_t {
    MatrixModelView = 0,
    MatrixProjection = 1,
    MatrixMultiply = 2,
    MatrixLoad = 3,
    MatrixNoPush = 4,
    MatrixPush = 5,
    TextureEnable = 6,
    ShadingSmooth = 7,
    CullFront = 8,
    CullBack = 9,
    CullBoth = 10,
};

// A command handler receives the walker's cursor: a pointer to the command's
// first word. Leaving it alone continues with the next command; adding 8 per
// extra command consumes commands that belong to this one; storing a target
// minus 8 continues elsewhere; storing null ends the walk. Handlers move the
// cursor only through the helpers below, which keep the arithmetic on integers:
// console data decides the targets, and a pointer formed outside the console
// memory must never be undefined behaviour. In a raw RDP walk a handler gets a
// copy of the cursor, and the whole command (up to 22 double words) is readable.
using GBICommandHandler = void (*)(RendererState& state, const uint8_t*& cursor);
using GBIHook = void (*)(RendererState& state);

struct GBIHandlerTable;

// What a run handler may take: at most `commands` commands from the cursor on,
// its first included (the walk's budget and the console memory left decide),
// none at the extended opcode (0: none), and only those whose handler in the
// table it stands in for.
struct GBIRunLimits {
    uint64_t commands = 1;
    uint8_t extendedOpcode = 0;
    const GBIHandlerTable* table = nullptr;
};
// A handler of a run of commands taken together: the cursor points at the
// first, which the run always takes. It answers how many it took (at least 1)
// and leaves the cursor on the last of them, so that the walk goes on after it.
// What it records must be what the commands' own handlers record one by one.
using GBIRunHandler = uint64_t (*)(RendererState& state, const uint8_t*& cursor, const GBIRunLimits& limits);

// Moves a cursor by a byte distance without pointer arithmetic.
inline const uint8_t* offsetCursor(const uint8_t* cursor, int64_t bytes) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(cursor) + static_cast<uintptr_t>(bytes));
}

// Word i of the command at the cursor, in host order as console memory holds it.
inline uint32_t commandWord(const uint8_t* command, uint32_t index) {
    uint32_t word;
    std::memcpy(&word, command + 4 * index, 4);
    return word;
}

// (word >> shift) & ((1 << width) - 1) of the command's first or second word;
// shift 0-31, width 1-31. Every handler decodes its fields with these.
inline uint32_t extractW0(const uint8_t* command, uint8_t shift, uint8_t width) {
    return (commandWord(command, 0) >> (shift & 31)) & ((1u << (width & 31)) - 1u);
}
inline uint32_t extractW1(const uint8_t* command, uint8_t shift, uint8_t width) {
    return (commandWord(command, 1) >> (shift & 31)) & ((1u << (width & 31)) - 1u);
}

// The command set of one microcode family: a handler per opcode byte (the raw
// opcode in the RDP table), the task and load hooks, the family's constants and
// the flags of the last detected build of the family.
struct GBIHandlerTable {
    GBIFamily family = GBIFamily::Unsupported;  // Unsupported until set up (table 0 stays so)
    GBIHook taskHook = nullptr;                  // when a graphics task selects the microcode
    GBIHook loadHook = nullptr;                  // after a load-microcode command
    GBICommandHandler handlers[256] = {};
    // The opcodes a run may start at (a bit each) and the run's handler; a family
    // without one leaves it null and every command goes to its own handler.
    uint64_t runOpcodes[4] = {};
    GBIRunHandler runHandler = nullptr;
    std::map<uint32_t, uint32_t> constants;
    uint8_t lite = 0;
    uint8_t noN = 0;  // no near clipping
    uint8_t rej = 0;
    uint8_t hBuild = 0;
    uint8_t pointLighting = 0;

    // Places the RDP command handlers: at 0xC0 | op in HLE tables, at op in the
    // raw table (with the raw triangles at 0x08-0x0F); opcode 0 is the no-op.
    void installRDPHandlers(bool hle);
    uint32_t constant(GBIConstant key) const;
};

// The family set-ups: each fills a table after its RDP handlers are in place.
void setupF3D(GBIHandlerTable& table);
void setupF3DGE007(GBIHandlerTable& table);
void setupF3DPD(GBIHandlerTable& table);
void setupF3DWaveRace(GBIHandlerTable& table);
void setupF3DEX(GBIHandlerTable& table);
void setupF3DEX2(GBIHandlerTable& table);
void setupF3DZEX2(GBIHandlerTable& table);
void setupS2DEX(GBIHandlerTable& table);
void setupS2DEX2(GBIHandlerTable& table);
void setupL3DEX2(GBIHandlerTable& table);

// Handlers every family shares.
void gbiDisplayList(RendererState& state, const uint8_t*& cursor);
void gbiEndDisplayList(RendererState& state, const uint8_t*& cursor);
void gbiRDPHalf1(RendererState& state, const uint8_t*& cursor);
void gbiRDPHalf2(RendererState& state, const uint8_t*& cursor);
void gbiSegmentedColorImage(RendererState& state, const uint8_t*& cursor);
void gbiSegmentedDepthImage(RendererState& state, const uint8_t*& cursor);
void gbiSegmentedTextureImage(RendererState& state, const uint8_t*& cursor);
void gbiLoadUcode(RendererState& state, const uint8_t*& cursor);

// The handlers of the 3D families (F3D and its variants, F3DEX, F3DEX2 and its
// variants) and their task hook.
void gbiMatrix(RendererState& state, const uint8_t*& cursor);
void gbiMatrixF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiPopMatrix(RendererState& state, const uint8_t*& cursor);
void gbiPopMatrixF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiMoveMemory(RendererState& state, const uint8_t*& cursor);
void gbiMoveMemoryF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiMoveWord(RendererState& state, const uint8_t*& cursor);
void gbiMoveWordF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiVertexF3D(RendererState& state, const uint8_t*& cursor);
void gbiVertexF3DEX(RendererState& state, const uint8_t*& cursor);
void gbiVertexF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiVertexPD(RendererState& state, const uint8_t*& cursor);
void gbiVertexColorBasePD(RendererState& state, const uint8_t*& cursor);
void gbiVertexWaveRace(RendererState& state, const uint8_t*& cursor);
void gbiModifyVertex(RendererState& state, const uint8_t*& cursor);
void gbiTriangle1F3D(RendererState& state, const uint8_t*& cursor);
void gbiQuadF3D(RendererState& state, const uint8_t*& cursor);
void gbiTriangle1WaveRace(RendererState& state, const uint8_t*& cursor);
void gbiTriangle2WaveRace(RendererState& state, const uint8_t*& cursor);
void gbiQuadWaveRace(RendererState& state, const uint8_t*& cursor);
void gbiTriangle1F3DEX(RendererState& state, const uint8_t*& cursor);
void gbiTriangle2F3DEX(RendererState& state, const uint8_t*& cursor);
void gbiQuadF3DEX(RendererState& state, const uint8_t*& cursor);
void gbiTriangle1F3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiTriangle2F3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiQuadF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiTriangle4(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherModeH(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherModeL(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherModeHF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherModeLF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherModeF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiSetGeometryMode(RendererState& state, const uint8_t*& cursor);
void gbiClearGeometryMode(RendererState& state, const uint8_t*& cursor);
void gbiGeometryModeF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiTexture(RendererState& state, const uint8_t*& cursor);
void gbiTextureF3DEX2(RendererState& state, const uint8_t*& cursor);
void gbiBranchZ(RendererState& state, const uint8_t*& cursor);
void gbiBranchZF3DZEX2(RendererState& state, const uint8_t*& cursor);
void gbiSpecial1(RendererState& state, const uint8_t*& cursor);
// The vertex loads and triangle commands of F3DEX2 and its variants, taken
// together while nothing else comes between them.
uint64_t gbiGeometryRunF3DEX2(RendererState& state, const uint8_t*& cursor, const GBIRunLimits& limits);
void gbiResetF3D(RendererState& state);

// The RDP command handlers (HLE and raw layouts share them).
void gbiNoOp(RendererState& state, const uint8_t*& cursor);
void gbiSetColorImage(RendererState& state, const uint8_t*& cursor);
void gbiSetDepthImage(RendererState& state, const uint8_t*& cursor);
void gbiSetTextureImage(RendererState& state, const uint8_t*& cursor);
void gbiSetCombine(RendererState& state, const uint8_t*& cursor);
void gbiSetEnvColor(RendererState& state, const uint8_t*& cursor);
void gbiSetPrimColor(RendererState& state, const uint8_t*& cursor);
void gbiSetBlendColor(RendererState& state, const uint8_t*& cursor);
void gbiSetFogColor(RendererState& state, const uint8_t*& cursor);
void gbiSetFillColor(RendererState& state, const uint8_t*& cursor);
void gbiFillRectangle(RendererState& state, const uint8_t*& cursor);
void gbiSetTile(RendererState& state, const uint8_t*& cursor);
void gbiLoadTile(RendererState& state, const uint8_t*& cursor);
void gbiLoadBlock(RendererState& state, const uint8_t*& cursor);
void gbiSetTileSize(RendererState& state, const uint8_t*& cursor);
void gbiLoadTLUT(RendererState& state, const uint8_t*& cursor);
void gbiSetOtherMode(RendererState& state, const uint8_t*& cursor);
void gbiSetPrimDepth(RendererState& state, const uint8_t*& cursor);
void gbiSetScissor(RendererState& state, const uint8_t*& cursor);
void gbiSetConvert(RendererState& state, const uint8_t*& cursor);
void gbiSetKeyR(RendererState& state, const uint8_t*& cursor);
void gbiSetKeyGB(RendererState& state, const uint8_t*& cursor);
void gbiFullSync(RendererState& state, const uint8_t*& cursor);
void gbiTileSync(RendererState& state, const uint8_t*& cursor);
void gbiPipeSync(RendererState& state, const uint8_t*& cursor);
void gbiLoadSync(RendererState& state, const uint8_t*& cursor);
void gbiTextureRectangle(RendererState& state, const uint8_t*& cursor);
void gbiTextureRectangleFlip(RendererState& state, const uint8_t*& cursor);
void gbiRawTextureRectangle(RendererState& state, const uint8_t*& cursor);
void gbiRawTextureRectangleFlip(RendererState& state, const uint8_t*& cursor);
void gbiRawTriangle(RendererState& state, const uint8_t*& cursor);

// The S2DEX families' own commands and hooks.
void gbiBackground1Cycle(RendererState& state, const uint8_t*& cursor);
void gbiBackgroundCopy(RendererState& state, const uint8_t*& cursor);
void gbiObjectLoadTexture(RendererState& state, const uint8_t*& cursor);
void gbiObjectRenderMode(RendererState& state, const uint8_t*& cursor);
void gbiMoveWordS2DEX(RendererState& state, const uint8_t*& cursor);
void gbiMoveWordS2DEX2(RendererState& state, const uint8_t*& cursor);
void gbiTextureRectangleS2DEX(RendererState& state, const uint8_t*& cursor);
void gbiTextureRectangleS2DEX2(RendererState& state, const uint8_t*& cursor);
void gbiResetS2DEX(RendererState& state);
void gbiResetS2DEX2(RendererState& state);

// The renderer's extended commands: the marker in a family's no-op command, the
// dispatcher the walker routes the extended opcode to, and the fill of its
// process-wide table.
void gbiExtendedMarker(RendererState& state, const uint8_t*& cursor);
void gbiExtendedCommand(RendererState& state, const uint8_t*& cursor);
void installExtendedCommands();

} // namespace Vesmer
