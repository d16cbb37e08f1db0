// The process-wide hook-slot and event tables of loaded mods, the hook runner
// that regenerated game code calls, and the event trigger that mod code calls.
// The tables are written only while mods load (no console thread runs then) and
// read without locks afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kalvo/mods/mod_registry.h"

namespace kalvo::mods {

struct ModCallbackEntry {
    uint64_t mod_index = 0;
    ModFunction function = nullptr;
};

struct HookSlot {
    std::vector<ModCallbackEntry> hooks;
    bool at_return = false;
};

// Runs a slot's hooks, each on the context as it was when the slot was
// triggered; the context is unchanged afterwards. A slot out of range ends the process.
void run_hook(uint8_t* rdram, kalvo_context* ctx, size_t slot);
void resize_hook_slots(size_t count);
void mark_return_hook_slot(size_t slot, bool at_return);
void add_hook(size_t slot, uint64_t mod_index, ModFunction function);
// Entry slots by ascending position of their mods in the user's order, return
// slots by descending position.
void order_hook_slots(const ModRegistry& registry);
void clear_hook_slots();
size_t hook_slot_count();
const HookSlot& hook_slot(size_t slot);
// Gives the calling thread its context stack (one zeroed entry).
void init_hook_context_stack();
// The return-hook getters, as plain exports for mods.
void register_return_hook_exports();

// Runs an event's callbacks, each on the raising code's registers, which it gets
// back unchanged. An index out of range ends the process.
void kalvo_trigger_event(uint8_t* rdram, kalvo_context* ctx, uint32_t event_index);
void resize_event_table(size_t count);
void add_event_callback(size_t event_index, uint64_t mod_index, ModFunction function);
void order_event_callbacks(const ModRegistry& registry);
void clear_event_table();
size_t event_table_size();

}  // namespace kalvo::mods
