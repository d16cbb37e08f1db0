// Steps several object routines share: the frame an actor's body is placed by,
// the owner character of a record, the console-clock stamps, attaching to an
// actor part and settling on a floor.
#include <cmath>
#include <string>

#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "sdk/sdk.h"
#include "os/entry_points.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game::objects {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_query_hit = 0x800EA4C8;
constexpr uint32_t k_query_part = 0x800EA4DC;
constexpr uint32_t k_hit_position = 0x08;
constexpr uint32_t k_velocity = 0xD4;
}  // namespace

// Gives the address of a matrix, not a copy. For an actor flagged as belonging to a character it
// follows actor to character to camera record and uses that view's camera-to-world matrix; a null
// link at either step falls back to the actor's own world matrix.
uint32_t body_frame(uint8_t* rdram, uint32_t a) {
    if (read_u32(rdram, a + actor::flags) & actor::of_character) {
        uint32_t c = read_u32(rdram, a + actor_owner_character);
        uint32_t v = c != 0 ? read_u32(rdram, c + character::camera) : 0;
        if (v != 0) return v + view::camera_to_world;
    }
    return a + actor::world_matrix;
}

// An actor without an owning character answers for itself, so 0 comes back only for a null record
// or one that is not an actor.
uint32_t owner_character_of(uint8_t* rdram, uint32_t record) {
    if (record == 0 || read_u8(rdram, record) != actor::type_actor) return 0;
    uint32_t c = read_u32(rdram, record + actor_owner_character);
    return c != 0 ? c : record;
}

// The high word goes first, at the lower address, which is the layout micros_since reads back as
// one 64-bit value.
void stamp_time(uint8_t* rdram, kalvo_context* ctx, uint32_t at) {
    vornic::osGetTime_kalvo(rdram, ctx);
    write_u32(rdram, at, U32(ctx->r2));
    write_u32(rdram, at + 4, U32(ctx->r3));
}

// Multiplying by 64 and dividing by 3000 turns ticks of 46.875 to the microsecond into
// microseconds: 46875 ticks become 3000000, then 1000. The subtraction is unsigned, so a stamp
// later than now gives a huge value, not a negative one.
float micros_since(uint8_t* rdram, kalvo_context* ctx, uint64_t now, uint32_t stamp) {
    uint64_t ticks = (now - kalvo::read_u64(rdram, stamp)) << 6;
    call(rdram, ctx, __udivdi3, {U32(ticks >> 32), U32(ticks), 0, 3000});
    uint64_t q = kalvo::result_u64(ctx);
    // The unsigned conversion: a value with the top bit set is halved, keeping
    // its lowest bit, converted as a signed value and doubled.
    bool top = (q >> 63) != 0;
    // Or-ing the lost bit back in keeps a value just above a rounding tie from looking like an
    // exact tie: 2^63 + 1 halves to 2^62 + 1, not 2^62.
    uint64_t half = top ? (q >> 1) | (q & 1) : q;
    float f = call_f0(rdram, ctx, __floatdisf, {U32(half >> 32), U32(half)});
    return top ? f + f : f;
}

// Expresses the query's hit position and velocity in the space of m, so the object can later
// follow that matrix. The direction is normalised again after the inverse, because a scaled matrix
// changes its length.
void attach_local(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t m, bool normalise_first,
                  uint32_t local_position, uint32_t local_direction, uint32_t query) {
    uint32_t sp = kalvo::open_frame(ctx, 0x60);
    uint32_t inverse = sp + 0x10, direction = sp + 0x50;
    call(rdram, ctx, mtx_invert, {inverse, m});
    call(rdram, ctx, mtx_mul_point, {inverse, query + k_hit_position, local_position});
    // The velocity is copied into this frame first, so normalising it leaves the query record as
    // it was.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, direction + i, read_u32(rdram, query + k_velocity + i));
    if (normalise_first) call(rdram, ctx, vec3_normalize, {direction});
    call(rdram, ctx, mtx_mul_dir, {inverse, direction, local_direction});
    call(rdram, ctx, vec3_normalize, {local_direction});
    write_u32(rdram, object + obj::flags, read_u32(rdram, object + obj::flags) | flag::attached);
    kalvo::close_frame(ctx, 0x60);
}

bool attach_to_hit_part(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t body, bool normalise_body_first,
                        uint32_t scratch, uint32_t local_position, uint32_t local_direction) {
    uint32_t hit = read_u32(rdram, k_query_hit);
    int32_t part = kalvo::read_s32(rdram, k_query_part);
    uint32_t nodes = hit != 0 ? read_u32(rdram, hit + actor::node_matrices) : 0;
    // Both a node matrix array and a part number of 0 or more are needed. Matrices are 64 bytes
    // apart, so part 3 is read at nodes + 192 and converted into scratch.
    if (nodes != 0 && part >= 0) {
        call(rdram, ctx, guMtxL2F, {scratch, nodes + 64 * static_cast<uint32_t>(part)});
        attach_local(rdram, ctx, object, scratch, true, local_position, local_direction);
        write_u32(rdram, object + obj::target, hit);
        kalvo::write_u8(rdram, object + obj::node, static_cast<uint8_t>(part));
        return true;
    }
    // With no hit part and no body the object is left untouched, and the false result is the
    // caller's sign of that.
    if (body == 0) return false;
    attach_local(rdram, ctx, object, body_frame(rdram, body), normalise_body_first, local_position, local_direction);
    write_u32(rdram, object + obj::target, body);
    // 0xFF in the node byte stands for the body as a whole; a hit part stores its own number
    // there.
    kalvo::write_u8(rdram, object + obj::node, 0xFF);
    return true;
}

int16_t settle_lifetime(uint8_t* rdram, uint32_t object, uint32_t at) {
    float t = read_f32(rdram, object + obj::anim_rate) * read_f32(rdram, at);
    return static_cast<int16_t>(kalvo::checked_convert<int32_t, float>(t));
}

// Puts an object to rest: attachment ends, age restarts, motion and the heading's vertical part
// are cleared, and never_grounded is dropped.
void settle(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t floor_tri, int16_t lifetime, int8_t mode,
            uint32_t gravity_at) {
    uint32_t flags = read_u32(rdram, object + obj::flags);
    write_u32(rdram, object + obj::flags, (flags & ~flag::attached) | flag::settling);
    write_f32(rdram, object + obj::age, 0.0f);
    kalvo::write_u16(rdram, object + obj::lifetime, static_cast<uint16_t>(lifetime));
    kalvo::write_u8(rdram, object + obj::mode, static_cast<uint8_t>(mode));
    write_f32(rdram, object + obj::heading + 4, 0.0f);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, object + obj::velocity + i, 0.0f);
    write_u32(rdram, object + obj::floor_tri, floor_tri);
    write_u32(rdram, object + obj::coll_flags, read_u32(rdram, object + obj::coll_flags) & ~coll_flag::never_grounded);
    float floor = call_f0(rdram, ctx, floor_height_at,
                          {floor_tri, read_u32(rdram, object + obj::position), read_u32(rdram, object + obj::position + 8)});
    float y = read_f32(rdram, object + obj::position + 4);
    // Gravity is given only to an object at or above the floor height under it; one already below
    // gets 0.
    write_f32(rdram, object + obj::gravity, y >= floor ? read_f32(rdram, gravity_at) : 0.0f);
}

void array_exhausted(uint32_t bytes) {
    camera::heap_exhausted("obj_alloc_object_array", "the world object records", bytes);
}

}  // namespace game::objects
