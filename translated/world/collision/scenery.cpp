// The scenery hook: the step as a ray against the collision meshes of the
// placed models near it. Groups and records are culled by their rectangles and
// boxes, the models are opened nearest first, and their collision display lists
// (vertex loads and triangles) are walked in step space, a look-at frame whose
// -z axis runs along the step, so that a triangle is crossed exactly when the
// origin lies inside its projection and its plane meets the axis in front.
//
// Model data comes from the ROM and may be damaged: every offset table, list
// command and vertex is read only inside the model's block as its resource entry
// sizes it, a vertex load that would leave the 32-slot buffer is skipped, and
// a triangle names only slots loaded in this walk.
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
using namespace collision;
namespace r = move_request;
namespace sw = scenery_walk;

constexpr uint32_t k_up = 0x800A9E08;
constexpr uint32_t k_look = 0x800A9E0C;
constexpr uint32_t k_degenerate_right = 0x800A9E10;
constexpr uint32_t k_unit = 0x800A9E14;
constexpr uint32_t group_count = 0x800C3CF8;
constexpr uint32_t group_entries = 0x800C3CFC;
// The group entries end where the world record's object manager begins.
constexpr int32_t max_groups = 128;
constexpr uint32_t scenery_size = 144;
constexpr uint32_t max_candidates = 512;
constexpr uint32_t buffer_slots = 32;
constexpr uint32_t slot_size = 20;

// The hook's frame: the walk record, then the candidates {record, t}.
constexpr uint32_t hook_walk = 0x18;
constexpr uint32_t hook_t = hook_walk + sw::size;
constexpr uint32_t hook_candidates = hook_t + 8;
constexpr uint32_t hook_frame = hook_candidates + 8 * max_candidates;

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float at(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The segment from the mover to the target against a box of `axes` axes: the
// box's minima at `box` and maxima `axes` words later; `used` names the axes
// of the points (x, y, z = 0, 1, 2) that the box's axes stand for.
bool segment_enters(uint8_t* rdram, uint32_t mr, uint32_t box, int axes, const int used[], float& t) {
    const Vec3 x = read_vec(rdram, read_u32(rdram, mr + r::mover) + mover::position);
    const Vec3 target = read_vec(rdram, mr + r::target);
    auto lo = [&](int a) { return read_f32(rdram, box + 4 * a); };
    auto hi = [&](int a) { return read_f32(rdram, box + 4 * (a + axes)); };
    bool inside = true;
    for (int a = 0; a < axes; ++a) inside = inside && lo(a) <= at(x, used[a]) && at(x, used[a]) <= hi(a);
    if (inside) {
        t = 0.0f;
        return true;
    }
    const float fraction = read_f32(rdram, mr + r::fraction);
    for (int a = 0; a < axes; ++a) {
        const float from = at(x, used[a]), to = at(target, used[a]);
        if (to == from) continue;
        const float face = to > from ? lo(a) : hi(a);
        const float s = (face - from) / (to - from);
        if (!(s < fraction)) continue;
        bool within = true;
        for (int b = 0; b < axes; ++b) {
            if (b == a) continue;
            const float p = at(x, used[b]) + (at(target, used[b]) - at(x, used[b])) * s;
            within = within && lo(b) <= p && p <= hi(b);
        }
        if (within) {
            t = s;
            return true;
        }
    }
    return false;
}

void segment_result(uint8_t* rdram, kalvo_context* ctx, bool hit, float t) {
    if (hit) write_f32(rdram, reg(ctx, 2), t);
    kalvo::set_result_u32(ctx, hit ? 1 : 0);
}

// The extent of the model block being walked, as its resource entry sizes it.
struct Extent {
    uint32_t lo, hi;
    bool holds(uint32_t a, uint64_t n) const { return a >= lo && a <= hi && n <= hi - a; }
};
Extent extent_of(uint8_t* rdram, uint32_t walk) {
    return {read_u32(rdram, walk + sw::block_start), read_u32(rdram, walk + sw::block_end)};
}

// Entry i of an offset-table block inside the extent: its start and end, or
// false when the block, its offsets or the entry lie outside or i is past its count.
bool entry_of(uint8_t* rdram, kalvo_context* ctx, const Extent& e, uint32_t block, int32_t i, uint32_t& start,
              uint32_t& end) {
    if (i < 0 || !e.holds(block, 4)) return false;
    const int32_t count = kalvo::read_s32(rdram, block);
    if (i >= count || !e.holds(block + 4, 4ull * (static_cast<uint32_t>(i) + 2))) return false;
    start = call(blk_entry, rdram, ctx, {block, static_cast<uint32_t>(i)});
    end = call(blk_entry, rdram, ctx, {block, static_cast<uint32_t>(i) + 1});
    return e.holds(start, 0) && e.holds(end, 0) && start <= end;
}

uint32_t outcode(float x, float y, float z, float far) {
    uint32_t c = x < 0.0f ? 0x1 : 0x2;
    c |= y >= 0.0f ? 0x4 : 0x8;
    if (z >= 0.0f) c |= 0x10;
    else if (z < far) c |= 0x20;
    return c;
}
}  // namespace

// coll_segment_box_t 0x002775D0  a0=move_request a1=box {min, max} a2=t out -> v0=1 on a hit
// The entry fraction through the face the step comes from; 0 from inside, and
// negative from outside behind a face (the candidate only sorts earlier).
void coll_segment_box_t(uint8_t* rdram, kalvo_context* ctx) {
    static constexpr int xyz[] = {0, 1, 2};
    float t = 0.0f;
    const bool hit = segment_enters(rdram, reg(ctx, 0), reg(ctx, 1), 3, xyz, t);
    segment_result(rdram, ctx, hit, t);
}

// coll_segment_rect_t 0x002778F8  a0=move_request a1=plan rectangle {xmin, zmin, xmax, zmax}
// a2=t out -> v0=1 on a hit: the box test in plan
void coll_segment_rect_t(uint8_t* rdram, kalvo_context* ctx) {
    static constexpr int xz[] = {0, 2};
    float t = 0.0f;
    const bool hit = segment_enters(rdram, reg(ctx, 0), reg(ctx, 1), 2, xz, t);
    segment_result(rdram, ctx, hit, t);
}

// coll_hook_scenery 0x00279E88  a0=move_request
void coll_hook_scenery(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = reg(ctx, 0);
    const uint32_t m = read_u32(rdram, mr + r::mover), cls = read_u32(rdram, mr + r::coll_class);
    if (!(read_u32(rdram, cls + coll_class::flags) & 0x200000) || read_s8(rdram, cls + coll_class::wall_response) == 0)
        return;
    const Vec3 x = read_vec(rdram, m + mover::position), t = read_vec(rdram, mr + r::target);
    if (x.x == t.x && x.y == t.y && x.z == t.z) return;

    const uint32_t sp = kalvo::open_frame(ctx, hook_frame);
    const uint32_t walk = sp + hook_walk, t_out = sp + hook_t, list = sp + hook_candidates;
    write_u32(rdram, walk + sw::move_request, mr);
    const float up = read_f32(rdram, k_up);
    call_stacked(mtx_look_at, rdram, ctx,
                 {walk + sw::world_to_step, fbits(x.x), fbits(x.y), fbits(x.z), fbits(t.x), fbits(t.y), fbits(t.z), 0,
                  fbits(up), 0});
    const Vec3 step = read_vec(rdram, mr + r::step);
    const float far = -call_float(sqrtf, rdram, ctx, step.x * step.x + step.y * step.y + step.z * step.z);
    write_f32(rdram, walk + sw::far_end, far);
    write_f32(rdram, walk + sw::far_limit, far * read_f32(rdram, mr + r::fraction));
    const Vec3 lo{t.x < x.x ? t.x : x.x, t.y < x.y ? t.y : x.y, t.z < x.z ? t.z : x.z};
    const Vec3 hi{t.x > x.x ? t.x : x.x, t.y > x.y ? t.y : x.y, t.z > x.z ? t.z : x.z};
    auto skipped = [&] { return read_u32(rdram, mr + r::skip_hooks) != 0; };

    uint32_t n = 0;
    int32_t groups = kalvo::read_s32(rdram, group_count);
    if (groups > max_groups) groups = max_groups;
    for (int32_t g = 0; g < groups && !skipped(); ++g) {
        const uint32_t rect = read_u32(rdram, group_entries + 8 * g + 4);
        if (!(read_f32(rdram, rect) < hi.x && read_f32(rdram, rect + 8) > lo.x && read_f32(rdram, rect + 4) < hi.z &&
              read_f32(rdram, rect + 0xC) > lo.z))
            continue;
        if (call(coll_segment_rect_t, rdram, ctx, {mr, rect, t_out}) == 0) continue;
        const uint32_t block = read_u32(rdram, read_u32(rdram, group_entries + 8 * g));
        const uint32_t table = call(blk_entry_sized, rdram, ctx, {block, 0, t_out});
        const uint32_t size = read_u32(rdram, t_out);
        // A count the entry cannot hold reads as the records it holds.
        int32_t count = kalvo::read_s32(rdram, table + 4);
        const int32_t fits = size >= 8 ? static_cast<int32_t>((size - 8) / scenery_size) : 0;
        if (count > fits) count = fits;
        for (int32_t i = 0; i < count && !skipped() && n < max_candidates; ++i) {
            const uint32_t rec = table + 8 + scenery_size * static_cast<uint32_t>(i);
            if (read_u16(rdram, rec + 0x88) & 0x10) continue;
            const uint32_t box = rec + 0x68;
            if (!(read_f32(rdram, box) < hi.x && read_f32(rdram, box + 0xC) > lo.x && read_f32(rdram, box + 4) < hi.y &&
                  read_f32(rdram, box + 0x10) > lo.y && read_f32(rdram, box + 8) < hi.z && read_f32(rdram, box + 0x14) > lo.z))
                continue;
            if (call(coll_segment_box_t, rdram, ctx, {mr, box, t_out}) == 0) continue;
            write_u32(rdram, list + 8 * n, rec);
            write_u32(rdram, list + 8 * n + 4, read_u32(rdram, t_out));
            ++n;
        }
    }
    call_stacked(util_qsort, rdram, ctx, {list, n, 8, 0x0027A98C, 0x0027A950});
    for (uint32_t i = 0; i < n && !skipped(); ++i) {
        if (!(read_f32(rdram, list + 8 * i + 4) < read_f32(rdram, mr + r::fraction))) break;
        const uint32_t rec = read_u32(rdram, list + 8 * i);
        write_u32(rdram, walk + sw::record, rec);
        write_u32(rdram, walk + sw::kind, call(actor_tier_of, rdram, ctx, {rec}));
        call(coll_scenery_model, rdram, ctx, {walk});
    }
    kalvo::close_frame(ctx, hook_frame);
}

// coll_scenery_triangle 0x0027A2F4  a0=walk record a1=three addresses of vertex-buffer entries
// Answers the triangle when the step's ray passes through it from its front.
void coll_scenery_triangle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t walk = reg(ctx, 0), slots = reg(ctx, 1);
    Vec3 e[3];
    uint32_t source[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t s = read_u32(rdram, slots + 4 * i);
        e[i] = read_vec(rdram, s);
        source[i] = read_u32(rdram, s + 0x10);
    }
    if (!((e[1].x - e[0].x) * (e[2].y - e[1].y) - (e[2].x - e[1].x) * (e[1].y - e[0].y) < 0.0f)) return;
    // The origin on an edge counts as inside.
    for (uint32_t i = 0; i < 3; ++i) {
        const Vec3& a = e[i];
        const Vec3& b = e[(i + 1) % 3];
        if ((b.x - a.x) * a.y + (a.y - b.y) * a.x < 0.0f) return;
    }

    const uint32_t mr = read_u32(rdram, walk + sw::move_request);
    const uint32_t cls = read_u32(rdram, mr + r::coll_class), flags = read_u32(rdram, cls + coll_class::flags);
    const uint32_t kind = read_u32(rdram, walk + sw::kind), rec = read_u32(rdram, walk + sw::record);
    const uint32_t q = read_u32(rdram, current_query);
    const bool trigger = kind == 2 || kind == 8;
    if (trigger && (!(flags & 0x8) || read_u32(rdram, q + query::crossing) != 0)) return;

    const uint32_t sp = kalvo::open_frame(ctx, 0x50);
    const uint32_t corners = sp + 0x10, normal = sp + 0x40;
    Vec3 w[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t p = sp + 0x34;
        write_vec(rdram, p, {static_cast<float>(kalvo::read_s16(rdram, source[i])),
                             static_cast<float>(kalvo::read_s16(rdram, source[i] + 2)),
                             static_cast<float>(kalvo::read_s16(rdram, source[i] + 4))});
        call(mtx_mul_point, rdram, ctx, {walk + sw::model_to_world, p, corners + 12 * i});
        w[i] = read_vec(rdram, corners + 12 * i);
    }
    write_vec(rdram, normal, cross(minus(w[2], w[1]), minus(w[1], w[0])));
    if (trigger) {
        // Trigger hits take their friction from the class's below-level drag word.
        if (call_stacked(func_00277AA8, rdram, ctx,
                         {mr, normal, corners, 1, 7, read_u32(rdram, cls + coll_class::drag_below_level), 0}) != 0) {
            write_u32(rdram, mr + r::out_position, q + query::crossing_position);
            write_u32(rdram, mr + r::out_tri, 0);
            write_u32(rdram, mr + r::out_word_a, q + query::crossing_kind);
            write_u32(rdram, mr + r::word_a, kind);
            write_u32(rdram, mr + r::out_word_b, q + query::crossing);
            write_u32(rdram, mr + r::word_b, read_u32(rdram, rec + mover::floor_tri));
        }
    } else if (call_stacked(func_00277AA8, rdram, ctx,
                            {mr, normal, corners, 1, static_cast<uint32_t>(read_s8(rdram, cls + coll_class::wall_response)),
                             read_u32(rdram, cls + coll_class::friction), 0}) != 0) {
        write_f32(rdram, walk + sw::far_limit, read_f32(rdram, walk + sw::far_end) * read_f32(rdram, mr + r::fraction));
        write_u32(rdram, mr + r::out_position, q + query::position);
        write_u32(rdram, mr + r::out_tri, 0);
        write_u32(rdram, mr + r::out_word_a, q + query::node);
        write_u32(rdram, mr + r::word_a, 0xFFFFFFFF);
        write_u32(rdram, mr + r::out_word_b, q + query::hit);
        write_u32(rdram, mr + r::word_b, rec);
        if (flags & 0x4000000) write_u32(rdram, mr + r::skip_hooks, 1);
    }
    kalvo::close_frame(ctx, 0x50);
}

// coll_scenery_dl_walk 0x0027A5D0  a0=walk record a1=collision model block -> v0=1 when walked
void coll_scenery_dl_walk(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t walk = reg(ctx, 0), model = reg(ctx, 1);
    const Extent e = extent_of(rdram, walk);
    uint32_t flags_at = 0, flags_end = 0, list = 0, list_end = 0;
    if (!entry_of(rdram, ctx, e, model, 0, flags_at, flags_end) || !e.holds(flags_at, 4) ||
        !entry_of(rdram, ctx, e, model, 1, list, list_end))
        return kalvo::set_result_u32(ctx, 0);
    const uint32_t flags = read_u32(rdram, flags_at);
    if (flags & 0x280) return kalvo::set_result_u32(ctx, 0);
    const uint32_t mr = read_u32(rdram, walk + sw::move_request);
    const uint32_t base = read_u32(rdram, walk + sw::model_base);

    const uint32_t sp = kalvo::open_frame(ctx, 0x30 + buffer_slots * slot_size);
    const uint32_t tri = sp + 0x10, point = sp + 0x1C, buffer = sp + 0x30;
    // A slot is loaded once it names its source vertex.
    for (uint32_t s = 0; s < buffer_slots; ++s) write_u32(rdram, buffer + slot_size * s + 0x10, 0);
    auto triangle = [&](uint32_t w) {
        const uint32_t slot[3] = {(w >> 17) & 0x7F, (w >> 9) & 0x7F, (w & 0xFF) >> 1};
        uint32_t shared = 0xFFFFFFFF;
        for (uint32_t k = 0; k < 3; ++k) {
            if (slot[k] >= buffer_slots) return;
            const uint32_t entry = buffer + slot_size * slot[k];
            if (read_u32(rdram, entry + 0x10) == 0) return;
            shared &= read_u32(rdram, entry + 0xC);
            write_u32(rdram, tri + 4 * k, entry);
        }
        if (shared != 0) return;
        call(coll_scenery_triangle, rdram, ctx, {walk, tri});
        if (flags & 0x4) {
            const uint32_t first = read_u32(rdram, tri);
            write_u32(rdram, tri, read_u32(rdram, tri + 8));
            write_u32(rdram, tri + 8, first);
            call(coll_scenery_triangle, rdram, ctx, {walk, tri});
        }
    };
    // A list without its end command ends with its entry.
    for (uint32_t c = list; list_end - c >= 8 && read_u32(rdram, mr + r::skip_hooks) == 0; c += 8) {
        const uint32_t w0 = read_u32(rdram, c), w1 = read_u32(rdram, c + 4);
        const uint32_t op = w0 >> 24;
        if (op == 0xDF) break;
        if (op == 0x01) {
            const uint32_t n = (w0 >> 12) & 0xFF;
            const int32_t first = static_cast<int32_t>((w0 >> 1) & 0x7F) - static_cast<int32_t>(n);
            const uint32_t source = base + (w1 & 0xFFFFFF);
            if (first < 0 || first + n > buffer_slots || !e.holds(source, 16ull * n)) continue;
            const float far = read_f32(rdram, walk + sw::far_limit);
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t v = source + 16 * k, entry = buffer + slot_size * (first + k);
                write_vec(rdram, point, {static_cast<float>(kalvo::read_s16(rdram, v)),
                                         static_cast<float>(kalvo::read_s16(rdram, v + 2)),
                                         static_cast<float>(kalvo::read_s16(rdram, v + 4))});
                call(mtx_mul_point, rdram, ctx, {walk + sw::model_to_step, point, entry});
                const Vec3 p = read_vec(rdram, entry);
                write_u32(rdram, entry + 0xC, outcode(p.x, p.y, p.z, far));
                write_u32(rdram, entry + 0x10, v);
            }
        } else if (op == 0x05) {
            triangle(w0);
        } else if (op == 0x06) {
            triangle(w0);
            triangle(w1);
        }
    }
    kalvo::close_frame(ctx, 0x30 + buffer_slots * slot_size);
    kalvo::set_result_u32(ctx, 1);
}

// coll_sort_swap_a 0x0027A950  a0, a1=8-byte candidates: exchanged
void coll_sort_swap_a(uint8_t* rdram, kalvo_context* ctx) { swap_sort_entries(rdram, reg(ctx, 0), reg(ctx, 1)); }

// coll_sort_cmp_a 0x0027A98C  a0, a1=8-byte candidates {record, t}
// -> v0=-1 when the second's t is greater, else 1 (equal keys too)
void coll_sort_cmp_a(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, compare_sort_entries(rdram, reg(ctx, 0), reg(ctx, 1)));
}

// coll_scenery_model 0x0027A9B0  a0=walk record with the scenery record and its kind
// Opens the record's model and walks the collision models of its variant; a
// variant the model does not have gives no collision.
void coll_scenery_model(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t walk = reg(ctx, 0);
    const uint32_t rec = read_u32(rdram, walk + sw::record);
    const uint32_t entry = call(scenery_model_load, rdram, ctx, {rec});
    if (entry == 0) return;
    const uint32_t block = read_u32(rdram, entry + kernel::res_entry::block);
    const uint32_t size = read_u32(rdram, entry + kernel::res_entry::size);
    write_u32(rdram, walk + sw::block_start, block);
    write_u32(rdram, walk + sw::block_end, block + size < block ? 0xFFFFFFFF : block + size);
    call(guMtxL2F, rdram, ctx, {walk + sw::model_to_world, rec + 0x28});
    call(mtx_mul_affine, rdram, ctx, {walk + sw::model_to_step, walk + sw::model_to_world, walk + sw::world_to_step});

    const Extent e = extent_of(rdram, walk);
    const uint32_t mr = read_u32(rdram, walk + sw::move_request);
    uint32_t base = 0, base_end = 0, variants = 0, variants_end = 0, models = 0, models_end = 0;
    const int32_t variant = read_s8(rdram, read_u32(rdram, rec + 0x14) + 0x0E);
    if (entry_of(rdram, ctx, e, block, 0, base, base_end) && entry_of(rdram, ctx, e, block, 2, variants, variants_end) &&
        entry_of(rdram, ctx, e, variants, variant, models, models_end) && e.holds(models, 4)) {
        write_u32(rdram, walk + sw::model_base, base);
        const int32_t count = kalvo::read_s32(rdram, models);
        uint32_t model = 0, model_end = 0;
        for (int32_t i = 0; i < count && read_u32(rdram, mr + r::skip_hooks) == 0; ++i) {
            if (!entry_of(rdram, ctx, e, models, i, model, model_end)) break;
            call(coll_scenery_dl_walk, rdram, ctx, {walk, model});
        }
    }
    call(res_release, rdram, ctx, {0, entry});
}

// mtx_look_at 0x0027AAB0  a0=matrix a1-a3=eye (float bits) sp+0x10..0x18=target
// sp+0x1C..0x24=up: the view frame from the eye towards the target, rows as
// points transform (p x M)
void mtx_look_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mf = reg(ctx, 0);
    const Vec3 eye{arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2), arg_float(rdram, ctx, 3)};
    const Vec3 target{arg_float(rdram, ctx, 4), arg_float(rdram, ctx, 5), arg_float(rdram, ctx, 6)};
    Vec3 up{arg_float(rdram, ctx, 7), arg_float(rdram, ctx, 8), arg_float(rdram, ctx, 9)};
    call(guMtxIdentF, rdram, ctx, {mf});
    const float unit = read_f32(rdram, k_unit);
    auto scaled = [&](Vec3 v, float numerator) {
        const float k = numerator / call_float(sqrtf, rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec3{v.x * k, v.y * k, v.z * k};
    };
    const Vec3 look = scaled(minus(target, eye), read_f32(rdram, k_look));
    Vec3 right = cross(up, look);
    if (right.x == 0.0f && right.y == 0.0f && right.z == 0.0f) right.x = read_f32(rdram, k_degenerate_right);
    right = scaled(right, unit);
    up = scaled(cross(look, right), unit);
    const float rows[4][4] = {{right.x, up.x, look.x, 0.0f},
                              {right.y, up.y, look.y, 0.0f},
                              {right.z, up.z, look.z, 0.0f},
                              {-(eye.x * right.x + eye.y * right.y + eye.z * right.z),
                               -(eye.x * up.x + eye.y * up.y + eye.z * up.z),
                               -(eye.x * look.x + eye.y * look.y + eye.z * look.z), unit}};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) write_f32(rdram, mf + 16 * i + 4 * j, rows[i][j]);
}

}  // namespace game
