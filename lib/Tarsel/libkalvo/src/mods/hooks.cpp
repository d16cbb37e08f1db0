/*
 * Keeps two process-wide tables of mod functions, one indexed by hook slot and one by event index,
 * and runs the entries of one index against a caller's context. Each table is sized first, then
 * filled, then sorted by mod order, because adding to an index beyond the size does nothing. While
 * a hook slot runs, a copy of the context sits on a per-thread stack, and the exported
 * return-value getters read from there.
 */
#include "kalvo/mods/hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "events/errors.h"
#include "kalvo/exports.h"
#include "kalvo/runtime.h"

namespace kalvo::mods {

namespace {

std::vector<HookSlot>& hook_slots() {
    static std::vector<HookSlot> slots;
    return slots;
}

std::vector<std::vector<ModCallbackEntry>>& event_table() {
    static std::vector<std::vector<ModCallbackEntry>> events;
    return events;
}

// The contexts saved by the running hook runners of this thread; the bottom
// entry is zeroed, so a getter outside any hook reads zeros.
std::vector<kalvo_context>& context_stack() {
    thread_local std::vector<kalvo_context> stack(1, kalvo_context{});
    return stack;
}

// std::sort is not stable, so entries with equal order, such as two from one mod, have no
// guaranteed sequence among themselves.
void sort_by_order(std::vector<ModCallbackEntry>& entries, const ModRegistry& registry, bool descending) {
    std::sort(entries.begin(), entries.end(), [&](const ModCallbackEntry& a, const ModCallbackEntry& b) {
        const int64_t pa = registry.order_at(a.mod_index);
        const int64_t pb = registry.order_at(b.mod_index);
        return descending ? pa > pb : pa < pb;
    });
}

const kalvo_context& saved() { return context_stack().back(); }

// Drops the upper half and sign-extends the rest: 0x00000000FFFFFFFF becomes -1, stored back as
// 0xFFFFFFFFFFFFFFFF.
int64_t low32_signed(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Reads the context saved by the innermost running hook and writes into the context of the
// getter's own call.
void return_s32(uint8_t*, kalvo_context* ctx) { ctx->r2 = static_cast<uint64_t>(low32_signed(saved().r2)); }
void return_s16(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(saved().r2))));
}
void return_u16(uint8_t*, kalvo_context* ctx) { ctx->r2 = static_cast<uint16_t>(saved().r2); }
void return_s8(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(static_cast<uint8_t>(saved().r2))));
}
void return_u8(uint8_t*, kalvo_context* ctx) { ctx->r2 = static_cast<uint8_t>(saved().r2); }
// Both registers of the pair are copied, each sign-extended from its own low 32 bits.
void return_s64(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = static_cast<uint64_t>(low32_signed(saved().r2));
    ctx->r3 = static_cast<uint64_t>(low32_signed(saved().r3));
}
void return_float(uint8_t*, kalvo_context* ctx) { ctx->f0.u32l = saved().f0.u32l; }
void return_double(uint8_t*, kalvo_context* ctx) {
    ctx->f0.u32l = saved().f0.u32l;
    ctx->f1.u32l = saved().f1.u32l;
}

}  // namespace

void run_hook(uint8_t* rdram, kalvo_context* ctx, size_t slot) {
    std::vector<HookSlot>& slots = hook_slots();
    if (slot >= slots.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot, slots.size());
        std::fflush(stdout);
        vornic::report_error("Encountered an error with loaded mods: hook slot out of bounds");
        vornic::exit_with_error(__FILE__, __LINE__, "run_hook", 1);
    }
    std::vector<kalvo_context>& stack = context_stack();
    // Changes a hook makes to registers are undone from this copy, so the next hook and the caller
    // see the values from entry; writes to rdram stay.
    stack.push_back(*ctx);
    for (const ModCallbackEntry& hook : slots[slot].hooks) {
        hook.function(rdram, ctx);
        // A hook that raised an event or ran a hooked function grew and shrank
        // the stack again; its top is this runner's copy.
        std::memcpy(static_cast<void*>(ctx), &context_stack().back(), sizeof(kalvo_context));
    }
    context_stack().pop_back();
}

void resize_hook_slots(size_t count) { hook_slots().resize(count); }
// Has to come before order_hook_slots, which reads the flag to choose the sort direction.
void mark_return_hook_slot(size_t slot, bool at_return) {
    if (slot < hook_slots().size()) hook_slots()[slot].at_return = at_return;
}
void add_hook(size_t slot, uint64_t mod_index, ModFunction function) {
    if (slot < hook_slots().size()) hook_slots()[slot].hooks.push_back({mod_index, function});
}
// Return slots run in reverse: mods of order 0, 1, 2 run as 0, 1, 2 at entry and 2, 1, 0 at
// return.
void order_hook_slots(const ModRegistry& registry) {
    for (HookSlot& slot : hook_slots()) sort_by_order(slot.hooks, registry, slot.at_return);
}
void clear_hook_slots() { hook_slots().clear(); }
size_t hook_slot_count() { return hook_slots().size(); }
// Throws std::out_of_range for a slot beyond the table.
const HookSlot& hook_slot(size_t slot) { return hook_slots().at(slot); }
// The stack is thread_local, so this builds it for the calling thread alone.
void init_hook_context_stack() { (void)context_stack(); }

void register_return_hook_exports() {
    add_base_export("kalvohook_get_return_s32", return_s32);
    // Unsigned and pointer results share the signed getter, so 0x80000000 arrives as
    // 0xFFFFFFFF80000000.
    add_base_export("kalvohook_get_return_u32", return_s32);
    add_base_export("kalvohook_get_return_ptr", return_s32);
    add_base_export("kalvohook_get_return_s16", return_s16);
    add_base_export("kalvohook_get_return_u16", return_u16);
    add_base_export("kalvohook_get_return_s8", return_s8);
    add_base_export("kalvohook_get_return_u8", return_u8);
    add_base_export("kalvohook_get_return_s64", return_s64);
    add_base_export("kalvohook_get_return_u64", return_s64);
    add_base_export("kalvohook_get_return_float", return_float);
    add_base_export("kalvohook_get_return_double", return_double);
}

void kalvo_trigger_event(uint8_t* rdram, kalvo_context* ctx, uint32_t event_index) {
    auto& events = event_table();
    if (event_index >= events.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, events.size());
        std::fflush(stdout);
        vornic::report_error("Encountered an error with loaded mods: event index out of bounds");
        vornic::exit_with_error(__FILE__, __LINE__, "kalvo_trigger_event", 1);
    }
    // The copy is local and not pushed on the context stack, so a return-value getter called in a
    // callback still reads the innermost running hook's context, or zeros outside any hook.
    const kalvo_context raised = *ctx;
    for (const ModCallbackEntry& callback : events[event_index]) {
        callback.function(rdram, ctx);
        std::memcpy(static_cast<void*>(ctx), &raised, sizeof(kalvo_context));
    }
}

void resize_event_table(size_t count) { event_table().resize(count); }
void add_event_callback(size_t event_index, uint64_t mod_index, ModFunction function) {
    if (event_index < event_table().size()) event_table()[event_index].push_back({mod_index, function});
}
void order_event_callbacks(const ModRegistry& registry) {
    // Events have no return variant, so the order is ascending throughout.
    for (auto& callbacks : event_table()) sort_by_order(callbacks, registry, false);
}
void clear_event_table() { event_table().clear(); }
size_t event_table_size() { return event_table().size(); }

}  // namespace kalvo::mods
