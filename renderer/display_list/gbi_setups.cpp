// The families' opcode layouts: which handler stands at which opcode byte, the
// hooks and the family's constants. A set-up runs once, after the RDP handlers
// are in place, and overwrites or adds entries; the variants start from the set-up
// of the family they vary. The family's no-op command carries the marker of the
// extended commands.
#include "display_list/gbi.h"

namespace Vesmer {

namespace {

struct Entry {
    uint8_t opcode;
    GBICommandHandler handler;
};

template <size_t N>
void place(GBIHandlerTable& table, const Entry (&entries)[N]) {
    for (const Entry& entry : entries) {
        table.handlers[entry.opcode] = entry.handler;
    }
}

// The segmented images stand at the top of every family's table.
constexpr Entry ImageEntries[] = {
    {0xFF, gbiSegmentedColorImage},
    {0xFE, gbiSegmentedDepthImage},
    {0xFD, gbiSegmentedTextureImage},
};

// The F3D layout shared by F3D, its variants and (with the changes below) F3DEX.
// 0xC0 is the RDP's own no-op.
constexpr Entry F3DEntries[] = {
    {0x06, gbiDisplayList},    {0xB8, gbiEndDisplayList},  {0xB4, gbiRDPHalf1},        {0xB3, gbiRDPHalf2},
    {0x01, gbiMatrix},         {0xBD, gbiPopMatrix},       {0x03, gbiMoveMemory},      {0xBC, gbiMoveWord},
    {0x04, gbiVertexF3D},      {0xBF, gbiTriangle1F3D},    {0xB5, gbiQuadF3D},         {0xBB, gbiTexture},
    {0xBA, gbiSetOtherModeH},  {0xB9, gbiSetOtherModeL},   {0xB7, gbiSetGeometryMode}, {0xB6, gbiClearGeometryMode},
    {0x09, gbiNoOp},           {0xBE, gbiNoOp},            {0xC0, gbiNoOp},            {0x00, gbiExtendedMarker},
};

constexpr Entry F3DEXEntries[] = {
    {0xAF, gbiLoadUcode},      {0x04, gbiVertexF3DEX}, {0xB2, gbiModifyVertex}, {0xBF, gbiTriangle1F3DEX},
    {0xB1, gbiTriangle2F3DEX}, {0xB5, gbiQuadF3DEX},   {0xB0, gbiBranchZ},
};

// GE007 has no pop-matrix command: 0xBD is a second move word.
constexpr Entry GE007Entries[] = {
    {0xB1, gbiTriangle4},
    {0xBD, gbiMoveWord},
};

constexpr Entry PDEntries[] = {
    {0x04, gbiVertexPD},
    {0x07, gbiVertexColorBasePD},
    {0xB1, gbiTriangle4},
};

// Wave Race moves the half words down one opcode, and its vertex indices are
// multiples of 5 instead of 10.
constexpr Entry WaveRaceEntries[] = {
    {0xB3, gbiRDPHalf1},          {0xB2, gbiRDPHalf2},          {0x04, gbiVertexWaveRace},
    {0xBF, gbiTriangle1WaveRace}, {0xB1, gbiTriangle2WaveRace}, {0xB5, gbiQuadWaveRace},
};

constexpr Entry F3DEX2Entries[] = {
    {0xDE, gbiDisplayList},         {0xDF, gbiEndDisplayList},      {0xDD, gbiLoadUcode},
    {0xE1, gbiRDPHalf1},            {0xF1, gbiRDPHalf2},            {0xDA, gbiMatrixF3DEX2},
    {0xD8, gbiPopMatrixF3DEX2},     {0xDC, gbiMoveMemoryF3DEX2},    {0xDB, gbiMoveWordF3DEX2},
    {0x01, gbiVertexF3DEX2},        {0x02, gbiModifyVertex},        {0x05, gbiTriangle1F3DEX2},
    {0x06, gbiTriangle2F3DEX2},     {0x07, gbiQuadF3DEX2},          {0xD7, gbiTextureF3DEX2},
    {0xE3, gbiSetOtherModeHF3DEX2}, {0xE2, gbiSetOtherModeLF3DEX2}, {0xEF, gbiSetOtherModeF3DEX2},
    {0xD9, gbiGeometryModeF3DEX2},  {0x04, gbiBranchZ},             {0xD5, gbiSpecial1},
    {0x03, gbiNoOp},                {0x08, gbiNoOp},                {0xD6, gbiNoOp},
    {0xE0, gbiExtendedMarker},
};

// The S2DEX families: the shared commands, then their own.
constexpr Entry S2DEXEntries[] = {
    {0x06, gbiDisplayList},      {0xB8, gbiEndDisplayList},         {0xAF, gbiLoadUcode},
    {0xB4, gbiRDPHalf1},         {0xB3, gbiRDPHalf2},               {0xBC, gbiMoveWordS2DEX},
    {0xBA, gbiSetOtherModeH},    {0xB9, gbiSetOtherModeL},          {0xB1, gbiObjectRenderMode},
    {0x01, gbiBackground1Cycle}, {0x02, gbiBackgroundCopy},         {0xC1, gbiObjectLoadTexture},
    {0xC2, gbiObjectLoadTexture}, {0xC3, gbiObjectLoadTexture},     {0xC4, gbiObjectLoadTexture},
    {0xE4, gbiTextureRectangleS2DEX}, {0x00, gbiExtendedMarker},
};

constexpr Entry S2DEX2Entries[] = {
    {0xDE, gbiDisplayList},         {0xDF, gbiEndDisplayList},         {0xDD, gbiLoadUcode},
    {0xE1, gbiRDPHalf1},            {0xF1, gbiRDPHalf2},               {0xDB, gbiMoveWordS2DEX2},
    {0xE3, gbiSetOtherModeHF3DEX2}, {0xE2, gbiSetOtherModeLF3DEX2},    {0xEF, gbiSetOtherModeF3DEX2},
    {0x0B, gbiObjectRenderMode},    {0x09, gbiBackground1Cycle},       {0x0A, gbiBackgroundCopy},
    {0x05, gbiObjectLoadTexture},   {0x06, gbiObjectLoadTexture},      {0x07, gbiObjectLoadTexture},
    {0x08, gbiObjectLoadTexture},   {0xE4, gbiTextureRectangleS2DEX2}, {0xE0, gbiExtendedMarker},
};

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

} // namespace

void setupF3D(GBIHandlerTable& table) {
    place(table, F3DEntries);
    place(table, ImageEntries);
    assignF3DConstants(table);
    table.taskHook = gbiResetF3D;
}

void setupF3DGE007(GBIHandlerTable& table) {
    setupF3D(table);
    place(table, GE007Entries);
}

void setupF3DPD(GBIHandlerTable& table) {
    setupF3D(table);
    place(table, PDEntries);
}

void setupF3DWaveRace(GBIHandlerTable& table) {
    setupF3D(table);
    table.handlers[0xB4] = nullptr;
    place(table, WaveRaceEntries);
}

void setupF3DEX(GBIHandlerTable& table) {
    place(table, F3DEntries);
    place(table, F3DEXEntries);
    place(table, ImageEntries);
    assignF3DConstants(table);
    table.taskHook = gbiResetF3D;
    table.loadHook = gbiResetF3D;
}

void setupF3DEX2(GBIHandlerTable& table) {
    place(table, F3DEX2Entries);
    place(table, ImageEntries);
    assignF3DEX2Constants(table);
    // Vertex loads and triangles: a run handles those that follow one another
    // (a variant that gives one of these opcodes another handler ends the run
    // there).
    for (const uint8_t opcode : {0x01, 0x05, 0x06, 0x07}) {
        table.runOpcodes[opcode >> 6] |= uint64_t(1) << (opcode & 63);
    }
    table.runHandler = gbiGeometryRunF3DEX2;
}

void setupF3DZEX2(GBIHandlerTable& table) {
    setupF3DEX2(table);
    table.handlers[0x04] = gbiBranchZF3DZEX2;
}

void setupL3DEX2(GBIHandlerTable& table) {
    setupF3DEX2(table);
    table.handlers[0x08] = gbiNoOp;
}

void setupS2DEX(GBIHandlerTable& table) {
    place(table, S2DEXEntries);
    place(table, ImageEntries);
    assignF3DConstants(table);
    table.taskHook = gbiResetS2DEX;
}

void setupS2DEX2(GBIHandlerTable& table) {
    place(table, S2DEX2Entries);
    place(table, ImageEntries);
    assignF3DEX2Constants(table);
    table.taskHook = gbiResetS2DEX2;
    table.loadHook = gbiResetS2DEX2;
}

} // namespace Vesmer
