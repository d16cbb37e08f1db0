// The renderer's extended display-list commands. A marker in the family's no-op
// command names an opcode byte; from then on, until the frame ends, commands with
// that opcode are extended commands, chosen by the index in their first word's
// low 24 bits. Some read one or two following commands as further arguments.
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// The table's size and the bound on an index, so valid indices run from 0 to 45. Growing
// ExtendedCommands means raising this too: an extra initializer does not compile, while a count
// set too high leaves null entries, which gbiExtendedCommand skips.
constexpr uint32_t ExtendedCommandCount = 46;
// Compared with the low 24 bits of a no-op's first word. A no-op carrying anything else there
// stays a plain no-op.
constexpr uint32_t Marker = 0x565364;

// Process-wide: filled whenever a registry is built, before any list is walked.
GBICommandHandler g_extendedCommands[ExtendedCommandCount] = {};

uint32_t w1(const uint8_t* cursor) { return commandWord(cursor, 1); }
// The cast to 16 bits comes before the widening so that the sign is kept: 0xFFFC0010 gives -4 from
// high16 and 16 from low16.
int32_t high16(uint32_t word) { return static_cast<int16_t>(word >> 16); }
int32_t low16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

// The words of the command after the cursor, which the cursor then stands on;
// false (the walk ended) when it is not in console memory.
bool nextWords(RendererState& state, const uint8_t*& cursor, uint32_t& first, uint32_t& second) {
    // On failure first and second stay unset, so a caller must return at once. Each one does so
    // before it calls the RSP or RDP, which leaves a cut-off command without effect.
    if (!state.nextCommand(cursor)) {
        return false;
    }
    first = commandWord(cursor, 0);
    second = commandWord(cursor, 1);
    return true;
}

// Sets the two origins only; offsets and clamp keep the defaults of RectangleParams. Callers pass
// 12-bit fields, so the narrowing loses nothing.
RectangleParams placement(uint32_t leftOrigin, uint32_t rightOrigin) {
    RectangleParams params;
    params.leftOrigin = static_cast<uint16_t>(leftOrigin);
    params.rightOrigin = static_cast<uint16_t>(rightOrigin);
    return params;
}

// A transform group's settings as the commands pack them: the one-bit setting
// at bit 2, then eight two-bit settings from bit 3, and the editable flag at 19.
TransformGroup transformGroupFields(uint32_t word) {
    // Bits 0 and 1 of the word are not settings of the group; the calling commands read them as
    // separate flags.
    TransformGroup group;
    group.interpolationSwitch = static_cast<uint8_t>((word >> 2) & 1);
    // The order of this array is the bit layout: position takes bits 3 and 4, rotation 5 and 6,
    // and so on up to ordering at 17 and 18. Swapping two entries changes what existing lists
    // mean. A word of 0x88 sets position to 1 (bit 3) and scale to 1 (bit 7).
    uint8_t* settings[8] = {&group.position, &group.rotation, &group.scale,    &group.settingA,
                            &group.settingB, &group.settingC, &group.settingD, &group.ordering};
    for (uint32_t i = 0; i < 8; ++i) {
        *settings[i] = static_cast<uint8_t>((word >> (3 + 2 * i)) & 3);
    }
    group.editable = static_cast<uint8_t>((word >> 19) & 1);
    return group;
}

// Spans three commands: flags and origins, then the corners, then the texture steps. The cursor
// ends on the third.
void textureRectangleCommand(RendererState& state, const uint8_t*& cursor) {
    // Has to be read before nextWords moves the cursor; afterwards w1 would return an argument
    // word. The other commands with arguments keep the same order.
    const uint32_t word = w1(cursor);
    uint32_t corners0, corners1, steps0, steps1;
    if (!nextWords(state, cursor, corners0, corners1) || !nextWords(state, cursor, steps0, steps1)) {
        return;
    }
    // The flip flag sits above the two origins.
    state.rdp->textureRectangleWithParams(high16(corners0), low16(corners0), high16(corners1), low16(corners1),
                                          static_cast<uint8_t>(word & 7), static_cast<int16_t>(high16(steps0)),
                                          static_cast<int16_t>(low16(steps0)), static_cast<int16_t>(high16(steps1)),
                                          static_cast<int16_t>(low16(steps1)), ((word >> 27) & 1) != 0,
                                          placement((word >> 3) & 0xFFF, (word >> 15) & 0xFFF));
}

void fillRectangleCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    uint32_t corners0, corners1;
    if (!nextWords(state, cursor, corners0, corners1)) {
        return;
    }
    // With no tile in the word the origins start at bit 0: 0x00200400 means left origin 0x400 and
    // right origin 0x200.
    state.rdp->fillRectangleWithParams(high16(corners0), low16(corners0), high16(corners1), low16(corners1),
                                       placement(word & 0xFFF, (word >> 12) & 0xFFF));
}

void viewportCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    uint32_t unused, address;
    if (!nextWords(state, cursor, unused, address)) {
        return;
    }
    // The address is the second word of the argument command, whose first word is ignored. Both
    // offsets are passed as zero; viewportOriginCommand is the one that carries offsets.
    state.rsp->setViewportWithOrigin(address, static_cast<uint16_t>(word & 0xFFF), 0, 0);
}

void scissorCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    uint32_t corners0, corners1;
    if (!nextWords(state, cursor, corners0, corners1)) {
        return;
    }
    // The mode takes bits 0 and 1, which moves the origins up to bits 2 and 14.
    state.rdp->setScissorWithParams(static_cast<uint8_t>(word & 3), high16(corners0), low16(corners0),
                                    high16(corners1), low16(corners1),
                                    placement((word >> 2) & 0xFFF, (word >> 14) & 0xFFF));
}

// The placement of commands 6 and 8: origins and the four corner offsets.
bool readPlacement(RendererState& state, const uint8_t*& cursor, RectangleParams& params) {
    const uint32_t word = w1(cursor);
    uint32_t offsets0, offsets1;
    if (!nextWords(state, cursor, offsets0, offsets1)) {
        return false;
    }
    // Replaces the whole of params, so clamp is back at its defaults here and a caller that needs
    // bounds must fill them in afterwards.
    params = placement(word & 0xFFF, (word >> 12) & 0xFFF);
    params.offsets[0] = high16(offsets0);
    params.offsets[1] = low16(offsets0);
    params.offsets[2] = high16(offsets1);
    params.offsets[3] = low16(offsets1);
    return true;
}

void rectangleParamsCommand(RendererState& state, const uint8_t*& cursor) {
    RectangleParams params;
    if (readPlacement(state, cursor, params)) {
        state.rdp->setRectangleParams(params);
    }
}

void viewportOriginCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    uint32_t offsets, unused;
    if (!nextWords(state, cursor, offsets, unused)) {
        return;
    }
    // Both offsets come from the first word of the argument command, as signed halves; its second
    // word is ignored.
    state.rsp->setViewportOrigin(static_cast<uint16_t>(word & 0xFFF), static_cast<int16_t>(high16(offsets)),
                                 static_cast<int16_t>(low16(offsets)));
}

void scissorParamsCommand(RendererState& state, const uint8_t*& cursor) {
    RectangleParams params;
    uint32_t bounds0, bounds1;
    // The order matters: readPlacement consumes the second command and nextWords the third. If the
    // first call fails, the second is not made.
    if (!readPlacement(state, cursor, params) || !nextWords(state, cursor, bounds0, bounds1)) {
        return;
    }
    // The bounds are unsigned, unlike the offsets: a half of 0xFFFF becomes 65535 and not -1.
    params.clamp[0] = static_cast<int32_t>(bounds0 >> 16);
    params.clamp[1] = static_cast<int32_t>(bounds0 & 0xFFFF);
    params.clamp[2] = static_cast<int32_t>(bounds1 >> 16);
    params.clamp[3] = static_cast<int32_t>(bounds1 & 0xFFFF);
    state.rdp->setScissorParams(params);
}

void transformGroupCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t id = w1(cursor);
    uint32_t fields, unused;
    if (!nextWords(state, cursor, fields, unused)) {
        return;
    }
    // Bits 0 and 1 go in as flags of their own, and the group's settings start at bit 2 of the
    // same word. The two closing false values set this call apart from the editing form below.
    state.rsp->setTransformGroup(id, (fields & 1) != 0, (fields & 2) != 0, transformGroupFields(fields), false,
                                 false);
}

void editTransformGroupCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t address = w1(cursor);
    uint32_t fields, unused;
    if (!nextWords(state, cursor, fields, unused)) {
        return;
    }
    // The first argument is an address here and not an id, which the two closing true values go
    // with. Bit 0 of the fields is ignored.
    state.rsp->setTransformGroup(address, false, (fields & 2) != 0, transformGroupFields(fields), true, true);
}

void verticesWithVelocityCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t word = w1(cursor);
    uint32_t unused, address;
    if (!nextWords(state, cursor, unused, address)) {
        return;
    }
    // The byte at bits 8 to 15 is passed before the low byte, so 0x2004 passes 32 and then 4.
    state.rsp->loadVerticesWithVelocity(address, (word >> 8) & 0xFF, word & 0xFF);
}

// The commands that take no argument words beyond their own.
template <void (RSP::*Operation)()>
void rspCommand(RendererState& state, const uint8_t*&) {
    (state.rsp.get()->*Operation)();
}

// The operation is a template argument, so each instantiation is a plain function that fits the
// handler table without captured state. The raw pointer is fetched because the member-pointer call
// needs one.
template <void (RDP::*Operation)()>
void rdpCommand(RendererState& state, const uint8_t*&) {
    (state.rdp.get()->*Operation)();
}

void nothing(RendererState&, const uint8_t*&) {}

// An entry's position is its command number: rectangleParamsCommand is 6 and the setNoN entry 45.
// New commands go at the end, since inserting one would renumber those behind it. The lambdas
// capture nothing, so they convert to handler pointers. The last entry inverts its bit: an
// argument of 0 passes true to setNoN.
constexpr GBICommandHandler ExtendedCommands[ExtendedCommandCount] = {
    nothing,
    nothing,
    textureRectangleCommand,
    fillRectangleCommand,
    viewportCommand,
    scissorCommand,
    rectangleParamsCommand,
    viewportOriginCommand,
    scissorParamsCommand,
    [](RendererState& state, const uint8_t*& cursor) {
        state.setExtendedRefreshRate(static_cast<uint16_t>(w1(cursor) & 0xFFFF));
    },
    [](RendererState& state, const uint8_t*& cursor) { state.rsp->vertexTestZ(w1(cursor) & 0xFF); },
    [](RendererState& state, const uint8_t*&) { state.rsp->endVertexTestZ(); },
    transformGroupCommand,
    // Bit 8 picks the projection group stack.
    [](RendererState& state, const uint8_t*& cursor) {
        // An argument of 0x0102 passes 2 and true, selecting the projection stack.
        state.rsp->popTransformGroups(static_cast<uint8_t>(w1(cursor) & 0xFF), ((w1(cursor) >> 8) & 1) != 0);
    },
    [](RendererState& state, const uint8_t*& cursor) { state.rdp->setExtendedFlag0((w1(cursor) & 1) != 0); },
    [](RendererState& state, const uint8_t*& cursor) { state.rdp->setExtendedFlags12(w1(cursor) & 3); },
    [](RendererState& state, const uint8_t*& cursor) { state.rdp->setExtendedFlag3((w1(cursor) & 1) != 0); },
    [](RendererState& state, const uint8_t*& cursor) { state.rsp->setForceBranch((w1(cursor) & 1) != 0); },
    [](RendererState& state, const uint8_t*& cursor) {
        state.setExtendedRenderToRAM(static_cast<uint8_t>(w1(cursor) & 1));
    },
    editTransformGroupCommand,
    verticesWithVelocityCommand,
    rspCommand<&RSP::pushViewport>,
    rspCommand<&RSP::popViewport>,
    rdpCommand<&RDP::pushScissor>,
    rdpCommand<&RDP::popScissor>,
    rspCommand<&RSP::pushOtherMode>,
    rspCommand<&RSP::popOtherMode>,
    rdpCommand<&RDP::pushCombine>,
    rdpCommand<&RDP::popCombine>,
    rspCommand<&RSP::pushProjection>,
    rspCommand<&RSP::popProjection>,
    rdpCommand<&RDP::pushEnvColor>,
    rdpCommand<&RDP::popEnvColor>,
    rdpCommand<&RDP::pushBlendColor>,
    rdpCommand<&RDP::popBlendColor>,
    rdpCommand<&RDP::pushFogColor>,
    rdpCommand<&RDP::popFogColor>,
    rdpCommand<&RDP::pushFillColor>,
    rdpCommand<&RDP::popFillColor>,
    rdpCommand<&RDP::pushPrimColor>,
    rdpCommand<&RDP::popPrimColor>,
    rspCommand<&RSP::pushGeometryMode>,
    rspCommand<&RSP::popGeometryMode>,
    [](RendererState& state, const uint8_t*& cursor) {
        // The scale is fixed point with ten fraction bits: 1024 is 1.0, 1536 is 1.5, and the
        // largest value, 65535, is just under 64.
        state.setExtendedScale(static_cast<float>(w1(cursor) & 0xFFFF) / 1024.0f);
    },
    [](RendererState& state, const uint8_t*& cursor) { state.setExtendedAddressing((w1(cursor) & 1) != 0); },
    [](RendererState& state, const uint8_t*& cursor) { state.rsp->setNoN((w1(cursor) & 1) == 0); },
};

} // namespace

// Until this has run the entries are null and gbiExtendedCommand does nothing. Running it again
// stores the same pointers.
void installExtendedCommands() {
    for (uint32_t i = 0; i < ExtendedCommandCount; ++i) {
        g_extendedCommands[i] = ExtendedCommands[i];
    }
}

void gbiExtendedCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t index = extractW0(cursor, 0, 24);
    // An index out of range or without a handler is ignored and the cursor stays where it is, so
    // argument commands behind it are not skipped.
    if (index < ExtendedCommandCount && g_extendedCommands[index] != nullptr) {
        g_extendedCommands[index](state, cursor);
    }
}

void gbiExtendedMarker(RendererState& state, const uint8_t*& cursor) {
    if (extractW0(cursor, 0, 24) != Marker) {
        return;
    }
    // The top four bits choose the operation and the other 28 are its argument: 0x10000064 is
    // operation 1 with argument 0x64, which makes 0x64 the extended opcode.
    const uint32_t argument = extractW1(cursor, 0, 28);
    switch (extractW1(cursor, 28, 4)) {
    case 0:
        // A list learns that the renderer understands the protocol.
        state.rdram().writeWord(state.rsp->resolveAddress8(argument), 1, "extended acknowledge");
        break;
    case 1:
        state.setExtendedOpcode(static_cast<uint8_t>(argument & 0xFF));
        break;
    case 2:
        state.clearExtendedOpcode();
        break;
    case 3:
        // The return position is pushed before jumpTo changes the cursor. If the push fails there
        // is nowhere to return to, so the cursor becomes null and no jump is made.
        if (!state.pushDisplayList(cursor)) {
            cursor = nullptr;
            return;
        }
        state.jumpTo(cursor, state.rsp->resolveAddress8(argument));
        break;
    case 4:
        // A branch: nothing is pushed, so the target list does not come back here.
        state.jumpTo(cursor, state.rsp->resolveAddress8(argument));
        break;
    default:
        break;
    }
}

} // namespace Vesmer
