#pragma once

#include <cstdint>

#include "display_list/gbi.h"
#include "display_list/gbi_registry.h"

namespace Vesmer {

class RendererState;

// The front end of the display-list interpreter: chooses the handler table of the
// microcode a task names and walks HLE display lists and raw RDP command lists,
// handing each command to its handler. It draws nothing itself.
//
// Console data decides where a walk goes, so every walk is bounded: at most
// CommandBudget commands, calls at most RendererState::MaxCallDepth deep, and a
// command outside console memory ends it. Each such end is reported with one line.
class DisplayListWalker {
public:
    static constexpr uint64_t CommandBudget = uint64_t(1) << 24;

    explicit DisplayListWalker(GBIDatabase database = builtInGBIDatabase());
    DisplayListWalker(const DisplayListWalker&) = delete;
    DisplayListWalker& operator=(const DisplayListWalker&) = delete;

    void setRendererState(RendererState* rendererState) { state = rendererState; }
    // Per graphics task (resetFromTask true) or from a load-microcode command.
    void selectMicrocode(uint32_t textAddress, uint32_t dataAddress, bool resetFromTask);
    // An HLE list at this console address; start is console memory + address.
    void interpretDisplayList(uint32_t address, const uint8_t* start);
    // Raw RDP commands in [start, end); end null interprets nothing. A command cut
    // at end waits for the next call.
    void interpretRDPCommands(uint32_t address, const uint8_t* start, const uint8_t* end);

    RendererState* state = nullptr;
    GBIRegistry registry;
    GBIHandlerTable* currentTable = nullptr;
    uint8_t extendedOpcode = 0;  // 0: none
    GBICommandHandler extendedHandler = gbiExtendedCommand;
    uint32_t textAddress = 0;
    uint32_t dataAddress = 0;
    // Commands one walk may dispatch before it is ended.
    uint64_t commandBudget = CommandBudget;

private:
    void beginList(uint32_t address);
    void dispatchCarried();
};

} // namespace Vesmer
