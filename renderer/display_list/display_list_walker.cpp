#include "display_list/display_list_walker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

DisplayListWalker::DisplayListWalker(GBIDatabase database) : registry(std::move(database)) {}

void DisplayListWalker::selectMicrocode(uint32_t text, uint32_t data, bool resetFromTask) {
    if (!resetFromTask) {
        state->flush();
    }
    text &= 0xFFFFF8;
    data &= 0xFFFFF8;
    if (text != textAddress || data != dataAddress) {
        currentTable = registry.detectGBI(state->rdram(), text, data);
        if (currentTable != nullptr && currentTable->family == GBIFamily::Unsupported) {
            // A recognised build without a command set: nothing in its table ends
            // a list, so its lists are treated like those of an unknown microcode.
            const GBIDescriptor* build = registry.lastDetected();
            std::fprintf(stderr,
                         "[vesmer] Microcode \"%s\" has no command set in this renderer; its display lists are "
                         "not interpreted.\n",
                         build != nullptr ? build->id.c_str() : "?");
            currentTable = nullptr;
        }
        if (currentTable != nullptr) {
            state->rsp->setGBI(*currentTable);
        }
        textAddress = text;
        dataAddress = data;
    }
    if (currentTable != nullptr) {
        const GBIHook hook = resetFromTask ? currentTable->taskHook : currentTable->loadHook;
        if (hook != nullptr) {
            hook(*state);
        }
    }
}

void DisplayListWalker::beginList(uint32_t address) {
    state->displayListTimer.start();
    state->displayListAddress = address;
    ++state->displayListCounter;
    state->checkFramebufferChanges();
}

void DisplayListWalker::interpretDisplayList(uint32_t address, const uint8_t* start) {
    beginList(address);
    if (currentTable != nullptr) {
        const RDRAMView& rdram = state->rdram();
        const uint8_t* cursor = start;
        uint64_t commands = 0;
        while (cursor != nullptr) {
            uint64_t offset = 0;
            if (!rdram.containsPointer(cursor, 8, &offset)) {
                std::fprintf(stderr,
                             "[vesmer] Display list 0x%08X continues outside console memory; its walk ends there.\n",
                             address);
                break;
            }
            if (++commands > commandBudget) {
                std::fprintf(stderr,
                             "[vesmer] Display list 0x%08X ran past %llu commands (last at 0x%08llX); its walk ends "
                             "there.\n",
                             address, static_cast<unsigned long long>(commandBudget),
                             static_cast<unsigned long long>(offset));
                break;
            }
            // A load-microcode command may have changed the table, or left none.
            const GBIHandlerTable* table = currentTable;
            if (table == nullptr) {
                break;
            }
            const uint8_t op = static_cast<uint8_t>(commandWord(cursor, 0) >> 24);
            if (extendedOpcode != 0 && op == extendedOpcode) {
                extendedHandler(*state, cursor);
            } else if (table->runHandler != nullptr && ((table->runOpcodes[op >> 6] >> (op & 63)) & 1) != 0) {
                // The commands a run takes after its first count against the
                // budget and lie in console memory like any others.
                GBIRunLimits limits;
                limits.commands = std::min(commandBudget - commands + 1, (rdram.size() - offset) / 8);
                limits.extendedOpcode = extendedOpcode;
                limits.table = table;
                commands += table->runHandler(*state, cursor, limits) - 1;
            } else if (table->handlers[op] != nullptr) {
                table->handlers[op](*state, cursor);
            }
            if (cursor == nullptr) {
                break;
            }
            cursor = offsetCursor(cursor, 8);
        }
        // A list that ends normally has returned from every call; one cut short
        // must not leave its return addresses to the next list.
        state->returnStack.clear();
    }
    state->displayListTimer.end();
}

void DisplayListWalker::dispatchCarried() {
    RDP& rdp = *state->rdp;
    const uint8_t op = rdp.carryBuffer[3] & 0x3F;
    GBICommandHandler handler = rdp.rawCommandTable != nullptr ? rdp.rawCommandTable->handlers[op] : nullptr;
    if (handler != nullptr) {
        const uint8_t* copy = rdp.carryBuffer;
        handler(*state, copy);
    }
    rdp.carriedBytes = 0;
    rdp.missingBytes = 0;
}

void DisplayListWalker::interpretRDPCommands(uint32_t address, const uint8_t* start, const uint8_t* end) {
    beginList(address);
    RDP& rdp = *state->rdp;
    const RDRAMView& rdram = state->rdram();
    const uintptr_t endAddress = reinterpret_cast<uintptr_t>(end);
    if (end == nullptr || reinterpret_cast<uintptr_t>(start) >= endAddress) {
        state->displayListTimer.end();
        return;
    }
    uint64_t startOffset = 0;
    uint64_t endOffset = 0;
    if (!rdram.containsPointer(start, 0, &startOffset) || !rdram.containsPointer(end, 0, &endOffset)) {
        std::fprintf(stderr, "[vesmer] RDP command list 0x%08X lies outside console memory; it is skipped.\n",
                     address);
        state->displayListTimer.end();
        return;
    }

    const uint8_t* cursor = start;
    const auto available = [&](const uint8_t* at) {
        return static_cast<uint64_t>(endAddress - reinterpret_cast<uintptr_t>(at));
    };

    if (rdp.missingBytes != 0) {
        const uint32_t needed = rdp.missingBytes;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available(cursor), needed));
        std::memcpy(rdp.carryBuffer + rdp.carriedBytes, cursor, n);
        cursor = offsetCursor(cursor, n);
        if (n < needed) {
            rdp.carriedBytes += n;
            rdp.missingBytes -= n;
            state->displayListTimer.end();
            return;
        }
        dispatchCarried();
    }

    uint64_t commands = 0;
    while (cursor != nullptr) {
        // The extended handler may move the walk anywhere; only commands wholly
        // inside both the list and console memory are read.
        if (!rdram.containsPointer(cursor, 0) || reinterpret_cast<uintptr_t>(cursor) >= endAddress) {
            break;
        }
        if (++commands > commandBudget) {
            std::fprintf(stderr,
                         "[vesmer] RDP command list 0x%08X ran past %llu commands; its walk ends there.\n", address,
                         static_cast<unsigned long long>(commandBudget));
            break;
        }
        const uint64_t left = available(cursor);
        // The command byte is byte 3 of the first word; a list may end before it,
        // and then it is read from the memory that follows, as the hardware would.
        const uint8_t op =
            rdram.containsPointer(cursor, 4) ? static_cast<uint8_t>((commandWord(cursor, 0) >> 24) & 0x3F) : 0;
        uint32_t length = 1;
        if (left >= 8 && extendedOpcode != 0 && op == extendedOpcode) {
            extendedHandler(*state, cursor);
        } else {
            length = rdp.rawCommandLengths[op];
            const uint64_t bytes = 8ull * length;
            if (bytes > left) {
                // Cut at the end of the list: kept whole until the next list brings
                // the rest.
                std::memcpy(rdp.carryBuffer, cursor, static_cast<size_t>(left));
                rdp.carriedBytes = static_cast<uint32_t>(left);
                rdp.missingBytes = static_cast<uint32_t>(bytes - left);
                break;
            }
            GBICommandHandler handler = rdp.rawCommandTable != nullptr ? rdp.rawCommandTable->handlers[op] : nullptr;
            if (handler != nullptr) {
                const uint8_t* copy = cursor;
                handler(*state, copy);
            }
        }
        if (cursor == nullptr) {
            break;
        }
        cursor = offsetCursor(cursor, 8 * static_cast<int64_t>(length));
    }
    state->displayListTimer.end();
}

} // namespace Vesmer
