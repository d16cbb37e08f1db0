// The families' opcode layouts. Least form: each set-up places the commands every
// family shares (display-list calls and ends, load microcode, the RDP half words
// and the segmented images) and the family's constants. The geometry, matrix,
// move, mode and S2DEX commands and the task and load hooks come with the RSP
// geometry and 2-D drawing work.
#include "display_list/gbi.h"

namespace Vesmer {

namespace {

constexpr int None = -1;

// Opcodes of the shared commands in one family; None where it has no such command.
struct SharedOpcodes {
    int displayList;
    int endDisplayList;
    int loadUcode;
    int rdpHalf1;
    int rdpHalf2;
};

constexpr SharedOpcodes F3DStyle = {0x06, 0xB8, None, 0xB4, 0xB3};
constexpr SharedOpcodes F3DEXStyle = {0x06, 0xB8, 0xAF, 0xB4, 0xB3};
constexpr SharedOpcodes F3DEX2Style = {0xDE, 0xDF, 0xDD, 0xE1, 0xF1};

void assignF3DConstants(GBIHandlerTable& table) {
    table.constants = {
        {MatrixModelView, 0}, {MatrixProjection, 0x1}, {MatrixMultiply, 0}, {MatrixLoad, 0x2},
        {MatrixNoPush, 0},    {MatrixPush, 0x4},       {TextureEnable, 0x2}, {ShadingSmooth, 0x200},
        {CullFront, 0x1000},  {CullBack, 0x2000},      {CullBoth, 0x3000},
    };
}

void assignF3DEX2Constants(GBIHandlerTable& table) {
    table.constants = {
        {MatrixModelView, 0}, {MatrixProjection, 0x4}, {MatrixMultiply, 0}, {MatrixLoad, 0x2},
        {MatrixNoPush, 0},    {MatrixPush, 0x1},       {TextureEnable, 0},  {ShadingSmooth, 0x200000},
        {CullFront, 0x200},   {CullBack, 0x400},       {CullBoth, 0x600},
    };
}

// The shared commands at the family's opcodes, and its constants assigned whole.
void setupShared(GBIHandlerTable& table, const SharedOpcodes& opcodes, void (*assignConstants)(GBIHandlerTable&)) {
    const auto place = [&](int opcode, GBICommandHandler handler) {
        if (opcode != None) {
            table.handlers[opcode] = handler;
        }
    };
    place(opcodes.displayList, gbiDisplayList);
    place(opcodes.endDisplayList, gbiEndDisplayList);
    place(opcodes.loadUcode, gbiLoadUcode);
    place(opcodes.rdpHalf1, gbiRDPHalf1);
    place(opcodes.rdpHalf2, gbiRDPHalf2);
    table.handlers[0xFF] = gbiSegmentedColorImage;
    table.handlers[0xFE] = gbiSegmentedDepthImage;
    table.handlers[0xFD] = gbiSegmentedTextureImage;
    assignConstants(table);
}

} // namespace

void setupF3D(GBIHandlerTable& table) { setupShared(table, F3DStyle, assignF3DConstants); }

void setupF3DGE007(GBIHandlerTable& table) { setupF3D(table); }

void setupF3DPD(GBIHandlerTable& table) { setupF3D(table); }

void setupF3DWaveRace(GBIHandlerTable& table) {
    setupF3D(table);
    // Wave Race moves the half words down one opcode and ignores 0xB4.
    table.handlers[0xB4] = nullptr;
    table.handlers[0xB3] = gbiRDPHalf1;
    table.handlers[0xB2] = gbiRDPHalf2;
}

void setupF3DEX(GBIHandlerTable& table) { setupShared(table, F3DEXStyle, assignF3DConstants); }

void setupF3DEX2(GBIHandlerTable& table) { setupShared(table, F3DEX2Style, assignF3DEX2Constants); }

void setupF3DZEX2(GBIHandlerTable& table) { setupF3DEX2(table); }

void setupL3DEX2(GBIHandlerTable& table) { setupF3DEX2(table); }

void setupS2DEX(GBIHandlerTable& table) { setupShared(table, F3DEXStyle, assignF3DConstants); }

void setupS2DEX2(GBIHandlerTable& table) { setupShared(table, F3DEX2Style, assignF3DEX2Constants); }

} // namespace Vesmer
