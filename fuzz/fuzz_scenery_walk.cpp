// The scenery hook's model walk on any model block: the input gives the
// variant index, the trigger kind and class flags, the model's fixed-point
// matrix and the bytes of the model block (offset tables, variants, collision
// models, their display lists and vertices). The block lies against a page the
// walk may not read, after its end or before its start by the input's choice,
// so a read outside the block ends the run. The walk must neither crash, hang
// nor read outside the block, whatever the offsets, counts and commands say.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "world/collision/collision.h"

namespace {

constexpr uint32_t guard_low = 0x80400000;   // a page nothing may read
constexpr uint32_t area = 0x80401000;        // two pages for the block
constexpr uint32_t guard_high = 0x80403000;  // a page nothing may read
constexpr uint32_t max_block = 0x2000;
constexpr uint32_t records = 0x80300000;
constexpr uint32_t mover = records, cls = records + 0x400, mr = records + 0x500, walk = records + 0x600;
constexpr uint32_t scenery = records + 0x800, definition = records + 0x900, entry = records + 0x980;
constexpr uint32_t query = 0x800EA4C8;
constexpr uint32_t stack_top = 0x807FFF00;

void put(uint8_t* rdram, uint32_t a, uint32_t v) { kalvo::write_u32(rdram, a, v); }
void put_f(uint8_t* rdram, uint32_t a, float v) { kalvo::write_f32(rdram, a, v); }

void call(uint8_t* rdram, kalvo_func f, std::initializer_list<uint32_t> args) {
    fuzz::call_game(rdram, f, stack_top, args);
}

bool guard(uint8_t* rdram) {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || 0x1000 % page != 0) return false;
    return mprotect(kalvo::host_address(rdram, guard_low), 0x1000, PROT_NONE) == 0 &&
           mprotect(kalvo::host_address(rdram, guard_high), 0x1000, PROT_NONE) == 0;
}

// The constants the walk reads: the look-at frame's, the fixed-point scale,
// the responses' (all 1, so every response runs).
void constants(uint8_t* rdram) {
    for (uint32_t a = 0x800A9D88; a < 0x800A9E20; a += 4) put_f(rdram, a, 1.0f);
    put_f(rdram, 0x800A9E0C, -1.0f);
    put_f(rdram, 0x800AACC0, 1.0f / 65536);
    put(rdram, 0x800EA264, query);
}

}  // namespace

// The model loads that the walk asks for answer the block under test, and
// releasing it gives nothing back (the link wraps both).
extern "C" {
void __wrap__ZN4game18scenery_model_loadEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, entry);
}
void __wrap__ZN4game11res_releaseEPhP13kalvo_context(uint8_t*, kalvo_context*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = kalvo::build_console_memory() ? kalvo::rdram_base() : nullptr;
    static const bool guarded = rdram != nullptr && guard(rdram);
    if (!guarded) __builtin_trap();
    fuzz::Input in(bytes, size);
    constants(rdram);
    const uint8_t variant = in.byte(), mode = in.byte();

    // The mover steps from (0, 5, 10) to (0, 5, -10) through the model's space.
    std::memset(rdram + kalvo::window_offset(records), 0, 0x1000);
    std::memset(rdram + kalvo::window_offset(query), 0, 0x120);
    kalvo::write_u8(rdram, mover, 2);
    put_f(rdram, mover + 4, 0), put_f(rdram, mover + 8, 5), put_f(rdram, mover + 12, 10);
    put(rdram, cls, 0x200000 | (mode & 0x2 ? 0x8 : 0) | (mode & 0x4 ? 0x4000000 : 0));
    kalvo::write_u8(rdram, cls + 5, 1);
    put(rdram, mr, mover);
    put(rdram, mr + 4, cls);
    put_f(rdram, mr + 8, 1);
    put_f(rdram, mr + 0x4C, 0), put_f(rdram, mr + 0x50, 5), put_f(rdram, mr + 0x54, -10);
    put_f(rdram, mr + 0x58, 0), put_f(rdram, mr + 0x5C, 0), put_f(rdram, mr + 0x60, -20);
    put(rdram, walk, mr);
    auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    call(rdram, game::mtx_look_at, {walk + 4, 0, f(5), f(10), 0, f(5), f(-10), 0, f(1), 0});
    put_f(rdram, walk + 0x44, -20);
    put_f(rdram, walk + 0x48, -20);
    put(rdram, walk + 0x4C, scenery);
    put(rdram, walk + 0x50, mode & 0x1 ? 2 : 0);
    put(rdram, scenery + 0x10, 0x80123450);
    put(rdram, scenery + 0x14, definition);
    kalvo::write_u8(rdram, definition + 0x0E, variant);
    for (uint32_t i = 0; i < 64; ++i) kalvo::write_u8(rdram, scenery + 0x28 + i, in.byte());

    const uint32_t n = static_cast<uint32_t>(in.left() < max_block ? in.left() : max_block) & ~3u;
    const uint32_t block = mode & 0x8 ? area : guard_high - n;
    for (uint32_t i = 0; i < n; ++i) kalvo::write_u8(rdram, block + i, in.rest()[i]);
    put(rdram, entry, block);
    put(rdram, entry + 4, n);
    call(rdram, game::coll_scenery_model, {walk});
    return 0;
}
