// Timed effect records: a level's pool of 32 small props that game code drops
// into the world at a point (where a probe hit a surface, say). Each lives for a
// given time or without limit, drifts with collision, grows in after its spawn,
// fades out in its last moments, goes when its time is up or when it leaves the
// cameras' area, and counts as a solid while it is one. The records share the
// leading layout of an actor record and one class record, so the actor code's
// prop routines spin, scale and draw them.
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/models.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
namespace rd = rendering_data;
namespace cv = camera_view_field;
namespace lf = list_field;

// effect_pool: the heap handle and the data address of the record array, then
// the free and the active list headers.
namespace pool {
constexpr uint32_t handle = 0x00;
constexpr uint32_t records = 0x04;
constexpr uint32_t free_list = 0x08;
constexpr uint32_t active_list = 0x1C;
}  // namespace pool

// effect_record, 456 bytes.
namespace er {
constexpr uint32_t kind = 0x000;
constexpr uint32_t id_index = 0x002;
constexpr uint32_t position = 0x004;
constexpr uint32_t region = 0x010;
constexpr uint32_t class_record = 0x014;
constexpr uint32_t velocity = 0x018;
constexpr uint32_t model_entry = 0x034;
constexpr uint32_t word_138 = 0x138;
constexpr uint32_t word_13c = 0x13C;
constexpr uint32_t word_140 = 0x140;
constexpr uint32_t yaw = 0x144;
constexpr uint32_t word_148 = 0x148;
constexpr uint32_t box = 0x14C;  // min x, y, z, max x, y, z
constexpr uint32_t scale = 0x164;
constexpr uint32_t prop_flags = 0x16C;
constexpr uint32_t grow_clock = 0x170;
constexpr uint32_t lights = 0x178;  // two 24-byte light sets by dl_parity
constexpr uint32_t draw_stamp = 0x1AC;
constexpr uint32_t update_stamp = 0x1AD;
constexpr uint32_t lifetime = 0x1B0;
constexpr uint32_t flags = 0x1B4;
constexpr uint32_t counter = 0x1B8;
constexpr uint32_t prev_link = 0x1BC;
constexpr uint32_t next_link = 0x1C0;
constexpr uint32_t size = 456;
}  // namespace er

constexpr uint32_t k_record_count = 32;
constexpr uint32_t k_array_bytes = k_record_count * er::size;  // 0x3900
constexpr uint32_t k_in_use = 0x1;
constexpr uint32_t k_effect_kind = 3;
// The prop flags of a new record: grow in (0x10) and a solid candidate (bit 1).
constexpr uint32_t k_spawn_prop_flags = 0x1A;
constexpr uint32_t k_solid_mask = 0x3;
constexpr uint32_t k_solid_bits = 0x2;

// The class record all effect records share, and what the pool set-up makes of it.
constexpr uint32_t effect_class_record = 0x800E6DB0;
namespace cr {
constexpr uint32_t class_id = 0x00;
constexpr uint32_t header_flags = 0x04;
constexpr uint32_t half_0c = 0x0C;
constexpr uint32_t byte_0e = 0x0E;
constexpr uint32_t byte_12 = 0x12;
constexpr uint32_t class_flags = 0x14;
}  // namespace cr
constexpr uint32_t k_effect_class = 8;

// Game-data floats.
constexpr uint32_t k_moved_half_size = 0x800A939C;
constexpr uint32_t k_spawn_word_13c = 0x800A93A0;
constexpr uint32_t k_spawn_half_size = 0x800A93A4;
constexpr uint32_t k_fade_time = 0x800A93A8;
constexpr uint32_t k_fade_alpha_per_time = 0x800A93AC;
constexpr uint32_t k_light_height_fraction = 0x800A93B0;
// Heap tag of the record array (a name string of the game's data).
constexpr uint32_t k_array_tag = 0x800A9390;
constexpr uint32_t k_alloc_flags = 3;
// The collision-query record the moves go through.
constexpr uint32_t k_move_query = 0x800EA6D8;
// The world's effect pool and the world's solid-actor list.
constexpr uint32_t k_world_pool = rd::world_record + 0x16EC;
constexpr uint32_t k_world_solids = 0x17C;
constexpr uint32_t k_world_solid_count = 0x97C;
constexpr uint32_t k_max_solids = 512;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

// An area box {min x, min z, max x, max z} and a record's box overlap in x and z,
// strictly: touching edges do not overlap.
bool overlaps_area(uint8_t* rdram, uint32_t record, uint32_t area) {
    float min_x = f(rdram, record + er::box), min_z = f(rdram, record + er::box + 8);
    float max_x = f(rdram, record + er::box + 12), max_z = f(rdram, record + er::box + 20);
    return min_x < f(rdram, area + 8) && f(rdram, area) < max_x && min_z < f(rdram, area + 12) &&
           f(rdram, area + 4) < max_z;
}

void set_box(uint8_t* rdram, uint32_t record, float half) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float p = f(rdram, record + er::position + 4 * axis);
        write_f32(rdram, record + er::box + 4 * axis, p - half);
        write_f32(rdram, record + er::box + 12 + 4 * axis, p + half);
    }
}

// Releases a record of the pool whose lists are given; one not in use stays.
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t free_list, uint32_t active_list, uint32_t record) {
    uint32_t flags = read_u32(rdram, record + er::flags);
    if ((flags & k_in_use) == 0) return;
    write_u32(rdram, record + er::flags, flags & ~k_in_use);
    uint32_t counter = read_u32(rdram, record + er::counter);
    if (counter != 0) write_u32(rdram, counter, read_u32(rdram, counter) - 1);
    call(rdram, ctx, list_remove, {active_list, record});
    call(rdram, ctx, list_append, {free_list, record});
}

// Moves the free list's head to the front of the active list and clears what a
// new record starts without; 0 when every record is active.
uint32_t take(uint8_t* rdram, kalvo_context* ctx, uint32_t p) {
    uint32_t record = read_u32(rdram, p + pool::free_list + lf::head);
    if (record == 0) return 0;
    call(rdram, ctx, list_remove, {p + pool::free_list, record});
    call(rdram, ctx, list_prepend, {p + pool::active_list, record});
    for (uint32_t a = er::velocity; a <= 0x30; a += 4) write_u32(rdram, record + a, 0);
    write_f32(rdram, record + er::lifetime, 0.0f);
    write_u32(rdram, record + er::flags, read_u32(rdram, record + er::flags) | k_in_use);
    return record;
}

uint32_t next_of(uint8_t* rdram, uint32_t record) { return read_u32(rdram, record + er::next_link); }

}  // namespace

// class_record_init 0x0024D6D8  a0=class record
void class_record_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = kalvo::arg_u32(rdram, ctx, 0);
    write_u32(rdram, c + cr::class_id, 0);
    write_u32(rdram, c + cr::header_flags, 1);
    write_u16(rdram, c + cr::half_0c, 0);
    write_u8(rdram, c + cr::byte_0e, 0);
    write_u8(rdram, c + cr::byte_12, 0xFF);
}

// fx_record_init 0x002595B0  a0=record
void fx_record_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = kalvo::arg_u32(rdram, ctx, 0);
    write_u32(rdram, record + er::class_record, effect_class_record);
    write_u8(rdram, record + er::kind, k_effect_kind);
    write_u32(rdram, record + er::flags, 0);
}

// fx_move_record 0x002595CC  a0=record
// The once-per-frame prop update, then a collision move by the velocity; a
// record some other code gave another class does not drift.
void fx_move_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = kalvo::arg_u32(rdram, ctx, 0);
    call(rdram, ctx, actor_update_prop_spin_scale, {record});
    if (read_u32(rdram, record + er::class_record) != effect_class_record)
        for (uint32_t axis = 0; axis < 3; ++axis) write_f32(rdram, record + er::velocity + 4 * axis, 0.0f);
    constexpr uint32_t k_frame = 0x18;  // coll_move's stack argument
    kalvo::open_frame(ctx, k_frame);
    call(rdram, ctx, coll_move,
         {record, read_u32(rdram, record + er::position), read_u32(rdram, record + er::position + 4),
          read_u32(rdram, record + er::position + 8), k_move_query});
    kalvo::close_frame(ctx, k_frame);
    set_box(rdram, record, f(rdram, k_moved_half_size));
}

// fx_release_record 0x00259680  a0=record of the world's pool
void fx_release_record(uint8_t* rdram, kalvo_context* ctx) {
    release(rdram, ctx, k_world_pool + pool::free_list, k_world_pool + pool::active_list,
            kalvo::arg_u32(rdram, ctx, 0));
}

// fx_alloc_effect_array 0x002596EC  a0=pool
void fx_alloc_effect_array(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t handle = call_v0(rdram, ctx, heap_alloc_tagged, {0, k_array_bytes, k_alloc_flags, k_array_tag});
    if (handle == 0) camera::heap_exhausted("fx_alloc_effect_array", "the timed effect records", k_array_bytes);
    uint32_t records = read_u32(rdram, handle);
    write_u32(rdram, p + pool::handle, handle);
    write_u32(rdram, p + pool::records, records);
    call(rdram, ctx, util_fill_bytes, {records, 0, k_array_bytes});
}

// fx_init_records 0x0025973C  a0=pool
// Every record free, in array order, none active.
void fx_init_records(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0);
    call(rdram, ctx, class_record_init, {effect_class_record});
    write_u32(rdram, effect_class_record + cr::class_id, k_effect_class);
    write_u32(rdram, effect_class_record + cr::class_flags, 1);
    write_u8(rdram, effect_class_record + cr::byte_12, 0);
    write_u32(rdram, effect_class_record + cr::header_flags,
              read_u32(rdram, effect_class_record + cr::header_flags) | 0x4);
    call(rdram, ctx, list_init, {p + pool::free_list, er::prev_link, er::next_link});
    call(rdram, ctx, list_init, {p + pool::active_list, er::prev_link, er::next_link});
    uint32_t records = read_u32(rdram, p + pool::records);
    for (uint32_t i = 0; i < k_record_count; ++i)
        call(rdram, ctx, list_append, {p + pool::free_list, records + i * er::size});
    for (uint32_t i = 0; i < k_record_count; ++i) call(rdram, ctx, fx_record_init, {records + i * er::size});
}

// fx_spawn_at_point 0x00259810  a0=pool a1=counter word or 0 a2=id a3=velocity x
// sp+0x10..+0x28 = velocity y, z, position x, y, z, region, lifetime -> v0=record or 0
void fx_spawn_at_point(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a[11];
    for (unsigned n = 0; n < 11; ++n) a[n] = kalvo::arg_u32(rdram, ctx, n);
    uint32_t p = a[0], counter = a[1], id = a[2];
    uint32_t index = call_v0(rdram, ctx, world_find_id, {rd::world_record, id});
    if (static_cast<int32_t>(index) == -1) return kalvo::set_result_u32(ctx, 0);
    uint32_t record = take(rdram, ctx, p);
    if (record == 0) return kalvo::set_result_u32(ctx, 0);
    uint32_t entry = call_v0(rdram, ctx, world_block40_entry, {rd::world_record, index});
    write_u32(rdram, record + er::counter, counter);
    if (counter != 0) write_u32(rdram, counter, read_u32(rdram, counter) + 1);
    write_u32(rdram, record + er::class_record, effect_class_record);
    write_u16(rdram, record + er::id_index, static_cast<uint16_t>(index));
    write_u32(rdram, record + er::lifetime, a[10]);
    write_u32(rdram, record + er::position, a[6]);
    write_u32(rdram, record + er::position + 4, a[7]);
    write_u32(rdram, record + er::position + 8, a[8]);
    for (uint32_t field : {er::yaw, er::word_148, er::word_138, er::word_140}) write_f32(rdram, record + field, 0.0f);
    write_f32(rdram, record + er::word_13c, f(rdram, k_spawn_word_13c));
    set_box(rdram, record, f(rdram, k_spawn_half_size));
    write_u32(rdram, record + er::model_entry, entry);
    write_f32(rdram, record + er::scale, 0.0f);
    write_f32(rdram, record + er::grow_clock, 0.0f);
    write_u32(rdram, record + er::region, a[9]);
    write_u16(rdram, record + er::prop_flags, k_spawn_prop_flags);
    write_u32(rdram, record + er::velocity, a[3]);
    write_u32(rdram, record + er::velocity + 4, a[4]);
    write_u32(rdram, record + er::velocity + 8, a[5]);
    // Both once-per-frame steps still run in the spawn frame.
    auto stamp = static_cast<uint8_t>(read_u32(rdram, models::frame_counter) - 1);
    write_u8(rdram, record + er::draw_stamp, stamp);
    write_u8(rdram, record + er::update_stamp, stamp);
    kalvo::set_result_u32(ctx, record);
}

// fx_update_timers 0x002599E0  a0=pool
// Ages every active record; one whose time ran out or that left the cameras'
// area goes, the others move.
void fx_update_timers(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t record = read_u32(rdram, p + pool::active_list + lf::head);
    while (record != 0) {
        uint32_t next = next_of(rdram, record);
        bool expired = false;
        float life = f(rdram, record + er::lifetime);
        if (life > 0.0f) {
            life -= f(rdram, models::frame_time_factor);
            write_f32(rdram, record + er::lifetime, life);
            expired = life <= 0.0f;
        }
        if (expired || !overlaps_area(rdram, record, rd::cam_range_bounds))
            release(rdram, ctx, p + pool::free_list, p + pool::active_list, record);
        else
            call(rdram, ctx, fx_move_record, {record});
        record = next;
    }
}

// fx_draw_records 0x00259B3C  a0=pool a1=camera_view
// The records in the view's area and frustum, lit where they stand; those in
// their last moments fade with the time they have left.
void fx_draw_records(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    call(rdram, ctx, gfx_reset_state_cache, {});
    constexpr uint32_t k_frame = 0x20;
    uint32_t sp = kalvo::open_frame(ctx, k_frame);
    uint32_t point = sp + 0x10;
    for (uint32_t record = read_u32(rdram, p + pool::active_list + lf::head); record != 0;
         record = next_of(rdram, record)) {
        if (!overlaps_area(rdram, record, view + cv::frustum_rect)) continue;
        if (call_v0(rdram, ctx, cam_box_in_frustum, {view + cv::planes, record + er::box}) == 0) continue;
        float life = f(rdram, record + er::lifetime);
        if (life > 0.0f && life <= f(rdram, k_fade_time)) {
            write_u32(rdram, models::mesh_override_mode, 1);
            write_f32(rdram, models::mesh_override_alpha, life * f(rdram, k_fade_alpha_per_time));
        }
        float height = call_f0(rdram, ctx, actor_height, {record});
        write_f32(rdram, point, f(rdram, record + er::position));
        write_f32(rdram, point + 4, f(rdram, record + er::position + 4) + height * f(rdram, k_light_height_fraction));
        write_f32(rdram, point + 8, f(rdram, record + er::position + 8));
        uint32_t lights = record + er::lights + 24 * (read_u32(rdram, rd::dl_parity) & 1);
        call(rdram, ctx, world_light_query, {rd::world_record, point, lights});
        call(rdram, ctx, actor_draw_prop, {record});
        write_u32(rdram, models::mesh_override_mode, 0);
    }
    kalvo::close_frame(ctx, k_frame);
    call(rdram, ctx, gfx_end_model_pass, {0, 1});
}

// fx_collect_solid 0x00259CBC  a0=pool a1=world record
// Adds the solid records in the cameras' area to the world's solid-actor list,
// as far as its 512 entries go.
void fx_collect_solid(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0), world = kalvo::arg_u32(rdram, ctx, 1);
    for (uint32_t record = read_u32(rdram, p + pool::active_list + lf::head); record != 0;
         record = next_of(rdram, record)) {
        if ((read_u16(rdram, record + er::prop_flags) & k_solid_mask) != k_solid_bits) continue;
        if (call_v0(rdram, ctx, actor_is_solid, {record}) == 0) continue;
        if (!overlaps_area(rdram, record, rd::cam_range_bounds)) continue;
        uint32_t count = read_u32(rdram, world + k_world_solid_count);
        if (count >= k_max_solids) continue;
        write_u32(rdram, world + k_world_solids + 4 * count, record);
        write_u32(rdram, world + k_world_solid_count, count + 1);
    }
}

// fx_take_record 0x00259DC8  a0=pool -> v0=record or 0
void fx_take_record(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, take(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0)));
}

// fx_return_record 0x00259E40  a0=pool a1=record
void fx_return_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = kalvo::arg_u32(rdram, ctx, 0);
    release(rdram, ctx, p + pool::free_list, p + pool::active_list, kalvo::arg_u32(rdram, ctx, 1));
}

}  // namespace game
