// The world record's constructor: at start-up the world directory's nineteen
// entries are loaded into the record (they stay for as long as the game runs),
// the pools get their arrays, the persistent state is read, the two model
// records are filled and the first level is loaded.
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace world;

constexpr uint32_t voice_slot_pool = 0x800E6BC0;
constexpr uint32_t clock_start = 0x800A7424;  // the fourth clock value's start
constexpr uint32_t directory_tag = 0x800A72F4;
constexpr uint32_t model_header_tag = 0x800A72D8, model_tag = 0x800A72E8;
constexpr uint32_t model_header_bytes = 24;
constexpr uint32_t model_prepare_handler = 0x0020D5A0;
constexpr uint32_t class_records_handler = 0x004147AC, object_kinds_handler = 0x0041467C;
constexpr uint32_t model_id_a = 6200, model_id_b = 6202;

// How each directory entry is loaded: a whole table keeps its ROM offset in
// `base` and its offset table in `field`; a data entry keeps its data in `field`.
struct DirectoryEntry {
    uint32_t index;
    bool whole_table;
    uint32_t base, field, handler;
};
// In the order the game loads them: the object kinds' handler resolves model
// indices through the model bank, loaded before it.
constexpr DirectoryEntry load_order[] = {
    {5, true, wr::level_table_base, wr::level_table, 0},
    {3, true, wr::table_base_3c, wr::table_3c, 0},
    {2, false, 0, wr::kind_ids, 0},
    {0, true, wr::table_base_40, wr::table_40, 0},
    {1, false, 0, wr::block_44, class_records_handler},
    {4, false, 0, wr::object_kinds, object_kinds_handler},
    {9, false, 0, wr::image_ids_7c, 0},
    {8, true, wr::image_base_48, wr::image_table_48, 0},
    {7, false, 0, wr::start_points, 0},
    {10, false, 0, wr::block_64, 0},
    {11, false, 0, wr::table_84, 0},
    {6, false, 0, wr::bits, unpack_handler},
    {12, false, 0, wr::table_88, unpack_handler},
    {13, false, 0, wr::table_90, unpack_handler},
    {14, false, 0, wr::effect_ids, unpack_handler},
    {16, false, 0, wr::image_ids_80, 0},
    {15, true, wr::image_base_4c, wr::image_table_4c, 0},
    {17, true, wr::sequence_base, wr::sequence_table, 0},
    {18, true, wr::backdrop_base, wr::backdrop_table, 0},
};
constexpr uint32_t entry_count = sizeof(load_order) / sizeof(load_order[0]);
// The loads' labels, texts of the game data from 0x800A7304 to 0x800A7410, one per
// load in this order; the cache only names its loads with them.
uint32_t label_of(uint32_t step) { return 0x800A7304 + (0x800A7410 - 0x800A7304) * step / (entry_count - 1); }

void load_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t table, uint32_t rom, uint32_t step) {
    const DirectoryEntry& e = load_order[step];
    if (e.whole_table) {
        const uint32_t base = call(blk_table_entry, rdram, ctx, {table, rom, e.index});
        write_u32(rdram, w + e.base, base);
        call_stacked(res_get_sized, rdram, ctx, {0, w + e.field, base, label_of(step)});
        return;
    }
    const uint32_t entry =
        call_stacked(res_get_table_entry, rdram, ctx, {0, table, e.index, rom, w, e.handler, label_of(step)});
    const uint32_t data = entry != 0 ? read_u32(rdram, entry) : 0;
    if (e.index == 4) {
        write_u32(rdram, w + e.field, entry);
        return;
    }
    write_u32(rdram, w + e.field, data);
    if (e.index != 6) return;
    write_u32(rdram, w + wr::bits_entry, entry);
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    write_u32(rdram, w + wr::blob_rom, call(blk_table_entry_sized, rdram, ctx, {table, rom, 6, sp + 0x18}));
    write_u32(rdram, w + wr::blob_size, read_u32(rdram, sp + 0x18));
    kalvo::close_frame(ctx, 0x20);
}

// The seven words of a model's first node record (entry 0 of entry 0 of entry 0
// of the model's entry 2) into `out`; a model id missing from the id list clears
// the third word, a model that does not load leaves the record as it was.
void load_model_record(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t out, uint32_t id) {
    const int32_t index = static_cast<int32_t>(call(world_find_id, rdram, ctx, {w, id}));
    if (index == -1) {
        write_u32(rdram, out + 8, 0);
        return;
    }
    const uint32_t rom = call(world_block40_entry, rdram, ctx, {w, static_cast<uint32_t>(index)});
    const uint32_t header = call_stacked(res_get, rdram, ctx, {0, rom, model_header_bytes, 0, 0, 0, model_header_tag, 1});
    if (header == 0) return;
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t range = call(blk_table_entry_sized, rdram, ctx, {read_u32(rdram, header), rom, 1, sp + 0x18});
    const uint32_t size = read_u32(rdram, sp + 0x18);
    kalvo::close_frame(ctx, 0x20);
    const uint32_t model =
        call_stacked(res_get, rdram, ctx, {0, range, size, 0, 0, model_prepare_handler, model_tag, 1});
    if (model != 0) {
        uint32_t node = call(blk_entry, rdram, ctx, {read_u32(rdram, model), 2});
        for (int level = 0; level < 3; ++level) node = call(blk_entry, rdram, ctx, {node, 0});
        for (uint32_t i = 0; i < 7; ++i) write_u32(rdram, out + 4 * i, read_u32(rdram, node + 4 * i));
        call(heap_free, rdram, ctx, {0, model});
    }
    call(heap_free, rdram, ctx, {0, header});
}
}  // namespace

// world_init 0x00412090  a0=world record a1=ROM offset of the world directory:
// the record's start values, the directory's entries, the pools' arrays, the
// persistent state, the two model records and the backdrop words; then level 0.
void world_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), rom = arg(ctx, 1);
    write_u32(rdram, w + wr::loading, 0);
    write_u32(rdram, w + wr::defer_enabled, 0);
    call(world_clear_transition, rdram, ctx, {w});
    write_u32(rdram, w + wr::blob_loaded, 0);
    write_u32(rdram, w + wr::current_level, 0xFFFFFFFF);
    write_u32(rdram, w + wr::selection, 0);
    for (uint32_t word = wr::variant; word <= wr::scenery_accumulator; word += 4) write_u32(rdram, w + word, 0);
    write_u32(rdram, w + wr::clock, 0);
    call(char_pool_level_start, rdram, ctx, {char_pool});
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, w + wr::rotation + 4 * i, 0.0f);
    write_u32(rdram, w + wr::rotation + 12, read_u32(rdram, clock_start));
    call(res_purge, rdram, ctx, {0});

    // The directory's offset table stays in a local of the routine's frame.
    const uint32_t sp = kalvo::open_frame(ctx, 0x20), table_word = sp + 0x18;
    write_u32(rdram, table_word, 0);
    call_stacked(res_get_sized, rdram, ctx, {0, table_word, rom, directory_tag});
    const uint32_t table = read_u32(rdram, table_word);
    kalvo::close_frame(ctx, 0x20);
    for (uint32_t step = 0; step < entry_count; ++step) load_entry(rdram, ctx, w, table, rom, step);

    call(obj_alloc_object_array, rdram, ctx, {w + wr::object_manager});
    call(fx_alloc_effect_array, rdram, ctx, {w + wr::fx_pool});
    call(actor_pool_alloc_array, rdram, ctx, {w + wr::actor_pool});
    call(cue_voice_slot_pool_init, rdram, ctx, {voice_slot_pool});
    call(level_blob_load_reset, rdram, ctx, {w});
    load_model_record(rdram, ctx, w, w + wr::model_record_a, model_id_a);
    load_model_record(rdram, ctx, w, w + wr::model_record_b, model_id_b);
    call(backdrop_reset, rdram, ctx, {});
    call(level_load, rdram, ctx, {w, 0, 0});
}

// level_load_model_record 0x0041492C  a0=world a1=28-byte destination a2=model id.
void level_load_model_record(uint8_t* rdram, kalvo_context* ctx) {
    load_model_record(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
}

}  // namespace game
