// The level's blocks as the game reads them: entries of offset-table blocks and
// separate offset tables, records of stride tables, the kind-id list, the images
// by id and the index of an actor in the world's actor array. Apart from the
// actor index and the shared data bank's entries, whose indexes come from level
// data, none of them checks an index: callers keep to the blocks' counts.
#include <atomic>
#include <cstdio>

#include "characters/characters.h"
#include "kalvo/memory_map.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace world;

uint32_t word(uint8_t* rdram, uint32_t w, uint32_t offset) { return read_u32(rdram, w + offset); }

// Whether the offset table loaded whole at `table` (its count word, then the
// offsets, as res_get_sized sizes it: 4 x count + 15 rounded down to 8 bytes, in
// the console's 32-bit arithmetic) holds the start and end offsets of entry i.
// A count whose length wrapped loaded less than the count says, and the words
// read stay inside console memory whatever the count.
bool sized_table_holds(uint8_t* rdram, uint32_t table, uint32_t i) {
    if (table == 0) return false;
    const uint32_t count = read_u32(rdram, table);
    const uint32_t loaded = (4 * count + 15) & ~7u;
    const uint64_t words_end = 4 * uint64_t{i} + 12;
    return i < count && words_end <= loaded && table + words_end <= kalvo::memory_map::rdram_view_end;
}

// Record i of a stride table {stride, count, records}.
uint32_t stride_record(uint8_t* rdram, uint32_t table, uint32_t i) { return table + 8 + i * read_u32(rdram, table); }

// Linear search of the u16 kind-id list: index of the first equal id, or -1
// (also for an empty list).
int32_t find_kind(uint8_t* rdram, uint32_t w, uint32_t id) {
    uint32_t list = word(rdram, w, wr::kind_ids);
    int32_t count = read_s32(rdram, list + 4);
    for (int32_t i = 0; i < count; ++i)
        if (read_u16(rdram, list + 8 + 2 * i) == id) return i;
    return -1;
}

// The fetch shared by both image lists: binary search of the sorted id list,
// then the ROM range from the table over its base, loaded and unpacked through
// the resource cache.
uint32_t get_image(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t id, uint32_t flags, uint32_t tag,
                   uint32_t ids, uint32_t table, uint32_t base, uint32_t load_tag) {
    uint32_t list = word(rdram, w, ids);
    int32_t index = static_cast<int32_t>(call(util_bsearch_u32, rdram, ctx, {list + 8, read_u32(rdram, list + 4), id}));
    if (index < 0) return 0;
    uint32_t offsets = word(rdram, w, table), start = word(rdram, w, base);
    uint32_t rom = table_entry(rdram, offsets, start, index);
    uint32_t size = table_entry(rdram, offsets, start, index + 1) - rom;
    return kernel::call_stacked(res_get, rdram, ctx, {0, rom, size, flags, 0, unpack_handler, load_tag, tag});
}
}  // namespace

// world_block64_entry  a0=world a1=i -> v0=entry i of block +0x64
void world_block64_entry(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, block_entry(rdram, word(rdram, arg(ctx, 0), wr::block_64), arg(ctx, 1)));
}

// world_block84_entry 0x00203874  a0=world a1=i -> v0=record i of stride table +0x84
void world_block84_entry(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, stride_record(rdram, word(rdram, arg(ctx, 0), wr::table_84), arg(ctx, 1)));
}

// world_block88_entry  a0=world a1=i -> v0=record i of stride table +0x88 (rumble shapes)
void world_block88_entry(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, stride_record(rdram, word(rdram, arg(ctx, 0), wr::table_88), arg(ctx, 1)));
}

// world_block90_entry  a0=world a1=i -> v0=record i of stride table +0x90 (rumble effects)
void world_block90_entry(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, stride_record(rdram, word(rdram, arg(ctx, 0), wr::table_90), arg(ctx, 1)));
}

// world_find_id 0x00203A8C  a0=world a1=id (u16) -> v0=index in the kind-id list, or -1
void world_find_id(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, find_kind(rdram, arg(ctx, 0), arg(ctx, 1) & 0xFFFF));
}

// world_id_at 0x00203ACC  a0=world a1=i -> v0=id i of the kind-id list
void world_id_at(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, read_u16(rdram, word(rdram, arg(ctx, 0), wr::kind_ids) + 8 + 2 * arg(ctx, 1)));
}

// world_set_actor_kind 0x00203AE4  a0=world a1=actor a2=kind id (u16)
// A new kind known to the list changes the actor's kind index and id and sets up
// its model and first animation; the same kind, or one the level lacks, changes
// nothing.
void world_set_actor_kind(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), a = arg(ctx, 1), id = arg(ctx, 2) & 0xFFFF;
    if (read_u16(rdram, a + actor::kind_id) == id) return;
    int32_t index = find_kind(rdram, w, id);
    if (index < 0) return;
    write_u16(rdram, a + actor::kind_index, static_cast<uint16_t>(index));
    write_u16(rdram, a + actor::kind_id, static_cast<uint16_t>(id));
    call(actor_setup_model_anim, rdram, ctx, {a, word(rdram, w, wr::table_40), word(rdram, w, wr::table_base_40)});
}

// world_surface_record 0x00203B68  a0=world a1=address of a u16 surface index -> v0=surface_record, or 0
// The index comes from the level's triangle: one whose record would lie past the
// surfaces' block gives no surface, as every caller already handles, rather
// than a record read from whatever follows the block.
void world_surface_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), index = arg(ctx, 1);
    if (index == 0) return set_result_u32(ctx, 0);
    uint32_t collision = word(rdram, w, wr::collision);
    uint32_t surfaces = block_entry(rdram, collision, 0), end = block_entry_end(rdram, collision, 0);
    uint64_t record = uint64_t{surfaces} + 8 + uint64_t{read_u16(rdram, index)} * surface_size;
    if (record + surface_size > end) return set_result_u32(ctx, 0);
    set_result_u32(ctx, static_cast<uint32_t>(record));
}

// world_tri_at 0x00203C04  a0=world a1=i -> v0=tri_record i
void world_tri_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t tris = block_entry(rdram, word(rdram, arg(ctx, 0), wr::collision), 2);
    set_result_u32(ctx, tris + 8 + arg(ctx, 1) * tri_size);
}

// world_tri_index  a0=world a1=tri_record -> v0=its index, or -1 for no triangle
void world_tri_index(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t tri = arg(ctx, 1);
    if (tri == 0) return set_result_s32(ctx, -1);
    uint32_t tris = block_entry(rdram, word(rdram, arg(ctx, 0), wr::collision), 2);
    set_result_u32(ctx, (tri - (tris + 8)) >> 5);
}

// world_table_word  a0=i -> v0=word i of the game's table (no world argument)
void world_table_word(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, read_u32(rdram, table_words + 4 * arg(ctx, 0)));
}

// world_level_count_minus_one  (no arguments) -> v0=number of levels - 1
void world_level_count_minus_one(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, read_u32(rdram, word(rdram, record, wr::level_table)) - 1);
}

// world_block44_entry 0x0020542C  a0=world a1=i -> v0=entry i of block +0x44, or 0 for i = -1
void world_block44_entry(uint8_t* rdram, kalvo_context* ctx) {
    int32_t i = static_cast<int32_t>(arg(ctx, 1));
    if (i == -1) return set_result_u32(ctx, 0);
    set_result_u32(ctx, block_entry(rdram, word(rdram, arg(ctx, 0), wr::block_44), i));
}

// world_find_block44_entry 0x00205460  a0=world a1=kind a2=id -> v0=first entry of
// that kind and id, or 0. The ids are signed 16-bit values on both sides.
void world_find_block44_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = word(rdram, arg(ctx, 0), wr::block_44), kind = arg(ctx, 1);
    int16_t id = static_cast<int16_t>(arg(ctx, 2));
    int32_t count = read_s32(rdram, block);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t e = block_entry(rdram, block, i);
        if (read_u32(rdram, e) == kind && read_s16(rdram, e + 0xC) == id) return set_result_u32(ctx, e);
    }
    set_result_u32(ctx, 0);
}

// world_block3c_entry  a0=world a1=i a2=address out a3=size out -> v0=entry i of
// table +0x3C over base +0x14
// The index comes from level data (a material, an effect, a layer style): one the
// table does not hold, or a world without the table, gives the empty entry
// (address and size 0, which callers take for no texture), with one line the first time.
void world_block3c_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), i = arg(ctx, 1);
    uint32_t table = word(rdram, w, wr::table_3c), base = word(rdram, w, wr::table_base_3c);
    if (!sized_table_holds(rdram, table, i)) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            std::fprintf(stderr, "[game] entry %u of the level's shared data bank is not in its table; no texture\n", i);
        write_u32(rdram, arg(ctx, 2), 0);
        write_u32(rdram, arg(ctx, 3), 0);
        return set_result_u32(ctx, 0);
    }
    uint32_t at = table_entry(rdram, table, base, i);
    write_u32(rdram, arg(ctx, 2), at);
    write_u32(rdram, arg(ctx, 3), table_entry(rdram, table, base, i + 1) - at);
    set_result_u32(ctx, at);
}

// world_block40_entry 0x00204850  a0=world a1=i -> v0=entry i of table +0x40 over base +0x18
void world_block40_entry(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    set_result_u32(ctx, table_entry(rdram, word(rdram, w, wr::table_40), word(rdram, w, wr::table_base_40), arg(ctx, 1)));
}

// world_block6c_first  a0=world a1=path -> v0=sub-block 0 of the path's entry
void world_block6c_first(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t path = block_entry(rdram, word(rdram, arg(ctx, 0), wr::paths), arg(ctx, 1));
    set_result_u32(ctx, block_entry(rdram, path, 0));
}

// world_block6c_record  a0=world a1=path a2=node -> v0=record of the path's node table
void world_block6c_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t path = block_entry(rdram, word(rdram, arg(ctx, 0), wr::paths), arg(ctx, 1));
    set_result_u32(ctx, stride_record(rdram, block_entry(rdram, path, 1), arg(ctx, 2)));
}

// world_actor_index  a0=world a1=actor -> v0=its index in the actor array, or -1
// An empty array holds no address (the last record's address would wrap below it).
void world_actor_index(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), a = arg(ctx, 1);
    uint32_t array = word(rdram, w, wr::actors);
    int32_t count = read_s32(rdram, w + wr::actor_count);
    if (count <= 0 || a < array || uint64_t{a - array} > uint64_t(count - 1) * actor_size)
        return set_result_s32(ctx, -1);
    set_result_u32(ctx, (a - array) / actor_size);
}

// world_get_image  a0=world a1=id a2=allocation flags a3=tag -> v0=resource entry, or 0
void world_get_image(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, get_image(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), wr::image_ids_7c,
                                  wr::image_table_48, wr::image_base_48, image_tag_7c));
}

// world_get_image_flags  a0=world a1=id a2=allocation flags a3=tag -> v0=resource entry, or 0
// Ids 1 to 4, 6, 7, 50 and 120 add the flags 0x18, every other id 0x04.
void world_get_image_flags(uint8_t* rdram, kalvo_context* ctx) {
    int32_t id = static_cast<int32_t>(arg(ctx, 1));
    bool listed = (id >= 1 && id <= 4) || id == 6 || id == 7 || id == 50 || id == 120;
    uint32_t flags = arg(ctx, 2) | (listed ? 0x18u : 0x04u);
    set_result_u32(ctx, get_image(rdram, ctx, arg(ctx, 0), static_cast<uint32_t>(id), flags, arg(ctx, 3),
                                  wr::image_ids_80, wr::image_table_4c, wr::image_base_4c, image_tag_80));
}

}  // namespace game
