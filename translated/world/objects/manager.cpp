// The object pool: 128 records from the heap, set up at each level load on one
// free list in array order, three category lists that hold the live objects and
// the draw list; giving objects back and the purge when a level sequence starts.
#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_v0;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace objects;

constexpr uint32_t k_array_bytes = pool_size * obj::record_size;  // 0xFC00
constexpr uint32_t k_array_tag = 0x800A927C;
constexpr uint32_t k_alloc_flags = 3;
constexpr uint32_t k_sprite_vertices = object_sprite_record + 0x100;
constexpr float k_quarter_turn = 1.5707964f;

// The four corners of the shared sprite: x, y and the texture's s, t.
constexpr int16_t k_corners[4][4] = {
    {-1, 1, -0x8000, -0x8000}, {1, 1, 0, -0x8000}, {1, -1, 0, 0}, {-1, -1, -0x8000, 0}};

void purge(uint8_t* rdram, kalvo_context* ctx, uint32_t m) {
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t list = m + manager::categories + manager::list_size * c;
        uint32_t o = read_u32(rdram, list);
        // A list never holds more than the pool, so a damaged chain cannot hold the game.
        for (uint32_t n = 0; o != 0 && n < pool_size; ++n) {
            uint32_t next = read_u32(rdram, o + obj::next);
            if ((read_u32(rdram, o + obj::flags) & (flag::live | flag::persistent)) == flag::live)
                call(rdram, ctx, obj_release, {m, o, list});
            o = next;
        }
    }
}
}  // namespace

// obj_init_records 0x002538A8  a0=object manager a1=the level's definition block
void obj_init_records(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), definitions = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t records = read_u32(rdram, m + manager::records);
    for (uint32_t i = 0; i < pool_size; ++i) call(rdram, ctx, obj_reset_record, {records + obj::record_size * i});
    call(rdram, ctx, list_init, {m + manager::free_list, obj::prev, obj::next});
    for (uint32_t i = 0; i < pool_size; ++i)
        call(rdram, ctx, list_append, {m + manager::free_list, records + obj::record_size * i});
    call(rdram, ctx, list_init, {m + manager::draw_list, obj::draw_prev, obj::draw_next});
    for (uint32_t c = 0; c < 3; ++c)
        call(rdram, ctx, list_init, {m + manager::categories + manager::list_size * c, obj::prev, obj::next});
    call(rdram, ctx, class_record_init, {object_sprite_record});
    for (uint32_t v = 0; v < 4; ++v) {
        uint32_t at = k_sprite_vertices + 16 * v;
        write_u16(rdram, at + 0, static_cast<uint16_t>(k_corners[v][0]));
        write_u16(rdram, at + 2, static_cast<uint16_t>(k_corners[v][1]));
        write_u16(rdram, at + 4, 0);
        write_u16(rdram, at + 6, 0);
        write_u16(rdram, at + 8, static_cast<uint16_t>(k_corners[v][2]));
        write_u16(rdram, at + 10, static_cast<uint16_t>(k_corners[v][3]));
        write_u32(rdram, at + 12, 0xFFFFFFFFu);
    }
    call(rdram, ctx, mtx_rotate_x, {quarter_turn, bits(k_quarter_turn)});
    write_u32(rdram, m + manager::definitions, definitions);
}

// obj_release_all_live 0x00253A78  a0=object manager; obj_purge_temporary at the address data reaches
void obj_release_all_live(uint8_t* rdram, kalvo_context* ctx) { purge(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0)); }

// obj_purge_temporary 0x00255ACC  a0=object manager
// Gives back every live object that is not persistent, list by list.
void obj_purge_temporary(uint8_t* rdram, kalvo_context* ctx) { purge(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0)); }

// obj_alloc_object_array 0x00256698  a0=object manager
// Without the records there is no world to play, so a heap that cannot supply
// them ends the game with a message rather than leaving the pool at address 0.
void obj_alloc_object_array(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t entry = call_v0(rdram, ctx, heap_alloc_tagged, {0, k_array_bytes, k_alloc_flags, k_array_tag});
    if (entry == 0) array_exhausted(k_array_bytes);
    uint32_t base = read_u32(rdram, entry);
    write_u32(rdram, m + manager::array_block, base);
    write_u32(rdram, m + manager::records, base);
    call(rdram, ctx, util_fill_bytes, {base, 0, k_array_bytes});
}

// obj_release 0x002566E8  a0=object manager a1=object a2=the category list it is on
// A record that is not live, or a persistent one, stays as it is.
void obj_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0), o = kalvo::arg_u32(rdram, ctx, 1), list = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t flags = read_u32(rdram, o + obj::flags);
    if ((flags & flag::live) == 0 || (flags & flag::persistent) != 0) return;
    call(rdram, ctx, obj_stop_attachments, {o});
    uint32_t counted = read_u32(rdram, o + obj::counted);
    if (counted != 0) write_u32(rdram, counted, read_u32(rdram, counted) - 1);
    write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) & ~flag::live);
    call(rdram, ctx, list_remove, {list, o});
    call(rdram, ctx, list_prepend, {m + manager::free_list, o});
    uint32_t behaviour = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::behaviour);
    if (read_s8(rdram, behaviour + beh::draw_mode) != beh::draw_never)
        call(rdram, ctx, list_remove, {m + manager::draw_list, o});
}

// obj_reset_record 0x002567E0  a0=object
void obj_reset_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    write_u8(rdram, o + obj::type, obj::type_object);
    write_u32(rdram, o + obj::sprite, object_sprite_record);
    write_u32(rdram, o + obj::flags, 0);
}

// obj_release_default 0x002567FC  a0=object a1=its category list
void obj_release_default(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    call(rdram, ctx, obj_release, {object_manager, o, list});
}

}  // namespace game
