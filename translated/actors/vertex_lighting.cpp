// Baked model lighting: a per-instance copy of a model's vertices whose colours
// are lit for the place where the model stands, by the light volumes that
// overlap its box or, without any volume nearby, by the level's directional
// light. Vertices lit by a glowing volume are marked for the per-frame glow and
// keep base colours beside the copy. The resource cache builds the copy once,
// through the creation hook.
//
// The work array of one colour per vertex ends where the main heap begins, so a
// model of more vertices than it holds gets no copy. Every pass indexes it by
// vertex: a vertex that keeps its authored colour takes no light but keeps its
// slot, so the colours of the vertices after it stay their own.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using collision::write_vec;
using anim::block_entry;
namespace lv = light_volume;

constexpr uint32_t k_work = 0x800D3A08;
constexpr uint32_t k_main_heap = 0x800DCA08;
constexpr uint32_t k_work_vectors = (k_main_heap - k_work) / 12;
constexpr uint32_t k_max_lights = 64;
constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_world_resources = 0x1278;
constexpr uint32_t k_world_environment = 0x174C;
constexpr uint32_t k_volumes_on = 0x800ACBE0;
// Game-data constants.
constexpr uint32_t k_glow_step1 = 0x800A7D3C;
constexpr uint32_t k_glow_step2 = 0x800A7D40;
constexpr uint32_t k_glow_least = 0x800A7D44;
constexpr uint32_t k_turned_away_shade = 0x800A7D48;
constexpr uint32_t k_shade_offset = 0x800A7D4C;
constexpr uint32_t k_shade_factor = 0x800A7D50;
constexpr uint32_t k_far_red = 0x800A7D7C;
constexpr uint32_t k_far_blue = 0x800A7D80;
constexpr uint32_t k_glow_label = 0x800A7D54;
constexpr uint32_t k_plain_label = 0x800A7D6C;
constexpr uint32_t k_offsets_unset = 0xDEADBEEF;

// Vertex flags.
constexpr uint16_t k_keep_colour = 0x80;
constexpr uint16_t k_glow_bits = 0x7C;

constexpr uint32_t k_vertex_bytes = 16;
constexpr uint32_t k_matrix_bytes = 64;
constexpr uint32_t k_actor_box = 0xDC;
constexpr uint32_t k_actor_matrices = 0xB8;

// The vertices of a vertex block in group order, each with its index, up to
// what the work array holds.
struct VertexWalk {
    uint32_t block, groups, group = 0, in_group = 0, count = 0, taken = 0, index = 0, vertex = 0;
    VertexWalk(uint8_t* rdram, uint32_t b) : block(b), groups(read_u32(rdram, b)) {}
    bool next(uint8_t* rdram) {
        while (in_group == count) {
            if (group >= groups) return false;
            count = read_u32(rdram, block_entry(rdram, block, group) + 4);
            in_group = 0;
            ++group;
        }
        if (taken >= k_work_vectors) return false;
        vertex = block_entry(rdram, block, group - 1) + 8 + k_vertex_bytes * in_group++;
        index = taken++;
        return true;
    }
};

// The vertex count of a block, stopping once it passes what the work array holds.
uint32_t vertex_count(uint8_t* rdram, uint32_t block) {
    uint64_t n = 0;
    uint32_t groups = read_u32(rdram, block);
    for (uint32_t g = 0; g < groups && n <= k_work_vectors; ++g) n += read_u32(rdram, block_entry(rdram, block, g) + 4);
    return n > k_work_vectors ? k_work_vectors + 1 : static_cast<uint32_t>(n);
}

uint32_t work_vector(uint32_t work, uint32_t i) { return work + 12 * i; }
void add_work(uint8_t* rdram, uint32_t work, uint32_t i, Vec3 v) {
    Vec3 w = read_vec(rdram, work_vector(work, i));
    write_vec(rdram, work_vector(work, i), {w.x + v.x, w.y + v.y, w.z + v.z});
}

bool overlaps(uint8_t* rdram, uint32_t volume_box, uint32_t box) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float vmin = read_f32(rdram, volume_box + 4 * axis), vmax = read_f32(rdram, volume_box + 12 + 4 * axis);
        float bmin = read_f32(rdram, box + 4 * axis), bmax = read_f32(rdram, box + 12 + 4 * axis);
        if (!(vmin < bmax && bmin < vmax)) return false;
    }
    return true;
}

// The 32-bit sum of a volume's light-to-world words: the identity by which one
// volume listed in two loaded resources is taken once.
uint32_t volume_identity(uint8_t* rdram, uint32_t v) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 16; ++k) sum += read_u32(rdram, v + lv::light_to_world + 4 * k);
    return sum;
}

struct Gathered {
    uint32_t count = 0;
    bool glow = false;
};

// Takes the volumes of one light block's entry 2 that overlap the box, up to
// the list's room; with `unique`, a volume whose identity is listed already is
// skipped. Returns false once the list is full.
bool gather_block(uint8_t* rdram, uint32_t block, uint32_t box, uint32_t list, Gathered& g, bool unique) {
    uint32_t table = block_entry(rdram, block, 2);
    uint32_t n = read_u32(rdram, table + 4);
    for (uint32_t i = 0; i < n; ++i) {
        if (g.count >= k_max_lights) return false;
        uint32_t v = table + 8 + lv::bytes * i;
        if (!overlaps(rdram, v + lv::box, box)) continue;
        if (unique) {
            uint32_t id = volume_identity(rdram, v);
            bool seen = false;
            for (uint32_t k = 0; k < g.count && !seen; ++k) seen = volume_identity(rdram, read_u32(rdram, list + 4 * k)) == id;
            if (seen) continue;
        }
        write_u32(rdram, list + 4 * g.count++, v);
        if (read_u8(rdram, v + lv::glow_kind) != 0) g.glow = true;
    }
    return g.count < k_max_lights;
}

// The world's loaded resources: {holder, plan rectangle} pairs; the holder's
// first word is the resource's data block.
Gathered gather_world(uint8_t* rdram, uint32_t box, uint32_t list) {
    Gathered g;
    int32_t n = read_s32(rdram, k_world + k_world_resources);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t e = k_world + k_world_resources + 4 + 8 * static_cast<uint32_t>(i);
        uint32_t rect = read_u32(rdram, e + 4);
        float rx0 = read_f32(rdram, rect), rz0 = read_f32(rdram, rect + 4);
        float rx1 = read_f32(rdram, rect + 8), rz1 = read_f32(rdram, rect + 12);
        float bx0 = read_f32(rdram, box), bz0 = read_f32(rdram, box + 8);
        float bx1 = read_f32(rdram, box + 12), bz1 = read_f32(rdram, box + 20);
        if (!(rx0 < bx1 && bx0 < rx1 && rz0 < bz1 && bz0 < rz1)) continue;
        if (!gather_block(rdram, read_u32(rdram, read_u32(rdram, e)), box, list, g, true)) break;
    }
    return g;
}

Gathered gather(uint8_t* rdram, uint32_t box, uint32_t block, uint32_t list) {
    if (block == 0) return gather_world(rdram, box, list);
    Gathered g;
    gather_block(rdram, block, box, list, g, false);
    return g;
}

// The float form of the matrix that carries a vertex: its node's with
// `per_vertex`, else the first; a node past `nodes` takes the first.
uint32_t vertex_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t fixed, uint32_t flags, bool per_vertex,
                       uint32_t nodes, uint32_t first, uint32_t own) {
    uint32_t node = flags >> 8;
    if (!per_vertex || node == 0 || node >= nodes) return first;
    call(guMtxL2F, rdram, ctx, {own, fixed + k_matrix_bytes * node});
    return own;
}

Vec3 vertex_normal(uint8_t* rdram, uint32_t v) {
    return {static_cast<float>(read_s8(rdram, v + 0xC)), static_cast<float>(read_s8(rdram, v + 0xD)),
            static_cast<float>(read_s8(rdram, v + 0xE))};
}

void light_volumes_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t count, uint32_t block,
                        uint32_t fixed, uint32_t work, bool per_vertex, uint32_t nodes) {
    uint32_t frame = 0x18 + 2 * k_matrix_bytes + 5 * 12 + 8;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    uint32_t first = sp + 0x18, own = first + k_matrix_bytes, in = own + k_matrix_bytes, p = in + 12, n = p + 12,
             colour = n + 12, strength = colour + 12;
    call(guMtxL2F, rdram, ctx, {first, fixed});
    if (count > k_max_lights) count = k_max_lights;
    for (VertexWalk walk(rdram, block); walk.next(rdram);) {
        uint32_t v = walk.vertex;
        uint16_t flags = read_u16(rdram, v + 6);
        if ((flags & k_keep_colour) != 0) continue;
        uint32_t m = vertex_matrix(rdram, ctx, fixed, flags, per_vertex, nodes, first, own);
        write_vec(rdram, in, {static_cast<float>(read_s16(rdram, v)), static_cast<float>(read_s16(rdram, v + 2)),
                              static_cast<float>(read_s16(rdram, v + 4))});
        call(mtx_mul_point, rdram, ctx, {m, in, p});
        write_vec(rdram, in, vertex_normal(rdram, v));
        call(mtx_mul_dir, rdram, ctx, {m, in, n});
        Vec3 pw = read_vec(rdram, p), nw = read_vec(rdram, n), sum{0.0f, 0.0f, 0.0f};
        uint32_t glow_kind = 0, phase = 0;
        float s = 0.0f;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t light = read_u32(rdram, list + 4 * k);
            uint32_t box = light + lv::box;
            bool holds = true;
            for (uint32_t axis = 0; axis < 3 && holds; ++axis) {
                float c = axis == 0 ? pw.x : axis == 1 ? pw.y : pw.z;
                holds = read_f32(rdram, box + 4 * axis) <= c && c < read_f32(rdram, box + 12 + 4 * axis);
            }
            if (!holds) continue;
            if (call_stacked(light_volume_contribution, rdram, ctx,
                             {light, fbits(pw.x), fbits(pw.y), fbits(pw.z), fbits(nw.x), fbits(nw.y), fbits(nw.z),
                              light + lv::world_to_light, colour, strength}) == 0)
                continue;
            Vec3 c = read_vec(rdram, colour);
            sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
            uint32_t kind = read_u8(rdram, light + lv::glow_kind);
            if (kind != 0) {
                glow_kind = kind;
                phase = read_u8(rdram, light + lv::phase);
                s = read_f32(rdram, strength);
            }
        }
        if (glow_kind != 0) {
            uint32_t step = s < read_f32(rdram, k_glow_step2) ? 2 : s < read_f32(rdram, k_glow_step1) ? 1 : 0;
            uint32_t slot;
            if (glow_kind == 1) {
                slot = phase % 7 + 1;
            } else {
                uint32_t ux = static_cast<uint32_t>(kalvo::checked_convert<int32_t>(pw.x));
                uint32_t uy = static_cast<uint32_t>(kalvo::checked_convert<int32_t>(pw.y));
                uint32_t uz = static_cast<uint32_t>(kalvo::checked_convert<int32_t>(pw.z));
                slot = (ux / 10 + uy / 10 + uz / 10) % 7 + 1;
            }
            flags = static_cast<uint16_t>((flags & ~k_glow_bits) | (slot << 4) | (step << 2));
            if (s < read_f32(rdram, k_glow_least)) flags = static_cast<uint16_t>(flags & ~k_glow_bits);
            write_u16(rdram, v + 6, flags);
        }
        add_work(rdram, work, walk.index, sum);
    }
    kalvo::close_frame(ctx, frame);
}

void directional_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t block, uint32_t fixed, uint32_t work,
                      bool per_vertex, uint32_t nodes) {
    uint32_t frame = 0x18 + 2 * k_matrix_bytes + 3 * 12;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    uint32_t first = sp + 0x18, own = first + k_matrix_bytes, light = own + k_matrix_bytes, in = light + 12,
             n = in + 12;
    uint32_t env = read_u32(rdram, k_world + k_world_environment);
    write_vec(rdram, light, {static_cast<float>(read_s8(rdram, env + 0x11)), static_cast<float>(read_s8(rdram, env + 0x12)),
                             static_cast<float>(read_s8(rdram, env + 0x13))});
    call(vec3_normalize, rdram, ctx, {light});
    Vec3 l = read_vec(rdram, light);
    call(guMtxL2F, rdram, ctx, {first, fixed});
    float offset = read_f32(rdram, k_shade_offset), factor = read_f32(rdram, k_shade_factor);
    float away = read_f32(rdram, k_turned_away_shade);
    for (VertexWalk walk(rdram, block); walk.next(rdram);) {
        uint32_t v = walk.vertex;
        uint16_t flags = read_u16(rdram, v + 6);
        if ((flags & k_keep_colour) != 0) continue;
        uint32_t m = vertex_matrix(rdram, ctx, fixed, flags, per_vertex, nodes, first, own);
        write_vec(rdram, in, vertex_normal(rdram, v));
        call(mtx_mul_dir, rdram, ctx, {m, in, n});
        Vec3 nn = read_vec(rdram, n);
        float d = nn.x * l.x + nn.y * l.y + nn.z * l.z;
        float shade = d >= 0.0f ? (d + offset) * factor : away;
        add_work(rdram, work, walk.index, {shade, shade, shade});
    }
    kalvo::close_frame(ctx, frame);
}

uint8_t clamp_colour(float c) {
    int32_t i = kalvo::checked_convert<int32_t>(c);
    if (i < 0) return 0;
    return static_cast<uint8_t>(i > 255 ? 255 : i);
}

int32_t total_world_volumes(uint8_t* rdram) {
    int32_t n = read_s32(rdram, k_world + k_world_resources), total = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t holder = read_u32(rdram, k_world + k_world_resources + 4 + 8 * static_cast<uint32_t>(i));
        total += read_s32(rdram, block_entry(rdram, read_u32(rdram, holder), 2) + 4);
    }
    return total;
}
}  // namespace

// model_light_volumes 0x0021C6CC  a0=light list a1=count a2=vertex block a3=node
// matrices sp+0x10=work array sp+0x14=per-vertex matrix flag
// Called alone it knows no node count: a vertex may name any of 256 nodes.
void model_light_volumes(uint8_t* rdram, kalvo_context* ctx) {
    light_volumes_pass(rdram, ctx, reg(ctx, 0), reg(ctx, 1), reg(ctx, 2), reg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4),
                       kalvo::arg_u32(rdram, ctx, 5) != 0, 256);
}

// model_store_base_colours 0x0021CC14  a0=vertex block a1=base colours (4 bytes a vertex)
void model_store_base_colours(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t base = reg(ctx, 1);
    for (VertexWalk walk(rdram, reg(ctx, 0)); walk.next(rdram);) {
        for (uint32_t c = 0; c < 3; ++c) {
            uint8_t b = read_u8(rdram, walk.vertex + 0xC + c);
            write_u8(rdram, base + 4 * walk.index + c, static_cast<uint8_t>(b < 30 ? 30 : b > 225 ? 225 : b));
        }
    }
}

// model_light_directional 0x0021CD24  a0=vertex block a1=node matrices a2=work
// array a3=per-vertex matrix flag
void model_light_directional(uint8_t* rdram, kalvo_context* ctx) {
    directional_pass(rdram, ctx, reg(ctx, 0), reg(ctx, 1), reg(ctx, 2), reg(ctx, 3) != 0, 256);
}

// light_gather_world 0x0021CF34  a0=box a1=list (64 words) a2=count out -> v0=1
// when a glowing volume was taken
void light_gather_world(uint8_t* rdram, kalvo_context* ctx) {
    Gathered g = gather_world(rdram, reg(ctx, 0), reg(ctx, 1));
    write_u32(rdram, reg(ctx, 2), g.count);
    set_result_u32(ctx, g.glow ? 1 : 0);
}

// model_add_colour_offsets 0x0021D1A8  a0=model data a1=vertex count a2=work array
void model_add_colour_offsets(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t offsets = block_entry(rdram, reg(ctx, 0), 5);
    uint32_t n = reg(ctx, 1), work = reg(ctx, 2);
    if (read_u32(rdram, offsets) == 0) return;
    uint32_t packed = block_entry(rdram, offsets, 0) + 8;
    for (uint32_t i = 0; i < n && i < k_work_vectors; ++i) {
        uint32_t w = read_u32(rdram, packed + 4 * i);
        add_work(rdram, work, i, {2.0f * static_cast<float>(static_cast<int8_t>(w >> 16)),
                            2.0f * static_cast<float>(static_cast<int8_t>(w >> 8)),
                            2.0f * static_cast<float>(static_cast<int8_t>(w))});
    }
}

// model_write_colours 0x0021D280  a0=vertex block a1=work array
void model_write_colours(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t work = reg(ctx, 1);
    for (VertexWalk walk(rdram, reg(ctx, 0)); walk.next(rdram);) {
        uint32_t v = walk.vertex;
        if ((read_u16(rdram, v + 6) & k_keep_colour) != 0) continue;
        Vec3 c = read_vec(rdram, work_vector(work, walk.index));
        write_u8(rdram, v + 0xC, clamp_colour(c.x));
        write_u8(rdram, v + 0xD, clamp_colour(c.y));
        write_u8(rdram, v + 0xE, clamp_colour(c.z));
    }
}

// model_unpack_data 0x0021D3DC  a0=model data a1=light block of a prop or 0
// a2=model box a3=node matrices sp+0x10=1 when each vertex takes its node's matrix
// -> v0=the allocation holding the lit copy, 0 when the heap has no room or the
// model has more vertices than the work array holds
void model_unpack_data(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t data = reg(ctx, 0), lights = reg(ctx, 1), box = reg(ctx, 2), fixed = reg(ctx, 3);
    bool per_vertex = kalvo::arg_u32(rdram, ctx, 4) != 0;
    uint32_t nodes = per_vertex ? read_u32(rdram, block_entry(rdram, data, 1)) : 1;
    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 4 * k_max_lights);
    uint32_t list = sp + 0x18;
    Gathered g = gather(rdram, box, lights, list);
    uint32_t vertices = block_entry(rdram, data, 0);
    uint32_t n = vertex_count(rdram, vertices);
    uint32_t result = 0;
    if (n <= k_work_vectors) {
        for (uint32_t i = 0; i < n; ++i) write_vec(rdram, work_vector(k_work, i), {0.0f, 0.0f, 0.0f});
        uint32_t size = read_u32(rdram, data + 8) - read_u32(rdram, data + 4);
        uint32_t header = g.glow ? 16 : 8;
        uint32_t bytes = size + header + (g.glow ? 4 * n : 0);
        result = call(heap_alloc_tagged, rdram, ctx, {0, bytes, 0, g.glow ? k_glow_label : k_plain_label});
    }
    if (result != 0) {
        uint32_t block = read_u32(rdram, result);
        uint32_t size = read_u32(rdram, data + 8) - read_u32(rdram, data + 4);
        uint32_t copy = block + (g.glow ? 16 : 8);
        write_u32(rdram, block, g.glow ? 1 : 0);
        if (g.glow) {
            write_u32(rdram, block + 4, 16);
            write_u32(rdram, block + 8, 16 + size);
            write_u32(rdram, block + 12, k_offsets_unset);
        }
        call(memcpy, rdram, ctx, {copy, vertices, size});
        call(model_add_colour_offsets, rdram, ctx, {data, n, k_work});
        if (read_u32(rdram, k_volumes_on) == 0) {
            directional_pass(rdram, ctx, copy, fixed, k_work, per_vertex, nodes);
        } else if (g.count != 0) {
            light_volumes_pass(rdram, ctx, list, g.count, copy, fixed, k_work, per_vertex, nodes);
        } else if (total_world_volumes(rdram) > 0) {
            // Volumes elsewhere in the level but none here: the level's fixed colour.
            float red = read_f32(rdram, k_far_red), blue = read_f32(rdram, k_far_blue);
            for (uint32_t i = 0; i < n; ++i) write_vec(rdram, work_vector(k_work, i), {red, 0.0f, blue});
        } else {
            directional_pass(rdram, ctx, copy, fixed, k_work, per_vertex, nodes);
        }
        call(model_write_colours, rdram, ctx, {copy, k_work});
        if (g.glow) call(model_store_base_colours, rdram, ctx, {copy, block + 16 + size});
    }
    kalvo::close_frame(ctx, 0x18 + 4 * k_max_lights);
    set_result_u32(ctx, result);
}

// actor_lit_copy_hook 0x0021B1F0  a0=actor a1=load request {source entry, second}
// The creation hook of an actor's lit copy; an actor not posed this frame has no
// matrices to light by and hands back no copy.
void actor_lit_copy_hook(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = reg(ctx, 0), request = reg(ctx, 1);
    uint32_t matrices = read_u32(rdram, a + k_actor_matrices);
    uint32_t copy = 0;
    if (matrices != 0)
        copy = call_stacked(model_unpack_data, rdram, ctx,
                            {read_u32(rdram, read_u32(rdram, request)), 0, a + k_actor_box, matrices, 1});
    call(res_slot_pair_set, rdram, ctx, {0, request, copy});
}

// light_gather 0x0021D8C8  a0=box a1=light block or 0 a2=list a3=count out -> v0=1
// when a glowing volume was taken
void light_gather(uint8_t* rdram, kalvo_context* ctx) {
    Gathered g = gather(rdram, reg(ctx, 0), reg(ctx, 1), reg(ctx, 2));
    write_u32(rdram, reg(ctx, 3), g.count);
    set_result_u32(ctx, g.glow ? 1 : 0);
}

// light_count_world 0x0021DA30  -> v0=the light volumes of all loaded level resources
void light_count_world(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, static_cast<uint32_t>(total_world_volumes(rdram)));
}

// vertex_block_count 0x0021DAB0  a0=vertex block -> v0=its vertex count
void vertex_block_count(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = reg(ctx, 0), n = 0;
    uint32_t groups = read_u32(rdram, block);
    for (uint32_t g = 0; g < groups; ++g) n += read_u32(rdram, block_entry(rdram, block, g) + 4);
    set_result_u32(ctx, n);
}

}  // namespace game
