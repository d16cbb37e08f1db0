// Functions the program offers to mods by name, and the base game's events.
// In every table the first registration of a name wins.
#pragma once

#include <cstdint>
#include <string>

#include "kalvo/runtime.h"

namespace kalvo {

// An export that also receives the index of the mod that calls it.
typedef void (*kalvo_extended_func)(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index);

struct BaseExport {
    const char* name;  // null ends a list
    uint32_t vram;
};

void add_base_export(const std::string& name, kalvo_func function);
void add_extended_base_export(const std::string& name, kalvo_extended_func function);
kalvo_func find_base_export(const std::string& name);
kalvo_extended_func find_extended_base_export(const std::string& name);

// `names` ends with a null entry; each name gets the next index from 0.
void register_base_events(const char* const* names);
// The event's index, or -1 when absent.
int32_t find_base_event(const std::string& name);
uint32_t get_base_event_count();

// Each name becomes a plain export of the base patch function at its address.
void register_base_exports(const BaseExport* list);

}  // namespace kalvo
