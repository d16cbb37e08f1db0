// The command handlers of the 3D microcode families (F3D with its GE007, PD and
// Wave Race variants, F3DEX, F3DEX2, F3DZEX2, L3DEX2). Each decodes one command
// and calls the RSP; which opcode reaches which handler is the set-ups' business.
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

uint32_t w1(const uint8_t* command) { return commandWord(command, 1); }

RSP& rspOf(RendererState& state) { return *state.rsp; }

// (a[0..3], a[4..7], b[0..3]) per byte of a from the lowest, b moving one
// nibble on: the four-triangle command of GE007 and PD.
void drawTriangles4(RSP& rsp, uint32_t a, uint32_t b) {
    uint32_t triangles[4][3];
    uint32_t count = 0;
    while (a != 0) {
        triangles[count][0] = a & 0xF;
        triangles[count][1] = (a >> 4) & 0xF;
        triangles[count][2] = b & 0xF;
        ++count;
        a >>= 8;
        b >>= 4;
    }
    rsp.drawTriangles(triangles, count);
}

// A quad as the triangles (a, b, c) and (a, c, d).
void drawQuad(RSP& rsp, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t triangles[2][3] = {{a, b, c}, {a, c, d}};
    rsp.drawTriangles(triangles, 2);
}

// The three byte fields of a word divided by the family's vertex stride.
void byteTriangle(uint32_t word, uint32_t stride, uint32_t (&triangle)[3]) {
    triangle[0] = ((word >> 16) & 0xFF) / stride;
    triangle[1] = ((word >> 8) & 0xFF) / stride;
    triangle[2] = (word & 0xFF) / stride;
}

// The three 7-bit fields of a word at bits 17, 9 and 1.
void sevenBitTriangle(uint32_t word, uint32_t (&triangle)[3]) {
    triangle[0] = (word >> 17) & 0x7F;
    triangle[1] = (word >> 9) & 0x7F;
    triangle[2] = (word >> 1) & 0x7F;
}

// F3DEX2 writes length - 1 and the shift counted from the top bit.
void otherModeFieldF3DEX2(const uint8_t* command, uint32_t& length, uint32_t& shift) {
    const uint32_t lengthMinusOne = extractW0(command, 0, 8);
    const int32_t fromTop = 31 - static_cast<int32_t>(lengthMinusOne) - static_cast<int32_t>(extractW0(command, 8, 8));
    length = lengthMinusOne + 1;
    shift = fromTop < 0 ? 0 : static_cast<uint32_t>(fromTop);
}

void setTexture(RendererState& state, const uint8_t* command, uint32_t on) {
    const uint32_t word = w1(command);
    rspOf(state).setTexture(static_cast<uint8_t>(extractW0(command, 8, 3)),
                            static_cast<uint8_t>(extractW0(command, 11, 3)), static_cast<uint8_t>(on),
                            static_cast<uint16_t>(word >> 16), static_cast<uint16_t>(word & 0xFFFF));
}

} // namespace

// --- Matrices and moves ------------------------------------------------------

void gbiMatrix(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).matrix(w1(cursor), extractW0(cursor, 16, 8));
}

void gbiMatrixF3DEX2(RendererState& state, const uint8_t*& cursor) {
    // The parameter byte carries the push flag inverted.
    RSP& rsp = rspOf(state);
    rsp.matrix(w1(cursor), extractW0(cursor, 0, 8) ^ rsp.pushMask);
}

void gbiPopMatrix(RendererState& state, const uint8_t*& cursor) {
    // Any other word selects the projection, which has no stack to pop here.
    if (w1(cursor) == 0) {
        rspOf(state).popMatrices(1);
    }
}

void gbiPopMatrixF3DEX2(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).popMatrices(w1(cursor) >> 6);
}

void gbiMoveMemory(RendererState& state, const uint8_t*& cursor) {
    RSP& rsp = rspOf(state);
    const uint32_t index = extractW0(cursor, 16, 8);
    const uint32_t address = w1(cursor);
    if (index == 0x80) {
        rsp.setViewport(address);
    } else if (index == 0x82) {
        rsp.setLookAt(1, address);
    } else if (index == 0x84) {
        rsp.setLookAt(0, address);
    } else if (index >= 0x86 && index <= 0x94 && index % 2 == 0) {
        rsp.setLight((index - 0x86) / 2, address);
    } else if (index == 0x9E) {
        rsp.forceMatrix(address);
        // The three commands after it belong to it.
        cursor = offsetCursor(cursor, 24);
    }
}

void gbiMoveMemoryF3DEX2(RendererState& state, const uint8_t*& cursor) {
    RSP& rsp = rspOf(state);
    const uint32_t address = w1(cursor);
    switch (extractW0(cursor, 0, 8)) {
    case 8:
        rsp.setViewport(address);
        break;
    case 10: {
        // Two look-at records, then the light slots, 24 bytes each; slots past
        // the RSP's eight are refused by the RSP.
        const uint32_t offset = (extractW0(cursor, 8, 8) * 8) % 256;
        const uint32_t slot = offset / 24;
        if (offset < 48) {
            rsp.setLookAt(slot, address);
        } else {
            rsp.setLight(slot - 2, address);
        }
        break;
    }
    case 14:
        rsp.forceMatrix(address);
        break;
    default:
        break;
    }
}

void gbiMoveWord(RendererState& state, const uint8_t*& cursor) {
    const uint32_t index = extractW0(cursor, 0, 8);
    const uint32_t offset = extractW0(cursor, 8, 16);
    RSP& rsp = rspOf(state);
    const uint32_t value = w1(cursor);
    switch (index) {
    case 2:
        rsp.setLightCount((value >> 5) - 1);
        break;
    case 6:
        rsp.setSegment(extractW0(cursor, 10, 4), value);
        break;
    case 8:
        rsp.setFog(value >> 16, value & 0xFFFF);
        break;
    case 10:
        if (offset % 32 == 0 && offset <= 224) {
            rsp.setLightColor(offset / 32, value);
        }
        break;
    case 12:
        rsp.modifyVertex(offset / 40, offset % 40, value);
        break;
    default:
        break;
    }
}

void gbiMoveWordF3DEX2(RendererState& state, const uint8_t*& cursor) {
    RSP& rsp = rspOf(state);
    const uint32_t offset = extractW0(cursor, 0, 16);
    const uint32_t value = w1(cursor);
    switch (extractW0(cursor, 16, 8)) {
    case 0:
        rsp.insertMatrix(offset, value);
        break;
    case 2:
        rsp.setLightCount(value / 24);
        break;
    case 4:
        rsp.setClipRatio(value);
        break;
    case 6:
        rsp.setSegment(extractW0(cursor, 2, 4), value);
        break;
    case 8:
        rsp.setFog(value >> 16, value & 0xFFFF);
        break;
    case 10:
        // The slot can reach 2730; the RSP refuses those past its eight.
        rsp.setLightColor(offset / 24, value);
        break;
    case 12:
        rsp.setCombinedMatrixDirty(value == 0);
        break;
    case 14:
        rsp.setPerspectiveNormalization(value);
        break;
    default:
        break;
    }
}

// --- Vertices ----------------------------------------------------------------

void gbiVertexF3D(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).loadVertices(w1(cursor), extractW0(cursor, 20, 4) + 1, extractW0(cursor, 16, 4));
}

void gbiVertexF3DEX(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).loadVertices(w1(cursor), extractW0(cursor, 10, 6), extractW0(cursor, 17, 7));
}

void gbiVertexF3DEX2(RendererState& state, const uint8_t*& cursor) {
    // The command names the slot after the last; a count past it wraps to a
    // first slot the load refuses.
    const uint32_t count = extractW0(cursor, 12, 8);
    rspOf(state).loadVertices(w1(cursor), count, extractW0(cursor, 1, 7) - count);
}

void gbiVertexPD(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).loadIndexedColorVertices(w1(cursor), extractW0(cursor, 20, 4) + 1, extractW0(cursor, 16, 4));
}

void gbiVertexColorBasePD(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).setVertexColorBase(w1(cursor));
}

void gbiVertexWaveRace(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).loadVertices(w1(cursor), extractW0(cursor, 9, 7), extractW0(cursor, 16, 8) / 5);
}

void gbiModifyVertex(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).modifyVertex(extractW0(cursor, 1, 15), extractW0(cursor, 16, 8), w1(cursor));
}

// --- Triangles ---------------------------------------------------------------

void gbiTriangle1F3D(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[1][3];
    byteTriangle(w1(cursor), 10, triangles[0]);
    rspOf(state).drawTriangles(triangles, 1);
}

void gbiQuadF3D(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    drawQuad(rspOf(state), (word >> 24) / 10, ((word >> 16) & 0xFF) / 10, ((word >> 8) & 0xFF) / 10,
             (word & 0xFF) / 10);
}

void gbiTriangle1WaveRace(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[1][3];
    byteTriangle(w1(cursor), 5, triangles[0]);
    rspOf(state).drawTriangles(triangles, 1);
}

void gbiTriangle2WaveRace(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[2][3];
    byteTriangle(commandWord(cursor, 0), 5, triangles[0]);
    byteTriangle(w1(cursor), 5, triangles[1]);
    rspOf(state).drawTriangles(triangles, 2);
}

void gbiQuadWaveRace(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    drawQuad(rspOf(state), (word >> 24) / 5, ((word >> 16) & 0xFF) / 5, ((word >> 8) & 0xFF) / 5, (word & 0xFF) / 5);
}

void gbiTriangle1F3DEX(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[1][3];
    sevenBitTriangle(w1(cursor), triangles[0]);
    rspOf(state).drawTriangles(triangles, 1);
}

void gbiTriangle2F3DEX(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[2][3];
    sevenBitTriangle(commandWord(cursor, 0), triangles[0]);
    sevenBitTriangle(w1(cursor), triangles[1]);
    rspOf(state).drawTriangles(triangles, 2);
}

void gbiQuadF3DEX(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    drawQuad(rspOf(state), (word >> 25) & 0x7F, (word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F);
}

void gbiTriangle1F3DEX2(RendererState& state, const uint8_t*& cursor) {
    uint32_t triangles[1][3];
    sevenBitTriangle(commandWord(cursor, 0), triangles[0]);
    rspOf(state).drawTriangles(triangles, 1);
}

// The F3DEX2 quad is two triangles written out, as the two-triangle command.
void gbiTriangle2F3DEX2(RendererState& state, const uint8_t*& cursor) { gbiTriangle2F3DEX(state, cursor); }

void gbiQuadF3DEX2(RendererState& state, const uint8_t*& cursor) { gbiTriangle2F3DEX(state, cursor); }

void gbiTriangle4(RendererState& state, const uint8_t*& cursor) {
    drawTriangles4(rspOf(state), w1(cursor), commandWord(cursor, 0));
}

// --- Geometry runs -------------------------------------------------------------

uint64_t gbiGeometryRunF3DEX2(RendererState& state, const uint8_t*& cursor, const GBIRunLimits& limits) {
    // Triangles are gathered until a vertex load (which changes what their slots
    // name) or the end of the run, then drawn together: consecutive triangle
    // commands with nothing between them draw what they would draw one by one.
    RSP& rsp = rspOf(state);
    const GBIHandlerTable& table = *limits.table;
    uint32_t triangles[RSP::RunTriangles][3];
    uint32_t gathered = 0;
    const auto drawGathered = [&] {
        if (gathered != 0) {
            rsp.drawTriangleRun(triangles, gathered);
            gathered = 0;
        }
    };
    const uint8_t* command = cursor;
    uint64_t taken = 0;
    // Held in locals: the drawing and loading calls could otherwise change them
    // for all the compiler knows. No opcode matches an extended opcode of 0.
    const uint32_t extendedOpcode = limits.extendedOpcode != 0 ? limits.extendedOpcode : 0x100;
    const uint64_t commandLimit = limits.commands;
    const GBICommandHandler* const handlers = table.handlers;
    while (true) {
        const uint32_t op = commandWord(command, 0) >> 24;
        const GBICommandHandler handler = handlers[op];
        if (op == extendedOpcode && taken != 0) {
            break;
        }
        // The commonest command first.
        if (handler == gbiTriangle2F3DEX2 || handler == gbiQuadF3DEX2) {
            sevenBitTriangle(commandWord(command, 0), triangles[gathered++]);
            sevenBitTriangle(w1(command), triangles[gathered++]);
        } else if (handler == gbiVertexF3DEX2) {
            drawGathered();
            const uint8_t* load = command;
            gbiVertexF3DEX2(state, load);
        } else if (handler == gbiTriangle1F3DEX2) {
            sevenBitTriangle(commandWord(command, 0), triangles[gathered++]);
        } else if (taken == 0) {
            // Not a command of the run: its own handler takes it.
            if (handler != nullptr) {
                handler(state, cursor);
            }
            return 1;
        } else {
            break;
        }
        cursor = command;
        if (++taken == commandLimit) {
            break;
        }
        if (gathered > RSP::RunTriangles - 2) {
            drawGathered();
        }
        command = offsetCursor(command, 8);
    }
    drawGathered();
    return taken;
}

// --- Modes and texture -------------------------------------------------------

void gbiSetOtherModeH(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).setOtherModeH(extractW0(cursor, 0, 8), extractW0(cursor, 8, 8), w1(cursor));
}

void gbiSetOtherModeL(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).setOtherModeL(extractW0(cursor, 0, 8), extractW0(cursor, 8, 8), w1(cursor));
}

void gbiSetOtherModeHF3DEX2(RendererState& state, const uint8_t*& cursor) {
    uint32_t length, shift;
    otherModeFieldF3DEX2(cursor, length, shift);
    rspOf(state).setOtherModeH(length, shift, w1(cursor));
}

void gbiSetOtherModeLF3DEX2(RendererState& state, const uint8_t*& cursor) {
    uint32_t length, shift;
    otherModeFieldF3DEX2(cursor, length, shift);
    rspOf(state).setOtherModeL(length, shift, w1(cursor));
}

void gbiSetOtherModeF3DEX2(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).setOtherMode(extractW0(cursor, 0, 24), w1(cursor));
}

void gbiSetGeometryMode(RendererState& state, const uint8_t*& cursor) { rspOf(state).setGeometryMode(w1(cursor)); }

void gbiClearGeometryMode(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).clearGeometryMode(w1(cursor));
}

void gbiGeometryModeF3DEX2(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).modifyGeometryMode(extractW0(cursor, 0, 24), w1(cursor));
}

void gbiTexture(RendererState& state, const uint8_t*& cursor) { setTexture(state, cursor, extractW0(cursor, 0, 8)); }

void gbiTextureF3DEX2(RendererState& state, const uint8_t*& cursor) {
    setTexture(state, cursor, extractW0(cursor, 1, 7));
}

// --- Branches and special commands -------------------------------------------

void gbiBranchZ(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).branchZ(state.rdpHalf1, extractW0(cursor, 1, 11), w1(cursor), cursor);
}

void gbiBranchZF3DZEX2(RendererState& state, const uint8_t*& cursor) {
    rspOf(state).branchW(state.rdpHalf1, extractW0(cursor, 1, 7), w1(cursor), cursor);
}

void gbiSpecial1(RendererState& state, const uint8_t*& cursor) {
    const GBIHandlerTable* table =
        state.setupRecord.walker != nullptr ? state.setupRecord.walker->currentTable : nullptr;
    if (extractW0(cursor, 0, 8) == 1 && table != nullptr && table->hBuild) {
        rspOf(state).updateCombinedMatrix();
    }
}

void gbiResetF3D(RendererState& state) {
    RSP& rsp = rspOf(state);
    rsp.setLookAtVectors({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    rsp.setFog(256, 0);
}

} // namespace Vesmer
