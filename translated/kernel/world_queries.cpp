// Spatial questions the game asks the world: the floor triangle under a point,
// the sensors a moving actor enters or leaves, the light that reaches a point as
// a display-list light set, the nearest path node or actor, and the actors of an
// owner. They change nothing but sensor states, owner words and the class-13
// list and slot of the world record.
#include <bit>
#include <cmath>

#include "actors/fighters.h"
#include "actors/lighting.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using namespace world;

float float_result(const kalvo_context* ctx) { return ctx->f0.fl; }

// A routine's float result for one actor argument.
float actor_float(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(routine, rdram, ctx, {a});
    return float_result(ctx);
}

float distance_sq(uint8_t* rdram, uint32_t p, uint32_t q) {
    float dx = read_f32(rdram, p) - read_f32(rdram, q);
    float dy = read_f32(rdram, p + 4) - read_f32(rdram, q + 4);
    float dz = read_f32(rdram, p + 8) - read_f32(rdram, q + 8);
    return dx * dx + dy * dy + dz * dz;
}

// The class-5 actor of one list nearest to the record's position, skipping those
// whose word +0x154 is set; the first found wins ties.
uint32_t nearest_class5(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t r, uint32_t list,
                        uint32_t count_word) {
    uint32_t n = list_count(rdram, w, count_word, wr::class5_capacity), best = 0;
    float best_d = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = read_u32(rdram, w + list + 4 * i);
        if (call(actor_word_154, rdram, ctx, {a, a + actor::behaviour}) != 0) continue;
        float d = distance_sq(rdram, a + actor::position, r + 4);
        if (best == 0 || d < best_d) {
            best = a;
            best_d = d;
        }
    }
    return best;
}
}  // namespace

// world_find_floor_tri 0x00200C94  a0=world a1-a3=point x, y, z (float bits)
// -> v0=the triangle under or over the point nearest in height, or 0
// Only the triangles of the cells holding the point in plan are tested; the
// walk stops at the end of the cells' and the triangles' blocks whatever the
// counts say.
void world_find_floor_tri(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), xb = arg(ctx, 1), zb = arg(ctx, 3);
    float x = std::bit_cast<float>(xb), y = std::bit_cast<float>(arg(ctx, 2)), z = std::bit_cast<float>(zb);
    uint32_t coll = read_u32(rdram, w + wr::collision);
    uint32_t cells = block_entry(rdram, coll, 3), cells_end = block_entry_end(rdram, coll, 3);
    uint32_t tris = block_entry(rdram, coll, 2) + 8, tris_end = block_entry_end(rdram, coll, 2);
    uint32_t cell_count = read_u32(rdram, cells + 4), best = 0;
    float best_d = 0.0f;
    uint64_t t = 0;  // the first triangle of the cell
    for (uint32_t c = 0; c < cell_count; ++c) {
        uint32_t cell = cells + 8 + c * floor_cell_size;
        if (!fits(cell, floor_cell_size, cells, cells_end)) break;
        uint32_t n = read_u32(rdram, cell + 0x10);
        if (read_f32(rdram, cell) <= x && x <= read_f32(rdram, cell + 8) && read_f32(rdram, cell + 4) <= z &&
            z <= read_f32(rdram, cell + 0xC)) {
            for (uint64_t j = t; j < t + n; ++j) {
                uint64_t at = tris + j * tri_size;
                if (at + tri_size > tris_end) break;
                uint32_t tri = static_cast<uint32_t>(at);
                if (call(tri_contains_xz, rdram, ctx, {tri, xb, zb}) == 0) continue;
                call(floor_height_at, rdram, ctx, {tri, xb, zb});
                float d = std::fabs(y - float_result(ctx));
                if (best == 0 || d < best_d) {
                    best = tri;
                    best_d = d;
                }
            }
        }
        t += n;
    }
    set_result_u32(ctx, best);
}

// world_solve_light_set 0x00202B50  a0=light records (array of addresses) a1=count
// a2=point a3=light set out
// Each light gives a direction from where it appears to shine and a weight; the
// weighted directions make one directional light, and the colours split between
// it and the ambient light by how well each light lines up with it. At most ten
// lights are taken, as many as the light lookup collects.
void world_solve_light_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t lights = arg(ctx, 0), p = arg(ctx, 2), out = arg(ctx, 3);
    int32_t count = static_cast<int32_t>(arg(ctx, 1));
    uint32_t n = count <= 0 ? 0 : (count < static_cast<int32_t>(max_lights) ? count : max_lights);
    const float k1 = read_f32(rdram, light_k1), k2 = read_f32(rdram, light_k2);
    // Scratch vectors on the console stack: q, r, weight, q + r, P, D, A.
    uint32_t sp = kalvo::open_frame(ctx, 0x70);
    uint32_t q = sp + 0x18, r = sp + 0x24, weight = sp + 0x30, qr = sp + 0x34, pp = sp + 0x40, d = sp + 0x4C,
             a = sp + 0x58;
    float dir[max_lights][3] = {}, wi[max_lights] = {};
    float A[3] = {}, B[3] = {}, L[3] = {}, H[3] = {};
    uint32_t flicker = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = read_u32(rdram, lights + 4 * i);
        call(mtx_mul_point, rdram, ctx, {l + 0x28, p, q});
        kernel::call_stacked(actor_point_in_range, rdram, ctx,
                             {l, read_u32(rdram, q), read_u32(rdram, q + 4), read_u32(rdram, q + 8), r, weight});
        float wt = read_f32(rdram, weight);
        for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, qr + 4 * c, read_f32(rdram, q + 4 * c) + read_f32(rdram, r + 4 * c));
        call(mtx_project_point, rdram, ctx, {l + 0x68, qr, pp});
        for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, d + 4 * c, read_f32(rdram, p + 4 * c) - read_f32(rdram, pp + 4 * c));
        call(vec3_normalize, rdram, ctx, {d});
        for (uint32_t c = 0; c < 3; ++c) dir[i][c] = read_f32(rdram, d + 4 * c);
        float intensity = read_f32(rdram, l + 4);
        bool negative = read_u32(rdram, l + 8) != 0, flickers = read_u8(rdram, l + 0xC) != 0;
        if (flickers) {
            float f = actor_float(actor_phase_wave, rdram, ctx, l);
            for (float& b : B) b = negative ? b - f * intensity * wt : b + f * intensity * wt;
            flicker = l;
        }
        float colour_sum = 0.0f;
        for (uint32_t c = 0; c < 3; ++c) {
            float colour = read_f32(rdram, l + 0x10 + 4 * c);
            B[c] = negative ? B[c] - colour * intensity * wt : B[c] + colour * intensity * wt;
            colour_sum = colour_sum + std::fabs(colour);
        }
        float w2 = (k1 - intensity) * wt;
        for (uint32_t c = 0; c < 3; ++c) A[c] = A[c] + dir[i][c] * w2 * colour_sum;
        wi[i] = negative ? -w2 : w2;
    }
    for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, a + 4 * c, A[c]);
    call(vec3_normalize, rdram, ctx, {a});
    for (uint32_t c = 0; c < 3; ++c) A[c] = read_f32(rdram, a + 4 * c);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = read_u32(rdram, lights + 4 * i);
        float cosine = A[0] * dir[i][0] + A[1] * dir[i][1] + A[2] * dir[i][2];
        float share = cosine < 0.0f ? 0.0f : cosine, ambient = cosine < 0.0f ? k2 : k2 - cosine;
        for (uint32_t c = 0; c < 3; ++c) {
            float colour = read_f32(rdram, l + 0x10 + 4 * c);
            L[c] = L[c] + colour * share * wi[i];
            H[c] = H[c] + colour * ambient * wi[i];
        }
        if (l == flicker) {
            float f = actor_float(actor_phase_wave, rdram, ctx, l);
            for (uint32_t c = 0; c < 3; ++c) {
                L[c] = L[c] + f * share * wi[i];
                H[c] = H[c] + f * ambient * wi[i];
            }
        }
    }
    for (uint32_t c = 0; c < 3; ++c) {
        B[c] = B[c] + H[c] * 0.5f;
        if (B[c] < 0.0f) L[c] = L[c] + B[c];
    }
    // Colour bytes, B then L: above the upper bound 255, below the lower one 5.
    const float* values[2] = {B, L};
    for (uint32_t v = 0; v < 6; ++v) {
        float value = values[v / 3][v % 3];
        uint32_t bound = light_bounds + 12 * v;
        uint8_t byte = value > read_f32(rdram, bound)       ? 255
                       : value < read_f32(rdram, bound + 4) ? 5
                                                            : static_cast<uint8_t>(TRUNC_W_S(value));
        uint32_t at = out + 8 * (v / 3) + v % 3;
        write_u8(rdram, at, byte);
        write_u8(rdram, at + 4, byte);
    }
    float scale = read_f32(rdram, light_direction_scale);
    for (uint32_t c = 0; c < 3; ++c) write_u8(rdram, out + 0x10 + c, static_cast<uint8_t>(TRUNC_W_S(A[c] * scale)));
    kalvo::close_frame(ctx, 0x70);
}

// world_actor_contacts 0x002033D8  a0=world a1=mover a2=old position a3=new position
// Sets the state of each sensor the mover's new position enters (classes 7, 10
// and 6) or leaves (class 6), as the sensor's class flags ask for the mover's
// class (11, or 1 and 12); classes 7 and 10 also need the two to overlap in height.
void world_actor_contacts(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), m = arg(ctx, 1), old_p = arg(ctx, 2), new_p = arg(ctx, 3);
    float nx = read_f32(rdram, new_p), nz = read_f32(rdram, new_p + 8);
    if (read_f32(rdram, old_p) == nx && read_f32(rdram, old_p + 4) == read_f32(rdram, new_p + 4) &&
        read_f32(rdram, old_p + 8) == nz)
        return;
    uint32_t mover_class = actor_class(rdram, m);
    bool is11 = mover_class == 11, is1or12 = mover_class == 1 || mover_class == 12;
    float m_bottom = read_f32(rdram, m + 8) + actor_float(actor_base_offset, rdram, ctx, m);
    float m_top = m_bottom + actor_float(actor_height, rdram, ctx, m);
    uint32_t n = list_count(rdram, w, wr::sensor_count, wr::sensor_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t s = read_u32(rdram, w + wr::sensor_list + 4 * i);
        if (s == m) continue;
        uint32_t cls = read_u32(rdram, s + actor::class_record), id = read_u32(rdram, cls);
        uint32_t enter = 0, leave = 0, radius = 0, state = 1;
        bool vertical = true;
        if (id == 7) {
            enter = is11 ? 0x08 : is1or12 ? 0x10 : 0;
            radius = 0x28;
        } else if (id == 10) {
            enter = is11 ? 0x04 : is1or12 ? 0x08 : 0;
            radius = 0x20;
        } else if (id == 6) {
            enter = is11 ? 0x04 : is1or12 ? 0x08 : 0;
            leave = is11 ? 0x10 : is1or12 ? 0x20 : 0;
            radius = 0x20;
            state = 0;
            vertical = false;
        } else {
            continue;
        }
        if (vertical) {
            float s_bottom = read_f32(rdram, s + 8) + actor_float(actor_base_offset, rdram, ctx, s);
            float s_top = s_bottom + actor_float(actor_height, rdram, ctx, s);
            if (!(s_bottom <= m_top && m_bottom <= s_top)) continue;
        }
        uint32_t flags = read_u32(rdram, cls + 0x14);
        float dx = nx - read_f32(rdram, s + 4), dz = nz - read_f32(rdram, s + 0xC);
        float d2 = dx * dx + dz * dz;
        float r = read_f32(rdram, cls + radius);
        if ((flags & enter) != 0 && d2 <= r * r) call(actor_set_state, rdram, ctx, {s, s + actor::behaviour, state});
        if ((flags & leave) != 0) {
            float outer = read_f32(rdram, cls + 0x24);
            if (d2 > outer * outer) call(actor_set_state, rdram, ctx, {s, s + actor::behaviour, 1});
        }
    }
}

// world_light_query 0x00204D74  a0=world a1=point a2=light set out
// The default light set where the level has no lights loaded or lighting is off.
void world_light_query(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), p = arg(ctx, 1), out = arg(ctx, 2);
    if (call(world_has_lights, rdram, ctx, {w}) != 0 && read_u32(rdram, lighting_switch) != 0) {
        uint32_t sp = kalvo::open_frame(ctx, 0x40);
        uint32_t array = sp + 0x10, count = sp + 0x38;
        call(world_light_records_at, rdram, ctx, {w, p, array, count});
        call(world_solve_light_set, rdram, ctx, {array, read_u32(rdram, count), p, out});
        kalvo::close_frame(ctx, 0x40);
        return;
    }
    for (uint32_t i = 0; i < light_set_size; ++i) write_u8(rdram, out + i, read_u8(rdram, default_light_set + i));
}

// world_nearest_node 0x00205774  a0=world a1=path a2=point -> v0=index of the path's
// node nearest to the point (the game's start value for a path without nodes)
// The index is carried as a float, as the game does; its conversion is the
// runtime's checked one. Nodes past the end of the path's node table are not read.
void world_nearest_node(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), p = arg(ctx, 2);
    uint32_t path = block_entry(rdram, read_u32(rdram, w + wr::paths), arg(ctx, 1));
    uint32_t nodes = block_entry(rdram, path, 1), nodes_end = block_entry_end(rdram, path, 1);
    int32_t count = read_s32(rdram, nodes + 4);
    float index = read_f32(rdram, node_start), best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t node = nodes + 8 + static_cast<uint32_t>(i) * path_node_size;
        if (!fits(node, 12, nodes, nodes_end)) break;
        float d = distance_sq(rdram, node, p);
        if (index < 0.0f || d < best) {
            index = static_cast<float>(i);
            best = d;
        }
    }
    kalvo::set_result_s32(ctx, TRUNC_W_S(index));
}

// world_has_lights  a0=world -> v0=1 when a fetched cell holds lights
void world_has_lights(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), n = list_count(rdram, w, wr::cell_count, wr::cell_capacity);
    for (uint32_t i = 0; i < n; ++i)
        if (read_u32(rdram, block_entry(rdram, cell_data(rdram, w, i), 2) + 4) != 0) return set_result_u32(ctx, 1);
    set_result_u32(ctx, 0);
}

// world_light_records_at  a0=world a1=point a2=array out (up to ten addresses) a3=count out
// The lights of the first fetched cell holding the point in plan whose boxes
// hold it (min <= p < max); the walk stops at the end of the cell's lights.
void world_light_records_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), p = arg(ctx, 1), out = arg(ctx, 2), count_out = arg(ctx, 3);
    float px = read_f32(rdram, p), py = read_f32(rdram, p + 4), pz = read_f32(rdram, p + 8);
    uint32_t cells = list_count(rdram, w, wr::cell_count, wr::cell_capacity), found = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        uint32_t box = cell_box(rdram, w, i);
        if (!(read_f32(rdram, box) <= px && px <= read_f32(rdram, box + 8) && read_f32(rdram, box + 4) <= pz &&
              pz <= read_f32(rdram, box + 0xC)))
            continue;
        uint32_t data = cell_data(rdram, w, i);
        uint32_t table = block_entry(rdram, data, 2), end = block_entry_end(rdram, data, 2);
        uint32_t stride = read_u32(rdram, table), count = read_u32(rdram, table + 4);
        float pt[3] = {px, py, pz};
        for (uint32_t j = 0; j < count && found < max_lights; ++j) {
            uint64_t at = uint64_t{table} + 8 + uint64_t{j} * stride;
            if (at + light_size > end) break;
            uint32_t l = static_cast<uint32_t>(at);
            bool inside = true;
            for (uint32_t c = 0; c < 3; ++c)
                inside = inside && read_f32(rdram, l + 0xA8 + 4 * c) <= pt[c] && pt[c] < read_f32(rdram, l + 0xB4 + 4 * c);
            if (inside) write_u32(rdram, out + 4 * found++, l);
        }
        break;
    }
    write_u32(rdram, count_out, found);
}

// world_find_nearest_class5_first  a0=world a1=record (position at +4) -> v0=actor or 0
void world_find_nearest_class5_first(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, nearest_class5(rdram, ctx, arg(ctx, 0), arg(ctx, 1), wr::class5_list, wr::class5_count));
}

// world_find_nearest_class5 0x002050F4  a0=world a1=record (position at +4) -> v0=actor or 0
void world_find_nearest_class5(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx,
                   nearest_class5(rdram, ctx, arg(ctx, 0), arg(ctx, 1), wr::class5_second_list, wr::class5_second_count));
}

// world_find_nearest_of_class  a0=world a1=actor a2=class -> v0=nearest other actor of
// that class on the update list, or 0
void world_find_nearest_of_class(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), a = arg(ctx, 1), cls = arg(ctx, 2), best = 0;
    uint32_t n = list_count(rdram, w, wr::update_count, wr::update_capacity);
    float best_d = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t b = read_u32(rdram, w + wr::update_list + 4 * i);
        if (b == a || actor_class(rdram, b) != cls) continue;
        float d = distance_sq(rdram, b + actor::position, a + actor::position);
        if (best == 0 || d < best_d) {
            best = b;
            best_d = d;
        }
    }
    set_result_u32(ctx, best);
}

// world_find_actors_by_class  a0=world a1=class a2=sub-kind a3=array out sp+16=capacity
// -> v0=number stored
void world_find_actors_by_class(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), cls = arg(ctx, 1), out = arg(ctx, 3);
    int16_t sub = static_cast<int16_t>(arg(ctx, 2));
    int32_t cap = kalvo::arg_s32(rdram, ctx, 4), stored = 0;
    ActorRange range = actor_range(rdram, w, false);
    for (uint32_t i = range.first; i < range.end && stored < cap; ++i) {
        uint32_t a = range.array + i * actor_size, record = read_u32(rdram, a + actor::class_record);
        if (read_u32(rdram, record) == cls && read_s16(rdram, record + 0xC) == sub) write_u32(rdram, out + 4 * stored++, a);
    }
    kalvo::set_result_s32(ctx, stored);
}

// world_count_class12  a0=world -> v0=number of class-12 actors from +0xF0 on
void world_count_class12(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), n = 0;
    ActorRange range = actor_range(rdram, w, false);
    for (uint32_t i = range.first; i < range.end; ++i)
        if (actor_class(rdram, range.array + i * actor_size) == 12) ++n;
    set_result_u32(ctx, n);
}

// world_pick_class13  a0=world
// Lists up to 32 class-13 actors of the whole array; the slot takes the first
// listed one whose class record's +0xC is 0.
void world_pick_class13(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), listed = 0, slot = 0;
    for (uint32_t i = 0; i < 32; ++i) write_u32(rdram, w + wr::class13_list + 4 * i, 0);
    ActorRange range = actor_range(rdram, w, true);
    for (uint32_t i = range.first; i < range.end && listed < 32; ++i) {
        uint32_t a = range.array + i * actor_size, record = read_u32(rdram, a + actor::class_record);
        if (read_u32(rdram, record) != 13) continue;
        write_u32(rdram, w + wr::class13_list + 4 * listed++, a);
        if (slot == 0 && read_s16(rdram, record + 0xC) == 0) slot = a;
    }
    write_u32(rdram, w + wr::class13_slot, slot);
}

// world_transfer_owned  a0=world a1=owner -> v0=the new owner
// The first actor on the update list owned by the owner becomes free and the
// owner of the others; with none owned the result is 0.
void world_transfer_owned(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), o = arg(ctx, 1), heir = 0;
    uint32_t n = list_count(rdram, w, wr::update_count, wr::update_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = read_u32(rdram, w + wr::update_list + 4 * i);
        if (read_u32(rdram, a + actor::owner) != o) continue;
        if (heir == 0) {
            heir = a;
            write_u32(rdram, a + actor::owner, 0);
        } else {
            write_u32(rdram, a + actor::owner, heir);
        }
    }
    set_result_u32(ctx, heir);
}

// world_clear_owned  a0=world a1=owner: actors on the update list it owns become free
void world_clear_owned(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), o = arg(ctx, 1);
    uint32_t n = list_count(rdram, w, wr::update_count, wr::update_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = read_u32(rdram, w + wr::update_list + 4 * i);
        if (read_u32(rdram, a + actor::owner) == o) write_u32(rdram, a + actor::owner, 0);
    }
}

}  // namespace game
