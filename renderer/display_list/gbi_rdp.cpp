// The RDP's own commands, one handler each, shared by HLE lists (opcode 0xC0 |
// command) and raw RDP command lists (the command's six bits).
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"

namespace Vesmer {

namespace {

// The fields passed to u8 and u16 fit their types, so these casts only satisfy the parameter types
// and drop no bits.
uint8_t u8(uint32_t value) { return static_cast<uint8_t>(value); }
uint16_t u16(uint32_t value) { return static_cast<uint16_t>(value); }

// Texture-rectangle parameters s, t, dsdx, dtdy.
struct TextureSteps {
    // The values are signed, as the RDP defines them: s and t have five fraction bits, the steps
    // ten. A step of 0x0400 is one texel per pixel, and 0xFC00 is -1024, one texel backwards, as a
    // mirrored rectangle needs.
    int16_t s = 0;
    int16_t t = 0;
    int16_t dsdx = 0;
    int16_t dtdy = 0;
};

void textureRectangle(RendererState& state, const uint8_t* command, const TextureSteps& steps, bool flip) {
    // The second word holds the upper left corner and the first word the lower right, so the
    // second is read first. Coordinates have two fraction bits: a second word of 0x01050028 means
    // tile 1 at x 80 and y 40, which is pixel (20, 10).
    state.rdp->textureRectangle(static_cast<int32_t>(extractW1(command, 12, 12)),
                                static_cast<int32_t>(extractW1(command, 0, 12)),
                                static_cast<int32_t>(extractW0(command, 12, 12)),
                                static_cast<int32_t>(extractW0(command, 0, 12)), u8(extractW1(command, 24, 3)),
                                steps.s, steps.t, steps.dsdx, steps.dtdy, flip);
}

// The HLE form takes its steps from the second words of the two commands that
// follow, whatever their opcodes, and leaves the cursor on the last of them.
void hleTextureRectangle(RendererState& state, const uint8_t*& cursor, bool flip) {
    // Kept because nextCommand moves the cursor, while the corners and the tile are still to be
    // read from the first command.
    const uint8_t* command = cursor;
    TextureSteps steps;
    // If either following command cannot be reached, nothing is drawn.
    if (!state.nextCommand(cursor)) {
        return;
    }
    steps.s = static_cast<int16_t>(extractW1(cursor, 16, 16));
    steps.t = static_cast<int16_t>(extractW1(cursor, 0, 16));
    if (!state.nextCommand(cursor)) {
        return;
    }
    steps.dsdx = static_cast<int16_t>(extractW1(cursor, 16, 16));
    steps.dtdy = static_cast<int16_t>(extractW1(cursor, 0, 16));
    textureRectangle(state, command, steps, flip);
}

// The raw form carries them in its own second double word.
void rawTextureRectangle(RendererState& state, const uint8_t* command, bool flip) {
    // Reads words 2 and 3 straight after the command, so its 16 bytes must lie together in
    // readable memory. The cursor is not moved; rawCommandLength reports 2 for these commands,
    // which accounts for the extra words.
    TextureSteps steps;
    const uint32_t w2 = commandWord(command, 2);
    const uint32_t w3 = commandWord(command, 3);
    steps.s = static_cast<int16_t>(w2 >> 16);
    steps.t = static_cast<int16_t>(w2 & 0xFFFF);
    steps.dsdx = static_cast<int16_t>(w3 >> 16);
    steps.dtdy = static_cast<int16_t>(w3 & 0xFFFF);
    textureRectangle(state, command, steps, flip);
}

// The commands on a tile's rectangle share one layout: uls and ult in the first
// word, the tile, lrs and lrt (or dxt) in the second.
using TileRectangleOperation = void (RDP::*)(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t);

// One function serves four commands because their RDP methods share a signature. The values go on
// as raw 12-bit fields, leaving each method to interpret them.
void tileRectangleCommand(RendererState& state, const uint8_t* command, TileRectangleOperation operation) {
    (state.rdp.get()->*operation)(u8(extractW1(command, 24, 3)), u16(extractW0(command, 12, 12)),
                                  u16(extractW0(command, 0, 12)), u16(extractW1(command, 12, 12)),
                                  u16(extractW1(command, 0, 12)));
}

// Commands by their six-bit number; the HLE opcode sets the top two bits.
struct RDPCommand {
    // The six-bit number without the HLE bits. The two handlers differ only for the texture
    // rectangles, whose steps are found in different places.
    uint8_t command;
    GBICommandHandler hle;
    GBICommandHandler raw;
};

// The number 0x31 has no entry, so installing leaves its slot as it was.
constexpr RDPCommand RDPCommands[] = {
    {0x3F, gbiSetColorImage, gbiSetColorImage},
    {0x3E, gbiSetDepthImage, gbiSetDepthImage},
    {0x3D, gbiSetTextureImage, gbiSetTextureImage},
    {0x3C, gbiSetCombine, gbiSetCombine},
    {0x3B, gbiSetEnvColor, gbiSetEnvColor},
    {0x3A, gbiSetPrimColor, gbiSetPrimColor},
    {0x39, gbiSetBlendColor, gbiSetBlendColor},
    {0x38, gbiSetFogColor, gbiSetFogColor},
    {0x37, gbiSetFillColor, gbiSetFillColor},
    {0x36, gbiFillRectangle, gbiFillRectangle},
    {0x35, gbiSetTile, gbiSetTile},
    {0x34, gbiLoadTile, gbiLoadTile},
    {0x33, gbiLoadBlock, gbiLoadBlock},
    {0x32, gbiSetTileSize, gbiSetTileSize},
    {0x30, gbiLoadTLUT, gbiLoadTLUT},
    {0x2F, gbiSetOtherMode, gbiSetOtherMode},
    {0x2E, gbiSetPrimDepth, gbiSetPrimDepth},
    {0x2D, gbiSetScissor, gbiSetScissor},
    {0x2C, gbiSetConvert, gbiSetConvert},
    {0x2B, gbiSetKeyR, gbiSetKeyR},
    {0x2A, gbiSetKeyGB, gbiSetKeyGB},
    {0x29, gbiFullSync, gbiFullSync},
    {0x28, gbiTileSync, gbiTileSync},
    {0x27, gbiPipeSync, gbiPipeSync},
    {0x26, gbiLoadSync, gbiLoadSync},
    {0x25, gbiTextureRectangleFlip, gbiRawTextureRectangleFlip},
    {0x24, gbiTextureRectangle, gbiRawTextureRectangle},
};

} // namespace

// The length is in double words of 8 bytes and includes the command itself.
uint8_t rawCommandLength(uint8_t commandByte) {
    // Masking lets an HLE-style byte work as well: 0xE4 and 0x24 both give 2.
    const uint8_t command = commandByte & 0x3F;
    if (command == 0x24 || command == 0x25) {
        return 2;
    }
    // The low three bits add shade (4), texture (2) and depth (1). A plain triangle, 0x08, is 4
    // double words or 32 bytes; 0x0F is 4 + 8 + 8 + 2 = 22, or 176 bytes.
    if (command >= 0x08 && command <= 0x0F) {
        // Edge coefficients, then shade, texture and depth coefficients.
        return static_cast<uint8_t>(4 + ((command & 4) ? 8 : 0) + ((command & 2) ? 8 : 0) + ((command & 1) ? 2 : 0));
    }
    // Numbers without a command also count as one.
    return 1;
}

// Writes only the slots of the RDP's commands and slot 0; the others keep what they held.
void GBIHandlerTable::installRDPHandlers(bool hle) {
    handlers[0] = gbiNoOp;
    for (const RDPCommand& entry : RDPCommands) {
        // An HLE table is indexed by the whole opcode byte, so command 0x3C lands at 0xFC; a raw
        // table uses 0x3C itself.
        if (hle) {
            handlers[entry.command | 0xC0] = entry.hle;
        } else {
            handlers[entry.command] = entry.raw;
        }
    }
    // In an HLE table the opcodes 0x08 to 0x0F are not RDP triangles, so they are left alone.
    if (!hle) {
        for (uint32_t op = 0x08; op <= 0x0F; ++op) {
            handlers[op] = gbiRawTriangle;
        }
    }
}

void gbiNoOp(RendererState&, const uint8_t*&) {}

void gbiSetColorImage(RendererState& state, const uint8_t*& cursor) {
    // The width is stored less one: a field of 319 means 320 pixels. The largest, 4095, becomes
    // 4096, which is why it is passed in 16 bits.
    state.rdp->setColorImage(u8(extractW0(cursor, 21, 3)), u8(extractW0(cursor, 19, 2)),
                             u16(extractW0(cursor, 0, 12) + 1), commandWord(cursor, 1));
}

void gbiSetDepthImage(RendererState& state, const uint8_t*& cursor) {
    state.rdp->setDepthImage(commandWord(cursor, 1));
}

void gbiSetTextureImage(RendererState& state, const uint8_t*& cursor) {
    state.rdp->setTextureImage(u8(extractW0(cursor, 21, 3)), u8(extractW0(cursor, 19, 2)),
                               u16(extractW0(cursor, 0, 12) + 1), commandWord(cursor, 1));
}

void gbiSetCombine(RendererState& state, const uint8_t*& cursor) {
    // The first word goes into the low half and the second into the high half, the reverse of
    // their order in the list. The opcode byte is not masked off and stays in bits 24 to 31.
    state.rdp->setCombine(uint64_t(commandWord(cursor, 0)) | (uint64_t(commandWord(cursor, 1)) << 32));
}

void gbiSetEnvColor(RendererState& state, const uint8_t*& cursor) { state.rdp->setEnvColor(commandWord(cursor, 1)); }

void gbiSetPrimColor(RendererState& state, const uint8_t*& cursor) {
    // The low byte is the level-of-detail fraction and the five bits above it the minimum level;
    // the color is the second word.
    state.rdp->setPrimColor(u8(extractW0(cursor, 0, 8)), u8(extractW0(cursor, 8, 5)), commandWord(cursor, 1));
}

void gbiSetBlendColor(RendererState& state, const uint8_t*& cursor) {
    state.rdp->setBlendColor(commandWord(cursor, 1));
}

void gbiSetFogColor(RendererState& state, const uint8_t*& cursor) { state.rdp->setFogColor(commandWord(cursor, 1)); }

void gbiSetFillColor(RendererState& state, const uint8_t*& cursor) { state.rdp->setFillColor(commandWord(cursor, 1)); }

void gbiFillRectangle(RendererState& state, const uint8_t*& cursor) {
    const auto coordinate = [](uint32_t value) { return static_cast<int32_t>(value); };
    // As for texture rectangles, the upper left corner comes from the second word.
    state.rdp->fillRectangle(coordinate(extractW1(cursor, 12, 12)), coordinate(extractW1(cursor, 0, 12)),
                             coordinate(extractW0(cursor, 12, 12)), coordinate(extractW0(cursor, 0, 12)));
}

void gbiSetTile(RendererState& state, const uint8_t*& cursor) {
    // After the palette the arguments go in pairs, T before S: clamp and mirror bits, then masks,
    // then shifts. Line and TMEM address count 64-bit words, so a line of 64 is 512 bytes.
    state.rdp->setTile(u8(extractW1(cursor, 24, 3)), u8(extractW0(cursor, 21, 3)), u8(extractW0(cursor, 19, 2)),
                       u16(extractW0(cursor, 9, 9)), u16(extractW0(cursor, 0, 9)), u8(extractW1(cursor, 20, 4)),
                       u8(extractW1(cursor, 18, 2)), u8(extractW1(cursor, 8, 2)), u8(extractW1(cursor, 14, 4)),
                       u8(extractW1(cursor, 4, 4)), u8(extractW1(cursor, 10, 4)), u8(extractW1(cursor, 0, 4)));
}

void gbiLoadTile(RendererState& state, const uint8_t*& cursor) { tileRectangleCommand(state, cursor, &RDP::loadTile); }

void gbiLoadBlock(RendererState& state, const uint8_t*& cursor) {
    // The last argument is dxt here and not a coordinate. It has eleven fraction bits, so a
    // texture line of 8 double words uses 2048 / 8 = 256.
    tileRectangleCommand(state, cursor, &RDP::loadBlock);
}

void gbiSetTileSize(RendererState& state, const uint8_t*& cursor) {
    tileRectangleCommand(state, cursor, &RDP::setTileSize);
}

void gbiLoadTLUT(RendererState& state, const uint8_t*& cursor) { tileRectangleCommand(state, cursor, &RDP::loadTLUT); }

void gbiSetOtherMode(RendererState& state, const uint8_t*& cursor) {
    state.rdp->setOtherMode(extractW0(cursor, 0, 24), commandWord(cursor, 1));
}

void gbiSetPrimDepth(RendererState& state, const uint8_t*& cursor) {
    state.rdp->setPrimDepth(u16(extractW1(cursor, 16, 16)), u16(extractW1(cursor, 0, 16)));
}

void gbiSetScissor(RendererState& state, const uint8_t*& cursor) {
    const auto coordinate = [](uint32_t value) { return static_cast<int32_t>(value); };
    // The scissor is laid out the other way round from the rectangles: upper left in the first
    // word, lower right in the second.
    state.rdp->setScissor(u8(extractW1(cursor, 24, 2)), coordinate(extractW0(cursor, 12, 12)),
                          coordinate(extractW0(cursor, 0, 12)), coordinate(extractW1(cursor, 12, 12)),
                          coordinate(extractW1(cursor, 0, 12)));
}

void gbiSetConvert(RendererState& state, const uint8_t*& cursor) {
    // Six 9-bit values are packed across both words, and the third straddles them: four bits end
    // the first word and five begin the second. With 2 and 10 in those places it is (2 << 5) | 10
    // = 74. Each is passed as its raw bits, 0 to 511.
    const int32_t k[6] = {
        static_cast<int32_t>(extractW0(cursor, 13, 9)),
        static_cast<int32_t>(extractW0(cursor, 4, 9)),
        static_cast<int32_t>((extractW0(cursor, 0, 4) << 5) | extractW1(cursor, 27, 5)),
        static_cast<int32_t>(extractW1(cursor, 18, 9)),
        static_cast<int32_t>(extractW1(cursor, 9, 9)),
        static_cast<int32_t>(extractW1(cursor, 0, 9)),
    };
    state.rdp->setConvert(k);
}

void gbiSetKeyR(RendererState& state, const uint8_t*& cursor) {
    // Passed as center, scale, width, although the width lies highest in the word.
    state.rdp->setKeyR(extractW1(cursor, 8, 8), extractW1(cursor, 0, 8), extractW1(cursor, 16, 12));
}

void gbiSetKeyGB(RendererState& state, const uint8_t*& cursor) {
    // Center, scale and width of green, then the same for blue. The widths fill the first word,
    // green above blue.
    state.rdp->setKeyGB(extractW1(cursor, 24, 8), extractW1(cursor, 16, 8), extractW0(cursor, 12, 12),
                        extractW1(cursor, 8, 8), extractW1(cursor, 0, 8), extractW0(cursor, 0, 12));
}

void gbiFullSync(RendererState& state, const uint8_t*&) {
    // The frame is submitted before the interrupt because a game takes the interrupt to mean that
    // drawing has finished and may go on to use the image.
    state.submitFrame();
    state.raiseDPInterrupt();
}

// The hardware needs these three syncs to keep overlapping pipeline work in order. Handlers here
// run one after another, so there is nothing to wait for.
void gbiTileSync(RendererState&, const uint8_t*&) {}
void gbiPipeSync(RendererState&, const uint8_t*&) {}
void gbiLoadSync(RendererState&, const uint8_t*&) {}

void gbiTextureRectangle(RendererState& state, const uint8_t*& cursor) { hleTextureRectangle(state, cursor, false); }

void gbiTextureRectangleFlip(RendererState& state, const uint8_t*& cursor) {
    hleTextureRectangle(state, cursor, true);
}

void gbiRawTextureRectangle(RendererState& state, const uint8_t*& cursor) {
    rawTextureRectangle(state, cursor, false);
}

void gbiRawTextureRectangleFlip(RendererState& state, const uint8_t*& cursor) {
    rawTextureRectangle(state, cursor, true);
}

// The handler passes on the pointer to the whole command, so all the double words counted by
// rawCommandLength must lie together behind it.
void gbiRawTriangle(RendererState& state, const uint8_t*& cursor) { state.rdp->drawRawTriangle(cursor); }

} // namespace Vesmer
