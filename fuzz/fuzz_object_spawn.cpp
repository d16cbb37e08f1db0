// The object spawner on any definitions: the input fills a level's definition
// block (up to four definitions under one or two ids), the range, colour,
// motion and behaviour records they point to, and three spawn requests with
// their positions, quaternions, proposed modes, flags and source and related
// records. Every pointer of the data points inside the blocks built here, as a
// loaded level's do; the values behind them are the input's. The spawner must
// neither crash nor hang, whatever the counts, categories, selectors, chances,
// spreads and floats say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "world/objects/objects.h"

namespace {

constexpr uint32_t world = 0x800C2A80;
constexpr uint32_t manager = 0x800C40FC;
constexpr uint32_t array = 0x80340000;
constexpr uint32_t definitions = 0x80300000;  // the offset-table block
constexpr uint32_t data = 0x80310000;         // range and parameter records, from the input
constexpr uint32_t data_size = 0x400;
constexpr uint32_t records = 0x80318000;  // source and related records
constexpr uint32_t collision = 0x80320000;
constexpr uint32_t table_3c = 0x80328000;
constexpr uint32_t points = 0x8032A000;  // the middle of it: entry indices are signed bytes
constexpr uint32_t repellers = 0x8032C000;
constexpr uint32_t light_list = 0x800C420C;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t max_definitions = 4;
constexpr uint32_t weapon_record = 0x800ACE90;
constexpr uint32_t sound_reset_pending = 0x800CD358;
// Plain ids and those with a step of their own.
constexpr uint32_t k_ids[] = {7, 9, 103, 112, 2038, 2050, 2058, 2064, 2068, 2096, 2101, 2119, 2121, 2124};

void put(uint8_t* rdram, uint32_t a, uint32_t v) { kalvo::write_u32(rdram, a, v); }

void call(uint8_t* rdram, kalvo_func f, std::initializer_list<uint32_t> args) {
    fuzz::call_game(rdram, f, stack_top, args);
}

// An empty level: a collision block without cells or triangles, an empty
// texture table, a point table of zeroed entries and the eight repellers free.
void empty_level(uint8_t* rdram) {
    put(rdram, world + 0x5C, collision);
    put(rdram, collision, 4);
    for (uint32_t i = 0; i <= 4; ++i) put(rdram, collision + 4 + 4 * i, 0x18 + 8 * i);
    for (uint32_t i = 0x18; i < 0x40; i += 4) put(rdram, collision + i, 0);
    put(rdram, world + 0x3C, table_3c);
    put(rdram, world + 0x14, table_3c + 0x1000);
    for (uint32_t i = 0; i < 0x1000; i += 4) put(rdram, table_3c + i, 0);
    put(rdram, world + 0x84, points - 0x800);
    put(rdram, points - 0x800, 8);
    put(rdram, points - 0x800 + 4, 256);
    for (uint32_t i = 8; i < 0x1000; i += 4) put(rdram, points - 0x800 + i, 0);
    // No sound player is set up here: with the reset-pending word set, every sound
    // an object starts is refused, as the sound interface does before a reset.
    put(rdram, sound_reset_pending, 1);
    put(rdram, light_list, repellers);
    put(rdram, light_list + 4, 0);
    put(rdram, light_list + 8, 0);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t r = repellers + 24 * i;
        for (uint32_t w = 0; w < 24; w += 4) put(rdram, r + w, 0);
        put(rdram, r, i == 0 ? 0 : r - 24);
        put(rdram, r + 4, i == 7 ? 0 : r + 24);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = kalvo::build_console_memory() ? kalvo::rdram_base() : nullptr;
    if (rdram == nullptr) __builtin_trap();
    if (size > 0x2000) return 0;
    fuzz::Input in(bytes, size);
    empty_level(rdram);
    put(rdram, 0x800EA264, 0x800EA4C8);
    put(rdram, 0x800D33BC, in.word());
    put(rdram, 0x800CD360, 0);

    // The records the definitions point into, straight from the input.
    for (uint32_t i = 0; i < data_size; i += 4) put(rdram, data + i, in.word());
    const uint32_t n = 1 + in.byte() % max_definitions;
    uint32_t id_of[max_definitions];
    for (uint32_t i = 0; i < n; ++i) id_of[i] = k_ids[in.byte() % std::size(k_ids)];
    std::sort(id_of, id_of + n);
    put(rdram, definitions, 3);
    const uint32_t ids = definitions + 0x14, defs = ids + 8 + 4 * max_definitions;
    put(rdram, definitions + 4, 0x10);
    put(rdram, definitions + 8, ids - definitions);
    put(rdram, definitions + 12, defs - definitions);
    put(rdram, definitions + 16, defs - definitions + 8 + 56 * n);
    put(rdram, ids + 4, n);
    for (uint32_t i = 0; i < n; ++i) {
        put(rdram, ids + 8 + 4 * i, id_of[i]);
        uint32_t d = defs + 8 + 56 * i;
        for (uint32_t w = 0; w < 0x14; w += 4) put(rdram, d + w, in.word());
        put(rdram, d + 0x14, 0);
        // Each record pointer lands inside the data block with room for its record.
        for (uint32_t w = 0x18; w < 0x38; w += 4) put(rdram, d + w, data + 4 * (in.byte() % ((data_size - 0x40) / 4)));
    }

    put(rdram, manager, array);
    put(rdram, manager + 4, array);
    std::memset(rdram + kalvo::window_offset(array), 0, 504 * 128);
    call(rdram, game::obj_init_records, {manager, definitions});

    // A source object of the first definition, an actor and another record.
    const uint32_t object = array + 504 * 127, actor = records, other = records + 0x400;
    std::memset(rdram + kalvo::window_offset(records), 0, 0x800);
    kalvo::write_u8(rdram, actor, 1);
    // Type 0 (an owner at +0x80), 1 (an actor) or 3; a record of type 2 is an object of the pool.
    const uint8_t other_types[] = {0, 1, 3};
    kalvo::write_u8(rdram, other, other_types[in.byte() % 3]);
    put(rdram, other + 0x80, actor);
    put(rdram, object + 0xF8, defs + 8);
    put(rdram, weapon_record, records + 0x600);  // weapon 0, the one a zeroed character holds
    const uint32_t choices[] = {0, object, actor, other};

    for (int request = 0; request < 3; ++request) {
        uint32_t sp = stack_top;
        uint32_t id = k_ids[in.byte() % std::size(k_ids)];
        put(rdram, sp + 0x10, choices[in.byte() % 4]);  // target
        put(rdram, sp + 0x14, id);
        for (uint32_t w = 0x18; w < 0x40; w += 4) put(rdram, sp + w, in.word());
        put(rdram, sp + 0x40, 0);
        put(rdram, sp + 0x44, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in.byte()))));
        put(rdram, sp + 0x48, in.word());
        put(rdram, sp + 0x4C, 0);
        kalvo_context ctx{};
        ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(sp)));
        kalvo::set_arg_u32(rdram, &ctx, 0, manager);
        kalvo::set_arg_u32(rdram, &ctx, 1, choices[in.byte() % 4]);
        kalvo::set_arg_u32(rdram, &ctx, 2, choices[in.byte() % 4]);
        kalvo::set_arg_u32(rdram, &ctx, 3, (in.byte() & 1) ? data : 0);
        game::obj_spawn_from_params(rdram, &ctx);
        if (static_cast<uint32_t>(ctx.r29) != sp) __builtin_trap();  // the frame was closed
        if (kalvo::read_u32(rdram, 0x800EA264) != 0x800EA4C8) __builtin_trap();
        if (static_cast<uint32_t>(ctx.r2) > 128u * max_definitions * 128u) __builtin_trap();
    }
    return 0;
}
