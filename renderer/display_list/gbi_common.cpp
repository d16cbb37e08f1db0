// The handlers every microcode family shares: display-list calls and ends, the
// RDP half words, the segmented images and loading another microcode.
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

// A key the family never stored reads as 0, so a mask taken from it selects no bits. Looking it up
// with find also keeps the map unchanged.
uint32_t GBIHandlerTable::constant(GBIConstant key) const {
    const auto found = constants.find(key);
    return found == constants.end() ? 0 : found->second;
}

void gbiDisplayList(RendererState& state, const uint8_t*& cursor) {
    // A set bit 16 makes this a branch: nothing is pushed, so the next end command pops the entry
    // of whoever called the current list. A refused push ends the walk, and the push has to come
    // before jumpTo, while the cursor still points at this command.
    const bool branch = extractW0(cursor, 16, 1) != 0;
    if (!branch && !state.pushDisplayList(cursor)) {
        cursor = nullptr;
        return;
    }
    state.jumpTo(cursor, state.rsp->resolveAddress8(commandWord(cursor, 1)));
}

void gbiEndDisplayList(RendererState& state, const uint8_t*& cursor) { cursor = state.popDisplayList(); }

void gbiRDPHalf1(RendererState& state, const uint8_t*& cursor) { state.rdpHalf1 = commandWord(cursor, 1); }

void gbiRDPHalf2(RendererState& state, const uint8_t*& cursor) { state.rdpHalf2 = commandWord(cursor, 1); }

void gbiSegmentedColorImage(RendererState& state, const uint8_t*& cursor) {
    // The 12-bit width field holds the width minus one: 0x13F gives 320 and 0xFFF gives 4096,
    // which still fits 16 bits.
    state.rsp->setColorImage(static_cast<uint8_t>(extractW0(cursor, 21, 3)),
                             static_cast<uint8_t>(extractW0(cursor, 19, 2)),
                             static_cast<uint16_t>(extractW0(cursor, 0, 12) + 1), commandWord(cursor, 1));
}

void gbiSegmentedDepthImage(RendererState& state, const uint8_t*& cursor) {
    state.rsp->setDepthImage(commandWord(cursor, 1));
}

void gbiSegmentedTextureImage(RendererState& state, const uint8_t*& cursor) {
    state.rsp->setTextureImage(static_cast<uint8_t>(extractW0(cursor, 21, 3)),
                               static_cast<uint8_t>(extractW0(cursor, 19, 2)),
                               static_cast<uint16_t>(extractW0(cursor, 0, 12) + 1), commandWord(cursor, 1));
}

void gbiLoadUcode(RendererState& state, const uint8_t*& cursor) {
    // Without a walker the command does nothing and the walk goes on. The second argument is
    // whatever the last gbiRDPHalf1 stored, so that command must come first.
    if (state.setupRecord.walker != nullptr) {
        state.setupRecord.walker->selectMicrocode(commandWord(cursor, 1), state.rdpHalf1, false);
    }
}

} // namespace Vesmer
