// The dispatcher of the renderer's extended commands. Least form: the table of 46
// commands is empty until the extended commands themselves are built, so an
// extended command is read and ignored.
#include "display_list/gbi.h"

namespace Vesmer {

namespace {

constexpr uint32_t ExtendedCommandCount = 46;

// Process-wide: filled whenever a registry is built, before any list is walked.
GBICommandHandler g_extendedCommands[ExtendedCommandCount] = {};

} // namespace

void installExtendedCommands() {
    for (GBICommandHandler& handler : g_extendedCommands) {
        handler = nullptr;
    }
}

void gbiExtendedCommand(RendererState& state, const uint8_t*& cursor) {
    const uint32_t index = extractW0(cursor, 0, 24);
    if (index < ExtendedCommandCount && g_extendedCommands[index] != nullptr) {
        g_extendedCommands[index](state, cursor);
    }
}

} // namespace Vesmer
