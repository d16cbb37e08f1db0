// The frame of every object: expiry and its outcome, the active area, and for
// each live object its attachment to an actor, settling and pickup, growth,
// spin, motion, the move with collision and what its contacts do; then the
// repellers follow their objects and the mines of the frame are tested.
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
using collision::Vec3;
using collision::read_vec;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace objects;
namespace q = collision::query;
namespace rd = rendering_data;

// Kinds (definition ids) with steps of their own.
constexpr uint16_t k_falling_mark = 104, k_bouncing_mark = 105, k_short_drop = 107;
constexpr uint16_t k_stun_0080 = 108, k_stun_0200 = 109, k_knockdown = 111, k_grabber = 112;
constexpr uint16_t k_mark_a = 2050, k_mark_b = 2056, k_mark_c = 2095, k_heavy_mark = 2072;
constexpr uint16_t k_follow_0080 = 2064, k_follow_0200 = 2068;
constexpr uint16_t k_proximity_mine = 2119, k_proximity_blast = 2121, k_shock_mine = 2124;

// Constants of the game's data.
constexpr uint32_t k_attached_lifetime = 0x800A9010;
constexpr uint32_t k_window_0080 = 0x800A9014;
constexpr uint32_t k_window_0200 = 0x800A9018;
constexpr uint32_t k_drop_lifetime = 0x800A9024;
constexpr uint32_t k_drop_gravity = 0x800A9028;
constexpr uint32_t k_pickup_reach = 0x800A902C;
constexpr uint32_t k_anim_rate = 0x800A9030;
constexpr uint32_t k_growth = 0x800A9034;
constexpr uint32_t k_grow_size_max = 0x800A9038;
constexpr uint32_t k_grow_scale_max = 0x800A903C;
constexpr uint32_t k_approach_size_max = 0x800A9040;
constexpr uint32_t k_approach_scale_max = 0x800A9044;
constexpr uint32_t k_still_speed_sq = 0x800A9048;
constexpr uint32_t k_fall_scenery_lifetime = 0x800A9054;
constexpr uint32_t k_fall_actor_lifetime = 0x800A9060;
constexpr uint32_t k_fall_gravity = 0x800A9064;
constexpr uint32_t k_proximity_actor_range = 0x800A92F8;
constexpr uint32_t k_proximity_character_range = 0x800A92FC;
constexpr uint32_t k_shock_range = 0x800A9300;
constexpr uint32_t k_shock_time = 0x800A9304;
constexpr uint32_t k_shock_life = 0x800A9308;
constexpr uint32_t k_repeller_strength = 0x800A930C;
constexpr uint32_t k_proximity_time = 0x800A9310;
constexpr uint32_t k_proximity_life = 0x800A9314;
// Bit 0 protects every character from the objects' stuns and knock-downs.
constexpr uint32_t k_settings_word = 0x800CD220;

constexpr uint32_t k_pickup_table = 0x800B0CF0;
constexpr uint32_t k_pickup_rows = 3;
constexpr uint32_t k_pickup_kind = 0x04;
constexpr uint32_t k_pickup_handler = 0x0C;

// Query slots beyond the collision core's names.
constexpr uint32_t k_part_byte = 0x7A;
constexpr uint32_t k_part_flinch = 0x7C;
constexpr uint32_t k_contact = 0x84;
constexpr uint32_t k_contact_position = 0x8C;
constexpr uint32_t k_plane_position = 0xB4;
constexpr uint32_t k_crossing_position = 0xC4;

// Actor and character fields read here.
constexpr uint32_t k_actor_health = actor::behaviour + behaviour::health;
constexpr uint32_t k_gone_flag = 0x20;        // behaviour flag of an actor out of play
constexpr uint32_t k_captured = 0x4;          // timer word: held by a capture
constexpr uint32_t k_protected = 0xAC8;       // character float: immune to stuns
constexpr uint16_t k_unholding_type = 7300;   // an actor type that holds no object
constexpr uint16_t k_flinching_type = 1012;   // the class-12 type that flinches
constexpr uint32_t k_timer0_armed = 0x1, k_timer1_armed = 0x2;

// Counts of the frame's mines, each array as long as the pool.
constexpr uint32_t k_mine_capacity = pool_size;
// A flag of the object record: updated even outside the active area.
constexpr uint32_t k_any_area = 0x200000;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
uint32_t flags_of(uint8_t* rdram, uint32_t o) { return read_u32(rdram, o + obj::flags); }
void set_flags(uint8_t* rdram, uint32_t o, uint32_t set) { write_u32(rdram, o + obj::flags, flags_of(rdram, o) | set); }
uint32_t definition_flags(uint8_t* rdram, uint32_t o) {
    return read_u32(rdram, read_u32(rdram, o + obj::definition) + def::flags);
}
bool follows_timer(uint16_t kind) { return kind == k_follow_0080 || kind == k_follow_0200; }
bool is_mark(uint16_t kind) { return kind == k_mark_a || kind == k_mark_b || kind == k_mark_c; }
bool falls(uint16_t kind) { return kind == k_falling_mark || kind == k_heavy_mark; }
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t list) {
    call(rdram, ctx, obj_release, {object_manager, o, list});
}
float distance_sq(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    return call_f0(rdram, ctx, vec3_distance_sq, {a + obj::position, b + obj::position});
}
int32_t class_id(uint8_t* rdram, uint32_t a) {
    uint32_t c = read_u32(rdram, a + actor::class_record);
    return c != 0 ? read_s32(rdram, c + class_rec::id) : -1;  // no class record: no class that holds objects
}

// Moves the object with collision toward its own position: contacts, floor and
// settling come from the move.
uint32_t move_in_place(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    kalvo::open_frame(ctx, 0x18);
    uint32_t hits = call_v0(rdram, ctx, coll_move,
                            {o, read_u32(rdram, o + obj::position), read_u32(rdram, o + obj::position + 4),
                             read_u32(rdram, o + obj::position + 8), o + obj::coll_class});
    kalvo::close_frame(ctx, 0x18);
    return hits;
}

// The object leaves its actor (or the record it hit) to settle on the floor
// below, expiring at its next update when asked.
void drop_off(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t from, int16_t lifetime, uint32_t gravity_at,
              bool expire) {
    settle(rdram, ctx, o, from != 0 ? read_u32(rdram, from + obj::floor_tri) : 0, lifetime, -7, gravity_at);
    if (expire) write_u16(rdram, o + obj::lifetime, 1);
}

// An object stuck to an actor: kept alive, and dropped off when its actor is
// gone, its time is up or (for the timer marks) its actor's timer has run.
void follow_actor(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    uint16_t kind = read_u16(rdram, o + obj::kind);
    uint32_t a = read_u32(rdram, o + obj::target);
    if (!is_mark(kind) && !falls(kind) && kind != k_short_drop) {
        write_f32(rdram, o + obj::age, 0.0f);
        write_u16(rdram, o + obj::lifetime, static_cast<uint16_t>(settle_lifetime(rdram, o, k_attached_lifetime)));
    }
    // Without an actor there is nothing left to follow: it counts as gone.
    bool gone = a == 0;
    if (a != 0) {
        gone = (read_u32(rdram, a + actor::flags) & actor::of_character) != 0
                   ? read_s16(rdram, a + k_actor_health) == 0
                   : (read_u32(rdram, a + actor::behaviour + behaviour::flags) & k_gone_flag) != 0;
    }
    bool late = static_cast<float>(read_s16(rdram, o + obj::lifetime) - 8) < f(rdram, o + obj::age);
    bool drop = false, expire = false;
    if (is_mark(kind)) {
        drop = expire = late || gone;
    } else if (falls(kind) || kind == k_short_drop) {
        drop = late || gone;
    } else if (kind == k_grabber) {
        drop = expire = gone;
    } else if (follows_timer(kind)) {
        bool first = kind == k_follow_0080;
        bool timed = a != 0 && read_u8(rdram, a) == actor::type_actor &&
                     call_v0(rdram, ctx, first ? class_flags_0080 : class_flags_0200, {a}) != 0;
        if (timed) {
            uint32_t repeller = read_u32(rdram, o + obj::repeller);
            if (repeller != 0) {
                float duration = f(rdram, a + (first ? actor::timer0_duration : actor::timer1_duration));
                float elapsed = f(rdram, a + (first ? actor::timer0_elapsed : actor::timer1_elapsed));
                float window = f(rdram, first ? k_window_0080 : k_window_0200);
                write_u16(rdram, repeller + repeller::active, elapsed < window || duration - elapsed < window ? 1 : 0);
            }
            uint32_t armed = read_u32(rdram, a + actor::timer_flags) & (first ? k_timer0_armed : k_timer1_armed);
            drop = expire = armed == 0 || gone;
        } else {
            drop = expire = gone;
        }
    }
    if (!drop) return;
    int16_t lifetime = kind == k_short_drop ? 16 : settle_lifetime(rdram, o, k_drop_lifetime);
    drop_off(rdram, ctx, o, a, lifetime, k_drop_gravity, expire);
}

// A dropped object is taken by the first living character in reach that one of
// the pickup rows for its kind accepts it for.
bool touched_by_character(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    uint32_t c = read_u32(rdram, first_character);
    for (uint32_t n = 0; c != 0 && n < max_characters; ++n, c = read_u32(rdram, c + character::next)) {
        if (read_s16(rdram, c + character::health) == 0) continue;
        float d = call_f0(rdram, ctx, vec3_distance, {c + obj::position, o + obj::position});
        if (d < call_f0(rdram, ctx, actor_radius, {c}) + f(rdram, k_pickup_reach) && offer_pickup(rdram, ctx, c, o))
            return true;
    }
    return false;
}

// Size: growing kinds grow up to their limits; the others approach their
// targets, and expire once any size turns negative. True when it expired.
bool resize(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t list, float frame) {
    float w = f(rdram, o + obj::size), h = f(rdram, o + obj::height_factor), s = f(rdram, o + obj::scale);
    float rw = f(rdram, o + obj::size_rates), rh = f(rdram, o + obj::size_rates + 4);
    float rs = f(rdram, o + obj::size_rates + 8);
    if (definition_flags(rdram, o) & def_flag::growing) {
        float g = frame * f(rdram, k_growth);
        float size_max = f(rdram, k_grow_size_max), scale_max = f(rdram, k_grow_scale_max);
        w += rw * g;
        h += rh * g;
        s += rs * frame;
        if (w > size_max) w = size_max;
        if (h > size_max) h = size_max;
        if (s > scale_max) s = scale_max;
    } else {
        float size_max = f(rdram, k_approach_size_max), scale_max = f(rdram, k_approach_scale_max);
        float tw = rw > size_max ? size_max : rw, th = rh > size_max ? size_max : rh;
        float ts = rs > scale_max ? scale_max : rs;
        w += (tw - w) * frame;
        h += (th - h) * frame;
        s += (ts - s) * frame;
    }
    write_f32(rdram, o + obj::size, w);
    write_f32(rdram, o + obj::height_factor, h);
    write_f32(rdram, o + obj::scale, s);
    if (!(w < 0.0f || h < 0.0f || s < 0.0f)) return false;
    call(rdram, ctx, obj_fire_expiry_outcome, {o});
    release(rdram, ctx, o, list);
    return true;
}

// Whether the object moves this frame: any weight moves it (a negative one not
// at y = 0 exactly); weightless, only at speed.
bool moves(uint8_t* rdram, uint32_t o) {
    float g = f(rdram, o + obj::gravity);
    if (g != 0.0f && !(g < 0.0f && f(rdram, o + obj::position + 4) == 0.0f)) return true;
    Vec3 v = read_vec(rdram, o + obj::velocity);
    return v.x * v.x + v.y * v.y + v.z * v.z >= f(rdram, k_still_speed_sq);
}

// What a hit on a record does beyond its outcome.
enum class RecordHit { plain, marked, fell, stuck };

struct HitFrame {
    uint32_t matrix;     // 64 bytes of the caller's frame
    uint32_t direction;  // 12 bytes: the local direction of an object that sticks
};

// Sticks the object to the hit part: local place and direction in the part's
// frame, the actor as its target, a fresh short life; its effects are placed
// once more and its repeller goes back.
void stick(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t record, uint32_t m, uint8_t node,
           const HitFrame& frame, uint32_t query) {
    attach_local(rdram, ctx, o, m, true, o + obj::local_position, frame.direction, query);
    write_u32(rdram, o + obj::target, record);
    write_f32(rdram, o + obj::age, 0.0f);
    write_u8(rdram, o + obj::node, node);
    float twice = 2.0f * f(rdram, o + obj::anim_rate);
    write_u16(rdram, o + obj::lifetime, static_cast<uint16_t>(kalvo::checked_convert<int32_t, float>(twice)));
    call(rdram, ctx, obj_stop_attachments, {o});
}

RecordHit fall(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t record, uint32_t lifetime_at) {
    drop_off(rdram, ctx, o, record, settle_lifetime(rdram, o, lifetime_at), k_fall_gravity, false);
    return RecordHit::fell;
}

RecordHit hit_record(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t record, uint32_t query,
                     const HitFrame& frame) {
    uint16_t kind = read_u16(rdram, o + obj::kind);
    if (read_u8(rdram, record) == 0) {  // scenery
        if (kind == k_bouncing_mark) return RecordHit::marked;
        if (falls(kind)) return fall(rdram, ctx, o, record, k_fall_scenery_lifetime);
        return RecordHit::plain;
    }
    int32_t node = read_s32(rdram, query + q::node);
    if (node == -1) return RecordHit::plain;  // a contact, not a part

    uint32_t c = 0;
    bool immune = false, level = false;
    if (read_u32(rdram, record + actor::flags) & actor::of_character) {
        c = owner_character_of(rdram, record);
        immune = f(rdram, c + k_protected) != 0.0f || (read_u32(rdram, k_settings_word) & 1) != 0;
        level = call_v0(rdram, ctx, player_level_word_set, {c}) != 0;
    }
    uint32_t part_class = read_u8(rdram, query + k_part_byte) & 3;
    bool free = (read_u32(rdram, record + actor::timer_flags) & k_captured) == 0;
    auto holdable = [&] {
        return record == read_u32(rdram, o + obj::target) && call_v0(rdram, ctx, class_flags_0100, {record}) != 0 &&
               part_class < 2 && free;
    };
    bool flinch_allowed = kind != k_grabber || ((immune || level) && holdable());

    int32_t cls = class_id(rdram, record);
    uint16_t type = read_u16(rdram, record + actor::type_code);
    if ((read_u32(rdram, record + actor::behaviour + behaviour::flags) & k_gone_flag) != 0 ||
        type == k_unholding_type || !(cls == 1 || cls == 11 || cls == 12)) {
        if (kind == k_bouncing_mark) return RecordHit::marked;
        if (falls(kind)) return fall(rdram, ctx, o, record, k_fall_actor_lifetime);
        return RecordHit::plain;
    }

    // The hit part's frame; an actor without node matrices (or a part below 0)
    // has only its whole body's.
    uint32_t nodes = read_u32(rdram, record + actor::node_matrices);
    uint32_t m = frame.matrix;
    uint8_t node_byte = static_cast<uint8_t>(node);
    if (nodes != 0 && node >= 0) {
        call(rdram, ctx, guMtxL2F, {m, nodes + 64 * static_cast<uint32_t>(node)});
    } else {
        m = body_frame(rdram, record);
        node_byte = 0xFF;
    }
    if (f(rdram, query + k_part_flinch) > 0.0f && flinch_allowed &&
        (cls == 11 || cls == 1 || (cls == 12 && type == k_flinching_type))) {
        kalvo::open_frame(ctx, 0x28);
        call(rdram, ctx, actor_start_flinch,
             {record, record + actor::behaviour, m, read_u32(rdram, query + q::position),
              read_u32(rdram, query + q::position + 4), read_u32(rdram, query + q::position + 8),
              read_u32(rdram, query + q::velocity), read_u32(rdram, query + q::velocity + 4),
              read_u32(rdram, query + q::velocity + 8), static_cast<uint32_t>(node)});
        kalvo::close_frame(ctx, 0x28);
    }
    switch (kind) {
    case k_stun_0080:
        if (call_v0(rdram, ctx, class_flags_0080, {record}) != 0 && !immune)
            call(rdram, ctx, actor_arm_random_timer0, {record});
        return RecordHit::plain;
    case k_stun_0200:
        if (call_v0(rdram, ctx, class_flags_0200, {record}) != 0 && !immune)
            call(rdram, ctx, actor_arm_random_timer1, {record, 0xFFFFFFFFu});
        return RecordHit::plain;
    case k_knockdown:
        if (c != 0 && !immune) call(rdram, ctx, player_enter_knockdown, {c});
        return RecordHit::plain;
    case k_bouncing_mark:
        return RecordHit::marked;
    case k_falling_mark:
    case k_short_drop:
    case k_heavy_mark:
        stick(rdram, ctx, o, record, m, node_byte, frame, query);
        return RecordHit::stuck;
    case k_grabber: {
        if (immune || level || !holdable()) return RecordHit::plain;
        uint32_t source = read_u32(rdram, o + obj::source);
        call(rdram, ctx, beh_clinger_attach, {source, record, static_cast<uint32_t>(node), o});
        if (c != 0 && read_u32(rdram, c + character::camera) != 0) call(rdram, ctx, view_cover_touch, {c, source});
        call(rdram, ctx, obj_stop_attachments, {o});
        collision::copy_words(rdram, query + q::position, record + obj::position, 3);
        stick(rdram, ctx, o, record, m, node_byte, frame, query);
        return RecordHit::stuck;
    }
    default:
        return RecordHit::plain;
    }
}

// The heading after a hit points away from the first contact the query holds.
void head_away(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t query, uint32_t slot) {
    uint32_t from = 0;
    if (read_u32(rdram, query + q::hit) != 0) {
        from = query + q::position;
    } else if (read_u32(rdram, query + k_contact) != 0) {
        from = query + k_contact_position;
    } else if (read_u32(rdram, query + q::wall_tri) != 0) {
        from = query + q::wall_position;
    } else if (read_u32(rdram, query + q::plane_tri) != 0) {
        from = query + k_plane_position;
        if (read_s8(rdram, o + obj::mode) == -7) write_u8(rdram, o + obj::mode, static_cast<uint8_t>(-3));
    } else if (read_u32(rdram, query + q::crossing) != 0) {
        from = query + k_crossing_position;
    }
    if (from != 0) {
        Vec3 p = read_vec(rdram, o + obj::position), c = read_vec(rdram, from);
        write_vec(rdram, slot, {p.x - c.x, p.y - c.y, p.z - c.z});
    } else {
        collision::copy_words(rdram, slot, o + obj::heading, 3);
    }
    call(rdram, ctx, vec3_normalize, {slot});
    collision::copy_words(rdram, o + obj::heading, slot, 3);
}

// The contacts' outcomes, in the game's order; the object may go back on any.
void contacts(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t list, uint32_t query, bool marked) {
    if (read_u32(rdram, query + q::crossing) != 0) {
        call(rdram, ctx, obj_hit_level_crossing, {o, list});
        set_flags(rdram, o, flag::touched_floor);
    }
    if ((flags_of(rdram, o) & flag::live) == 0) return;
    uint32_t d = definition_flags(rdram, o);
    auto brake_spin = [&] {
        float friction = f(rdram, o + obj::floor_friction);
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, o + obj::spin + i, f(rdram, o + obj::spin + i) * friction);
    };
    if (read_u32(rdram, query + q::wall_tri) != 0) {
        brake_spin();
        if ((d & def_flag::no_wall_outcome) == 0) call(rdram, ctx, obj_hit_wall, {o, list});
        set_flags(rdram, o, flag::touched_wall);
        if (d & def_flag::first_wall_only) write_u8(rdram, o + obj::wall_response, 1);
    }
    uint32_t record = read_u32(rdram, query + q::hit);
    if (record != 0) {
        if (marked) {
            call(rdram, ctx, obj_hit_record_keep_mode, {o, list});
        } else if ((read_u32(rdram, o + obj::coll_flags) & coll_flag::never_grounded) != 0 &&
                   read_u8(rdram, record) == 0) {
            call(rdram, ctx, obj_hit_record_push, {o, list});
        } else {
            call(rdram, ctx, obj_hit_record, {o, list});
        }
    }
    uint32_t plane = read_u32(rdram, query + q::plane_kind);
    if (plane != 0 && (d & def_flag::no_floor_outcome) == 0) {
        brake_spin();
        call(rdram, ctx, plane == 1 ? obj_hit_floor : obj_hit_upper_plane, {o, list});
        set_flags(rdram, o, flag::touched_floor);
    }
}

// Walks a category list, at most the pool's size of records (a damaged chain,
// or an outcome that recycles the next record, cannot hold the frame).
template <typename Visit>
void walk_list(uint8_t* rdram, uint32_t list, Visit visit) {
    uint32_t o = read_u32(rdram, list);
    for (uint32_t n = 0; o != 0 && n < pool_size; ++n) {
        uint32_t next = read_u32(rdram, o + obj::next);
        visit(o);
        o = next;
    }
}
}  // namespace

namespace objects {

bool offer_pickup(uint8_t* rdram, kalvo_context* ctx, uint32_t character, uint32_t o) {
    uint16_t kind = read_u16(rdram, o + obj::kind);
    for (uint32_t i = 0; i < k_pickup_rows; ++i) {
        uint32_t row = k_pickup_table + 16 * i;
        uint32_t handler = read_u32(rdram, row + k_pickup_handler);
        if (read_u16(rdram, row + k_pickup_kind) != kind || handler == 0) continue;
        if (call_v0(rdram, ctx, kalvo::get_function(handler), {character, row}) != 0) return true;
    }
    return false;
}

}  // namespace objects

// obj_update_one 0x0024F390  a0=object a1=its category list
void obj_update_one(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    if (f(rdram, o + obj::age) < 0.0f) return;  // waiting to appear
    write_u32(rdram, o + obj::flags, flags_of(rdram, o) & ~flag::geometry_bit);
    if (flags_of(rdram, o) & flag::attached) follow_actor(rdram, ctx, o);
    if (flags_of(rdram, o) & flag::settling) {
        move_in_place(rdram, ctx, o);
        if (touched_by_character(rdram, ctx, o)) return set_flags(rdram, o, flag::taken);
    }
    collision::copy_words(rdram, o + obj::update_start, o + obj::position, 3);
    float frame = f(rdram, math_data::frame_time_factor);
    write_f32(rdram, o + obj::anim_frame,
              f(rdram, o + obj::anim_frame) +
                  frame * f(rdram, o + obj::anim_rate) * f(rdram, rd::object_time_scale) * f(rdram, k_anim_rate));
    if (resize(rdram, ctx, o, list, frame)) return;
    for (uint32_t i = 0; i < 12; i += 4)
        write_f32(rdram, o + obj::angles + i, f(rdram, o + obj::angles + i) + f(rdram, o + obj::spin + i) * frame);
    uint32_t query = read_u32(rdram, collision::current_query);
    collision::copy_words(rdram, query + q::velocity, o + obj::velocity, 3);
    call(rdram, ctx, obj_emit_each_frame, {o});
    call(rdram, ctx, obj_kind_motion, {o});
    if (!moves(rdram, o)) return;

    if ((flags_of(rdram, o) & (flag::motionless | flag::attached | flag::settling)) == 0) {
        uint32_t sp = kalvo::open_frame(ctx, 0x70);
        HitFrame frame_slots{sp + 0x18, sp + 0x58};
        uint32_t hits = move_in_place(rdram, ctx, o);
        query = read_u32(rdram, collision::current_query);
        RecordHit hit = RecordHit::plain;
        if (hits != 0) {
            uint32_t record = read_u32(rdram, query + q::hit);
            if (record != 0) hit = hit_record(rdram, ctx, o, record, query, frame_slots);
            if (hit == RecordHit::fell) {
                kalvo::close_frame(ctx, 0x70);
                return;
            }
            head_away(rdram, ctx, o, query, sp + 0x64);
        }
        contacts(rdram, ctx, o, list, query, hit == RecordHit::marked);
        // An object that stuck this frame keeps its direction in the part's frame as its velocity.
        if (hit == RecordHit::stuck) collision::copy_words(rdram, o + obj::velocity, frame_slots.direction, 3);
        kalvo::close_frame(ctx, 0x70);
    }
    if ((flags_of(rdram, o) & flag::no_trail) == 0) call(rdram, ctx, obj_emit_trail, {o});
}

// obj_mine_proximity 0x002556B0  a0=object manager (not read) a1=armed proximity mine
// The first living actor of the level's list in range, else the first living
// character, sets it off: one blast, and the mine expires.
void obj_mine_proximity(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mine = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t list = rd::world_record + world::wr::player_list;
    int32_t count = read_s32(rdram, rd::world_record + world::wr::player_count);
    if (count > static_cast<int32_t>(world::wr::player_capacity)) count = world::wr::player_capacity;
    bool near = false;
    for (int32_t i = 0; i < count && !near; ++i) {
        uint32_t a = read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        if (a == 0 || read_s16(rdram, a + k_actor_health) == 0) continue;
        near = distance_sq(rdram, ctx, a, mine) <= f(rdram, k_proximity_actor_range);
    }
    uint32_t c = read_u32(rdram, first_character);
    for (uint32_t n = 0; !near && c != 0 && n < max_characters; ++n, c = read_u32(rdram, c + character::next))
        near = read_s16(rdram, c + character::health) > 0 &&
               distance_sq(rdram, ctx, c, mine) <= f(rdram, k_proximity_character_range);
    if (!near) return;
    call(rdram, ctx, obj_spawn_from_object, {mine, k_proximity_blast, static_cast<uint32_t>(-4), 0});
    write_u32(rdram, mine + obj::triggered, 1);
    write_u16(rdram, mine + obj::lifetime, 1);
}

// obj_shock_mines 0x0025582C  a0=object manager (not read) a1=array of shock mines a2=count
// Armed mines knock down the characters who come near and trigger; triggered
// ones set off the armed mines around them until their spreading time is over.
// Ages come from one reading of the clock; a mine triggered later in the same
// pass has a stamp after that reading and counts as just triggered.
void obj_shock_mines(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t array = kalvo::arg_u32(rdram, ctx, 1);
    int32_t count = kalvo::arg_s32(rdram, ctx, 2);
    vornic::osGetTime_kalvo(rdram, ctx);
    uint64_t now = kalvo::result_u64(ctx);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t mine = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        bool fresh = kalvo::read_u64(rdram, mine + obj::stamp) > now;
        float t = fresh ? 0.0f : micros_since(rdram, ctx, now, mine + obj::stamp) * f(rdram, k_shock_time);
        if (read_u32(rdram, mine + obj::triggered) != 0) {
            if (t <= f(rdram, mine + obj::spread_time)) shock_chain(rdram, ctx, mine, array, count, k_shock_range);
            else write_u16(rdram, mine + obj::lifetime, 1);
        } else {
            if (t <= f(rdram, k_shock_life)) shock_knockdown(rdram, ctx, mine, k_shock_range);
            else write_u16(rdram, mine + obj::lifetime, 1);
        }
    }
}

// obj_update_all 0x00255C1C  a0=object manager
// Once a frame. While the world is frozen only the frame's matrix marks go.
void obj_update_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = kalvo::arg_u32(rdram, ctx, 0);
    if (read_u32(rdram, rd::world_freeze) != 0) {
        for (uint32_t c = 0; c < 3; ++c)
            walk_list(rdram, category_list(m, c), [&](uint32_t o) {
                write_u32(rdram, o + obj::flags, flags_of(rdram, o) & ~flag::matrix_built);
            });
        return;
    }
    float saved = f(rdram, math_data::frame_time_factor);
    write_f32(rdram, math_data::frame_time_factor, saved * f(rdram, rd::object_time_scale));
    float frame = f(rdram, math_data::frame_time_factor);
    // The frame's shock mines and armed proximity mines, gathered during the walk.
    uint32_t sp = kalvo::open_frame(ctx, 0x10 + 8 * k_mine_capacity);
    uint32_t shock = sp + 0x10, proximity = shock + 4 * k_mine_capacity;
    uint32_t shocks = 0, proximities = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t list = category_list(m, c);
        walk_list(rdram, list, [&](uint32_t o) {
            write_u32(rdram, o + obj::flags, flags_of(rdram, o) & ~flag::matrix_built);
            uint16_t kind = read_u16(rdram, o + obj::kind);
            uint32_t repeller = read_u32(rdram, o + obj::repeller);
            if (repeller != 0 && !follows_timer(kind)) write_u16(rdram, repeller + repeller::active, 0);
            int16_t lifetime = read_s16(rdram, o + obj::lifetime);
            bool expired = !(static_cast<float>(lifetime) > f(rdram, o + obj::age)) || lifetime == 1 ||
                           (flags_of(rdram, o) & flag::taken) != 0;
            if (expired) {
                call(rdram, ctx, obj_fire_expiry_outcome, {o});
                call(rdram, ctx, obj_release, {m, o, list});
            } else {
                float x = f(rdram, o + obj::position), z = f(rdram, o + obj::position + 8);
                uint32_t area = rd::cam_range_bounds;
                bool inside = f(rdram, area) <= x && x <= f(rdram, area + 8) && f(rdram, area + 4) <= z &&
                              z <= f(rdram, area + 12);
                if (!inside && (flags_of(rdram, o) & k_any_area) == 0) {
                    call(rdram, ctx, obj_release, {m, o, list});
                } else {
                    call(rdram, ctx, obj_update_one, {o, list});
                    repeller = read_u32(rdram, o + obj::repeller);
                    if (repeller != 0) {
                        if (!follows_timer(kind)) write_u16(rdram, repeller + repeller::active, 1);
                        for (uint32_t i = 0; i < 3; ++i) {
                            float v = f(rdram, o + obj::position + 4 * i);
                            write_u16(rdram, repeller + repeller::position + 2 * i,
                                      static_cast<uint16_t>(kalvo::checked_convert<int32_t, float>(v)));
                        }
                        write_f32(rdram, repeller + repeller::strength,
                                  f(rdram, k_repeller_strength) * f(rdram, o + obj::alpha));
                    }
                    write_f32(rdram, o + obj::age, f(rdram, o + obj::age) + frame);
                }
            }
            if ((flags_of(rdram, o) & flag::live) == 0) return;
            kind = read_u16(rdram, o + obj::kind);
            if (kind == k_shock_mine && shocks < k_mine_capacity) write_u32(rdram, shock + 4 * shocks++, o);
            if (kind == k_proximity_mine && read_u32(rdram, o + obj::triggered) == 0 && proximities < k_mine_capacity)
                write_u32(rdram, proximity + 4 * proximities++, o);
        });
    }
    if (proximities != 0)
        mine_age_pass(rdram, ctx, m, proximity, static_cast<int32_t>(proximities), k_proximity_time, k_proximity_life);
    if (shocks != 0) call(rdram, ctx, obj_shock_mines, {m, shock, shocks});
    kalvo::close_frame(ctx, 0x10 + 8 * k_mine_capacity);
    write_f32(rdram, math_data::frame_time_factor, saved);
}

}  // namespace game
